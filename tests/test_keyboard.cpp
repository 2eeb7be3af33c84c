// The window worked from the keyboard and read through the accessibility
// tree: key presses go to the X server and come back as a person's would
// (gdk_test_simulate_key), and what a screen reader reads is taken from the
// widgets' accessible objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "tests/widget_fixtures.h"
#include "tests/x_keys.h"
#include "ui/color_dialog.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

// The files behind the view, filled by boot_small_tree for the whole suite. Tests build the paths
// they expect in descriptions from it.
std::unique_ptr<TempTree> tree;

void key_on(GtkWidget *toplevel, guint keyval, unsigned modifiers = 0) {
    x_key_on(toplevel, keyval, modifiers);
}

// For keys meant for the main window or a menu opened from it; keys for a dialog go through key_on
// with that dialog.
void key(guint keyval, unsigned modifiers = 0) {
    key_on(main_window, keyval, modifiers);
}

// The window holds more than one tree view. The directory tree is the one whose model is a
// GtkTreeStore, and null comes back if there is none.
GtkWidget *tree_pane_view() {
    std::vector<GtkWidget *> views;
    widget_collect(main_window, GTK_TYPE_TREE_VIEW, &views);
    for (GtkWidget *v : views)
        if (GTK_IS_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(v)))) return v;
    return nullptr;
}

// Compares the text as shown, without the mnemonic's underscore, so "Vis" matches however its
// mnemonic is marked. Null means no menu bar, no such item, or an item without a submenu.
GtkWidget *submenu_of(const char *shown_text) {
    std::vector<GtkWidget *> bars;
    widget_collect(main_window, GTK_TYPE_MENU_BAR, &bars);
    if (bars.empty()) return nullptr;
    std::vector<GtkWidget *> items;
    widget_collect(bars[0], GTK_TYPE_MENU_ITEM, &items);
    for (GtkWidget *item : items) {
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
        // Items such as separators have no label for a child and are passed over.
        if (GTK_IS_LABEL(label) &&
            g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), shown_text) == 0)
            return gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    }
    return nullptr;
}

// The window's first accessible object of a role with that name, or null;
// the object stays alive with its widget.
AtkObject *find_accessible(AtkRole role, const std::string &name) {
    return accessible_find(gtk_widget_get_accessible(main_window), role, name);
}

std::string menu_labels() {
    std::string out;
    // Joined with bars, so a whole menu, its order included, is compared as one string such as
    // "Look at|Open".
    for (const std::string &item : context_menu_items()) out += (out.empty() ? "" : "|") + item;
    return out;
}

bool menu_shown() {
    // There may be no menu yet, and one that exists may be hidden; only a mapped menu counts as
    // shown.
    GtkWidget *menu = context_menu_widget();
    return menu && gtk_widget_get_mapped(menu);
}

// Closes whatever menu holds the keyboard.
void close_menus() {
    // One Escape may close just one level of nested menus, so up to four are sent while something
    // still holds the grab. A grab left after that fails the test, as it would swallow later keys.
    for (int i = 0; i < 4 && gtk_grab_get_current(); i++) key(GDK_KEY_Escape);
    ASSERT_EQ(gtk_grab_get_current(), nullptr);
}

// Starts the flight and waits until it is over, so view_node and the camera are final on return. A
// failed wait ends only this helper, not the calling test.
void fly_and_settle(GNode *node) {
    camera_look_at_auto(node);
    ASSERT_TRUE(test_wait_settled());
}

class KeyboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { boot_small_tree(tree); }
    void SetUp() override {
        // The previous test may have left a flight or a redraw running; the nodes are looked up
        // once that is over.
        ASSERT_TRUE(test_wait_settled());
        root = root_dnode();
        d = child(root, "d");
        a = child(root, "a");
        b = child(root, "b");
        x = child(d, "x");
        y = child(d, "y");
        ASSERT_TRUE(root && d && a && b && x && y);
    }
    void TearDown() override {
        // Runs even when a test stopped halfway with a menu open, so the next one starts without a
        // grab. The menu goes first, then the view may settle.
        close_menus();
        test_wait_settled();
    }
    GNode *root, *d, *a, *b, *x, *y;
};

TEST_F(KeyboardTest, MenuMnemonicsAndAcceleratorsAct) {
    // Alt+V opens "Vis"; its item's mnemonic T switches to TreeV.
    key(GDK_KEY_v, GDK_MOD1_MASK);
    GtkWidget *vis = submenu_of("Vis");
    ASSERT_NE(vis, nullptr);
    // The menu must be on the screen before the next key, or T would not reach it as a mnemonic.
    EXPECT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(vis); }, 5.0));
    key(GDK_KEY_t);
    EXPECT_TRUE(test_pump_until([] { return current_mode == TreeV; }, 10.0));
    ASSERT_TRUE(test_wait_settled());
    // Makes sure no menu is left holding the keyboard, where it would catch the accelerators
    // below.
    close_menus();
    // Control+D shows DiscV, Control+M goes back to MapV.
    key(GDK_KEY_d, GDK_CONTROL_MASK);
    EXPECT_TRUE(test_pump_until([] { return current_mode == DiscV; }, 10.0));
    ASSERT_TRUE(test_wait_settled());
    key(GDK_KEY_m, GDK_CONTROL_MASK);
    EXPECT_TRUE(test_pump_until([] { return current_mode == MapV; }, 10.0));
    ASSERT_TRUE(test_wait_settled());

    // The colour modes: by mnemonic in the open menu, and by Control+digit.
    key(GDK_KEY_c, GDK_MOD1_MASK);
    // The same letter switched to TreeV above: a mnemonic is looked up in the menu that is open,
    // so here it picks the colour mode by time.
    key(GDK_KEY_t);
    EXPECT_EQ(color_get_mode(), COLOR_BY_TIMESTAMP);
    close_menus();
    // The order matters. The mode is by timestamp when the loop starts, so 3, 2, 1 changes it with
    // each press, and a key that did nothing would be noticed. The last one leaves the mode by
    // node type.
    const struct {
        guint key;
        ColorMode mode;
    } colour_keys[] = {{GDK_KEY_3, COLOR_BY_WPATTERN},
                       {GDK_KEY_2, COLOR_BY_TIMESTAMP},
                       {GDK_KEY_1, COLOR_BY_NODETYPE}};
    for (const auto &c : colour_keys) {
        key(c.key, GDK_CONTROL_MASK);
        EXPECT_EQ(color_get_mode(), c.mode) << gdk_keyval_name(c.key);
    }
}

TEST_F(KeyboardTest, ToolbarButtonsSayWhatTheyDoAndTheirKeysFly) {
    // A null key marks a button whose tooltip is not checked for an accelerator.
    const struct {
        AtkRole role;
        const char *name, *key;
    } buttons[] = {{ATK_ROLE_PUSH_BUTTON, "Back", "Alt+Left"},
                   {ATK_ROLE_PUSH_BUTTON, "Root", "Alt+Home"},
                   {ATK_ROLE_PUSH_BUTTON, "Parent", "Alt+Up"},
                   {ATK_ROLE_TOGGLE_BUTTON, "Bird's-eye view", nullptr}};
    for (const auto &button : buttons) {
        SCOPED_TRACE(button.name);
        AtkObject *found = find_accessible(button.role, button.name);
        ASSERT_NE(found, nullptr);
        // From the accessible object back to its widget, because the tooltip is read from the
        // widget.
        GtkWidget *widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(found));
        char *tip = gtk_widget_get_tooltip_text(widget);
        ASSERT_NE(tip, nullptr);
        // The tooltip must say more than the name that a screen reader already gives.
        EXPECT_GT(strlen(tip), strlen(button.name));
        if (button.key) {
            EXPECT_NE(std::string(tip).find(button.key), std::string::npos) << tip;
        }
        g_free(tip);
    }

    // The keys, from the file x in d: parent, root, back.
    fly_and_settle(d);
    fly_and_settle(x);
    // The view settles after each key, because the next key starts from the node the last flight
    // reached. Parent of x is d.
    key(GDK_KEY_Up, GDK_MOD1_MASK);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, d);
    key(GDK_KEY_Home, GDK_MOD1_MASK);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, root);
    // Back returns to the node looked at before the root, which is d, reached by the Parent key,
    // and not x.
    key(GDK_KEY_Left, GDK_MOD1_MASK);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, d);

    // A screen reader presses "Root" through its action.
    AtkObject *root_button = find_accessible(ATK_ROLE_PUSH_BUTTON, "Root");
    ASSERT_TRUE(ATK_IS_ACTION(root_button));
    // Action 0 is the button's press. It takes the way an assistive program would, without pointer
    // or key, and the view must end at the root as with Alt+Home.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(root_button), 0));
    EXPECT_TRUE(test_pump_until([&] { return view_node == root; }, 10.0));
}

TEST_F(KeyboardTest, ReturnInThePanesFliesAndTheMenuKeysOpenTheRowsMenu) {
    fly_and_settle(root);
    GtkWidget *tree_view = tree_pane_view();
    ASSERT_NE(tree_view, nullptr);
    gtk_widget_grab_focus(tree_view);
    // The first child of the first top-level row, which is the row of d, as the check after Return
    // shows.
    GtkTreePath *d_row = gtk_tree_path_new_from_string("0:0");
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree_view), d_row, nullptr, FALSE);
    gtk_tree_path_free(d_row);
    key(GDK_KEY_Return);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, d);

    // The tree pane's row menu, by Shift+F10 and by the Menu key.
    for (guint menu_key : {GDK_KEY_F10, GDK_KEY_Menu}) {
        // Names the key in a failure message, since both keys run through the same checks.
        SCOPED_TRACE(gdk_keyval_name(menu_key));
        gtk_widget_grab_focus(tree_view);
        // F10 needs Shift to open the row's menu, while the Menu key is sent alone.
        key(menu_key, menu_key == GDK_KEY_F10 ? GDK_SHIFT_MASK : 0);
        EXPECT_TRUE(test_pump_until(menu_shown, 5.0));
        // d is the node looked at, and folded.
        EXPECT_EQ(menu_labels(),
                  "Expand|Rescan|Open|Open Containing Folder|Copy Path|Properties");
        close_menus();
    }

    // The first item of d's menu unfolds it, so its file list can be used.
    gtk_widget_grab_focus(tree_view);
    key(GDK_KEY_Menu);
    ASSERT_TRUE(test_pump_until(menu_shown, 5.0));
    // Opened from the keyboard, the menu has its first item selected, so Return activates
    // "Expand".
    key(GDK_KEY_Return);
    ASSERT_TRUE(test_wait_settled());
    // Fatal, because the rows used below belong to d's list, which is there only once d is
    // unfolded.
    ASSERT_TRUE(view_expanded(d));
    // The file list shows d now: x and y.
    GtkWidget *list = file_pane_widget();
    ASSERT_NE(list, nullptr);
    gtk_widget_grab_focus(list);
    // The -1 ends the list of indices, so this is row 0, the file x.
    GtkTreePath *first = gtk_tree_path_new_from_indices(0, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), first, nullptr, FALSE);
    gtk_tree_path_free(first);
    // The keypad's Enter has a key value of its own, so it is tried here where Return was used in
    // the tree pane.
    key(GDK_KEY_KP_Enter);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, x);

    // Shift+F10 on y, then Return on the menu's first item, "Look at".
    gtk_widget_grab_focus(list);
    GtkTreePath *second = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), second, nullptr, FALSE);
    gtk_tree_path_free(second);
    key(GDK_KEY_F10, GDK_SHIFT_MASK);
    ASSERT_TRUE(test_pump_until(menu_shown, 5.0));
    // A file offers neither "Expand" nor "Rescan", unlike the directory's menu above, and begins
    // with "Look at".
    EXPECT_EQ(menu_labels(), "Look at|Open|Open Containing Folder|Copy Path|Properties");
    key(GDK_KEY_Return);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, y);
}

TEST_F(KeyboardTest, TheViewTakesTheFocusByTabAndByClick) {
    GtkWidget *tree_view = tree_pane_view();
    gtk_widget_grab_focus(tree_view);
    // How many widgets lie between the pane and the view is not fixed, so Tab is pressed until the
    // view has the focus, with 30 as a limit in case it is never reached.
    for (int i = 0; i < 30 && !gtk_widget_is_focus(viewport_area); i++) key(GDK_KEY_Tab);
    EXPECT_TRUE(gtk_widget_is_focus(viewport_area));

    // Moves the focus away again, so that it can only be the click that brings it back.
    gtk_widget_grab_focus(tree_view);
    ASSERT_FALSE(gtk_widget_is_focus(viewport_area));
    // A middle click, which flies nowhere.
    GdkEvent *press = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops the event's reference to its window, so the event is given one of its
    // own.
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    press->button.send_event = TRUE;
    press->button.x = 10;
    press->button.y = 10;
    press->button.button = 2;
    // An event made by hand carries no device, so it gets the display's pointer, as a real click
    // would.
    gdk_event_set_device(
        press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(viewport_area, press);
    gdk_event_free(press);
    EXPECT_TRUE(gtk_widget_is_focus(viewport_area));
}

TEST_F(KeyboardTest, ArrowsAndPageKeysMoveTheCamera) {
    // One arrow turns by 5 degrees, one page key moves by an eighth of the
    // distance: distance +- distance * 32 / 256, never nearer than 16.
    const struct {
        guint key;
        double azimuth, elevation, distance;           // before
        // The rows also cover the limits: azimuth 2 less 5 wraps to 357, elevation 88 plus 5 stops
        // at 90 and 3 less 5 stops at 1. From distance 17 a step of 2.125 would give 14.875, which
        // is held at 16.
        double to_azimuth, to_elevation, to_distance;  // after
    } cases[] = {
        {GDK_KEY_Left, 270, 45, 1000, 265, 45, 1000},
        {GDK_KEY_Right, 270, 45, 1000, 275, 45, 1000},
        {GDK_KEY_Up, 270, 45, 1000, 270, 50, 1000},
        {GDK_KEY_Down, 270, 45, 1000, 270, 40, 1000},
        {GDK_KEY_Left, 2, 45, 1000, 357, 45, 1000},
        {GDK_KEY_Right, 358, 45, 1000, 3, 45, 1000},
        {GDK_KEY_Up, 270, 88, 1000, 270, 90, 1000},
        {GDK_KEY_Down, 270, 3, 1000, 270, 1, 1000},
        {GDK_KEY_Page_Up, 270, 45, 1000, 270, 45, 875},
        {GDK_KEY_Page_Down, 270, 45, 1000, 270, 45, 1125},
        {GDK_KEY_plus, 270, 45, 1000, 270, 45, 875},
        {GDK_KEY_minus, 270, 45, 1000, 270, 45, 1125},
        {GDK_KEY_KP_Add, 270, 45, 1000, 270, 45, 875},
        {GDK_KEY_KP_Subtract, 270, 45, 1000, 270, 45, 1125},
        {GDK_KEY_Page_Up, 270, 45, 17, 270, 45, 16},
    };
    gtk_widget_grab_focus(viewport_area);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(gdk_keyval_name(c.key)) + " from " +
                     std::to_string(c.azimuth) + ", " + std::to_string(c.elevation) + ", " +
                     std::to_string(c.distance));
        // Each case sets all three values itself, so none depends on where the one before left the
        // camera.
        camera.azimuth = c.azimuth;
        camera.elevation = c.elevation;
        camera.distance = c.distance;
        // The plus sign is typed with Shift; the keypad's plus and the other keys are sent plain.
        key(c.key, c.key == GDK_KEY_plus ? GDK_SHIFT_MASK : 0);
        EXPECT_NEAR(camera.azimuth, c.to_azimuth, 1e-9);
        EXPECT_NEAR(camera.elevation, c.to_elevation, 1e-9);
        EXPECT_NEAR(camera.distance, c.to_distance, 1e-9);
        // The near plane has to follow the distance, 437.5 at 875 for example. Turning need not
        // touch it, and the distance was set by hand above, so it is compared only after a move.
        if (c.distance != c.to_distance) {
            EXPECT_NEAR(camera.near_clip, 0.5 * camera.distance, 1e-9);
        }
        // The focus stays in the view.
        EXPECT_TRUE(gtk_widget_is_focus(viewport_area));
    }
    // The camera was left at made-up values; a flight to the root gives it a regular position
    // again.
    fly_and_settle(root);
}

TEST_F(KeyboardTest, ReturnFliesToTheNodeInTheMiddleAndTheDescriptionFollows) {
    fly_and_settle(root);
    AtkObject *view = gtk_widget_get_accessible(viewport_area);
    EXPECT_STREQ(atk_object_get_name(view), "3-D view of the file tree");
    EXPECT_EQ(std::string(atk_object_get_description(view)),
              std::string("Looking at ") + tree->root());
    // The view is found in the window's accessibility tree by its name.
    EXPECT_EQ(find_accessible(atk_object_get_role(view), "3-D view of the file tree"), view);

    // Straight down onto the middle of b's top face, as a scroll would put it.
    const MapVGeom &g = MAPV_GEOM(b);
    // Looking straight down at the centre of b's top face puts b in the middle of the picture,
    // while view_node is still the root. Return must go by what is seen there, not by the node
    // last flown to.
    camera.elevation = 90.0;
    camera.target[0] = 0.5 * (g.c0.x + g.c1.x);
    camera.target[1] = 0.5 * (g.c0.y + g.c1.y);
    // The top face lies the node's own height above its base, and that base already includes what
    // b stands on.
    camera.target[2] = mapv_node_base_z(b) + g.height;
    // Writing the camera's fields draws nothing by itself, so a frame is requested and awaited
    // before the key is sent.
    anim_request_redraw();
    ASSERT_TRUE(test_wait_settled());
    gtk_widget_grab_focus(viewport_area);
    key(GDK_KEY_Return);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(view_node, b);
    // The description is read again from the same accessible object, so it must have followed the
    // flight.
    EXPECT_EQ(std::string(atk_object_get_description(view)), "Looking at " + tree->path("b"));
}

TEST_F(KeyboardTest, EscapeLandsARunningFlight) {
    fly_and_settle(root);
    gtk_widget_grab_focus(viewport_area);
    // With the clock frozen, time passes only through test_clock_advance, so the flight cannot end
    // by itself on a slow machine.
    test_clock_freeze();
    camera_look_at(a, EASE_IN_OUT_COS, 4.0);
    // One second of a four-second flight: well under way and far from done.
    test_clock_advance(1.0);
    // Lets the frame for the new time be drawn, so that Escape meets a flight in progress and not
    // one just requested.
    test_pump_until([] { return !gdk_events_pending() && !redraw_needed; }, 5.0);
    ASSERT_TRUE(camera_is_moving());
    key(GDK_KEY_Escape);
    // Finished morphs land at the next step, with the clock standing still.
    EXPECT_TRUE(test_pump_until([] { return !camera_is_moving(); }, 10.0));
    const MapVGeom &g = MAPV_GEOM(a);
    // The flight has to land on its goal, the centre of a's top face, and not stop where Escape
    // caught it.
    EXPECT_NEAR(camera.target[0], 0.5 * (g.c0.x + g.c1.x), 1e-6);
    EXPECT_NEAR(camera.target[1], 0.5 * (g.c0.y + g.c1.y), 1e-6);
    EXPECT_NEAR(camera.target[2], mapv_node_base_z(a) + g.height, 1e-6);
    EXPECT_DOUBLE_EQ(camera.flight_progress, 1.0);
    // The frozen clock must not outlive this test, as TearDown and the tests after it wait for the
    // view to settle.
    test_clock_stop_watchdog();
    anim_set_clock(nullptr);
}

// The left edge of a button found by its shown text.
int button_x(GtkWidget *window, const char *text) {
    std::vector<GtkWidget *> labels;
    widget_collect(window, GTK_TYPE_LABEL, &labels);
    for (GtkWidget *l : labels)
        if (g_strcmp0(gtk_label_get_text(GTK_LABEL(l)), text) == 0)
            for (GtkWidget *w = l; w; w = gtk_widget_get_parent(w))
                if (GTK_IS_BUTTON(w)) {
                    int x = 0, y = 0;
                    // Converts the button's own corner to the window's coordinates, so results for
                    // buttons in different containers can be compared.
                    gtk_widget_translate_coordinates(w, window, 0, 0, &x, &y);
                    return x;
                }
    // Marks the test as failed without ending it; the -1 only gives the caller a number to go on
    // with.
    ADD_FAILURE() << "no button " << text;
    return -1;
}

void wait_mapped(GtkWidget *window) {
    ASSERT_NE(window, nullptr);
    // Keys sent before the window is on the screen would not reach it, so callers wait here first.
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(window); }, 10.0));
    // Lets the events that come with mapping, the focus among them, be handled before a key is
    // sent.
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
}

// The mnemonic letters of the labelled buttons a window shows now; every
// such button has one, and no two share it.
void expect_own_mnemonics(GtkWidget *window, const std::string &what) {
    std::vector<GtkWidget *> labels;
    widget_collect(window, GTK_TYPE_LABEL, &labels);
    std::vector<guint> seen;
    int buttons = 0;
    for (GtkWidget *label : labels) {
        // Labels on notebook pages that are not in front are not drawable, so just the page shown
        // is checked. Empty labels have nothing to underline.
        if (!gtk_widget_is_drawable(label) || !*gtk_label_get_text(GTK_LABEL(label))) continue;
        GtkWidget *button = label;
        while (button && !GTK_IS_BUTTON(button)) button = gtk_widget_get_parent(button);
        // A caption that leads to an entry or another field needs a letter of its own too,
        // although it is in no button.
        bool labels_a_field = gtk_label_get_mnemonic_widget(GTK_LABEL(label)) != nullptr;
        // Plain text, neither in a button nor a caption for a field, needs no mnemonic.
        if (!button && !labels_a_field) continue;
        buttons += button != nullptr;
        guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
        SCOPED_TRACE(what + ": " + gtk_label_get_text(GTK_LABEL(label)));
        // GDK_KEY_VoidSymbol is GTK's value for a label without a mnemonic.
        ASSERT_NE(key, static_cast<guint>(GDK_KEY_VoidSymbol));
        // Compared in lower case, because Alt+C and Alt+c are one mnemonic to the user.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), gdk_keyval_to_lower(key)), seen.end());
        seen.push_back(gdk_keyval_to_lower(key));
    }
    // Without this a window whose labels were not found would pass with nothing checked.
    EXPECT_GT(buttons, 0) << what;
}

TEST_F(KeyboardTest, EveryLabelledButtonAndFieldHasAMnemonicOfItsOwn) {
    dialog_node_properties(root);
    GtkWidget *properties = dialog_properties_window();
    wait_mapped(properties);
    expect_own_mnemonics(properties, "Properties");
    gtk_widget_destroy(properties);

    dialog_color_setup();
    GtkWidget *setup = color_dialog_window();
    wait_mapped(setup);
    const char *pages[] = {"By node type", "By date/time", "By wildcards"};
    // The letters are collected anew for each page. Two pages may therefore share a letter, but no
    // page may clash with the buttons and tabs that show beside it.
    for (int page = 0; page < 3; page++) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(color_dialog_notebook()), page);
        // Lets the page switch take effect, since the labels are chosen by whether they are
        // drawable.
        test_pump_until([] { return !gdk_events_pending(); }, 5.0);
        expect_own_mnemonics(setup, pages[page]);
    }
    gtk_widget_destroy(setup);
}

TEST_F(KeyboardTest, PlainWindowsCloseWithEscapeAndKeepGtksButtonOrder) {
    // Properties: Escape, and the mnemonic of "Close".
    for (guint close_key : {GDK_KEY_Escape, GDK_KEY_c}) {
        dialog_node_properties(root);
        GtkWidget *dialog = dialog_properties_window();
        wait_mapped(dialog);
        // Escape goes alone, while C needs Alt to act as the mnemonic of "Close".
        key_on(dialog, close_key, close_key == GDK_KEY_c ? GDK_MOD1_MASK : 0);
        // A button pressed by its mnemonic shows itself pressed a moment.
        EXPECT_TRUE(test_pump_until([] { return !dialog_properties_window(); }, 5.0))
            << gdk_keyval_name(close_key);
    }

    // Colour setup: Cancel stands left of OK; Escape closes it unapplied.
    color_set_mode(COLOR_BY_NODETYPE);
    // The mode was set to a known value just before, so the check after Escape can tell that
    // nothing was applied.
    dialog_color_setup();
    GtkWidget *setup = color_dialog_window();
    wait_mapped(setup);
    EXPECT_LT(button_x(setup, "Cancel"), button_x(setup, "OK"));
    // Alt+D on the time page leads into the oldest time's date entry.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(color_dialog_notebook()), COLOR_BY_TIMESTAMP);
    // A mnemonic works only for a widget that is shown, so the time page has to be in front before
    // Alt+D.
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
    key_on(setup, GDK_KEY_d, GDK_MOD1_MASK);
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(setup));
    ASSERT_TRUE(GTK_IS_ENTRY(focus));
    GtkWidget *caption = nullptr;
    std::vector<GtkWidget *> labels;
    widget_collect(setup, GTK_TYPE_LABEL, &labels);
    for (GtkWidget *l : labels)
        if (g_strcmp0(gtk_label_get_text(GTK_LABEL(l)), "Oldest:") == 0) caption = l;
    ASSERT_NE(caption, nullptr);
    // The caption's mnemonic leads to a widget that contains the entry, so the focus is checked to
    // lie inside that widget, not to be the widget itself.
    EXPECT_TRUE(
        gtk_widget_is_ancestor(focus, gtk_label_get_mnemonic_widget(GTK_LABEL(caption))));
    key_on(setup, GDK_KEY_Escape);
    EXPECT_EQ(color_dialog_window(), nullptr);
    EXPECT_EQ(color_get_mode(), COLOR_BY_NODETYPE);

    // The entry window: the same order, and Escape.
    GtkWidget *entry = gui_entry_window("Name", "x", nullptr, nullptr);
    wait_mapped(entry);
    EXPECT_LT(button_x(entry, "Cancel"), button_x(entry, "OK"));
    bool gone = false;
    // The window is gone after Escape and must not be touched through its old pointer, so its
    // destroy signal sets a flag. The plus turns the lambda into a plain function pointer, which
    // G_CALLBACK needs.
    g_signal_connect(
        entry, "destroy",
        G_CALLBACK(+[](GtkWidget *, gpointer p) { *static_cast<bool *>(p) = true; }), &gone);
    key_on(entry, GDK_KEY_Escape);
    EXPECT_TRUE(gone);
}

// A screen reader names the two panes by what they hold.
TEST_F(KeyboardTest, ThePanesHaveNames) {
    AtkObject *tree_pane = gtk_widget_get_accessible(tree_pane_view());
    AtkObject *file_list = gtk_widget_get_accessible(file_pane_widget());
    EXPECT_STREQ(atk_object_get_name(tree_pane), "Directories");
    EXPECT_STREQ(atk_object_get_name(file_list), "Contents");
    // Searched from the window down, which shows that a screen reader can reach the pane and not
    // just that the widget has a name.
    EXPECT_EQ(find_accessible(atk_object_get_role(tree_pane), "Directories"), tree_pane);
    EXPECT_EQ(find_accessible(atk_object_get_role(file_list), "Contents"), file_list);
}

// Wherever the keyboard is in the main window, Escape ends the about
// presentation.
TEST_F(KeyboardTest, EscapeEndsTheAboutPresentation) {
    // Three places that treat keys in their own way: the two lists and the view. Escape must get
    // through from each of them.
    for (GtkWidget *focus : {tree_pane_view(), file_pane_widget(), viewport_area}) {
        SCOPED_TRACE(G_OBJECT_TYPE_NAME(focus));
        gtk_widget_grab_focus(focus);
        GtkWidget *help = submenu_of("Help");
        ASSERT_NE(help, nullptr);
        GtkWidget *about = nullptr;
        // The item is found by its shown text. Separators have no label and drop out at the type
        // check.
        for (GtkWidget *item : widget_children(help))
            if (GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(item))) &&
                g_strcmp0(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(item)))),
                          "About brelm...") == 0)
                about = item;
        ASSERT_NE(about, nullptr);
        // Activated directly and not through the open menu, so no menu takes the keyboard and the
        // focus stays where the test put it.
        gtk_menu_item_activate(GTK_MENU_ITEM(about));
        ASSERT_TRUE(about_running());
        key(GDK_KEY_Escape);
        EXPECT_FALSE(about_running());
        // Ending the presentation must not move the focus either.
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(main_window)), focus);
    }
}

// A dialog closed, the keyboard is back where it was.
TEST_F(KeyboardTest, ClosingADialogGivesTheFocusBack) {
    struct Case {
        // Also the dialog's window title, by which the test later sees that the dialog has gone.
        const char *what;
        // Opens the dialog and returns its window, so the loop below can treat the three kinds
        // alike.
        std::function<GtkWidget *()> open;
    };
    const Case cases[] = {
        {"Properties",
         [this] {
             dialog_node_properties(a);
             return dialog_properties_window();
         }},
        {"Color Setup",
         [] {
             dialog_color_setup();
             return color_dialog_window();
         }},
        {"Change Root Directory",
         [] {
             dialog_change_root();
             return toplevel_titled("Change Root Directory");
         }},
    };
    for (const Case &c : cases)
        for (GtkWidget *focus : {file_pane_widget(), tree_pane_view()}) {
            SCOPED_TRACE(std::string(c.what) + " from " + G_OBJECT_TYPE_NAME(focus));
            gtk_widget_grab_focus(focus);
            // Stronger than being the window's focus widget: the main window must itself hold the
            // keyboard, or the check at the end would prove nothing.
            ASSERT_TRUE(gtk_widget_has_focus(focus));
            GtkWidget *dialog = c.open();
            wait_mapped(dialog);
            key_on(dialog, GDK_KEY_Escape);
            // Looks the window up by title each time, because the pointer is no longer good once
            // the dialog is destroyed.
            ASSERT_TRUE(test_pump_until([&] { return !toplevel_titled(c.what); }, 5.0));
            // The main window gets the keyboard back through events from the X server, which have
            // to be handled before the focus is checked.
            test_pump_until([] { return !gdk_events_pending(); }, 5.0);
            // Two checks: the window remembers the same focus widget, and that widget really
            // receives the keys again.
            EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(main_window)), focus);
            EXPECT_TRUE(gtk_widget_has_focus(focus));
        }
}

}  // namespace
