// The directory tree pane in the running main window, on a scanned tree:
// the rows after a scan, their labels, following a directory, the
// expanded state it keeps for the whole program, the mirror operations of
// the 3-D view's folding and the handlers of a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/node_geom.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/highlight.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "tests/x_keys.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

const char kLatin1Name[] = "caf\xe9";  // not UTF-8

std::unique_ptr<TempTree> tree;
bool booted = false;

GNode *dir(const char *rel) {
    return node_by_path((tree->root() + "/" + rel).c_str());
}

// The tree view the main window handed to the pane: the one holding the
// root directory's row.
GtkTreeView *tree_view() {
    static GtkTreeView *found = nullptr;
    if (found) return found;
    std::vector<GtkWidget *> todo = {main_window};
    while (!todo.empty()) {
        GtkWidget *w = todo.back();
        todo.pop_back();
        if (GTK_IS_TREE_VIEW(w) && GTK_IS_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(w))))
            return found = GTK_TREE_VIEW(w);
        if (GTK_IS_CONTAINER(w)) {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = children; l; l = l->next) todo.push_back(GTK_WIDGET(l->data));
            g_list_free(children);
        }
    }
    return nullptr;
}

GNode *row_node(GtkTreeModel *model, GtkTreeIter *iter) {
    gpointer node = nullptr;
    gtk_tree_model_get(model, iter, 0, &node, -1);
    return static_cast<GNode *>(node);
}

GtkTreePath *path_of(GNode *dnode) {
    GtkTreeModel *model = gtk_tree_view_get_model(tree_view());
    std::pair<GNode *, GtkTreePath *> want(dnode, nullptr);
    gtk_tree_model_foreach(
        model,
        [](GtkTreeModel *m, GtkTreePath *p, GtkTreeIter *it, gpointer data) -> gboolean {
            auto *w = static_cast<std::pair<GNode *, GtkTreePath *> *>(data);
            if (row_node(m, it) != w->first) return FALSE;
            w->second = gtk_tree_path_copy(p);
            return TRUE;
        },
        &want);
    return want.second;
}

// The names of a directory's child rows, in row order.
std::vector<std::string> child_names(GNode *dnode) {
    GtkTreeModel *model = gtk_tree_view_get_model(tree_view());
    GtkTreePath *path = path_of(dnode);
    GtkTreeIter parent, child;
    std::vector<std::string> names;
    if (path && gtk_tree_model_get_iter(model, &parent, path))
        for (bool ok = gtk_tree_model_iter_children(model, &child, &parent); ok;
             ok = gtk_tree_model_iter_next(model, &child))
            if (GNode *node = row_node(model, &child)) names.push_back(NODE_NAME(node));
    if (path) gtk_tree_path_free(path);
    return names;
}

bool row_open_in_view(GNode *dnode) {
    GtkTreePath *path = path_of(dnode);
    bool expanded = path && gtk_tree_view_row_expanded(tree_view(), path);
    if (path) gtk_tree_path_free(path);
    return expanded;
}

bool deployment_moving(GNode *dnode) {
    return anim_is_morphing(&DIR_GEOM(dnode)->deployment);
}

// A button event on a row, delivered the way the X server would. GTK
// measures new rows in an idle pass: until then a row has no height and
// no pointer position finds it.
void click_row(GNode *dnode, int button, GdkEventType type) {
    GtkTreeView *view = tree_view();
    GtkTreePath *path = path_of(dnode);
    ASSERT_NE(path, nullptr);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0.0f, 0.0f);
    GdkRectangle area{};
    ASSERT_TRUE(test_pump_until([&] {
        gtk_tree_view_get_background_area(view, path, gtk_tree_view_get_column(view, 0), &area);
        GtkTreePath *hit = nullptr;
        bool ok = area.height > 0 &&
                  gtk_tree_view_get_path_at_pos(view, area.x + area.width / 2,
                                                area.y + area.height / 2, &hit, nullptr,
                                                nullptr, nullptr) &&
                  gtk_tree_path_compare(hit, path) == 0;
        if (hit) gtk_tree_path_free(hit);
        return ok;
    }));
    gtk_tree_path_free(path);
    GdkEvent *event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
    event->button.x = area.x + area.width / 2.0;
    event->button.y = area.y + area.height / 2.0;
    event->button.button = button;
    event->button.time = GDK_CURRENT_TIME;
    GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
}

class TreePaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("zeta/z.txt", 100);
        tree->file("mid/m.txt", 5000);
        tree->file("alpha/sub/deeper/d.txt", 10);
        tree->dir("alpha/sub/deeper/empty");
        tree->dir("alpha/other");
        tree->dir(kLatin1Name);
        tree->dir("empty");
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(90.0) && tree_view();
    }
    static void TearDownTestSuite() { tree.reset(); }

    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        // Start every case from the state after the scan.
        view_collapse_all(root_dnode());
        view_expand(root_dnode());
        test_wait_settled();
    }
};

TEST_F(TreePaneTest, AfterAScanOnlyTheRootIsExpandedAndRowsAreInListingOrder) {
    GtkTreeModel *model = gtk_tree_view_get_model(tree_view());
    ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 1);
    GtkTreeIter root_iter;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &root_iter));
    EXPECT_EQ(row_node(model, &root_iter), root_dnode());
    EXPECT_TRUE(view_expanded(root_dnode()));
    EXPECT_TRUE(row_open_in_view(root_dnode()));

    std::vector<std::string> names;
    GtkTreeIter child;
    for (bool ok = gtk_tree_model_iter_children(model, &child, &root_iter); ok;
         ok = gtk_tree_model_iter_next(model, &child))
        names.push_back(NODE_NAME(row_node(model, &child)));
    // Alphabetical, not the 3-D view's size order (mid is the largest).
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", kLatin1Name, "empty", "mid", "zeta"}));

    // Rows below collapsed rows are in listing order too.
    EXPECT_EQ(child_names(dir("alpha")), (std::vector<std::string>{"other", "sub"}));

    for (const char *rel : {"alpha", "alpha/sub", "alpha/sub/deeper", "empty", "mid", "zeta"}) {
        ASSERT_NE(dir(rel), nullptr) << rel;
        EXPECT_FALSE(view_expanded(dir(rel))) << rel;
        EXPECT_FALSE(row_open_in_view(dir(rel))) << rel;
    }
}

TEST_F(TreePaneTest, RowLabels) {
    // A root without a name, as for "/", reads "/. (root)".
    DirNodeDesc meta{}, root{};
    meta.node.kind = NodeKind::metanode;
    meta.node.name = "/";
    root.node.kind = NodeKind::directory;
    root.node.name = "";
    GNode *top = g_node_new(&meta);
    GNode *unnamed_root = g_node_append_data(top, &root);
    EXPECT_STREQ(tree_pane_row_label(unnamed_root), "/. (root)");
    g_node_destroy(top);

    EXPECT_EQ(std::string(tree_pane_row_label(root_dnode())), NODE_NAME(root_dnode()));
    EXPECT_STREQ(tree_pane_row_label(dir("alpha")), "alpha");
    // A name that is not UTF-8 is shown converted, never raw.
    const char *shown = tree_pane_row_label(dir(kLatin1Name));
    EXPECT_TRUE(g_utf8_validate(shown, -1, nullptr));
    EXPECT_STRNE(shown, kLatin1Name);
    EXPECT_EQ(std::string(shown).substr(0, 3), "caf");
}

TEST_F(TreePaneTest, ShowSelectsVisibleRowsOnly) {
    tree_pane_show(dir("alpha"));
    EXPECT_EQ(tree_pane_selected(), dir("alpha"));
    EXPECT_EQ(file_pane_selected(), nullptr);
    // alpha/sub lies inside the collapsed row of alpha.
    tree_pane_show(dir("alpha/sub"));
    EXPECT_EQ(tree_pane_selected(), nullptr);
    // The file list follows even so.
    EXPECT_EQ(statusbar_shown(SB_LEFT), "1 node");
}

TEST_F(TreePaneTest, ShowGlidesToTheRowOrToTheTop) {
    view_expand_all(dir("alpha"));
    GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree_view()));
    ASSERT_TRUE(test_pump_until([&] {
        return gtk_adjustment_get_upper(adj) > gtk_adjustment_get_page_size(adj) + 20;
    })) << "the rows must not fit into the pane for this case";

    // The last row cannot be centred: the view stops at the bottom.
    tree_pane_show(dir("zeta"));
    ASSERT_TRUE(test_wait_settled());
    EXPECT_NEAR(gtk_adjustment_get_value(adj),
                gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj), 1.0);

    // Hidden inside a collapsed row: nothing selected, back to the first row.
    view_collapse_all(dir("alpha/sub"));
    tree_pane_show(dir("alpha/sub/deeper"));
    EXPECT_EQ(tree_pane_selected(), nullptr);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_NEAR(gtk_adjustment_get_value(adj), 0.0, 1.0);
}

TEST_F(TreePaneTest, ExpandedStateFollowsEveryOperation) {
    GNode *alpha = dir("alpha"), *sub = dir("alpha/sub"), *deeper = dir("alpha/sub/deeper");
    GNode *empty = dir("alpha/sub/deeper/empty");

    // Expanding a directory opens its ancestors too.
    view_expand(sub);
    EXPECT_TRUE(view_expanded(alpha));
    EXPECT_TRUE(view_expanded(sub));
    EXPECT_FALSE(view_expanded(deeper));
    EXPECT_TRUE(row_open_in_view(alpha));
    EXPECT_TRUE(row_open_in_view(sub));

    view_collapse_all(alpha);
    for (GNode *d : {alpha, sub, deeper}) {
        EXPECT_FALSE(view_expanded(d)) << NODE_NAME(d);
        EXPECT_FALSE(row_open_in_view(d)) << NODE_NAME(d);
    }

    // Expanding everything includes rows without subdirectories.
    view_expand_all(alpha);
    for (GNode *d : {alpha, sub, deeper, empty, dir("alpha/other")})
        EXPECT_TRUE(view_expanded(d)) << NODE_NAME(d);
    EXPECT_TRUE(row_open_in_view(deeper));

    // Collapsing a row in the view forgets it at once.
    GtkTreePath *path = path_of(sub);
    gtk_tree_view_collapse_row(tree_view(), path);
    gtk_tree_path_free(path);
    EXPECT_FALSE(view_expanded(sub));
    EXPECT_TRUE(view_expanded(alpha));
    test_wait_settled();
    // ...and the 3-D view's recursive collapse that follows clears below.
    EXPECT_FALSE(view_expanded(deeper));
    EXPECT_FALSE(view_expanded(empty));
}

TEST_F(TreePaneTest, EachLevelIsIndentedSixteenPixels) {
    view_expand(dir("alpha/sub/deeper"));
    GtkTreeView *view = tree_view();
    std::vector<int> x;
    for (const char *rel : {"", "alpha", "alpha/sub", "alpha/sub/deeper"}) {
        GtkTreePath *path = path_of(*rel ? dir(rel) : root_dnode());
        ASSERT_NE(path, nullptr) << rel;
        GdkRectangle cell{};
        // New rows are measured in an idle pass.
        EXPECT_TRUE(test_pump_until([&] {
            gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
            return cell.height > 0;
        }));
        gtk_tree_path_free(path);
        x.push_back(cell.x);
    }
    for (size_t i = 1; i < x.size(); i++) EXPECT_EQ(x[i] - x[i - 1], 16) << "level " << i;
}

// Every directory row can be unfolded from the pane: GTK draws an expander
// for rows with child rows, and the row under it is not a directory of its
// own.
TEST_F(TreePaneTest, EveryDirectoryRowShowsAnExpanderEmptyOnesIncluded) {
    GtkTreeModel *model = gtk_tree_view_get_model(tree_view());
    for (const char *rel :
         {"alpha", "alpha/other", "alpha/sub/deeper/empty", "empty", "zeta"}) {
        SCOPED_TRACE(rel);
        GtkTreePath *path = path_of(dir(rel));
        ASSERT_NE(path, nullptr);
        GtkTreeIter iter;
        ASSERT_TRUE(gtk_tree_model_get_iter(model, &iter, path));
        EXPECT_TRUE(gtk_tree_model_iter_has_child(model, &iter));
        gtk_tree_path_free(path);
    }
    EXPECT_EQ(child_names(dir("empty")), std::vector<std::string>{});

    // The user unfolds an empty directory from its expander, and folds it
    // again the same way.
    GNode *empty = dir("empty");
    GtkTreePath *path = path_of(empty);
    EXPECT_TRUE(gtk_tree_view_expand_row(tree_view(), path, FALSE));
    EXPECT_TRUE(view_expanded(empty));
    EXPECT_TRUE(row_open_in_view(empty));
    test_wait_settled();
    EXPECT_GT(DIR_GEOM(empty)->deployment, 0.999);
    EXPECT_EQ(child_names(empty), std::vector<std::string>{});
    EXPECT_TRUE(row_open_in_view(empty)) << "its expander stays, to fold it again";
    gtk_tree_view_collapse_row(tree_view(), path);
    gtk_tree_path_free(path);
    EXPECT_FALSE(view_expanded(empty));
    test_wait_settled();
    EXPECT_LT(DIR_GEOM(empty)->deployment, 1e-6);
}

TEST_F(TreePaneTest, MirrorOperationsDoNotCallBackIntoTheView) {
    GNode *alpha = dir("alpha"), *sub = dir("alpha/sub");
    view_expand(sub);
    view_expand_all(alpha);
    view_collapse_all(alpha);
    EXPECT_FALSE(deployment_moving(alpha));
    EXPECT_FALSE(deployment_moving(sub));

    // The user's expander does unfold the 3-D view.
    GtkTreePath *path = path_of(alpha);
    gtk_tree_view_expand_row(tree_view(), path, FALSE);
    gtk_tree_path_free(path);
    EXPECT_TRUE(view_expanded(alpha));
    // The fold takes its turn once GTK's own handling is over.
    EXPECT_TRUE(test_pump_until([] { return !tree_pane_folds_waiting(); }));
    EXPECT_TRUE(deployment_moving(alpha));
    EXPECT_FALSE(view_expanded(sub));
    test_wait_settled();
    EXPECT_GT(DIR_GEOM(alpha)->deployment, 0.999);
}

TEST_F(TreePaneTest, DuringAScanRowsFoldOnlyInThePane) {
    GNode *alpha = dir("alpha");
    file_pane_show_dir(alpha);
    ASSERT_EQ(statusbar_shown(SB_LEFT), "2 nodes");
    current_mode = Splash;
    GtkTreePath *path = path_of(alpha);
    gtk_tree_view_expand_row(tree_view(), path, FALSE);
    gtk_tree_path_free(path);
    click_row(dir("mid"), 1, GDK_BUTTON_PRESS);
    current_mode = MapV;
    EXPECT_TRUE(view_expanded(alpha));
    EXPECT_FALSE(deployment_moving(alpha));
    EXPECT_EQ(statusbar_shown(SB_LEFT), "2 nodes") << "the file list stays";

    // A row folded during a scan keeps the rows below it open, hidden...
    view_expand_all(alpha);
    current_mode = Splash;
    path = path_of(dir("alpha/sub"));
    gtk_tree_view_collapse_row(tree_view(), path);
    gtk_tree_path_free(path);
    current_mode = MapV;
    EXPECT_FALSE(view_expanded(dir("alpha/sub")));
    EXPECT_TRUE(view_expanded(dir("alpha/sub/deeper")));
    // ...until a recursive collapse above reaches them too.
    view_collapse_all(alpha);
    EXPECT_FALSE(view_expanded(dir("alpha/sub/deeper")));
    EXPECT_FALSE(view_expanded(dir("alpha/sub/deeper/empty")));
}

TEST_F(TreePaneTest, ExpandingAWholeSubtreeInTheViewUnfoldsAllOfIt) {
    GNode *alpha = dir("alpha"), *deeper = dir("alpha/sub/deeper");
    // GTK tells of each row while it walks the subtree; a fold made then
    // would handle events (another fold, a rescan) under that walk.
    int told = 0, folding = 0;
    struct Seen {
        int *told, *folding;
        GNode *alpha;
    } seen{&told, &folding, alpha};
    gulong id = g_signal_connect_after(
        tree_view(), "row-expanded",
        G_CALLBACK(+[](GtkTreeView *, GtkTreeIter *, GtkTreePath *, gpointer data) {
            auto *s = static_cast<Seen *>(data);
            (*s->told)++;
            if (deployment_moving(s->alpha)) (*s->folding)++;
        }),
        &seen);
    GtkTreePath *path = path_of(alpha);
    gtk_tree_view_expand_row(tree_view(), path, TRUE);  // as shift-click does
    gtk_tree_path_free(path);
    g_signal_handler_disconnect(tree_view(), id);
    EXPECT_GT(told, 1);
    EXPECT_EQ(folding, 0) << "no fold starts inside GTK's expansion";
    EXPECT_TRUE(view_expanded(deeper));
    EXPECT_TRUE(view_expanded(dir("alpha/sub/deeper/empty")));
    test_wait_settled();
    EXPECT_GT(DIR_GEOM(deeper)->deployment, 0.999);
}

TEST_F(TreePaneTest, ClicksOnARow) {
    GNode *mid = dir("mid");
    // Left click: weak highlight, path in the status bar, contents listed.
    click_row(mid, 1, GDK_BUTTON_PRESS);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), tree->root() + "/mid");
    EXPECT_EQ(statusbar_shown(SB_LEFT), "1 node");
    int strong = -1;
    EXPECT_EQ(geometry_highlighted_node(&strong), mid);
    EXPECT_EQ(strong, 0);

    // Double click flies there and leaves the row folded.
    click_row(mid, 1, GDK_2BUTTON_PRESS);
    EXPECT_TRUE(camera_is_moving());
    EXPECT_FALSE(view_expanded(mid));
    test_wait_settled();
    EXPECT_EQ(view_node, mid);

    // Right click selects the row and offers the directory's menu.
    click_row(dir("zeta"), 3, GDK_BUTTON_PRESS);
    EXPECT_EQ(tree_pane_selected(), dir("zeta"));
    std::vector<std::string> items = context_menu_items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], "Expand");
}

// What a screen reader reads for the rows of the pane, in row order (the
// cells of icons and of marks not shown read nothing).
std::vector<std::string> rows_read() {
    std::vector<std::string> read;
    for (const std::string &name : accessible_names(
             gtk_widget_get_accessible(GTK_WIDGET(tree_view())), ATK_ROLE_TABLE_CELL))
        if (!name.empty()) read.push_back(name);
    return read;
}

// Unfolded, a directory without subdirectories says so in the row below
// it, instead of showing a blank row.
TEST_F(TreePaneTest, AnUnfoldedDirectoryWithoutSubdirectoriesSaysSo) {
    GNode *empty = dir("empty");
    colexp(empty, COLEXP_EXPAND);
    ASSERT_TRUE(test_wait_settled());
    ASSERT_TRUE(row_open_in_view(empty));
    std::vector<std::string> read = rows_read();
    auto at = std::find(read.begin(), read.end(), "empty");
    ASSERT_NE(at, read.end());
    ASSERT_NE(at + 1, read.end());
    EXPECT_EQ(*(at + 1), "(no subdirectories)");
    // The note is no directory: it cannot be selected.
    GtkTreePath *path = path_of(empty);
    gtk_tree_path_down(path);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(tree_view());
    gtk_tree_selection_select_path(selection, path);
    EXPECT_FALSE(gtk_tree_selection_path_is_selected(selection, path));
    gtk_tree_path_free(path);
    colexp(empty, COLEXP_COLLAPSE_RECURSIVE);
    ASSERT_TRUE(test_wait_settled());
}

// Whatever moved the view, the row selected in the pane is the directory
// the file list shows.
TEST_F(TreePaneTest, TheSelectedRowIsTheDirectoryTheFileListShows) {
    TempTree other;
    other.file("alpha/a", 100);
    other.file("deep/x/inside", 3000);
    other.file("deep/y/other", 200);
    other.file("hard/h", 50);
    load_root(other.root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    auto at = [&](const char *rel) { return node_by_path(other.path(rel).c_str()); };
    // In each mode, back to a file in a directory.
    for (VizMode mode : {TreeV, MapV})
        for (const char *rel : {"deep/x/inside"}) {
            SCOPED_TRACE(std::string(rel) + " in mode " + std::to_string(mode));
            switch_mode(mode);
            ASSERT_TRUE(test_wait_settled(40.0));
            colexp(at("deep/x"), COLEXP_EXPAND_ANY);
            ASSERT_TRUE(test_wait_settled());
            camera_look_at_auto(at(rel));
            ASSERT_TRUE(test_wait_settled());
            ASSERT_EQ(file_pane_shown_dir(), at("deep/x"));
            EXPECT_EQ(tree_pane_selected(), at("deep/x"));

            // A rescan of the whole tree comes back to the node.
            x_key_on(main_window, GDK_KEY_F5);
            ASSERT_TRUE(test_wait_settled(60.0));
            ASSERT_NE(view_node, nullptr);
            EXPECT_EQ(std::string(node_path(view_node)), other.path(rel));
            EXPECT_EQ(file_pane_shown_dir(), at("deep/x"));
            EXPECT_EQ(tree_pane_selected(), at("deep/x"));
        }
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled(40.0));

    // The keyboard moves the pane's cursor: the file list follows it.
    if (GtkWidget *menu = context_menu_widget()) gtk_widget_destroy(menu);
    GtkTreePath *path = path_of(at("hard"));
    ASSERT_NE(path, nullptr);
    gtk_widget_grab_focus(GTK_WIDGET(tree_view()));
    gtk_tree_view_set_cursor(tree_view(), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    x_key_on(main_window, GDK_KEY_Up);
    EXPECT_EQ(tree_pane_selected(), at("deep/y"));
    EXPECT_EQ(file_pane_shown_dir(), at("deep/y"));

    load_root(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(90.0));
}

// Rows arriving while the user folds and unfolds their parent still end
// up in the order they came. Runs last: it replaces the scanned rows.
TEST_F(TreePaneTest, RowsKeepTheirOrderWhateverTheViewDoesMeanwhile) {
    const char *names[] = {"root", "p", "a", "b", "c", "d", "e", "q", "q1", "q2"};
    std::vector<DirNodeDesc> records(std::size(names) + 1);
    records[0].node.kind = NodeKind::metanode;
    records[0].node.name = "/";
    GNode *top = g_node_new(&records[0]);
    std::vector<GNode *> nodes;
    auto add = [&](GNode *parent, size_t i) {
        records[i + 1].node.kind = NodeKind::directory;
        records[i + 1].node.id = static_cast<uint32_t>(i + 1);
        records[i + 1].node.name = names[i];
        GNode *n = g_node_prepend_data(parent, &records[i + 1]);  // as the scan does
        nodes.push_back(n);
        tree_pane_add_dir(n);
        return n;
    };
    auto toggle = [&](GNode *d, bool open) {
        GtkTreePath *path = path_of(d);
        if (open)
            gtk_tree_view_expand_row(tree_view(), path, FALSE);
        else
            gtk_tree_view_collapse_row(tree_view(), path);
        gtk_tree_path_free(path);
    };

    current_mode = Splash;
    tree_pane_clear();
    GNode *root = add(top, 0);
    GNode *p = add(root, 1);
    add(p, 2);
    add(p, 3);
    toggle(p, true);  // the user opens p while its rows arrive
    EXPECT_EQ(child_names(p), (std::vector<std::string>{"a", "b"}));
    add(p, 4);
    toggle(p, false);
    add(p, 5);
    add(p, 6);
    GNode *q = add(root, 7);
    add(q, 8);
    add(q, 9);
    tree_pane_scan_done();
    current_mode = MapV;
    EXPECT_EQ(child_names(root), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(child_names(p), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(child_names(q), (std::vector<std::string>{"q1", "q2"}));

    // Back to a scanned tree for anything that runs after.
    tree_pane_clear();
    g_node_destroy(top);
    load_root(tree->root().c_str());
    EXPECT_TRUE(test_wait_settled(90.0));
}

}  // namespace
