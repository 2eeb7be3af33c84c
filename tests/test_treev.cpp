// TreeV on a scanned tree in the real program: platform sizes against an
// independent root finder, the angular spread and its incremental update,
// the core radius growing for a wide tree and shrinking back to its floor,
// files in rows from the smallest up, hidden seams in outlines, the
// picture on the X server, and switching modes back and forth.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/angles.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/treev.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/glarea.h"
#include "render/highlight.h"
#include "render/viewport.h"
#include "tests/geometry_fixtures.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"

namespace {

constexpr int WIDE_DIRS = 80;

int gl_errors = 0;

void count_gl_errors(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    if (g_str_has_prefix(message, "GL error")) gl_errors++;
}

class TreeV : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        g_log_set_handler("brelm", G_LOG_LEVEL_WARNING, count_gl_errors, nullptr);
        tree = new TempTree;
        tree->file("big.bin", 300000);
        tree->file("mid.bin", 50000);
        tree->file("small.bin", 100);
        tree->file("tiny", 10);
        tree->file("one/only.dat", 1000);
        for (int i = 1; i <= 5; i++) tree->file("five/f" + std::to_string(i), 1000 * i);
        tree->dir("empty");
        for (int i = 0; i < WIDE_DIRS; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "wide/s%02d/file", i);
            tree->file(name, 2000);
        }
        test_app_boot(tree->root().c_str(), ::TreeV);
        ASSERT_TRUE(test_wait_settled(40.0));
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(current_mode, ::TreeV);
        gl_errors = 0;
    }
    void TearDown() override { EXPECT_EQ(gl_errors, 0); }

    static GNode *node(const std::string &rel) {
        GNode *n = node_by_path(tree->path(rel).c_str());
        EXPECT_NE(n, nullptr) << rel;
        return n;
    }
    // Only the root and the given directories expanded, laid out anew as
    // a mode switch does, and drawn once.
    static void layout(const std::vector<std::string> &expanded) {
        GNode *root = root_dnode();
        view_collapse_all(root);
        view_expand(root);
        for (const auto &rel : expanded) view_expand(node(rel));
        geometry_init(::TreeV);
        draw_frame();
    }
    static void draw_frame() {
        anim_request_redraw();
        EXPECT_TRUE(test_wait_settled(30.0));
    }
    static double claim(GNode *dir) {
        const TreeVDirGeom &g = TREEV_DIR_GEOM(dir);
        return std::max(g.subtree_arc, g.platform_arc) * DIR_GEOM(dir)->deployment;
    }

    static TempTree *tree;
};

TempTree *TreeV::tree = nullptr;

// The cubic of the platform depth, solved by bisection: nothing shared
// with the closed form under test.
double depth_by_bisection(double r, double area) {
    auto f = [&](double d) {
        return d * d * d + (2 * r + 512) * d * d + (1024 * r - 2 * area - 512) * d -
               2 * area * r;
    };
    double lo = 0.0, hi = 1.0;
    while (f(hi) < 0) hi *= 2;
    for (int i = 0; i < 200; i++) {
        double mid = 0.5 * (lo + hi);
        (f(mid) < 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_F(TreeV, PlatformSizeFollowsTheSquareOfItsChildren) {
    struct Case {
        const char *dir;
        int cols;  // blocks per side of the square
    };
    const Case cases[] = {{"one", 1}, {"five", 3}, {"empty", 1}, {"wide", 9}};
    for (const Case &c : cases) {
        for (double r : {10240.0, 14000.0, 65536.0}) {
            SCOPED_TRACE(std::string(c.dir) + " at " + std::to_string(r));
            GNode *dir = node(c.dir);
            double side = 384.0 * c.cols + 128.0;
            treev_platform_size(dir, r);

            double d = depth_by_bisection(r, side * side);
            double arc =
                std::max((d + 512) * 180 / (M_PI * (r + d)), 1024.0 / (r * RAD_PER_DEG));
            EXPECT_NEAR(TREEV_DIR_GEOM(dir).platform_arc, arc, 1e-9 * arc);
            EXPECT_NEAR(TREEV_GEOM(dir).platform_depth, d + 512 - std::fmod(d - 128, 384),
                        1e-7);
            // The inner arc is never shorter than 1024.
            EXPECT_GE(TREEV_DIR_GEOM(dir).platform_arc * RAD_PER_DEG * r, 1024.0 - 1e-9);
        }
    }
    // One child: a single block on the first row, on the platform's axis.
    GNode *one = node("one");
    treev_platform_size(one, 10240.0);
    EXPECT_DOUBLE_EQ(treev_place_blocks(one, 10240.0), 512.0);
    EXPECT_DOUBLE_EQ(TREEV_GEOM(one->children).leaf_distance, 256.0);
    EXPECT_DOUBLE_EQ(TREEV_GEOM(one->children).leaf_theta, 0.0);
    layout({});
}

TEST_F(TreeV, FilesStandInRowsFromTheSmallestUp) {
    layout({"five"});
    GNode *five = node("five");
    // The drawn rows set the depth: the last row's blocks end 128 short of
    // the outer edge.
    double last_row = 0.0;
    for (GNode *c = five->children; c; c = c->next)
        last_row = std::max(last_row, TREEV_GEOM(c).leaf_distance);
    EXPECT_DOUBLE_EQ(TREEV_GEOM(five).platform_depth, last_row + 256.0);

    // Children from the smallest: rows outward, within a row clockwise
    // one block spacing (384 along the arc) apart, each row centred.
    double r = treev_platform_radius(five);
    std::vector<std::vector<double>> rows;
    double prev_distance = -1.0;
    for (GNode *c = g_node_last_child(five); c; c = c->prev) {
        const TreeVGeom &g = TREEV_GEOM(c);
        if (g.leaf_distance != prev_distance) {
            EXPECT_GT(g.leaf_distance, prev_distance) << NODE_NAME(c);
            EXPECT_DOUBLE_EQ(g.leaf_distance, 256.0 + 384.0 * rows.size());
            rows.emplace_back();
            prev_distance = g.leaf_distance;
        }
        rows.back().push_back(g.leaf_theta);
    }
    EXPECT_STREQ(NODE_NAME(g_node_last_child(five)), "f1");
    ASSERT_GE(rows.size(), 2u) << "five files need more than one row here";
    for (size_t j = 0; j < rows.size(); j++) {
        double rr = r + 256.0 + 384.0 * j;
        const std::vector<double> &row = rows[j];
        EXPECT_NEAR(row.front() + row.back(), 0.0, 1e-9) << "row " << j << " centred";
        for (size_t i = 1; i < row.size(); i++)
            EXPECT_NEAR((row[i - 1] - row[i]) * RAD_PER_DEG * rr, 384.0, 1e-6);
        // A row is full unless it is the last one.
        int fits = static_cast<int>(
            std::floor((rr * RAD_PER_DEG * TREEV_DIR_GEOM(five).platform_arc - 640.0) / 384.0));
        if (j + 1 < rows.size()) {
            EXPECT_EQ(static_cast<int>(row.size()), fits);
        }
    }

    // The root mixes files and directories: the tiny file comes first, at
    // the most counter-clockwise place of the innermost row.
    GNode *root = root_dnode();
    GNode *tiny = node("tiny");
    EXPECT_EQ(g_node_last_child(root), tiny);
    EXPECT_DOUBLE_EQ(TREEV_GEOM(tiny).leaf_distance, 256.0);
    for (GNode *c = root->children; c; c = c->next)
        if (TREEV_GEOM(c).leaf_distance == 256.0) {
            EXPECT_LE(TREEV_GEOM(c).leaf_theta, TREEV_GEOM(tiny).leaf_theta) << NODE_NAME(c);
        }
    // Heights are square roots of the sizes, small files raised to 64.
    EXPECT_DOUBLE_EQ(TREEV_GEOM(tiny).leaf_height, 8.0);
    EXPECT_DOUBLE_EQ(TREEV_GEOM(node("mid.bin")).leaf_height, std::sqrt(50000.0));
}

TEST_F(TreeV, ChildPlatformsShareTheParentsAngleByTheirClaims) {
    // Looks into the directories' lists, which level of detail leaves out.
    struct ListsOnly {
        ListsOnly() { geometry_set_lod(false); }
        ~ListsOnly() { geometry_set_lod(true); }
    } lists_only;
    layout({"one", "five", "empty"});
    GNode *root = root_dnode();
    // Directories in display order; "wide" is collapsed.
    std::vector<GNode *> dirs;
    for (GNode *c = root->children; c && NODE_IS_DIR(c); c = c->next) dirs.push_back(c);
    ASSERT_EQ(dirs.size(), 4u);

    auto check_spread = [&](const char *when) {
        SCOPED_TRACE(when);
        double sum = 0.0;
        for (GNode *d : dirs) sum += claim(d);
        EXPECT_NEAR(TREEV_DIR_GEOM(root).subtree_arc, sum, 1e-9);
        double edge = -sum / 2.0;
        for (GNode *d : dirs) {
            EXPECT_NEAR(TREEV_GEOM(d).platform_theta, edge + claim(d) / 2.0, 1e-9)
                << NODE_NAME(d);
            edge += claim(d);
        }
    };
    check_spread("expanded");
    GNode *wide = node("wide");
    EXPECT_EQ(claim(wide), 0.0) << "a collapsed directory claims no angle";
    EXPECT_GT(claim(node("empty")), 0.0) << "an empty expanded one claims its platform";
    // The first (largest) of the expanded ones lies most clockwise.
    EXPECT_LT(TREEV_GEOM(dirs[1]).platform_theta, TREEV_GEOM(dirs[2]).platform_theta);
    EXPECT_LT(TREEV_GEOM(dirs[2]).platform_theta, TREEV_GEOM(dirs[3]).platform_theta);

    // Half deployed, half the claim, once the directory's path is flagged.
    GNode *five = node("five");
    double full_claim = claim(five), full_sum = TREEV_DIR_GEOM(root).subtree_arc;
    DIR_GEOM(five)->deployment = 0.5;
    treev_fit(0);
    EXPECT_EQ(TREEV_DIR_GEOM(root).subtree_arc, full_sum) << "nothing flagged, nothing moves";
    geometry_colexp_step(five);
    treev_fit(0);
    EXPECT_NEAR(claim(five), full_claim / 2.0, 1e-9);
    EXPECT_NEAR(TREEV_DIR_GEOM(root).subtree_arc, full_sum - full_claim / 2.0, 1e-9);
    check_spread("half deployed");
    EXPECT_EQ(GEOM_FLAGS(five) & TREEV_RELAYOUT, 0u);
    EXPECT_EQ(GEOM_FLAGS(tree_top) & TREEV_RELAYOUT, 0u);
    // The siblings only turn: their platforms are not sized or compiled
    // again.
    EXPECT_EQ(DIR_GEOM(node("one"))->dir_flags & DLIST_A_STALE, 0u);
    DIR_GEOM(five)->deployment = 1.0;
    layout({});
}

TEST_F(TreeV, CoreRadiusGrowsForAWideTreeAndShrinksToItsFloor) {
    GNode *wide = node("wide");
    layout({});
    EXPECT_EQ(treev_core_radius, 8192.0);

    view_expand_all(wide);
    geometry_init(::TreeV);
    double grown = treev_core_radius;
    ASSERT_GT(grown, 8192.0);
    double steps = std::log(grown / 8192.0) / std::log(1.25);
    EXPECT_NEAR(steps, std::round(steps), 1e-9) << "grown by factors of 1.25";
    double fits = TREEV_DIR_GEOM(tree_top).subtree_arc;
    EXPECT_LE(fits, 225.0);
    EXPECT_GE(fits, 90.0);
    // One step smaller would not fit.
    treev_arrange(tree_top, grown / 1.25, 1);
    EXPECT_GT(TREEV_DIR_GEOM(tree_top).subtree_arc, 225.0);
    treev_core_radius = grown;
    treev_arrange(tree_top, grown, 1);
    draw_frame();

    // A flight under way when the radius changes ends at the node's new
    // place, not where the node was when it started.
    GNode *root = root_dnode();
    colexp(wide, COLEXP_COLLAPSE_RECURSIVE);
    camera_look_at(root, EASE_LINEAR, 3.0);
    ASSERT_TRUE(test_pump_until([] { return treev_core_radius == 8192.0; }));
    EXPECT_TRUE(camera_is_moving());
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(treev_core_radius, 8192.0) << "shrunk back, but not below the floor";
    EXPECT_LT(TREEV_DIR_GEOM(tree_top).subtree_arc, 90.0);
    double expected =
        treev_platform_radius(root) + 0.3 * TREEV_GEOM(root).platform_depth - 409.6;
    EXPECT_NEAR(camera.target[0], expected, 1e-6);
    layout({});
}

TEST_F(TreeV, FoldingAwayGivesTheAngleToTheSiblings) {
    layout({"one", "five"});
    GNode *five = node("five"), *one = node("one");
    double one_theta = TREEV_GEOM(one).platform_theta;
    colexp(five, COLEXP_COLLAPSE_RECURSIVE);
    ASSERT_TRUE(test_pump_until([&] {
        double d = DIR_GEOM(five)->deployment;
        return d > 1e-3 && d < 1.0 - 1e-3;
    }));
    // "one" slides into the angle that "five" gives up.
    EXPECT_NE(TREEV_GEOM(one).platform_theta, one_theta);
    EXPECT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(DIR_GEOM(five)->deployment, 0.0);
    EXPECT_EQ(claim(five), 0.0);
    EXPECT_EQ(DIR_GEOM(five)->dir_flags & CONTENTS_SHOWN, 0u);
    layout({});
}

// One platform drawn alone in outline (line) mode into the viewport's back
// buffer, seen from straight above with the platform's axis along +x;
// returns whether pixels at world (x, y) are lit, by a lookup function.
struct TopView {
    int width = 0, height = 0;
    double cx = 0.0, hx = 0.0, hy = 0.0;  // centre x and half extents
    std::vector<unsigned char> rgb;
    // Whether a pixel at or next to world (x, y) is brighter than `floor`.
    bool lit_near(double x, double y, int floor = 64) const {
        int px = static_cast<int>((x - cx + hx) / (2 * hx) * width);
        int py = static_cast<int>((y + hy) / (2 * hy) * height);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                int qx = px + dx, qy = py + dy;
                if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
                if (rgb[3 * (qy * width + qx)] > floor) return true;
            }
        return false;
    }
    // Whether a pixel at or next to world (x, y) is pure white.
    bool white_near(double x, double y) const {
        int px = static_cast<int>((x - cx + hx) / (2 * hx) * width);
        int py = static_cast<int>((y + hy) / (2 * hy) * height);
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                int qx = px + dx, qy = py + dy;
                if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
                const unsigned char *p = &rgb[3 * (qy * width + qx)];
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) return true;
            }
        return false;
    }
};

// One platform drawn alone in outline (line) mode into the viewport's back
// buffer, seen from straight above.
TopView outline_from_above(GNode *dir, double r) {
    TopView view;
    EXPECT_TRUE(glarea_make_current(viewport_area));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    view.width = vp[2];
    view.height = vp[3];
    double outer = r + TREEV_GEOM(dir).platform_depth;
    double half_arc = TREEV_DIR_GEOM(dir).platform_arc / 2.0 * RAD_PER_DEG;
    double x0 = r * std::cos(half_arc), y1 = outer * std::sin(half_arc);
    view.cx = (x0 + outer) / 2.0;
    double aspect = static_cast<double>(view.width) / view.height;
    view.hy = 1.1 * std::max(y1, (outer - x0) / 2.0 / aspect);
    view.hx = view.hy * aspect;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(view.cx - view.hx, view.cx + view.hx, -view.hy, view.hy, -10000.0, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    outline_pass_begin();
    treev_draw_platform(dir, r);
    outline_pass_end();
    glEnable(GL_LIGHTING);
    view.rgb.resize(3 * view.width * view.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view.width, view.height, GL_RGB, GL_UNSIGNED_BYTE, view.rgb.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return view;
}

TEST_F(TreeV, OutlinesShowRimsNotTheSeamsBetweenSegments) {
    GNode *wide = node("wide");
    double r = 10240.0;
    treev_platform_size(wide, r);
    double arc = TREEV_DIR_GEOM(wide).platform_arc;
    int n = static_cast<int>(std::ceil(arc / 5.0));
    ASSERT_GE(n, 3) << "a platform of several segments";
    TopView view = outline_from_above(wide, r);
    double depth = TREEV_GEOM(wide).platform_depth;
    auto at = [&](double radius, double degrees, bool &lit) {
        lit = view.lit_near(radius * std::cos(degrees * RAD_PER_DEG),
                            radius * std::sin(degrees * RAD_PER_DEG));
    };
    bool lit;
    for (double f : {0.3, 0.5, 0.7}) {
        // Across the platform's top, the seam between segments 1 and 2 is
        // hidden...
        at(r + f * depth, -arc / 2 + arc / n, lit);
        EXPECT_FALSE(lit) << "seam at depth fraction " << f;
        // ...while the inner and outer rims show at every angle.
        at(r, -arc / 2 + (0.5 + f) * arc / n, lit);
        EXPECT_TRUE(lit) << "inner rim";
        at(r + depth, -arc / 2 + (0.5 + f) * arc / n, lit);
        EXPECT_TRUE(lit) << "outer rim";
    }
    anim_request_redraw();
    EXPECT_TRUE(test_wait_settled(30.0));

    // The highlight measures its area through feedback, where the seams
    // may show; it must find the platform's edges.
    layout({"five"});
    geometry_highlight_node(node("five"), 0);
    int rect[4];
    geometry_highlight_rect(rect);
    EXPECT_GT(rect[2], 10);
    EXPECT_GT(rect[3], 10);
    geometry_highlight_node(nullptr, 0);
    layout({});
}

struct Tally {
    int directory = 0;  // lit grey, or tinted by what it holds
    int file = 0;       // lit pale yellow
    int connector = 0;  // lit dark red
    int white = 0;      // cursor brackets and directory names
};

// Lighting scales a colour as a whole, so a pixel is classified by its
// channel ratios.
Tally classify(const Screenshot &shot) {
    Tally t;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            int r = p[0], g = p[1], b = p[2];
            if (r == 255 && g == 255 && b == 255) {
                t.white++;
            } else if (r < 24) {
                continue;
            } else if (g < 8 && b < 8) {
                t.connector++;
            } else if (lit_directory(r, g, b)) {
                t.directory++;
            } else if (std::abs(r - g) <= 3 && std::abs(b - 0.627 * r) <= 4) {
                t.file++;
            }
        }
    }
    return t;
}

TEST_F(TreeV, PictureShowsPlatformsBlocksAndConnectorsInTheirColours) {
    layout({"one", "five", "empty"});
    camera_look_at(root_dnode(), EASE_LINEAR, 0.5);
    ASSERT_TRUE(test_wait_settled(30.0));
    Screenshot shot = test_view_frame();
    ASSERT_GT(shot.width, 0);
    test_save_png(shot, test_picture_path("treev"));

    Tally t = classify(shot);
    int all = shot.width * shot.height;
    EXPECT_GT(t.directory, all / 100) << "platforms";
    EXPECT_GT(t.file, all / 200) << "file blocks";
    EXPECT_GT(t.connector, all / 400) << "stems and branch";
    EXPECT_GT(t.white, 40) << "cursor and names";
    layout({});
}

int frames_drawn = 0;
void counting_frame() {
    frames_drawn++;
    viewport_draw_frame();
}

// "Expand all" on a collapsed root whose subtree needs a larger core: the
// core radius jumps while the camera flies, and the platform looked at must
// stay in the picture all along.
TEST_F(TreeV, ExpandingAllKeepsTheViewedPlatformInThePicture) {
    GNode *root = root_dnode();
    layout({});
    camera_look_at(root, EASE_LINEAR, 0.5);
    ASSERT_TRUE(test_wait_settled(30.0));
    colexp(root, COLEXP_COLLAPSE_RECURSIVE);
    ASSERT_TRUE(test_wait_settled(30.0));
    ASSERT_EQ(treev_core_radius, 8192.0);

    anim_set_frame_hook(counting_frame);
    test_clock_freeze();
    colexp(root, COLEXP_EXPAND_RECURSIVE);
    // The root platform fills much of the first frame; no frame of the
    // flight may lose it.
    int first = -1, fewest = 1 << 30, frames = 0;
    for (double t = 0.0; t < 30.0 && camera_is_moving(); t += 0.05) {
        int before = frames_drawn;
        test_clock_advance(0.05);
        ASSERT_TRUE(
            test_pump_until([&] { return frames_drawn > before || !camera_is_moving(); }));
        if (frames_drawn == before) break;
        gdk_display_sync(gdk_display_get_default());
        int platforms = classify(test_screenshot(viewport_area)).directory;
        if (first < 0) first = platforms;
        fewest = std::min(fewest, platforms);
        frames++;
    }
    test_clock_stop_watchdog();
    anim_set_clock(nullptr);
    anim_set_frame_hook(nullptr);
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_GT(treev_core_radius, 8192.0) << "the core had to grow";
    EXPECT_GT(frames, 20);
    EXPECT_GT(first, 10000);
    EXPECT_GT(fewest, first / 4);
    layout({});
}

// Window position (widget pixels, y down) of a point given in polar world
// coordinates, as the last frame projected it; false when off screen.
bool on_screen(double r, double theta, double z, int *x, int *y) {
    EXPECT_TRUE(glarea_make_current(viewport_area));
    double projection[16], modelview[16];
    int vp[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, vp);
    double wx, wy, wz;
    gluProject(r * std::cos(theta * RAD_PER_DEG), r * std::sin(theta * RAD_PER_DEG), z,
               modelview, projection, vp, &wx, &wy, &wz);
    *x = static_cast<int>(wx);
    *y = vp[3] - 1 - static_cast<int>(wy);
    return wz > 0.0 && wz < 1.0 && *x > 2 && *y > 2 && *x < vp[2] - 2 && *y < vp[3] - 2;
}

TEST_F(TreeV, PickingFindsTheBlockUnderThePointer) {
    layout({"one", "five"});
    GNode *five = node("five");
    camera_look_at(five, EASE_LINEAR, 0.3);
    ASSERT_TRUE(test_wait_settled(30.0));
    draw_frame();
    int tested = 0;
    for (GNode *c = five->children; c; c = c->next) {
        const TreeVGeom &g = TREEV_GEOM(c);
        int x, y;
        if (!on_screen(treev_platform_radius(five) + g.leaf_distance,
                       treev_node_theta(five) + g.leaf_theta,
                       TREEV_DIR_GEOM(five).platform_height + g.leaf_height, &x, &y))
            continue;
        uint32_t part = 7;
        EXPECT_EQ(viewport_pick_node(x, y, &part), c) << NODE_NAME(c);
        EXPECT_EQ(part, 0u) << "block tops carry no part name";
        tested++;
    }
    EXPECT_GE(tested, 3);
    // The platform's top between the rows.
    int x, y;
    double r = treev_platform_radius(five) + 256.0 + 192.0;
    if (on_screen(r, treev_node_theta(five), TREEV_DIR_GEOM(five).platform_height, &x, &y)) {
        uint32_t part = 0;
        EXPECT_EQ(viewport_pick_node(x, y, &part), five);
        EXPECT_EQ(part, PART_TOP);
    }
    layout({});
}

// Picks the blocks of a directory's children where the layout says they
// are; returns how many were on screen.
int pick_children_blocks(GNode *dir) {
    int tested = 0;
    for (GNode *c = dir->children; c; c = c->next) {
        const TreeVGeom &g = TREEV_GEOM(c);
        int x, y;
        double top =
            NODE_IS_DIR(c) ? g.leaf_height * (1.0 - DIR_GEOM(c)->deployment) : g.leaf_height;
        if (!on_screen(treev_platform_radius(dir) + g.leaf_distance,
                       treev_node_theta(dir) + g.leaf_theta,
                       TREEV_DIR_GEOM(dir).platform_height + top, &x, &y))
            continue;
        uint32_t part = 7;
        EXPECT_EQ(viewport_pick_node(x, y, &part), c) << NODE_NAME(c);
        tested++;
    }
    return tested;
}

TEST_F(TreeV, BlocksFollowTheirPlatformAfterTheCoreRadiusChanged) {
    // The blocks of wide's subdirectories are compiled at a grown core
    // radius, then wide folds away and the core shrinks back.
    GNode *wide = node("wide");
    layout({});
    view_expand_all(wide);
    geometry_init(::TreeV);
    draw_frame();
    ASSERT_GT(treev_core_radius, 8192.0);
    colexp(wide, COLEXP_COLLAPSE_RECURSIVE);
    ASSERT_TRUE(test_wait_settled(30.0));
    ASSERT_EQ(treev_core_radius, 8192.0);

    // Unfolded again at the smaller radius, they stand on its platform.
    colexp(wide, COLEXP_EXPAND);
    ASSERT_TRUE(test_wait_settled(30.0));
    camera_look_at(wide, EASE_LINEAR, 0.3);
    ASSERT_TRUE(test_wait_settled(30.0));
    draw_frame();
    EXPECT_GE(pick_children_blocks(wide), 3);
    layout({});
}

// The scene drawn straight from above into the viewport's back buffer,
// centred on world (cx, cy) with half height `half`; returns the pixels.
TopView scene_from_above(double cx, double cy, double half) {
    TopView view;
    EXPECT_TRUE(glarea_make_current(viewport_area));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    view.width = vp[2];
    view.height = vp[3];
    view.cx = cx;
    view.hy = half;
    view.hx = half * view.width / view.height;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(cx - view.hx, cx + view.hx, cy - half, cy + half, -100000.0, 100000.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_geometry(1);
    view.rgb.resize(3 * view.width * view.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view.width, view.height, GL_RGB, GL_UNSIGNED_BYTE, view.rgb.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return view;
}

TEST_F(TreeV, AnUnfoldingPlatformGrowsOutOfItsBlock) {
    layout({});
    GNode *five = node("five"), *root = root_dnode();
    // Five begins to unfold: a quarter of its platform, scaled about the
    // place of its block on the root's platform.
    view_expand(five);
    geometry_colexp_initiated(five);
    DIR_GEOM(five)->deployment = 0.25;
    geometry_colexp_step(five);
    treev_fit(0);
    auto world = [](double r, double theta, double xy[2]) {
        xy[0] = r * std::cos(theta * RAD_PER_DEG);
        xy[1] = r * std::sin(theta * RAD_PER_DEG);
    };
    double block[2], platform[2], grown[2];
    world(treev_platform_radius(root) + TREEV_GEOM(five).leaf_distance,
          treev_node_theta(root) + TREEV_GEOM(five).leaf_theta, block);
    world(treev_platform_radius(five) + TREEV_GEOM(five).platform_depth / 2.0,
          treev_node_theta(five), platform);
    for (int i = 0; i < 2; i++) grown[i] = block[i] + 0.25 * (platform[i] - block[i]);

    double cy = (block[1] + platform[1]) / 2.0;
    double half = 0.75 * std::hypot(platform[0] - block[0], platform[1] - block[1]) + 1000.0;
    TopView view = scene_from_above(block[0], cy, half);
    // Lit from below, the tops show their ambient shade.
    auto lit = [&](const double xy[2]) { return view.lit_near(xy[0], xy[1] - cy, 16); };
    EXPECT_TRUE(lit(block)) << "the shrinking block";
    EXPECT_TRUE(lit(grown)) << "the platform, a quarter of the way out";
    EXPECT_FALSE(lit(platform)) << "nothing yet where the platform will be";
    DIR_GEOM(five)->deployment = 1.0;
    layout({});
}

TEST_F(TreeV, CursorBracketsTheCornersOfTheViewedPlatform) {
    layout({"five"});
    GNode *five = node("five");
    camera_look_at(five, EASE_LINEAR, 0.3);
    ASSERT_TRUE(test_wait_settled(30.0));
    double c0[3], c1[3];
    treev_node_extents(five, c0, c1);
    auto world = [](double r, double theta, double xy[2]) {
        xy[0] = r * std::cos(theta * RAD_PER_DEG);
        xy[1] = r * std::sin(theta * RAD_PER_DEG);
    };
    double centre[2];
    world((c0[0] + c1[0]) / 2.0, (c0[1] + c1[1]) / 2.0, centre);
    TopView view = scene_from_above(centre[0], centre[1], 0.75 * (c1[0] - c0[0]) + 500.0);
    for (double r : {c0[0], c1[0]}) {
        for (double theta : {c0[1], c1[1]}) {
            double xy[2];
            world(r, theta, xy);
            EXPECT_TRUE(view.white_near(xy[0], xy[1] - centre[1]))
                << "corner at r " << r << ", theta " << theta;
        }
    }
    // Between the brackets of the outer edge there is no line.
    double mid[2];
    world(c1[0], (c0[1] + c1[1]) / 2.0, mid);
    EXPECT_FALSE(view.white_near(mid[0], mid[1] - centre[1]));
    layout({});
}

TEST_F(TreeV, SwitchingToMapVAndBackLaysOutEachMode) {
    layout({"five"});
    GNode *root = root_dnode(), *five = node("five");
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(current_mode, MapV);
    EXPECT_LT(MAPV_GEOM(five).c0.x, MAPV_GEOM(five).c1.x) << "MapV footprints";
    draw_frame();

    switch_mode(::TreeV);
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(current_mode, ::TreeV);
    // The MapV values were overwritten by a complete TreeV layout.
    EXPECT_EQ(treev_core_radius, 8192.0);
    EXPECT_EQ(TREEV_GEOM(root).leaf_distance, 1024.0);
    EXPECT_DOUBLE_EQ(treev_platform_radius(five),
                     8192.0 + 2048.0 + 2048.0 + TREEV_GEOM(root).platform_depth);
    EXPECT_DOUBLE_EQ(TREEV_GEOM(five->children).leaf_height, std::sqrt(5000.0));
    EXPECT_EQ(DIR_GEOM(five)->deployment, 1.0);
    EXPECT_GT(TREEV_DIR_GEOM(five).platform_arc, 0.0);
    draw_frame();
    Screenshot shot = test_screenshot(viewport_area);
    EXPECT_GT(classify(shot).directory, shot.width * shot.height / 100);

    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(current_mode, MapV);
    switch_mode(::TreeV);
    ASSERT_TRUE(test_wait_settled(30.0));
    layout({});
}

}  // namespace
