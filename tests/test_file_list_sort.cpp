// The file list's sizes and its two sorting headers, read and pressed
// through the accessibility tree as a screen reader does: the header
// buttons, the rows' texts in each order, the selection kept across a sort,
// the order kept for the next directory, and the sizes in view beside the
// names at the window's size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/startup.h"
#include "core/util.h"
#include "tests/support.h"
#include "ui/file_pane.h"
#include "ui/tree_pane.h"

namespace {

std::unique_ptr<TempTree> tree;
bool booted = false;

GNode *node(const std::string &rel) {
    return node_by_path((tree->root() + "/" + rel).c_str());
}

AtkObject *list_accessible() {
    return gtk_widget_get_accessible(file_pane_widget());
}

// What a screen reader reads in a cell: its own name, or that of its text
// part when the cell also holds the kind icon.
std::string cell_text(AtkObject *cell) {
    if (const char *name = atk_object_get_name(cell); name && *name) return name;
    std::string text;
    for (int i = 0; i < atk_object_get_n_accessible_children(cell) && text.empty(); i++) {
        AtkObject *part = atk_object_ref_accessible_child(cell, i);
        if (const char *name = atk_object_get_name(part)) text = name;
        g_object_unref(part);
    }
    return text;
}

// Column `column` of every row, as read through the accessible table.
std::vector<std::string> read_column(int column) {
    AtkTable *table = ATK_TABLE(list_accessible());
    std::vector<std::string> texts;
    for (int row = 0, n = atk_table_get_n_rows(table); row < n; row++) {
        AtkObject *cell = atk_table_ref_at(table, row, column);
        texts.push_back(cell ? cell_text(cell) : "");
        if (cell) g_object_unref(cell);
    }
    return texts;
}

AtkObject *header(int column) {
    return atk_table_get_column_header(ATK_TABLE(list_accessible()), column);
}

void press_header(int column) {
    AtkObject *button = header(column);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(ATK_IS_ACTION(button));
    GtkTreeModel *before = gtk_tree_view_get_model(GTK_TREE_VIEW(file_pane_widget()));
    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(button), 0));
    // A pressed button clicks when its press has been shown; the rows come
    // sorted in a new model.
    ASSERT_TRUE(test_pump_until(
        [&] { return gtk_tree_view_get_model(GTK_TREE_VIEW(file_pane_widget())) != before; },
        10.0));
}

class FileListSortTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        // Sizes (bytes): sub 7000 (its files 5000 + 2000), b and c 3000
        // each, a 10, e 0. Name order differs from every size order.
        tree->file("sizes/b", 3000);
        tree->file("sizes/a", 10);
        tree->file("sizes/c", 3000);
        tree->file("sizes/e", 0);
        tree->file("sizes/sub/x", 5000);
        tree->file("sizes/sub/y", 2000);
        tree->file("other/small", 1);
        tree->file("other/large", 2048);
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(90.0) && file_pane_widget();
    }
    static void TearDownTestSuite() { tree.reset(); }

    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        tree_pane_expand(root_dnode());
        tree_pane_expand(node("sizes"));
        tree_pane_expand(node("other"));
    }
};

TEST_F(FileListSortTest, HeadersAreButtonsThatSortByNameAndBySize) {
    file_pane_show_dir(node("sizes"));
    for (int column : {0, 1}) {
        AtkObject *button = header(column);
        ASSERT_NE(button, nullptr) << column;
        // A column header that has the buttons' press action.
        EXPECT_EQ(atk_object_get_role(button), ATK_ROLE_TABLE_COLUMN_HEADER)
            << atk_role_get_name(atk_object_get_role(button));
        ASSERT_TRUE(ATK_IS_ACTION(button));
        EXPECT_STREQ(atk_action_get_name(ATK_ACTION(button), 0), "click");
        EXPECT_STREQ(atk_object_get_name(button), column == 0 ? "Name" : "Size");
    }
    using Rows = std::vector<std::string>;
    // The sizes as the properties give them; a directory's is its subtree's.
    const Rows by_name = {"a", "b", "c", "e", "sub"};
    const Rows by_name_sizes = {"10 B", "2.9 kB", "2.9 kB", "0 B", "6.8 kB"};
    EXPECT_EQ(read_column(0), by_name) << "the default order";
    EXPECT_EQ(read_column(1), by_name_sizes);

    // Each press and the order it gives, one after the other: the other
    // column starts in its own first order, the sorted one turns round.
    // Equal sizes stay in name order both ways.
    const struct {
        int column;
        Rows names, sizes;
    } presses[] = {
        {1, {"sub", "b", "c", "a", "e"}, {"6.8 kB", "2.9 kB", "2.9 kB", "10 B", "0 B"}},
        {1, {"e", "a", "b", "c", "sub"}, {"0 B", "10 B", "2.9 kB", "2.9 kB", "6.8 kB"}},
        {0, by_name, by_name_sizes},
        {0, {"sub", "e", "c", "b", "a"}, {"6.8 kB", "0 B", "2.9 kB", "2.9 kB", "10 B"}},
        {0, by_name, by_name_sizes},
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(press.column);
        press_header(press.column);
        EXPECT_EQ(read_column(0), press.names);
        EXPECT_EQ(read_column(1), press.sizes);
    }
}

TEST_F(FileListSortTest, SelectionAndOrderOutliveASort) {
    file_pane_show_dir(node("sizes"));
    file_pane_show_node(node("sizes/c"));
    ASSERT_EQ(file_pane_selected(), node("sizes/c"));
    press_header(1);  // largest first
    ASSERT_EQ(read_column(0), (std::vector<std::string>{"sub", "b", "c", "a", "e"}));
    EXPECT_EQ(file_pane_selected(), node("sizes/c"));

    // A node is found in its row in that order, as a flight's end finds it.
    file_pane_show_node(node("sizes/a"));
    EXPECT_EQ(file_pane_selected(), node("sizes/a"));
    AtkTable *table = ATK_TABLE(list_accessible());
    AtkObject *selected = atk_table_ref_at(table, 3, 0);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(cell_text(selected), "a");
    g_object_unref(selected);

    // The next directory comes in the order the user chose.
    file_pane_show_node(node("other/small"));
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"large", "small"}));
    EXPECT_EQ(file_pane_selected(), node("other/small"));
    press_header(0);
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"large", "small"}));
    press_header(0);
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"small", "large"}));
    press_header(0);
}

// What a person sees: at the window's size the sizes stand in the pane
// beside short names, drawn, without scrolling sideways.
TEST_F(FileListSortTest, SizesAreInViewBesideTheNames) {
    file_pane_show_dir(node("sizes"));
    GtkTreeView *view = GTK_TREE_VIEW(file_pane_widget());
    ASSERT_TRUE(test_pump_until([&] {
        GtkTreePath *top = nullptr;
        bool shown = gtk_tree_view_get_path_at_pos(view, 4, 4, &top, nullptr, nullptr, nullptr);
        if (top) gtk_tree_path_free(top);
        return shown && !gtk_events_pending();
    }));
    GtkTreePath *first = gtk_tree_path_new_first();
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(view, first, gtk_tree_view_get_column(view, 1), &cell);
    gtk_tree_path_free(first);
    int x = 0, y = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &x, &y);
    GtkWidget *scrolled = gtk_widget_get_parent(GTK_WIDGET(view));
    ASSERT_GT(cell.width, 0);
    EXPECT_LE(x + cell.width, gtk_widget_get_allocated_width(scrolled));

    Screenshot shot = test_screenshot(GTK_WIDGET(view));
    ASSERT_GE(shot.width, x + cell.width);
    ASSERT_GE(shot.height, y + cell.height);
    int ink = 0;
    for (int py = y; py < y + cell.height; py++)
        for (int px = x; px < x + cell.width; px++) {
            const unsigned char *p = shot.at(px, py);
            if (p[0] < 110 && p[1] < 110 && p[2] < 110) ink++;
        }
    EXPECT_GT(ink, 10) << "no text drawn in the first row's size cell";
}

}  // namespace
