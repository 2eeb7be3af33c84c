// The Scan menu in the running window, as a person reaches it through the
// accessibility tree: its check items, what they remember, that they
// apply at the next scan, and what the window then shows of each option.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/dialogs.h"
#include "ui/scan_menu.h"
#include "ui/window.h"

namespace {

std::string settings_file() {
    return std::string(g_get_home_dir()) + "/.brelmrc";
}

// The accessible of the menu bar's item named `top`, and of its items.
// The accessible of the Scan menu's check item `name`, or null.
AtkObject *scan_item(const char *name) {
    AtkObject *window = gtk_widget_get_accessible(main_window);
    AtkObject *menu = accessible_find(window, ATK_ROLE_MENU, "Scan");
    return menu ? accessible_find(menu, ATK_ROLE_CHECK_MENU_ITEM, name) : nullptr;
}

bool checked(AtkObject *item) {
    AtkStateSet *states = atk_object_ref_state_set(item);
    bool on = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
    g_object_unref(states);
    return on;
}

// The texts of the properties dialog of `node`, which is closed again.
std::vector<std::string> properties_texts(GNode *node) {
    dialog_node_properties(node);
    std::vector<std::string> labels = widget_labels(dialog_properties_window());
    gtk_widget_destroy(dialog_properties_window());
    return labels;
}

bool holds(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream in(text + "\n");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The value the General page shows beside `caption`: the captions and the
// values are two labels that match line for line.
std::string value_beside(const std::vector<std::string> &texts, const std::string &caption) {
    auto values = std::find_if(texts.begin(), texts.end(), [](const std::string &t) {
        return t.find("(uid ") != std::string::npos;
    });
    if (values == texts.end()) return "";
    std::vector<std::string> value_lines = lines(*values);
    for (const std::string &t : texts) {
        std::vector<std::string> caption_lines = lines(t);
        if (caption_lines.size() != value_lines.size()) continue;
        for (size_t k = 0; k < caption_lines.size(); k++)
            if (caption_lines[k] == caption) return value_lines[k];
    }
    return "";
}

// Toggles a check item found through the accessibility tree.
void toggle(AtkObject *item) {
    ASSERT_NE(item, nullptr);
    GtkWidget *widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(item));
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
}

double footprint(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    return (g.c1.x - g.c0.x) * (g.c1.y - g.c0.y);
}

class ScanMenuTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("a/f", 200000);
        tree->dir("b");
        link(tree->path("a/f").c_str(), tree->path("b/g").c_str());
        tree->file("c/small", 20000);
        // What the user chose before, with colours that must stay.
        std::ofstream(settings_file()) << "[color]\nmode=time\n\n[scan]\ndiskusage=true\n";
        test_app_window(MapV);
        color_init();
        // As `brelm -x`: on for this run.
        scan_menu_init({.one_file_system = true});
        load_root(tree->root().c_str());
        booted = test_wait_settled(60.0);
    }
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }
    static GNode *node(const std::string &rel) { return test_node(*tree, rel); }
    static void reload(const std::string &root) {
        load_root(root.c_str());
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    static std::unique_ptr<TempTree> tree;
    static bool booted;
};
std::unique_ptr<TempTree> ScanMenuTest::tree;
bool ScanMenuTest::booted = false;

TEST_F(ScanMenuTest, TogglesAreRememberedApartFromTheCommandLineAndApplyAtTheNextScan) {
    const char *const names[] = {"One File System", "Disk Usage", "Hard Links Once"};
    for (const char *name : names) ASSERT_NE(scan_item(name), nullptr) << name;
    // The remembered option and the command line's are on, the third not.
    EXPECT_TRUE(checked(scan_item("One File System")));
    EXPECT_TRUE(checked(scan_item("Disk Usage")));
    EXPECT_FALSE(checked(scan_item("Hard Links Once")));
    EXPECT_TRUE(scan_options() == (ScanOptions{true, true, false}));
    EXPECT_TRUE(tree_sizes_on_disk);

    int64_t before = DIR_NODE_DESC(tree_top)->subtree_size;
    toggle(scan_item("Hard Links Once"));
    ASSERT_TRUE(test_pump_until([] { return scan_options().links_once; }));
    EXPECT_TRUE(checked(scan_item("Hard Links Once")));
    EXPECT_STREQ(window_statusbar_text(SB_RIGHT), " The scan options apply from the next scan");
    // Nothing is read again until the next scan.
    EXPECT_EQ(DIR_NODE_DESC(tree_top)->subtree_size, before);
    EXPECT_FALSE(NODE_DESC(node("b/g"))->links & NODE_COUNTED_ELSEWHERE);

    // The command line's -x is not made permanent; the colours stay.
    std::string saved = test_read_file(settings_file());
    EXPECT_NE(saved.find("onefilesystem=false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("diskusage=true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("linksonce=true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("mode=time"), std::string::npos) << saved;

    // Off again, through the item, is remembered the same way.
    toggle(scan_item("Disk Usage"));
    ASSERT_TRUE(test_pump_until([] { return !scan_options().disk_usage; }));
    saved = test_read_file(settings_file());
    EXPECT_NE(saved.find("diskusage=false"), std::string::npos) << saved;

    reload(tree->root());
    EXPECT_FALSE(tree_sizes_on_disk);
    EXPECT_TRUE(NODE_DESC(node("b/g"))->links & NODE_COUNTED_ELSEWHERE);
    ProcessResult du = test_run({"/bin/sh", "-c", "du -sxb '" + tree->root() + "'"});
    EXPECT_EQ(DIR_NODE_DESC(tree_top)->subtree_size, std::atoll(du.out.c_str()));
}

TEST_F(ScanMenuTest, ALaterNameWeighsNothingAndPropertiesSayWhy) {
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        scan_set_options({.links_once = once});
        reload(tree->root());
        double a = footprint(node("a")), b = footprint(node("b"));
        if (once)
            EXPECT_LT(b, a / 10) << "the later name's directory is as large as the first's";
        else
            EXPECT_GT(b, a * 0.9);
        std::vector<std::string> texts = properties_texts(node("b/g"));
        EXPECT_EQ(value_beside(texts, "Links:"), "2");
        EXPECT_EQ(value_beside(texts, "Size:"), "200,000 bytes (200.0\u00a0kB)");
        const std::string note =
            "Another name of this file was counted first: this one adds nothing to the totals.";
        EXPECT_EQ(holds(texts, note), once);
        EXPECT_FALSE(holds(properties_texts(node("a/f")), note));
        // A directory's total is its own entry and what is below it.
        struct stat b_entry;
        ASSERT_EQ(lstat(tree->path("b").c_str(), &b_entry), 0);
        const int64_t b_total = b_entry.st_size + (once ? 0 : 200000);
        std::string b_text = std::string(format_count(b_total)) + " bytes";
        if (b_total >= 1000) b_text += std::string(" (") + format_size(b_total) + ")";
        EXPECT_EQ(value_beside(properties_texts(node("b")), "Total size:"), b_text);
    }
}

TEST_F(ScanMenuTest, DiskUsageIsWhatDirectoriesTotalAndFilesStillShowBoth) {
    scan_set_options({.disk_usage = true});
    reload(tree->root());
    struct stat st;
    ASSERT_EQ(lstat(tree->path("c/small").c_str(), &st), 0);
    std::vector<std::string> texts = properties_texts(node("c/small"));
    EXPECT_EQ(value_beside(texts, "Size:"), "20,000 bytes (20.0\u00a0kB)");
    EXPECT_EQ(value_beside(texts, "Allocation:"),
              std::string(format_count(st.st_blocks * 512)) + " bytes");
    texts = properties_texts(node("c"));
    EXPECT_EQ(value_beside(texts, "Total size:"), "");
    struct stat c_entry;
    ASSERT_EQ(lstat(tree->path("c").c_str(), &c_entry), 0);
    const int64_t c_total = (c_entry.st_blocks + st.st_blocks) * 512;
    EXPECT_EQ(value_beside(texts, "Total on disk:"),
              std::string(format_count(c_total)) + " bytes (" + format_size(c_total) + ")");
}

TEST_F(ScanMenuTest, ADirectoryOnAnotherFileSystemSaysItWasNotRead) {
    TempTree t;
    OtherFileSystem fs(t);
    ASSERT_FALSE(fs.others().empty());
    scan_set_options({.one_file_system = true});
    reload(fs.root());
    for (const std::string &name : fs.others()) {
        SCOPED_TRACE(name);
        GNode *dir = node_by_path((fs.root() + "/" + name).c_str());
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(dir->children, nullptr);
        EXPECT_TRUE(holds(properties_texts(dir),
                          "This directory is on another file system and was not read."));
    }
    // The tree goes before the mount does.
    reload(tree->root());
}

}  // namespace
