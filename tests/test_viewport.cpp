// The 3-D view's GL side on the real main window: which frames reach the
// screen, the projection after a resize, and selection-mode picking.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/node.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "ui/window.h"

// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include <GL/glx.h>
#include <gdk/gdkx.h>

namespace {

std::unique_ptr<TempTree> tree;

struct WinPoint {
    int x, y;  // window pixels, y down
    bool ok;
};

// Where a world point shows in the last frame (the GL state a frame leaves).
WinPoint project(double x, double y, double z) {
    viewport_make_current();
    GLdouble mv[16], pr[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    GLdouble wx, wy, wz;
    if (!gluProject(x, y, z, mv, pr, vp, &wx, &wy, &wz)) return {0, 0, false};
    WinPoint p{static_cast<int>(wx), static_cast<int>(vp[3] - wy), true};
    p.ok = wz > 0 && wz < 1 && p.x >= 0 && p.x < vp[2] && p.y >= 0 && p.y < vp[3];
    return p;
}

// The centre of a MapV node's top face on screen.
WinPoint top_centre(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    return project((g.c0.x + g.c1.x) / 2, (g.c0.y + g.c1.y) / 2,
                   mapv_node_base_z(node) + g.height);
}

class Viewport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { boot_small_tree_undisturbed(tree); }
    void SetUp() override {
        ASSERT_TRUE(test_wait_settled(30.0));
        ASSERT_EQ(current_mode, MapV);
        draw_frame();
        draw_frame();
    }
};

TEST_F(Viewport, TheAreaIsANativeWindowWithTheGlVisual) {
    GdkWindow *win = gtk_widget_get_window(viewport_area);
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(gdk_window_has_native(win));
    Display *dpy = gdk_x11_display_get_xdisplay(gdk_window_get_display(win));
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE,   1, GLX_GREEN_SIZE,   1,   GLX_BLUE_SIZE,
                        1,        GLX_DEPTH_SIZE, 1, GLX_DOUBLEBUFFER, None};
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    ASSERT_NE(vi, nullptr);
    // The X window itself must carry the visual GLX renders with.
    XWindowAttributes xa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, gdk_x11_window_get_xid(win), &xa));
    EXPECT_EQ(XVisualIDFromVisual(xa.visual), vi->visualid);
    XFree(vi);
    EXPECT_TRUE(viewport_make_current());
    EXPECT_EQ(glXGetCurrentDrawable(), gdk_x11_window_get_xid(win));
}

TEST_F(Viewport, TheCameraTransformPutsTheEyeAndTargetWhereEachModeSays) {
    Camera saved = camera;
    const double d = 1000, r = 5000, theta = 30, z = 200;
    const double rad = M_PI / 180;
    const double tol = 0.01;  // GL keeps its matrices in single precision
    struct Case {
        VizMode mode;
        double azimuth, elevation;
        double target[3];
        double world_eye[3];  // where the eye sits in world coordinates
    };
    const double ce = cos(25 * rad), se = sin(25 * rad);
    const Case cases[] = {
        // MapV: the eye orbits the target at (azimuth, elevation).
        {MapV,
         40,
         25,
         {100, -50, 300},
         {100 + d * ce * cos(40 * rad), -50 + d * ce * sin(40 * rad), 300 + d * se}},
        // DiscV: straight above the target, whatever the angles say.
        {DiscV, 40, 25, {100, -50, 0}, {100, -50, d}},
        // TreeV: azimuth 0, elevation 0 looks outward along the target's
        // own radius, from distance d inside it.
        {TreeV,
         0,
         0,
         {r, theta, z},
         {(r - d) * cos(theta * rad), (r - d) * sin(theta * rad), z}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        camera.azimuth = c.azimuth;
        camera.elevation = c.elevation;
        camera.distance = d;
        for (int i = 0; i < 3; i++) camera.target[i] = c.target[i];
        current_mode = c.mode;
        viewport_make_current();
        viewport_apply_camera();
        GLdouble mv[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        auto to_eye = [&](const double w[3], double out[3]) {
            for (int row = 0; row < 3; row++)
                out[row] =
                    mv[row] * w[0] + mv[4 + row] * w[1] + mv[8 + row] * w[2] + mv[12 + row];
        };
        double target_world[3] = {c.target[0], c.target[1], c.target[2]};
        if (c.mode == TreeV) {
            target_world[0] = r * cos(theta * rad);
            target_world[1] = r * sin(theta * rad);
        }
        if (c.mode == DiscV) target_world[2] = 0;
        double e[3];
        to_eye(target_world, e);
        EXPECT_NEAR(e[0], 0, tol);
        EXPECT_NEAR(e[1], 0, tol);
        EXPECT_NEAR(e[2], -d, tol) << "the target lies ahead at the distance";
        to_eye(c.world_eye, e);
        EXPECT_NEAR(e[0], 0, tol);
        EXPECT_NEAR(e[1], 0, tol);
        EXPECT_NEAR(e[2], 0, tol) << "the eye sits at the origin";
    }
    // Splash: the base matrix alone, world (x, y, z) to eye (y, z, x).
    current_mode = Splash;
    viewport_apply_camera();
    GLdouble mv[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    const double base[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(mv[i], base[i], 1e-6) << i;

    current_mode = MapV;
    camera = saved;
    viewport_apply_camera();
}

TEST_F(Viewport, TheFirstFrameOfEveryModeIsShownComplete) {
    draw_frame();
    Screenshot mapv = test_screenshot(viewport_area);
    ASSERT_GT(mapv.width, 0);

    current_mode = Splash;
    draw_frame();
    Screenshot splash = test_screenshot(viewport_area);
    EXPECT_FALSE(same_pixels(splash, mapv)) << "the splash frame must be shown at once";

    // Back in MapV the first frame is drawn directly, the next ones from
    // the compiled scene: all show the same picture.
    current_mode = MapV;
    for (int frame = 1; frame <= 3; frame++) {
        draw_frame();
        EXPECT_TRUE(same_pixels(test_screenshot(viewport_area), mapv)) << "frame " << frame;
    }
}

TEST_F(Viewport, ProjectionKeepsTheHorizontalAngleWhenTheWindowWidens) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{900, 600}, {1000, 500}};
    double x_scale_first = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_TRUE(test_resize_window(main_window, c.width, c.height));
        int w, h;
        glarea_get_size(viewport_area, &w, &h);
        draw_frame();
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], w);
        EXPECT_EQ(vp[3], h);
        EXPECT_NEAR(viewport_aspect_ratio(), static_cast<double>(w) / h, 1e-12);

        GLdouble pr[16];
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        // A frustum's x scale is near / half_width = 1 / tan(fov / 2); the
        // y scale is that times the aspect.
        EXPECT_NEAR(pr[0], 1.0 / tan(camera.fov * M_PI / 360.0), 1e-6);
        EXPECT_NEAR(pr[5], pr[0] * w / h, 1e-6);
        if (x_scale_first == 0)
            x_scale_first = pr[0];
        else
            EXPECT_NEAR(pr[0], x_scale_first, 1e-9);
    }
}

TEST_F(Viewport, PickingFindsTheNearestNodeUnderThePixel) {
    GNode *root = root_dnode();
    ASSERT_NE(root, nullptr);
    GNode *a = child(root, "a");
    ASSERT_NE(a, nullptr);

    // The top of file "a" stands on the root's floor: both are under the
    // pixel, and the root is drawn (and recorded) first.
    WinPoint p = top_centre(a);
    ASSERT_TRUE(p.ok);
    const uint32_t *records = nullptr;
    int hits = viewport_select(p.x, p.y, &records);
    EXPECT_GE(hits, 2) << "the root's floor lies under the file";
    uint32_t part = 99;
    EXPECT_EQ(viewport_pick_node(p.x, p.y, &part), a);
    EXPECT_EQ(part, PART_TOP);

    // A pixel of plain background (black, and so are its neighbours).
    draw_frame();
    Screenshot shot = test_screenshot(viewport_area);
    int bx = -1, by = -1;
    for (int y = 2; y < shot.height - 2 && bx < 0; y += 3)
        for (int x = 2; x < shot.width - 2 && bx < 0; x += 3) {
            bool dark = true;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++)
                    for (int c = 0; c < 3; c++) dark = dark && shot.at(x + dx, y + dy)[c] == 0;
            if (dark) bx = x, by = y;
        }
    ASSERT_GE(bx, 0) << "no background in view";
    part = 99;
    EXPECT_EQ(viewport_pick_node(bx, by, &part), nullptr);
    EXPECT_EQ(part, 0u);
}

TEST_F(Viewport, ASideFaceHitReportsPartZero) {
    GNode *a = child(root_dnode(), "a");
    ASSERT_NE(a, nullptr);
    const MapVGeom &g = MAPV_GEOM(a);
    double h = g.height, base = mapv_node_base_z(a);
    double bx = std::min(h, mapv_bevel[2] * (g.c1.x - g.c0.x));
    double by = std::min(h, mapv_bevel[2] * (g.c1.y - g.c0.y));
    double mx = (g.c0.x + g.c1.x) / 2, my = (g.c0.y + g.c1.y) / 2;
    double ce = cos(camera.elevation * M_PI / 180);
    double eye_x = camera.target[0] + camera.distance * ce * cos(camera.azimuth * M_PI / 180);
    double eye_y = camera.target[1] + camera.distance * ce * sin(camera.azimuth * M_PI / 180);
    // High up on each sloped side, with its outward direction.
    const double t = 0.8;
    struct Side {
        double x, y, nx, ny;
    };
    const Side sides[] = {{mx, g.c0.y + t * by, 0, -1},
                          {mx, g.c1.y - t * by, 0, 1},
                          {g.c0.x + t * bx, my, -1, 0},
                          {g.c1.x - t * bx, my, 1, 0}};
    int side_hits = 0;
    for (const Side &s : sides) {
        if (s.nx * (eye_x - s.x) + s.ny * (eye_y - s.y) <= 0) continue;  // faces away
        WinPoint p = project(s.x, s.y, base + t * h);
        if (!p.ok) continue;
        uint32_t part = 99;
        if (viewport_pick_node(p.x, p.y, &part) != a) continue;
        EXPECT_EQ(part, 0u) << "side facing (" << s.nx << ", " << s.ny << ")";
        side_hits++;
    }
    EXPECT_GE(side_hits, 1);
}

TEST_F(Viewport, AFrameDrawnAfterAPickEqualsOneDrawnBefore) {
    draw_frame();
    Screenshot before = test_screenshot(viewport_area);
    WinPoint p = top_centre(child(root_dnode(), "b"));
    ASSERT_TRUE(p.ok);
    uint32_t part;
    viewport_pick_node(p.x, p.y, &part);
    viewport_pick_node(3, 3, &part);
    draw_frame();
    Screenshot after = test_screenshot(viewport_area);
    ASSERT_GT(before.width, 0);
    EXPECT_TRUE(same_pixels(before, after));
}

TEST_F(Viewport, GlErrorIsLoggedOncePerFrameAndTheFrameStillShows) {
    static int warnings = 0;
    static std::string last;
    guint handler = g_log_set_handler(
        "brelm", G_LOG_LEVEL_WARNING,
        [](const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
            warnings++;
            last = message;
        },
        nullptr);
    current_mode = Splash;
    draw_frame();
    Screenshot splash = test_screenshot(viewport_area);
    current_mode = MapV;
    draw_frame();
    warnings = 0;
    viewport_make_current();
    glEnable(0xFFFF);  // GL_INVALID_ENUM, pending for the next frame
    draw_frame();
    g_log_remove_handler("brelm", handler);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(last, "GL error: 0x500");
    EXPECT_FALSE(same_pixels(test_screenshot(viewport_area), splash));
}

TEST_F(Viewport, AModeOutsideItsSetEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            current_mode = static_cast<VizMode>(7);
            viewport_apply_camera();
        },
        testing::ExitedWithCode(1), "");
}

TEST(NearestHit, KeepsTheSmallestMinimumDepth) {
    struct Case {
        const char *what;
        std::vector<uint32_t> records;  // n, z1, z2, names...
        int hits;
        bool found;
        uint32_t id, part;
    };
    const Case cases[] = {
        {"none", {}, 0, false, 0, 0},
        {"overflow", {1, 5, 5, 7}, -1, false, 0, 0},
        {"one name is part 0", {1, 100, 200, 7}, 1, true, 7, 0},
        {"two names give the part", {2, 100, 200, 7, 1}, 1, true, 7, 1},
        {"nearer later record wins", {2, 900, 950, 3, 1, 1, 400, 500, 8}, 2, true, 8, 0},
        {"a tie keeps the first", {1, 400, 500, 3, 2, 400, 450, 8, 1}, 2, true, 3, 0},
        // Depths past the middle of the range have the top bit set; as
        // signed numbers they would look nearest.
        {"depths compare unsigned",
         {1, 0x90000000u, 0x90000000u, 3, 1, 0x10000000u, 0x20000000u, 8},
         2,
         true,
         8,
         0},
        {"id 0 is reported as found", {1, 10, 10, 0}, 1, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> buffer(1024, 0);
        std::copy(c.records.begin(), c.records.end(), buffer.begin());
        uint32_t id = 99, part = 99;
        EXPECT_EQ(viewport_nearest_hit(buffer.data(), c.hits, &id, &part), c.found);
        if (!c.found) continue;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(part, c.part);
    }
}

}  // namespace
