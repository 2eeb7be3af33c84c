// What the panes tell a person about rows that are not what they seem, in
// the running window on real directories: a later name of a file counted
// once (hard links), a directory on another file system left unread and a
// directory mounted below itself (a loop) carry a mark, read through the accessibility tree and
// seen in the pixels, and pointing at such a row brings a tooltip that says why; a name cut
// short in the narrow file list is told whole the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "tests/x_keys.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/tree_pane.h"

namespace {

const char *const kLongName = "a name far too long for the narrow file list";
const std::string kCountedElsewhere =
    "Another name of this file was counted first: this one adds nothing to the totals.";
const std::string kOtherFileSystem =
    "This directory is on another file system and was not read.";
const std::string kLoop =
    "This directory is one of the directories it lies in (a file system loop, as a "
    "directory mounted below itself makes): it was read once, above, and not again here.";

// What the tests mount is theirs alone.
const bool own_mounts = test_own_mount_namespace();
std::unique_ptr<TempTree> tree;
std::unique_ptr<OtherFileSystem> other_fs;
std::unique_ptr<MountLoop> loop;
bool booted = false;

GNode *node(const std::string &rel) {
    GNode *n = node_by_path(tree->path(rel).c_str());
    EXPECT_NE(n, nullptr) << rel;
    return n;
}

void reload(const std::string &root, const ScanOptions &options) {
    scan_set_options(options);
    load_root(root.c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
}

// The texts of a cell's parts as a screen reader reads them: for the name
// column the icon (no text), the name and the mark.
std::vector<std::string> cell_parts(AtkObject *cell) {
    std::vector<std::string> parts;
    for (int i = 0; i < atk_object_get_n_accessible_children(cell); i++) {
        AtkObject *part = atk_object_ref_accessible_child(cell, i);
        const char *name = atk_object_get_name(part);
        if (!ATK_IS_IMAGE(part) || (name && *name)) parts.push_back(name ? name : "");
        g_object_unref(part);
    }
    return parts;
}

// The row of `list` whose first column reads `name` (-1: none), with the
// parts of that cell.
int find_row(GtkWidget *list, const std::string &name, std::vector<std::string> *parts) {
    AtkTable *table = ATK_TABLE(gtk_widget_get_accessible(list));
    for (int row = 0, n = atk_table_get_n_rows(table); row < n; row++) {
        AtkObject *cell = atk_table_ref_at(table, row, 0);
        if (!cell) continue;
        std::vector<std::string> p = cell_parts(cell);
        g_object_unref(cell);
        if (!p.empty() && p[0] == name) {
            *parts = p;
            return row;
        }
    }
    return -1;
}

// The mark a screen reader reads after the name of the row `name` of
// `list`: empty for none. Fails when there is no such row.
std::string mark_read(GtkWidget *list, const std::string &name) {
    std::vector<std::string> parts;
    if (find_row(list, name, &parts) < 0) {
        ADD_FAILURE() << "no row " << name;
        return "?";
    }
    EXPECT_EQ(parts.size(), 2u) << "name and mark";
    return parts.size() > 1 ? parts[1] : "";
}

// The first column's cell of the row showing `node`, in the view's own
// coordinates, brought into view first.
GdkRectangle row_cell(GtkWidget *list, GtkTreePath *path) {
    GtkTreeView *view = GTK_TREE_VIEW(list);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, TRUE, 0.5f, 0.0f);
    EXPECT_TRUE(test_wait_idle("the row scrolled into view"));
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &cell.x, &cell.y);
    return cell;
}

GtkTreePath *file_list_path(GNode *n) {
    GtkWidget *list = file_pane_widget();
    std::vector<std::string> parts;
    int row = find_row(list, NODE_NAME(n), &parts);
    return row < 0 ? nullptr : gtk_tree_path_new_from_indices(row, -1);
}

GtkTreePath *tree_pane_path(GNode *dir) {
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree_pane_widget()));
    // The directory's row among the root's: the rows hold their node.
    GtkTreeIter root, iter;
    if (!gtk_tree_model_get_iter_first(model, &root)) return nullptr;
    for (bool ok = gtk_tree_model_iter_children(model, &iter, &root); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gpointer held = nullptr;
        gtk_tree_model_get(model, &iter, 0, &held, -1);
        if (held == dir) return gtk_tree_model_get_path(model, &iter);
    }
    return nullptr;
}

// The rightmost column of `cell` in `shot` holding ink: pixels unlike the
// row's background, taken at the cell's left edge.
int rightmost_ink(const Screenshot &shot, const GdkRectangle &cell) {
    if (cell.x < 0 || cell.y < 0 || cell.x >= shot.width || cell.y >= shot.height) return -1;
    const unsigned char *back = shot.at(cell.x, cell.y);
    for (int x = std::min(cell.x + cell.width, shot.width) - 1; x > cell.x; x--)
        for (int y = cell.y; y < std::min(cell.y + cell.height, shot.height); y++) {
            const unsigned char *p = shot.at(x, y);
            if (std::abs(p[0] - back[0]) + std::abs(p[1] - back[1]) + std::abs(p[2] - back[2]) >
                150)
                return x;
        }
    return -1;
}

// Moves the X server's pointer to (x, y) of `widget`'s window, as a mouse
// does.
void point_at(GtkWidget *widget, int x, int y) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
    XTestFakeMotionEvent(x_keys_display(), -1, ox + x, oy + y, CurrentTime);
    XSync(x_keys_display(), False);
}

void point_away() {
    XTestFakeMotionEvent(x_keys_display(), -1, 1020, 760, CurrentTime);
    XSync(x_keys_display(), False);
}

// The text of the tooltip on screen, or empty.
std::string tooltip_shown() {
    std::string text;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w; w = w->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
            g_str_equal(G_OBJECT_TYPE_NAME(w->data), "GtkTooltipWindow"))
            widget_walk(GTK_WIDGET(w->data), [&](GtkWidget *label) {
                if (GTK_IS_LABEL(label) && gtk_widget_get_visible(label))
                    text += gtk_label_get_text(GTK_LABEL(label));
            });
    g_list_free(windows);
    return text;
}

// Points at the middle of `cell` of `list` and waits for the tooltip to
// say `expected`; an empty `expected` waits for the tooltip to go.
void expect_tooltip(GtkWidget *list, const GdkRectangle &cell, const std::string &expected) {
    point_at(list, cell.x + cell.width / 2, cell.y + cell.height / 2);
    EXPECT_TRUE(test_pump_until([&] { return tooltip_shown() == expected; }, 20.0))
        << "the tooltip says \"" << tooltip_shown() << "\", not \"" << expected << "\"";
}

class RowMarksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        // Two names of one file, read in this order, beside a file of one.
        tree->file("a/f", 200000);
        tree->dir("b");
        ASSERT_EQ(link(tree->path("a/f").c_str(), tree->path("b/g").c_str()), 0);
        tree->file("b/own", 50);
        tree->file(std::string("long/") + kLongName, 10);
        tree->file("long/s", 10);
        // A mounted file system below the tree (as root), or /dev's.
        other_fs = std::make_unique<OtherFileSystem>(*tree);
        // The tree again, below itself.
        loop = std::make_unique<MountLoop>(*tree, "a/back", "");
        test_app_window(MapV);
        reload(tree->root(), {});
        booted = test_wait_settled(60.0) && file_pane_widget() && tree_pane_widget();
    }
    static void TearDownTestSuite() {
        point_away();
        scan_set_options({});
        // The tree goes before the mount does.
        load_root(tree->root().c_str());
        test_wait_settled(60.0);
        other_fs.reset();
        loop.reset();
        tree.reset();
    }
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }
    void TearDown() override {
        point_away();
        test_pump_until([] { return tooltip_shown().empty(); }, 20.0);
    }
};

TEST_F(RowMarksTest, ALaterNameOfAFileIsMarkedAndItsTooltipSaysWhy) {
    int plain_ink = -1;
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        reload(tree->root(), {.links_once = once});
        GtkWidget *list = file_pane_widget();
        view_expand(node("a"));
        file_pane_show_dir(node("a"));
        EXPECT_EQ(mark_read(list, "f"), "") << "the first name read carries the size";
        view_expand(node("b"));
        file_pane_show_dir(node("b"));
        ASSERT_TRUE(test_wait_painted(list));
        EXPECT_EQ(mark_read(list, "g"), once ? "H" : "");
        EXPECT_EQ(mark_read(list, "own"), "");

        // The mark is drawn after the name and before the size.
        GtkTreePath *path = file_list_path(node("b/g"));
        ASSERT_NE(path, nullptr);
        GdkRectangle cell = row_cell(list, path);
        gtk_tree_path_free(path);
        ASSERT_TRUE(test_wait_painted(list));
        int ink = rightmost_ink(test_screenshot(list), cell);
        ASSERT_GT(ink, cell.x);
        if (!once)
            plain_ink = ink;
        else
            EXPECT_GT(ink, plain_ink + 3) << "no mark drawn after the name";
        EXPECT_LT(ink, cell.x + cell.width);

        if (!once) continue;
        expect_tooltip(list, cell, kCountedElsewhere);
        path = file_list_path(node("b/own"));
        ASSERT_NE(path, nullptr);
        GdkRectangle own = row_cell(list, path);
        gtk_tree_path_free(path);
        expect_tooltip(list, own, "");
    }
}

TEST_F(RowMarksTest, ADirectoryOnAnotherFileSystemIsMarkedInBothPanes) {
    ASSERT_FALSE(other_fs->others().empty())
        << other_fs->root() << " has no other file system below it";
    const std::string &name = other_fs->others().front();
    const std::string root = other_fs->root();
    int plain_tree_ink = -1, plain_list_ink = -1;
    for (bool one_fs : {false, true}) {
        SCOPED_TRACE(one_fs);
        reload(root, {.one_file_system = one_fs});
        GNode *dir = node_by_path((root + "/" + name).c_str());
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(dir->children == nullptr, one_fs);
        GtkWidget *panes[] = {tree_pane_widget(), file_pane_widget()};
        file_pane_show_dir(root_dnode());
        // A selected row is drawn in other colours: none, in either pane.
        for (GtkWidget *pane : panes)
            gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(pane)));
        for (const std::string &other : other_fs->others())
            for (GtkWidget *pane : panes)
                EXPECT_EQ(mark_read(pane, other), one_fs ? ">" : "") << other;
        // A directory on the same file system is not marked.
        for (GNode *c = root_dnode()->children; c && NODE_IS_DIR(c); c = c->next)
            if (!(DIR_NODE_DESC(c)->dir_flags & DIR_OTHER_FS)) {
                EXPECT_EQ(mark_read(tree_pane_widget(), NODE_NAME(c)), "") << NODE_NAME(c);
                break;
            }

        GtkTreePath *paths[] = {tree_pane_path(dir), file_list_path(dir)};
        int *plain[] = {&plain_tree_ink, &plain_list_ink};
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i == 0 ? "directory pane" : "file list");
            ASSERT_NE(paths[i], nullptr);
            GdkRectangle cell = row_cell(panes[i], paths[i]);
            gtk_tree_path_free(paths[i]);
            ASSERT_TRUE(test_wait_painted(panes[i]));
            int ink = rightmost_ink(test_screenshot(panes[i]), cell);
            ASSERT_GT(ink, cell.x);
            if (!one_fs)
                *plain[i] = ink;
            else
                EXPECT_GT(ink, *plain[i] + 3) << "no mark drawn after the name";
            if (one_fs) expect_tooltip(panes[i], cell, kOtherFileSystem);
        }
    }
}

TEST_F(RowMarksTest, ADirectoryMountedBelowItselfIsMarkedInThePanesAndProperties) {
    ASSERT_TRUE(own_mounts) << "no mount namespace of our own";
    ASSERT_TRUE(loop->mounted()) << loop->error();
    reload(tree->root(), {});
    GNode *back = node("a/back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->children, nullptr);
    view_expand(node("a"));
    file_pane_show_dir(node("a"));
    GtkWidget *panes[] = {tree_pane_widget(), file_pane_widget()};
    for (GtkWidget *pane : panes) {
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(pane)));
        EXPECT_EQ(mark_read(pane, "back"), "↻");
    }
    EXPECT_EQ(mark_read(file_pane_widget(), "f"), "");
    GtkTreePath *path = file_list_path(back);
    ASSERT_NE(path, nullptr);
    GdkRectangle cell = row_cell(file_pane_widget(), path);
    gtk_tree_path_free(path);
    expect_tooltip(file_pane_widget(), cell, kLoop);

    dialog_node_properties(back);
    GtkWidget *dialog = dialog_properties_window();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> labels = widget_labels(dialog);
    EXPECT_NE(std::find(labels.begin(), labels.end(), kLoop), labels.end());
    GtkWidget *close = widget_find_button(dialog, "Close");
    ASSERT_NE(close, nullptr);
    gtk_button_clicked(GTK_BUTTON(close));
    EXPECT_EQ(dialog_properties_window(), nullptr);
}

// In the designed narrow pane a long name is cut at its end; pointing at
// it shows it whole, and a name that fits brings no tooltip.
TEST_F(RowMarksTest, ANameCutShortIsToldWholeByItsTooltip) {
    reload(tree->root(), {});
    GtkWidget *list = file_pane_widget();
    view_expand(node("long"));
    file_pane_show_dir(node("long"));
    ASSERT_TRUE(test_wait_painted(list));
    std::string long_name = std::string("long/") + kLongName;
    GtkTreePath *path = file_list_path(node(long_name));
    ASSERT_NE(path, nullptr);
    GdkRectangle cut = row_cell(list, path);
    gtk_tree_path_free(path);
    path = file_list_path(node("long/s"));
    ASSERT_NE(path, nullptr);
    GdkRectangle fits = row_cell(list, path);
    gtk_tree_path_free(path);
    expect_tooltip(list, cut, kLongName);
    expect_tooltip(list, fits, "");
}

}  // namespace
