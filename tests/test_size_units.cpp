// The units sizes are shown in, as a person meets them through the
// accessibility tree: the desktop's decimal units by default, the binary
// ones a check item of the Scan menu asks for, remembered in the settings
// file, and every size on view (file list, the window's total, Properties)
// drawn in the chosen units at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/util.h"
#include "core/view.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/file_pane.h"

namespace {

std::string settings_file() {
    return std::string(g_get_home_dir()) + "/.brelmrc";
}

std::unique_ptr<TempTree> tree;
bool booted = false;

class SizeUnitsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("a", 1536);
        tree->file("big", 0);
        // Sparse: the size of the design's own example, without the bytes.
        ASSERT_EQ(truncate(tree->path("big").c_str(), 504025718), 0);
        tree->file("d/x", 10);
        // Binary units chosen in an earlier run, beside settings that must
        // stay.
        std::ofstream(settings_file()) << "[color]\nmode=time\n\n[display]\nbinaryunits=true\n";
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(60.0) && file_pane_widget();
    }
    static void TearDownTestSuite() { tree.reset(); }
    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        view_expand(root_dnode());
        file_pane_show_dir(root_dnode());
    }
};

AtkObject *units_item() {
    AtkObject *menu =
        accessible_find(gtk_widget_get_accessible(main_window), ATK_ROLE_MENU, "Scan");
    return menu
               ? accessible_find(menu, ATK_ROLE_CHECK_MENU_ITEM, "Binary Units (KiB, MiB, GiB)")
               : nullptr;
}

bool checked(AtkObject *item) {
    AtkStateSet *states = atk_object_ref_state_set(item);
    bool on = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
    g_object_unref(states);
    return on;
}

// The sizes the file list shows for the root's entries, in name order.
std::vector<std::string> list_sizes() {
    return table_column(gtk_widget_get_accessible(file_pane_widget()), 1);
}

// The window's total, as a screen reader finds it among the labels.
std::string window_total() {
    for (const std::string &name :
         accessible_names(gtk_widget_get_accessible(main_window), ATK_ROLE_LABEL))
        if (name.rfind("Total", 0) == 0) return name;
    return "";
}

// The line of the Properties of `rel` that holds its size.
std::string properties_size(const std::string &rel) {
    dialog_node_properties(test_node(*tree, rel));
    std::vector<std::string> labels = widget_labels(dialog_properties_window());
    gtk_widget_destroy(dialog_properties_window());
    for (const std::string &l : labels)
        if (size_t at = l.find(" bytes ("); at != std::string::npos) {
            size_t start = l.rfind('\n', at);
            start = start == std::string::npos ? 0 : start + 1;
            return l.substr(start, l.find('\n', at) - start);
        }
    return "";
}

std::string du_total() {
    ProcessResult du = test_run({"/usr/bin/du", "-s", "--apparent-size", "-B1", tree->root()});
    EXPECT_EQ(du.status, 0) << du.err;
    return format_size(std::atoll(du.out.c_str()));
}

TEST_F(SizeUnitsTest, TheChosenUnitsShowEverywhereAtOnceAndAreRemembered) {
    AtkObject *item = units_item();
    ASSERT_NE(item, nullptr);
    const struct {
        bool binary;
        std::vector<std::string> sizes;
        const char *big;
        const char *rc;
    } states[] = {
        // As the earlier run left it.
        {true,
         {"1.5\u00a0KiB", "480.7\u00a0MiB", ""},
         "504,025,718 bytes (480.7\u00a0MiB)",
         "binaryunits=true"},
        {false,
         {"1.5\u00a0kB", "504.0\u00a0MB", ""},
         "504,025,718 bytes (504.0\u00a0MB)",
         "binaryunits=false"},
        {true,
         {"1.5\u00a0KiB", "480.7\u00a0MiB", ""},
         "504,025,718 bytes (480.7\u00a0MiB)",
         "binaryunits=true"},
    };
    bool first = true;
    for (const auto &s : states) {
        SCOPED_TRACE(s.binary ? "binary" : "decimal");
        if (!first) {
            // As a person chooses it: the menu item's own action.
            gtk_menu_item_activate(
                GTK_MENU_ITEM(gtk_accessible_get_widget(GTK_ACCESSIBLE(item))));
            ASSERT_TRUE(test_pump_until([&] { return checked(item) == s.binary; }, 10.0));
            test_pump_until([] { return !gtk_events_pending(); }, 5.0);
        }
        first = false;
        EXPECT_EQ(checked(item), s.binary);
        std::vector<std::string> sizes = list_sizes();
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(sizes[0], s.sizes[0]);
        EXPECT_EQ(sizes[1], s.sizes[1]);
        // The directory: its own entry and its 10 bytes.
        EXPECT_NE(sizes[2].find(s.binary ? "KiB" : "kB"), std::string::npos) << sizes[2];
        // Three files and the directory below the root.
        EXPECT_EQ(window_total(), "Total: " + du_total() + ", 4 entries");
        EXPECT_EQ(properties_size("big"), s.big);
        const std::string rc = test_read_file(settings_file());
        EXPECT_NE(rc.find(s.rc), std::string::npos) << rc;
        EXPECT_NE(rc.find("mode=time"), std::string::npos) << rc;
    }
}

}  // namespace
