// Collapse and expand in the running main window (MapV): the staggering of
// levels, the tree pane mirror, the camera rules and reversal halfway.
// Deployment values are read under a controlled clock, so the checks follow
// the morph chains exactly whatever the machine's speed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "tests/support.h"
#include "ui/window.h"

namespace {

constexpr double kLevel = 0.375;  // MapV's time for one level

class ColexpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        // Fold: a with two levels below.
        tree->file("a/b/c/deep", 3000);
        tree->file("a/b/mid", 2000);
        tree->file("a/top", 1000);
        tree->file("a/b2/other", 500);
        // Ancestor expansion: p/q/r.
        tree->file("p/q/r/leaf", 4000);
        // Recursive expansion: e/f/g/h.
        tree->file("e/f/g/h/leaf", 2500);
        // Reversal, hand-moved camera, view node inside a collapsing directory.
        tree->file("x/y/file", 6000);
        tree->file("u/v/file", 1500);
        tree->file("w/file", 1200);
        // TreeV: a wide platform growing out of a narrow one.
        for (int i = 0; i < 30; i++) tree->file("tv/t/f" + std::to_string(i), 1000 + i);
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(60.0);
    }

    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        anim_set_clock(now_seconds);
        camera.user_moved = 0;
    }

    void TearDown() override {
        test_clock_stop_watchdog();
        EXPECT_FALSE(test_clock_stalled()) << "a call waited for running animations to end";
        anim_set_clock(now_seconds);
        test_wait_settled();
    }

    static GNode *node(const std::string &rel) { return test_node(*tree, rel); }
    static double deployment(const std::string &rel) { return DIR_GEOM(node(rel))->deployment; }

    // Brings a directory to a settled state at real time.
    static void settle(GNode *dnode, ColexpAction action) {
        colexp(dnode, action);
        ASSERT_TRUE(test_wait_settled());
    }
    static void look_at(GNode *target) {
        camera_look_at_auto(target);
        ASSERT_TRUE(test_wait_settled());
        camera.user_moved = 0;
    }

    // From here on the engine's time moves only through advance().
    // Small clock values keep the sums exact enough to compare closely.
    static void freeze_clock() {
        ASSERT_FALSE(anim_idle_active());
        test_clock_freeze();
    }
    static void advance(double seconds) {
        test_clock_advance(seconds);
        // The idle handler stays installed while morphs run, so the main
        // loop always has something pending: take a bounded number of turns.
        for (int i = 0; i < 3; i++) {
            anim_idle_pass();
            for (int j = 0; j < 20 && gtk_events_pending(); j++) gtk_main_iteration_do(FALSE);
        }
    }

    // Lets every morph run out at real time: morphs timed on the controlled
    // clock lie in the past then. Flights end through here, because their
    // last step processes toolkit events, which never run dry while a
    // frozen clock keeps animations alive.
    static void finish() {
        anim_set_clock(now_seconds);
        ASSERT_TRUE(test_wait_settled());
    }

    static std::unique_ptr<TempTree> tree;
    static bool booted;
};

std::unique_ptr<TempTree> ColexpTest::tree;
bool ColexpTest::booted = false;

double in_quad_fold(double elapsed) {
    double x = elapsed / kLevel;
    return 1.0 - x * x;
}
double out_quad_unfold(double elapsed) {
    double x = elapsed / kLevel;
    return 1.0 - (1.0 - x) * (1.0 - x);
}

TEST_F(ColexpTest, RecursiveCollapseFoldsInnermostFirstAndReframesTheCamera) {
    settle(node("a"), COLEXP_EXPAND_RECURSIVE);
    ASSERT_GT(deployment("a/b/c"), DEPLOY_EXPANDED);
    look_at(node("a"));

    freeze_clock();
    colexp(node("a"), COLEXP_COLLAPSE_RECURSIVE);
    // The pane shows the end state at once.
    EXPECT_FALSE(view_expanded(node("a")));
    EXPECT_FALSE(view_expanded(node("a/b")));
    EXPECT_FALSE(view_expanded(node("a/b/c")));
    EXPECT_TRUE(camera_is_moving());
    EXPECT_EQ(view_node, node("a"));

    struct Expect {
        double t;
        double c, b, a;
    };
    // c folds without a hold, b after one level, a after two.
    const Expect table[] = {
        {0.1, in_quad_fold(0.1), 1.0, 1.0},
        {0.3, in_quad_fold(0.3), 1.0, 1.0},
        {0.5, 0.0, in_quad_fold(0.5 - kLevel), 1.0},
        {0.7, 0.0, in_quad_fold(0.7 - kLevel), 1.0},
        {0.8, 0.0, 0.0, in_quad_fold(0.8 - 2 * kLevel)},
        {1.1, 0.0, 0.0, in_quad_fold(1.1 - 2 * kLevel)},
    };
    double t = 0.0;
    for (const Expect &e : table) {
        advance(e.t - t);
        t = e.t;
        SCOPED_TRACE("t = " + std::to_string(e.t));
        EXPECT_NEAR(deployment("a/b/c"), e.c, 1e-9);
        EXPECT_NEAR(deployment("a/b"), e.b, 1e-9);
        EXPECT_NEAR(deployment("a"), e.a, 1e-9);
        // b's sibling is one level below a as well.
        EXPECT_NEAR(deployment("a/b2"), e.b, 1e-9);
        // The camera re-frames linearly over the three levels.
        EXPECT_TRUE(camera_is_moving());
        EXPECT_NEAR(camera.flight_progress, e.t / (3 * kLevel), 1e-9);
    }
    finish();
    for (const char *rel : {"a", "a/b", "a/b2", "a/b/c"})
        EXPECT_EQ(deployment(rel), 0.0) << rel;
    EXPECT_EQ(view_node, node("a"));
}

TEST_F(ColexpTest, ExpandAnyUnfoldsFromTheOutermostCollapsedAncestor) {
    look_at(root_dnode());
    ASSERT_LT(deployment("p"), DEPLOY_COLLAPSED);
    ASSERT_LT(deployment("p/q"), DEPLOY_COLLAPSED);
    double azimuth = camera.azimuth, distance = camera.distance;

    freeze_clock();
    colexp(node("p/q/r"), COLEXP_EXPAND_ANY);
    EXPECT_TRUE(view_expanded(node("p")));
    EXPECT_TRUE(view_expanded(node("p/q")));
    EXPECT_TRUE(view_expanded(node("p/q/r")));
    EXPECT_FALSE(camera_is_moving());

    struct Expect {
        double t;
        double p, q, r;
    };
    const Expect table[] = {
        {0.2, out_quad_unfold(0.2), 0.0, 0.0},
        {0.5, 1.0, out_quad_unfold(0.5 - kLevel), 0.0},
        {0.9, 1.0, 1.0, out_quad_unfold(0.9 - 2 * kLevel)},
        {1.2, 1.0, 1.0, 1.0},
    };
    // No flight can end in here: none starts.
    double t = 0.0;
    for (const Expect &e : table) {
        advance(e.t - t);
        t = e.t;
        SCOPED_TRACE("t = " + std::to_string(e.t));
        EXPECT_NEAR(deployment("p"), e.p, 1e-9);
        EXPECT_NEAR(deployment("p/q"), e.q, 1e-9);
        EXPECT_NEAR(deployment("p/q/r"), e.r, 1e-9);
        EXPECT_NEAR(DIR_GEOM(root_dnode())->deployment, 1.0, 1e-9);
    }
    EXPECT_FALSE(camera_is_moving());
    EXPECT_EQ(camera.azimuth, azimuth);
    EXPECT_EQ(camera.distance, distance);
    EXPECT_EQ(view_node, root_dnode());
}

TEST_F(ColexpTest, RecursiveExpansionStartsEachDeeperLevelOneLevelLater) {
    look_at(root_dnode());
    freeze_clock();
    colexp(node("e"), COLEXP_EXPAND_RECURSIVE);
    const char *levels[] = {"e", "e/f", "e/f/g", "e/f/g/h"};
    for (const char *rel : levels) EXPECT_TRUE(view_expanded(node(rel))) << rel;
    // The root looks on from above: the camera re-frames over all four levels.
    EXPECT_TRUE(camera_is_moving());

    double t = 0.0;
    for (int moving = 0; moving < 4; moving++) {
        double at = (moving + 0.5) * kLevel;
        advance(at - t);
        t = at;
        SCOPED_TRACE("t = " + std::to_string(at));
        for (int level = 0; level < 4; level++) {
            double expected = level < moving   ? 1.0
                              : level > moving ? 0.0
                                               : out_quad_unfold(0.5 * kLevel);
            EXPECT_NEAR(deployment(levels[level]), expected, 1e-9) << levels[level];
        }
        EXPECT_NEAR(camera.flight_progress, at / (4 * kLevel), 1e-9);
    }
    finish();
    for (const char *rel : levels) EXPECT_EQ(deployment(rel), 1.0) << rel;
}

TEST_F(ColexpTest, CollapsingAroundTheViewedNodeFliesToTheDirectory) {
    settle(node("u"), COLEXP_EXPAND_RECURSIVE);
    GNode *inside = node("u/v/file");
    look_at(inside);
    ASSERT_EQ(view_node, inside);

    freeze_clock();
    colexp(node("u"), COLEXP_COLLAPSE_RECURSIVE);
    EXPECT_TRUE(camera_is_moving());
    EXPECT_EQ(view_node, node("u"));
    // One level below u was fully expanded: two levels in all.
    advance(kLevel);
    EXPECT_NEAR(camera.flight_progress, 0.5, 1e-9);
    EXPECT_EQ(deployment("u"), 1.0);
    finish();
    EXPECT_EQ(deployment("u"), 0.0);
    EXPECT_EQ(view_node, node("u"));
}

TEST_F(ColexpTest, CameraMovedByHandStaysWhereItIs) {
    settle(node("w"), COLEXP_EXPAND);
    look_at(node("w/file"));
    camera.user_moved = 1;
    double distance = camera.distance;

    freeze_clock();
    colexp(node("w"), COLEXP_COLLAPSE_RECURSIVE);
    EXPECT_FALSE(camera_is_moving());
    EXPECT_EQ(view_node, node("w/file"));
    advance(kLevel + 0.05);
    EXPECT_DOUBLE_EQ(deployment("w"), 0.0);
    EXPECT_EQ(camera.distance, distance);
    EXPECT_FALSE(view_expanded(node("w")));
}

TEST_F(ColexpTest, ReversingHalfwayFoldsBackFromWhereItIs) {
    look_at(root_dnode());
    ASSERT_LT(deployment("x"), DEPLOY_COLLAPSED);
    freeze_clock();
    colexp(node("x"), COLEXP_EXPAND);
    EXPECT_TRUE(view_expanded(node("x")));
    advance(kLevel / 2);
    double halfway = deployment("x");
    EXPECT_NEAR(halfway, 0.75, 1e-9);

    colexp(node("x"), COLEXP_COLLAPSE_RECURSIVE);
    EXPECT_FALSE(view_expanded(node("x")));
    // No jump: the fold starts from the value reached.
    advance(0.0);
    EXPECT_NEAR(deployment("x"), halfway, 1e-9);
    advance(kLevel / 2);
    EXPECT_NEAR(deployment("x"), halfway * (1.0 - 0.25), 1e-9);
    finish();
    EXPECT_EQ(deployment("x"), 0.0);
}

// The horizontal scroll bar's adjustment: the last of the access widgets.
GtkAdjustment *angle_adjustment() {
    GList *last = g_list_last(window_access_widgets());
    return gtk_range_get_adjustment(GTK_RANGE(last->data));
}

TEST_F(ColexpTest, TreeVScrollBarsFollowAnUnfoldingInsideTheViewedDirectory) {
    switch_mode(TreeV);
    ASSERT_TRUE(test_wait_settled());
    settle(node("tv"), COLEXP_EXPAND);
    look_at(node("tv"));
    ASSERT_LT(deployment("tv/t"), DEPLOY_COLLAPSED);
    // No flight re-frames the view, yet the scroll bars keep up with the
    // platform growing inside the viewed directory.
    camera.user_moved = 1;
    GtkAdjustment *angle = angle_adjustment();
    double lower = gtk_adjustment_get_lower(angle), upper = gtk_adjustment_get_upper(angle);

    freeze_clock();
    colexp(node("tv/t"), COLEXP_EXPAND);
    EXPECT_FALSE(camera_is_moving());
    advance(0.55);
    EXPECT_EQ(deployment("tv/t"), 1.0);
    finish();
    double final_lower = gtk_adjustment_get_lower(angle);
    double final_upper = gtk_adjustment_get_upper(angle);
    EXPECT_TRUE(final_lower != lower || final_upper != upper);
    // ... and they stand exactly where the finished layout puts them.
    camera_update_scrollbars(true);
    EXPECT_EQ(gtk_adjustment_get_lower(angle), final_lower);
    EXPECT_EQ(gtk_adjustment_get_upper(angle), final_upper);

    camera.user_moved = 0;
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled());
}

TEST_F(ColexpTest, EachModeFoldsAtItsOwnPace) {
    struct Case {
        VizMode mode;
        double level;
    };
    const Case cases[] = {{TreeV, 0.5}, {DiscV, 1.5}, {MapV, 0.375}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        switch_mode(c.mode);
        ASSERT_TRUE(test_wait_settled());
        camera.user_moved = 1;  // no flight, only the fold
        freeze_clock();
        colexp(node("w"), COLEXP_EXPAND);
        advance(c.level / 2);
        EXPECT_NEAR(deployment("w"), 0.75, 1e-9);
        colexp(node("w"), COLEXP_COLLAPSE_RECURSIVE);
        advance(c.level / 2);
        EXPECT_NEAR(deployment("w"), 0.75 * 0.75, 1e-9);
        advance(c.level / 2 + 0.01);
        EXPECT_EQ(deployment("w"), 0.0);
        finish();
        test_clock_stop_watchdog();
        camera.user_moved = 0;
    }
}

}  // namespace
