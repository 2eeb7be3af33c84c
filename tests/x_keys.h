// Keys pressed on the X server's keyboard (XTest), as a person presses
// them: the toplevel gets the input focus first (there is no window
// manager to give it), and GTK handles what comes back before the call
// returns.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "tests/support.h"

// Last: Xlib's macros (None, Bool, Status) would break the test framework.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
// clang-format on

inline Display *x_keys_display() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

inline void x_fake_key(KeySym sym, bool down) {
    KeyCode code = XKeysymToKeycode(x_keys_display(), sym);
    ASSERT_NE(code, 0) << XKeysymToString(sym);
    XTestFakeKeyEvent(x_keys_display(), code, down, CurrentTime);
}

inline void x_key_on(GtkWidget *toplevel, guint keyval, unsigned modifiers = 0) {
    GdkWindow *window = gtk_widget_get_window(toplevel);
    ASSERT_NE(window, nullptr);
    // An open menu holds the keyboard itself.
    if (!GTK_IS_MENU(gtk_grab_get_current()) && !gtk_window_is_active(GTK_WINDOW(toplevel))) {
        XSetInputFocus(x_keys_display(), gdk_x11_window_get_xid(window), RevertToParent,
                       CurrentTime);
        ASSERT_TRUE(
            test_pump_until([&] { return gtk_window_is_active(GTK_WINDOW(toplevel)); }, 10.0));
    }
    std::vector<KeySym> held;
    if (modifiers & GDK_CONTROL_MASK) held.push_back(XK_Control_L);
    if (modifiers & GDK_MOD1_MASK) held.push_back(XK_Alt_L);
    if (modifiers & GDK_SHIFT_MASK) held.push_back(XK_Shift_L);
    for (KeySym m : held) x_fake_key(m, true);
    x_fake_key(keyval, true);
    x_fake_key(keyval, false);
    for (auto m = held.rbegin(); m != held.rend(); ++m) x_fake_key(*m, false);
    // The events are queued for us before the reply to the sync.
    XSync(x_keys_display(), False);
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
}

// Types lower-case letters, digits and dots one key at a time.
inline void x_type_on(GtkWidget *toplevel, const char *text) {
    for (const char *p = text; *p; p++) {
        char name[2] = {*p, 0};
        x_key_on(toplevel, *p == '.' ? XK_period : XStringToKeysym(name));
    }
}
