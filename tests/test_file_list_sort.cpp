// The file list's sizes and its two sorting headers, read and pressed
// through the accessibility tree as a screen reader does: the header
// buttons, the rows' texts in each order, the selection kept across a sort,
// the order kept for the next directory, and the sizes in view beside the
// names at the window's size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/file_pane.h"
#include "ui/rescan.h"

namespace {

std::unique_ptr<TempTree> tree;
const char *const kLongName = "an entry whose name is far too long for the pane";
constexpr int kManyRows = 40;
// 2027-01-03 06:19:28 UTC.
constexpr time_t kWhen = 1798957168;
constexpr int kRememberedWidth = 150;
bool booted = false;

GNode *node(const std::string &rel) {
    return node_by_path((tree->root() + "/" + rel).c_str());
}

AtkObject *list_accessible() {
    return gtk_widget_get_accessible(file_pane_widget());
}

// Column `column` of every row, as read through the accessible table.
std::vector<std::string> read_column(int column) {
    return table_column(list_accessible(), column);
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

// du's apparent size of `rel`: its entry and everything below it.
int64_t du_bytes(const std::string &rel) {
    ProcessResult du =
        test_run({"/usr/bin/du", "-s", "--apparent-size", "-B1", tree->path(rel)});
    EXPECT_EQ(du.status, 0) << du.err;
    return std::atoll(du.out.c_str());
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
        tree->file(std::string("long/") + kLongName, 0);
        ASSERT_EQ(
            truncate(tree->path(std::string("long/") + kLongName).c_str(), int64_t{1023} << 20),
            0);
        tree->file("long/b", 10);
        tree->file("long/mid", 100000);
        // A directory of empty files weighs what its entry does, as du
        // says; beside a file larger than nothing.
        for (int i = 0; i < 1000; i++) tree->file("hold/empties/f" + std::to_string(i), 0);
        tree->file("hold/one", 100);
        tree->file("moves/grows/x", 100);
        tree->file("moves/stays/x", 50000);
        tree->file("moves/file", 20000);
        // Shares, entries and times of their own: big the largest, dir
        // (three files of 4000 bytes) next, then small, then the empty
        // directory; small the newest, empty the oldest.
        tree->file("cols/big", 20000);
        tree->file("cols/small", 5000);
        for (const char *f : {"cols/dir/x", "cols/dir/y", "cols/dir/z"}) tree->file(f, 4000);
        tree->dir("cols/empty");
        setenv("TZ", "UTC", 1);
        tzset();
        for (const auto &[rel, when] :
             std::vector<std::pair<std::string, time_t>>{{"cols/big", kWhen},
                                                         {"cols/small", kWhen + 3600},
                                                         {"cols/dir", kWhen - 86400},
                                                         {"cols/empty", kWhen - 2 * 86400}}) {
            const struct timeval times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(utimes(tree->path(rel).c_str(), times), 0) << rel;
        }
        // A width the user gave the time column in an earlier run.
        std::ofstream(std::string(g_get_home_dir()) + "/.brelmrc")
            << "[filelist]\nmodifiedwidth=" << kRememberedWidth << "\n";
        for (int i = 0; i < kManyRows; i++) {
            std::string n = "many/n" + std::to_string(10 + i);
            tree->file(n, 0);
            ASSERT_EQ(truncate(tree->path(n).c_str(), int64_t{1023} << 20), 0);
        }
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(90.0) && file_pane_widget();
    }
    static void TearDownTestSuite() { tree.reset(); }

    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        view_expand(root_dnode());
        view_expand(node("sizes"));
        view_expand(node("other"));
        view_expand(node("long"));
        view_expand(node("many"));
        view_expand(node("hold"));
        view_expand(node("moves"));
        view_expand(node("cols"));
    }
};

// The width a header shows, through the accessibility tree.
int header_width(int column) {
    int x = 0, y = 0, width = 0, height = 0;
    atk_component_get_extents(ATK_COMPONENT(header(column)), &x, &y, &width, &height,
                              ATK_XY_SCREEN);
    return width;
}

// A header's edge dragged by the pointer gives its column a width that
// stays for the next directories and is written to the settings file.
// The width the time column was given in an earlier run.
TEST_F(FileListSortTest, AColumnKeepsTheWidthOfAnEarlierRun) {
    file_pane_show_dir(node("cols"));
    ASSERT_TRUE(test_wait_idle("the list laid out"));
    EXPECT_EQ(header_width(4), kRememberedWidth);
}

TEST_F(FileListSortTest, HeadersAreButtonsThatSortByNameAndBySize) {
    file_pane_show_dir(node("sizes"));
    const char *const titles[] = {"Name", "Size", "Share", "Entries", "Modified"};
    for (int column = 0; column < 5; column++) {
        AtkObject *button = header(column);
        ASSERT_NE(button, nullptr) << column;
        // A column header that has the buttons' press action.
        EXPECT_EQ(atk_object_get_role(button), ATK_ROLE_TABLE_COLUMN_HEADER)
            << atk_role_get_name(atk_object_get_role(button));
        ASSERT_TRUE(ATK_IS_ACTION(button));
        EXPECT_STREQ(atk_action_get_name(ATK_ACTION(button), 0), "click");
        EXPECT_STREQ(atk_object_get_name(button), titles[column]);
    }
    using Rows = std::vector<std::string>;
    // A directory's size is its total, as du gives it.
    const std::string sub = format_size(du_bytes("sizes/sub"));
    const Rows by_name = {"a", "b", "c", "e", "sub"};
    const Rows by_name_sizes = {"10 bytes", "3.0\u00a0kB", "3.0\u00a0kB", "0 bytes", sub};
    EXPECT_EQ(read_column(0), by_name) << "the default order";
    EXPECT_EQ(read_column(1), by_name_sizes);

    // Each press and the order it gives, one after the other: the other
    // column starts in its own first order, the sorted one turns round.
    // Equal sizes stay in name order both ways.
    const struct {
        int column;
        Rows names, sizes;
    } presses[] = {
        {1,
         {"sub", "b", "c", "a", "e"},
         {sub, "3.0\u00a0kB", "3.0\u00a0kB", "10 bytes", "0 bytes"}},
        {1,
         {"e", "a", "b", "c", "sub"},
         {"0 bytes", "10 bytes", "3.0\u00a0kB", "3.0\u00a0kB", sub}},
        {0, by_name, by_name_sizes},
        {0,
         {"sub", "e", "c", "b", "a"},
         {sub, "0 bytes", "3.0\u00a0kB", "3.0\u00a0kB", "10 bytes"}},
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
    EXPECT_EQ(table_cell_text(selected), "a");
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

TEST_F(FileListSortTest, ADirectoryShowsAndSortsByItsTotal) {
    file_pane_show_dir(node("hold"));
    const std::string empties = format_size(du_bytes("hold/empties"));
    ASSERT_NE(empties, format_size(0));
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"empties", "one"}));
    EXPECT_EQ(read_column(1), (std::vector<std::string>{empties, format_size(100)}));
    press_header(1);  // largest first
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"empties", "one"}));
    press_header(1);
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"one", "empties"}));
    press_header(0);
}

// The share of the directory's total as the list writes it.
std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", share * 100.0);
    return text;
}

// What a person reads in each of the new columns, and the order each
// header gives at its first press and its second.
TEST_F(FileListSortTest, ShareEntriesAndTimesReadAndSort) {
    file_pane_show_dir(node("cols"));
    using Rows = std::vector<std::string>;
    ASSERT_EQ(read_column(0), (Rows{"big", "dir", "empty", "small"}));
    // Shares of what du counts below the directory.
    struct stat cols;
    ASSERT_EQ(stat(tree->path("cols").c_str(), &cols), 0);
    const double total = static_cast<double>(du_bytes("cols") - cols.st_size);
    EXPECT_EQ(read_column(2),
              (Rows{percent(20000 / total), percent(du_bytes("cols/dir") / total),
                    percent(du_bytes("cols/empty") / total), percent(5000 / total)}));
    EXPECT_EQ(read_column(3), (Rows{"", "3", "0", ""}));
    EXPECT_EQ(read_column(4), (Rows{"01/03/27 06:19:28", "01/02/27 06:19:28",
                                    "01/01/27 06:19:28", "01/03/27 07:19:28"}));
    const struct {
        int column;
        Rows first, second;
    } presses[] = {
        {2, {"big", "dir", "small", "empty"}, {"empty", "small", "dir", "big"}},
        {3, {"dir", "empty", "big", "small"}, {"big", "small", "empty", "dir"}},
        {4, {"small", "big", "dir", "empty"}, {"empty", "dir", "big", "small"}},
    };
    for (const auto &p : presses) {
        SCOPED_TRACE(p.column);
        press_header(p.column);
        EXPECT_EQ(read_column(0), p.first);
        press_header(p.column);
        EXPECT_EQ(read_column(0), p.second);
    }
    press_header(0);
    EXPECT_EQ(read_column(0), (Rows{"big", "dir", "empty", "small"}));
}

GtkPaned *side_divider();

TEST_F(FileListSortTest, ColumnWidthsAreTheUsersAndRemembered) {
    // A pane wide enough to show every column.
    GtkPaned *divider = side_divider();
    ASSERT_NE(divider, nullptr);
    const int designed = gtk_paned_get_position(divider);
    gtk_paned_set_position(divider, 700);
    file_pane_show_dir(node("cols"));
    ASSERT_TRUE(test_wait_idle("the list laid out at the pane's width"));
    ASSERT_TRUE(test_wait_painted(file_pane_widget()));

    // The Entries column's edge, dragged 40 pixels to the right.
    const int before = header_width(3);
    int x = 0, y = 0, width = 0, height = 0;
    atk_component_get_extents(ATK_COMPONENT(header(3)), &x, &y, &width, &height, ATK_XY_SCREEN);
    const int edge = x + width - 1, middle = y + height / 2;
    std::string drag =
        "mousemove " + std::to_string(edge) + " " + std::to_string(middle) + " mousedown 1";
    for (int step = 10; step <= 40; step += 10)
        drag += " mousemove " + std::to_string(edge + step) + " " + std::to_string(middle);
    drag += " mouseup 1";
    ASSERT_TRUE(test_xdotool(drag));
    const std::string rc = std::string(g_get_home_dir()) + "/.brelmrc";
    ASSERT_TRUE(test_pump_until(
        [&] { return test_read_file(rc).find("entrieswidth=") != std::string::npos; }, 10.0))
        << test_read_file(rc);
    const int dragged = header_width(3);
    EXPECT_GE(dragged, before + 30);
    EXPECT_NE(test_read_file(rc).find("entrieswidth=" + std::to_string(dragged)),
              std::string::npos)
        << test_read_file(rc);
    EXPECT_NE(test_read_file(rc).find("modifiedwidth=" + std::to_string(kRememberedWidth)),
              std::string::npos);
    EXPECT_EQ(test_read_file(rc).find("sizewidth="), std::string::npos)
        << "a column the user left alone has its width remembered";

    // The next directory comes with the user's widths.
    file_pane_show_dir(node("sizes"));
    ASSERT_TRUE(test_wait_idle("the next list laid out"));
    ASSERT_TRUE(test_wait_painted(file_pane_widget()));
    EXPECT_EQ(header_width(3), dragged);
    gtk_paned_set_position(divider, designed);
}

bool row_selected(int row) {
    return atk_table_is_row_selected(ATK_TABLE(list_accessible()), row);
}

// A directory read again grows past its siblings: the list, sorted by size,
// shows it at its new place with its new total, and its row, selected, is
// found again by a sort afterwards.
TEST_F(FileListSortTest, ADirectoryReadAgainKeepsItsRowWhenItMovesInTheSizeOrder) {
    camera_look_at_auto(node("moves"));
    ASSERT_TRUE(test_wait_settled(40.0));
    press_header(1);  // largest first
    ASSERT_EQ(read_column(0), (std::vector<std::string>{"stays", "file", "grows"}));

    tree->file("moves/grows/more", 90000);
    rescan_dir(node("moves/grows"));
    ASSERT_TRUE(test_wait_settled(40.0));
    ASSERT_EQ(file_pane_shown_dir(), node("moves"));
    EXPECT_EQ(read_column(0), (std::vector<std::string>{"grows", "stays", "file"}));
    const std::string grown = format_size(du_bytes("moves/grows"));
    EXPECT_EQ(read_column(1)[0], grown);

    for (const char *order : {"smallest first", "largest first"}) {
        SCOPED_TRACE(order);
        const int rows = atk_table_get_n_rows(ATK_TABLE(list_accessible()));
        int grows = -1;
        for (int row = 0; row < rows; row++)
            if (read_column(0)[row] == "grows") grows = row;
        ASSERT_GE(grows, 0) << "the directory's row is gone";
        atk_table_add_row_selection(ATK_TABLE(list_accessible()), grows);
        ASSERT_TRUE(row_selected(grows));
        press_header(1);
        ASSERT_EQ(rows, 3);
        EXPECT_TRUE(row_selected(rows - 1 - grows));
        EXPECT_EQ(file_pane_selected(), node("moves/grows"));
    }
    press_header(0);
}

// The side panes' divider, between them and the 3-D view.
GtkPaned *side_divider() {
    for (GtkWidget *w = file_pane_widget(); w; w = gtk_widget_get_parent(w))
        if (GTK_IS_PANED(w) &&
            gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) == GTK_ORIENTATION_HORIZONTAL)
            return GTK_PANED(w);
    return nullptr;
}

// Where a cell is in the list's window, through the accessibility tree.
struct Extents {
    int x = 0, y = 0, width = 0, height = 0;
};
Extents extents_of(AtkObject *object) {
    Extents e;
    atk_component_get_extents(ATK_COMPONENT(object), &e.x, &e.y, &e.width, &e.height,
                              ATK_XY_WINDOW);
    return e;
}

int text_width(const std::string &text, PangoRectangle *ink = nullptr) {
    PangoLayout *layout = gtk_widget_create_pango_layout(file_pane_widget(), text.c_str());
    PangoRectangle ink_rect, logical;
    pango_layout_get_pixel_extents(layout, &ink_rect, &logical);
    g_object_unref(layout);
    if (ink) *ink = ink_rect;
    return logical.width;
}

// The columns of `shot` between `left` and `right` in the rows `top` ..
// `bottom` that hold ink: text drawn unlike the row's background, which is
// that of the corner (`left`, `top`): light, or a selected row's colour.
struct Ink {
    int first = -1, last = -1;
    int width() const { return first < 0 ? 0 : last - first + 1; }
};
Ink ink_between(const Screenshot &shot, int left, int right, int top, int bottom) {
    Ink ink;
    if (left < 0 || top < 0 || left >= shot.width || top >= shot.height) return ink;
    const unsigned char *back = shot.at(left, top);
    for (int x = left; x < std::min(right, shot.width); x++)
        for (int y = top; y < std::min(bottom, shot.height); y++) {
            const unsigned char *p = shot.at(x, y);
            int unlike = 0;
            for (int c = 0; c < 3; c++) unlike += std::abs(p[c] - back[c]);
            if (unlike > 200) {
                if (ink.first < 0) ink.first = x;
                ink.last = x;
                break;
            }
        }
    return ink;
}

struct ExpectedRow {
    std::string name, size;
    bool long_name = false;
};

// Checks every row on view against `rows`: through the accessibility tree
// the whole name and the size are read, the size's cell lies inside the
// visible part of the list, beside the name's; in the pixels the size is
// drawn as wide as its text, and the name up to the size only, whole when
// `long_names_whole` or it is short.
void expect_rows_in_view(const std::vector<ExpectedRow> &rows, bool long_names_whole) {
    GtkWidget *view = file_pane_widget();
    GtkWidget *window = gtk_widget_get_toplevel(view);
    AtkObject *list = list_accessible();
    const Extents visible = extents_of(list);
    AtkTable *table = ATK_TABLE(list);
    ASSERT_EQ(atk_table_get_n_rows(table), static_cast<int>(rows.size()));
    Screenshot shot = test_screenshot(view);
    int origin_x = 0, origin_y = 0;
    gtk_widget_translate_coordinates(view, window, 0, 0, &origin_x, &origin_y);
    // A scroll bar beside the rows, not laid over their ends.
    GtkWidget *bar =
        gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(view)));
    int bar_x = G_MAXINT, bar_y = 0;
    if (bar && gtk_widget_get_mapped(bar))
        gtk_widget_translate_coordinates(bar, window, 0, 0, &bar_x, &bar_y);
    int on_view = 0;
    for (int row = 0; row < static_cast<int>(rows.size()); row++) {
        AtkObject *name_cell = atk_table_ref_at(table, row, 0);
        AtkObject *size_cell = atk_table_ref_at(table, row, 1);
        ASSERT_TRUE(name_cell && size_cell);
        const std::string name_text = table_cell_text(name_cell),
                          size_text = table_cell_text(size_cell);
        const Extents name = extents_of(name_cell), size = extents_of(size_cell);
        g_object_unref(name_cell);
        g_object_unref(size_cell);
        // Rows scrolled out of view, and the one the headers hide a part of.
        const int header =
            gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(view)) ? name.height : 0;
        if (size.y < visible.y + header || size.y + size.height > visible.y + visible.height)
            continue;
        on_view++;
        SCOPED_TRACE(rows[row].name);
        EXPECT_EQ(name_text, rows[row].name);
        EXPECT_EQ(size_text, rows[row].size);
        EXPECT_GE(size.x, visible.x);
        EXPECT_LE(size.x + size.width, visible.x + visible.width);
        EXPECT_LE(size.x + size.width, bar_x) << "the scroll bar covers the size";
        EXPECT_GE(size.width, text_width(rows[row].size));
        EXPECT_LE(name.x + name.width, size.x) << "the name runs under the size";

        const int left = size.x - origin_x, top = size.y - origin_y;
        PangoRectangle size_ink, name_ink;
        text_width(rows[row].size, &size_ink);
        text_width(rows[row].name, &name_ink);
        Ink drawn = ink_between(shot, left, left + size.width, top, top + size.height);
        EXPECT_GE(drawn.width(), size_ink.width - 1);
        EXPECT_LE(drawn.width(), size_ink.width + 1);
        EXPECT_LT(drawn.last, visible.x + visible.width - origin_x);
        // Past the icon, which is not drawn in the text's dark ink.
        Ink name_drawn = ink_between(shot, name.x - origin_x + 18,
                                     name.x + name.width - origin_x, top, top + size.height);
        EXPECT_LT(name_drawn.last, left);
        if (rows[row].long_name && !long_names_whole)
            EXPECT_LT(name_drawn.width(), name_ink.width / 2) << "the long name is not cut";
        else
            EXPECT_GE(name_drawn.width(), name_ink.width - 2) << "a name with room is cut";
    }
    EXPECT_GT(on_view, 2);
}

// What a person sees of a directory whose names are long, and of one that
// scrolls: at the designed pane width, in a wider window and in a wider
// pane, every size on view stands whole inside the visible part of the
// list, and a name too long for what is left is cut at its end, while a
// pane wide enough shows it whole.
TEST_F(FileListSortTest, SizesStayWholeAndLongNamesGiveWay) {
    GtkPaned *divider = side_divider();
    ASSERT_NE(divider, nullptr);
    const int designed = gtk_paned_get_position(divider);
    // 3 * 1024 / 4 / 5: the window is three quarters of the screen, the
    // panes a fifth of the window.
    ASSERT_EQ(designed, 153);
    GtkWidget *window = gtk_widget_get_toplevel(file_pane_widget());
    const int window_width = gtk_widget_get_allocated_width(window);
    const int window_height = gtk_widget_get_allocated_height(window);

    // Name order, with the size texts of format_size.
    const std::vector<ExpectedRow> long_rows = {
        {kLongName, "1.1\u00a0GB", true}, {"b", "10 bytes"}, {"mid", "100.0\u00a0kB"}};
    std::vector<ExpectedRow> many_rows;
    for (int i = 0; i < kManyRows; i++)
        many_rows.push_back({"n" + std::to_string(10 + i), "1.1\u00a0GB"});
    const struct {
        const char *what;
        int pane, window;
        bool long_names_whole;
    } widths[] = {
        {"designed-pane", designed, window_width, false},
        {"wider-window", designed, window_width + 300, false},
        {"wide-pane", 820, window_width + 400, true},
    };
    for (const auto &w : widths) {
        SCOPED_TRACE(w.what);
        ASSERT_TRUE(test_resize_window(window, w.window, window_height));
        gtk_paned_set_position(divider, w.pane);
        for (const char *dir : {"long", "many"}) {
            SCOPED_TRACE(dir);
            bool many = std::string(dir) == "many";
            // The list scrolled half way, as after a flight to that row.
            file_pane_show_node(many ? node("many/n30") : node(dir));
            ASSERT_TRUE(test_wait_settled());
            GtkWidget *view = file_pane_widget();
            ASSERT_TRUE(test_wait_painted(view));
            GtkAdjustment *across = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
            // Name and size first, the other columns past them in a narrow
            // pane; a pane that holds them all does not scroll sideways.
            EXPECT_EQ(gtk_adjustment_get_value(across), 0.0);
            if (w.long_names_whole) {
                EXPECT_LE(gtk_adjustment_get_upper(across),
                          gtk_adjustment_get_page_size(across))
                    << "the list scrolls sideways";
            }
            GtkAdjustment *down = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
            EXPECT_EQ(gtk_adjustment_get_value(down) > 0, many);
            GtkWidget *bar = gtk_scrolled_window_get_vscrollbar(
                GTK_SCROLLED_WINDOW(gtk_widget_get_parent(view)));
            EXPECT_EQ(bar && gtk_widget_get_mapped(bar), many);
            expect_rows_in_view(many ? many_rows : long_rows, w.long_names_whole);
            test_save_png(test_screenshot(view),
                          test_picture_path(std::string("file-list-") + dir + "-" + w.what));
        }
    }
    gtk_paned_set_position(divider, designed);
    ASSERT_TRUE(test_resize_window(window, window_width, window_height));
}

}  // namespace
