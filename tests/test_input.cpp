// Pointer input on the real 3-D view: events built as GDK would deliver
// them and fed to the GL area, with the camera, outline and status bar
// checked afterwards.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/highlight.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "tests/widget_fixtures.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

std::unique_ptr<TempTree> tree;

struct WinPoint {
    int x, y;  // window pixels, y down
};

// Where a MapV node's top face shows in the last frame, at fractions
// (fx, fy) across its footprint.
WinPoint on_top(GNode *node, double fx = 0.5, double fy = 0.5) {
    viewport_make_current();
    GLdouble mv[16], pr[16], wx, wy, wz;
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    const MapVGeom &g = MAPV_GEOM(node);
    float ratio = mapv_bevel[static_cast<int>(NODE_KIND(node))];
    double bx = std::min(g.height, ratio * (g.c1.x - g.c0.x));
    double by = std::min(g.height, ratio * (g.c1.y - g.c0.y));
    gluProject(g.c0.x + bx + fx * (g.c1.x - g.c0.x - 2 * bx),
               g.c0.y + by + fy * (g.c1.y - g.c0.y - 2 * by), mapv_node_base_z(node) + g.height,
               mv, pr, vp, &wx, &wy, &wz);
    return {static_cast<int>(wx), static_cast<int>(vp[3] - wy)};
}

GdkDevice *pointer_device() {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

// Delivers one event to the GL area the way GTK does ("event" first).
void send(GdkEvent *ev) {
    gdk_event_set_device(ev, pointer_device());
    gtk_widget_event(viewport_area, ev);
    gdk_event_free(ev);
}

GdkEvent *button_event(GdkEventType type, WinPoint p, guint button, guint state) {
    GdkEvent *ev = gdk_event_new(type);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = p.x + 0.75;  // positions are truncated, not rounded
    ev->button.y = p.y + 0.75;
    ev->button.button = button;
    ev->button.state = state;
    return ev;
}

void press(WinPoint p, guint button, guint state = 0) {
    send(button_event(GDK_BUTTON_PRESS, p, button, state));
}

// `state` is the state before the release, so it holds the button.
void release(WinPoint p, guint button, guint state) {
    send(button_event(GDK_BUTTON_RELEASE, p, button, state));
}

// Motions that find newer events waiting are dropped by design; let the
// queue drain first.
void move(WinPoint p, guint state = 0) {
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    ev->motion.send_event = TRUE;
    ev->motion.time = GDK_CURRENT_TIME;
    ev->motion.x = p.x + 0.75;
    ev->motion.y = p.y + 0.75;
    ev->motion.state = state;
    send(ev);
}

void leave() {
    GdkEvent *ev = gdk_event_new(GDK_LEAVE_NOTIFY);
    ev->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    ev->crossing.send_event = TRUE;
    ev->crossing.time = GDK_CURRENT_TIME;
    ev->crossing.x = -1;
    ev->crossing.y = -1;
    ev->crossing.mode = GDK_CROSSING_NORMAL;
    ev->crossing.detail = GDK_NOTIFY_ANCESTOR;
    send(ev);
}

std::string shown_path(GNode *node) {
    return gui_display_name(node_path(node));
}

// The X cursor-font glyph the area shows, -1 for the default pointer.
int cursor_glyph() {
    GdkCursor *cursor = gdk_window_get_cursor(gtk_widget_get_window(viewport_area));
    return cursor ? static_cast<int>(gdk_cursor_get_cursor_type(cursor)) : -1;
}

// A pixel where the pick finds the top face (floor) of `node`.
bool find_floor(GNode *node, WinPoint *out) {
    int w, h;
    glarea_get_size(viewport_area, &w, &h);
    for (int y = 4; y < h; y += 6)
        for (int x = 4; x < w; x += 6) {
            uint32_t part = 0;
            if (viewport_pick_node(x, y, &part) == node && part == PART_TOP) {
                *out = {x, y};
                return true;
            }
        }
    return false;
}

// Counts frames while still drawing them.
int frames_drawn = 0;
void counting_frame() {
    frames_drawn++;
    viewport_draw_frame();
}

class Input : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        boot_small_tree(tree);
        if (HasFatalFailure()) return;
    }
    void SetUp() override {
        ASSERT_TRUE(test_wait_settled(30.0));
        root = root_dnode();
        a = child(root, "a");
        b = child(root, "b");
        ASSERT_TRUE(a && b);
        if (view_node != root) {
            camera_look_at(root, EASE_LINEAR, 0.3);
            ASSERT_TRUE(test_wait_settled(30.0));
        }
        leave();
        anim_request_redraw();
        ASSERT_TRUE(test_wait_settled(30.0));
    }
    void TearDown() override { anim_set_frame_hook(nullptr); }

    GNode *root = nullptr, *a = nullptr, *b = nullptr;
};

TEST_F(Input, AClickFliesOnlyWhenPressAndReleaseAreOnTheSameNode) {
    struct Case {
        const char *what;
        double to_fx, to_fy;  // where the pointer goes on "a" before release
        bool onto_b;          // or onto "b"
        bool flies;
    };
    const Case cases[] = {
        {"still", 0.5, 0.5, false, true},
        {"moved within the node", 0.3, 0.7, false, true},
        {"dragged onto another node", 0, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        press(on_top(a), 1);
        // The press outlines the top face strongly and names the node.
        int strong = -1;
        EXPECT_EQ(geometry_highlighted_node(&strong), a);
        EXPECT_EQ(strong, 1);
        EXPECT_EQ(statusbar_shown(SB_RIGHT), shown_path(a));

        WinPoint to = c.onto_b ? on_top(b) : on_top(a, c.to_fx, c.to_fy);
        move(to, GDK_BUTTON1_MASK);
        release(to, 1, GDK_BUTTON1_MASK);
        EXPECT_EQ(camera_is_moving(), c.flies);
        ASSERT_TRUE(test_wait_settled(30.0));
        EXPECT_EQ(view_node, c.flies ? a : root);
    }
}

TEST_F(Input, APressDuringAFlightLandsItAtOnce) {
    frames_drawn = 0;
    anim_set_frame_hook(counting_frame);
    camera_look_at(a, EASE_IN_OUT_COS, 20.0);
    ASSERT_TRUE(test_pump_until([] { return frames_drawn >= 3; })) << "frames of the flight";
    ASSERT_TRUE(camera_is_moving());
    frames_drawn = 0;
    WinPoint p = on_top(b);
    press(p, 1);
    ASSERT_TRUE(test_pump_until([] { return !camera_is_moving(); }, 10.0));
    EXPECT_LE(frames_drawn, 3);
    // The release after it starts nothing new.
    release(p, 1, GDK_BUTTON1_MASK);
    EXPECT_FALSE(camera_is_moving());
    ASSERT_TRUE(test_wait_settled(30.0));
    EXPECT_EQ(view_node, a);
}

TEST_F(Input, HoverOutlinesAndNamesTheNodeAndLeaveClearsBoth) {
    move(on_top(b));
    int strong = -1;
    EXPECT_EQ(geometry_highlighted_node(&strong), b);
    EXPECT_EQ(strong, 1);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), shown_path(b));

    // The root's floor, between its children, belongs to an open
    // directory: named, not outlined.
    WinPoint floor;
    ASSERT_TRUE(find_floor(root, &floor));
    move(floor);
    EXPECT_EQ(geometry_highlighted_node(nullptr), nullptr);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), shown_path(root));
    // Pressed, it is outlined after all: a release there flies to it.
    press(floor, 1);
    EXPECT_EQ(geometry_highlighted_node(nullptr), root);
    release(floor, 1, GDK_BUTTON1_MASK);
    ASSERT_TRUE(test_wait_settled(30.0));

    move(on_top(a));
    ASSERT_EQ(geometry_highlighted_node(nullptr), a);
    leave();
    EXPECT_EQ(geometry_highlighted_node(nullptr), nullptr);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), "");
    EXPECT_EQ(cursor_glyph(), -1);
}

TEST_F(Input, ButtonTwoDragDolliesTheCamera) {
    move(on_top(a));
    ASSERT_EQ(geometry_highlighted_node(nullptr), a);
    WinPoint p = on_top(a);
    press(p, 2);
    // The press alone clears the outline and the status text.
    EXPECT_EQ(geometry_highlighted_node(nullptr), nullptr);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), "");

    struct Step {
        int dy;
        double factor;  // distance changes by -0.5 dy distance / 256
    };
    const Step steps[] = {{40, 1 - 20.0 / 256}, {-80, 1 + 40.0 / 256}};
    for (const Step &s : steps) {
        double before = camera.distance;
        p.y += s.dy;
        move(p, GDK_BUTTON2_MASK);
        EXPECT_NEAR(camera.distance, before * s.factor, 1e-6 * before) << "dy " << s.dy;
        EXPECT_EQ(cursor_glyph(), 42);
    }
    // Leaving mid-drag gives the default pointer back at once.
    leave();
    EXPECT_EQ(cursor_glyph(), -1);
    release(p, 2, GDK_BUTTON2_MASK);
    EXPECT_EQ(cursor_glyph(), -1);
    EXPECT_FALSE(camera_is_moving());
}

TEST_F(Input, CtrlButtonOneDragRevolvesAndNeverClicks) {
    WinPoint p = on_top(a);
    press(p, 1, GDK_CONTROL_MASK);
    double azimuth = camera.azimuth, elevation = camera.elevation;
    p.x += 20;
    p.y -= 10;
    move(p, GDK_BUTTON1_MASK | GDK_CONTROL_MASK);
    double expected_azimuth = std::fmod(azimuth - 10.0 + 360.0, 360.0);
    EXPECT_NEAR(camera.azimuth, expected_azimuth, 1e-9);
    EXPECT_NEAR(camera.elevation, std::clamp(elevation - 5.0, 1.0, 90.0), 1e-9);
    EXPECT_EQ(cursor_glyph(), 52);
    release(p, 1, GDK_BUTTON1_MASK | GDK_CONTROL_MASK);
    EXPECT_FALSE(camera_is_moving());
    EXPECT_EQ(cursor_glyph(), -1);
    EXPECT_EQ(view_node, root);

    // A Ctrl click without movement does not fly either.
    press(on_top(b), 1, GDK_CONTROL_MASK);
    release(on_top(b), 1, GDK_BUTTON1_MASK | GDK_CONTROL_MASK);
    EXPECT_FALSE(camera_is_moving());
}

TEST_F(Input, ButtonThreeOpensTheNodesMenuAndShowsItInTheFileList) {
    press(on_top(b), 3);
    std::vector<std::string> items = context_menu_items();
    EXPECT_EQ(items, (std::vector<std::string>{"Look at", "Open", "Open Containing Folder",
                                               "Copy Path", "Properties"}));
    EXPECT_EQ(file_pane_selected(), b);
    release(on_top(b), 3, GDK_BUTTON3_MASK);
    EXPECT_FALSE(camera_is_moving());
    GtkWidget *grab = gtk_grab_get_current();
    if (grab && GTK_IS_MENU_SHELL(grab)) gtk_menu_shell_cancel(GTK_MENU_SHELL(grab));
}

TEST_F(Input, TheSplashScreenIgnoresThePointer) {
    current_mode = Splash;
    move(on_top(b));
    WinPoint p = on_top(b);
    press(p, 1);
    release(p, 1, GDK_BUTTON1_MASK);
    current_mode = MapV;
    EXPECT_EQ(geometry_highlighted_node(nullptr), nullptr);
    EXPECT_EQ(statusbar_shown(SB_RIGHT), "");
    EXPECT_FALSE(camera_is_moving());
}

// Last: it replaces the tree the other cases use.
TEST_F(Input, AClickArmedBeforeANewRootIsLoadedFiresNothing) {
    WinPoint p = on_top(a);
    press(p, 1);
    ASSERT_EQ(geometry_highlighted_node(nullptr), a);
    // The pressed node's tree goes away under the held button.
    TempTree other;
    other.file("z", 1000);
    load_root(other.root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    GNode *viewed = view_node;
    release(p, 1, GDK_BUTTON1_MASK);
    EXPECT_FALSE(camera_is_moving());
    EXPECT_EQ(view_node, viewed);
}

}  // namespace
