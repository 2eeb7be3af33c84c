// Reading the tree again in the running main window, on real directories
// changed between the readings: File / Rescan (F5, Ctrl+R) comes back to
// the mode, the viewed node and the open directories; a directory's
// context-menu Rescan reads that directory alone and everything shown
// follows; neither is offered for a tree from a scan file or while a scan
// runs.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/viewport.h"
#include "tests/menu_events.h"
#include "tests/support.h"
#include "tests/x_keys.h"
#include "ui/dialogs.h"
#include "ui/file_list_model.h"
#include "ui/file_pane.h"
#include "ui/rescan.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

// Last: Xlib's macros would break the test framework.
// clang-format off
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

std::unique_ptr<TempTree> tree;

GNode *node(const std::string &rel) {
    return node_by_path(rel.empty() ? tree->root().c_str() : tree->path(rel).c_str());
}

std::string relative(GNode *n) {
    if (!n) return "(none)";
    std::string path = node_path(n);
    return path.size() > tree->root().size() ? path.substr(tree->root().size() + 1) : "";
}

void remove_all(const std::string &rel) {
    nftw(
        tree->path(rel).c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_PHYS | FTW_DEPTH);
}

void grow(const std::string &rel, off_t size) {
    ASSERT_EQ(truncate(tree->path(rel).c_str(), size), 0) << rel;
}

int64_t entry_size(const std::string &rel) {
    struct stat st;
    EXPECT_EQ(lstat(tree->path(rel).c_str(), &st), 0) << rel;
    return st.st_size;
}

// Every node in display order with what a person sees of it (names, kinds,
// sizes, totals), ids left out: a directory read again numbers its nodes
// after all others.
std::string shape(GNode *top) {
    std::string out;
    std::vector<std::pair<GNode *, int>> stack{{top, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        out += std::string(depth, ' ') + NODE_NAME(n) + ":" +
               std::to_string(static_cast<int>(NODE_KIND(n))) + ":" +
               std::to_string(NODE_DESC(n)->size);
        if (NODE_HAS_DIR_PART(n)) {
            out += ":" + std::to_string(DIR_NODE_DESC(n)->subtree_size);
            for (uint32_t c : DIR_NODE_DESC(n)->subtree_counts) out += "," + std::to_string(c);
        }
        out += "\n";
        std::vector<GNode *> kids;
        for (GNode *c = n->children; c; c = c->next) kids.push_back(c);
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.emplace_back(*k, depth + 1);
    }
    return out;
}

std::vector<GtkWidget *> children(GtkWidget *container) {
    std::vector<GtkWidget *> out;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = kids; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(kids);
    return out;
}

const char *shown(GtkWidget *item) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

GtkWidget *find_item(GtkWidget *menu, const char *label) {
    for (GtkWidget *item : children(menu))
        if (GTK_IS_MENU_ITEM(item) && std::strcmp(shown(item), label) == 0) return item;
    return nullptr;
}

GtkWidget *file_menu_item(const char *label, const char *menu = "File") {
    std::vector<GtkWidget *> todo{main_window};
    while (!todo.empty()) {
        GtkWidget *w = todo.back();
        todo.pop_back();
        if (GTK_IS_MENU_BAR(w)) {
            for (GtkWidget *top : children(w))
                if (std::strcmp(shown(top), menu) == 0)
                    return find_item(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)), label);
            return nullptr;
        }
        if (GTK_IS_CONTAINER(w))
            for (GtkWidget *c : children(w)) todo.push_back(c);
    }
    return nullptr;
}

// What an assistive tool is told about a control.
bool sensitive_to_a11y(GtkWidget *widget) {
    AtkStateSet *states = atk_object_ref_state_set(gtk_widget_get_accessible(widget));
    bool sensitive = atk_state_set_contains_state(states, ATK_STATE_SENSITIVE);
    g_object_unref(states);
    return sensitive;
}

// The context menu of `n` as a right click opens it, and its "Rescan".
GtkWidget *context_rescan(GNode *n) {
    GdkEventButton *event = right_press();
    context_menu(n, event);
    gdk_event_free(reinterpret_cast<GdkEvent *>(event));
    GtkWidget *menu = context_menu_widget();
    // What the menu's coming up makes the window do happens before a
    // person can choose an item.
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
    return menu ? find_item(menu, "Rescan") : nullptr;
}

void choose_rescan(GNode *n) {
    GtkWidget *item = context_rescan(n);
    ASSERT_NE(item, nullptr) << relative(n);
    ASSERT_TRUE(sensitive_to_a11y(item));
    // As a click does: the menu goes, then the item acts.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(context_menu_widget()), item, TRUE);
}

void look_at(GNode *n) {
    camera_look_at_auto(n);
    ASSERT_TRUE(test_wait_settled(40.0));
}

void expand(GNode *dnode) {
    colexp(dnode, COLEXP_EXPAND);
    ASSERT_TRUE(test_wait_settled(40.0));
}

std::vector<std::string> file_list_names() {
    std::vector<std::string> names;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_pane_widget()));
    for (int i = 0; model && i < file_list_model_rows(model); i++)
        names.push_back(NODE_NAME(file_list_model_node(model, i)));
    return names;
}

// The tree pane's rows below a directory's row, in row order.
std::vector<std::string> row_names(GNode *dnode) {
    GtkTreeView *view = nullptr;
    std::vector<GtkWidget *> todo{main_window};
    while (!todo.empty() && !view) {
        GtkWidget *w = todo.back();
        todo.pop_back();
        if (GTK_IS_TREE_VIEW(w) && GTK_IS_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(w))))
            view = GTK_TREE_VIEW(w);
        else if (GTK_IS_CONTAINER(w))
            for (GtkWidget *c : children(w)) todo.push_back(c);
    }
    std::vector<std::string> names;
    if (!view) return names;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    std::vector<GtkTreeIter> rows;
    if (gtk_tree_model_get_iter_first(model, &iter)) rows.push_back(iter);
    while (!rows.empty()) {
        GtkTreeIter row = rows.back();
        rows.pop_back();
        gpointer data = nullptr;
        gtk_tree_model_get(model, &row, 0, &data, -1);
        GtkTreeIter c;
        bool mine = data == dnode;
        for (bool ok = gtk_tree_model_iter_children(model, &c, &row); ok;
             ok = gtk_tree_model_iter_next(model, &c)) {
            if (!mine) {
                rows.push_back(c);
                continue;
            }
            gpointer kid = nullptr;
            gtk_tree_model_get(model, &c, 0, &kid, -1);
            if (kid) names.push_back(NODE_NAME(static_cast<GNode *>(kid)));
        }
        if (mine) break;
    }
    return names;
}

bool menu_shown() {
    GtkWidget *menu = context_menu_widget();
    return menu && gtk_widget_get_visible(menu);
}

// A right click in the middle of the 3-D view, on the X server's pointer.
void x_right_click_view() {
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(
        viewport_area, main_window, gtk_widget_get_allocated_width(viewport_area) / 2,
        gtk_widget_get_allocated_height(viewport_area) / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(main_window), &ox, &oy);
    Display *dpy = x_keys_display();
    XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
    XSync(dpy, False);
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
}

Screenshot settled_picture() {
    anim_request_redraw();
    EXPECT_TRUE(test_wait_settled(40.0));
    test_pump(0.2);
    return test_screenshot(viewport_area);
}

class RescanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = std::make_unique<TempTree>();
        tree->file("seed", 1);
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    static void TearDownTestSuite() { tree.reset(); }
    // Each test loads a tree of its own, in MapV.
    void load(const std::function<void(TempTree &)> &make) {
        if (current_mode != MapV) switch_mode(MapV);
        ASSERT_TRUE(test_wait_settled(40.0));
        tree = std::make_unique<TempTree>();
        make(*tree);
        load_root(tree->root().c_str());
        ASSERT_TRUE(test_wait_settled(60.0));
    }
};

TEST_F(RescanTest, TheWholeTreeComesBackToItsModeViewAndOpenDirectories) {
    load([](TempTree &t) {
        t.file("a/b/c/f1", 1000);
        t.file("a/b/g", 2000);
        t.file("a/h", 3000);
        t.file("d/e/i", 4000);
        t.file("z", 500);
    });
    switch_mode(TreeV);
    ASSERT_TRUE(test_wait_settled(40.0));
    expand(node("a"));
    expand(node("a/b"));
    look_at(node("a/b/c"));
    GtkWidget *item = file_menu_item("Rescan");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(sensitive_to_a11y(item));

    tree->file("a/b/c/new", 7000);
    remove_all("d/e");
    x_key_on(main_window, GDK_KEY_F5);
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_EQ(current_mode, TreeV);
    EXPECT_EQ(relative(view_node), "a/b/c");
    ASSERT_NE(node("a/b/c/new"), nullptr);
    EXPECT_EQ(node("d/e"), nullptr);
    struct Open {
        const char *rel;
        bool expanded;
    };
    for (const Open &o : {Open{"", true}, Open{"a", true}, Open{"a/b", true},
                          Open{"a/b/c", false}, Open{"d", false}}) {
        SCOPED_TRACE(o.rel);
        EXPECT_EQ(view_expanded(node(o.rel)), o.expanded);
    }
    EXPECT_EQ(file_pane_shown_dir(), node("a/b/c"));
    EXPECT_EQ(tree_pane_selected(), node("a/b/c"));

    // The viewed directory gone: its nearest ancestor still there.
    remove_all("a/b/c");
    x_key_on(main_window, GDK_KEY_r, GDK_CONTROL_MASK);
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_EQ(current_mode, TreeV);
    EXPECT_EQ(relative(view_node), "a/b");
    EXPECT_TRUE(view_expanded(node("a/b")));
    EXPECT_EQ(file_pane_shown_dir(), node("a/b"));
}

TEST_F(RescanTest, ADirectoryIsReadAloneAndEverythingShownFollows) {
    load([](TempTree &t) {
        t.file("big/keep", 10000);
        t.file("big/grow", 1000);
        t.file("big/gone", 2000);
        t.file("big/sub/s1", 3000);
        t.file("big/old/o1", 500);
        t.file("other/o", 40000);
        t.file("top", 600);
    });
    GNode *root = root_dnode();
    GNode *big = node("big"), *other = node("other");
    // Before: "other" holds more than "big", so it comes first.
    ASSERT_EQ(root->children, other);
    expand(big);
    expand(node("big/sub"));
    look_at(big);
    ASSERT_EQ(file_pane_shown_dir(), big);
    const uint32_t nodes_before = scan_node_count();
    const DirNodeDesc before = *DIR_NODE_DESC(root);
    const DirNodeDesc big_before = *DIR_NODE_DESC(big);

    tree->file("big/new", 5000);
    tree->file("big/new2/n", 700);
    ASSERT_EQ(unlink(tree->path("big/gone").c_str()), 0);
    grow("big/grow", 30000);
    remove_all("big/old");
    // Outside the directory read again: never seen.
    tree->file("other/added", 9000);

    choose_rescan(big);
    ASSERT_TRUE(test_wait_settled(40.0));

    EXPECT_EQ(node("big"), big);
    EXPECT_EQ(node("other"), other);
    EXPECT_EQ(node("other/added"), nullptr);
    EXPECT_EQ(node("big/gone"), nullptr);
    EXPECT_EQ(node("big/old"), nullptr);
    ASSERT_NE(node("big/grow"), nullptr);
    EXPECT_EQ(NODE_DESC(node("big/grow"))->size, 30000);
    ASSERT_NE(node("big/new2/n"), nullptr);

    // Totals by hand: keep 10000, grow 30000, new 5000, new2/n 700, sub/s1
    // 3000, and the entries of the directories sub and new2.
    const DirNodeDesc *b = DIR_NODE_DESC(big);
    int64_t big_files = 10000 + 30000 + 5000 + 700 + 3000;
    EXPECT_EQ(b->subtree_size, big_files + entry_size("big/sub") + entry_size("big/new2"));
    EXPECT_EQ(b->node.size, entry_size("big"));
    const int dir = static_cast<int>(NodeKind::directory);
    const int reg = static_cast<int>(NodeKind::regularfile);
    EXPECT_EQ(b->subtree_counts[dir], 2u);
    EXPECT_EQ(b->subtree_counts[reg], 5u);
    const DirNodeDesc *r = DIR_NODE_DESC(root);
    EXPECT_EQ(r->subtree_size, before.subtree_size - big_before.node.size -
                                   big_before.subtree_size + b->node.size + b->subtree_size);
    EXPECT_EQ(r->subtree_counts[dir], before.subtree_counts[dir]);  // old out, new2 in
    EXPECT_EQ(r->subtree_counts[reg], before.subtree_counts[reg] - 2 + 2);
    const DirNodeDesc *meta = DIR_NODE_DESC(tree_top);
    EXPECT_EQ(meta->subtree_size, r->node.size + r->subtree_size);
    // Now "big" holds more: the order follows.
    EXPECT_EQ(root->children, big);
    EXPECT_EQ(root->children->next, other);

    // New nodes are numbered after all others, the table grows with them.
    const uint32_t new_nodes = 7;  // keep grow new new2 new2/n sub sub/s1
    EXPECT_EQ(scan_node_count(), nodes_before + new_nodes);
    for (GNode *c = big->children; c; c = c->next) EXPECT_GE(NODE_ID(c), nodes_before);

    // The panes: rows of the new directories in listing order, the open
    // one open again; the file list shows the new contents.
    EXPECT_EQ(row_names(big), (std::vector<std::string>{"new2", "sub"}));
    EXPECT_TRUE(view_expanded(big));
    EXPECT_TRUE(view_expanded(node("big/sub")));
    EXPECT_FALSE(view_expanded(node("big/new2")));
    EXPECT_EQ(file_list_names(),
              (std::vector<std::string>{"grow", "keep", "new", "new2", "sub"}));
    EXPECT_EQ(view_node, big);

    // The 3-D view: a new node is where the camera flies to it, and picking
    // finds it there.
    look_at(node("big/new"));
    int w = gtk_widget_get_allocated_width(viewport_area);
    int h = gtk_widget_get_allocated_height(viewport_area);
    EXPECT_EQ(viewport_pick_node(w / 2, h / 2, nullptr), node("big/new"));

    // The picture is the one a whole new reading of the same tree gives.
    ASSERT_EQ(unlink(tree->path("other/added").c_str()), 0);
    choose_rescan(other);
    ASSERT_TRUE(test_wait_settled(40.0));
    look_at(root);
    std::string read_in_parts = shape(tree_top);
    Screenshot parts = settled_picture();
    x_key_on(main_window, GDK_KEY_F5);
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_EQ(shape(tree_top), read_in_parts);
    EXPECT_TRUE(view_expanded(node("big/sub")));
    Screenshot whole = settled_picture();
    ASSERT_GT(whole.width, 0);
    EXPECT_TRUE(whole.rgb == parts.rgb);
}

// While a directory is read again the window answers: its progress shows,
// a mode chosen is taken once the reading is done, what would act on the
// old contents takes no input, and Escape, the Stop button or a close
// request stop the reading, which keeps what it read as a stopped scan
// does. The stop comes when the third directory has been found.
TEST_F(RescanTest, ADirectoryReadAgainAnswersAndStops) {
    enum How { ESCAPE, STOP_BUTTON, CLOSE_REQUEST };
    const struct {
        How how;
        int workers;
    } cases[] = {{ESCAPE, 1}, {STOP_BUTTON, 4}, {CLOSE_REQUEST, 4}, {ESCAPE, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.how) + ", " + std::to_string(c.workers) + " workers");
        load([](TempTree &t) {
            for (const char *d : {"d1", "d2", "d3", "d4", "d5"})
                t.file(std::string("big/") + d + "/f", 1000);
            t.file("other/o", 100000);
        });
        // What a right click in the view does when it may.
        x_right_click_view();
        ASSERT_TRUE(menu_shown());
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(context_menu_widget()));
        test_pump_until([] { return !menu_shown(); }, 5.0);
        scan_set_workers(c.workers);
        GNode *big = node("big");
        for (const char *d : {"d1", "d2", "d3", "d4", "d5"})
            tree->file(std::string("big/") + d + "/new", 10);

        struct Seen {
            How how;
            int found = 0;
            bool stop_enabled = false, access_off = false, view_off = false, tree_off = false,
                 find_off = false, stats = false, menu = true, treev_chosen = false;
            VizMode mode_meanwhile = NoMode;
        } seen{c.how};
        rescan_watch(
            [](GNode *, void *data) {
                auto *s = static_cast<Seen *>(data);
                if (++s->found != 3) return;
                s->stop_enabled = sensitive_to_a11y(window_stop_button());
                s->access_off =
                    !gtk_widget_get_sensitive(GTK_WIDGET(window_access_widgets()->data));
                s->view_off = !sensitive_to_a11y(viewport_area);
                s->tree_off = !sensitive_to_a11y(window_tree_view());
                s->find_off = !sensitive_to_a11y(file_menu_item("Find..."));
                s->stats = file_pane_shown_dir() == nullptr;
                // Input in the order a person gives it: each is handled
                // before the next.
                x_right_click_view();
                s->menu = menu_shown();
                x_key_on(main_window, GDK_KEY_t, GDK_CONTROL_MASK);
                s->treev_chosen = gtk_check_menu_item_get_active(
                    GTK_CHECK_MENU_ITEM(file_menu_item("TreeV", "Vis")));
                s->mode_meanwhile = current_mode;
                if (s->how == ESCAPE)
                    x_key_on(main_window, GDK_KEY_Escape);
                else if (s->how == STOP_BUTTON)
                    gtk_button_clicked(GTK_BUTTON(window_stop_button()));
                else
                    test_x_close_request(
                        x_keys_display(),
                        gdk_x11_window_get_xid(gtk_widget_get_window(main_window)));
                EXPECT_TRUE(test_pump_until(scan_stop_requested, 10.0));
            },
            &seen);
        if (c.how == CLOSE_REQUEST) {
            // The main loop a close request ends.
            g_idle_add(
                [](gpointer data) -> gboolean {
                    choose_rescan(static_cast<GNode *>(data));
                    return G_SOURCE_REMOVE;
                },
                big);
            gtk_main();
        } else {
            choose_rescan(big);
        }
        rescan_watch(nullptr, nullptr);
        EXPECT_EQ(seen.found, 3);
        EXPECT_TRUE(seen.stop_enabled);
        EXPECT_TRUE(seen.access_off);
        EXPECT_TRUE(seen.view_off);
        EXPECT_TRUE(seen.tree_off);
        EXPECT_TRUE(seen.find_off);
        EXPECT_TRUE(seen.stats);
        EXPECT_FALSE(seen.menu);
        EXPECT_TRUE(seen.treev_chosen);
        EXPECT_EQ(seen.mode_meanwhile, MapV);
        ASSERT_TRUE(scan_was_stopped());
        // The directory, its first two subdirectories whole and the third
        // found; the status bar says so until the controls come back.
        EXPECT_STREQ(window_statusbar_text(SB_RIGHT), " Scan stopped: 8 nodes read");
        ASSERT_TRUE(test_wait_settled(60.0));
        EXPECT_EQ(current_mode, TreeV);
        EXPECT_FALSE(sensitive_to_a11y(window_stop_button()));
        EXPECT_TRUE(sensitive_to_a11y(viewport_area));
        EXPECT_TRUE(sensitive_to_a11y(window_tree_view()));
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(window_access_widgets()->data)));
        EXPECT_NE(node("big/d2/new"), nullptr);
        ASSERT_NE(node("big/d3"), nullptr);
        EXPECT_EQ(node("big/d3")->children, nullptr);
        EXPECT_EQ(node("big/d4"), nullptr);
        const struct {
            const char *rel;
            bool marked;
        } marks[] = {
            {"", true}, {"big", true}, {"big/d3", true}, {"big/d2", false}, {"other", false}};
        for (const auto &m : marks) {
            SCOPED_TRACE(m.rel);
            EXPECT_EQ((DIR_NODE_DESC(node(m.rel))->dir_flags & DIR_NOT_READ) != 0, m.marked);
        }
        const DirNodeDesc *b = DIR_NODE_DESC(big);
        EXPECT_EQ(b->subtree_size, 2 * (1000 + 10) + entry_size("big/d1") +
                                       entry_size("big/d2") + entry_size("big/d3"));
        EXPECT_EQ(row_names(big), (std::vector<std::string>{"d1", "d2", "d3"}));
        // Read again in full, nothing is said to be read in part.
        gtk_menu_item_activate(GTK_MENU_ITEM(file_menu_item("MapV", "Vis")));
        ASSERT_TRUE(test_wait_settled(40.0));
        choose_rescan(big);
        ASSERT_TRUE(test_wait_settled(40.0));
        EXPECT_FALSE(scan_was_stopped());
        EXPECT_NE(node("big/d5/new"), nullptr);
        EXPECT_FALSE(DIR_NODE_DESC(root_dnode())->dir_flags & DIR_NOT_READ);
    }
    scan_set_workers(0);
}

TEST_F(RescanTest, ADirectoryGoneIsSaidAndItsNearestAncestorReadAgain) {
    load([](TempTree &t) {
        t.file("p/q/r/file", 4000);
        t.file("p/keep", 100);
    });
    expand(node("p"));
    expand(node("p/q"));
    expand(node("p/q/r"));
    look_at(node("p/q/r/file"));
    GNode *r = node("p/q/r");
    remove_all("p/q");
    choose_rescan(r);
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_EQ(node("p/q"), nullptr);
    EXPECT_EQ(relative(view_node), "p");
    EXPECT_EQ(file_pane_shown_dir(), node("p"));
    EXPECT_EQ(row_names(node("p")), std::vector<std::string>{});
    EXPECT_EQ(
        std::string(window_statusbar_text(SB_RIGHT)),
        " " + tree->path("p/q/r") + " is no longer there; read " + tree->path("p") + " again");
}

TEST_F(RescanTest, WithLinksCountedOnceADirectoryReadsTheWholeTree) {
    ScanOptions once;
    once.links_once = true;
    scan_set_options(once);
    load([](TempTree &t) {
        t.file("d/f", 6000);
        t.file("e/other", 10);
        ASSERT_EQ(link(t.path("d/f").c_str(), t.path("e/g").c_str()), 0);
    });
    tree->file("e/new", 20);
    choose_rescan(node("d"));
    ASSERT_TRUE(test_wait_settled(60.0));
    // Read outside "d" too, and the file's two names weigh it once.
    EXPECT_NE(node("e/new"), nullptr);
    int64_t files = 6000 + 10 + 20;
    EXPECT_EQ(DIR_NODE_DESC(root_dnode())->subtree_size,
              files + entry_size("d") + entry_size("e"));
    scan_set_options(ScanOptions{});
}

TEST_F(RescanTest, NotOfferedWhileAScanRunsNorForATreeFromAScanFile) {
    load([](TempTree &t) { t.file("d/f", 100); });
    GtkWidget *item = file_menu_item("Rescan");
    ASSERT_NE(item, nullptr);

    // While the whole tree is read again: the idle call runs in the first
    // round of events the reading lets through.
    struct Seen {
        bool checked = false, item_sensitive = true, possible = true;
        GtkWidget *item;
    } seen;
    seen.item = item;
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto *s = static_cast<Seen *>(data);
            s->checked = true;
            s->item_sensitive = sensitive_to_a11y(s->item);
            s->possible = rescan_possible();
            return G_SOURCE_REMOVE;
        },
        &seen);
    x_key_on(main_window, GDK_KEY_F5);
    ASSERT_TRUE(test_wait_settled(60.0));
    ASSERT_TRUE(seen.checked);
    EXPECT_FALSE(seen.item_sensitive);
    EXPECT_FALSE(seen.possible);
    EXPECT_TRUE(sensitive_to_a11y(item));

    std::string file = tree->root() + ".json";
    ProcessResult exported = test_run({BRELM_BINARY, "-o", file, tree->root()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ScanFileTree imported;
    std::string error;
    ASSERT_TRUE(scanfile_read(file.c_str(), &imported, &error)) << error;
    load_scan_file(imported, file.c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_FALSE(sensitive_to_a11y(item));
    GtkWidget *entry = context_rescan(node("d"));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(sensitive_to_a11y(entry));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(context_menu_widget()));
    tree->file("d/g", 100);
    GNode *top = tree_top;
    x_key_on(main_window, GDK_KEY_F5);
    rescan_dir(node("d"));
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_EQ(tree_top, top);
    EXPECT_EQ(node("d/g"), nullptr);
    EXPECT_NE(window_scan_file(), nullptr);

    load_root(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_TRUE(sensitive_to_a11y(item));
    unlink(file.c_str());
}

}  // namespace
