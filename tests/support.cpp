/*
 * Gives the test programs a real GTK window to drive and ways to observe it: an event pump with
 * waits, a hand-driven animation clock, screenshots, and X messages to windows of programs started
 * by a test. GTK must be up before the window helpers run, and these build on one another: the
 * waits poll a condition while dispatching main-loop events, and the view's picture is taken only
 * after such a wait. The clock helpers share one time value and one watchdog source, so a test
 * freezes the clock before it advances it. Waits that run out mostly add a test failure saying
 * what was still going on, while the plain polling helpers just return false or 0.
 */
#include "tests/support.h"

#include <GL/gl.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/startup.h"
#include "color/color.h"
#include "core/anim.h"
#include "core/util.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

// X11 last: its macros (None, Bool) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkwayland.h>

// Safe to call from each test: `up` is set only after both checks pass, so later calls return at
// once. A missing display or OpenGL ends the whole program instead of failing one test.
bool test_gtk_init() {
    static bool up = false;
    if (up) return true;
    // As the program chooses: with_wayland.sh names the Wayland display
    // (and GDK_BACKEND), with_x.sh the X display.
    gdk_set_allowed_backends("wayland,x11");
    // Read only for the error messages below. Wayland is looked up first, in the same order as the
    // allowed backends.
    const char *display = g_getenv("WAYLAND_DISPLAY");
    if (!display) display = g_getenv("DISPLAY");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "FATAL: GTK cannot open the display \"%s\"\n",
                     display ? display : "");
        std::exit(1);
    }
    if (!glarea_gl_available()) {
        std::fprintf(stderr, "FATAL: the display \"%s\" gives no OpenGL context\n",
                     display ? display : "");
        std::exit(1);
    }
    up = true;
    return true;
}

bool test_on_wayland() {
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
}

// The mode and the camera are set before window_init, so anything that reads them while the window
// is built finds a non-empty depth range (1 to 2).
void test_app_window(VizMode mode) {
    requested_mode = mode;
    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(mode);
}

// Builds the window first, then the colours, then loads the root. It does not wait for the result;
// test_wait_settled does, since it counts the splash screen as unsettled.
void test_app_boot(const char *root, VizMode mode) {
    test_app_window(mode);
    color_init();
    load_root(root);
}

void test_pump(double seconds) {
    double end = now_seconds() + seconds;
    // One event at a time: while anything animates its idle handler is
    // always ready, and draining "everything pending" would outlast `end`.
    while (now_seconds() < end) {
        // gtk_main_iteration blocks when nothing is pending, which could overrun `end`; hence the
        // check and the 1 ms sleep. One long handler can still carry the call past `end`.
        if (gtk_events_pending())
            gtk_main_iteration();
        else
            g_usleep(1000);
    }
}

// The condition is tested before the time, so one that already holds succeeds even with a timeout
// of 0. It runs again after every event or 1 ms sleep, so it should be cheap. A timeout is not
// reported here; that is left to the caller.
bool test_pump_until(const std::function<bool()> &cond, double timeout) {
    double end = now_seconds() + timeout;
    while (!cond()) {
        if (now_seconds() > end) return false;
        if (gtk_events_pending())
            gtk_main_iteration();
        else
            g_usleep(1000);
    }
    return true;
}

bool test_wait_settled(double timeout) {
    if (test_pump_until(
            [] {
                // All four must hold at the same moment, because the end of one activity can start
                // another.
                return current_mode != Splash && !camera_is_moving() && !anim_idle_active() &&
                       !tree_pane_folds_waiting();
            },
            timeout))
        return true;
    // Mirrors the condition above: a new reason for waiting needs a line here too, or the failure
    // message would not name it.
    std::string running;
    if (current_mode == Splash) running += " the splash screen (a scan or its end);";
    if (camera_is_moving()) running += " a camera flight;";
    if (anim_idle_active()) running += " an animation;";
    if (tree_pane_folds_waiting()) running += " a fold of the tree pane waiting;";
    ADD_FAILURE() << "the window did not settle within " << timeout
                  << " s; still going on:" << running;
    return false;
}

// Succeeds only when the queue is empty straight after a round trip. Handling events can send new
// requests whose answers bring more events, so each drained batch is followed by another sync. A
// running animation keeps its idle handler ready, so the queue never empties and the wait ends in
// the timeout; the message mentions that case.
bool test_wait_idle(const std::string &what, double timeout) {
    GdkDisplay *display = gdk_display_get_default();
    double end = now_seconds() + timeout;
    for (;;) {
        // The round trip brings in what the server still holds for us,
        // such as the events of input another program just sent.
        gdk_display_sync(display);
        if (!gtk_events_pending()) return true;
        while (gtk_events_pending()) {
            if (now_seconds() > end) {
                ADD_FAILURE() << "still busy after " << timeout << " s waiting for " << what
                              << (anim_idle_active() ? " (an animation runs)" : "");
                return false;
            }
            gtk_main_iteration();
        }
    }
}

// Waits for the next paint of the widget's top-level, but does not ask for one: the caller must
// have something queued for drawing.
bool test_wait_painted(GtkWidget *widget, double timeout) {
    GtkWidget *toplevel = gtk_widget_get_toplevel(widget);
    GdkFrameClock *clock = gtk_widget_get_frame_clock(toplevel);
    if (!clock) {
        ADD_FAILURE() << "the window to paint is not realized";
        return false;
    }
    int paints = 0;
    // The handler writes to a local variable, so it has to be disconnected on the timeout path as
    // well, before this function returns.
    gulong id = g_signal_connect_swapped(clock, "after-paint",
                                         G_CALLBACK(+[](int *n) { ++*n; }), &paints);
    bool painted = test_pump_until([&] { return paints > 0; }, timeout);
    g_signal_handler_disconnect(clock, id);
    if (!painted) {
        ADD_FAILURE() << "the window did not paint within " << timeout << " s";
        return false;
    }
    return test_wait_idle("the paint to reach the X server", timeout);
}

// The resize is only a request, so the allocated size is polled until both dimensions match. A
// window that already has the size returns true at once.
bool test_resize_window(GtkWidget *window, int width, int height, double timeout) {
    gtk_window_resize(GTK_WINDOW(window), width, height);
    // The allocation follows the X server's configure notification and
    // reaches every child in the same pass.
    if (test_pump_until(
            [&] {
                return gtk_widget_get_allocated_width(window) == width &&
                       gtk_widget_get_allocated_height(window) == height;
            },
            timeout))
        return true;
    ADD_FAILURE() << "the window was not laid out at " << width << "x" << height << " within "
                  << timeout << " s; it is " << gtk_widget_get_allocated_width(window) << "x"
                  << gtk_widget_get_allocated_height(window);
    return false;
}

namespace {

// The animation clock's time in seconds. It moves only through test_clock_advance and the
// watchdog's jumps.
double clock_now = 0.0;
bool clock_stalled = false;
// Id of the pending source: first the one-shot patience timer, then the repeating jump that
// replaces it; 0 when there is none.
guint clock_watchdog = 0;

double controlled_clock() {
    return clock_now;
}

// Repeats every 50 ms once patience has run out. Each step of 1000 s is meant to carry animations
// past their end, so that a wait on a frozen clock can finish.
gboolean clock_jump(gpointer) {
    clock_now += 1000.0;
    return G_SOURCE_CONTINUE;
}

// Returning G_SOURCE_REMOVE drops only the one-shot timer. The variable already holds the jump's
// id by then, so test_clock_stop_watchdog can still stop it.
gboolean clock_watchdog_fired(gpointer) {
    clock_stalled = true;
    clock_watchdog = g_timeout_add_full(G_PRIORITY_HIGH, 50, clock_jump, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace

// Any earlier watchdog is stopped first, or its jumps would move the new clock. Patience is in
// real seconds, so 2.5 gives a timer of 2500 ms. High priority lets it fire even while an
// animation's idle handler is always ready, but only when the main loop runs.
void test_clock_freeze(double start, double patience) {
    test_clock_stop_watchdog();
    clock_now = start;
    clock_stalled = false;
    anim_set_clock(controlled_clock);
    clock_watchdog = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(patience * 1000),
                                        clock_watchdog_fired, nullptr, nullptr);
}

void test_clock_advance(double seconds) {
    clock_now += seconds;
}

// Stays true until the next freeze, so a test can check at its end whether time had to be forced
// on.
bool test_clock_stalled() {
    return clock_stalled;
}

// The id is cleared so that a second call does nothing; removing a source twice would log a GLib
// critical. The controlled clock itself stays installed.
void test_clock_stop_watchdog() {
    if (clock_watchdog) g_source_remove(clock_watchdog);
    clock_watchdog = 0;
}

// The tolerance applies to each channel separately: with r = 200 and a tolerance of 10, reds from
// 190 to 210 match. An empty picture counts 0.
int Screenshot::count(int r, int g, int b, int tolerance) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
            std::abs(rgb[i + 2] - b) <= tolerance)
            n++;
    return n;
}

namespace {

// The compositor's output as a person sees it: with_wayland.sh's weston
// shows it in a window on an X server that only it uses otherwise.
Display *compositor_screen(Window *output) {
    // The connection and the window found are kept for the rest of the process. A search that
    // finds nothing is repeated on the next call.
    static Display *dpy = nullptr;
    static Window found = 0;
    if (!dpy) {
        const char *name = g_getenv("WESTON_X_DISPLAY");
        dpy = name ? XOpenDisplay(name) : nullptr;
        if (!dpy) return nullptr;
    }
    if (!found) {
        Window root_return, parent, *kids = nullptr;
        unsigned int n = 0;
        // The output is taken to be the visible child of the root with the largest area.
        long largest = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &kids, &n)) {
            for (unsigned int i = 0; i < n; i++) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable)
                    continue;
                if (static_cast<long>(a.width) * a.height > largest) {
                    largest = static_cast<long>(a.width) * a.height;
                    found = kids[i];
                }
            }
        }
        if (kids) XFree(kids);
    }
    *output = found;
    return found ? dpy : nullptr;
}

// Takes device pixels, not GDK's logical ones. The picture stays empty when the image cannot be
// read.
Screenshot compositor_grab(Display *dpy, Window output, int x, int y, int width, int height) {
    Screenshot shot;
    XImage *image = XGetImage(dpy, output, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(3 * width * height);
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) {
            // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x123456
            // becomes 0x12, 0x34, 0x56.
            unsigned long p = XGetPixel(image, i, j);
            unsigned char *to = &shot.rgb[3 * (j * width + i)];
            to[0] = (p >> 16) & 0xff;
            to[1] = (p >> 8) & 0xff;
            to[2] = p & 0xff;
        }
    XDestroyImage(image);
    return shot;
}

// On Wayland the GL area's pixels are on a surface of its own, which GTK
// cannot read back; they are read where the compositor shows them. A
// window's place there is known only for a full-screen top-level (the
// kiosk shell's), at the output's origin or centred on it. The compositor
// shows a frame some time after its swap: the picture is read once it has
// shown the 3-D view's last frame and looks the same three times over (or
// after ten seconds, as it is then).
bool compositor_shot(GdkWindow *win, int x, int y, int width, int height, Screenshot *shot) {
    GdkWindow *top = gdk_window_get_toplevel(win);
    // False means that this way does not apply, and test_screenshot_of then reads the window
    // through GDK.
    if (!(gdk_window_get_state(top) & GDK_WINDOW_STATE_FULLSCREEN)) return false;
    Window output = 0;
    Display *dpy = compositor_screen(&output);
    if (!dpy) return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(win, &ox, &oy);
    int scale = gdk_window_get_scale_factor(win);
    // A window smaller than the output (one of a fixed size) is centred.
    XWindowAttributes screen;
    // Worked out in logical pixels: on a 1024-pixel output at scale 2, a window 400 wide moves by
    // (512 - 400) / 2 = 56. A full-size window gets 0.
    if (XGetWindowAttributes(dpy, output, &screen)) {
        ox += std::max(0, (screen.width / scale - gdk_window_get_width(top)) / 2);
        oy += std::max(0, (screen.height / scale - gdk_window_get_height(top)) / 2);
    }
    double end = now_seconds() + 10.0;
    Screenshot last;
    int same = 0;
    for (;;) {
        gdk_display_sync(gdk_window_get_display(win));
        Screenshot now = compositor_grab(dpy, output, (ox + x) * scale, (oy + y) * scale,
                                         width * scale, height * scale);
        // A first picture with content differs from the empty `last` and gives 0; two more equal
        // ones give 2, which makes three alike.
        same = now.rgb == last.rgb ? same + 1 : 0;
        if ((same >= 2 && glarea_frame_shown(viewport_area)) || now_seconds() > end) {
            *shot = std::move(now);
            return true;
        }
        last = std::move(now);
        // Not the main loop: a test's frozen clock must not jump.
        g_usleep(20000);
    }
}

}  // namespace

Screenshot test_screenshot_of(GdkWindow *win, int x, int y, int width, int height) {
    Screenshot shot;
    if (test_on_wayland() && compositor_shot(win, x, y, width, height, &shot)) return shot;
    gdk_display_sync(gdk_window_get_display(win));
    GdkPixbuf *pb = gdk_pixbuf_get_from_window(win, x, y, width, height);
    if (!pb) return shot;
    // The size comes from the pixbuf, as a scaled display can yield more pixels than the logical
    // size asked for.
    shot.width = gdk_pixbuf_get_width(pb);
    shot.height = gdk_pixbuf_get_height(pb);
    // Rows may be padded and pixels may carry alpha, so the source is stepped by stride and
    // channel count while only three channels are copied into the tightly packed result.
    int stride = gdk_pixbuf_get_rowstride(pb), nch = gdk_pixbuf_get_n_channels(pb);
    const guchar *px = gdk_pixbuf_read_pixels(pb);
    shot.rgb.resize(3 * shot.width * shot.height);
    for (int j = 0; j < shot.height; j++)
        for (int i = 0; i < shot.width; i++)
            for (int c = 0; c < 3; c++)
                shot.rgb[3 * (j * shot.width + i) + c] = px[j * stride + i * nch + c];
    g_object_unref(pb);
    return shot;
}

// A widget without a GdkWindow, such as one not yet realized, gives an empty picture.
Screenshot test_screenshot(GtkWidget *widget) {
    GdkWindow *win = gtk_widget_get_window(widget);
    if (!win) return Screenshot{};
    return test_screenshot_of(win, 0, 0, gdk_window_get_width(win), gdk_window_get_height(win));
}

Screenshot test_view_frame(double timeout) {
    anim_request_redraw();
    if (!test_wait_settled(timeout)) return {};
    // Settling does not look at redraw_needed, so it is checked separately; otherwise the picture
    // could show an older frame.
    if (redraw_needed) {
        ADD_FAILURE() << "the 3-D view settled with a frame still to draw";
        return {};
    }
    return test_screenshot(viewport_area);
}

// The name "view" gives /tmp/brelm-view.png unless BRELM_PICTURE_DIR names another directory.
std::string test_picture_path(const std::string &name) {
    const char *dir = std::getenv("BRELM_PICTURE_DIR");
    return std::string(dir ? dir : "/tmp") + "/brelm-" + name + ".png";
}

void test_save_png(const Screenshot &shot, const std::string &file) {
    // The pixbuf borrows the picture's bytes without copying them, so it must be released while
    // `shot` is alive. The row length of 3 * width matches the unpadded layout of Screenshot.
    GdkPixbuf *pb =
        gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width,
                                 shot.height, 3 * shot.width, nullptr, nullptr);
    gdk_pixbuf_save(pb, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

// Tells whether the program behind the window still handles its events: a responsive client sends
// the ping back to the root window. Other events read from `dpy` meanwhile are dropped.
bool test_x_ping(Display *dpy, unsigned long window, double timeout) {
    static unsigned long serial = 0;
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes attributes;
    // XSelectInput replaces this client's whole mask, so the present one is read first and
    // extended.
    XGetWindowAttributes(dpy, root, &attributes);
    // The answer goes to the root window, to those who watch its children.
    XSelectInput(dpy, root, attributes.your_event_mask | SubstructureNotifyMask);
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    // A new stamp for each call keeps a late answer to an earlier, timed-out ping from being taken
    // for this one.
    long stamp = static_cast<long>(++serial);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(ping);
    ev.xclient.data.l[1] = stamp;
    ev.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
    double end = now_seconds() + timeout;
    while (now_seconds() < end) {
        while (XPending(dpy)) {
            XEvent reply;
            XNextEvent(dpy, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                reply.xclient.data.l[1] == stamp &&
                static_cast<unsigned long>(reply.xclient.data.l[2]) == window)
                return true;
        }
        g_usleep(2000);
    }
    return false;
}

// Looks only at direct children of the root, and accepts a visible one with the right title whose
// _NET_WM_PID is the child's, so that another instance's window is not picked. Returns 0 on
// failure; running out of time adds no test failure, while an early end of the program does.
unsigned long test_x_find_window(Display *dpy, TestChild &program, double timeout) {
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    double end = now_seconds() + timeout;
    while (now_seconds() < end) {
        Window root_ret, parent_ret, *kids = nullptr;
        unsigned int n = 0;
        XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent_ret, &kids, &n);
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; i++) {
            XWindowAttributes attr;
            char *name = nullptr;
            if (!XGetWindowAttributes(dpy, kids[i], &attr) || attr.map_state != IsViewable)
                continue;
            if (XFetchName(dpy, kids[i], &name) && name && std::strcmp(name, "brelm") == 0) {
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char *prop = nullptr;
                // Xlib hands out format-32 properties as an array of longs, whatever the size of a
                // long, hence the cast to unsigned long below.
                if (XGetWindowProperty(dpy, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                       &format, &count, &after, &prop) == Success &&
                    prop && count == 1 &&
                    static_cast<pid_t>(*reinterpret_cast<unsigned long *>(prop)) ==
                        program.pid())
                    found = kids[i];
                if (prop) XFree(prop);
            }
            if (name) XFree(name);
        }
        if (kids) XFree(kids);
        if (found) return found;
        // Checked after the search, so a program that has died ends the wait at once instead of
        // using up the timeout.
        if (!program.running()) {
            ADD_FAILURE() << "the program ended before showing its window, status "
                          << program.wait_exit(0.0);
            return 0;
        }
        g_usleep(20000);
    }
    return 0;
}

// Asks as a window manager's close button does, so the program can run its own closing code. The
// flush is needed because nothing here reads from the connection afterwards.
void test_x_close_request(Display *dpy, unsigned long window) {
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The arguments pass through a shell, so the caller has to quote whatever the shell would
// interpret. True only when xdotool exits with 0.
bool test_xdotool(const std::string &args) {
    return system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Presses up to five times, as a key can be lost. `done` runs once after each press and there is
// no pause here, so it should do its own waiting. The keys may arrive more than once and must be
// harmless when repeated. Only a failing xdotool is reported here; five presses without effect
// just return false.
bool test_x_press_until(unsigned long window, const std::string &keys,
                        const std::function<bool()> &done) {
    std::string press = "windowfocus --sync " + std::to_string(window) + " key " + keys;
    for (int attempt = 0; attempt < 5; attempt++) {
        if (!test_xdotool(press)) {
            ADD_FAILURE() << "xdotool failed: " << press;
            return false;
        }
        if (done()) return true;
    }
    return false;
}
