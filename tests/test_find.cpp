// Find in the running main window on a tree made by the test: Ctrl+F opens
// the field, patterns list their nodes, Return flies from match to match
// unfolding what is folded, and the panes follow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/compare.h"
#include "core/node.h"
#include "core/scanfile.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/x_keys.h"
#include "ui/file_pane.h"
#include "ui/find.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

std::unique_ptr<TempTree> tree;
bool booted = false;

const char kOddDir[] = "odd\xff";
const char kOddFile[] = "odd\xff/file\xfe";

struct Row {
    GNode *node;
    std::string name, folder;
};

std::vector<Row> listed_rows() {
    std::vector<Row> rows;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(find_list()));
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        char *name = nullptr, *folder = nullptr;
        void *node = nullptr;
        gtk_tree_model_get(model, &iter, 1, &name, 2, &folder, 3, &node, -1);
        rows.push_back({static_cast<GNode *>(node), name, folder});
        g_free(name);
        g_free(folder);
    }
    return rows;
}

std::string relative(GNode *node) {
    std::string path = node_path(node);
    return path.substr(tree->root().size() + 1);
}

std::string display(const std::string &bytes) {
    char *shown = g_filename_display_name(bytes.c_str());
    std::string result = shown;
    g_free(shown);
    return result;
}

GNode *node(const std::string &rel) {
    return test_node(*tree, rel);
}

// What the search field does with a text as it is typed, then waits until
// the list holds every match.
void search_for(const char *text, bool match_case) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_case_toggle()), match_case);
    gtk_entry_set_text(GTK_ENTRY(find_entry()), text);
    ASSERT_TRUE(test_pump_until([&] { return find_results_for(text, match_case); }, 20.0))
        << text;
}

class FindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("docs/Report.TXT", 1000);
        tree->file("docs/notes.txt", 500);
        tree->file("docs/deep/a/b/report-final.md", 300);
        tree->file("src/main.cpp", 200);
        tree->file("src/Makefile", 100);
        tree->file(".hidden_report", 10);
        tree->file("\xc3\x9cnicode/\xc3\x84RGER.txt", 50);
        tree->file(kOddFile, 20);
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(60.0);
    }
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }
    void TearDown() override {
        if (GtkWidget *w = find_window()) gtk_widget_destroy(w);
        test_wait_settled();
    }
    static void open_find() {
        find_open();
        ASSERT_TRUE(test_pump_until([] { return gtk_widget_get_mapped(find_window()); }, 10.0));
    }
};

TEST_F(FindTest, PatternsListTheirNodes) {
    open_find();
    struct Case {
        const char *text;
        bool match_case;
        std::vector<std::string> expected;
        const char *count;
    };
    const std::string ger = "\xc3\x9cnicode/\xc3\x84RGER.txt";
    const Case cases[] = {
        // A plain word is a part of a name, in any case.
        {"report",
         false,
         {".hidden_report", "docs/Report.TXT", "docs/deep/a/b/report-final.md"},
         "3 matches"},
        {"report", true, {".hidden_report", "docs/deep/a/b/report-final.md"}, "2 matches"},
        {"DEEP", false, {"docs/deep"}, "1 match"},
        // A wildcard pattern is the whole name; a leading dot needs none.
        {"*.txt", false, {ger, "docs/Report.TXT", "docs/notes.txt"}, "3 matches"},
        {"*.TXT", true, {"docs/Report.TXT"}, "1 match"},
        {"*report", false, {".hidden_report"}, "1 match"},
        {"?ain.*", false, {"src/main.cpp"}, "1 match"},
        {"[mn]*", false, {"docs/notes.txt", "src/Makefile", "src/main.cpp"}, "3 matches"},
        // Case folding beyond ASCII.
        {"\xc3\xa4rger", false, {ger}, "1 match"},
        {"\xc3\xa4rger", true, {}, "No matches"},
        // A name that is not UTF-8 still matches a pattern.
        {"file*", false, {kOddFile}, "1 match"},
        {"zzz", false, {}, "No matches"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.match_case ? " (case)" : ""));
        search_for(c.text, c.match_case);
        std::vector<std::string> got;
        for (const Row &row : listed_rows()) got.push_back(relative(row.node));
        std::sort(got.begin(), got.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_STREQ(find_count_text(), c.count);
    }

    // The rows name the node and its folder readably.
    search_for("file*", false);
    std::vector<Row> rows = listed_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, display("file\xfe"));
    EXPECT_EQ(rows[0].folder, display(tree->path(kOddDir)));

    // An empty field lists nothing and counts nothing.
    gtk_entry_set_text(GTK_ENTRY(find_entry()), "");
    ASSERT_TRUE(test_pump_until([] { return listed_rows().empty(); }, 10.0));
    EXPECT_STREQ(find_count_text(), "");
}

// Through the X server's keyboard, as a person does it.
TEST_F(FindTest, CtrlFThenReturnFliesFromMatchToMatchAndEscapeCloses) {
    ASSERT_FALSE(view_expanded(node("docs")));
    x_key_on(main_window, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_NE(find_window(), nullptr) << "Ctrl+F opened nothing";
    ASSERT_TRUE(test_pump_until([] { return gtk_widget_get_mapped(find_window()); }, 10.0));
    EXPECT_TRUE(gtk_widget_has_focus(find_entry()));

    x_type_on(find_window(), "report");
    ASSERT_TRUE(test_pump_until([] { return find_results_for("report", false); }, 20.0));
    std::vector<Row> rows = listed_rows();
    ASSERT_EQ(rows.size(), 3u);

    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(find_list()));
    // Four presses: each match in the listed order, then round to the first.
    for (int press = 0; press < 4; press++) {
        SCOPED_TRACE(press);
        const Row &row = rows[press % 3];
        x_key_on(find_window(), GDK_KEY_Return);
        ASSERT_TRUE(test_wait_settled());
        EXPECT_EQ(view_node, row.node) << relative(row.node);
        // The panes follow the camera: the folder's row, the node's row.
        EXPECT_EQ(tree_pane_selected(), row.node->parent);
        EXPECT_EQ(file_pane_selected(), row.node);
        for (GNode *up = row.node->parent; up && NODE_IS_DIR(up); up = up->parent)
            EXPECT_TRUE(view_expanded(up)) << relative(row.node);
        GtkTreeModel *model = nullptr;
        GtkTreeIter iter;
        ASSERT_TRUE(gtk_tree_selection_get_selected(selection, &model, &iter));
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        EXPECT_EQ(gtk_tree_path_get_indices(path)[0], press % 3);
        gtk_tree_path_free(path);
    }
    // The first match lies four folded directories deep.
    EXPECT_EQ(relative(rows[0].node), "docs/deep/a/b/report-final.md");

    x_key_on(find_window(), GDK_KEY_Escape);
    EXPECT_TRUE(test_pump_until([] { return find_window() == nullptr; }, 5.0));

    // Opened again, it offers the last text and finds it again.
    open_find();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(find_entry())), "report");
    EXPECT_TRUE(test_pump_until([] { return find_results_for("report", false); }, 20.0));
}

TEST_F(FindTest, ActivatingAListedRowFliesThere) {
    open_find();
    search_for("notes", false);
    std::vector<Row> rows = listed_rows();
    ASSERT_EQ(rows.size(), 1u);
    GtkTreePath *first = gtk_tree_path_new_first();
    gtk_tree_view_row_activated(GTK_TREE_VIEW(find_list()), first, nullptr);
    gtk_tree_path_free(first);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, node("docs/notes.txt"));
    EXPECT_EQ(file_pane_selected(), node("docs/notes.txt"));
}

TEST_F(FindTest, ANewTreeDropsTheMatchesOfTheOldOne) {
    open_find();
    search_for("report", false);
    ASSERT_FALSE(listed_rows().empty());
    TempTree other;
    other.file("only/report.log", 10);
    load_root(other.root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_TRUE(listed_rows().empty());
    // Return finds the text again in the new tree and flies there.
    g_signal_emit_by_name(find_entry(), "activate");
    ASSERT_TRUE(test_pump_until([] { return find_results_for("report", false); }, 20.0));
    ASSERT_TRUE(test_wait_settled());
    ASSERT_NE(view_node, nullptr);
    EXPECT_STREQ(node_path(view_node), (other.root() + "/only/report.log").c_str());
    load_root(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
}

// Entries deleted since an earlier scan, shown where they were, are not
// found: they are no part of the tree read.
TEST_F(FindTest, DeletedEntriesOfAComparisonAreNotFound) {
    tree->file("docs/report-old.log", 70);
    load_root(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    std::string old = tree->root() + "-old.json", error;
    ASSERT_TRUE(scanfile_write(old.c_str(), &error)) << error;
    ASSERT_EQ(unlink(tree->path("docs/report-old.log").c_str()), 0);
    load_root(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    ASSERT_TRUE(compare_with_file(old.c_str(), nullptr));
    unlink(old.c_str());
    ASSERT_TRUE(test_wait_settled());
    GNode *ghost = node("docs/report-old.log");
    ASSERT_TRUE(compare_is_ghost(ghost));

    open_find();
    search_for("report", false);
    std::vector<std::string> got;
    for (const Row &row : listed_rows()) got.push_back(relative(row.node));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{".hidden_report", "docs/Report.TXT",
                                             "docs/deep/a/b/report-final.md"}));
    EXPECT_STREQ(find_count_text(), "3 matches");
    compare_clear();
    ASSERT_TRUE(test_wait_settled());
}

// Going back: Shift+Return and Ctrl+Shift+G step to the match before,
// from the first round to the last; Ctrl+G goes on as Return does.
TEST_F(FindTest, PreviousMatchGoesBackAndWrapsFromTheFirstToTheLast) {
    open_find();
    search_for("report", false);
    const std::vector<Row> rows = listed_rows();
    ASSERT_EQ(rows.size(), 3u);
    struct Key {
        guint keyval;
        unsigned modifiers;
    };
    const Key next{GDK_KEY_Return, 0}, ctrl_g{GDK_KEY_g, GDK_CONTROL_MASK};
    const Key previous{GDK_KEY_Return, GDK_SHIFT_MASK};
    const Key ctrl_shift_g{GDK_KEY_g, GDK_CONTROL_MASK | GDK_SHIFT_MASK};
    struct Case {
        const char *what;
        std::vector<Key> keys;
        size_t lands_on;
    };
    const Case cases[] = {
        {"back before the first", {previous}, 2},
        {"back from the first", {next, previous}, 2},
        {"back from the second", {next, next, previous}, 0},
        {"back twice from the first", {next, previous, ctrl_shift_g}, 1},
        {"round forward, then back", {next, ctrl_g, next, next, previous}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh search starts before the first match.
        search_for("", false);
        search_for("report", false);
        for (const Key &k : c.keys) {
            x_key_on(find_window(), k.keyval, k.modifiers);
            ASSERT_TRUE(test_wait_settled());
        }
        EXPECT_EQ(view_node, rows[c.lands_on].node) << relative(rows[c.lands_on].node);
    }
}

// What the screen shows of a rectangle of the root window.
Screenshot screen_part(const GdkRectangle &r) {
    return test_screenshot_of(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
}

// The middle half of the 3-D view on the screen, where the camera puts
// what it flies to.
GdkRectangle view_middle_on_screen() {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(viewport_area), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(viewport_area, &a);
    if (!gtk_widget_get_has_window(viewport_area)) {
        x += a.x;
        y += a.y;
    }
    return {x + a.width / 4, y + a.height / 4, a.width / 2, a.height / 2};
}

// Flown to a match, the screen shows the node where the camera put it: the
// Find window stands aside, and the panes show the match's folder, even
// after the keyboard moved the tree pane's selection elsewhere.
TEST_F(FindTest, TheWindowStandsAsideAndThePanesShowTheMatch) {
    camera_look_at_auto(node("docs/notes.txt"));
    ASSERT_TRUE(test_wait_settled());
    ASSERT_EQ(tree_pane_selected(), node("docs"));
    GtkWidget *pane = tree_pane_widget();
    gtk_widget_grab_focus(pane);
    GtkTreePath *cursor = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(pane), &cursor, nullptr);
    ASSERT_NE(cursor, nullptr);
    gtk_tree_path_free(cursor);
    x_key_on(main_window, GDK_KEY_Down);
    ASSERT_NE(tree_pane_selected(), node("docs"));

    open_find();
    search_for("Report.TXT", true);
    x_key_on(find_window(), GDK_KEY_Return);
    ASSERT_TRUE(test_wait_settled());
    ASSERT_EQ(view_node, node("docs/Report.TXT"));
    EXPECT_EQ(tree_pane_selected(), node("docs"));
    EXPECT_EQ(file_pane_shown_dir(), node("docs"));
    EXPECT_EQ(file_pane_selected(), node("docs/Report.TXT"));

    GdkRectangle middle = view_middle_on_screen();
    ASSERT_TRUE(test_wait_idle("the Find window in its place"));
    anim_request_redraw();
    ASSERT_TRUE(test_wait_settled());
    Screenshot with_find = screen_part(middle);
    gtk_widget_hide(find_window());
    Screenshot alone = test_view_frame();
    ASSERT_FALSE(alone.rgb.empty());
    Screenshot without = screen_part(middle);
    ASSERT_EQ(with_find.rgb.size(), without.rgb.size());
    size_t differ = 0;
    for (size_t i = 0; i < without.rgb.size(); i += 3)
        for (size_t k = 0; k < 3; k++)
            if (std::abs(with_find.rgb[i + k] - without.rgb[i + k]) > 8) {
                differ++;
                break;
            }
    EXPECT_LT(differ, without.rgb.size() / 3 / 100)
        << "the Find window covers the middle of the view; see "
        << test_picture_path("find-covering");
    if (HasFailure()) test_save_png(with_find, test_picture_path("find-covering"));
    gtk_widget_show(find_window());
}

}  // namespace
