// The 3-D view on a Wayland compositor (tests/with_wayland.sh): its own
// EGL context with the fixed-function state, its frames where the
// compositor shows them and as GLX draws them, its buffer at the output's
// scale, through hiding, resizing and pointer input.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "render/glarea.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "ui/window.h"

// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkwayland.h>

namespace {

std::unique_ptr<TempTree> tree;

// The same picture within what the level-of-detail picture tests allow.
constexpr int TOLERANCE = 24;  // per channel, out of 255
constexpr double MAX_CHANGED = 0.005;

double changed_share(const Screenshot &a, const Screenshot &b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1.0;
    long changed = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, std::abs(a.rgb[i + c] - b.rgb[i + c]));
        changed += d > TOLERANCE;
    }
    return static_cast<double>(changed) / (static_cast<double>(a.rgb.size()) / 3.0);
}

// Pixels not black: where the view shows a node.
int lit(const Screenshot &shot) {
    return static_cast<int>(shot.rgb.size() / 3) - shot.count(0, 0, 0, 8);
}

// The size of the EGL surface the area draws on, as EGL reports it.
void egl_surface_size(int *width, int *height) {
    *width = *height = -1;
    ASSERT_TRUE(glarea_make_current(viewport_area));
    EGLDisplay dpy = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    EGLint w = 0, h = 0;
    eglQuerySurface(dpy, surface, EGL_WIDTH, &w);
    eglQuerySurface(dpy, surface, EGL_HEIGHT, &h);
    *width = w;
    *height = h;
}

// The same tree in every process that draws it, so that their pictures
// can be compared.
void boot_picture_tree() {
    ASSERT_TRUE(test_gtk_init());
    tree = std::make_unique<TempTree>();
    tree->file("docs/report", 300000);
    tree->file("docs/notes", 120000);
    tree->file("src/main", 80000);
    tree->file("src/lib/a", 40000);
    tree->file("big", 500000);
    tree->file("small", 20000);
    test_app_boot(tree->root().c_str(), MapV);
    ASSERT_TRUE(test_wait_settled(60.0));
}

class OnWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite() { boot_picture_tree(); }
    static void TearDownTestSuite() { tree.reset(); }
    void SetUp() override {
        ASSERT_TRUE(test_on_wayland());
        ASSERT_TRUE(test_wait_settled(60.0));
    }
};

}  // namespace

// Fixed-function GL, as the views use it, in a context EGL made: nothing of
// X is there.
TEST_F(OnWayland, TheViewDrawsWithAnEglContextOfTheCompatibilityProfile) {
    EXPECT_EQ(g_getenv("DISPLAY"), nullptr);
    ASSERT_TRUE(glarea_make_current(viewport_area));
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    int major = 0, minor = 0;
    std::sscanf(reinterpret_cast<const char *>(glGetString(GL_VERSION)), "%d.%d", &major,
                &minor);
    if (major * 10 + minor >= 32) {
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << profile;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glBegin(GL_QUADS);
    glEnd();
    glPopMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The compositor shows the frame drawn, whole, at the place of the area:
// the copy kept for the highlight is read back and compared.
TEST_F(OnWayland, TheCompositorShowsTheFrameWhereTheAreaIs) {
    Screenshot shown = test_view_frame();
    ASSERT_GT(shown.width, 0);
    int width, height;
    glarea_get_size(viewport_area, &width, &height);
    EXPECT_EQ(shown.width, width);
    EXPECT_EQ(shown.height, height);
    EXPECT_GT(lit(shown), shown.width * shown.height / 10);
    // The copy of the frame the highlight restores, read from the back
    // buffer it is drawn into (bottom row first).
    ASSERT_TRUE(viewport_make_current());
    ASSERT_TRUE(viewport_restore_frame());
    glFinish();
    std::vector<unsigned char> rows(3 * width * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    Screenshot drawn;
    drawn.width = width;
    drawn.height = height;
    drawn.rgb.resize(rows.size());
    for (int y = 0; y < height; y++)
        std::copy_n(&rows[3 * width * (height - 1 - y)], 3 * width, &drawn.rgb[3 * width * y]);
    EXPECT_EQ(changed_share(shown, drawn), 0.0);
}

// What GLX draws on X11 for the same tree in a view of the same size,
// in another process on the compositor's own X server, matches what the
// compositor shows.
TEST_F(OnWayland, TheFrameLooksAsOnX11) {
    const char *x_display = g_getenv("WESTON_X_DISPLAY");
    ASSERT_NE(x_display, nullptr);
    Screenshot shown = test_view_frame();
    ASSERT_GT(shown.width, 0);
    TempTree out;
    std::string reference = out.path("x11.rgb");
    GtkAllocation area;
    gtk_widget_get_allocation(viewport_area, &area);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    ProcessResult r =
        test_run({self, "--gtest_filter=OnX11.*"},
                 {"GDK_BACKEND=x11", "WAYLAND_DISPLAY", std::string("DISPLAY=") + x_display,
                  "BRELM_REFERENCE_FRAME=" + reference,
                  "BRELM_REFERENCE_SIZE=" + std::to_string(area.width) + "x" +
                      std::to_string(area.height)},
                 120.0);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(reference, std::ios::binary);
    int width = 0, height = 0;
    in.read(reinterpret_cast<char *>(&width), sizeof width);
    in.read(reinterpret_cast<char *>(&height), sizeof height);
    ASSERT_EQ(width, shown.width);
    ASSERT_EQ(height, shown.height);
    Screenshot x11;
    x11.width = width;
    x11.height = height;
    x11.rgb.resize(3 * width * height);
    in.read(reinterpret_cast<char *>(x11.rgb.data()), static_cast<long>(x11.rgb.size()));
    ASSERT_TRUE(in.good());
    EXPECT_LE(changed_share(shown, x11), MAX_CHANGED);
    test_save_png(shown, test_picture_path("wayland"));
    test_save_png(x11, test_picture_path("wayland-x11"));
}

// The X11 half of the comparison above, run only by it.
TEST(OnX11, ReferenceFrame) {
    const char *file = g_getenv("BRELM_REFERENCE_FRAME");
    const char *size = g_getenv("BRELM_REFERENCE_SIZE");
    if (!file || !size) GTEST_SKIP() << "run by OnWayland.TheFrameLooksAsOnX11";
    boot_picture_tree();
    ASSERT_FALSE(test_on_wayland());
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(size, "%dx%d", &width, &height), 2);
    // The window grown or shrunk until the 3-D view has the size it has on
    // Wayland, whatever the two toolkits' other widgets take.
    int window_width = gtk_widget_get_allocated_width(main_window) + width -
                       gtk_widget_get_allocated_width(viewport_area);
    int window_height = gtk_widget_get_allocated_height(main_window) + height -
                        gtk_widget_get_allocated_height(viewport_area);
    ASSERT_TRUE(test_resize_window(main_window, window_width, window_height));
    ASSERT_TRUE(test_wait_settled(60.0));
    ASSERT_EQ(gtk_widget_get_allocated_width(viewport_area), width);
    ASSERT_EQ(gtk_widget_get_allocated_height(viewport_area), height);
    Screenshot shot = test_view_frame();
    ASSERT_GT(shot.width, 0);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(&shot.width), sizeof shot.width);
    out.write(reinterpret_cast<const char *>(&shot.height), sizeof shot.height);
    out.write(reinterpret_cast<const char *>(shot.rgb.data()),
              static_cast<long>(shot.rgb.size()));
    ASSERT_TRUE(out.good());
}

// After a frame, the EGL surface has the area's device pixels at `scale`
// and the viewport covers it; gives the surface's width.
int expect_buffer_of_area(int scale) {
    test_view_frame();
    int width, height;
    egl_surface_size(&width, &height);
    EXPECT_EQ(width, gtk_widget_get_allocated_width(viewport_area) * scale);
    EXPECT_EQ(height, gtk_widget_get_allocated_height(viewport_area) * scale);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], width);
    EXPECT_EQ(vp[3], height);
    return width;
}

// The buffer has the device pixels of the area at the output's scale
// (WESTON_SCALE), and the frame fills it.
TEST_F(OnWayland, TheBufferHasTheAreasDevicePixels) {
    const char *scale_env = g_getenv("WESTON_SCALE");
    int scale = scale_env ? std::atoi(scale_env) : 1;
    EXPECT_EQ(gtk_widget_get_scale_factor(viewport_area), scale);
    int width = expect_buffer_of_area(scale);
    Screenshot shown = test_view_frame();
    ASSERT_EQ(shown.width, width);
    EXPECT_GT(lit(shown), shown.width * shown.height / 10);
}

// Where windows take the size they ask for (weston's desktop shell), the
// buffer follows the area through resizes, and frames fill it.
TEST_F(OnWayland, TheBufferFollowsTheWindowsSize) {
    const struct { int width, height; } sizes[] = {{900, 600}, {640, 700}, {1000, 420}};
    int scale = gtk_widget_get_scale_factor(viewport_area);
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // The window's allocation holds the client-side decorations too; its
        // size as GTK reports it does not.
        gtk_window_resize(GTK_WINDOW(main_window), size.width, size.height);
        ASSERT_TRUE(test_pump_until([&] {
            int w = 0, h = 0;
            gtk_window_get_size(GTK_WINDOW(main_window), &w, &h);
            return w == size.width && h == size.height;
        }));
        expect_buffer_of_area(scale);
    }
}

// GTK gives the window a new surface each time it shows; the view hangs
// from the new one and shows again.
TEST_F(OnWayland, TheViewShowsAgainAfterTheWindowIsHidden) {
    gtk_widget_hide(main_window);
    test_pump(0.3);
    gtk_widget_show(main_window);
    ASSERT_TRUE(test_pump_until([] {
        return gdk_window_get_state(gtk_widget_get_window(main_window)) &
               GDK_WINDOW_STATE_FULLSCREEN;
    }));
    ASSERT_TRUE(test_wait_painted(main_window));
    Screenshot shown = test_view_frame();
    ASSERT_GT(shown.width, 0);
    EXPECT_GT(lit(shown), shown.width * shown.height / 10);
}

// The pointer reaches the area through the view's surface: the compositor
// sends its motion to the window below, where GTK finds the area.
TEST_F(OnWayland, PointerMotionOverTheViewReachesTheArea) {
    Display *x = XOpenDisplay(g_getenv("WESTON_X_DISPLAY"));
    ASSERT_NE(x, nullptr);
    // The compositor's output window, where the kiosk shell shows our
    // window at the origin.
    Window root = DefaultRootWindow(x), parent, *kids = nullptr, output = 0;
    unsigned int count = 0;
    long largest = 0;
    XQueryTree(x, root, &root, &parent, &kids, &count);
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, kids[i], &a) && a.map_state == IsViewable &&
            static_cast<long>(a.width) * a.height > largest) {
            largest = static_cast<long>(a.width) * a.height;
            output = kids[i];
        }
    }
    if (kids) XFree(kids);
    ASSERT_NE(output, 0u);
    int ox = 0, oy = 0;
    Window child;
    XTranslateCoordinates(x, output, root, 0, 0, &ox, &oy, &child);
    int ax = 0, ay = 0;
    gdk_window_get_origin(gtk_widget_get_window(viewport_area), &ax, &ay);
    // The output's pixels are device pixels.
    int scale = gtk_widget_get_scale_factor(viewport_area);
    struct Seen {
        double x = -1.0, y = -1.0;
    } seen;
    gulong id = g_signal_connect(viewport_area, "motion-notify-event",
                                 G_CALLBACK(+[](GtkWidget *, GdkEventMotion *event, Seen *s) {
                                     s->x = event->x;
                                     s->y = event->y;
                                     return FALSE;
                                 }),
                                 &seen);
    const int targets[][2] = {{40, 30}, {200, 120}, {100, 200}};
    // From outside the window the first move only enters it.
    XTestFakeMotionEvent(x, DefaultScreen(x), ox + (ax + 10) * scale, oy + (ay + 10) * scale,
                         0);
    XSync(x, False);
    test_pump(0.3);
    for (const auto &t : targets) {
        XTestFakeMotionEvent(x, DefaultScreen(x), ox + (ax + t[0]) * scale,
                             oy + (ay + t[1]) * scale, 0);
        XSync(x, False);
        EXPECT_TRUE(test_pump_until(
            [&] {
                return static_cast<int>(seen.x) == t[0] && static_cast<int>(seen.y) == t[1];
            },
            10.0))
            << "pointer at " << t[0] << "," << t[1] << "; the area saw " << seen.x << ","
            << seen.y;
    }
    g_signal_handler_disconnect(viewport_area, id);
    // Off the compositor's output again, where it draws no cursor.
    XWindowAttributes a;
    XGetWindowAttributes(x, output, &a);
    XTestFakeMotionEvent(x, DefaultScreen(x), ox + a.width + 16, oy + a.height + 16, 0);
    XSync(x, False);
    XCloseDisplay(x);
}
