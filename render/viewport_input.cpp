#include "render/viewport_input.h"

#include <cstdint>

#include "core/anim.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/highlight.h"
#include "render/viewport.h"

namespace {

constexpr int GLYPH_DOUBLE_ARROW = 42;
constexpr int GLYPH_FLEUR = 52;
constexpr int CURSOR_DEFAULT = -1;
// One arrow key turns the camera by this many degrees; one Page Up or Down
// moves it by an eighth of its distance (as a drag of 64 pixels does).
constexpr double KEY_TURN_DEGREES = 5.0;
constexpr double KEY_DOLLY_AMOUNT = 32.0;

// The node found by the last pick; after a button-1 press the click
// candidate, fired by the release unless something disarmed it.
GNode *pointer_node = nullptr;
int last_x = 0, last_y = 0;
ViewportObserver observer = {[](GNode *) {}, [](GNode *, GdkEventButton *) {},
                             [](GNode *, GdkWindow *, const GdkRectangle *) {}, [](GNode *) {},
                             [](GtkWidget *, int) {}};

void clear_highlight_and_status() {
    geometry_highlight_node(nullptr, 0);
    observer.pointed(nullptr);
}

void highlight_and_status(uint32_t part, bool button1_held) {
    if (!pointer_node) {
        clear_highlight_and_status();
        return;
    }
    // Button 1 held outlines even an open directory's floor: that is the
    // node a release would fly to.
    if (geometry_should_highlight(pointer_node, part) || button1_held)
        geometry_highlight_node(pointer_node, part == PART_TOP ? 1 : 0);
    else
        geometry_highlight_node(nullptr, 0);
    observer.pointed(pointer_node);
}

void on_button_press(GdkEventButton *ev) {
    int x = static_cast<int>(ev->x), y = static_cast<int>(ev->y);
    if (camera_is_moving()) {
        camera_finish_moves();
        pointer_node = nullptr;
    } else if (ev->state & GDK_CONTROL_MASK) {
        // Ctrl presses only start revolves; nothing to pick.
    } else if (ev->button == 2) {
        pointer_node = nullptr;
        highlight_and_status(0, false);
    } else {
        uint32_t part = 0;
        pointer_node = viewport_pick_node(x, y, &part);
        highlight_and_status(part, ev->button == 1);
        if (ev->button == 3 && pointer_node) {
            GNode *node = pointer_node;
            observer.menu(node, ev);
            observer.show_node(node);
        }
    }
    last_x = x;
    last_y = y;
}

void on_motion(GtkWidget *widget, GdkEventMotion *ev) {
    int x = static_cast<int>(ev->x), y = static_cast<int>(ev->y);
    // A newer event carries this movement on; last_x/last_y stay so the
    // next processed motion gets all of it.
    if (camera_is_moving() || gdk_events_pending()) return;

    GdkModifierType state = static_cast<GdkModifierType>(ev->state);
    bool ctrl = state & GDK_CONTROL_MASK;
    bool b1 = state & GDK_BUTTON1_MASK, b2 = state & GDK_BUTTON2_MASK,
         b3 = state & GDK_BUTTON3_MASK;
    uint32_t part = 0;
    if (b2) {
        observer.set_cursor(widget, GLYPH_DOUBLE_ARROW);
        camera_dolly(-0.5 * (y - last_y));
        pointer_node = nullptr;
    } else if (ctrl && b1) {
        observer.set_cursor(widget, GLYPH_FLEUR);
        camera_revolve(0.5 * (x - last_x), 0.5 * (y - last_y));
        pointer_node = nullptr;
    } else if ((b1 || b3) && !ctrl) {
        if (pointer_node) {
            GNode *node = viewport_pick_node(x, y, &part);
            // Leaving the pressed node voids the click.
            if (node != pointer_node) pointer_node = nullptr;
        }
    } else {
        pointer_node = viewport_pick_node(x, y, &part);
    }
    highlight_and_status(part, b1);
    last_x = x;
    last_y = y;
}

void on_button_release(GtkWidget *widget, GdkEventButton *ev) {
    bool b1 = ev->state & GDK_BUTTON1_MASK, ctrl = ev->state & GDK_CONTROL_MASK;
    if (b1 && !ctrl && !camera_is_moving() && pointer_node) camera_look_at_auto(pointer_node);
    observer.set_cursor(widget, CURSOR_DEFAULT);
}

// The node in the middle of the view, where the camera points.
GNode *centre_node(GtkWidget *widget) {
    uint32_t part = 0;
    return viewport_pick_node(gtk_widget_get_allocated_width(widget) / 2,
                              gtk_widget_get_allocated_height(widget) / 2, &part);
}

// Keys that move the camera by hand. During a flight they are taken but do
// nothing, as pointer drags do, so they neither fight the flight nor move
// the focus away.
bool on_key_press(GtkWidget *widget, GdkEventKey *ev) {
    GdkModifierType mods =
        static_cast<GdkModifierType>(ev->state & gtk_accelerator_get_default_mod_mask());
    if (mods & ~GDK_SHIFT_MASK) return false;
    double turn = 0.0, tilt = 0.0, dolly = 0.0;
    bool fly = false;
    switch (ev->keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            turn = KEY_TURN_DEGREES;
            break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            turn = -KEY_TURN_DEGREES;
            break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            tilt = KEY_TURN_DEGREES;
            break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            tilt = -KEY_TURN_DEGREES;
            break;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
        case GDK_KEY_plus:
        case GDK_KEY_KP_Add:
            dolly = -KEY_DOLLY_AMOUNT;
            break;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            dolly = KEY_DOLLY_AMOUNT;
            break;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            fly = true;
            break;
        default:
            return false;
    }
    if (camera_is_moving() || about_running()) return true;
    if (fly) {
        if (GNode *node = centre_node(widget)) camera_look_at_auto(node);
    } else if (dolly != 0.0) {
        camera_dolly(dolly);
    } else {
        camera_revolve(turn, tilt);
    }
    return true;
}

void on_leave(GtkWidget *widget) {
    clear_highlight_and_status();
    observer.set_cursor(widget, CURSOR_DEFAULT);
    pointer_node = nullptr;
}

}  // namespace

void viewport_input_forget() {
    pointer_node = nullptr;
}

void viewport_set_observer(const ViewportObserver &given) {
    if (given.pointed) observer.pointed = given.pointed;
    if (given.menu) observer.menu = given.menu;
    if (given.menu_at) observer.menu_at = given.menu_at;
    if (given.show_node) observer.show_node = given.show_node;
    if (given.set_cursor) observer.set_cursor = given.set_cursor;
}

gboolean viewport_popup_menu(GtkWidget *widget, gpointer) {
    if (current_mode == Splash || about_running() || camera_is_moving()) return FALSE;
    GNode *node = centre_node(widget);
    if (!node) return FALSE;
    GdkRectangle centre = {gtk_widget_get_allocated_width(widget) / 2,
                           gtk_widget_get_allocated_height(widget) / 2, 1, 1};
    observer.menu_at(node, gtk_widget_get_window(widget), &centre);
    observer.show_node(node);
    return TRUE;
}

gboolean viewport_event(GtkWidget *widget, GdkEvent *event, gpointer) {
    if (event->type == GDK_BUTTON_PRESS) gtk_widget_grab_focus(widget);
    if (event->type == GDK_KEY_PRESS && event->key.keyval == GDK_KEY_Escape &&
        !(event->key.state & gtk_accelerator_get_default_mod_mask())) {
        // Escape ends what runs by itself: the about presentation, a flight.
        if (about_running()) {
            about_control(ABOUT_END);
            return TRUE;
        }
        if (current_mode != Splash && camera_is_moving()) {
            camera_finish_moves();
            return TRUE;
        }
        return FALSE;
    }
    switch (event->type) {
        case GDK_EXPOSE:
            anim_request_redraw();
            return FALSE;
        case GDK_CONFIGURE:
            if (viewport_make_current()) viewport_resize();
            return FALSE;
        default:
            break;
    }
    if (event->type == GDK_BUTTON_PRESS && about_running()) {
        about_control(ABOUT_END);
        pointer_node = nullptr;
        return FALSE;
    }
    if (current_mode == Splash) return FALSE;

    switch (event->type) {
        case GDK_BUTTON_PRESS:
            on_button_press(&event->button);
            break;
        case GDK_MOTION_NOTIFY:
            on_motion(widget, &event->motion);
            break;
        case GDK_BUTTON_RELEASE:
            on_button_release(widget, &event->button);
            break;
        case GDK_LEAVE_NOTIFY:
            on_leave(widget);
            break;
        case GDK_KEY_PRESS:
            // A key the view takes must not also move the focus.
            return on_key_press(widget, &event->key);
        default:
            // Double and triple clicks arrive as ordinary presses as well.
            break;
    }
    return FALSE;
}
