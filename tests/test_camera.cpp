// The camera on a real scanned tree in the real main window, with its morphs
// run by the real animation engine on a clock the test sets.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/window.h"

namespace {

TempTree *tree;
bool booted = false;
// The engine's clock runs with real time plus an offset the test moves on:
// time keeps flowing, so the panes' own short animations end inside the
// main-loop iterations they run, and a test still jumps to any moment of a
// flight.
double clock_offset = 0.0;

// The last time the engine read, and the first one it reads after a mark.
double last_read = 0.0, read_after_mark = -1.0;
bool marked = false;
// When the flight started by timed_look_at began (engine time).
double flight_start = 0.0;

// While set (>= 0), the clock stands at that time: samples along a flight
// are then taken exactly where asked, however late the frame comes.
double frozen_time = -1.0;

double test_clock() {
    last_read = frozen_time >= 0.0 ? frozen_time : now_seconds() + clock_offset;
    if (marked) {
        read_after_mark = last_read;
        marked = false;
    }
    return last_read;
}

GNode *node_at(const std::string &rel) {
    return node_by_path(rel.empty() ? tree->root().c_str() : tree->path(rel).c_str());
}

// Passes run from the engine's own idle source, as in the program: a
// callback that processes pending events (the panes do) then cannot
// re-enter the pass it runs in.
int frames_drawn = 0;
// Off while a test has written layout values by hand: drawing a mode
// recomputes some of them.
bool draw_frames = true;
// Runs once inside the next frame: after that pass's morph step, before its
// scheduled events.
void (*frame_action)() = nullptr;

void counting_frame() {
    frames_drawn++;
    if (draw_frames) viewport_draw_frame();
    if (auto action = frame_action) {
        frame_action = nullptr;
        action();
    }
}

// Runs the main loop until one more frame is drawn or nothing is left.
void next_frame() {
    int n = frames_drawn;
    for (int i = 0; i < 1000000 && frames_drawn == n && anim_idle_active(); i++)
        gtk_main_iteration_do(FALSE);
}

// Moves the clock to `t` (engine time) and runs up to the next frame.
void run_until(double t) {
    clock_offset += t - (now_seconds() + clock_offset);
    next_frame();
}

// Moves the clock on and runs the main loop up to the next frame.
void advance(double seconds) {
    clock_offset += seconds;
    next_frame();
}

// Lets every flight land, and whatever the panes glide after it: each
// iteration runs at a time far past any duration.
void land() {
    for (int i = 0; i < 10000 && anim_idle_active(); i++) {
        clock_offset += 10.0;
        gtk_main_iteration_do(FALSE);
    }
}

void fly_to(GNode *node) {
    camera_look_at_auto(node);
    land();
}

// Starts a flight and returns its duration, read from the linear progress
// one pass later; the clock is set back so the flight runs on from its start.
// Wall-clock seconds as doubles resolve about 2e-7 s today, so a duration
// read back this way is good to about 1e-5 s.
double timed_look_at(GNode *node, MorphKind kind = EASE_IN_OUT_COS, double duration = 0.0) {
    camera_look_at(node, kind, duration);
    // The progress morph starts last, at the last time read.
    double t0 = flight_start = last_read;
    marked = true;
    advance(0.25);
    double elapsed = read_after_mark - t0;
    clock_offset -= 0.25;
    double p = camera.flight_progress;
    return p > 0.0 ? elapsed / p : 0.0;
}

std::vector<GNode *> history() {
    std::vector<GNode *> out;
    for (GList *l = visit_history; l; l = l->next) out.push_back(static_cast<GNode *>(l->data));
    return out;
}

struct Vec {
    double x, y, z;
};

double dist(const Vec &a, const Vec &b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// The eye's world position as the viewport's camera transform places it:
// the inverse of the modelview matrix applied to the origin.
Vec eye_from_gl() {
    viewport_apply_camera();
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    double t[3] = {m[12], m[13], m[14]};
    Vec e;
    double *out[3] = {&e.x, &e.y, &e.z};
    for (int k = 0; k < 3; k++)
        *out[k] = -(m[k * 4 + 0] * t[0] + m[k * 4 + 1] * t[1] + m[k * 4 + 2] * t[2]);
    return e;
}

bool controls_insensitive() {
    for (GList *l = window_access_widgets(); l; l = l->next)
        if (gtk_widget_get_sensitive(GTK_WIDGET(l->data))) return false;
    return true;
}

GtkToggleButton *birdseye_toggle() {
    // Access list order: change root, three colour items, back, root,
    // parent, bird's-eye, then the scroll bars.
    return GTK_TOGGLE_BUTTON(g_list_nth_data(window_access_widgets(), 7));
}

std::vector<GNode *> history_after_boot;
bool controls_after_boot = false;
bool at_root_after_boot = false, moving_after_boot = true, user_moved_after_boot = true;

void boot() {
    if (booted) return;
    booted = true;
    test_gtk_init();
    tree = new TempTree();
    tree->file("media/big.bin", 200000);
    tree->file("media/small.txt", 300);
    tree->file("docs/a.txt", 300);
    tree->file("docs/b.txt", 5000);
    tree->file("docs/c.txt", 20000);
    tree->file("docs/d.txt", 40000);
    tree->file("src/main.c", 60000);
    tree->file("src/util.c", 30000);
    tree->file("src/deep/x.c", 1000);
    tree->file("src/deep/y.c", 400);
    tree->file("tiny1", 10);
    tree->file("tiny2", 20);
    // Equal files pack into a grid whose far corners are many framing
    // distances apart.
    for (int i = 0; i < 64; i++) tree->file("grid/f" + std::to_string(i), 1000);
    test_app_boot(tree->root().c_str(), MapV);
    test_wait_settled(60.0);
    history_after_boot = history();
    controls_after_boot = controls_sensitive();
    at_root_after_boot = view_node == root_dnode();
    moving_after_boot = camera_is_moving();
    user_moved_after_boot = camera.user_moved;
}

class CameraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { boot(); }

    void SetUp() override {
        ASSERT_EQ(current_mode, MapV);
        anim_set_clock(test_clock);
        anim_set_frame_hook(counting_frame);
        land();
    }

    void TearDown() override {
        if (!tree) return;
        land();
        anim_set_clock(nullptr);
        anim_set_frame_hook(nullptr);
    }

    // Starts a test from the root with an empty history.
    void from_root() {
        fly_to(root_dnode());
        g_list_free(visit_history);
        visit_history = nullptr;
    }
};

struct CameraState {
    double azimuth, elevation, distance, near_clip, far_clip, target[3];
};

CameraState snapshot() {
    return {camera.azimuth,  camera.elevation,
            camera.distance, camera.near_clip,
            camera.far_clip, {camera.target[0], camera.target[1], camera.target[2]}};
}

void expect_same_camera(const CameraState &a, const CameraState &b, int target_fields = 3) {
    EXPECT_DOUBLE_EQ(a.azimuth, b.azimuth);
    EXPECT_DOUBLE_EQ(a.elevation, b.elevation);
    EXPECT_DOUBLE_EQ(a.distance, b.distance);
    EXPECT_DOUBLE_EQ(a.near_clip, b.near_clip);
    EXPECT_DOUBLE_EQ(a.far_clip, b.far_clip);
    for (int i = 0; i < target_fields; i++) EXPECT_DOUBLE_EQ(a.target[i], b.target[i]) << i;
}

struct Adj {
    double lower, upper, value, step, page, page_size;
    bool operator==(const Adj &) const = default;
};

Adj adj_values(GtkAdjustment *a) {
    return {gtk_adjustment_get_lower(a),          gtk_adjustment_get_upper(a),
            gtk_adjustment_get_value(a),          gtk_adjustment_get_step_increment(a),
            gtk_adjustment_get_page_increment(a), gtk_adjustment_get_page_size(a)};
}

// Moves a scroll bar as a person would, to `fraction` of its range; the
// value changes and the handlers run. Returns the new value.
double scroll_to(GtkAdjustment *a, double fraction) {
    double lower = gtk_adjustment_get_lower(a);
    double range = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a) - lower;
    EXPECT_GT(range, 1.0) << "nothing to scroll";
    gtk_adjustment_set_value(a, lower + fraction * range);
    return gtk_adjustment_get_value(a);
}

TEST_F(CameraTest, OpeningFlightLandsOnRootWithoutHistory) {
    EXPECT_TRUE(history_after_boot.empty());
    EXPECT_TRUE(controls_after_boot);
    EXPECT_TRUE(at_root_after_boot);
    EXPECT_FALSE(moving_after_boot);
    EXPECT_FALSE(user_moved_after_boot);
}

TEST_F(CameraTest, MapVRootIsSeenFromFiftyTwoAndAHalfDegrees) {
    GNode *root = root_dnode();
    fly_to(node_at("docs/c.txt"));
    fly_to(root);
    const MapVGeom &g = MAPV_GEOM(root);
    // The laid-out root lies centred on the origin, so it is seen straight
    // along +x; off-centre places are the hand-laid test's.
    EXPECT_DOUBLE_EQ(camera.elevation, 52.5);
    EXPECT_DOUBLE_EQ(camera.azimuth, 270.0);
    EXPECT_DOUBLE_EQ(camera.target[0], 0.0);
    EXPECT_DOUBLE_EQ(camera.target[1], 0.0);
    EXPECT_DOUBLE_EQ(g.c0.x, -g.c1.x);
    EXPECT_DOUBLE_EQ(g.c0.y, -g.c1.y);
    // The top face of the root, raised by half the expanded contents on it.
    double top = mapv_node_base_z(root) + g.height;
    EXPECT_DOUBLE_EQ(camera.target[2], top + mapv_stack_height(root) / 2.0);
    EXPECT_GT(camera.target[2], top);
    // The flight's end put the controls back and the panes on the node.
    EXPECT_TRUE(controls_sensitive());
    EXPECT_FALSE(camera_is_moving());
}

TEST_F(CameraTest, MapVDirectoryFacesTiltWithTheirPlaceInTheParent) {
    // Nodes at the far side (larger y) of their parent are seen from higher.
    GNode *near_file = node_at("docs/a.txt"), *far_file = node_at("docs/c.txt");
    ASSERT_LT(MAPV_GEOM(near_file).c1.y, MAPV_GEOM(far_file).c1.y);
    fly_to(near_file);
    double near_elevation = camera.elevation;
    fly_to(far_file);
    EXPECT_GT(camera.elevation, near_elevation);
    EXPECT_GE(near_elevation, 45.0);
    EXPECT_LE(camera.elevation, 60.0);
}

TEST_F(CameraTest, MapVAutomaticDurationsFollowTheEyeTravel) {
    const char *from_nodes[] = {nullptr,        "",           "media/big.bin",
                                "docs",         "docs/a.txt", "src",
                                "src/deep/x.c", "grid/f0",    "tiny1"};
    const char *to_nodes[] = {"", "docs/a.txt", "src/deep/y.c", "grid/f0", "grid/f62", "tiny2"};
    GNode *root = root_dnode();
    const MapVGeom &rg = MAPV_GEOM(root);
    double diagonal = std::hypot(rg.c1.x - rg.c0.x, rg.c1.y - rg.c0.y);
    bool saw_min = false, saw_max = false, saw_between = false;
    for (const char *from : from_nodes) {
        for (const char *to : to_nodes) {
            SCOPED_TRACE(std::string(from ? from : "(opening placement)") + " -> " + to);
            if (from) {
                fly_to(node_at(from));
            } else {
                // Far out and level, as before the opening flight.
                camera_init(MapV, true);
            }
            Vec eye0 = eye_from_gl();
            double d = timed_look_at(node_at(to));
            land();
            Vec eye1 = eye_from_gl();
            double expected =
                std::clamp(4.0 * std::sqrt(dist(eye0, eye1) / diagonal), 0.5, 4.0);
            EXPECT_NEAR(d, expected, 1e-5);
            saw_min |= d < 0.5 + 1e-6;
            saw_max |= d > 4.0 - 1e-6;
            saw_between |= d > 0.6 && d < 3.9;
        }
    }
    EXPECT_TRUE(saw_min);
    EXPECT_TRUE(saw_max);
    EXPECT_TRUE(saw_between);
}

TEST_F(CameraTest, GivenDurationIsKept) {
    EXPECT_NEAR(timed_look_at(node_at("src/deep/x.c"), EASE_LINEAR, 0.75), 0.75, 1e-5);
    land();
    EXPECT_NEAR(timed_look_at(node_at("tiny1"), EASE_OUT_QUAD, 9.0), 9.0, 1e-4);
}

// Flies to `to` and samples the distance at n evenly spaced moments.
std::vector<double> sample_distances(GNode *to, int n = 40) {
    double d = timed_look_at(to);
    std::vector<double> out;
    for (int i = 1; i <= n; i++) {
        frozen_time = flight_start + d * i / n;
        next_frame();
        out.push_back(camera.distance);
    }
    clock_offset = frozen_time - now_seconds();
    frozen_time = -1.0;
    return out;
}

TEST_F(CameraTest, MapVLongJumpClimbsAndShortMoveDoesNot) {
    // Opposite corners of the grid: the eye's horizontal travel is many
    // times either framing distance.
    GNode *a = node_at("grid/f0"), *b = node_at("grid/f62");
    fly_to(b);
    double d_b = camera.distance;
    Vec eye_b = eye_from_gl();
    fly_to(a);
    double d_a = camera.distance;
    Vec eye_a = eye_from_gl();
    double hd = std::hypot(eye_b.x - eye_a.x, eye_b.y - eye_a.y);
    ASSERT_GT(hd, 3.0 * std::max(d_a, d_b));

    std::vector<double> dist_samples = sample_distances(b);
    double peak = 1.2 * std::max(d_b, hd);
    size_t top =
        std::max_element(dist_samples.begin(), dist_samples.end()) - dist_samples.begin();
    EXPECT_NEAR(dist_samples[top], peak, 1e-3 * peak);
    EXPECT_NEAR(double(top + 1) / dist_samples.size(), 0.5, 0.05);
    for (size_t i = 1; i <= top; i++) EXPECT_GE(dist_samples[i], dist_samples[i - 1]);
    for (size_t i = top + 1; i < dist_samples.size(); i++)
        EXPECT_LE(dist_samples[i], dist_samples[i - 1]);
    land();
    EXPECT_DOUBLE_EQ(camera.distance, d_b);
    EXPECT_DOUBLE_EQ(camera.near_clip, 0.5 * d_b);
    EXPECT_DOUBLE_EQ(camera.far_clip, 64.0 * d_b);

    // A short move between neighbours of different sizes: the distance
    // moves one way only.
    fly_to(node_at("src/deep/y.c"));
    d_b = camera.distance;
    Vec eye_y = eye_from_gl();
    GNode *c = node_at("src/deep/x.c");
    std::vector<double> short_samples = sample_distances(c);
    land();
    double d_c = camera.distance;
    Vec eye_x = eye_from_gl();
    ASSERT_LT(std::hypot(eye_x.x - eye_y.x, eye_x.y - eye_y.y), 3.0 * std::max(d_b, d_c));
    ASSERT_NE(d_c, d_b);
    for (size_t i = 1; i < short_samples.size(); i++) {
        if (d_c > d_b)
            EXPECT_GE(short_samples[i], short_samples[i - 1]);
        else
            EXPECT_LE(short_samples[i], short_samples[i - 1]);
        EXPECT_LE(short_samples[i], std::max(d_b, d_c) + 1e-9);
    }
}

TEST_F(CameraTest, FinishingAClimbLandsTheFirstHalfAtOnceAndShowsTheDescent) {
    GNode *to = node_at("grid/f62");
    fly_to(to);
    CameraState landed = snapshot();
    fly_to(node_at("grid/f0"));
    timed_look_at(to);
    camera_finish_moves();
    next_frame();
    // Every head morph has landed: angles and target are final, while the
    // distance stands at its peak with the descent still queued.
    EXPECT_DOUBLE_EQ(camera.azimuth, landed.azimuth);
    EXPECT_DOUBLE_EQ(camera.target[0], landed.target[0]);
    EXPECT_DOUBLE_EQ(camera.target[1], landed.target[1]);
    EXPECT_GT(camera.distance, 3.0 * landed.distance);
    EXPECT_FALSE(camera_is_moving());
    // The descent runs on after the flight's own bookkeeping has ended.
    land();
    expect_same_camera(snapshot(), landed);

    // What the screen shows is what a fresh frame of the landed camera
    // draws, and the scroll bars hold the landed camera's values.
    Screenshot shown = test_screenshot(viewport_area);
    Adj x = adj_values(camera_x_adjustment()), y = adj_values(camera_y_adjustment());
    viewport_draw_frame();
    glFinish();
    gdk_display_sync(gdk_display_get_default());
    Screenshot fresh = test_screenshot(viewport_area);
    ASSERT_GT(fresh.width, 0);
    EXPECT_TRUE(shown.width == fresh.width && shown.rgb == fresh.rgb);
    camera_update_scrollbars(true);
    EXPECT_EQ(x, adj_values(camera_x_adjustment()));
    EXPECT_EQ(y, adj_values(camera_y_adjustment()));
}

TEST_F(CameraTest, HistoryRecordsTheNodesLeftBehind) {
    from_root();
    GNode *v = root_dnode(), *a = node_at("docs"), *b = node_at("src/main.c"),
          *c = node_at("tiny1");
    fly_to(a);
    fly_to(b);
    fly_to(c);
    EXPECT_EQ(history(), (std::vector<GNode *>{b, a, v}));
    // Looking at the node already in view records nothing.
    fly_to(c);
    EXPECT_EQ(history(), (std::vector<GNode *>{b, a, v}));

    camera_back();
    EXPECT_EQ(view_node, b);
    EXPECT_EQ(history(), (std::vector<GNode *>{a, v}));
    land();
    camera_back();
    EXPECT_EQ(view_node, a);
    EXPECT_EQ(history(), (std::vector<GNode *>{v}));
    land();
    camera_back();
    camera_back();  // empty history: nothing happens
    land();
    EXPECT_EQ(view_node, v);
    EXPECT_TRUE(history().empty());
}

TEST_F(CameraTest, ModeSwitchFlightKeepsHistoryAndNode) {
    from_root();
    GNode *a = node_at("docs"), *b = node_at("src/deep/x.c");
    fly_to(a);
    fly_to(b);
    std::vector<GNode *> before = history();
    switch_mode(MapV);
    // One frame later the switch flies one second to the node in view.
    next_frame();
    ASSERT_TRUE(camera_is_moving());
    EXPECT_TRUE(controls_insensitive());
    land();
    EXPECT_EQ(view_node, b);
    EXPECT_EQ(history(), before);
    EXPECT_TRUE(controls_sensitive());
}

TEST_F(CameraTest, SwitchIntoTreeVApproachesTheNodeInView) {
    from_root();
    GNode *a = node_at("src"), *b = node_at("src/util.c");
    fly_to(a);
    fly_to(b);
    std::vector<GNode *> before = history();
    switch_mode(TreeV);
    next_frame();
    ASSERT_TRUE(camera_is_moving());
    land();
    EXPECT_EQ(current_mode, TreeV);
    EXPECT_EQ(view_node, b);
    EXPECT_EQ(history(), before);
    EXPECT_TRUE(controls_sensitive());
    // Landed where a look-at of the node puts the camera.
    CameraState approached = snapshot();
    fly_to(node_at("tiny1"));
    fly_to(b);
    expect_same_camera(snapshot(), approached);

    switch_mode(MapV);
    land();
    EXPECT_EQ(current_mode, MapV);
    EXPECT_EQ(view_node, b);
}

TEST_F(CameraTest, DollyAndRevolveStayInTheirLimits) {
    fly_to(node_at("docs"));
    camera_dolly(256.0);
    double doubled = camera.distance;
    camera_dolly(-128.0);
    EXPECT_DOUBLE_EQ(camera.distance, doubled / 2.0);
    camera_dolly(-1e9);
    EXPECT_DOUBLE_EQ(camera.distance, 16.0);
    EXPECT_DOUBLE_EQ(camera.near_clip, 8.0);
    EXPECT_DOUBLE_EQ(camera.far_clip, 1024.0);
    EXPECT_TRUE(camera.user_moved);

    struct {
        double azimuth, d_azimuth, expected;
    } turns[] = {
        {10.0, 20.0, 350.0}, {350.0, -20.0, 10.0},  {0.0, -360.0, 360.0},
        {100.0, 820.0, 0.0}, {100.0, -700.0, 80.0}, {5.0, 725.0, 0.0},
    };
    for (const auto &t : turns) {
        camera.azimuth = t.azimuth;
        camera_revolve(t.d_azimuth, 0.0);
        EXPECT_NEAR(camera.azimuth, t.expected, 1e-9) << t.azimuth << " - " << t.d_azimuth;
        EXPECT_GE(camera.azimuth, 0.0);
        EXPECT_LE(camera.azimuth, 360.0);
    }
    struct {
        double elevation, d_elevation, expected;
    } tilts[] = {
        {45.0, 100.0, 90.0}, {45.0, -100.0, 1.0}, {1.0, -0.5, 1.0}, {30.0, 15.0, 45.0}};
    for (const auto &t : tilts) {
        camera.elevation = t.elevation;
        camera_revolve(0.0, t.d_elevation);
        EXPECT_DOUBLE_EQ(camera.elevation, t.expected) << t.elevation << " + " << t.d_elevation;
    }
    // A look-at takes the view back from the user.
    fly_to(node_at("tiny1"));
    EXPECT_FALSE(camera.user_moved);
}

TEST_F(CameraTest, BirdseyeOffReturnsExactlyEvenAfterScrolling) {
    fly_to(node_at("src/main.c"));
    CameraState saved = snapshot();
    GtkToggleButton *toggle = birdseye_toggle();
    gtk_toggle_button_set_active(toggle, TRUE);
    EXPECT_TRUE(camera_birdseye_active());
    EXPECT_TRUE(controls_insensitive());
    land();
    GNode *root = root_dnode();
    const MapVGeom &rg = MAPV_GEOM(root);
    EXPECT_DOUBLE_EQ(camera.elevation, 90.0);
    EXPECT_DOUBLE_EQ(camera.azimuth, 270.0);
    // Straight above the middle of the root, whose footprint holds all,
    // far above the highest block.
    EXPECT_NEAR(camera.target[0], (rg.c0.x + rg.c1.x) / 2.0, 1e-9 * (rg.c1.x - rg.c0.x));
    EXPECT_NEAR(camera.target[1], (rg.c0.y + rg.c1.y) / 2.0, 1e-9 * (rg.c1.y - rg.c0.y));
    EXPECT_DOUBLE_EQ(camera.target[2], 0.0);
    EXPECT_GT(camera.distance - camera.near_clip, rg.height + mapv_stack_height(root));
    EXPECT_TRUE(controls_sensitive());

    // The whole tree is in view: closer, there is room to scroll.
    camera_dolly(-160.0);
    GtkAdjustment *x = camera_x_adjustment(), *y = camera_y_adjustment();
    scroll_to(x, 0.2);
    scroll_to(y, 0.7);
    ASSERT_NE(camera.target[0], saved.target[0]);
    ASSERT_NE(camera.target[1], saved.target[1]);
    // Scrolling in the bird's-eye view keeps it straight from above.
    EXPECT_DOUBLE_EQ(camera.azimuth, 270.0);
    EXPECT_DOUBLE_EQ(camera.elevation, 90.0);

    gtk_toggle_button_set_active(toggle, FALSE);
    EXPECT_FALSE(camera_birdseye_active());
    land();
    expect_same_camera(snapshot(), saved);
    EXPECT_EQ(view_node, node_at("src/main.c"));
}

TEST_F(CameraTest, LookAtEndsBirdseyeWithoutReturnFlight) {
    fly_to(node_at("docs"));
    GtkToggleButton *toggle = birdseye_toggle();
    gtk_toggle_button_set_active(toggle, TRUE);
    land();
    GNode *target = node_at("tiny2");
    fly_to(target);
    EXPECT_FALSE(camera_birdseye_active());
    EXPECT_FALSE(gtk_toggle_button_get_active(toggle));
    EXPECT_LT(camera.elevation, 90.0);
    // Where a direct flight to the node would end.
    CameraState landed = snapshot();
    fly_to(node_at("docs"));
    fly_to(target);
    expect_same_camera(snapshot(), landed);
}

TEST_F(CameraTest, ScrollBarsFollowTheCameraWithoutSteeringIt) {
    GtkAdjustment *x = camera_x_adjustment(), *y = camera_y_adjustment();
    ASSERT_TRUE(x && y);
    fly_to(node_at("docs/a.txt"));
    Adj x0 = adj_values(x);
    double duration = timed_look_at(node_at("src/main.c"));
    double begin = flight_start;
    // During the flight the scroll bars move between their start and end.
    bool moved = false;
    for (int i = 1; i < 10; i++) {
        run_until(begin + duration * i / 10.0);
        EXPECT_FALSE(camera.user_moved);
        moved |= adj_values(x).value != x0.value;
    }
    EXPECT_TRUE(moved);
    land();
    EXPECT_FALSE(camera.user_moved);
    // At rest the page is the width seen at the target, centred on it.
    double vis = 2.0 * camera.distance * std::tan(camera.fov * 0.5 * M_PI / 180.0);
    EXPECT_NEAR(gtk_adjustment_get_page_size(x), vis, 1e-6 * vis);
    EXPECT_NEAR(gtk_adjustment_get_value(x) + vis / 2.0, camera.target[0], 1e-6 * vis);
    EXPECT_NEAR(gtk_adjustment_get_value(y) + vis / 2.0, -camera.target[1], 1e-6 * vis);
    camera_update_scrollbars(true);
    EXPECT_FALSE(camera.user_moved);
}

TEST_F(CameraTest, ScrollingMapVMovesTargetAndRoundTrips) {
    GtkAdjustment *x = camera_x_adjustment(), *y = camera_y_adjustment();
    fly_to(node_at("src"));
    double page = gtk_adjustment_get_page_size(x);
    double vx = scroll_to(x, 0.25);
    EXPECT_TRUE(camera.user_moved);
    EXPECT_DOUBLE_EQ(camera.target[0], vx + page / 2.0);
    // Turned with the target's place across the root, tilted with the
    // place in the viewed node's parent.
    const MapVGeom &root = MAPV_GEOM(root_dnode());
    double width = root.c1.x - root.c0.x;
    EXPECT_NEAR(camera.azimuth, 270.0 + 45.0 * (vx + page / 2.0) / width, 1e-9);
    double vy = scroll_to(y, 0.8);
    EXPECT_DOUBLE_EQ(camera.target[1], -(vy + gtk_adjustment_get_page_size(y) / 2.0));
    const MapVGeom &parent = MAPV_GEOM(view_node->parent);
    EXPECT_NEAR(camera.elevation,
                45.0 + 15.0 * (camera.target[1] - parent.c0.y) / (parent.c1.y - parent.c0.y),
                1e-9);
    // The camera written back to the scroll bars gives the same positions.
    camera_update_scrollbars(true);
    EXPECT_NEAR(gtk_adjustment_get_value(x), vx, 1e-9 * page);
    EXPECT_NEAR(gtk_adjustment_get_value(y), vy, 1e-9 * page);
}

TEST_F(CameraTest, ThrottledUpdatesWriteValuesWithoutNotifying) {
    GtkAdjustment *x = camera_x_adjustment();
    fly_to(node_at("docs"));
    int changed = 0;
    gulong id =
        g_signal_connect_swapped(x, "changed", G_CALLBACK(+[](int *n) { ++*n; }), &changed);
    // Past the rate limit of the last notification, then twice at one
    // moment.
    frozen_time = last_read + 1.0;
    camera_update_scrollbars(false);
    int after_first = changed;
    camera.target[0] += 0.05 * gtk_adjustment_get_page_size(x);
    camera_update_scrollbars(false);
    int after_second = changed;
    double value = gtk_adjustment_get_value(x);
    camera_update_scrollbars(true);
    int after_forced = changed;
    clock_offset += frozen_time - (now_seconds() + clock_offset);
    frozen_time = -1.0;
    g_signal_handler_disconnect(x, id);
    EXPECT_GT(after_first, 0);
    EXPECT_EQ(after_second, after_first);
    EXPECT_NEAR(value + gtk_adjustment_get_page_size(x) / 2.0, camera.target[0], 1e-6);
    EXPECT_GT(after_forced, after_second);
    EXPECT_FALSE(camera.user_moved);
}

TEST_F(CameraTest, OtherLabelsDoNotSteer) {
    fly_to(node_at("docs"));
    CameraState before = snapshot();
    for (const char *label : {"z_axis", "", "x_axis2"})
        camera_scrollbar_moved(camera_x_adjustment(), const_cast<char *>(label));
    camera_scrollbar_moved(camera_x_adjustment(), nullptr);
    expect_same_camera(snapshot(), before);
    EXPECT_FALSE(camera.user_moved);
}

}  // namespace

namespace {

// TreeV and DiscV with layout values written by hand into the scanned
// tree. Frames are not drawn, since drawing a mode recomputes parts of its
// layout; MapV is laid out afresh afterwards.
class HandLayoutTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        if (IsSkipped()) return;
        draw_frames = false;
        saved_core_radius = treev_core_radius;
    }

    void TearDown() override {
        if (!tree) return;
        land();
        current_mode = MapV;
        treev_core_radius = saved_core_radius;
        geometry_init(MapV);
        draw_frames = true;
        fly_to(root_dnode());
        g_list_free(visit_history);
        visit_history = nullptr;
        CameraTest::TearDown();
    }

    // The root's platform at radius 10240 spans 30 degrees around +y; its
    // children stand on it in rows of three, 384 apart.
    void treev_layout() {
        treev_core_radius = 8192.0;
        GNode *top = tree_top, *root = root_dnode();
        TREEV_GEOM(top).platform_theta = 90.0;
        TREEV_GEOM(top).platform_depth = 0.0;
        TREEV_DIR_GEOM(top) = {0.0, 0.0, 0.0};
        TREEV_GEOM(root) = {256.0, 0.0, 64.0, 0.0, 1664.0};
        TREEV_DIR_GEOM(root) = {30.0, 158.2, 0.0};
        int i = 0;
        for (GNode *c = root->children; c; c = c->next, i++) {
            double size = double(NODE_DESC(c)->size);
            if (NODE_IS_DIR(c)) size += double(DIR_NODE_DESC(c)->subtree_size);
            TREEV_GEOM(c) = {256.0 + 384.0 * (i / 3), 10.0 - 10.0 * (i % 3), std::sqrt(size),
                             0.0, 512.0};
            if (NODE_IS_DIR(c)) TREEV_DIR_GEOM(c) = {20.0, 158.2, 0.0};
        }
        current_mode = TreeV;
    }

    // Footprints placed off the origin: the root 12000 wide and 10000 deep,
    // its centre at (3000, 0); "docs" and "media" on it, two files in docs.
    void mapv_layout() {
        auto place = [](GNode *n, double x0, double y0, double x1, double y1) {
            MAPV_GEOM(n).c0 = {x0, y0};
            MAPV_GEOM(n).c1 = {x1, y1};
        };
        place(root_dnode(), -3000.0, -5000.0, 9000.0, 5000.0);
        place(node_at("docs"), -2000.0, 1000.0, 4000.0, 4000.0);
        place(node_at("docs/a.txt"), -1800.0, 1200.0, -1200.0, 1800.0);
        place(node_at("docs/c.txt"), 3000.0, 3400.0, 3800.0, 3900.0);
        place(node_at("media"), -2900.0, -4900.0, -1100.0, -2100.0);
    }

    // Discs: the root of radius 1000 at the origin, its children around it.
    void discv_layout() {
        GNode *top = tree_top, *root = root_dnode();
        DISCV_GEOM(top) = {0.0, 0.0, {0.0, -1000.0}, 0.0};
        DISCV_GEOM(root) = {1000.0, 0.0, {0.0, 1000.0}, 0.0};
        int i = 0;
        for (GNode *c = root->children; c; c = c->next, i++) {
            double theta = i * 40.0 * M_PI / 180.0;
            DISCV_GEOM(c) = {50.0 + 10.0 * i,
                             i * 40.0,
                             {1500.0 * std::cos(theta), 1500.0 * std::sin(theta)},
                             0.0};
            for (GNode *g = c->children; g; g = g->next)
                DISCV_GEOM(g) = {5.0, 0.0, {0.0, 80.0}, 0.0};
        }
        current_mode = DiscV;
    }

    double saved_core_radius = 0.0;
};

// Turned by the node's centre across the root's width, tilted by its
// centre's place across the depth of its parent (the root: 52.5 always).
TEST_F(HandLayoutTest, MapVAnglesFollowThePlaceAcrossTheRootAndInTheParent) {
    mapv_layout();
    const struct {
        const char *node;
        double azimuth, elevation;
    } cases[] = {
        {"", 281.25, 52.5},             // centre x 3000 of 12000
        {"docs", 273.75, 56.25},        // (1000, 2500); 7500 of the root's 10000
        {"docs/a.txt", 264.375, 47.5},  // (-1500, 1500); 500 of docs' 3000
        {"docs/c.txt", 282.75, 58.25},  // (3400, 3650); 2650 of 3000
        {"media", 262.5, 47.25},        // (-2000, -3500); 1500 of 10000
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(*c.node ? c.node : "the root");
        fly_to(node_at(c.node));
        EXPECT_DOUBLE_EQ(camera.azimuth, c.azimuth);
        EXPECT_DOUBLE_EQ(camera.elevation, c.elevation);
    }
}

TEST_F(HandLayoutTest, TreeVAutomaticDurationsFollowTheEyeTravel) {
    treev_layout();
    struct {
        const char *from, *to;
    } flights[] = {
        {nullptr, ""},      {nullptr, "tiny1"}, {"", "tiny1"}, {"tiny1", "tiny2"},
        {"tiny2", "tiny2"}, {"docs", "tiny1"},  {"tiny1", ""}, {"grid", "media"},
    };
    bool saw_min = false, saw_max = false, saw_between = false;
    for (const auto &f : flights) {
        SCOPED_TRACE(std::string(f.from ? f.from : "(opening placement)") + " -> " + f.to);
        if (f.from)
            fly_to(node_at(f.from));
        else
            camera_init(TreeV, true);
        Vec eye0 = eye_from_gl();
        double d = timed_look_at(node_at(f.to));
        land();
        Vec eye1 = eye_from_gl();
        EXPECT_NEAR(d, std::clamp(dist(eye0, eye1) / 1024.0, 1.0, 4.0), 1e-5);
        saw_min |= d < 1.0 + 1e-6;
        saw_max |= d > 4.0 - 1e-6;
        saw_between |= d > 1.1 && d < 3.9;
    }
    EXPECT_TRUE(saw_min);
    EXPECT_TRUE(saw_max);
    EXPECT_TRUE(saw_between);
}

TEST_F(HandLayoutTest, TreeVApproachSwingsThenFlies) {
    treev_layout();
    GNode *leaf = node_at("tiny1");
    fly_to(leaf);
    CameraState direct = snapshot();
    fly_to(root_dnode());

    camera_init(TreeV, false);
    CameraState placed = snapshot();
    camera_treev_approach(leaf, 1.0);
    double begin = last_read;
    run_until(begin + 0.5);
    // The swing turns and slides along the ground only.
    EXPECT_DOUBLE_EQ(camera.distance, placed.distance);
    EXPECT_DOUBLE_EQ(camera.elevation, placed.elevation);
    EXPECT_NE(camera.target[0], placed.target[0]);
    run_until(begin + 1.0);
    EXPECT_DOUBLE_EQ(camera.target[0], direct.target[0]);
    EXPECT_DOUBLE_EQ(camera.target[1], direct.target[1]);
    EXPECT_DOUBLE_EQ(camera.azimuth, direct.azimuth);
    EXPECT_DOUBLE_EQ(camera.distance, placed.distance);
    // Between the stages the camera counts as moving and keeps the controls.
    EXPECT_TRUE(camera_is_moving());
    EXPECT_TRUE(controls_insensitive());
    // The clock stands still from here, so the second stage starts at a
    // known time however slowly the frames come.
    frozen_time = last_read;
    next_frame();
    // The second stage is a look-at of the swing's duration.
    double second_start = frozen_time;
    frozen_time = second_start + 0.5;
    next_frame();
    EXPECT_NEAR(camera.flight_progress, 0.5, 1e-3);
    clock_offset = frozen_time - now_seconds();
    frozen_time = -1.0;
    land();
    expect_same_camera(snapshot(), direct);
    EXPECT_EQ(view_node, leaf);
    EXPECT_TRUE(controls_sensitive());
}

TEST_F(HandLayoutTest, TreeVScrollBarsSteerAngleAndRadius) {
    treev_layout();
    GtkAdjustment *x = camera_x_adjustment(), *y = camera_y_adjustment();
    fly_to(node_at("tiny1"));
    // Both axes run reversed: the angle along the horizontal bar, the
    // radius along the vertical one. Written back, each gives the same
    // position (the angular page depends on the radius, so one at a time).
    double vx = scroll_to(x, 0.3);
    EXPECT_DOUBLE_EQ(camera.target[1], -(vx + gtk_adjustment_get_page_size(x) / 2.0));
    EXPECT_TRUE(camera.user_moved);
    camera_update_scrollbars(true);
    EXPECT_NEAR(gtk_adjustment_get_value(x), vx, 1e-9 * std::fabs(vx));
    double vy = scroll_to(y, 0.6);
    EXPECT_DOUBLE_EQ(camera.target[0], -(vy + gtk_adjustment_get_page_size(y) / 2.0));
    camera_update_scrollbars(true);
    EXPECT_NEAR(gtk_adjustment_get_value(y), vy, 1e-9 * std::fabs(vy));
}

TEST_F(HandLayoutTest, TreeVBirdseyeLooksDownOnThePlatformAndReturns) {
    treev_layout();
    fly_to(node_at("tiny2"));
    CameraState saved = snapshot();
    camera_birdseye(true);
    land();
    EXPECT_DOUBLE_EQ(camera.elevation, 90.0);
    // Above the root's platform (radius 10240 to 11904 around 90 degrees,
    // the name before it), with +y up the view.
    EXPECT_GT(camera.target[0], 10240.0 - 910.0);
    EXPECT_LT(camera.target[0], 10240.0 + 1664.0);
    EXPECT_NEAR(camera.target[1], 90.0, 1e-9);
    EXPECT_NEAR(camera.azimuth, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(camera.target[2], 0.0);
    camera_birdseye(false);
    land();
    expect_same_camera(snapshot(), saved);
    EXPECT_DOUBLE_EQ(camera.fov, 60.0);
}

TEST_F(HandLayoutTest, DiscVFlightsTakeTwoSecondsAndLeaveScrollBarsAlone) {
    // Scroll bars with room to move, left from MapV.
    fly_to(node_at("src"));
    discv_layout();
    GtkAdjustment *x = camera_x_adjustment(), *y = camera_y_adjustment();
    camera_init(DiscV, true);
    Adj x0 = adj_values(x), y0 = adj_values(y);
    double azimuth = camera.azimuth, elevation = camera.elevation;
    for (const char *rel : {"docs", "src/deep", "", "tiny2"}) {
        SCOPED_TRACE(rel);
        GNode *n = node_at(rel);
        EXPECT_NEAR(timed_look_at(n), 2.0, 1e-5);
        double begin = flight_start;
        for (int i = 1; i <= 4; i++) {
            run_until(begin + 0.5 * i);
            EXPECT_EQ(adj_values(x), x0);
            EXPECT_EQ(adj_values(y), y0);
        }
        land();
        const XYvec *pos = discv_node_pos(n);
        EXPECT_DOUBLE_EQ(camera.target[0], pos->x);
        EXPECT_DOUBLE_EQ(camera.target[1], pos->y);
        double d = 2.0 * DISCV_GEOM(n).radius / std::tan(30.0 * M_PI / 180.0);
        EXPECT_NEAR(camera.distance, d, 1e-9 * d);
        EXPECT_DOUBLE_EQ(camera.near_clip, 0.9375 * camera.distance);
        EXPECT_DOUBLE_EQ(camera.far_clip, 1.0625 * camera.distance);
        EXPECT_DOUBLE_EQ(camera.azimuth, azimuth);
        EXPECT_DOUBLE_EQ(camera.elevation, elevation);
        EXPECT_EQ(adj_values(x), x0);
        EXPECT_EQ(adj_values(y), y0);
    }
    EXPECT_NEAR(timed_look_at(node_at("docs"), EASE_LINEAR, 0.7), 0.7, 1e-5);
    land();
    // Moving a scroll bar by hand counts as a user move but steers nothing.
    CameraState before = snapshot();
    scroll_to(x, 0.5);
    expect_same_camera(snapshot(), before, 2);
    EXPECT_TRUE(camera.user_moved);
}

}  // namespace

namespace {

std::string other_root;

void load_other_root() {
    load_root(other_root.c_str());
}

TEST_F(CameraTest, RootLoadBeforeAFlightFinishesLeavesTheOldTreeAlone) {
    TempTree other;
    other.file("only/one.txt", 1000);
    other.file("two", 500);
    other_root = other.root();

    fly_to(node_at("tiny1"));
    double d = timed_look_at(node_at("docs/b.txt"));
    double begin = flight_start;
    run_until(begin + 0.5 * d);
    // The pass in which the flight ends draws its frame before the flight's
    // finish runs; a new root is loaded right there, so the finish meets a
    // node of a destroyed tree.
    frame_action = load_other_root;
    run_until(begin + d + 0.01);
    ASSERT_EQ(frame_action, nullptr);
    ASSERT_EQ(NODE_NAME(root_dnode()),
              std::string(NODE_NAME(node_by_path(other_root.c_str()))));
    // The opening flight of the new tree runs, with the controls held off.
    EXPECT_EQ(view_node, root_dnode());
    EXPECT_TRUE(camera_is_moving());
    EXPECT_TRUE(controls_insensitive());
    land();
    EXPECT_EQ(view_node, root_dnode());
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(controls_sensitive());

    // Back to the tree the other tests use.
    load_root(tree->root().c_str());
    land();
    ASSERT_EQ(current_mode, MapV);
    EXPECT_EQ(view_node, node_at(""));
}

TEST(CameraDeathTest, ModesOutsideTheirSetEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GNode *node = g_node_new(nullptr);
    EXPECT_EXIT(camera_init(VizMode(7), true), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(camera_init(Splash, true), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            current_mode = VizMode(9);
            camera_look_at(node, EASE_LINEAR, 1.0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            current_mode = Splash;
            camera_birdseye(true);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            current_mode = VizMode(-1);
            camera_finish_moves();
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            current_mode = VizMode(5);
            camera_update_scrollbars(true);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            current_mode = VizMode(6);
            GtkAdjustment *adj = gtk_adjustment_new(0, 0, 100, 1, 10, 10);
            camera_scrollbar_moved(adj, const_cast<char *>("y_axis"));
        },
        testing::ExitedWithCode(1), "");
    g_node_destroy(node);
}

}  // namespace
