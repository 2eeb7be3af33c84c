// The outline of the node under the pointer, checked with the pixels the X
// server shows: its colours, its state rules, the exact erase and the
// clamped area; and which picks outline at all.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/node.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/highlight.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "ui/window.h"

namespace {

std::unique_ptr<TempTree> tree;

Screenshot shot() {
    viewport_make_current();
    glFinish();
    return test_screenshot(viewport_area);
}

// Pixels of the outline colours: the strong outline's inner line
// (1, 0.5, 0) and outer line (1, 0.75, 0), and the weak one's white.
int orange(const Screenshot &s) {
    return s.count(255, 128, 0, 6) + s.count(255, 191, 0, 6);
}
int white(const Screenshot &s) {
    return s.count(255, 255, 255, 6);
}

// Pixels that differ, and whether all of them lie inside `rect` (GL
// window coordinates, y up).
struct Diff {
    int changed = 0;
    bool inside = true;
};
Diff diff(const Screenshot &a, const Screenshot &b, const int rect[4]) {
    Diff d;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned char *p = a.at(x, y), *q = b.at(x, y);
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            d.changed++;
            int gl_y = a.height - 1 - y;
            if (x < rect[0] || x >= rect[0] + rect[2] || gl_y < rect[1] ||
                gl_y >= rect[1] + rect[3])
                d.inside = false;
        }
    return d;
}

class Highlight : public ::testing::Test {
protected:
    // Once for both suites: the window is built once per process.
    static void SetUpTestSuite() {
        if (!tree) boot_small_tree_undisturbed(tree);
    }
    void SetUp() override {
        ASSERT_TRUE(test_wait_settled(30.0));
        a = child(root_dnode(), "a");
        b = child(root_dnode(), "b");
        ASSERT_TRUE(a && b);
        draw_frame();
        draw_frame();
        clean = shot();
        ASSERT_GT(clean.width, 0);
        ASSERT_EQ(geometry_highlighted_node(nullptr), nullptr);
    }
    void TearDown() override { geometry_highlight_node(nullptr, 0); }

    GNode *a = nullptr, *b = nullptr;
    Screenshot clean;
};

TEST_F(Highlight, StrongIsOrangeAndWeakIsWhiteInsideTheSavedArea) {
    struct Case {
        int strong;
        int (*ink)(const Screenshot &);
    };
    const Case cases[] = {{1, orange}, {0, white}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strong ? "strong" : "weak");
        geometry_highlight_node(a, c.strong);
        Screenshot s = shot();
        int strong = -1;
        EXPECT_EQ(geometry_highlighted_node(&strong), a);
        EXPECT_EQ(strong, c.strong);
        EXPECT_GT(c.ink(s), c.ink(clean) + 100) << "outline missing";
        int rect[4];
        geometry_highlight_rect(rect);
        Diff d = diff(clean, s, rect);
        EXPECT_GT(d.changed, 0);
        EXPECT_TRUE(d.inside) << "outline drawn outside its saved area";
        geometry_highlight_node(nullptr, 0);
    }
}

TEST_F(Highlight, EraseRestoresTheFrameExactly) {
    geometry_highlight_node(a, 1);
    ASSERT_FALSE(same_pixels(shot(), clean));
    geometry_highlight_node(b, 0);  // another node: the first outline goes
    Screenshot only_b = shot();
    int rect_b[4];
    geometry_highlight_rect(rect_b);
    EXPECT_EQ(orange(only_b), orange(clean));
    EXPECT_TRUE(diff(clean, only_b, rect_b).inside);
    geometry_highlight_node(nullptr, 0);
    EXPECT_TRUE(same_pixels(shot(), clean));
    EXPECT_EQ(geometry_highlighted_node(nullptr), nullptr);
}

TEST_F(Highlight, SameNodeRules) {
    geometry_highlight_node(a, 0);
    Screenshot weak = shot();
    int rect_weak[4];
    geometry_highlight_rect(rect_weak);

    // Same node, same strength: nothing new.
    geometry_highlight_node(a, 0);
    EXPECT_TRUE(same_pixels(shot(), weak));

    // Strong over weak keeps the measured area and shows orange.
    geometry_highlight_node(a, 1);
    Screenshot strong = shot();
    int rect_strong[4];
    geometry_highlight_rect(rect_strong);
    EXPECT_TRUE(std::equal(rect_weak, rect_weak + 4, rect_strong));
    EXPECT_GT(orange(strong), orange(clean) + 100);
    int kind = -1;
    EXPECT_EQ(geometry_highlighted_node(&kind), a);
    EXPECT_EQ(kind, 1);

    // Weak after strong: the orange goes, the white outline comes back.
    geometry_highlight_node(a, 0);
    Screenshot weak_again = shot();
    EXPECT_EQ(orange(weak_again), orange(clean));
    EXPECT_TRUE(same_pixels(weak_again, weak));
    EXPECT_EQ(geometry_highlighted_node(&kind), a);
    EXPECT_EQ(kind, 0);
}

TEST_F(Highlight, AnOutlineAfterAPickLiesWhereItDidBefore) {
    // Input picks right before it outlines; the pick must leave the
    // frame's matrices behind.
    geometry_highlight_node(a, 1);
    Screenshot before = shot();
    geometry_highlight_node(nullptr, 0);
    uint32_t part;
    int w, h;
    glarea_get_size(viewport_area, &w, &h);
    viewport_pick_node(w / 3, h / 3, &part);
    geometry_highlight_node(a, 1);
    EXPECT_TRUE(same_pixels(shot(), before));
}

TEST_F(Highlight, ANewFrameForgetsTheOutline) {
    geometry_highlight_node(a, 1);
    draw_frame();
    EXPECT_EQ(geometry_highlighted_node(nullptr), nullptr);
    EXPECT_TRUE(same_pixels(shot(), clean));
    // Forgotten, not erased: outlining it again draws it anew.
    geometry_highlight_node(a, 1);
    EXPECT_GT(orange(shot()), orange(clean) + 100);
}

TEST_F(Highlight, AnOutlineAtTheWindowBorderIsClamped) {
    // Close enough that the root block overflows the view on every side.
    double saved = camera.distance;
    camera.distance *= 0.6;
    draw_frame();
    draw_frame();
    Screenshot near = shot();
    geometry_highlight_node(root_dnode(), 0);
    int rect[4];
    geometry_highlight_rect(rect);
    int w, h;
    glarea_get_size(viewport_area, &w, &h);
    EXPECT_GE(rect[0], 0);
    EXPECT_GE(rect[1], 0);
    EXPECT_LE(rect[0] + rect[2] - 1, w - 1);
    EXPECT_LE(rect[1] + rect[3] - 1, h - 1);
    EXPECT_TRUE(rect[0] == 0 || rect[1] == 0 || rect[0] + rect[2] == w ||
                rect[1] + rect[3] == h)
        << "the root block should reach the border";
    geometry_highlight_node(nullptr, 0);
    EXPECT_TRUE(same_pixels(shot(), near));
    camera.distance = saved;
}

TEST_F(Highlight, ANodeThatDrawsNoLinesSavesAndDrawsNothing) {
    // Looking far away from it, the node's drawing leaves the view: the
    // measured area is empty.
    double saved = camera.target[0];
    camera.target[0] += 1e9;
    viewport_apply_camera();
    geometry_highlight_node(a, 1);
    camera.target[0] = saved;
    viewport_apply_camera();
    int rect[4];
    geometry_highlight_rect(rect);
    EXPECT_EQ(rect[2], 0);
    EXPECT_EQ(rect[3], 0);
    EXPECT_TRUE(same_pixels(shot(), clean));
}

TEST_F(Highlight, WhichPicksOutline) {
    GNode *root = root_dnode(), *d = child(root, "d");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(view_expanded(root));
    // Collapse "d" in MapV's terms while its row stays as it is, to tell
    // the MapV rule (deployment) from the TreeV rule (the row).
    double &deploy = DIR_GEOM(d)->deployment;
    double saved_deploy = deploy;
    bool d_row_open = view_expanded(d);
    struct Case {
        VizMode mode;
        GNode *node;
        uint32_t part;
        double d_deployment;
        int expected;
    };
    const Case cases[] = {
        {MapV, a, PART_TOP, 1.0, 1},
        {MapV, a, 0, 1.0, 1},
        {MapV, root, PART_TOP, 1.0, 0},  // the floor under the contents
        {MapV, root, 0, 1.0, 1},
        {MapV, d, PART_TOP, 0.0, 1},
        {MapV, d, PART_TOP, 0.5, 0},
        {MapV, d, 0, 0.5, 1},
        {TreeV, root, PART_TOP, 1.0, 0},
        {TreeV, root, 0, 1.0, 1},
        {TreeV, d, PART_TOP, 0.0, d_row_open ? 0 : 1},
        {TreeV, a, PART_TOP, 1.0, 1},
        {DiscV, root, PART_TOP, 1.0, 1},
        {DiscV, d, PART_TOP, 0.0, 1},
    };
    for (const Case &c : cases) {
        current_mode = c.mode;
        deploy = c.d_deployment;
        EXPECT_EQ(geometry_should_highlight(c.node, c.part), c.expected)
            << "mode " << c.mode << " node " << NODE_NAME(c.node) << " part " << c.part
            << " d at " << c.d_deployment;
    }
    current_mode = MapV;
    deploy = saved_deploy;
}

// Last: it leaves TreeV and DiscV for MapV again at its end.
class HighlightModes : public Highlight, public ::testing::WithParamInterface<VizMode> {};

TEST_P(HighlightModes, TheOutlineCoversWhereTheNodeIsPicked) {
    VizMode mode = GetParam();
    switch_mode(mode);
    ASSERT_TRUE(test_wait_settled(30.0));
    // DiscV looks at the root's disc alone: from above, its children too.
    if (mode == DiscV) {
        camera_birdseye(true);
        camera_finish_moves();
    }
    ASSERT_TRUE(test_wait_settled(30.0));
    draw_frame();
    draw_frame();
    Screenshot clean_mode = shot();
    int w, h;
    glarea_get_size(viewport_area, &w, &h);
    struct Case {
        const char *what;
        GNode *node;  // a file's block or disc, the open root's platform or disc
        int strong;
        int (*ink)(const Screenshot &);
    };
    const Case cases[] = {{"file", a, 1, orange}, {"root", root_dnode(), 0, white}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        geometry_highlight_node(c.node, c.strong);
        EXPECT_GT(c.ink(shot()), c.ink(clean_mode) + 50);
        int rect[4];
        geometry_highlight_rect(rect);
        int hits = 0, outside = 0;
        for (int y = 2; y < h; y += 12)
            for (int x = 2; x < w; x += 12) {
                uint32_t part;
                if (viewport_pick_node(x, y, &part) != c.node) continue;
                // The platform's connector carries its name too; the
                // outline is of the block or platform alone.
                if (mode == TreeV && NODE_IS_DIR(c.node) && part != PART_TOP) continue;
                hits++;
                int gl_y = h - y;
                if (x < rect[0] || x >= rect[0] + rect[2] || gl_y < rect[1] ||
                    gl_y >= rect[1] + rect[3])
                    outside++;
            }
        EXPECT_GT(hits, 0);
        EXPECT_EQ(outside, 0) << "of " << hits << " pixels where the node is picked";
        geometry_highlight_node(nullptr, 0);
        EXPECT_TRUE(same_pixels(shot(), clean_mode));
    }
    if (mode == DiscV) {
        camera_birdseye(false);
        camera_finish_moves();
    }
    ASSERT_TRUE(test_wait_settled(30.0));
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled(30.0));
}

INSTANTIATE_TEST_SUITE_P(Modes, HighlightModes, ::testing::Values(TreeV, DiscV),
                         [](const ::testing::TestParamInfo<VizMode> &info) {
                             return std::string(info.param == TreeV ? "TreeV" : "DiscV");
                         });

}  // namespace
