// Shared test fixtures of the window: running the real main window in
// process, pumping the main loop, and reading back what the X server shows;
// with everything of support_core.h.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "tests/support_core.h"

// Initializes GTK once per process, on the display the harness started
// (X11 or Wayland). Without a display or without OpenGL nothing here can
// be tested: the program ends with a message saying which, so the run
// fails instead of passing untested. Always returns true.
bool test_gtk_init();
// Whether GTK runs on Wayland (tests/with_wayland.sh), where nothing of X
// is there to ask.
bool test_on_wayland();
// Builds the main window as the program does, before any tree is loaded.
// Call once per process, after test_gtk_init.
void test_app_window(VizMode mode = MapV);
// Builds the main window and loads `root` in `mode` as the program does.
// Call once per process, after test_gtk_init.
void test_app_boot(const char *root, VizMode mode = MapV);
// Runs the main loop for `seconds`.
void test_pump(double seconds);
// Runs the main loop until `cond` holds or `timeout` passes; returns cond.
bool test_pump_until(const std::function<bool()> &cond, double timeout = 20.0);
// Runs until no camera flight, morph or scheduled event is left. On
// timeout the current test fails, naming what was still going on.
bool test_wait_settled(double timeout = 20.0);
// Runs the main loop until this process and the X server have nothing left
// for each other: every request answered, every event and idle handler
// run. A running animation keeps that from coming: on timeout the current
// test fails, naming `what` it waited for.
bool test_wait_idle(const std::string &what, double timeout = 20.0);
// Waits until the top-level window of `widget` has painted what was asked
// of it (a paint that begins after this call) and the X server has the
// result; on timeout, as when nothing asked for a paint, the current test
// fails.
bool test_wait_painted(GtkWidget *widget, double timeout = 20.0);
// Resizes the top-level `window` and waits until GTK has laid it out at that
// size; on timeout the current test fails, naming the size.
bool test_resize_window(GtkWidget *window, int width, int height, double timeout = 20.0);

// A clock the test moves for the animation engine. A call that processes
// events until nothing is pending would never return while the frozen
// clock keeps animations alive: after `patience` seconds a watchdog lets the
// time jump ahead until it does, and test_clock_stalled() tells.
void test_clock_freeze(double start = 1000.0, double patience = 30.0);
void test_clock_advance(double seconds);
bool test_clock_stalled();
void test_clock_stop_watchdog();

// RGB pixels of a widget's window as the X server shows them, rows
// top-down.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[3 * (y * width + x)]; }
    // Number of pixels within `tolerance` of (r, g, b) on every channel.
    int count(int r, int g, int b, int tolerance = 8) const;
};
Screenshot test_screenshot(GtkWidget *widget);
// What `win` shows of the rectangle at (x, y), `width` by `height`.
Screenshot test_screenshot_of(GdkWindow *win, int x, int y, int width, int height);
// Has the 3-D view draw a fresh frame, waits until it is drawn and the view
// has settled, and reads back what the X server shows.
Screenshot test_view_frame(double timeout = 20.0);
// Saves a screenshot as PNG, for a person to look at.
void test_save_png(const Screenshot &shot, const std::string &file);
// Where the picture `name` goes for a person to look at: brelm-NAME.png in
// $BRELM_PICTURE_DIR, or in /tmp.
std::string test_picture_path(const std::string &name);

// The shown top-level X window named "brelm" of `program`, waiting at most
// `timeout` seconds; 0 (and a failure) when the program ends first, 0 when
// it shows none in time.
unsigned long test_x_find_window(struct _XDisplay *dpy, TestChild &program, double timeout);

// Whether the program owning the top-level X window `window` answers a
// _NET_WM_PING within `timeout` seconds, as GTK does whenever its main loop
// runs: the way a window manager tells a program that stopped answering.
bool test_x_ping(struct _XDisplay *dpy, unsigned long window, double timeout);

// Asks the top-level X window `window` to close, as a window manager does
// when a person closes it.
void test_x_close_request(struct _XDisplay *dpy, unsigned long window);

// Runs one xdotool command line (its arguments as the shell splits them);
// false when xdotool fails.
bool test_xdotool(const std::string &args);

// Presses `keys` (xdotool's key syntax) in the X window `window` until
// `done`, which waits for what they do, holds. The first keys may arrive
// before the window has taken the focus, so it tries five times. False when
// `done` never held; a failure of the current test when xdotool fails.
bool test_x_press_until(unsigned long window, const std::string &keys,
                        const std::function<bool()> &done);
