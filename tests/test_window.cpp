// The main window, built and loaded as the program does, on a real X
// server; and the real program for the ways out (Control+Q, window close).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/util.h"
#include "render/camera.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/gui.h"
#include "ui/window.h"

// Last: Xlib's macros (None, Bool, Status) would break the test framework.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
// clang-format on

namespace {

TempTree *tree = nullptr;

GtkWidget *menu_bar() {
    std::vector<GtkWidget *> bars;
    widget_collect(main_window, GTK_TYPE_MENU_BAR, &bars);
    return bars.empty() ? nullptr : bars[0];
}

// A menu item's text as it shows, without its mnemonic mark.
const char *shown(GtkWidget *item) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

// The item of a top-level menu, and the items of its menu, by shown text.
GtkWidget *top_item(const char *label) {
    for (GtkWidget *item : widget_children(menu_bar()))
        if (strcmp(shown(item), label) == 0) return item;
    return nullptr;
}

GtkWidget *menu_item(const char *menu, const char *label) {
    GtkWidget *top = top_item(menu);
    if (!top) return nullptr;
    for (GtkWidget *item : widget_children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top))))
        if (!GTK_IS_SEPARATOR_MENU_ITEM(item) && strcmp(shown(item), label) == 0) return item;
    return nullptr;
}

// The visible accelerator of a menu item as "^N", or "".
std::string accel_text(GtkWidget *item) {
    std::string text;
    GList *closures = gtk_widget_list_accel_closures(item);
    for (GList *l = closures; l && text.empty(); l = l->next) {
        GClosure *closure = static_cast<GClosure *>(l->data);
        GtkAccelKey *key = gtk_accel_group_find(
            gtk_accel_group_from_accel_closure(closure),
            [](GtkAccelKey *, GClosure *c, gpointer want) -> gboolean { return c == want; },
            closure);
        if (!key || !(key->accel_flags & GTK_ACCEL_VISIBLE)) continue;
        if (key->accel_mods & GDK_CONTROL_MASK) text = "^";
        if (guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_upper(key->accel_key)))
            text += static_cast<char>(c);
        else
            text += gdk_keyval_name(key->accel_key);  // "F1"
    }
    g_list_free(closures);
    return text;
}

bool active(GtkWidget *item) {
    return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

// Flights at five times the speed, so the tests that wait for several of
// them stay short. Set and reset only while nothing moves.
double fast_clock_origin = 0.0;
double fast_clock() {
    return fast_clock_origin + 5.0 * (now_seconds() - fast_clock_origin);
}
struct FastFlights {
    FastFlights() {
        fast_clock_origin = now_seconds();
        anim_set_clock(fast_clock);
    }
    ~FastFlights() {
        test_wait_settled();
        anim_set_clock(nullptr);
    }
};

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = new TempTree;
        tree->file("a.txt", 3000);
        tree->file("sub/b.bin", 12000);
        tree->dir("sub/deeper");
        test_app_boot(tree->root().c_str(), MapV);
        test_wait_settled(30.0);
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(main_window, nullptr);
        ASSERT_TRUE(test_wait_settled());
    }
};

TEST_F(WindowTest, SizeAndDividersFollowTheScreenWidth) {
    int screen = gui_screen_width();
    int w = 3 * screen / 4, h = w * 2584 / 4181;
    if (screen == 1024) {
        EXPECT_EQ(w, 768);
        EXPECT_EQ(h, 474);
    }
    int dw, dh;
    gtk_window_get_default_size(GTK_WINDOW(main_window), &dw, &dh);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    // No window manager under Xvfb: the window gets what it asked for.
    EXPECT_TRUE(test_pump_until([&] {
        return gtk_widget_get_allocated_width(main_window) == w &&
               gtk_widget_get_allocated_height(main_window) == h;
    }));

    std::vector<GtkWidget *> panes;
    widget_collect(main_window, GTK_TYPE_PANED, &panes);
    ASSERT_EQ(panes.size(), 2u);
    GtkPaned *outer = GTK_PANED(panes[0]), *inner = GTK_PANED(panes[1]);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(outer)),
              GTK_ORIENTATION_HORIZONTAL);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(inner)), GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(gtk_paned_get_position(outer), w / 5);
    EXPECT_EQ(gtk_paned_get_position(inner), h / 3);
    if (screen == 1024) {
        EXPECT_EQ(gtk_paned_get_position(outer), 153);
        EXPECT_EQ(gtk_paned_get_position(inner), 158);
    }
    // The tree pane above, the file list below.
    GtkWidget *top = gtk_paned_get_child1(inner), *bottom = gtk_paned_get_child2(inner);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(top));
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(bottom));
    EXPECT_TRUE(GTK_IS_TREE_VIEW(gtk_bin_get_child(GTK_BIN(top))));
    EXPECT_TRUE(GTK_IS_TREE_VIEW(gtk_bin_get_child(GTK_BIN(bottom))));

    // The whole left side, toolbar included, fits the pane: nothing is cut
    // off at its left edge.
    GtkWidget *left = gtk_paned_get_child1(outer);
    int min_width;
    gtk_widget_get_preferred_width(left, &min_width, nullptr);
    EXPECT_LE(min_width, w / 5);
    GtkAllocation alloc;
    gtk_widget_get_allocation(left, &alloc);
    EXPECT_EQ(alloc.x, 0);
    EXPECT_EQ(alloc.width, w / 5);
}

TEST_F(WindowTest, TitleClassAndIcon) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(main_window)), "brelm");
    EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(main_window)), nullptr);
    GdkWindow *gdk = gtk_widget_get_window(main_window);
    ASSERT_NE(gdk, nullptr);
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(dpy, GDK_WINDOW_XID(gdk), &hint));
    EXPECT_STREQ(hint.res_name, "main");
    EXPECT_STREQ(hint.res_class, "brelm");
    XFree(hint.res_name);
    XFree(hint.res_class);
}

TEST_F(WindowTest, MenusHoldTheirItemsAndKeysInOrder) {
    const struct {
        const char *menu;
        // "-" a separator, "label|key"; "_" marks the mnemonic.
        std::vector<std::string> items;
    } expected[] = {
        {"_File",
         {"_Change root...|^N", "_Open Scan...|^O", "_Rescan|F5", "Co_mpare With...",
          "Largest C_hanges...", "_Find...|^F", "-", "E_xit|^Q"}},
        {"_Vis", {"_MapV|^M", "_TreeV|^T", "_DiscV|^D", "-", "Color _Legend"}},
        {"_Colors",
         {"By _node type|^1", "By _timestamp|^2", "By _wildcards|^3", "By _change|^4", "-",
          "_Setup..."}},
        {"_Scan",
         {"_One File System", "_Disk Usage", "Hard _Links Once", "-",
          "_Binary Units (KiB, MiB, GiB)", "-", "Keep Scan _History", "History _Limits..."}},
        {"_Help", {"_Contents...|F1", "-", "_About brelm..."}},
    };
    std::vector<GtkWidget *> tops = widget_children(menu_bar());
    ASSERT_EQ(tops.size(), 5u);
    for (size_t m = 0; m < tops.size(); m++) {
        SCOPED_TRACE(expected[m].menu);
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(tops[m])), expected[m].menu);
        std::vector<std::string> got;
        for (GtkWidget *item :
             widget_children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops[m])))) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
                got.push_back("-");
                continue;
            }
            std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            std::string key = accel_text(item);
            got.push_back(key.empty() ? text : text + "|" + key);
        }
        EXPECT_EQ(got, expected[m].items);
    }
    for (const char *radio : {"MapV", "TreeV", "DiscV"})
        EXPECT_TRUE(GTK_IS_RADIO_MENU_ITEM(menu_item("Vis", radio)));
    EXPECT_TRUE(active(menu_item("Vis", "MapV")));
    EXPECT_FALSE(active(menu_item("Vis", "TreeV")));
    EXPECT_FALSE(active(menu_item("Vis", "DiscV")));
    GSList *vis = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(menu_item("Vis", "MapV")));
    GSList *colors =
        gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(menu_item("Colors", "By timestamp")));
    EXPECT_EQ(g_slist_find(vis, menu_item("Colors", "By timestamp")), nullptr);
    EXPECT_NE(g_slist_find(colors, menu_item("Colors", "By wildcards")), nullptr);

    // "Help" stands at the right end of the bar, the others at the left.
    GtkAllocation bar, help, colors_item;
    gtk_widget_get_allocation(menu_bar(), &bar);
    gtk_widget_get_allocation(top_item("Help"), &help);
    gtk_widget_get_allocation(top_item("Colors"), &colors_item);
    EXPECT_GE(help.x + help.width, bar.x + bar.width - 8);
    EXPECT_LT(colors_item.x + colors_item.width, bar.x + bar.width / 2);
}

TEST_F(WindowTest, AccessListHoldsTheNavigationControlsInOrder) {
    std::vector<GtkWidget *> list;
    for (GList *l = window_access_widgets(); l; l = l->next)
        list.push_back(GTK_WIDGET(l->data));
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0], menu_item("File", "Change root..."));
    EXPECT_EQ(list[1], menu_item("Colors", "By node type"));
    EXPECT_EQ(list[2], menu_item("Colors", "By timestamp"));
    EXPECT_EQ(list[3], menu_item("Colors", "By wildcards"));
    // The toolbar in its left-to-right order, the bird's-eye toggle last;
    // Stop, after them, is for the time they are off.
    GtkWidget *toolbar = gtk_widget_get_parent(list[4]);
    std::vector<GtkWidget *> buttons = widget_children(toolbar);
    ASSERT_EQ(buttons.size(), 6u);
    EXPECT_EQ(std::vector<GtkWidget *>(buttons.begin(), buttons.begin() + 4),
              std::vector<GtkWidget *>(list.begin() + 4, list.begin() + 8));
    EXPECT_EQ(std::find(list.begin(), list.end(), buttons[4]), list.end());
    // The flight to the biggest growth, last, needs a comparison too.
    EXPECT_EQ(std::find(list.begin(), list.end(), buttons[5]), list.end());
    for (int i = 4; i < 7; i++) EXPECT_FALSE(GTK_IS_TOGGLE_BUTTON(list[i])) << i;
    EXPECT_TRUE(GTK_IS_TOGGLE_BUTTON(list[7]));
    EXPECT_EQ(list[8], menu_item("File", "Open Scan..."));
    ASSERT_TRUE(GTK_IS_SCROLLBAR(list[9]));
    ASSERT_TRUE(GTK_IS_SCROLLBAR(list[10]));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(list[9])),
              GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(list[10])),
              GTK_ORIENTATION_HORIZONTAL);

    std::vector<GtkWidget *> always = {
        menu_item("File", "Exit"),           menu_item("Vis", "MapV"),
        menu_item("Vis", "TreeV"),           menu_item("Vis", "DiscV"),
        menu_item("Colors", "Setup..."),     menu_item("Help", "Contents..."),
        menu_item("Help", "About brelm..."), menu_item("Scan", "One File System"),
        menu_item("Scan", "Disk Usage"),     menu_item("Scan", "Hard Links Once"),
    };
    for (bool sensitive : {false, true}) {
        SCOPED_TRACE(sensitive);
        window_set_access(sensitive);
        for (GtkWidget *w : list) EXPECT_EQ(gtk_widget_get_sensitive(w), sensitive);
        for (GtkWidget *w : always) EXPECT_TRUE(gtk_widget_get_sensitive(w));
    }
}

TEST_F(WindowTest, StatusBarMessagesReplaceEachOtherWithALeadingBlank) {
    for (StatusBarId bar : {SB_LEFT, SB_RIGHT}) {
        SCOPED_TRACE(bar);
        StatusBarId other = bar == SB_LEFT ? SB_RIGHT : SB_LEFT;
        window_statusbar(other, "unrelated");
        window_statusbar(bar, "first");
        window_statusbar(bar, "second");
        EXPECT_STREQ(window_statusbar_text(bar), " second");
        EXPECT_STREQ(window_statusbar_text(other), " unrelated");
        // Nothing was stacked under the newest message.
        GtkStatusbar *sb = GTK_STATUSBAR(window_statusbar_widget(bar));
        gtk_statusbar_pop(sb, gtk_statusbar_get_context_id(sb, "brelm"));
        EXPECT_STREQ(window_statusbar_text(bar), "");
    }
    // The status bars sit under the panes (left) and under the view (right).
    int lx, ly, rx, ry;
    ASSERT_TRUE(gtk_widget_translate_coordinates(window_statusbar_widget(SB_LEFT), main_window,
                                                 0, 0, &lx, &ly));
    ASSERT_TRUE(gtk_widget_translate_coordinates(window_statusbar_widget(SB_RIGHT), main_window,
                                                 0, 0, &rx, &ry));
    int width = gtk_widget_get_allocated_width(main_window);
    int height = gtk_widget_get_allocated_height(main_window);
    EXPECT_LT(lx, width / 5);
    EXPECT_GE(rx, width / 5);
    EXPECT_GT(ly, height - 40);
    EXPECT_EQ(ry, ly);
}

TEST_F(WindowTest, ColourModeIsShownSilentlyAndChosenByTheUser) {
    ColorMode before = color_get_mode();
    ASSERT_EQ(before, COLOR_BY_NODETYPE);
    window_set_color_mode(COLOR_BY_TIMESTAMP);
    EXPECT_TRUE(active(menu_item("Colors", "By timestamp")));
    EXPECT_FALSE(active(menu_item("Colors", "By node type")));
    EXPECT_EQ(color_get_mode(), before);  // shown, not applied

    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("Colors", "By wildcards")));
    EXPECT_EQ(color_get_mode(), COLOR_BY_WPATTERN);
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("Colors", "By node type")));
    EXPECT_EQ(color_get_mode(), COLOR_BY_NODETYPE);
    EXPECT_TRUE(active(menu_item("Colors", "By node type")));

    // A child of its own (not a fork sharing our X connection) meets the
    // impossible mode.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(window_set_color_mode(static_cast<ColorMode>(4)), testing::ExitedWithCode(1),
                "");
}

TEST_F(WindowTest, ModeItemsSwitchOnlyToAnotherMode) {
    FastFlights fast;
    ASSERT_EQ(current_mode, MapV);
    GtkWidget *mapv = menu_item("Vis", "MapV"), *treev = menu_item("Vis", "TreeV");
    gtk_menu_item_activate(GTK_MENU_ITEM(mapv));  // already shown
    EXPECT_FALSE(camera_is_moving());
    EXPECT_FALSE(anim_idle_active());
    EXPECT_EQ(current_mode, MapV);

    gtk_menu_item_activate(GTK_MENU_ITEM(treev));
    EXPECT_EQ(current_mode, TreeV);
    EXPECT_FALSE(active(mapv));
    ASSERT_TRUE(test_wait_settled());

    // DiscV is reached like the others, and left again.
    GtkWidget *discv = menu_item("Vis", "DiscV");
    gtk_menu_item_activate(GTK_MENU_ITEM(discv));
    EXPECT_EQ(current_mode, DiscV);
    EXPECT_TRUE(active(discv));
    EXPECT_FALSE(active(treev));
    ASSERT_TRUE(test_wait_settled());

    gtk_menu_item_activate(GTK_MENU_ITEM(mapv));
    EXPECT_EQ(current_mode, MapV);
    EXPECT_FALSE(active(treev));
    EXPECT_FALSE(active(discv));
    ASSERT_TRUE(test_wait_settled());
}

TEST_F(WindowTest, BirdseyeToggleOffIsShownWithoutTellingTheCamera) {
    FastFlights fast;
    GtkWidget *toggle = GTK_WIDGET(g_list_nth_data(window_access_widgets(), 7));
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(toggle));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
    EXPECT_TRUE(camera_birdseye_active());
    ASSERT_TRUE(test_wait_settled());

    window_birdseye_view_off();
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
    EXPECT_TRUE(camera_birdseye_active());  // the camera was not asked

    camera_birdseye(false);
    ASSERT_TRUE(test_wait_settled());
    EXPECT_FALSE(camera_birdseye_active());
}

TEST_F(WindowTest, ToolbarButtonsFlyToRootParentAndBack) {
    FastFlights fast;
    std::vector<GtkWidget *> buttons;
    for (GList *l = g_list_nth(window_access_widgets(), 4); l && buttons.size() < 3;
         l = l->next)
        buttons.push_back(GTK_WIDGET(l->data));
    ASSERT_EQ(buttons.size(), 3u);
    GtkButton *back = GTK_BUTTON(buttons[0]), *root = GTK_BUTTON(buttons[1]),
              *parent = GTK_BUTTON(buttons[2]);
    GNode *file = node_by_path(tree->path("sub/b.bin").c_str());
    GNode *sub = node_by_path(tree->path("sub").c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(sub, nullptr);

    camera_look_at_auto(file);
    ASSERT_TRUE(test_wait_settled());
    ASSERT_EQ(view_node, file);
    const struct {
        GtkButton *button;
        GNode *lands_on;
    } steps[] = {
        {parent, sub},
        {parent, root_dnode()},
        {parent, root_dnode()},  // the root's parent is no directory
        {back, sub},
        {root, root_dnode()},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        gtk_button_clicked(steps[i].button);
        ASSERT_TRUE(test_wait_settled());
        EXPECT_EQ(view_node, steps[i].lands_on);
    }
}

// No window manager under Xvfb enforces the minimum size, as some tiling
// window managers do not: another client makes the window tiny. GTK then
// allocates it below its minimum; the contents must keep theirs (the menu
// bar logged criticals when it got less).
TEST_F(WindowTest, ResizedBelowItsMinimumTheContentsKeepTheirMinimumSize) {
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    Window xid = GDK_WINDOW_XID(gtk_widget_get_window(main_window));
    int width = gtk_widget_get_allocated_width(main_window);
    int height = gtk_widget_get_allocated_height(main_window);
    // The window holds the bin, the bin the contents.
    GtkWidget *content = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(main_window))));
    int min_width, min_height;
    gtk_widget_get_preferred_width(content, &min_width, nullptr);
    gtk_widget_get_preferred_height(content, &min_height, nullptr);
    ASSERT_GT(min_width, 50);
    // The window's own minimum, told to window managers, is the contents'.
    int window_min;
    gtk_widget_get_preferred_width(main_window, &window_min, nullptr);
    EXPECT_GE(window_min, min_width);
    // GTK may answer a size below the minimum by asking for its minimum
    // again: a step is over once the window has been allocated the size the
    // server gives it, whichever that is.
    GtkAllocation last = {};
    int allocations = 0;
    auto on_allocate = +[](GtkWidget *, GtkAllocation *a, gpointer data) {
        auto *seen = static_cast<std::pair<GtkAllocation *, int *> *>(data);
        *seen->first = *a;
        ++*seen->second;
    };
    std::pair<GtkAllocation *, int *> seen(&last, &allocations);
    gulong handler =
        g_signal_connect(main_window, "size-allocate", G_CALLBACK(on_allocate), &seen);
    auto server_size = [&](int *w, int *h) {
        Window root;
        int x, y;
        unsigned int sw = 0, sh = 0, border, depth;
        XGetGeometry(dpy, xid, &root, &x, &y, &sw, &sh, &border, &depth);
        *w = static_cast<int>(sw);
        *h = static_cast<int>(sh);
    };
    const struct {
        int width, height;
    } sizes[] = {{50, 50}, {10, 10}, {1, 1}, {200, 30}, {1, 400}, {600, 1}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        int before = allocations;
        XResizeWindow(dpy, xid, size.width, size.height);
        XFlush(dpy);
        EXPECT_TRUE(test_pump_until([&] {
            int w, h;
            server_size(&w, &h);
            return allocations > before && last.width == w && last.height == h;
        })) << last.width
            << "x" << last.height;
        for (GtkWidget *w : {content, menu_bar()}) {
            int min;
            gtk_widget_get_preferred_width(w, &min, nullptr);
            EXPECT_GE(gtk_widget_get_allocated_width(w), min);
        }
        EXPECT_GE(gtk_widget_get_allocated_height(content), min_height);
    }
    g_signal_handler_disconnect(main_window, handler);
    // Back to the size the later tests expect; asked again while GTK's own
    // late request for its minimum still lands after ours.
    EXPECT_TRUE(test_pump_until([&] {
        if (gtk_widget_get_allocated_width(main_window) == width &&
            gtk_widget_get_allocated_height(main_window) == height)
            return true;
        int w, h;
        server_size(&w, &h);
        if (w != width || h != height) {
            XResizeWindow(dpy, xid, width, height);
            XFlush(dpy);
        }
        return false;
    }));
    XCloseDisplay(dpy);
}

TEST_F(WindowTest, ExitItemEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("File", "Exit"))),
                testing::ExitedWithCode(0), "");
}

// Pixels of a region of the window that are not the theme's background
// nor black.
int drawn_pixels(const Screenshot &shot, GtkWidget *widget) {
    int x, y;
    if (!gtk_widget_translate_coordinates(widget, main_window, 0, 0, &x, &y)) return 0;
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    const unsigned char *bg = shot.at(0, shot.height - 1);
    int n = 0;
    for (int j = std::max(y, 0); j < y + h && j < shot.height; j += 2)
        for (int i = std::max(x, 0); i < x + w && i < shot.width; i += 2) {
            const unsigned char *p = shot.at(i, j);
            bool background =
                std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) < 12;
            if (!background && p[0] + p[1] + p[2] > 60) n++;
        }
    return n;
}

TEST_F(WindowTest, LooksRight) {
    std::vector<GtkWidget *> areas;
    widget_collect(main_window, GTK_TYPE_DRAWING_AREA, &areas);
    ASSERT_FALSE(areas.empty());
    GtkWidget *area = areas[0];
    EXPECT_GT(gtk_widget_get_allocated_width(area), 400);
    EXPECT_GT(gtk_widget_get_allocated_height(area), 300);
    std::vector<GtkWidget *> toolbar;
    for (GList *l = g_list_nth(window_access_widgets(), 4); l && toolbar.size() < 4;
         l = l->next)
        toolbar.push_back(GTK_WIDGET(l->data));

    // Windows of earlier tests may lie on top of ours: raised, it is
    // painted whole, the 3-D view with it.
    gdk_window_raise(gtk_widget_get_window(main_window));
    gtk_widget_queue_draw(main_window);
    anim_request_redraw();
    ASSERT_TRUE(test_wait_painted(main_window));
    ASSERT_TRUE(test_wait_settled());
    Screenshot shot = test_screenshot(main_window);
    ASSERT_GT(shot.width, 0);
    EXPECT_GE(drawn_pixels(shot, area), 400) << "the 3-D view";
    for (GtkWidget *button : toolbar)
        EXPECT_GE(drawn_pixels(shot, button), 20) << gtk_widget_get_name(button);
    // For a person to look at (the program's current directory is the
    // scanned root, which goes away).
    std::string png = std::string(g_get_tmp_dir()) + "/brelm-test-window.png";
    test_save_png(shot, png);
    RecordProperty("screenshot", png);
}

// The real program, for the ways out of it.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr) << "cannot open the X display";
        tree_.file("x.txt", 100);
        program_ =
            std::make_unique<TestChild>(std::vector<std::string>{BRELM_BINARY, tree_.root()});
    }
    void TearDown() override {
        program_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }

    // The program's shown top-level window named "brelm".
    Window find_window(double timeout) { return test_x_find_window(dpy_, *program_, timeout); }

    // The program's exit status, or -1 when it is still running.
    int wait_exit(double timeout) { return program_->wait_exit(timeout); }

    Display *dpy_ = nullptr;
    TempTree tree_;
    std::unique_ptr<TestChild> program_;
};

TEST_F(ProgramTest, ControlQExitsWithStatusZero) {
    Window win = find_window(30.0);
    ASSERT_NE(win, 0u);
    int status = -1;
    test_x_press_until(win, "--clearmodifiers ctrl+q", [&] {
        status = wait_exit(5.0);
        return status >= 0;
    });
    EXPECT_EQ(status, 0);
}

// Shown override-redirect windows: menus.
int shown_popups(Display *dpy) {
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned int n = 0;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent_ret, &kids, &n);
    int shown = 0;
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes attr;
        if (XGetWindowAttributes(dpy, kids[i], &attr) && attr.map_state == IsViewable &&
            attr.override_redirect)
            shown++;
    }
    if (kids) XFree(kids);
    return shown;
}

// The ways out of a context menu, then out of the program.
enum class MenuEnd { Escape, Item, StaysOpen };
enum class Leave { ControlQ, CloseRequest };
struct MenuExit {
    const char *name;
    MenuEnd menu;
    Leave leave;
};

void PrintTo(const MenuExit &way, std::ostream *out) {
    *out << way.name;
}

class ContextMenuExitTest : public ProgramTest,
                            public ::testing::WithParamInterface<MenuExit> {};

TEST_P(ContextMenuExitTest, ExitsCleanly) {
    const MenuExit &way = GetParam();
    Window win = find_window(30.0);
    ASSERT_NE(win, 0u);
    std::string w = std::to_string(win);
    // Presses during the opening flight may find no node: press until the
    // menu shows.
    double end = now_seconds() + 30.0;
    while (shown_popups(dpy_) == 0 && now_seconds() < end) {
        ASSERT_TRUE(test_xdotool("mousemove --window " + w + " 450 200 click 3"));
        for (double t = now_seconds() + 1.0; now_seconds() < t && !shown_popups(dpy_);)
            g_usleep(20000);
    }
    ASSERT_GT(shown_popups(dpy_), 0) << "no context menu";
    if (way.menu != MenuEnd::StaysOpen) {
        // The first item (Expand or Look at) starts a fold or a flight.
        ASSERT_TRUE(
            test_xdotool(way.menu == MenuEnd::Escape ? "key Escape" : "key Down Return"));
        for (end = now_seconds() + 10.0; shown_popups(dpy_) && now_seconds() < end;)
            g_usleep(20000);
        ASSERT_EQ(shown_popups(dpy_), 0) << "the menu stays";
    }
    int status = -1;
    for (int attempt = 0; attempt < 5 && status < 0; attempt++) {
        if (way.leave == Leave::ControlQ)
            ASSERT_TRUE(
                test_xdotool("windowfocus --sync " + w + " key --clearmodifiers ctrl+q"));
        else
            test_x_close_request(dpy_, win);
        status = wait_exit(5.0);
    }
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ContextMenuExitTest,
    ::testing::Values(MenuExit{"EscapeThenControlQ", MenuEnd::Escape, Leave::ControlQ},
                      MenuExit{"EscapeThenClose", MenuEnd::Escape, Leave::CloseRequest},
                      MenuExit{"ItemThenControlQ", MenuEnd::Item, Leave::ControlQ},
                      MenuExit{"ItemThenClose", MenuEnd::Item, Leave::CloseRequest},
                      // A menu holds the grab, and GTK drops a close request
                      // for a window outside it.
                      MenuExit{"CloseWhileOpen", MenuEnd::StaysOpen, Leave::CloseRequest}),
    [](const ::testing::TestParamInfo<MenuExit> &info) { return info.param.name; });

TEST_F(ProgramTest, ClosingTheWindowEndsTheProgramWithStatusZero) {
    Window win = find_window(30.0);
    ASSERT_NE(win, 0u);
    // At once, likely while the first scan still runs outside the main loop.
    test_x_close_request(dpy_, win);
    EXPECT_EQ(wait_exit(20.0), 0);
}

TEST_F(ProgramTest, ClosingTheWindowLaterEndsTheMainLoopWithStatusZero) {
    Window win = find_window(30.0);
    ASSERT_NE(win, 0u);
    // The tiny scan is over at once; answering, the program runs its main
    // loop, and the opening flight is on.
    ASSERT_TRUE(test_x_ping(dpy_, win, 10.0));
    test_x_close_request(dpy_, win);
    EXPECT_EQ(wait_exit(20.0), 0);
}

}  // namespace
