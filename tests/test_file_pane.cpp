// The file list pane in the running main window, on a scanned tree: rows
// sorted by name, the node count in the status bar, the list's access for
// collapsed directories, following a node, the scan statistics table that
// takes the pane's place during a scan, the per-kind table and the list's
// click handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/highlight.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "tests/x_keys.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

std::unique_ptr<TempTree> tree;
bool booted = false;

GNode *node(const std::string &rel) {
    return node_by_path((tree->root() + "/" + rel).c_str());
}

GtkTreeView *list() {
    return GTK_TREE_VIEW(file_pane_widget());
}

// Text column `column` (1 = first shown text) of every row.
std::vector<std::string> column_texts(GtkTreeView *view, int column) {
    std::vector<std::string> texts;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        char *text = nullptr;
        gtk_tree_model_get(model, &iter, column, &text, -1);
        texts.push_back(text ? text : "");
        g_free(text);
    }
    return texts;
}

// The titles of the columns shown.
std::vector<std::string> titles(GtkTreeView *view) {
    std::vector<std::string> out;
    for (int i = 0; GtkTreeViewColumn *c = gtk_tree_view_get_column(view, i); i++)
        if (gtk_tree_view_column_get_visible(c))
            out.push_back(gtk_tree_view_column_get_title(c) ? gtk_tree_view_column_get_title(c)
                                                            : "");
    return out;
}

std::vector<std::string> plural_names() {
    std::vector<std::string> names;
    for (int k = 1; k < NUM_NODE_KINDS; k++) names.push_back(node_kind_plurals[k]);
    return names;
}

class FilePaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        // Byte order differs from the 3-D view's (directories first, then
        // by size) and from a case-folding order.
        tree->file("sorted/b", 10);
        tree->file("sorted/a", 9000);
        tree->file("sorted/C", 20);
        tree->file("sorted/_x", 30);
        tree->dir("sorted/zdir");
        tree->symlink("a", "sorted/link");
        tree->fifo("sorted/pipe");
        tree->file("one/only", 1);
        tree->dir("empty");
        for (int i = 0; i < 1234; i++) tree->file("many/f" + std::to_string(i), 0);
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(90.0) && file_pane_widget();
    }
    static void TearDownTestSuite() { tree.reset(); }

    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        view_collapse_all(root_dnode());
        view_expand(root_dnode());
    }
};

TEST_F(FilePaneTest, ListsChildrenByNameWithTheirCount) {
    struct Case {
        const char *dir;
        int rows;
        std::string status;
    } cases[] = {
        {"empty", 0, ""},
        {"one", 1, "1 node"},
        {"many", 1234, "1234 nodes"},  // not grouped
        {"sorted", 7, "7 nodes"},
    };
    for (const Case &c : cases) {
        file_pane_show_dir(node(c.dir));
        EXPECT_EQ(statusbar_shown(SB_LEFT), c.status) << c.dir;
        EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list()), nullptr),
                  c.rows)
            << c.dir;
    }
    EXPECT_EQ(column_texts(list(), 1),
              (std::vector<std::string>{"C", "_x", "a", "b", "link", "pipe", "zdir"}));
    // Each row carries its node.
    GtkTreeModel *model = gtk_tree_view_get_model(list());
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 2));
    gpointer data = nullptr;
    gtk_tree_model_get(model, &iter, gui_clist_data_column(file_pane_widget()), &data, -1);
    EXPECT_EQ(data, node("sorted/a"));
}

// A folded directory's list is read and worked by the keyboard as any
// other: Return on a row unfolds the directory and flies there.
TEST_F(FilePaneTest, AFoldedDirectorysListStaysUsable) {
    GNode *sorted = node("sorted");
    ASSERT_FALSE(view_expanded(sorted));
    file_pane_show_dir(root_dnode());
    GtkWidget *widget = file_pane_widget();
    gtk_widget_grab_focus(widget);
    ASSERT_TRUE(gtk_widget_has_focus(widget));
    file_pane_show_dir(sorted);
    EXPECT_TRUE(gtk_widget_get_sensitive(widget));
    EXPECT_TRUE(gtk_widget_has_focus(widget)) << "the keyboard's focus went nowhere";
    EXPECT_EQ(g_object_get_data(G_OBJECT(widget), "gui_glyph"), nullptr);
    AtkStateSet *states = atk_object_ref_state_set(gtk_widget_get_accessible(widget));
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SENSITIVE));
    g_object_unref(states);

    GtkTreePath *path = gtk_tree_path_new_from_indices(3, -1);  // "b"
    gtk_tree_view_set_cursor(list(), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    x_key_on(main_window, GDK_KEY_Return);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_TRUE(view_expanded(sorted));
    EXPECT_EQ(view_node, node("sorted/b"));
    EXPECT_EQ(file_pane_selected(), node("sorted/b"));
    EXPECT_EQ(tree_pane_selected(), sorted);
    camera_look_at_auto(root_dnode());
    ASSERT_TRUE(test_wait_settled());
}

TEST_F(FilePaneTest, ShowNodeSelectsItsRow) {
    view_expand(node("sorted"));
    // A directory shows its own contents with nothing selected.
    file_pane_show_node(node("one"));
    EXPECT_EQ(column_texts(list(), 1), (std::vector<std::string>{"only"}));
    EXPECT_EQ(file_pane_selected(), nullptr);
    EXPECT_EQ(tree_pane_selected(), node("one"));

    // A file in another directory: the tree pane and the list follow.
    file_pane_show_node(node("sorted/b"));
    EXPECT_EQ(file_pane_selected(), node("sorted/b"));
    EXPECT_EQ(tree_pane_selected(), node("sorted"));
    EXPECT_EQ(statusbar_shown(SB_LEFT), "7 nodes");

    file_pane_show_node(node("sorted/pipe"));
    EXPECT_EQ(file_pane_selected(), node("sorted/pipe"));
}

TEST_F(FilePaneTest, ScanStatisticsTakeThePanesPlace) {
    GtkWidget *before = file_pane_widget();
    GtkWidget *parent = gtk_widget_get_parent(gtk_widget_get_parent(before));
    g_object_add_weak_pointer(G_OBJECT(before), reinterpret_cast<gpointer *>(&before));

    scan_stats_create();
    GtkTreeView *stats = list();
    ASSERT_NE(GTK_WIDGET(stats), nullptr);
    EXPECT_EQ(before, nullptr) << "the file list is destroyed";
    EXPECT_EQ(gtk_widget_get_parent(gtk_widget_get_parent(GTK_WIDGET(stats))), parent);
    EXPECT_EQ(titles(stats), (std::vector<std::string>{"Type", "Found", "Bytes"}));
    EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(stats)),
              GTK_SELECTION_NONE);
    std::vector<std::string> type_column = plural_names();
    type_column.push_back("TOTAL");
    EXPECT_EQ(column_texts(stats, 1), type_column);
    EXPECT_EQ(column_texts(stats, 2), std::vector<std::string>(9, ""));

    uint32_t counts[NUM_NODE_KINDS] = {0, 12, 1024, 3, 0, 0, 0, 0, 1};
    int64_t bytes[NUM_NODE_KINDS] = {0, 49152, 1234567, 30, 0, 0, 0, 0, 0};
    scan_stats_update(counts, bytes);
    EXPECT_EQ(column_texts(stats, 2),
              (std::vector<std::string>{"12", "1,024", "3", "0", "0", "0", "0", "1", "1,040"}));
    EXPECT_EQ(
        column_texts(stats, 3),
        (std::vector<std::string>{"49.2\u00a0kB", "1.2\u00a0MB", "30 bytes", "0 bytes",
                                  "0 bytes", "0 bytes", "0 bytes", "0 bytes", "1.3\u00a0MB"}));

    // After the scan the file list, names and sizes, shows the root.
    GtkWidget *stats_widget = GTK_WIDGET(stats);
    g_object_add_weak_pointer(G_OBJECT(stats_widget),
                              reinterpret_cast<gpointer *>(&stats_widget));
    file_pane_restore();
    EXPECT_EQ(stats_widget, nullptr);
    EXPECT_TRUE(gtk_tree_view_get_headers_visible(list()));
    EXPECT_EQ(titles(list()),
              (std::vector<std::string>{"Name", "Size", "Share", "Entries", "Modified"}));
    EXPECT_EQ(column_texts(list(), 1),
              (std::vector<std::string>{"empty", "many", "one", "sorted"}));
    // A later scan_stats_update has no table to write into.
    scan_stats_update(counts, bytes);
    EXPECT_EQ(column_texts(list(), 1).size(), 4u);
}

// A large scan's statistics, as a person sees them in the pane at the
// window's size on a 1024 x 768 screen: every row and every column in view
// without scrolling, no text cut short.
TEST_F(FilePaneTest, ScanStatisticsOfALargeTreeFitThePane) {
    scan_stats_create();
    GtkTreeView *stats = list();
    ASSERT_NE(GTK_WIDGET(stats), nullptr);
    uint32_t counts[NUM_NODE_KINDS] = {0, 18175, 146500, 4021, 2, 3, 11, 2, 0};
    int64_t bytes[NUM_NODE_KINDS] = {0, 74444800, 5123456789LL, 251000, 0, 0, 0, 0, 0};
    scan_stats_update(counts, bytes);
    GtkAdjustment *h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(stats));
    GtkAdjustment *v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(stats));
    // Laid out and its rows measured (in idle passes).
    ASSERT_TRUE(test_pump_until([&] {
        return gtk_adjustment_get_page_size(h) > 1 && gtk_adjustment_get_page_size(v) > 1 &&
               !gtk_events_pending();
    }));
    EXPECT_EQ(column_texts(stats, 2), (std::vector<std::string>{"18.2k", "147k", "4,021", "2",
                                                                "3", "11", "2", "0", "169k"}));
    EXPECT_EQ(
        column_texts(stats, 3),
        (std::vector<std::string>{"74.4\u00a0MB", "5.1\u00a0GB", "251.0\u00a0kB", "0 bytes",
                                  "0 bytes", "0 bytes", "0 bytes", "0 bytes", "5.2\u00a0GB"}));
    EXPECT_LE(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h));
    EXPECT_LE(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v));
    file_pane_restore();
}

TEST_F(FilePaneTest, KindCountTableListsEveryKind) {
    GtkWidget *table = kind_count_table(node("sorted"));
    g_object_ref_sink(table);
    GtkTreeView *view = GTK_TREE_VIEW(table);
    EXPECT_EQ(titles(view), (std::vector<std::string>{"Node type", "Quantity"}));
    EXPECT_EQ(column_texts(view, 1), plural_names());
    // directory, regular files, symlink, pipe; nothing else.
    EXPECT_EQ(column_texts(view, 2),
              (std::vector<std::string>{"1", "4", "1", "1", "0", "0", "0", "0"}));
    g_object_unref(table);

    GtkWidget *big = kind_count_table(node("many"));
    g_object_ref_sink(big);
    EXPECT_EQ(column_texts(GTK_TREE_VIEW(big), 2)[1], "1,234");
    g_object_unref(big);
}

TEST_F(FilePaneTest, ClicksOnARow) {
    // As an expansion in the 3-D view does it: the list may still show the
    // directory from when it was collapsed, insensitive.
    view_expand(node("sorted"));
    file_pane_update_access();
    file_pane_show_node(node("sorted/C"));
    // Pressed once the list is on screen (a list made anew must be mapped
    // first) and has glided into place.
    GtkTreeView *view = list();
    ASSERT_TRUE(test_pump_until([&] {
        GdkWindow *bin = gtk_tree_view_get_bin_window(view);
        return bin && gdk_window_is_viewable(bin) && !anim_idle_active();
    }));
    GtkTreePath *path = gtk_tree_path_new_from_indices(3, -1);  // "b"
    GdkRectangle area{};
    ASSERT_TRUE(test_pump_until([&] {
        gtk_tree_view_get_background_area(view, path, gtk_tree_view_get_column(view, 0), &area);
        GtkTreePath *hit = nullptr;
        bool ok = area.height > 0 &&
                  gtk_tree_view_get_path_at_pos(view, area.x + 5, area.y + area.height / 2,
                                                &hit, nullptr, nullptr, nullptr) &&
                  gtk_tree_path_compare(hit, path) == 0;
        if (hit) gtk_tree_path_free(hit);
        return ok;
    }));
    gtk_tree_path_free(path);
    auto press = [&](int button) {
        GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
        event->button.x = area.x + 5;
        event->button.y = area.y + area.height / 2.0;
        event->button.button = button;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event,
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(view), event);
        gdk_event_free(event);
    };

    press(1);
    int strong = -1;
    EXPECT_EQ(geometry_highlighted_node(&strong), node("sorted/b"));
    EXPECT_EQ(strong, 0);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), tree->root() + "/sorted/b");

    press(3);
    EXPECT_EQ(file_pane_selected(), node("sorted/b"));
    std::vector<std::string> items = context_menu_items();
    EXPECT_EQ(items, (std::vector<std::string>{"Look at", "Open", "Open Containing Folder",
                                               "Copy Path", "Properties"}));
}

// The name in the list's selected row, as a person sees it; "" for none.
std::string selected_name(GtkTreeView *view) {
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &iter))
        return "";
    char *text = nullptr;
    gtk_tree_model_get(model, &iter, 1, &text, -1);
    std::string name = text ? text : "";
    g_free(text);
    return name;
}

TEST_F(FilePaneTest, AfterAFlightTheListShowsTheLandedNode) {
    view_expand(node("sorted"));
    file_pane_show_dir(node("empty"));
    struct Case {
        const char *target;
        std::vector<std::string> rows;
        const char *selected;
    } cases[] = {
        {"sorted/b", {"C", "_x", "a", "b", "link", "pipe", "zdir"}, "b"},
        {"sorted/zdir", {}, ""},  // a directory shows its own contents
        {"one/only", {"only"}, "only"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        camera_look_at(node(c.target), EASE_LINEAR, 0.3);
        ASSERT_TRUE(test_wait_settled());
        EXPECT_EQ(column_texts(list(), 1), c.rows);
        EXPECT_EQ(selected_name(list()), c.selected);
    }
}

}  // namespace
