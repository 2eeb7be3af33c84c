// Label text: the fitting rule, cells, the quads the three layouts emit
// (read back through GL feedback), the glyph atlas and what the X server
// finally shows. The edge tests also run with GDK_SCALE=2 (see
// CMakeLists.txt).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/anim.h"
#include "geometry/geometry.h"
#include "geometry/text.h"
#include "geometry/text_shape.h"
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
        {"below half width: whole text shrinks, h = 4 cw", 10, 3.0, 2.0, 0.3, 1.2},
        {"shrunk to half the height", 16, 4.0, 2.0, 0.25, 1.0},
        {"beyond half the height: ellipsized, drawn at half the height", 100, 2.0, 2.0, 0.25,
         1.0},
        {"single glyph in a tall thin box", 1, 1.0, 10.0, 1.0, 4.0},
        {"empty text fits naturally", 0, 1.0, 1.0, 0.5, 1.0},
    };
    for (const FitCase &c : cases) {
        double cw = -1.0, h = -1.0;
        text_fit(c.n, c.width, c.height, &cw, &h);
        EXPECT_DOUBLE_EQ(cw, c.char_width) << c.what;
        EXPECT_DOUBLE_EQ(h, c.char_height) << c.what;
        // Only an ellipsized text is drawn with fewer cells than it has.
        if (c.n > 0 && c.n * c.height / 8.0 <= c.width) {
            EXPECT_LE(c.n * cw, c.width + 1e-12) << c.what << ": text overflows";
        }
        EXPECT_LE(h, c.height + 1e-12) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Cells

struct CellCase {
    const char *what;
    const char *text;
    size_t cells;
};

TEST(TextCells, OnePerCharacterInTheMonospaceFace) {
    const CellCase cases[] = {
        {"empty", "", 0},
        {"ASCII", "brelm", 5},
        {"a long ASCII name", "a-name-of-forty-characters-for-counting", 39},
        {"precomposed capitals with umlauts", "\u00c4\u00d6\u00dc", 3},
        {"Greek with an accent", "\u03a9\u03bc\u03ad\u03b3\u03b1", 5},
        {"a combining accent joins its letter", "e\u0301t\u00e9", 3},
        {"bad bytes: one replacement cell each",
         "a\xff\xfe"
         "b",
         4},
        {"a sequence cut off at the end", "a\xe6\x97", 3},
        {"control characters keep their cell", "a\nb\x7f", 4},
    };
    for (const CellCase &c : cases) EXPECT_EQ(text_cells(c.text), c.cells) << c.what;
    // Ideographs take their face's advance: wider than a letter, at most two.
    size_t cjk = text_cells("\u65e5\u672c\u8a9e");
    EXPECT_GT(cjk, 3u);
    EXPECT_LE(cjk, 6u);
    EXPECT_NEAR(text_shape_width("\u65e5\u672c.txt"), text_shape_width("\u65e5\u672c") + 4.0,
                1e-3);
}

// ---------------------------------------------------------------------------
// GL: one window with our GL area, its context current, the atlas built as
// the viewport builds it.

GtkWidget *gl_window = nullptr;
GtkWidget *gl_area = nullptr;
// In logical pixels; the world units of set_view.
constexpr int VIEW_W = 512, VIEW_H = 256;

// The picture the frame hook draws: called on every frame, so an exposure
// redraws the same thing.
void (*scene)() = nullptr;
int frames_drawn = 0;

int scale_factor() {
    return gtk_widget_get_scale_factor(gl_area);
}

void set_view() {
    int w, h;
    glarea_get_size(gl_area, &w, &h);
    glViewport(0, 0, w, h);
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
    // As geometry_draw does at the start of every pass.
    text_flush();
    if (scene) scene();
    glarea_swap_buffers(gl_area);
    glFinish();
    frames_drawn++;
}

class TextGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Once for all the suites derived from this one.
        if (ready) return;
        test_gtk_init();
        gl_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gl_area = glarea_new();
        gtk_widget_set_size_request(gl_area, VIEW_W, VIEW_H);
        gtk_container_add(GTK_CONTAINER(gl_window), gl_area);
        gtk_window_set_resizable(GTK_WINDOW(gl_window), FALSE);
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
        ASSERT_TRUE(ready) << "the GL area never became current";
        ASSERT_TRUE(glarea_make_current(gl_area));
        set_view();
    }
    void TearDown() override { scene = nullptr; }
    static bool ready;
};
bool TextGL::ready = false;

// What the server shows of `draw`, drawn as a frame of its own (our window
// is alone on its X server).
Screenshot picture(void (*draw)()) {
    scene = draw;
    int before = frames_drawn;
    anim_request_redraw();
    EXPECT_TRUE(test_pump_until([&] { return frames_drawn > before; }));
    Screenshot shot = test_screenshot(gl_area);
    scene = nullptr;
    return shot;
}

// One white label as a whole text pass.
void white_label(const char *text, XYZvec centre, XYbox box) {
    text_begin();
    glColor3f(1.0f, 1.0f, 1.0f);
    text_draw_flat(text, centre, box);
    text_end();
}

struct Vertex {
    double x, y, s, t;
};

// The vertices of every polygon a drawing call emits, in window
// coordinates (= world coordinates with set_view at scale 1), with texture
// coordinates as the texture matrix maps them onto the atlas.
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

// Feedback may hand a quad back whole or split into two triangles.
std::vector<std::vector<Vertex>> as_quads(const std::vector<std::vector<Vertex>> &polys,
                                          size_t n) {
    if (polys.size() != 2 * n) return polys;
    std::vector<std::vector<Vertex>> quads;
    for (size_t i = 0; i < n; i++) {
        quads.push_back(polys[2 * i]);
        quads.back().insert(quads.back().end(), polys[2 * i + 1].begin(),
                            polys[2 * i + 1].end());
    }
    return quads;
}

// Texture coordinates in texels of the atlas as it is now.
std::vector<Vertex> in_texels(std::vector<Vertex> v) {
    TextAtlasStats s = text_atlas_stats();
    for (Vertex &p : v) p.s *= s.width, p.t *= s.height;
    return v;
}

void expect_same(const std::vector<Vertex> &a, const std::vector<Vertex> &b, double tol,
                 const std::string &what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(a[i].x, b[i].x, tol) << what << " vertex " << i;
        EXPECT_NEAR(a[i].y, b[i].y, tol) << what << " vertex " << i;
        EXPECT_NEAR(a[i].s, b[i].s, 1e-6) << what << " vertex " << i;
        EXPECT_NEAR(a[i].t, b[i].t, 1e-6) << what << " vertex " << i;
    }
}

// Feedback of a flat text at a fixed place, for texts chosen at run time.
std::string flat_text;
std::vector<Vertex> flat_quads(const std::string &text) {
    flat_text = text;
    return all_vertices(feedback([] {
        text_draw_flat(flat_text.c_str(), {256, 128, 0}, {400, 20});
    }));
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

// Names that are not UTF-8 show what the panes show: GLib's repair, one
// U+FFFD per bad byte.
TEST_F(TextGL, BadBytesDrawAsThePanesShowThem) {
    const char *names[] = {
        "\x80\xff\x01",  // stray continuation, 0xff, a control character
        "abc\xe6\x97",   // a sequence cut off at the end
        "\xc0\xaf"
        "x",  // an overlong "/"
        "\xed\xa0\x80"
        "y",                 // a UTF-16 surrogate
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "R\xe9sum\xe9.pdf",  // Latin-1
    };
    for (const char *name : names) {
        gchar *valid = g_utf8_make_valid(name, -1);
        // The panes show control characters as they are; labels have no
        // use for them and show U+FFFD.
        std::string repaired;
        for (const gchar *p = valid; *p; p++)
            if (static_cast<unsigned char>(*p) < 32)
                repaired += "\uFFFD";
            else
                repaired += *p;
        g_free(valid);
        auto got = flat_quads(name), want = flat_quads(repaired);
        ASSERT_FALSE(want.empty());
        expect_same(got, want, 1e-3, std::string("name ") + repaired);
    }
}

// The texture rectangle of one quad: s and t ranges.
struct TexRect {
    double s0, s1, t0, t1;
};
TexRect tex_rect(const std::vector<Vertex> &quad) {
    TexRect r = {1e9, -1e9, 1e9, -1e9};
    for (const Vertex &v : quad) {
        r.s0 = std::min(r.s0, v.s), r.s1 = std::max(r.s1, v.s);
        r.t0 = std::min(r.t0, v.t), r.t1 = std::max(r.t1, v.t);
    }
    return r;
}

// A character no font has shows the replacement glyph, in one cell or, for
// a wide character, in two.
TEST_F(TextGL, CharactersNoFontHasShowTheReplacement) {
    // Private use, plane 16: in no font.
    expect_same(flat_quads("a\U0010FFFDb"), flat_quads("a\uFFFDb"), 1e-3, "narrow");
    // Unassigned in a wide plane: the same glyph, in the middle of two
    // cells.
    flat_text = "\U0002FFFDb";
    auto wide = as_quads(feedback([] {
                             text_draw_flat(flat_text.c_str(), {256, 128, 0}, {400, 20});
                         }),
                         2);
    flat_text = "\uFFFD\uFFFDb";
    auto narrow = as_quads(feedback([] {
                               text_draw_flat(flat_text.c_str(), {256, 128, 0}, {400, 20});
                           }),
                           3);
    ASSERT_EQ(wide.size(), 2u);
    ASSERT_EQ(narrow.size(), 3u);
    auto mid_x = [](const std::vector<Vertex> &v) {
        double lo = 1e9, hi = -1e9;
        for (const Vertex &p : v) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
        return (lo + hi) / 2;
    };
    EXPECT_NEAR(mid_x(wide[1]), mid_x(narrow[2]), 1e-3) << "the letter after it";
    EXPECT_NEAR(mid_x(wide[0]), (mid_x(narrow[0]) + mid_x(narrow[1])) / 2, 1e-3);
    EXPECT_EQ(tex_rect(wide[0]).s0, tex_rect(narrow[0]).s0);
    // Another unassigned wide character shows the same.
    expect_same(flat_quads("\U0003FFFDb"), flat_quads("\U0002FFFDb"), 1e-3, "wide");
}

// "A" in a box 40 x 20: one cell 10 x 20, centred; the glyph's top (the
// smaller t) at the top; an ideograph between two letters takes its own
// width on screen and two cells in the atlas.
TEST_F(TextGL, FlatQuadsTakeTheirCells) {
    auto v = all_vertices(feedback([] { text_draw_flat("A", {100, 50, 0}, {40, 20}); }));
    ASSERT_FALSE(v.empty());
    for (const Vertex &p : v) {
        bool left = std::fabs(p.x - 95.0) < 0.5, right = std::fabs(p.x - 105.0) < 0.5;
        bool bottom = std::fabs(p.y - 40.0) < 1e-3, top = std::fabs(p.y - 60.0) < 1e-3;
        ASSERT_TRUE((left || right) && (bottom || top)) << "vertex at " << p.x << "," << p.y;
    }
    TexRect a = tex_rect(v);
    for (const Vertex &p : v) EXPECT_EQ(p.t == a.t0, p.y > 50) << "upside down";
    for (const Vertex &p : v) EXPECT_EQ(p.s == a.s0, p.x < 100) << "mirrored";

    // An ideograph between two letters: wider on screen and in the atlas,
    // the three in order, the text centred.
    auto polys = as_quads(feedback([] {
                              text_draw_flat("a\u65e5b", {100, 50, 0}, {40, 20});
                          }),
                          3);
    ASSERT_EQ(polys.size(), 3u);
    double x0[3], x1[3], sw[3];
    for (int i = 0; i < 3; i++) {
        x0[i] = 1e9, x1[i] = -1e9;
        for (const Vertex &p : polys[i])
            x0[i] = std::min(x0[i], p.x), x1[i] = std::max(x1[i], p.x);
        TexRect r = tex_rect(polys[i]);
        sw[i] = r.s1 - r.s0;
    }
    double n = text_shape_width("a\u65e5b");
    EXPECT_NEAR(x0[0], 100 - n * 5, 0.5);
    EXPECT_NEAR(x1[2], 100 + n * 5, 0.5);
    EXPECT_LT(x0[0] + x1[0], x0[1] + x1[1]) << "out of order";
    EXPECT_LT(x0[1] + x1[1], x0[2] + x1[2]) << "out of order";
    EXPECT_GT(x1[1] - x0[1], 1.4 * (x1[0] - x0[0]));
    EXPECT_NEAR(sw[1], 2.0 * sw[0], 1e-6) << "the wide glyph's texels are two cells";
    EXPECT_NEAR(sw[2], sw[0], 1e-6);
}

// Radial text at 90 degrees stands at the top of its circle, reading along
// +x with tops towards +y: the same quads as flat text centred there.
TEST_F(TextGL, RadialAtNinetyDegreesIsFlatText) {
    // The modelview shift puts the circle's centre inside the view.
    glTranslated(128, 20, 0);
    auto radial = all_vertices(feedback([] {
        text_draw_radial("br\u65e5lm", {50, 90, 0}, {60, 12});
    }));
    auto flat = all_vertices(feedback([] {
        text_draw_flat("br\u65e5lm", {0, 50, 0}, {60, 12});
    }));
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
    std::vector<std::vector<Vertex>> quads = as_quads(polys, n);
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
    // Glyph quads stand around their ink, which need not be centred in
    // the cell: the angles hold to a fraction of a cell.
    EXPECT_NEAR(radial[1].angle, 0.0, 0.5);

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
        EXPECT_NEAR(g.radius, 50 - h / 2, 0.1);
    }
    double dt = cw * 180.0 / M_PI / (50 - h / 2);
    EXPECT_NEAR(arc[1].angle, 60.0, 0.1 * dt);
    EXPECT_GT(arc[0].angle, arc[1].angle);
    EXPECT_NEAR(arc[0].angle - arc[1].angle, arc[1].angle - arc[2].angle, 0.1 * dt);
    EXPECT_NEAR(arc[0].angle - arc[1].angle, dt, 0.1 * dt);
}

// Arc text with an ideograph between two letters: the ideograph centred on
// the arc's angle, the letters half the text's width less half a cell away.
TEST_F(TextGL, ArcGivesWideCharactersTheirWidth) {
    glTranslated(128, 64, 0);
    auto arc = glyphs(feedback([] {
                          text_draw_arc("A\u65e5C", {50, 60, 0}, {10, 40});
                      }),
                      3, 128, 64);
    ASSERT_EQ(arc.size(), 3u);
    double n = text_shape_width("A\u65e5C");
    double cw, h;
    text_fit(4, 50 * M_PI / 180.0 * 40, 10, &cw, &h);
    double dt = cw * 180.0 / M_PI / (50 - h / 2);
    double step = (n - 1.0) / 2.0 * dt;  // from a letter's centre to the middle
    EXPECT_NEAR(arc[1].angle, 60.0, 0.1 * dt);
    EXPECT_NEAR(arc[0].angle - arc[1].angle, step, 0.1 * dt);
    EXPECT_NEAR(arc[1].angle - arc[2].angle, step, 0.1 * dt);
    EXPECT_GT(step, 1.2 * dt);
}

// ---------------------------------------------------------------------------
// Pixels

// What a person sees: yellow "HELLO" on dark blue. Background texels must
// be discarded (the blue stays inside the box), ink must take the current
// colour (blended with the blue at its edges only), and nothing may land
// outside the box.
void hello_scene() {
    text_begin();
    glColor3f(1.0f, 1.0f, 0.0f);
    text_draw_flat("HELLO", {128, 192, 0}, {150, 40});
    // Four times minified: mipmaps must keep the glyphs, not fill the quads.
    text_draw_flat("brelm", {128, 144, 0}, {100, 8});
    text_end();
}

struct Tally {
    int ink_in = 0, blue_in = 0, off_colour = 0, stray = 0;
    int per_glyph[5] = {0, 0, 0, 0, 0};
    int small_ink = 0, small_blue = 0;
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
            bool blue = p[0] < 30 && p[1] < 30 && std::abs(p[2] - 128) < 30;
            // A blend of yellow (255, 255, 0) over blue (0, 0, 128): red
            // and green alike, blue falling as they rise.
            int a = (p[0] + p[1]) / 2;
            bool blend = std::abs(p[0] - p[1]) < 24 && std::abs(p[2] - (128 - a / 2)) < 24;
            if (x >= sx0 - 1 && x <= sx1 && y >= sy0 - 1 && y <= sy1) {
                t.small_ink += p[0] > 60 && blend;
                t.small_blue += blue;
            } else if (!(x >= x0 - 1 && x <= x1 && y >= y0 - 1 && y <= y1)) {
                t.stray += !blue;
            } else if (blue) {
                t.blue_in++;
            } else {
                t.off_colour += !blend;
                if (p[0] > 200) {
                    t.ink_in++;
                    if (x >= x0 && x < x1) t.per_glyph[(x - x0) / 20]++;
                }
            }
        }
    return t;
}

TEST_F(TextGL, PictureShowsInkInsideTheBoxOnly) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    Screenshot shot = picture(hello_scene);
    test_save_png(shot, "test_text_hello.png");
    ASSERT_EQ(shot.width, VIEW_W);
    ASSERT_EQ(shot.height, VIEW_H);
    Tally t = tally(shot);
    EXPECT_EQ(t.stray, 0) << "ink outside the text box";
    EXPECT_GT(t.ink_in, 400) << "too little ink";
    EXPECT_GT(t.blue_in, t.ink_in / 2) << "background texels were drawn, not discarded";
    EXPECT_LT(t.off_colour, 10) << "ink is not the current colour";
    for (int i = 0; i < 5; i++) EXPECT_GT(t.per_glyph[i], 40) << "glyph " << i << " missing";
    EXPECT_GT(t.small_ink, 20) << "minified text vanished";
    EXPECT_GT(t.small_blue, 40) << "minified text is a filled bar";
}

// Rows of white labels, 40 high (cells 20 wide), centred on x = 256.
const char *const SCRIPT_ROWS[] = {
    "\u00c4\u00d6\u00dc",              // ÄÖÜ
    "\u03a9\u03bc\u03ad\u03b3\u03b1",  // Ωμέγα
    "\u65e5\u672c\u8a9e",              // 日本語
    "????",
    "\uFFFD\U0002FFFD",  // the replacements, narrow and wide
};
constexpr int ROWS = 5;

void scripts_scene() {
    text_begin();
    glColor3f(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < ROWS; i++)
        text_draw_flat(SCRIPT_ROWS[i], {256, 226.0 - 50.0 * i, 0}, {400, 40});
    text_end();
}

// The red channel (ink over the blue background) of glyph `k` of row
// `row`, from its pen position to the next one.
struct GlyphImage {
    int w = 0;
    std::vector<int> ink;
};
GlyphImage glyph_image(const Screenshot &shot, int row, int k) {
    std::vector<double> pens;
    double n = text_shape_each(SCRIPT_ROWS[row], 0,
                               [&](const PlacedGlyph &p) { pens.push_back(p.x); });
    pens.push_back(n);
    GlyphImage g;
    int x0 = static_cast<int>(std::lround(256 - n * 10 + 20 * pens[k]));
    g.w = static_cast<int>(std::lround(20 * (pens[k + 1] - pens[k])));
    int y0 = 256 - (226 - 50 * row + 20);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < g.w; x++) g.ink.push_back(shot.at(x0 + x, y0 + y)[0]);
    return g;
}

int total_ink(const GlyphImage &g) {
    int n = 0;
    for (int v : g.ink) n += v > 128;
    return n;
}

// Pixels where two glyphs clearly differ, over the narrower one's width.
int difference(const GlyphImage &a, const GlyphImage &b) {
    int w = std::min(a.w, b.w), n = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < w; x++) n += std::abs(a.ink[y * a.w + x] - b.ink[y * b.w + x]) > 96;
    return n;
}

TEST_F(TextGL, EveryScriptShowsItsOwnGlyphs) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    Screenshot shot = picture(scripts_scene);
    test_save_png(shot, "test_text_scripts.png");
    ASSERT_EQ(shot.width, VIEW_W);
    GlyphImage question = glyph_image(shot, 3, 0);
    GlyphImage narrow_fffd = glyph_image(shot, 4, 0);
    GlyphImage wide_fffd = glyph_image(shot, 4, 1);
    ASSERT_GT(total_ink(question), 40);
    EXPECT_LT(difference(question, glyph_image(shot, 3, 3)), 5) << "\"?\" is one glyph";
    ASSERT_GT(total_ink(narrow_fffd), 40);
    ASSERT_GT(total_ink(wide_fffd), 40);

    const int glyph_count[3] = {3, 5, 3};
    std::vector<GlyphImage> firsts;
    for (int row = 0; row < 3; row++) {
        std::vector<GlyphImage> own;
        for (int k = 0; k < glyph_count[row]; k++) {
            GlyphImage g = glyph_image(shot, row, k);
            EXPECT_GT(total_ink(g), 40) << SCRIPT_ROWS[row] << ": glyph " << k << " has no ink";
            EXPECT_GT(difference(g, question), 40)
                << SCRIPT_ROWS[row] << ": glyph " << k << " is a question mark";
            EXPECT_GT(difference(g, g.w > 25 ? wide_fffd : narrow_fffd), 40)
                << SCRIPT_ROWS[row] << ": glyph " << k << " is the replacement";
            for (size_t j = 0; j < own.size(); j++)
                EXPECT_GT(difference(g, own[j]), 40)
                    << SCRIPT_ROWS[row] << ": glyphs " << j << " and " << k << " look alike";
            own.push_back(g);
        }
        // The first glyph of each, to compare the labels with one another.
        firsts.push_back(own.front());
    }
    EXPECT_GT(difference(firsts[0], firsts[1]), 40);
    EXPECT_GT(difference(firsts[0], firsts[2]), 40);
    EXPECT_GT(difference(firsts[1], firsts[2]), 40);
}

// The fitting rule on cells, seen on screen: "日本語.txt" in a box 40 high,
// wide enough for natural proportions, narrower (squeezed), and narrower
// still (shrunk).
const double FIT_WIDTHS[] = {300, 150, 60};
int fit_case = 0;

TEST_F(TextGL, WideNamesFitTheirBoxes) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    const char *name = "\u65e5\u672c\u8a9e.txt";
    double n = text_shape_width(name);
    ASSERT_GT(n, 7.0);
    ASSERT_LT(n, 10.0);
    for (fit_case = 0; fit_case < 3; fit_case++) {
        double box_w = FIT_WIDTHS[fit_case];
        // Natural cells are 20 wide; squeezed and shrunk, the text fills
        // the box's width; shrunk, it keeps glyphs twice as high as cells.
        double width = std::min(20.0 * n, box_w);
        int height = box_w >= 10.0 * n ? 40 : static_cast<int>(4.0 * box_w / n);
        int x0 = static_cast<int>(256 - width / 2), x1 = static_cast<int>(256 + width / 2 + 1);
        std::string what = "box " + std::to_string(static_cast<int>(box_w));
        Screenshot shot = picture([] {
            white_label("\u65e5\u672c\u8a9e.txt", {256, 128, 0}, {FIT_WIDTHS[fit_case], 40});
        });
        int ix0 = VIEW_W, ix1 = -1, iy0 = VIEW_H, iy1 = -1;
        for (int y = 0; y < shot.height; y++)
            for (int x = 0; x < shot.width; x++)
                if (shot.at(x, y)[0] > 32) {
                    ix0 = std::min(ix0, x), ix1 = std::max(ix1, x);
                    iy0 = std::min(iy0, y), iy1 = std::max(iy1, y);
                }
        ASSERT_GE(ix1, 0) << what << ": no ink";
        EXPECT_GE(ix0, x0) << what;
        EXPECT_LT(ix1, x1) << what;
        EXPECT_GE(iy0, 128 - height / 2) << what;
        EXPECT_LT(iy1, 128 + height / 2) << what;
        // The glyphs fill their cells: the first and the last are near the ends.
        EXPECT_LT(ix0 - x0, (x1 - x0) / 10 + 2) << what;
        EXPECT_LT(x1 - ix1, (x1 - x0) / 10 + 2) << what;
        EXPECT_GT(iy1 - iy0, height * 2 / 3) << what;
    }
}

// ---------------------------------------------------------------------------
// Edges, at the scale the run has (1, and 2 with GDK_SCALE=2)

class TextEdges : public TextGL {};

void edges_scene() {
    white_label("Sharp&\u00f8\u03a9", {256, 128, 0}, {440, 100});
}

// Anti-aliased edges: many grey levels between ink and background, and
// few edges that jump from background to full ink between two pixels (a
// one-bit font magnified does nothing else).
TEST_F(TextEdges, GlyphEdgesAreSmoothAtThisScale) {
    const char *env = g_getenv("GDK_SCALE");
    int scale = scale_factor();
    if (env) {
        ASSERT_EQ(scale, std::atoi(env)) << "the run is not at the scale it asks for";
    }
    Screenshot shot = picture(edges_scene);
    test_save_png(shot, "test_text_edges_" + std::to_string(scale) + ".png");
    ASSERT_EQ(shot.width, VIEW_W * scale) << "not drawn in device pixels";
    ASSERT_EQ(shot.height, VIEW_H * scale);
    bool level[256] = {};
    int crossings = 0, hard = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x + 1 < shot.width; x++) {
            int a = shot.at(x, y)[0], b = shot.at(x + 1, y)[0];
            level[a] = true;
            if ((a < 128) != (b < 128)) {
                crossings++;
                hard += std::min(a, b) < 16 && std::max(a, b) > 239;
            }
        }
    int levels = 0;
    for (int v = 16; v < 240; v++) levels += level[v];
    EXPECT_GT(crossings, 200 * scale) << "too little text";
    EXPECT_GE(levels, 64) << "edges have too few grey levels";
    EXPECT_LT(hard, crossings / 4) << "too many hard steps along the edges";
}

// ---------------------------------------------------------------------------
// Scripts as the panes show them: shaped, in their order, in colour

// Ink of one channel of a picture (or a cairo image), with the box it lies in.
struct Ink {
    int w = 0, h = 0;
    std::vector<int> v;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // where v > 96
    int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[y * w + x]; }
    void bound() {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (at(x, y) > 96)
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                    y1 = std::max(y1, y);
    }
};

Ink red_ink(const Screenshot &shot) {
    Ink ink;
    ink.w = shot.width, ink.h = shot.height;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) ink.v.push_back(shot.at(x, y)[0]);
    ink.bound();
    return ink;
}

// `text` as Pango renders it with cairo on its own, in the labels' face
// (DejaVu Sans Mono Bold, fontconfig's fallback beyond it) at the size
// where the advance of "0" is `cell` pixels: what a label of cells that
// wide must look like.
Ink pango_ink(const char *text, double cell) {
    cairo_surface_t *probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
    cairo_t *cr = cairo_create(probe);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    PangoFontDescription *desc = pango_font_description_from_string("DejaVu Sans Mono Bold");
    pango_font_description_set_absolute_size(desc, 100 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "0", -1);
    int zero_w, zero_h;
    pango_layout_get_pixel_size(layout, &zero_w, &zero_h);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double size = 100.0 * cell / (double(logical.width) / PANGO_SCALE);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text, -1);
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w + 8, h + 8);
    cairo_t *draw = cairo_create(surface);
    cairo_move_to(draw, 4, 4);
    pango_cairo_update_layout(draw, layout);
    pango_cairo_show_layout(draw, layout);
    cairo_surface_flush(surface);
    Ink ink;
    ink.w = w + 8, ink.h = h + 8;
    const unsigned char *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < ink.h; y++)
        for (int x = 0; x < ink.w; x++) ink.v.push_back(data[y * stride + x]);
    ink.bound();
    cairo_destroy(draw);
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    return ink;
}

// The share of the ink of either that the other lacks, their ink boxes laid
// on one another.
double mismatch(const Ink &a, const Ink &b) {
    int w = std::max(a.x1 - a.x0, b.x1 - b.x0) + 1, h = std::max(a.y1 - a.y0, b.y1 - b.y0) + 1;
    int either = 0, differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int p = a.at(a.x0 + x, a.y0 + y), q = b.at(b.x0 + x, b.y0 + y);
            either += p > 96 || q > 96;
            differ += std::abs(p - q) > 128;
        }
    return either ? double(differ) / either : 1.0;
}

const char *script_text = nullptr;
void script_label() {
    white_label(script_text, {256, 128, 0}, {480, 48});
}

// An Arabic name joined, read right to left, its lam and alef as one
// ligature, and a Hebrew one with its order: each label, cells 24 pixels
// wide, against Pango's own picture of the text at that size.
TEST_F(TextGL, RightToLeftNamesLookAsPangoShowsThem) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    struct Case {
        const char *what, *text;
    };
    const Case cases[] = {
        {"arabic", "\u0645\u0643\u062a\u0628\u0629 \u0633\u0644\u0627\u0645"},  // مكتبة سلام
        {"hebrew", "\u05e9\u05dc\u05d5\u05dd.txt"},                             // שלום.txt
        {"latin", "Caf\u00e9 d'Or.txt"},
    };
    for (const Case &c : cases) {
        script_text = c.text;
        Screenshot shot = picture(script_label);
        test_save_png(shot, test_picture_path(std::string("text-") + c.what));
        Ink label = red_ink(shot), want = pango_ink(c.text, 24.0);
        {
            Screenshot ref;
            ref.width = want.w, ref.height = want.h;
            for (int v : want.v)
                for (int k = 0; k < 3; k++) ref.rgb.push_back(v);
            test_save_png(ref, test_picture_path(std::string("text-ref-") + c.what));
        }
        ASSERT_GE(label.x1, 0) << c.what << ": no label";
        EXPECT_NEAR(label.x1 - label.x0, want.x1 - want.x0, 3) << c.what << ": width";
        EXPECT_NEAR(label.y1 - label.y0, want.y1 - want.y0, 3) << c.what << ": height";
        EXPECT_LT(mismatch(label, want), 0.2) << c.what << ": other shapes than Pango's";
    }
}

// Where the ink of a one-letter label lies best in a longer one: the
// offset from the longer one's left ink edge at which the two differ least.
int best_offset(const Ink &word, const Ink &letter) {
    int best = -1;
    double least = 1e30;
    int lw = letter.x1 - letter.x0 + 1, lh = letter.y1 - letter.y0 + 1;
    for (int dx = 0; dx + lw <= word.x1 - word.x0 + 1; dx++) {
        double d = 0;
        for (int y = -2; y < lh + 2; y++)
            for (int x = 0; x < lw; x++)
                d += std::abs(word.at(word.x0 + dx + x, letter.y0 + y) -
                              letter.at(letter.x0 + x, letter.y0 + y));
        if (d < least) least = d, best = dx;
    }
    return best;
}

// "אב": alef, the first letter, stands to the right of bet.
TEST_F(TextGL, HebrewStartsOnTheRight) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    script_text = "\u05d0\u05d1";
    Ink word = red_ink(picture(script_label));
    script_text = "\u05d0";
    Ink alef = red_ink(picture(script_label));
    script_text = "\u05d1";
    Ink bet = red_ink(picture(script_label));
    ASSERT_GE(word.x1, 0);
    int at_alef = best_offset(word, alef), at_bet = best_offset(word, bet);
    EXPECT_GT(at_alef, at_bet) << "alef is left of bet";
    EXPECT_GT(at_alef, (word.x1 - word.x0) / 3) << "alef is not on the right";
}

// Emoji in their own colours, in a green label: a grinning face is yellow
// (no question mark, no grey or green silhouette); the letters around it
// stay green.
void emoji_label() {
    text_begin();
    glColor3f(0.0f, 1.0f, 0.0f);
    text_draw_flat("ab\U0001F600cd", {256, 128, 0}, {480, 64});
    text_end();
}

TEST_F(TextGL, EmojiShowInTheirOwnColours) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    Screenshot shot = picture(emoji_label);
    test_save_png(shot, test_picture_path("text-emoji"));
    int yellow = 0, green = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            if (p[0] > 180 && p[1] > 140 && p[2] < 110)
                yellow++;
            else if (p[1] > 180 && p[0] < 60)
                green++;
        }
    EXPECT_GT(yellow, 400) << "the face is not yellow";
    EXPECT_GT(green, 300) << "the letters lost their colour";
}

// A name of 240 characters in a box that takes 40 at full height: shown
// at half the height, not smaller, and ending in "…".
void long_label() {
    static const std::string name = [] {
        std::string s;
        for (int i = 0; i < 240; i++) s += char('a' + i % 26);
        return s;
    }();
    white_label(name.c_str(), {256, 128, 0}, {400, 40});
}
void ellipsis_label() {
    white_label("\u2026", {256, 128, 0}, {400, 20});
}

TEST_F(TextGL, OverlongNamesEndInAnEllipsis) {
    ASSERT_EQ(scale_factor(), 1) << "laid out for scale 1";
    Screenshot shot = picture(long_label);
    test_save_png(shot, test_picture_path("text-long"));
    Ink label = red_ink(shot);
    ASSERT_GE(label.x1, 0) << "no label";
    EXPECT_GT(label.y1 - label.y0, 10) << "shrunk below half the height";
    EXPECT_GT(label.x1 - label.x0, 300) << "does not fill the box";
    EXPECT_LE(label.x1 - label.x0, 400);
    // The last glyph: three dots on the baseline, as "…" alone at that size.
    Ink dots = red_ink(picture(ellipsis_label));
    ASSERT_GE(dots.x1, 0);
    Ink tail = label;
    tail.x0 = label.x1 - (dots.x1 - dots.x0);
    tail.y0 = dots.y0, tail.y1 = dots.y1;
    EXPECT_LT(mismatch(tail, dots), 0.25) << "the label does not end in an ellipsis";
}

// Names in ASCII are placed from a table, not shaped each time: the table
// must place them as Pango does.
TEST_F(TextGL, AsciiTableAgreesWithPango) {
    const char *texts[] = {"brelm", "fi ffl -> != == www.example.org", "AV To Ta \"x\" {y}"};
    for (const char *text : texts) {
        auto table = flat_quads(text);
        text_shape_set_ascii_table(false);
        auto shaped = flat_quads(text);
        text_shape_set_ascii_table(true);
        expect_same(table, shaped, 1e-3, text);
    }
}

// ---------------------------------------------------------------------------
// The atlas

// Characters not drawn before, each time others: CJK ideographs from
// U+4E00 on.
gunichar next_new = 0x4e00;
std::string new_characters(int count) {
    std::string out;
    char buf[8];
    for (int i = 0; i < count; i++) out.append(buf, g_unichar_to_utf8(next_new++, buf));
    return out;
}

int pixels_apart(const Screenshot &a, const Screenshot &b) {
    if (a.rgb.size() != b.rgb.size()) return 1 << 30;
    int n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] ||
             a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

GLuint label_list = 0;
void list_scene() {
    text_begin();
    glCallList(label_list);
    text_end();
}
void direct_scene() {
    white_label("Label \u0416\u5b57", {256, 128, 0}, {400, 40});
}

// A glyph first met while a list is compiled reaches the texture before
// the list is drawn; when the atlas grows, lists compiled before keep
// their glyphs, and the scene lists (which hold the texture matrix) are
// rebuilt.
TEST_F(TextGL, ListsStayValidWhenTheAtlasGrows) {
    label_list = glGenLists(1);
    glNewList(label_list, GL_COMPILE);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Ж and 字: not in the atlas yet.
    text_draw_flat("Label \u0416\u5b57", {256, 128, 0}, {400, 40});
    glEndList();
    Screenshot from_list = picture(list_scene);
    Screenshot direct = picture(direct_scene);
    // A list may split its quads into triangles otherwise than direct
    // drawing does, which moves a pixel or two at the alpha test's edge; a
    // missing glyph is hundreds.
    EXPECT_LT(pixels_apart(from_list, direct), 8)
        << "the glyph compiled into a list is missing";

    TextAtlasStats before = text_atlas_stats();
    size_t free_cells = size_t(before.height / 64) * (before.width / 32) - before.cells_used;
    // Enough even if each took one cell.
    std::string many = new_characters(static_cast<int>(free_cells + 2));
    // Inside a list, so the growth waits for the next pass.
    GLuint scratch = glGenLists(1);
    glNewList(scratch, GL_COMPILE);
    text_draw_flat(many.c_str(), {256, 128, 0}, {1e6, 40});
    glEndList();
    glDeleteLists(scratch, 1);
    scene_stage = label_stage = 2;
    text_flush();
    TextAtlasStats after = text_atlas_stats();
    EXPECT_GT(after.height, before.height) << "the atlas did not grow";
    EXPECT_EQ(scene_stage, 0) << "scene lists keep the old texture matrix";
    EXPECT_EQ(label_stage, 0);

    Screenshot grown = picture(list_scene);
    EXPECT_TRUE(grown.rgb == from_list.rgb) << "a list compiled before the growth changed";
    glDeleteLists(label_list, 1);
}

// The GL set-up of a new context starts the atlas afresh: every glyph is
// rasterised again, and labels look as they did.
class TextAtlasRestart : public TextGL {};

TEST_F(TextAtlasRestart, LabelsLookTheSameInANewAtlas) {
    script_text = "Caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600 \u65e5";
    Screenshot before = picture(script_label);
    text_init();
    Screenshot after = picture(script_label);
    ASSERT_GT(red_ink(after).x1, 0);
    EXPECT_LT(pixels_apart(before, after), 8);
}

// The atlas never takes more than 16 MiB of texture; once full, new
// characters show the replacement glyph and those already there keep
// theirs. Fills the atlas, so its suite comes last.
class TextAtlasFull : public TextGL {};

TEST_F(TextAtlasFull, NewCharactersShowTheReplacement) {
    auto before_a = in_texels(flat_quads("A\u65e5"));
    TextAtlasStats s = text_atlas_stats();
    while (!s.full && next_new < 0x9fff) {
        std::string batch = new_characters(64);
        flat_text = batch;
        feedback([] { text_draw_flat(flat_text.c_str(), {256, 128, 0}, {1e6, 40}); });
        s = text_atlas_stats();
    }
    ASSERT_TRUE(s.full) << "the fonts lack the ideographs to fill it";
    // Glyphs take up to four cells: a row may end in a few it cannot use.
    EXPECT_GE(s.cells_used + s.cells_total / 64, s.cells_total) << "full with cells to spare";
    EXPECT_LE(s.texture_bytes, 16u << 20);
    EXPECT_GE(s.glyphs, 2000u);
    // Its texels, wherever its quad stands.
    TexRect shown = tex_rect(flat_quads(new_characters(1))),
            fffd = tex_rect(flat_quads("\uFFFD"));
    EXPECT_EQ(shown.s0, fffd.s0) << "full atlas";
    EXPECT_EQ(shown.t0, fffd.t0) << "full atlas";
    expect_same(in_texels(flat_quads("A\u65e5")), before_a, 1e-3, "glyphs already there");
}

}  // namespace
