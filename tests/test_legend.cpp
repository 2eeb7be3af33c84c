// The colour legend under the 3-D view of the running window, as a person
// sees it (its pixels) and as a screen reader reads it (the accessibility
// tree): it follows the colour mode and the colour setup at once, and its
// check item in the "Vis" menu hides it and is remembered.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/util.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/legend.h"
#include "ui/window.h"

namespace {

std::string settings_file() {
    return std::string(g_get_home_dir()) + "/.brelmrc";
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d)) names.push_back(name);
        g_dir_close(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

AtkObject *legend_panel() {
    return accessible_find(gtk_widget_get_accessible(main_window), ATK_ROLE_PANEL,
                           "Color legend");
}

// What a screen reader reads of the legend, entry by entry.
std::vector<std::string> legend_texts() {
    AtkObject *panel = legend_panel();
    if (!panel) return {};
    std::vector<std::string> texts;
    for (const std::string &name : accessible_names(panel, ATK_ROLE_LABEL)) {
        char **parts = g_strsplit(name.c_str(), "; ", -1);
        for (char **p = parts; *p; p++) texts.push_back(*p);
        g_strfreev(parts);
    }
    return texts;
}

bool has(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool has_start(const std::vector<std::string> &texts, const std::string &start) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string &t) { return t.rfind(start, 0) == 0; });
}

// The date as the locale writes it (the tests run in the C locale).
std::string date(time_t t) {
    char text[64];
    struct tm tm;
    localtime_r(&t, &tm);
    strftime(text, sizeof text, "%x", &tm);
    return text;
}

AtkObject *menu_item(AtkRole role, const char *menu, const char *name) {
    AtkObject *m = accessible_find(gtk_widget_get_accessible(main_window), ATK_ROLE_MENU, menu);
    return m ? accessible_find(m, role, name) : nullptr;
}

void activate(AtkObject *item) {
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(gtk_accessible_get_widget(GTK_ACCESSIBLE(item))));
}

void choose_mode(const char *name) {
    activate(menu_item(ATK_ROLE_RADIO_MENU_ITEM, "Colors", name));
}

Screenshot legend_shot(const std::string &name) {
    GtkWidget *legend = legend_widget();
    EXPECT_TRUE(test_wait_idle("the legend to take the height of its lines"));
    gtk_widget_queue_draw(legend);
    EXPECT_TRUE(test_wait_painted(legend));
    // The legend has no window of its own: its part of the window it is in.
    Screenshot whole = test_screenshot(legend);
    GtkAllocation a;
    gtk_widget_get_allocation(legend, &a);
    Screenshot shot;
    if (a.x < 0 || a.y < 0 || a.x + a.width > whole.width || a.y + a.height > whole.height)
        return shot;
    shot.width = a.width;
    shot.height = a.height;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned char *p = whole.at(a.x + x, a.y + y);
            shot.rgb.insert(shot.rgb.end(), p, p + 3);
        }
    test_save_png(shot, test_picture_path("legend-" + name));
    return shot;
}

class LegendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("a.tar.gz", 300000);
        tree->file("docs/c.txt", 50000);
        tree->file("src/main.c", 60000);
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(60.0);
    }
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }
    void TearDown() override {
        choose_mode("By node type");
        test_wait_settled();
    }
    static std::unique_ptr<TempTree> tree;
    static bool booted;
};
std::unique_ptr<TempTree> LegendTest::tree;
bool LegendTest::booted = false;

TEST_F(LegendTest, ReadsWhatTheColoursOfEachModeStandFor) {
    ASSERT_NE(legend_panel(), nullptr);
    std::vector<std::string> kinds = legend_texts();
    for (const char *k : {"Regular files", "Symlinks", "Block devs.",
                          "Directories: mixed with the kind holding most of their bytes"})
        EXPECT_TRUE(has(kinds, k)) << k;

    choose_mode("By timestamp");
    ColorConfig config;
    color_get_config(&config);
    std::string oldest = date(config.by_timestamp.old_time);
    std::string newest = date(config.by_timestamp.new_time);
    std::vector<std::string> times = legend_texts();
    for (const std::string &t :
         {std::string("Time of last modification"), std::string("Older"), std::string("Newer"),
          "Colors from " + oldest + " to " + newest,
          std::string("Directories: mixed with the color of their newest time stamp")})
        EXPECT_TRUE(has(times, t)) << t;
    EXPECT_FALSE(has(times, "Regular files"));

    // A new range and time stamp show at once.
    config.by_timestamp.old_time -= 30 * 86400;
    config.by_timestamp.timestamp_type = TIMESTAMP_ACCESS;
    color_set_config(&config, COLOR_BY_TIMESTAMP);
    times = legend_texts();
    EXPECT_TRUE(
        has(times, "Colors from " + date(config.by_timestamp.old_time) + " to " + newest));
    EXPECT_TRUE(has(times, "Time of last access"));

    choose_mode("By wildcards");
    std::vector<std::string> groups = legend_texts();
    EXPECT_TRUE(has_start(groups, "*.arj *.gz ")) << "the usual archives group";
    EXPECT_TRUE(has(groups, "Other files"));
    EXPECT_TRUE(has(groups, "Directories: mixed with the group holding most of their bytes"));

    // The user's own groups replace them there at once; a group without
    // patterns says nothing.
    color_config_free(&config);
    for (const std::vector<const char *> &patterns :
         {std::vector<const char *>{"*.foo", "*.bar"}, std::vector<const char *>{}}) {
        auto *group = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
        group->color = {0, 0, 1};
        group->wp_list = nullptr;
        for (const char *p : patterns)
            group->wp_list = g_list_append(group->wp_list, str_dup(p));
        config.by_wpattern.wpgroup_list = g_list_append(config.by_wpattern.wpgroup_list, group);
    }
    color_set_config(&config, COLOR_BY_WPATTERN);
    groups = legend_texts();
    EXPECT_TRUE(has(groups, "*.foo *.bar"));
    EXPECT_FALSE(has_start(groups, "*.arj"));
    EXPECT_FALSE(has(groups, ""));
    color_config_free(&config);
    color_init();  // the start-up's configuration again
}

TEST_F(LegendTest, ShowsTheColoursOfEachMode) {
    const int window_height = gtk_widget_get_allocated_height(main_window);
    Screenshot kinds = legend_shot("kinds");
    ASSERT_GT(kinds.width, 0);
    EXPECT_GT(kinds.count(0xFF, 0xFF, 0xA0, 2), 60) << "regular files' swatch";
    // The directory swatch: its grey around its tint.
    EXPECT_GT(kinds.count(0xA0, 0xA0, 0xA0, 2), 40);
    EXPECT_GT(kinds.count(0xCF, 0xCF, 0xA0, 2), 20);
    // Not taller than two lines of text.
    EXPECT_LT(kinds.height, 60);

    choose_mode("By timestamp");
    Screenshot times = legend_shot("times");
    // The rainbow from magenta (oldest) to red (newest), and the halved
    // colours of before and after the range.
    EXPECT_GT(times.count(0xFF, 0x00, 0xFF, 16), 14);
    EXPECT_GT(times.count(0xFF, 0x00, 0x00, 16), 14);
    EXPECT_GT(times.count(0x00, 0xFF, 0x00, 16), 14);
    EXPECT_GT(times.count(0x80, 0x00, 0x80, 2), 60);
    EXPECT_GT(times.count(0x80, 0x00, 0x00, 2), 60);

    choose_mode("By wildcards");
    Screenshot groups = legend_shot("groups");
    EXPECT_GT(groups.count(0xFF, 0x33, 0x33, 2), 60) << "archives";
    EXPECT_GT(groups.count(0x33, 0x99, 0xFF, 2), 60) << "source code";
    // Three lines of groups, and the window did not grow for them.
    EXPECT_GT(groups.height, kinds.height);
    EXPECT_EQ(gtk_widget_get_allocated_height(main_window), window_height);
}

TEST_F(LegendTest, TheVisMenuHidesItAndTheSettingsRememberIt) {
    AtkObject *item = menu_item(ATK_ROLE_CHECK_MENU_ITEM, "Vis", "Color Legend");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(legend_widget()));
    std::vector<std::string> home_before = names_in(g_get_home_dir());
    std::vector<std::string> tree_before = names_in(tree->root());

    activate(item);
    EXPECT_FALSE(gtk_widget_get_visible(legend_widget()));
    std::string saved = test_read_file(settings_file());
    EXPECT_NE(saved.find("[view]\nlegend=false"), std::string::npos) << saved;

    activate(item);
    EXPECT_TRUE(gtk_widget_get_visible(legend_widget()));
    saved = test_read_file(settings_file());
    EXPECT_NE(saved.find("[view]\nlegend=true"), std::string::npos) << saved;
    // Only the settings file is written; the tree is as it was.
    std::vector<std::string> home_after = names_in(g_get_home_dir());
    home_before.push_back(".brelmrc");
    std::sort(home_before.begin(), home_before.end());
    home_before.erase(std::unique(home_before.begin(), home_before.end()), home_before.end());
    EXPECT_EQ(home_after, home_before);
    EXPECT_EQ(names_in(tree->root()), tree_before);
}

}  // namespace
