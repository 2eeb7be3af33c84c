// What a person sees of the screens besides MapV, read back from the X
// server while the real program runs on a small scanned tree in DiscV: the
// discs, the splash screen with the red, green and blue logo and its words
// (also in a very wide window), and the about presentation from its fogged
// start to its last frame, ended by a button press. Also the logo's mesh
// and the about messages outside their set.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/anim.h"
#include "core/util.h"
#include "geometry/splash.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "ui/legend.h"
#include "ui/window.h"

namespace {

// Pixels of the colours that matter, with where they lie.
struct Tally {
    int red = 0, green = 0, blue = 0;
    int white = 0;                // the words and the title
    int grey = 0;                 // unlit text in equal channels, below white
    int yellow = 0;               // the last about line: red and green, no blue
    int directory = 0, file = 0;  // lit DiscV discs: grey #A0A0A0 or
                                  // tinted, pale yellow #FFFFA0
    int red_min_x = 1 << 30, blue_max_x = -1;
    double red_x = 0, green_x = 0, blue_x = 0;  // mean columns
    int white_min_y = 1 << 30, white_max_y = -1;
    int grey_max_y = -1;
};

bool dominant(int a, int b, int c) {
    return a > 60 && b * 4 < a && c * 4 < a;
}

Tally classify(const Screenshot &shot) {
    Tally t;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            int r = p[0], g = p[1], b = p[2];
            if (dominant(r, g, b)) {
                t.red++;
                t.red_x += x;
                t.red_min_x = std::min(t.red_min_x, x);
            } else if (dominant(g, r, b)) {
                t.green++;
                t.green_x += x;
            } else if (dominant(b, r, g)) {
                t.blue++;
                t.blue_x += x;
                t.blue_max_x = std::max(t.blue_max_x, x);
            } else if (r >= 240 && g >= 240 && b >= 240) {
                t.white++;
                t.white_min_y = std::min(t.white_min_y, y);
                t.white_max_y = std::max(t.white_max_y, y);
            } else if (r > 60 && std::abs(r - g) <= 6 && b * 4 < r) {
                t.yellow++;
            } else if (r > 60 && lit_pale_yellow(r, g, b)) {
                t.file++;
            } else if (r > 60 && lit_grey(r, g, b)) {
                t.grey++;
                t.grey_max_y = std::max(t.grey_max_y, y);
                // Lit by the light at the eye, not by the ambient light
                // alone (a disc facing away shows about 64).
                if (r > 100) t.directory++;
            } else if (r > 100 && lit_directory(r, g, b)) {
                t.directory++;
            }
        }
    }
    if (t.red) t.red_x /= t.red;
    if (t.green) t.green_x /= t.green;
    if (t.blue) t.blue_x /= t.blue;
    return t;
}

// A frozen clock for the animation engine, so that the about presentation
// can be looked at at exact points of its time line.
double fake_now = 0.0;
double fake_clock() {
    return fake_now;
}

int frames_drawn = 0;
void counting_frame() {
    viewport_draw_frame();
    frames_drawn++;
}

class Screens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = new TempTree;
        tree->file("big.dat", 400000);
        tree->file("medium.txt", 150000);
        tree->file("small.txt", 40000);
        tree->dir("docs");
        tree->file("docs/manual.txt", 120000);
        tree->file("docs/notes.txt", 30000);
        anim_set_frame_hook(counting_frame);
        // The shapes tried are the window's, and the view takes them only
        // without the colour legend under it.
        std::string settings = std::string(g_get_home_dir()) + "/.brelmrc";
        ASSERT_TRUE(
            g_file_set_contents(settings.c_str(), "[view]\nlegend=false\n", -1, nullptr));
        test_app_boot(tree->root().c_str(), DiscV);
        ASSERT_TRUE(test_wait_settled(40.0));
        // The choice is remembered from the settings file.
        ASSERT_FALSE(gtk_widget_get_visible(legend_widget()));
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }
    void TearDown() override {
        anim_set_clock(now_seconds);
        about_control(ABOUT_END);
        current_mode = DiscV;
        test_wait_settled(20.0);
    }

    // Waits for two more frames, so the picture is one drawn after what the
    // test changed. A frozen clock keeps a running morph drawing frames, so
    // the view never settles: the wait counts frames.
    static Screenshot next_frames() {
        int target = frames_drawn + 2;
        anim_request_redraw();
        EXPECT_TRUE(test_pump_until([&] {
            if (frames_drawn < target) anim_request_redraw();
            return frames_drawn >= target;
        })) << "two frames drawn";
        return test_screenshot(viewport_area);
    }

    // The about presentation at time `seconds` of its time line.
    static Screenshot about_at(double seconds, double start) {
        fake_now = start + seconds;
        return next_frames();
    }

    static TempTree *tree;
};

TempTree *Screens::tree = nullptr;

TEST_F(Screens, ScannedTreeShowsItsDiscs) {
    Screenshot shot = next_frames();
    ASSERT_GT(shot.width, 0);
    test_save_png(shot, test_picture_path("discv"));
    Tally t = classify(shot);
    int all = shot.width * shot.height;
    EXPECT_GT(t.directory, all / 50) << "the root and docs discs";
    EXPECT_GT(t.file, all / 200) << "file discs";
    EXPECT_EQ(t.red + t.green + t.blue, 0) << "no logo over a tree";
}

TEST_F(Screens, SplashShowsTheLogoAndItsWords) {
    Screenshot scene = next_frames();
    current_mode = Splash;
    Screenshot shot = next_frames();
    ASSERT_GT(shot.width, 0);
    test_save_png(shot, test_picture_path("splash"));
    Tally t = classify(shot);
    int all = shot.width * shot.height;
    EXPECT_GT(t.red, all / 100);
    EXPECT_GT(t.green, all / 100);
    EXPECT_GT(t.blue, all / 100);
    // Red, green and blue stand side by side from left to right.
    EXPECT_LT(t.red_x, t.green_x);
    EXPECT_LT(t.green_x, t.blue_x);
    // "File System Visualizer" in white below the middle; the version and
    // the credits in grey below that.
    EXPECT_GT(t.white, all / 400);
    EXPECT_GT(t.white_min_y, shot.height / 2);
    EXPECT_GT(t.grey, all / 1000);
    EXPECT_GT(t.grey_max_y, t.white_max_y);
    EXPECT_EQ(t.file, 0) << "no tree behind the splash";

    // A pick meets the splash too, all of it named 0.
    const uint32_t *records = nullptr;
    int hits = viewport_select(static_cast<int>(t.red_x), shot.height / 3, &records);
    ASSERT_GT(hits, 0);
    for (int h = 0, i = 0; h < hits; h++) {
        uint32_t names = records[i];
        for (uint32_t k = 0; k < names; k++) EXPECT_EQ(records[i + 3 + k], 0u);
        i += 3 + static_cast<int>(names);
    }

    // The splash leaves the matrices and GL state as it found them.
    current_mode = DiscV;
    EXPECT_TRUE(next_frames().rgb == scene.rgb) << "the scene as it was before";
}

// Where the logo lies, and the bands of rows in the lower half that hold
// text (white or grey, over black or over the logo), top to bottom.
struct SplashLayout {
    int logo_x0 = 1 << 30, logo_x1 = -1, logo_y0 = 1 << 30, logo_y1 = -1;
    std::vector<std::pair<int, int>> text_bands;
};

SplashLayout splash_layout(const Screenshot &shot) {
    SplashLayout l;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            if (dominant(p[0], p[1], p[2]) || dominant(p[1], p[0], p[2]) ||
                dominant(p[2], p[0], p[1])) {
                l.logo_x0 = std::min(l.logo_x0, x);
                l.logo_x1 = std::max(l.logo_x1, x);
                l.logo_y0 = std::min(l.logo_y0, y);
                l.logo_y1 = std::max(l.logo_y1, y);
            }
        }
    // Rows two or fewer apart belong to one line (the dots of the i's).
    int last = -10;
    for (int y = shot.height / 2; y < shot.height; y++) {
        int text = 0;
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            text += p[0] > 40 && std::abs(p[0] - p[1]) <= 6 && std::abs(p[0] - p[2]) <= 6;
        }
        // The logo's shaded sides may hold a stray grey pixel.
        if (text < 3) continue;
        if (y - last > 3)
            l.text_bands.push_back({y, y});
        else
            l.text_bands.back().second = y;
        last = y;
    }
    return l;
}

// In every shape the logo spans the same share of the window's width (a
// wide window crops it at the top and bottom, as a tall one letterboxes
// it); the words stand below the middle, the version line below them and
// the credits at the bottom edge. From 3:2 on, the text keeps its size
// against the window's height.
TEST_F(Screens, EveryWindowShapeShowsAllOfTheSplash) {
    current_mode = Splash;
    struct Case {
        int width, height;
    };
    // Two ordinary shapes, then three from about three to five times as
    // wide as high.
    const Case cases[] = {{900, 700}, {800, 700}, {1020, 380}, {1680, 500}, {2380, 560}};
    int first_w, first_h;
    gtk_window_get_size(GTK_WINDOW(main_window), &first_w, &first_h);
    double left = -1, right = -1, logo_shape = 0, words_share = 0, widest = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_TRUE(test_resize_window(main_window, c.width, c.height));
        Screenshot shot = next_frames();
        ASSERT_GT(shot.width, 0);
        test_save_png(shot, test_picture_path("splash-" + std::to_string(c.width) + "x" +
                                              std::to_string(c.height)));
        double aspect = static_cast<double>(shot.width) / shot.height;
        widest = std::max(widest, aspect);
        SplashLayout l = splash_layout(shot);

        ASSERT_GE(l.logo_x1, 0) << "no logo";
        double l_share = static_cast<double>(l.logo_x0) / shot.width;
        double r_share = static_cast<double>(l.logo_x1) / shot.width;
        if (left < 0) {
            left = l_share;
            right = r_share;
        }
        EXPECT_NEAR(l_share, left, 0.02) << "the logo's left end";
        EXPECT_NEAR(r_share, right, 0.02) << "the logo's right end";
        if (aspect < 1.4) {
            // Whole, never stretched.
            EXPECT_GT(l.logo_y0, 0);
            double shape = static_cast<double>(l.logo_x1 - l.logo_x0) / (l.logo_y1 - l.logo_y0);
            if (logo_shape == 0) logo_shape = shape;
            EXPECT_NEAR(shape, logo_shape, 0.03 * logo_shape);
        } else {
            EXPECT_EQ(l.logo_y0, 0) << "a wide window crops the logo";
        }

        // The words, the version line and the credits, each apart from the
        // next, the credits at the bottom edge.
        ASSERT_EQ(l.text_bands.size(), 3u);
        EXPECT_GT(l.text_bands[0].first, shot.height / 2 + shot.height / 50)
            << "the words stand below the middle";
        EXPECT_LT(l.text_bands[0].second, shot.height * 5 / 6) << "the words sink too low";
        EXPECT_GT(l.text_bands[2].second, shot.height - shot.height / 12);
        int words = l.text_bands[0].second - l.text_bands[0].first;
        int version = l.text_bands[1].second - l.text_bands[1].first;
        EXPECT_GT(words, version) << "the words stand taller than the version line";
        if (aspect > 2.5) {
            double share = static_cast<double>(words) / shot.height;
            if (words_share == 0) words_share = share;
            EXPECT_NEAR(share, words_share, 0.1 * words_share)
                << "the words keep their size against the height";
        }
    }
    EXPECT_GT(widest, 4.0) << "the last window must be much wider";
    EXPECT_TRUE(test_resize_window(main_window, first_w, first_h));
}

TEST_F(Screens, AboutPlaysFromTheFogToItsLastFrameAndAPressEndsIt) {
    double start = 1000.0;
    fake_now = start;
    anim_set_clock(fake_clock);
    GNode *viewed = view_node;
    Screenshot before = next_frames();
    EXPECT_FALSE(about_control(ABOUT_END)) << "nothing to end yet";
    about_control(ABOUT_BEGIN);
    ASSERT_TRUE(about_running());
    ASSERT_TRUE(about_control(ABOUT_CHECK));

    struct Moment {
        const char *what;
        double seconds;
        bool logo, white, yellow;
    };
    const Moment moments[] = {
        {"start: fogged away", 0.0, false, false, false},
        {"resting, before the texts", 4.5, true, false, false},
        {"texts flying in", 5.6, true, true, false},
        {"last frame", 8.5, true, true, true},
    };
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.what);
        Screenshot shot = about_at(m.seconds, start);
        ASSERT_GT(shot.width, 0);
        test_save_png(shot, test_picture_path("about-" + std::to_string(m.seconds)));
        Tally t = classify(shot);
        int all = shot.width * shot.height;
        EXPECT_EQ(t.red > all / 200 && t.green > all / 200 && t.blue > all / 200, m.logo);
        EXPECT_EQ(t.white > all / 2000, m.white) << t.white;
        EXPECT_EQ(t.yellow > all / 4000, m.yellow) << t.yellow;
        EXPECT_EQ(t.file, 0) << "the presentation replaces the scene";
        if (!m.white) {
            EXPECT_EQ(t.grey, 0) << "no discs, no credits yet";
        }
    }
    // It stays on its last frame, and a pick meets nothing.
    EXPECT_TRUE(test_wait_settled(5.0));
    EXPECT_TRUE(about_running());
    Screenshot last = test_screenshot(viewport_area);
    uint32_t part;
    EXPECT_EQ(viewport_pick_node(last.width / 2, last.height / 2, &part), nullptr);

    // A press ends it and does nothing else: the scene is back, the camera
    // stays where it was.
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = last.width / 2;
    ev->button.y = last.height / 2;
    ev->button.button = 1;
    gdk_event_set_device(
        ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(viewport_area, ev);
    gdk_event_free(ev);
    EXPECT_FALSE(about_running());
    EXPECT_FALSE(about_control(ABOUT_END)) << "already ended";
    Screenshot scene = next_frames();
    test_save_png(scene, test_picture_path("about-ended"));
    // The presentation leaves no GL state behind that would change the
    // scene.
    EXPECT_TRUE(scene.rgb == before.rgb) << "the scene as it was before";
    Tally t = classify(scene);
    EXPECT_GT(t.directory, 0);
    EXPECT_EQ(t.red + t.green + t.blue, 0);
    EXPECT_FALSE(camera_is_moving());
    EXPECT_EQ(view_node, viewed);
    EXPECT_NE(viewport_pick_node(scene.width / 2, scene.height / 2, &part), nullptr);

    // Ending dropped the compiled logo; the next presentation builds it
    // again.
    about_control(ABOUT_BEGIN);
    t = classify(about_at(8.5, fake_now));
    EXPECT_GT(t.red, scene.width * scene.height / 200);
    EXPECT_TRUE(about_control(ABOUT_END));
}

// Each piece must be one closed outline whose face the triangles cover
// exactly once, all turning counter-clockwise: a clockwise triangle would
// be culled from the front face, and an inward outline would light its
// sides from inside.
// Flat shading lights each side quad with the normal at its last vertex.
// Each outer side, seen head-on and lit from straight ahead, must come out
// fully lit, as facing its own way.
TEST_F(Screens, EachSideOfTheLogoIsLitAsFacingItsOwnWay) {
    ASSERT_TRUE(glarea_make_current(viewport_area));
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    const GLfloat none[4] = {0, 0, 0, 1}, full[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, full);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);

    int sides = 0;
    for (int p = 0; p < LOGO_PIECES; p++) {
        const LogoPiece &piece = logo_pieces[p];
        int channel = p;  // red, green, blue
        int full_lit = static_cast<int>(255 * piece.color[channel]);
        for (const int *j = piece.outline; j[1] >= 0; j++) {
            const float *a = piece.vertices[j[0]], *b = piece.vertices[j[1]];
            double dx = b[0] - a[0], dy = b[1] - a[1], len = std::hypot(dx, dy);
            if (len < 2.0) continue;
            double nx = dy / len, ny = -dx / len;
            // Only sides nothing else of the logo stands in front of.
            bool outer = true;
            for (const LogoPiece &other : logo_pieces)
                for (int i = 0; i < other.vertex_count; i++) {
                    const float *v = other.vertices[i];
                    if ((v[0] - a[0]) * nx + (v[1] - a[1]) * ny > 1e-3) outer = false;
                }
            if (!outer) continue;
            sides++;
            double mx = 0.5 * (a[0] + b[0]), my = 0.5 * (a[1] + b[1]);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(-0.25 * len, 0.25 * len, -10.0, 10.0, 1.0, 1000.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            gluLookAt(mx + 200 * nx, my + 200 * ny, 0.0, mx, my, 0.0, 0.0, 0.0, 1.0);
            GLfloat light[4] = {static_cast<GLfloat>(nx), static_cast<GLfloat>(ny), 0, 0};
            glLightfv(GL_LIGHT0, GL_POSITION, light);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            logo_draw();
            glFinish();
            GLubyte px[4];
            glReadPixels(vp[2] / 2, vp[3] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            EXPECT_GE(px[channel], full_lit - 8)
                << int(px[channel]) << " piece " << p << ", side from (" << a[0] << ", " << a[1]
                << ")";
        }
    }
    EXPECT_GT(sides, 6);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

TEST(Logo, PiecesAreClosedOutlinesCoveredByCounterClockwiseTriangles) {
    struct Range {
        double x0, x1, y0, y1;
    };
    const Range ranges[LOGO_PIECES] = {
        {-96.259, -38.993, -48.705, 50.0},
        {-45.468, 15.827, -50.0, 20.504},
        {18.129, 98.417, -48.705, 19.353},
    };
    const float colours[LOGO_PIECES][3] = {
        {1.0f, 0.0f, 0.0f}, {0.0f, 0.875f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (int p = 0; p < LOGO_PIECES; p++) {
        SCOPED_TRACE(p);
        const LogoPiece &piece = logo_pieces[p];
        for (int c = 0; c < 3; c++) EXPECT_EQ(piece.color[c], colours[p][c]);
        auto v = [&](int i) { return piece.vertices[i]; };

        std::vector<int> outline;
        for (const int *i = piece.outline; *i >= 0; i++) outline.push_back(*i);
        ASSERT_EQ(static_cast<int>(outline.size()), piece.vertex_count + 1);
        EXPECT_EQ(outline.front(), outline.back()) << "the outline closes";
        double outline_area = 0.0;
        for (size_t j = 0; j + 1 < outline.size(); j++) {
            const float *a = v(outline[j]), *b = v(outline[j + 1]);
            outline_area += 0.5 * (a[0] * b[1] - b[0] * a[1]);
            EXPECT_GE(a[0], ranges[p].x0 - 1e-3);
            EXPECT_LE(a[0], ranges[p].x1 + 1e-3);
            EXPECT_GE(a[1], ranges[p].y0 - 1e-3);
            EXPECT_LE(a[1], ranges[p].y1 + 1e-3);
        }
        EXPECT_GT(outline_area, 0.0) << "counter-clockwise outline";

        std::vector<int> tris;
        for (const int *i = piece.triangles; *i >= 0; i++) {
            ASSERT_LT(*i, piece.vertex_count);
            tris.push_back(*i);
        }
        ASSERT_EQ(tris.size() % 3, 0u);
        EXPECT_EQ(static_cast<int>(tris.size() / 3), piece.vertex_count - 2)
            << "a face without holes";
        double covered = 0.0;
        for (size_t t = 0; t < tris.size(); t += 3) {
            const float *a = v(tris[t]), *b = v(tris[t + 1]), *c = v(tris[t + 2]);
            double area = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
            EXPECT_GT(area, 0.0) << "triangle " << t / 3;
            covered += area;
        }
        EXPECT_NEAR(covered, outline_area, 1e-3 * outline_area) << "covered once, no gaps";
    }
    // Side by side: each piece's centre right of the one before.
    double prev = -1e9;
    for (const LogoPiece &piece : logo_pieces) {
        double sum = 0.0;
        for (int i = 0; i < piece.vertex_count; i++) sum += piece.vertices[i][0];
        EXPECT_GT(sum / piece.vertex_count, prev);
        prev = sum / piece.vertex_count;
    }
}

TEST(AboutControl, UnknownMessageEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(about_control(static_cast<AboutMesg>(4)), ::testing::ExitedWithCode(1), "");
}

}  // namespace
