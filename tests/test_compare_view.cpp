// The comparison as a person sees it in the real window: a tree scanned,
// kept as a scan file, changed on disk (a file grown, one shrunk, a
// directory deleted, files added deep down, a rename), read again and
// compared with the earlier scan through File / Compare With... The file
// list, the lists of largest changes, Properties, the colours at known
// pixels, the ghosts of the deleted entries in all three modes, the
// status bar, the legend and what assistive tools read.
#include <GL/glu.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "color/color_change.h"
#include "core/compare.h"
#include "core/history.h"
#include "core/scanfile.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "tests/widget_fixtures.h"
#include "ui/changes.h"
#include "ui/color_dialog.h"
#include "ui/compare_dialog.h"
#include "ui/file_list_model.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/legend.h"
#include "ui/tree_pane.h"

namespace {

constexpr int64_t K = 4096;  // whole blocks: apparent and disk sizes agree

// Every entry below `dir` with its size and modification time: what the
// comparison must leave as it was.
void listing(const std::string &dir, std::map<std::string, std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        (*out)[path] = std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                       "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISDIR(st.st_mode)) listing(path, out);
    }
    closedir(d);
}

class CompareView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = new TempTree;
        tree->file("grow.dat", 25 * K);
        tree->file("shrink.dat", 75 * K);
        tree->file("same.dat", 40 * K);
        tree->file("gone/a.dat", 30 * K);
        tree->file("gone/b.dat", 20 * K);
        tree->file("deep/x/y/old.dat", 10 * K);
        tree->file("old_name.txt", 5 * K);
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(60.0));
        // Beside the tree, not in it, and in a directory of this run's own:
        // other runs of this test on the machine must not share the file.
        char *dir = g_dir_make_tmp("brelm-compare-view-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        earlier_dir = new std::string(dir);
        g_free(dir);
        earlier = new std::string(*earlier_dir + "/earlier.json");
        std::string error;
        ASSERT_TRUE(scanfile_write(earlier->c_str(), &error)) << error;
        gone_total = file_list_node_size(test_node(*tree, "gone"));

        tree->file("grow.dat", 75 * K);
        tree->file("shrink.dat", 25 * K);
        ASSERT_EQ(system(("rm -r '" + tree->path("gone") + "'").c_str()), 0);
        tree->file("deep/x/y/new1.dat", 12 * K);
        tree->file("deep/x/y/new2.dat", 8 * K);
        ASSERT_EQ(
            rename(tree->path("old_name.txt").c_str(), tree->path("new_name.txt").c_str()), 0);
        reload_root(nullptr);
        ASSERT_TRUE(test_wait_settled(60.0));

        std::map<std::string, std::string> before;
        listing(tree->root(), &before);
        dialog_compare_with_chosen(earlier->c_str());
        ASSERT_TRUE(test_wait_settled(60.0));
        std::map<std::string, std::string> after;
        listing(tree->root(), &after);
        untouched = before == after;
        ASSERT_TRUE(compare_active()) << "the earlier scan was not compared";
    }
    static void TearDownTestSuite() {
        if (earlier) unlink(earlier->c_str());
        if (earlier_dir) rmdir(earlier_dir->c_str());
        delete earlier;
        delete earlier_dir;
        earlier_dir = nullptr;
        delete tree;
        earlier = nullptr;
        tree = nullptr;
    }

    static GNode *node(const std::string &rel) { return test_node(*tree, rel); }
    // A ghost by its old name; ghosts are no nodes node_by_path finds.
    static GNode *ghost(GNode *dir, const char *name) {
        for (GNode *c = dir->children; c; c = c->next)
            if (compare_is_ghost(c) && g_strcmp0(NODE_NAME(c), name) == 0) return c;
        return nullptr;
    }

    static TempTree *tree;
    static std::string *earlier;
    static std::string *earlier_dir;
    static int64_t gone_total;
    static bool untouched;
};

TempTree *CompareView::tree = nullptr;
std::string *CompareView::earlier = nullptr;
std::string *CompareView::earlier_dir = nullptr;
int64_t CompareView::gone_total = 0;
bool CompareView::untouched = false;

// The file list's rows as they read.
struct ListRow {
    std::string name, size, change;
};
std::vector<ListRow> list_rows() {
    std::vector<ListRow> rows;
    GtkTreeView *view = GTK_TREE_VIEW(file_pane_widget());
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        char *name = nullptr, *size = nullptr, *change = nullptr;
        gtk_tree_model_get(model, &iter, 1, &name, 2, &size, 6, &change, -1);
        rows.push_back({name ? name : "", size ? size : "", change ? change : ""});
        g_free(name);
        g_free(size);
        g_free(change);
    }
    return rows;
}

std::string column_title(int i) {
    GtkTreeViewColumn *c = gtk_tree_view_get_column(GTK_TREE_VIEW(file_pane_widget()), i);
    return c && gtk_tree_view_column_get_title(c) ? gtk_tree_view_column_get_title(c) : "";
}

TEST_F(CompareView, ComparingReadsTheEarlierScanAndWritesNothing) {
    ASSERT_TRUE(compare_active());
    EXPECT_TRUE(untouched) << "the compared tree changed on disk";
    EXPECT_EQ(color_get_mode(), COLOR_BY_CHANGE);
}

TEST_F(CompareView, ChangeColumnGivesTheSignedChangesAndSortsByThem) {
    file_pane_show_dir(root_dnode());
    ASSERT_EQ(column_title(5), "Change");
    // Ghosts are rows, not entries.
    EXPECT_EQ(statusbar_shown(SB_LEFT), "5 nodes");
    const struct {
        const char *name;
        int64_t delta;
        const char *text;
    } cases[] = {
        {"grow.dat", 50 * K, "+204.8\u00a0kB"},
        {"shrink.dat", -50 * K, "-204.8\u00a0kB"},
        {"same.dat", 0, ""},
        {"new_name.txt", 5 * K, "new"},
        {"old_name.txt", -5 * K, "deleted"},
        {"gone", -gone_total, "deleted"},
    };
    auto rows = list_rows();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto &r) { return r.name == c.name; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->change, c.text);
        GNode *n = ghost(root_dnode(), c.name);
        // A ghost weighs nothing now: its size is what its change says.
        EXPECT_EQ(row->size.empty(), n != nullptr);
        if (!n) n = node(c.name);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(file_list_node_change(n), c.delta);
    }
    GNode *deep_new = node("deep/x/y/new1.dat");
    ASSERT_NE(deep_new, nullptr);
    EXPECT_EQ(compare_change(deep_new), Change::added);
    EXPECT_EQ(file_list_node_change(node("deep/x")), 20 * K);

    // Its header sorts by the change, the largest growth first, then turns
    // the order round.
    GtkTreeViewColumn *change = gtk_tree_view_get_column(GTK_TREE_VIEW(file_pane_widget()), 5);
    gtk_tree_view_column_clicked(change);
    rows = list_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().name, "grow.dat");
    EXPECT_EQ(rows.back().name, "gone");
    gtk_tree_view_column_clicked(change);
    rows = list_rows();
    EXPECT_EQ(rows.front().name, "gone");
    EXPECT_EQ(rows.back().name, "grow.dat");
    gtk_tree_view_column_clicked(
        gtk_tree_view_get_column(GTK_TREE_VIEW(file_pane_widget()), 0));
}

// The two lists of largest changes: most first, each row's change as the
// file list gives it; a click flies there, unfolding what is folded.
TEST_F(CompareView, LargestChangesRankAndFlyThere) {
    changes_open();
    ASSERT_NE(changes_window(), nullptr);
    auto rows = [](bool growth) {
        std::vector<std::pair<std::string, std::string>> out;
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(changes_list(growth)));
        GtkTreeIter iter;
        for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            char *change = nullptr, *path = nullptr;
            gtk_tree_model_get(model, &iter, 0, &change, 2, &path, -1);
            out.emplace_back(path, change);
            g_free(change);
            g_free(path);
        }
        return out;
    };
    auto grown = rows(true), shrunk = rows(false);
    ASSERT_GE(grown.size(), 2u);
    ASSERT_GE(shrunk.size(), 2u);
    EXPECT_EQ(grown[0], std::make_pair(tree->path("grow.dat"), std::string("+204.8\u00a0kB")));
    EXPECT_EQ(shrunk[0], std::make_pair(tree->path("gone"), std::string("deleted")));
    EXPECT_EQ(shrunk[1],
              std::make_pair(tree->path("shrink.dat"), std::string("-204.8\u00a0kB")));
    for (const auto &r : grown) EXPECT_TRUE(r.second[0] == '+' || r.second == "new") << r.first;
    for (const auto &r : shrunk)
        EXPECT_TRUE(r.second[0] == '-' || r.second == "deleted") << r.first;
    EXPECT_EQ(std::count_if(grown.begin(), grown.end(),
                            [&](const auto &r) { return r.first == tree->path("same.dat"); }),
              0);

    // Folded at first: the click unfolds deep/x/y on the way.
    GNode *target = node("deep/x/y/new1.dat");
    ASSERT_NE(target, nullptr);
    ASSERT_FALSE(view_expanded(target->parent));
    auto at = std::find_if(grown.begin(), grown.end(), [&](const auto &r) {
        return r.first == tree->path("deep/x/y/new1.dat");
    });
    ASSERT_NE(at, grown.end());
    GtkTreePath *path =
        gtk_tree_path_new_from_indices(static_cast<int>(at - grown.begin()), -1);
    gtk_tree_view_row_activated(GTK_TREE_VIEW(changes_list(true)), path, nullptr);
    gtk_tree_path_free(path);
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(view_node, target);
    EXPECT_TRUE(view_expanded(target->parent));

    // The toolbar's flight: to the file that grew most.
    EXPECT_EQ(changes_growth_target(), node("grow.dat"));
    changes_fly_to_growth();
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(view_node, node("grow.dat"));
    gtk_widget_destroy(changes_window());
}

TEST_F(CompareView, PropertiesShowTheEarlierAndThePresentSize) {
    const struct {
        std::string rel;
        bool ghost;
        std::string values;
    } cases[] = {
        {"grow.dat", false,
         "102,400 bytes (102.4\u00a0kB)\n307,200 bytes (307.2\u00a0kB)\n+204.8\u00a0kB"},
        {"new_name.txt", false, "not there\n20,480 bytes (20.5\u00a0kB)\nnew (+20.5\u00a0kB)"},
        {"old_name.txt", true, "20,480 bytes (20.5\u00a0kB)\ndeleted\ndeleted (-20.5\u00a0kB)"},
        {"same.dat", false,
         "163,840 bytes (163.8\u00a0kB)\n163,840 bytes (163.8\u00a0kB)\nunchanged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        GNode *n = c.ghost ? ghost(root_dnode(), c.rel.c_str()) : node(c.rel);
        ASSERT_NE(n, nullptr);
        dialog_node_properties(n);
        GtkWidget *dialog = dialog_properties_window();
        ASSERT_NE(dialog, nullptr);
        std::vector<std::string> labels = widget_labels(dialog);
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Earlier scan:\nNow:\nChange:"),
                  labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.values), labels.end());
        // A ghost is named as deleted.
        std::string name = gui_display_name(NODE_NAME(n));
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.ghost ? name + " (deleted)" : name),
                  labels.end());
        gtk_widget_destroy(dialog);
    }
}

// Lighting scales a colour as a whole: each kind of change is told by the
// order of its channels.
bool looks(Change change, const unsigned char *p) {
    int r = p[0], g = p[1], b = p[2];
    switch (change) {
        case Change::grown:
            return r > g + 30 && g > b;
        case Change::shrunk:
            return b > g + 10 && g > r;
        case Change::added:
            return g > r + 60 && g > b + 60;
        case Change::deleted:
            return b > r && r > g + 12;
        default:
            return std::abs(r - g) <= 3 && std::abs(r - b) <= 3 && r < 130;
    }
}

struct WinPoint {
    int x, y;
};

// Where a MapV node's top face shows in the last frame: across its middle,
// beside its name.
WinPoint top_middle(GNode *node) {
    viewport_make_current();
    GLdouble mv[16], pr[16], wx, wy, wz;
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    const MapVGeom &g = MAPV_GEOM(node);
    gluProject((g.c0.x + g.c1.x) / 2, g.c0.y + 0.8 * (g.c1.y - g.c0.y),
               mapv_node_base_z(node) + g.height, mv, pr, vp, &wx, &wy, &wz);
    return {static_cast<int>(wx), static_cast<int>(vp[3] - wy)};
}

TEST_F(CompareView, MapVShowsEachChangeInItsColour) {
    ASSERT_EQ(current_mode, MapV);
    const struct {
        const char *rel;
        bool ghost;
        Change change;
    } cases[] = {
        {"grow.dat", false, Change::grown},     {"shrink.dat", false, Change::shrunk},
        {"new_name.txt", false, Change::added}, {"same.dat", false, Change::unchanged},
        {"gone", true, Change::deleted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        GNode *n = c.ghost ? ghost(root_dnode(), c.rel) : node(c.rel);
        ASSERT_NE(n, nullptr);
        camera_look_at(n, EASE_IN_OUT_COS, 0.3);
        ASSERT_TRUE(test_wait_settled(30.0));
        Screenshot shot = test_view_frame();
        ASSERT_GT(shot.width, 0);
        test_save_png(shot, test_picture_path(std::string("compare-mapv-") + c.rel));
        WinPoint p = top_middle(n);
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < shot.width && p.y < shot.height);
        const unsigned char *px = shot.at(p.x, p.y);
        EXPECT_TRUE(looks(c.change, px))
            << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
        uint32_t part = 0;
        EXPECT_EQ(viewport_pick_node(p.x, p.y, &part), n);
    }
    // A ghost lies flat where its entry was, with the room of its old size.
    GNode *gone = ghost(root_dnode(), "gone");
    const MapVGeom &g = MAPV_GEOM(gone);
    EXPECT_LT(g.height, 0.1 * mapv_dir_height);
    const MapVGeom &s = MAPV_GEOM(node("shrink.dat"));
    double ghost_area = (g.c1.x - g.c0.x) * (g.c1.y - g.c0.y);
    double shrunk_area = (s.c1.x - s.c0.x) * (s.c1.y - s.c0.y);
    EXPECT_GT(ghost_area, 1.5 * shrunk_area);  // 208.9 kB against 102.4 kB
}

// The status bar names the node under the pointer; a ghost as deleted.
TEST_F(CompareView, StatusBarNamesAGhostAsDeleted) {
    ASSERT_EQ(current_mode, MapV);
    camera_look_at(root_dnode(), EASE_IN_OUT_COS, 0.5);
    ASSERT_TRUE(test_wait_settled(30.0));
    test_view_frame();
    GNode *gone = ghost(root_dnode(), "gone");
    ASSERT_NE(gone, nullptr);
    WinPoint p = top_middle(gone);
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    ev->motion.send_event = TRUE;
    ev->motion.time = GDK_CURRENT_TIME;
    ev->motion.x = p.x + 0.75;
    ev->motion.y = p.y + 0.75;
    gdk_event_set_device(
        ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(viewport_area, ev);
    gdk_event_free(ev);
    ASSERT_TRUE(test_pump_until(
        [] { return statusbar_shown(SB_RIGHT).find("(deleted)") != std::string::npos; }, 10.0))
        << statusbar_shown(SB_RIGHT);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), tree->path("gone") + " (deleted)");
}

// In each mode a ghost is drawn in the colour of deletions and picked:
// flown to, it is the node in the middle of the view.
TEST_F(CompareView, GhostsAreDrawnAndPickedInEveryMode) {
    for (VizMode mode : {TreeV, DiscV, MapV}) {
        SCOPED_TRACE(mode);
        switch_mode(mode);
        ASSERT_TRUE(test_wait_settled(30.0));
        for (const char *name : {"gone", "old_name.txt"}) {
            SCOPED_TRACE(name);
            GNode *g = ghost(root_dnode(), name);
            ASSERT_NE(g, nullptr);
            camera_look_at(g, EASE_IN_OUT_COS, 0.3);
            ASSERT_TRUE(test_wait_settled(30.0));
            Screenshot shot = test_view_frame();
            ASSERT_GT(shot.width, 0);
            test_save_png(shot, test_picture_path(std::string("compare-ghost-") + name + "-" +
                                                  std::to_string(mode)));
            // Somewhere near the middle: the camera may look at a node's
            // centre from an angle.
            bool drawn = false, picked = false;
            for (int dy = -48; dy <= 48 && !drawn; dy += 8)
                for (int dx = -48; dx <= 48 && !drawn; dx += 8) {
                    int x = shot.width / 2 + dx, y = shot.height / 2 + dy;
                    uint32_t part = 0;
                    if (viewport_pick_node(x, y, &part) != g) continue;
                    picked = true;
                    drawn = looks(Change::deleted, shot.at(x, y));
                }
            EXPECT_TRUE(picked);
            EXPECT_TRUE(drawn);
        }
    }
}

// The scale: the smallest change already differs from none, each tenfold
// change is deeper than the one before, and its ends are the largest
// change of the tree either way.
TEST_F(CompareView, TheScaleIsLogarithmicBetweenItsEnds) {
    int64_t end = color_change_scale_end();
    EXPECT_EQ(end, gone_total);
    auto same = [](RGBcolor a, RGBcolor b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    EXPECT_TRUE(same(color_change_of_delta(0), color_change_unchanged()));
    EXPECT_FALSE(same(color_change_of_delta(1), color_change_unchanged()));
    EXPECT_FALSE(same(color_change_of_delta(-1), color_change_unchanged()));
    EXPECT_TRUE(same(color_change_of_delta(end), color_change_at(1.0)));
    EXPECT_TRUE(same(color_change_of_delta(-end), color_change_at(-1.0)));
    float grown_g = 2.0f, shrunk_r = 2.0f;
    for (int64_t d = 1; d <= end; d *= 10) {
        SCOPED_TRACE(d);
        RGBcolor up = color_change_of_delta(d), down = color_change_of_delta(-d);
        EXPECT_LT(up.g, grown_g);     // from pale orange to red
        EXPECT_LT(down.r, shrunk_r);  // from pale blue to blue
        grown_g = up.g;
        shrunk_r = down.r;
    }
}

// By change has no page in the colour setup: OK there keeps it unless
// another page was chosen, and the settings file keeps the mode chosen
// before it, as a comparison is not kept.
TEST_F(CompareView, ColourSetupKeepsTheChangesAndStoresThePlainMode) {
    ASSERT_EQ(color_get_mode(), COLOR_BY_CHANGE);
    dialog_color_setup();
    ASSERT_NE(color_dialog_window(), nullptr);
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(color_dialog_notebook())),
              COLOR_BY_NODETYPE);
    gtk_button_clicked(GTK_BUTTON(widget_find_button(color_dialog_window(), "OK")));
    EXPECT_EQ(color_get_mode(), COLOR_BY_CHANGE);
    std::string rc = test_read_file(std::string(g_get_home_dir()) + "/.brelmrc");
    EXPECT_NE(rc.find("mode=nodetype"), std::string::npos) << rc;
    EXPECT_EQ(rc.find("mode=change"), std::string::npos) << rc;
}

// The history kept the two whole scans of the root: Compare With...
// offers them first, newest first, and chooses the newest.
TEST_F(CompareView, CompareWithOffersTheKeptScansFirst) {
    history_wait();
    std::vector<HistoryScan> kept = history_scans(tree->root());
    ASSERT_GE(kept.size(), 2u);
    dialog_compare_with();
    GtkWidget *chooser = dialog_compare_with_window();
    ASSERT_NE(chooser, nullptr);
    GtkWidget *combo = dialog_compare_with_history();
    ASSERT_NE(combo, nullptr);
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), static_cast<int>(kept.size()));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 0);
    // The chooser selects the file once it has listed its folder.
    std::string chosen;
    test_pump_until(
        [&] {
            char *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            chosen = file ? file : "";
            g_free(file);
            return !chosen.empty();
        },
        10.0);
    EXPECT_EQ(chosen, kept.front().file);
    for (size_t i = 1; i < kept.size(); i++) EXPECT_GE(kept[i - 1].date, kept[i].date);
    gtk_widget_destroy(chooser);
}

// What a screen reader reads: the legend's scale with its ends and the
// dates, the lists' names, the toolbar button's name.
TEST_F(CompareView, AssistiveToolsReadTheNewWidgets) {
    GtkWidget *legend = legend_widget();
    ASSERT_NE(legend, nullptr);
    gtk_widget_queue_draw(main_window);
    ASSERT_TRUE(test_wait_painted(main_window));
    test_save_png(test_screenshot(main_window), test_picture_path("compare-window"));
    std::vector<GtkWidget *> labels;
    widget_collect(legend, GTK_TYPE_LABEL, &labels);
    ASSERT_FALSE(labels.empty());
    std::string spoken = atk_object_get_name(gtk_widget_get_accessible(labels[0]));
    EXPECT_NE(spoken.find("Changes from "), std::string::npos) << spoken;
    // The ends: the largest change either way, here the deleted directory.
    std::string end = format_size(gone_total);
    EXPECT_NE(spoken.find("from -" + end + " to +" + end), std::string::npos) << spoken;
    EXPECT_NE(spoken.find("New"), std::string::npos) << spoken;
    EXPECT_NE(spoken.find("Deleted"), std::string::npos) << spoken;

    changes_open();
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(changes_list(true))),
                 "Largest growth");
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(changes_list(false))),
                 "Largest shrinkage");
    gtk_widget_destroy(changes_window());

    GtkWidget *growth = nullptr;
    widget_walk(main_window, [&](GtkWidget *w) {
        if (GTK_IS_BUTTON(w) &&
            g_strcmp0(atk_object_get_name(gtk_widget_get_accessible(w)), "Biggest growth") == 0)
            growth = w;
    });
    ASSERT_NE(growth, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(growth));
    EXPECT_TRUE(gtk_widget_get_sensitive(growth));
}

}  // namespace
