// Label text: the fitting rule, the built-in font bitmap, the quads the
// three layouts emit (read back through GL feedback) and what the X server
// finally shows.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/text.h"
#include "render/anim.h"
#include "render/glarea.h"
#include "tests/support.h"

namespace {

// ---------------------------------------------------------------------------
// Fitting

struct FitCase {
    const char *what;
    size_t n;
    double width, height;
    double char_width, char_height;
};

TEST(TextFit, ThreeCases) {
    const FitCase cases[] = {
        {"short name in a wide box keeps natural proportions", 4, 10.0, 2.0, 1.0, 2.0},
        {"exactly natural width is still natural", 5, 5.0, 2.0, 1.0, 2.0},
        {"slightly too long: squeezed horizontally at full height", 10, 8.0, 2.0, 0.8, 2.0},
        {"exactly half width: squeezed, full height", 10, 5.0, 2.0, 0.5, 2.0},
        {"below half width: whole text shrinks, h = 4 cw", 10, 2.0, 2.0, 0.2, 0.8},
        {"single glyph in a tall thin box", 1, 1.0, 10.0, 1.0, 4.0},
        {"empty text fits naturally", 0, 1.0, 1.0, 0.5, 1.0},
    };
    for (const FitCase &c : cases) {
        double cw = -1.0, h = -1.0;
        text_fit(c.n, c.width, c.height, &cw, &h);
        EXPECT_DOUBLE_EQ(cw, c.char_width) << c.what;
        EXPECT_DOUBLE_EQ(h, c.char_height) << c.what;
        if (c.n > 0) {
            EXPECT_LE(c.n * cw, c.width + 1e-12) << c.what << ": text overflows";
        }
        EXPECT_LE(h, c.height + 1e-12) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Font bitmap

bool ink(int x, int y) {
    int texel = y * 512 + x;
    return !((text_font_bitmap[texel / 8] >> (texel % 8)) & 1);
}

// Ink texels of the cell of `code` inside the cell-relative rectangle.
int cell_ink(int code, int x0 = 0, int y0 = 0, int x1 = 16, int y1 = 32) {
    int cx = (code - 32) % 32 * 16, cy = (code - 32) / 32 * 32;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += ink(cx + x, cy + y);
    return n;
}

TEST(FontBitmap, CellsHoldTheirGlyphs) {
    EXPECT_EQ(cell_ink(' '), 0) << "space must be all background";
    EXPECT_GT(cell_ink('?'), 20) << "the replacement glyph needs ink";
    for (int code = 33; code <= 126; code++)
        EXPECT_GT(cell_ink(code), 0) << "no ink in the glyph of '" << char(code) << "'";
    for (int y = 96; y < 128; y++)
        for (int x = 0; x < 512; x++)
            ASSERT_FALSE(ink(x, y)) << "fourth cell row at " << x << "," << y;
}

// Bit order and row order: a glyph whose ink sits where it should only in
// the right orientation.
TEST(FontBitmap, GlyphsAreUpright) {
    struct Region {
        char c;
        int x0, y0, x1, y1;  // where nearly all of its ink must lie
    } regions[] = {
        {'|', 5, 0, 11, 32},   // a centred bar (mirrored bytes would split it to the edges)
        {'_', 0, 24, 16, 32},  // at the bottom
        {'^', 0, 0, 16, 16},   // at the top
        {'.', 0, 16, 16, 28},  // on the baseline, above descenders
        {'[', 0, 0, 10, 32},   // to the left
        {']', 6, 0, 16, 32},   // to the right
    };
    for (const Region &r : regions) {
        int all = cell_ink(r.c), inside = cell_ink(r.c, r.x0, r.y0, r.x1, r.y1);
        EXPECT_GE(inside, all * 9 / 10) << "'" << r.c << "' is not where it belongs";
    }
}

// Minified with mipmaps, a one-texel stroke fades to nothing; every ink
// texel of the font belongs to a 2 x 2 block of ink.
TEST(FontBitmap, StrokesAreAtLeastTwoTexelsWide) {
    for (int code = 33; code <= 127; code++) {
        int cx = (code - 32) % 32 * 16, cy = (code - 32) / 32 * 32;
        int thin = 0;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 16; x++) {
                if (!ink(cx + x, cy + y)) continue;
                bool in_block = false;
                for (int dy = -1; dy <= 0 && !in_block; dy++)
                    for (int dx = -1; dx <= 0 && !in_block; dx++) {
                        int bx = x + dx, by = y + dy;
                        if (bx < 0 || by < 0 || bx + 1 >= 16 || by + 1 >= 32) continue;
                        in_block = ink(cx + bx, cy + by) && ink(cx + bx + 1, cy + by) &&
                                   ink(cx + bx, cy + by + 1) && ink(cx + bx + 1, cy + by + 1);
                    }
                thin += !in_block;
            }
        EXPECT_EQ(thin, 0) << "thin strokes in '" << char(code) << "'";
    }
}

// ---------------------------------------------------------------------------
// GL: one window with our GL area, its context current, the font texture
// built as the viewport builds it.

GtkWidget *gl_window = nullptr;
GtkWidget *gl_area = nullptr;
constexpr int VIEW_W = 256, VIEW_H = 128;

// The picture the frame hook draws: called on every frame, so an exposure
// redraws the same thing.
void (*scene)() = nullptr;
int frames_drawn = 0;

void set_view() {
    glViewport(0, 0, VIEW_W, VIEW_H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, VIEW_W, 0.0, VIEW_H, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void draw_frame() {
    if (!glarea_make_current(gl_area)) return;
    set_view();
    glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (scene) scene();
    glarea_swap_buffers(gl_area);
    glFinish();
    frames_drawn++;
}

class TextGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_gtk_init()) return;
        gl_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gl_area = glarea_new();
        gtk_widget_set_size_request(gl_area, VIEW_W, VIEW_H);
        gtk_container_add(GTK_CONTAINER(gl_window), gl_area);
        gtk_window_set_resizable(GTK_WINDOW(gl_window), FALSE);
        // Away from the top left, where other tests' main windows open.
        GdkMonitor *monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
        GdkRectangle screen = {0, 0, 1024, 768};
        if (monitor) gdk_monitor_get_geometry(monitor, &screen);
        int slot = getpid() % 6;
        int x = screen.width - (slot % 3 + 1) * (VIEW_W + 8);
        int y = screen.height - (slot / 3 + 1) * (VIEW_H + 8);
        gtk_window_move(GTK_WINDOW(gl_window), std::max(x, 0), std::max(y, 0));
        anim_set_frame_hook(draw_frame);
        gtk_widget_show_all(gl_window);
        if (!test_pump_until([] { return glarea_make_current(gl_area); })) return;
        // As the viewport sets GL up.
        glAlphaFunc(GL_GEQUAL, 0.0625f);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_DEPTH_TEST);
        text_init();
        ready = true;
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no X display with GLX";
        ASSERT_TRUE(glarea_make_current(gl_area));
        set_view();
    }
    static bool ready;
};
bool TextGL::ready = false;

struct Vertex {
    double x, y, s, t;
};

// The vertices of every polygon a drawing call emits, in window
// coordinates (= world coordinates with set_view), with texture
// coordinates.
std::vector<std::vector<Vertex>> feedback(void (*draw)()) {
    static GLfloat buffer[1 << 16];
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    text_begin();
    draw();
    text_end();
    int n = glRenderMode(GL_RENDER);
    std::vector<std::vector<Vertex>> polys;
    for (int i = 0; i < n;) {
        int token = static_cast<int>(buffer[i++]);
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        int count = static_cast<int>(buffer[i++]);
        std::vector<Vertex> poly;
        for (int v = 0; v < count; v++, i += 11)  // x y z, r g b a, s t r q
            poly.push_back({buffer[i], buffer[i + 1], buffer[i + 7], buffer[i + 8]});
        polys.push_back(poly);
    }
    return polys;
}

std::vector<Vertex> all_vertices(const std::vector<std::vector<Vertex>> &polys) {
    std::vector<Vertex> out;
    for (const auto &p : polys) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void expect_same(const std::vector<Vertex> &a, const std::vector<Vertex> &b, double tol,
                 const char *what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(a[i].x, b[i].x, tol) << what << " vertex " << i;
        EXPECT_NEAR(a[i].y, b[i].y, tol) << what << " vertex " << i;
        EXPECT_NEAR(a[i].s, b[i].s, 1e-6) << what << " vertex " << i;
        EXPECT_NEAR(a[i].t, b[i].t, 1e-6) << what << " vertex " << i;
    }
}

TEST_F(TextGL, EmptyTextDrawsNothing) {
    auto polys = feedback([] {
        text_draw_flat("", {128, 64, 0}, {100, 20});
        text_draw_radial("", {40, 90, 0}, {100, 20});
        text_draw_arc("", {40, 90, 0}, {10, 90});
    });
    EXPECT_TRUE(polys.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextGL, BytesOutsideTheFontDrawAsQuestionMarks) {
    auto odd = all_vertices(feedback([] {
        text_draw_flat("\x80\xff\x1f\x01", {128, 64, 0}, {100, 20});
    }));
    auto marks = all_vertices(feedback([] {
        text_draw_flat("????", {128, 64, 0}, {100, 20});
    }));
    ASSERT_FALSE(marks.empty());
    expect_same(odd, marks, 1e-3, "bytes outside 32..127");
}

// "A" (code 65) lies in cell 33: column 1, row 1. Its quad spans the box's
// height, is centred, and carries the cell's corners with the glyph's top
// at the smaller t.
TEST_F(TextGL, FlatQuadCarriesItsCell) {
    auto v = all_vertices(feedback([] { text_draw_flat("A", {100, 50, 0}, {40, 20}); }));
    ASSERT_FALSE(v.empty());
    for (const Vertex &p : v) {
        bool left = std::fabs(p.x - 95.0) < 1e-3, right = std::fabs(p.x - 105.0) < 1e-3;
        bool bottom = std::fabs(p.y - 40.0) < 1e-3, top = std::fabs(p.y - 60.0) < 1e-3;
        ASSERT_TRUE((left || right) && (bottom || top)) << "vertex at " << p.x << "," << p.y;
        EXPECT_NEAR(p.s, left ? 0.03125 : 0.0625, 1e-6);
        EXPECT_NEAR(p.t, top ? 0.25 : 0.5, 1e-6);
    }
}

// Radial text at 90 degrees stands at the top of its circle, reading along
// +x with tops towards +y: the same quads as flat text centred there.
TEST_F(TextGL, RadialAtNinetyDegreesIsFlatText) {
    // The modelview shift puts the circle's centre inside the view.
    glTranslated(128, 20, 0);
    auto radial = all_vertices(feedback([] {
        text_draw_radial("brelm", {50, 90, 0}, {60, 12});
    }));
    auto flat = all_vertices(feedback([] { text_draw_flat("brelm", {0, 50, 0}, {60, 12}); }));
    expect_same(radial, flat, 1e-3, "radial at 90 degrees");
}

double centre_angle(const std::vector<Vertex> &poly, double cx, double cy, double *radius) {
    double x = 0, y = 0;
    for (const Vertex &v : poly) x += v.x, y += v.y;
    x = x / poly.size() - cx;
    y = y / poly.size() - cy;
    *radius = std::hypot(x, y);
    return std::atan2(y, x) * 180.0 / M_PI;
}

// Per character: the centre of its quad, and whether its top edge (the
// vertices with t at the cell top) lies further out than its bottom.
struct Glyph {
    double angle, radius;
    bool top_outward;
};

std::vector<Glyph> glyphs(const std::vector<std::vector<Vertex>> &polys, size_t n, double cx,
                          double cy) {
    // Feedback may hand a quad back whole or split into two triangles.
    std::vector<std::vector<Vertex>> quads;
    if (polys.size() == n) {
        quads = polys;
    } else if (polys.size() == 2 * n) {
        for (size_t i = 0; i < n; i++) {
            quads.push_back(polys[2 * i]);
            quads.back().insert(quads.back().end(), polys[2 * i + 1].begin(),
                                polys[2 * i + 1].end());
        }
    }
    std::vector<Glyph> out;
    for (const auto &q : quads) {
        Glyph g;
        g.angle = centre_angle(q, cx, cy, &g.radius);
        double top_r = 0, bottom_r = 0;
        int tops = 0, bottoms = 0;
        double tmin = 1e9;
        for (const Vertex &p : q) tmin = std::min<double>(tmin, p.t);
        for (const Vertex &p : q) {
            double r = std::hypot(p.x - cx, p.y - cy);
            if (std::fabs(p.t - tmin) < 1e-6)
                top_r += r, tops++;
            else
                bottom_r += r, bottoms++;
        }
        g.top_outward = tops && bottoms && top_r / tops > bottom_r / bottoms;
        out.push_back(g);
    }
    return out;
}

TEST_F(TextGL, RadialAndArcReadClockwiseWithTopsOutward) {
    glTranslated(128, 64, 0);
    // Radial at 0 degrees: on the +x axis, reading downwards.
    auto radial = glyphs(feedback([] {
                             text_draw_radial("ABC", {30, 0, 0}, {60, 20});
                         }),
                         3, 128, 64);
    ASSERT_EQ(radial.size(), 3u);
    for (const Glyph &g : radial) EXPECT_TRUE(g.top_outward);
    EXPECT_GT(radial[0].angle, radial[1].angle);
    EXPECT_GT(radial[1].angle, radial[2].angle);
    EXPECT_NEAR(radial[1].angle, 0.0, 1e-3);

    // Arc centred on 60 degrees: glyph centres on the circle r - h/2, one
    // step apart, symmetric about 60, clockwise.
    auto arc = glyphs(feedback([] {
                          text_draw_arc("ABC", {50, 60, 0}, {10, 40});
                      }),
                      3, 128, 64);
    ASSERT_EQ(arc.size(), 3u);
    double cw, h;
    text_fit(3, 50 * M_PI / 180.0 * 40, 10, &cw, &h);
    for (const Glyph &g : arc) {
        EXPECT_TRUE(g.top_outward);
        EXPECT_NEAR(g.radius, 50 - h / 2, 0.05);
    }
    EXPECT_NEAR(arc[1].angle, 60.0, 1e-3);
    EXPECT_GT(arc[0].angle, arc[1].angle);
    EXPECT_NEAR(arc[0].angle - arc[1].angle, arc[1].angle - arc[2].angle, 1e-3);
    double dt = cw * 180.0 / M_PI / (50 - h / 2);
    EXPECT_NEAR(arc[0].angle - arc[1].angle, dt, 1e-3);
}

// What a person sees: yellow "HELLO" on dark blue. Background texels must
// be discarded (the blue stays inside the box), ink must take the current
// colour, and nothing may land outside the box.
void hello_scene() {
    text_begin();
    glColor3f(1.0f, 1.0f, 0.0f);
    text_draw_flat("HELLO", {128, 64, 0}, {150, 40});
    // Four times minified: mipmaps must keep the glyphs, not fill the quads.
    text_draw_flat("brelm", {128, 16, 0}, {100, 8});
    text_end();
}

struct Tally {
    int ink_in = 0, blue_in = 0, other_in = 0, stray = 0;
    int per_glyph[5] = {0, 0, 0, 0, 0};
    int small_ink = 0, small_blue = 0;
    bool border_blue = true;  // our frame, not another test's window on top
};

Tally tally(const Screenshot &shot) {
    Tally t;
    // Natural proportions: 5 glyphs of 20 x 40 from x = 78 to 178, rows 44
    // to 84 counted from the top.
    const int x0 = 78, x1 = 178, y0 = 44, y1 = 84;
    // The small text: 5 glyphs of 4 x 8 from x = 118 to 138, rows 108 to 116.
    const int sx0 = 118, sx1 = 138, sy0 = 108, sy1 = 116;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            bool yellow = p[0] > 200 && p[1] > 200 && p[2] < 60;
            bool blue = p[0] < 30 && p[1] < 30 && std::abs(p[2] - 128) < 30;
            if (x == 0 || y == 0 || x == shot.width - 1 || y == shot.height - 1)
                t.border_blue = t.border_blue && blue;
            if (x >= sx0 - 1 && x <= sx1 && y >= sy0 - 1 && y <= sy1) {
                // Minified ink is blended: partly yellow over the blue.
                t.small_ink += p[0] > 60 && p[1] > 60 && std::abs(p[0] - p[1]) < 30;
                t.small_blue += blue;
            } else if (!(x >= x0 - 1 && x <= x1 && y >= y0 - 1 && y <= y1)) {
                t.stray += !blue;
            } else if (yellow) {
                t.ink_in++;
                if (x >= x0 && x < x1) t.per_glyph[(x - x0) / 20]++;
            } else if (blue) {
                t.blue_in++;
            } else {
                t.other_in++;
            }
        }
    return t;
}

TEST_F(TextGL, PictureShowsInkInsideTheBoxOnly) {
    scene = hello_scene;
    // Other tests' windows share the X server and may cover ours for a
    // moment: raise it and draw again until the server shows our frame.
    Screenshot shot;
    Tally t;
    double give_up = g_get_monotonic_time() / 1e6 + 20.0;
    do {
        gdk_window_raise(gtk_widget_get_window(gl_window));
        int before = frames_drawn;
        anim_request_redraw();
        ASSERT_TRUE(test_pump_until([&] { return frames_drawn > before; }));
        // A random pause, so two windows fighting for the same place do
        // not keep covering each other in step.
        test_pump(0.05 + g_random_double_range(0.0, 0.2));
        shot = test_screenshot(gl_area);
        ASSERT_EQ(shot.width, VIEW_W);
        ASSERT_EQ(shot.height, VIEW_H);
        t = tally(shot);
    } while (!t.border_blue && g_get_monotonic_time() / 1e6 < give_up);
    test_save_png(shot, "test_text_hello.png");
    ASSERT_TRUE(t.border_blue) << "our window never showed unobscured";

    EXPECT_EQ(t.stray, 0) << "ink outside the text box";
    EXPECT_GT(t.ink_in, 400) << "too little ink";
    EXPECT_GT(t.blue_in, t.ink_in / 2) << "background texels were drawn, not discarded";
    EXPECT_LT(t.other_in, t.ink_in / 4) << "ink is not the current colour";
    for (int i = 0; i < 5; i++) EXPECT_GT(t.per_glyph[i], 40) << "glyph " << i << " missing";
    EXPECT_GT(t.small_ink, 20) << "minified text vanished";
    EXPECT_GT(t.small_blue, 40) << "minified text is a filled bar";
    scene = nullptr;
}

}  // namespace
