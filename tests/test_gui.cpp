// The widget layer on a real X server: packing, pointer shapes, the rate
// limiter, smooth list scrolling, accelerators, menus and the ready-made
// dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/anim.h"
#include "core/util.h"
#include "tests/support.h"
#include "ui/gui.h"

namespace {

// An empty body is enough: the fixture installs it so that animation passes during a test have a
// hook to call that draws nothing.
void no_frame() {}

// Tests take their toplevel windows from window(), and TearDown destroys them. A test must
// therefore not destroy such a window itself; widgets it makes without a parent, and the dialogs
// it opens, are its own to destroy.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_gtk_init();
        // Nothing here has a 3-D view to draw.
        anim_set_frame_hook(no_frame);
    }
    // The windows go first, then pending events are pumped until the animation's idle handler has
    // stopped. The clock and the hook are reset only after that, so passes still due run with the
    // test's clock and the empty hook. The result of the wait is not checked, so an animation that
    // is still active does not fail the test.
    void TearDown() override {
        for (GtkWidget *w : windows_) gtk_widget_destroy(w);
        windows_.clear();
        test_pump_until([] { return !anim_idle_active(); }, 5.0);
        anim_set_clock(nullptr);
        anim_set_frame_hook(nullptr);
    }
    // The window comes back unshown so that a test can fill it first. The size is only a default
    // for the first showing, but it settles the page height the scrolling tests work with.
    GtkWidget *window(int width = 200, int height = 200) {
        GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(w), width, height);
        windows_.push_back(w);
        return w;
    }
    // Plain pointers without a reference: GTK keeps a toplevel alive until it is destroyed.
    std::vector<GtkWidget *> windows_;
};

// The members have the exact types gtk_box_query_child_packing writes through, so their addresses
// can be passed to it directly.
struct Packing {
    gboolean expand, fill;
    guint padding;
    GtkPackType pack;
};
// The child must sit directly in the box. The query writes only for a child it finds there, and
// the struct has no initial values to fall back on.
Packing packing_of(GtkWidget *box, GtkWidget *child) {
    Packing p;
    gtk_box_query_child_packing(GTK_BOX(box), child, &p.expand, &p.fill, &p.padding, &p.pack);
    return p;
}

TEST_F(GuiTest, BoxPackingFlagsDecideWhereAndHowChildrenArePacked) {
    // The flag numbers at the ends of the rows add up as expand 1, fill 2 and start 4, so start
    // alone is 4 and all three together are 7. Without the start bit a child is packed from the
    // end.
    const struct {
        bool has_flags;
        bool expand, fill, start;
        gboolean want_expand, want_fill;
        GtkPackType want_pack;
    } cases[] = {
        // A frame's own defaults are expand and fill, at the start.
        {false, false, false, false, TRUE, TRUE, GTK_PACK_START},
        {true, false, false, true, FALSE, FALSE, GTK_PACK_START},  // flags 4
        {true, false, false, false, FALSE, FALSE, GTK_PACK_END},   // flags 0
        {true, true, true, true, TRUE, TRUE, GTK_PACK_START},      // flags 7
        {true, true, false, false, TRUE, FALSE, GTK_PACK_END},     // flags 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.has_flags << c.expand << c.fill << c.start);
        GtkWidget *box = gui_vbox_add(nullptr, 0);
        // A new widget has only a floating reference. Sinking it makes the test an owner, so the
        // box survives gtk_widget_destroy and the final unref releases it. The other parentless
        // widgets here are handled the same way.
        g_object_ref_sink(box);
        if (c.has_flags) gui_box_set_packing(box, c.expand, c.fill, c.start);
        // Every child of the box, whatever its own defaults.
        for (GtkWidget *child : {gui_frame_add(box, nullptr), gui_label_add(box, "x")}) {
            // Without flags each kind of widget keeps its own defaults, and the table gives only
            // those of the frame. Once flags are set, frame and label must both follow them.
            if (!c.has_flags && GTK_IS_LABEL(child)) continue;
            Packing p = packing_of(box, child);
            EXPECT_EQ(p.expand, c.want_expand);
            EXPECT_EQ(p.fill, c.want_fill);
            EXPECT_EQ(p.pack, c.want_pack);
            EXPECT_EQ(p.padding, 0u);
            EXPECT_TRUE(gtk_widget_get_visible(child));
        }
        gtk_widget_destroy(box);
        g_object_unref(box);
    }
}

// The box's one number serves as both spacing and border width. The label starts with its own
// defaults, neither expanding nor filling, so the later change is visible in all the fields that
// are compared.
TEST_F(GuiTest, ChildPackingCanBeChangedAfterwards) {
    GtkWidget *box = gui_hbox_add(nullptr, 3);
    g_object_ref_sink(box);
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), 3);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(box)), 3u);
    GtkWidget *label = gui_label_add(box, "x");
    Packing p = packing_of(box, label);
    EXPECT_FALSE(p.expand);
    EXPECT_FALSE(p.fill);
    // Only the label is passed, so it must already be in a box. Packing p is a copy and has to be
    // queried again to see the change.
    gui_widget_set_packing(label, true, true, false);
    p = packing_of(box, label);
    EXPECT_TRUE(p.expand);
    EXPECT_TRUE(p.fill);
    EXPECT_EQ(p.pack, GTK_PACK_END);
    gtk_widget_destroy(box);
    g_object_unref(box);
}

// One widget of each constructor is built with a null parent. The caller then decides where it
// goes and when it is shown, whereas a widget added to a real parent is shown at once.
TEST_F(GuiTest, NullParentGivesAnUnparentedUnshownWidget) {
    std::vector<GtkWidget *> made = {
        gui_hbox_add(nullptr, 0),
        gui_vbox_add(nullptr, 2),
        gui_frame_add(nullptr, "t"),
        gui_label_add(nullptr, "l"),
        gui_button_add(nullptr, "b", nullptr, nullptr),
        gui_toggle_button_add(nullptr, "t", true, nullptr, nullptr),
        gui_entry_add(nullptr, "e", nullptr, nullptr),
        gui_statusbar_add(nullptr),
        gui_hpaned_add(nullptr, 10),
        gui_notebook_add(nullptr),
        gui_preview_add(nullptr),
        gui_table_add(nullptr, 2, 2, false, 3),
        gui_dateedit_add(nullptr, 86400 * 365, nullptr, nullptr),
    };
    for (size_t i = 0; i < made.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(made[i], nullptr);
        EXPECT_EQ(gtk_widget_get_parent(made[i]), nullptr);
        EXPECT_FALSE(gtk_widget_get_visible(made[i]));
        g_object_ref_sink(made[i]);
        gtk_widget_destroy(made[i]);
        g_object_unref(made[i]);
    }
}

TEST_F(GuiTest, LabelsInButtonsAndSeparatorsInBoxesAndMenus) {
    GtkWidget *box = gui_vbox_add(nullptr, 0);
    g_object_ref_sink(box);
    // These flags are the opposite of what the separator below must show: packed from the end and
    // expanding. A separator that took them over would fail both checks.
    gui_box_set_packing(box, true, true, false);
    GtkWidget *button = gui_button_add(box, "Press", nullptr, nullptr);
    // The button's direct child is a box with the label inside it, not the label itself. Code that
    // looks for a button by its text has to climb from the label, as find_button does.
    GtkWidget *inner = gtk_bin_get_child(GTK_BIN(button));
    ASSERT_TRUE(GTK_IS_BOX(inner));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(inner));
    ASSERT_EQ(g_list_length(kids), 1u);
    GtkWidget *label = GTK_WIDGET(kids->data);
    // This frees only the list cells. The label still belongs to the inner box, so the pointer
    // taken from the list stays valid.
    g_list_free(kids);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Press");
    Packing p = packing_of(inner, label);
    EXPECT_TRUE(p.expand);
    EXPECT_FALSE(p.fill);
    EXPECT_EQ(p.padding, 5u);

    // A box separator ignores the box's flags.
    GtkWidget *sep = gui_separator_add(box);
    p = packing_of(box, sep);
    EXPECT_EQ(p.pack, GTK_PACK_START);
    EXPECT_EQ(p.padding, 10u);
    EXPECT_FALSE(p.expand);

    // The same call adapts to its parent: in a menu it must make a separator menu item, since a
    // menu takes only menu items as children.
    GtkWidget *menu = gtk_menu_new();
    g_object_ref_sink(menu);
    GtkWidget *item = gui_separator_add(menu);
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(item));
    EXPECT_EQ(gtk_widget_get_parent(item), menu);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    gtk_widget_destroy(box);
    g_object_unref(box);
}

// The object data holds a pointer to an int, not the number itself, so glyph 0 can be told apart
// from no glyph at all. The latter is reported as -1.
int glyph_of(GtkWidget *w) {
    int *g = static_cast<int *>(g_object_get_data(G_OBJECT(w), "gui_glyph"));
    return g ? *g : -1;
}

TEST_F(GuiTest, CursorGlyphsAreSetOnceRestoredAndForgotten) {
    GtkWidget *w = window();
    gtk_widget_show(w);
    // A widget has no GdkWindow before it is realized, and the cursor is read from that window, so
    // the test waits until it is mapped.
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(w); }));
    GdkWindow *gdk = gtk_widget_get_window(w);

    gui_set_cursor(w, -1);  // nothing set: nothing happens
    EXPECT_EQ(g_object_get_data(G_OBJECT(w), "gui_cursor"), nullptr);
    EXPECT_EQ(gdk_window_get_cursor(gdk), nullptr);

    // Glyph numbers are those of the X cursor font, which GDK's cursor types share: 150 is
    // GDK_WATCH and 0 is GDK_X_CURSOR.
    gui_set_cursor(w, 150);
    GdkCursor *watch = GDK_CURSOR(g_object_get_data(G_OBJECT(w), "gui_cursor"));
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(glyph_of(w), 150);
    EXPECT_EQ(gdk_window_get_cursor(gdk), watch);
    EXPECT_EQ(gdk_cursor_get_cursor_type(watch), GDK_WATCH);

    // Asking for the glyph already set does nothing, not even when the
    // window's cursor has been changed behind the layer's back.
    GdkCursor *foreign = gdk_cursor_new_for_display(gdk_display_get_default(), GDK_FLEUR);
    // This swaps the shape without touching the stored glyph. If the next call set the cursor
    // again instead of comparing glyphs, the window would show the watch and not this one.
    gdk_window_set_cursor(gdk, foreign);
    gui_set_cursor(w, 150);
    EXPECT_EQ(gdk_window_get_cursor(gdk), foreign);
    EXPECT_EQ(g_object_get_data(G_OBJECT(w), "gui_cursor"), watch);
    // Only the test's own reference goes. The GdkWindow holds another one for as long as it shows
    // the cursor.
    g_object_unref(foreign);

    // Zero is a real shape and must replace the current one. Only -1 takes the cursor away, so a
    // test for "nonzero" would be wrong here.
    gui_set_cursor(w, 0);
    GdkCursor *x_shape = GDK_CURSOR(g_object_get_data(G_OBJECT(w), "gui_cursor"));
    EXPECT_NE(x_shape, watch);
    EXPECT_EQ(glyph_of(w), 0);
    EXPECT_EQ(gdk_window_get_cursor(gdk), x_shape);
    EXPECT_EQ(gdk_cursor_get_cursor_type(x_shape), GDK_X_CURSOR);

    // Removing clears both data entries as well as the window's cursor. A glyph left behind would
    // make a later request for the same shape look already fulfilled.
    gui_set_cursor(w, -1);
    EXPECT_EQ(gdk_window_get_cursor(gdk), nullptr);
    EXPECT_EQ(g_object_get_data(G_OBJECT(w), "gui_cursor"), nullptr);
    EXPECT_EQ(g_object_get_data(G_OBJECT(w), "gui_glyph"), nullptr);
}

TEST_F(GuiTest, ThrottleAcceptsAtMostEighteenCallsPerSecondPerObject) {
    // Adjustments serve only as small GObjects that need no window. Nothing of their scrolling
    // role is used.
    GObject *a = G_OBJECT(gtk_adjustment_new(0, 0, 1, 1, 1, 1));
    GObject *b = G_OBJECT(gtk_adjustment_new(0, 0, 1, 1, 1, 1));
    g_object_ref_sink(a);
    g_object_ref_sink(b);
    test_clock_freeze(1000.0);
    test_clock_stop_watchdog();  // the clock is moved by hand only

    EXPECT_FALSE(gui_throttle(a));  // the first call on an object passes
    EXPECT_TRUE(gui_throttle(a));
    EXPECT_FALSE(gui_throttle(b));  // each object has its own time
    // Seconds after the last accepted call, and whether a call then is
    // held back. Held calls do not move the reference time.
    const struct {
        double after;
        bool held;
    } steps[] = {
        {0.030, true},  {0.0550, true},  {0.0560, false},  // 1/18 s = 0.0556 s
        {0.0010, true}, {0.0500, true},  {0.0600, false},
        {0.0555, true}, {0.0557, false}, {1.0, false},
    };
    // The clock moves by differences while the table counts from the last accepted call, so both
    // times are tracked. From 1000.0 the first steps reach 1000.030, 1000.055 and 1000.056. The
    // third passes and becomes the new reference, which puts the fourth step at 1000.057.
    double accepted = 1000.0, now = 1000.0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.after);
        test_clock_advance(accepted + step.after - now);
        now = accepted + step.after;
        EXPECT_EQ(gui_throttle(a), step.held);
        // Moving the reference on held calls too would let a steady stream of quick calls be held
        // back for good.
        if (!step.held) accepted = now;
    }

    g_object_unref(a);
    g_object_unref(b);
}

// A shown list of `rows` one-line rows in a 200 x 200 window.
GtkWidget *list_with_rows(GtkWidget *win, int rows) {
    GtkWidget *vbox = gui_vbox_add(win, 0);
    // What comes back is the tree view; the scrolled window around it is its parent.
    GtkWidget *list = gui_clist_add(vbox, 1, nullptr);
    GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
    for (int i = 0; i < rows; i++) {
        char text[32];
        snprintf(text, sizeof text, "row %d", i);
        // Position -1 appends. The text goes to column 1 because column 0 holds the icon, and the
        // last -1 ends the column list.
        gtk_list_store_insert_with_values(store, nullptr, -1, 1, text, -1);
    }
    // Showing the window alone is enough, since widgets added to a parent through the gui
    // functions are already visible.
    gtk_widget_show(win);
    return list;
}

// The tree view shares this adjustment with its scrolled window, so its value is the scroll
// position in pixels and its upper bound the height of all rows.
GtkAdjustment *vadj(GtkWidget *list) {
    return gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list));
}

// A tree view measures its rows in idle time, so the upper bound can still grow after mapping.
// Asking for more than two pages waits until enough is measured to leave room for scrolling. A
// short list never gets that tall, so its caller passes false.
bool laid_out(GtkWidget *list, bool needs_scrolling) {
    GtkAdjustment *adj = vadj(list);
    double page = gtk_adjustment_get_page_size(adj);
    return gtk_widget_get_mapped(list) && page > 0 &&
           (!needs_scrolling || gtk_adjustment_get_upper(adj) > 2 * page);
}

// A glide animates a double that is attached to the adjustment under this name. Its address
// identifies the glide for anim_is_morphing. The result is null when no such data is set.
double *scroll_var(GtkWidget *list) {
    return static_cast<double *>(g_object_get_data(G_OBJECT(vadj(list)), "anim_value_var"));
}

TEST_F(GuiTest, ListLayoutHoldsIconTextsAndDataPointer) {
    GtkWidget *list = gui_clist_add(nullptr, 3, nullptr);
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
    // With three text columns the layout is the icon in 0, the texts in 1 to 3 and the data
    // pointer in 4, five in all. Rows are filled by these numbers, so moving one breaks the
    // callers.
    ASSERT_EQ(gtk_tree_model_get_n_columns(model), 5);
    EXPECT_EQ(gtk_tree_model_get_column_type(model, 0), GDK_TYPE_PIXBUF);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(gtk_tree_model_get_column_type(model, i), G_TYPE_STRING);
    EXPECT_EQ(gui_clist_data_column(list), 4);
    EXPECT_EQ(gtk_tree_model_get_column_type(model, 4), G_TYPE_POINTER);
    EXPECT_FALSE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(list)));
    // One view column per text: the icon and the data pointer add none of their own.
    EXPECT_EQ(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(list)), 3u);
    EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(list))),
              GTK_SELECTION_SINGLE);
    // With a null parent the returned list already sits in a scrolled window. That outer widget is
    // the one without a parent, so it is the one to own and destroy; the list goes with it.
    GtkWidget *sw = gtk_widget_get_parent(list);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(sw));
    EXPECT_EQ(gtk_widget_get_parent(sw), nullptr);
    g_object_ref_sink(sw);
    gtk_widget_destroy(sw);
    g_object_unref(sw);
}

TEST_F(GuiTest, JumpWithoutDurationCentresTheRowLastForMinusOne) {
    GtkWidget *win = window();
    GtkWidget *list = list_with_rows(win, 200);
    ASSERT_TRUE(test_pump_until([&] { return laid_out(list, true); }));
    gui_clist_moveto_row(list, -1, 0.0);
    GtkAdjustment *adj = vadj(list);
    // The scroll may take effect only when events are handled, so the position is polled. The
    // largest possible value is upper minus page, and one pixel of slack allows for rounding.
    ASSERT_TRUE(test_pump_until([&] {
        return gtk_adjustment_get_value(adj) >=
               gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - 1;
    }));
    GtkTreePath *first = nullptr, *last = nullptr;
    ASSERT_TRUE(gtk_tree_view_get_visible_range(GTK_TREE_VIEW(list), &first, &last));
    // Row indices count from 0, so the last of 200 rows is 199.
    EXPECT_EQ(gtk_tree_path_get_indices(last)[0], 199);
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);

    // A row in the middle stands at the middle of the view.
    gui_clist_moveto_row(list, 100, 0.0);
    ASSERT_TRUE(test_pump_until([&] {
        GtkTreePath *a = nullptr, *b = nullptr;
        // The call can fail before anything is laid out. Paths it does hand out belong to the
        // caller, so both are freed on every round of the poll.
        bool shown = gtk_tree_view_get_visible_range(GTK_TREE_VIEW(list), &a, &b) &&
                     gtk_tree_path_get_indices(a)[0] <= 100 &&
                     gtk_tree_path_get_indices(b)[0] >= 100;
        if (a) gtk_tree_path_free(a);
        if (b) gtk_tree_path_free(b);
        return shown;
    }));
    GdkRectangle cell, visible;
    GtkTreePath *path = gtk_tree_path_new_from_indices(100, -1);
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(list), path, nullptr, &cell);
    gtk_tree_path_free(path);
    gtk_tree_view_get_visible_rect(GTK_TREE_VIEW(list), &visible);
    // The cell's y is measured from the top of the visible part, so the scroll offset does not
    // enter. In a view 200 high with rows 20 high, a centred row has y = 90, and 90 + 10 equals
    // 200 / 2. One row height of tolerance is allowed.
    int centre = cell.y + cell.height / 2;
    EXPECT_NEAR(centre, visible.height / 2, cell.height);
}

// Computes where a glide has to end: the row's share of the full height, less half a page, kept
// between 0 and upper minus page. With 200 rows, upper 4000 and page 200, row 120 gives 0.6 * 4000
// - 100 = 2300. Row -1 gives 3900, cut to 3800, and row 0 gives -100, raised to 0.
double scroll_target(GtkWidget *list, int row, int rows) {
    GtkAdjustment *adj = vadj(list);
    double upper = gtk_adjustment_get_upper(adj), page = gtk_adjustment_get_page_size(adj);
    float f = row < 0 ? 1.0f : static_cast<float>(row) / rows;
    // The outer max has to be the lower limit: with content shorter than the page, upper minus
    // page is negative and the result must still be 0.
    return std::max(0.0, std::min(f * upper - 0.5 * page, upper - page));
}

TEST_F(GuiTest, GlideEndsExactlyOnTheClampedTarget) {
    GtkWidget *win = window();
    GtkWidget *list = list_with_rows(win, 200);
    ASSERT_TRUE(test_pump_until([&] { return laid_out(list, true); }));
    GtkAdjustment *adj = vadj(list);

    // Each glide starts where the one before it stopped, so the list covers moves down and up. Row
    // 0 comes last, which is why the value after the loop has to be 0.
    for (int row : {120, -1, 0}) {
        SCOPED_TRACE(row);
        double target = scroll_target(list, row, 200);
        gui_clist_moveto_row(list, row, 0.2);
        // The variable is looked up again for each row, because a new glide can bring a new one.
        double *var = scroll_var(list);
        ASSERT_NE(var, nullptr);
        ASSERT_TRUE(test_pump_until([&] { return !anim_is_morphing(var); }));
        // The row's share is computed in float, so the two values are compared at float precision.
        EXPECT_FLOAT_EQ(static_cast<float>(gtk_adjustment_get_value(adj)),
                        static_cast<float>(target));
    }
    EXPECT_EQ(gtk_adjustment_get_value(adj), 0.0);

    // A list shorter than a page targets 0 whatever the row.
    GtkWidget *short_list = list_with_rows(window(), 3);
    ASSERT_TRUE(test_pump_until([&] { return laid_out(short_list, false); }));
    gui_clist_moveto_row(short_list, -1, 0.1);
    double *var = scroll_var(short_list);
    ASSERT_NE(var, nullptr);
    // Checked before any event is handled: even with nowhere to scroll a glide must start.
    // Otherwise the wait below would succeed at once and prove nothing.
    ASSERT_TRUE(anim_is_morphing(var));
    ASSERT_TRUE(test_pump_until([&] { return !anim_is_morphing(var); }));
    EXPECT_EQ(gtk_adjustment_get_value(vadj(short_list)), 0.0);
}

// The clock is a plain function without a data argument, so the time it returns has to live
// outside the test.
double glide_now = 0.0;
double glide_clock() {
    return glide_now;
}

TEST_F(GuiTest, SecondGlideTakesOverFromTheCurrentPosition) {
    GtkWidget *win = window();
    GtkWidget *list = list_with_rows(win, 200);
    ASSERT_TRUE(test_pump_until([&] { return laid_out(list, true); }));
    GtkAdjustment *adj = vadj(list);
    anim_set_clock(glide_clock);
    glide_now = 1000.0;

    // This glide runs from 1000 to 1010, so the pass at 1005 falls in its middle. Passes are made
    // by hand and the main loop does not run, so the list moves only when the test says so.
    gui_clist_moveto_row(list, -1, 10.0);
    double *first = scroll_var(list);
    glide_now = 1005.0;
    anim_idle_pass();
    double midway = gtk_adjustment_get_value(adj);
    // Only a start is required. The exact position halfway depends on the easing.
    EXPECT_GT(midway, 0.0);

    gui_clist_moveto_row(list, 0, 1.0);
    double *second = scroll_var(list);
    // The second glide has its own variable and the first one's animation is cancelled. If both
    // were left running they would write to the same adjustment in turn.
    ASSERT_NE(second, first);
    EXPECT_FALSE(anim_is_morphing(first));
    // No pass has run since midway was read, so the new glide must start at exactly that value,
    // without a jump.
    EXPECT_EQ(*second, midway);

    // Far past the first glide's end: only the second one ever wrote.
    for (double t : {1005.5, 1006.5, 1020.0, 1030.0}) {
        // The second glide runs from 1005 to 1006 and the first would have ended at 1010. The
        // times fall inside the second, after it, and twice after both. A surviving first glide
        // would pull the list to the bottom, and the final value would not be 0.
        glide_now = t;
        anim_idle_pass();
    }
    EXPECT_FALSE(anim_is_morphing(second));
    EXPECT_EQ(gtk_adjustment_get_value(adj), 0.0);
}

// Searches depth first for a label with this text, then climbs to the nearest button around it,
// since the label lies in a box inside the button. A matching label outside any button is passed
// over and the search goes on. Null means no such button.
GtkWidget *find_button(GtkWidget *root, const char *label) {
    if (GTK_IS_LABEL(root) && strcmp(gtk_label_get_text(GTK_LABEL(root)), label) == 0) {
        for (GtkWidget *w = root; w; w = gtk_widget_get_parent(w))
            if (GTK_IS_BUTTON(w)) return w;
    }
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget *found = nullptr;
    for (GList *l = kids; l && !found; l = l->next)
        found = find_button(GTK_WIDGET(l->data), label);
    g_list_free(kids);
    return found;
}

// The texts are kept in a vector rather than a single string, so that a callback that runs twice
// is noticed as well as one that never runs.
struct EntryOutcome {
    std::vector<std::string> texts;
    bool window_gone_at_callback = false;
};
// Registered as a weak pointer, so GObject sets it to null when the dialog is destroyed. It is
// global because the callback, which receives only its own data, has to read it.
GtkWidget *entry_dialog = nullptr;
void entry_result(const void *result, void *data) {
    EntryOutcome *out = static_cast<EntryOutcome *>(data);
    // The text is copied into a string right away, so the checks do not depend on how long the
    // dialog's pointer stays valid.
    out->texts.push_back(static_cast<const char *>(result));
    out->window_gone_at_callback = entry_dialog == nullptr;
}

TEST_F(GuiTest, EntryDialogReturnsTheTextOnEnterAndOkButNotOnCancel) {
    enum How { ENTER, OK, CANCEL };
    for (How how : {ENTER, OK, CANCEL}) {
        SCOPED_TRACE(how);
        EntryOutcome out;
        entry_dialog = gui_entry_window("Name", "initial", entry_result, &out);
        g_object_add_weak_pointer(G_OBJECT(entry_dialog),
                                  reinterpret_cast<void **>(&entry_dialog));
        EXPECT_EQ(gtk_window_get_resizable(GTK_WINDOW(entry_dialog)), FALSE);
        int width;
        gtk_widget_get_size_request(entry_dialog, &width, nullptr);
        EXPECT_EQ(width, gui_screen_width() / 2);
        GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(entry_dialog), "entry_w"));
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "initial");
        EXPECT_TRUE(gtk_widget_is_focus(entry));
        // Differs from the initial text, so a dialog that hands back what it was given would fail.
        gtk_entry_set_text(GTK_ENTRY(entry), "/tmp/elsewhere");
        if (how == ENTER)
            g_signal_emit_by_name(entry, "activate");
        else
            gtk_button_clicked(
                GTK_BUTTON(find_button(entry_dialog, how == OK ? "OK" : "Cancel")));
        // The dialog must be gone as soon as the signal returns, without further events, whichever
        // way it was closed.
        EXPECT_EQ(entry_dialog, nullptr);
        if (how == CANCEL) {
            EXPECT_TRUE(out.texts.empty());
        } else {
            // Comparing the whole vector requires exactly one callback with exactly this text.
            EXPECT_EQ(out.texts, std::vector<std::string>{"/tmp/elsewhere"});
            EXPECT_TRUE(out.window_gone_at_callback);
        }
        // Reached with a live dialog only when the check above has failed. It keeps one failing
        // round from leaving a window open for the next.
        if (entry_dialog) gtk_widget_destroy(entry_dialog);
    }
}

// The visible accelerator of a widget, as its menu shows it.
bool visible_accel(GtkWidget *widget, guint *key, GdkModifierType *mods) {
    // The list is newly allocated and freed at the end, while the closures in it belong to the
    // widget. When nothing visible is found, key and mods are left untouched.
    GList *closures = gtk_widget_list_accel_closures(widget);
    bool found = false;
    for (GList *l = closures; l && !found; l = l->next) {
        GClosure *closure = static_cast<GClosure *>(l->data);
        GtkAccelGroup *group = gtk_accel_group_from_accel_closure(closure);
        // The group calls the function for its entries until one returns true. The lambda captures
        // nothing, so that it converts to a C function pointer; the closure sought is passed as
        // its data.
        GtkAccelKey *k = gtk_accel_group_find(
            group,
            [](GtkAccelKey *, GClosure *c, gpointer want) -> gboolean { return c == want; },
            closure);
        if (k && (k->accel_flags & GTK_ACCEL_VISIBLE)) {
            *key = k->accel_key;
            *mods = k->accel_mods;
            found = true;
        }
    }
    g_list_free(closures);
    return found;
}

struct ColorOutcome {
    std::vector<RGBcolor> colors;
    bool window_gone_at_callback = false;
};
GtkWidget *color_dialog_w = nullptr;
// Stores a copy of the colour and notes whether the weak pointer had already been cleared, which
// shows if the dialog was gone before its result was delivered.
void color_result(const void *result, void *data) {
    ColorOutcome *out = static_cast<ColorOutcome *>(data);
    out->colors.push_back(*static_cast<const RGBcolor *>(result));
    out->window_gone_at_callback = color_dialog_w == nullptr;
}

TEST_F(GuiTest, ColourSelectionDeliversTheColourOnlyOnOk) {
    // The delete event is the response GTK sends when the user closes the window through its
    // frame. It must count as a cancel.
    for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        SCOPED_TRACE(response);
        ColorOutcome out;
        RGBcolor start = {0.25f, 0.5f, 0.75f};
        color_dialog_w = gui_colorsel_window("Colour", &start, color_result, &out);
        g_object_add_weak_pointer(G_OBJECT(color_dialog_w),
                                  reinterpret_cast<void **>(&color_dialog_w));
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(color_dialog_w), &rgba);
        EXPECT_NEAR(rgba.blue, 0.75, 1e-6);
        // Each of red, green and blue differs from the start colour, so a result that returned the
        // start would be caught.
        GdkRGBA chosen = {1.0, 0.0, 0.5, 1.0};
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(color_dialog_w), &chosen);
        gtk_dialog_response(GTK_DIALOG(color_dialog_w), response);
        EXPECT_EQ(color_dialog_w, nullptr);
        if (response == GTK_RESPONSE_OK) {
            // An assertion rather than an expectation, because the lines below index the first
            // element.
            ASSERT_EQ(out.colors.size(), 1u);
            EXPECT_FLOAT_EQ(out.colors[0].r, 1.0f);
            EXPECT_FLOAT_EQ(out.colors[0].g, 0.0f);
            EXPECT_FLOAT_EQ(out.colors[0].b, 0.5f);
            EXPECT_TRUE(out.window_gone_at_callback);
        } else {
            EXPECT_TRUE(out.colors.empty());
        }
        if (color_dialog_w) gtk_widget_destroy(color_dialog_w);
    }
}

// Filled by a callback that ignores its data argument, so the test has to clear it at the start of
// each round.
std::vector<std::string> chosen_folders;
void folder_result(const void *result, void *) {
    chosen_folders.push_back(static_cast<const char *>(result));
}

TEST_F(GuiTest, FolderSelectionStartsAtTheGivenNameAndDeliversTheChoice) {
    TempTree tree;
    tree.dir("one/two");
    const std::string wanted = tree.path("one/two");
    for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
        SCOPED_TRACE(response);
        chosen_folders.clear();
        GtkWidget *dialog = gui_filesel_window("Root", wanted.c_str(), folder_result, nullptr);
        // The weak pointer needs a variable of its own so that dialog keeps its value for the
        // calls below. This one is local to the round, so the dialog must be gone before the round
        // ends; the last line of the loop sees to that even after a failure.
        GtkWidget *alive = dialog;
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<void **>(&alive));
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(gui_filesel_chooser(dialog))),
                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        // The chooser reads the folder in the background.
        EXPECT_TRUE(test_pump_until([&] {
            // The name is a new string or null, and g_free accepts both. It can be null or another
            // path while the folder is still being read, so the poll compares the whole path.
            char *name =
                gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(gui_filesel_chooser(dialog)));
            bool there = name && wanted == name;
            g_free(name);
            return there;
        }));
        // The response comes only after the name has appeared, since accepting earlier could
        // deliver a different selection or none.
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        EXPECT_EQ(alive, nullptr);
        if (response == GTK_RESPONSE_ACCEPT)
            EXPECT_EQ(chosen_folders, std::vector<std::string>{wanted});
        else
            EXPECT_TRUE(chosen_folders.empty());
        if (alive) gtk_widget_destroy(alive);
    }
}

// A name ending in "/" opens the chooser inside that directory, as the
// change-root dialog asks with the current root.
TEST_F(GuiTest, FolderSelectionOpensInsideANameEndingInASlash) {
    TempTree tree;
    tree.dir("one/two");
    // Kept without the final slash, because the chooser reports its folder without one. The slash
    // is added only in the argument.
    const std::string inside = tree.path("one");
    GtkWidget *dialog =
        gui_filesel_window("Root", (inside + "/").c_str(), folder_result, nullptr);
    EXPECT_TRUE(test_pump_until([&] {
        char *folder =
            gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(gui_filesel_chooser(dialog)));
        bool there = folder && inside == folder;
        g_free(folder);
        return there;
    }));
    // Closed directly, without a response: only the opening folder matters here.
    gtk_widget_destroy(dialog);
}

// The data is the int to increase. The signature fits both the activation of a menu item and the
// click of a button, so one handler serves both.
void count_activation(GtkWidget *, gpointer data) {
    (*static_cast<int *>(data))++;
}

TEST_F(GuiTest, KeyTextsBecomeAcceleratorsOfTheNextWindow) {
    GtkWidget *first = window();
    GtkWidget *bar = gtk_menu_bar_new();
    gtk_container_add(GTK_CONTAINER(first), bar);
    GtkWidget *menu = gui_menu_add(bar, "File");
    int opened = 0, quit = 0, pressed = 0;
    GtkWidget *open = gui_menu_item_add(menu, "Open", G_CALLBACK(count_activation), &opened);
    // A caret before the letter means Control and the letter's case does not count: "^N" becomes
    // the key n with Control. A bare "q" becomes q with no modifier.
    gui_keybind(open, "^N");
    GtkWidget *close = gui_menu_item_add(menu, "Close", G_CALLBACK(count_activation), &quit);
    gui_keybind(close, "q");
    // A window with a null text closes the set: the accelerators bound so far become this
    // window's, and later ones go to the next window. The widgets must be bound before this call.
    gui_keybind(first, nullptr);
    // Made after the first window took its group: belongs to the next one.
    GtkWidget *second = window();
    GtkWidget *button = gui_button_add(second, "B", G_CALLBACK(count_activation), &pressed);
    gui_keybind(button, "^B");
    gui_keybind(second, nullptr);
    // GTK refuses an accelerator whose widget cannot be activated, so both windows have to be on
    // screen. The menu bar was made directly with GTK and needs the recursive show.
    gtk_widget_show_all(first);
    gtk_widget_show_all(second);

    guint key;
    GdkModifierType mods;
    ASSERT_TRUE(visible_accel(open, &key, &mods));
    EXPECT_EQ(key, static_cast<guint>(GDK_KEY_n));
    EXPECT_EQ(mods, GDK_CONTROL_MASK);
    ASSERT_TRUE(visible_accel(close, &key, &mods));
    EXPECT_EQ(key, static_cast<guint>(GDK_KEY_q));
    EXPECT_EQ(mods, 0);

    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(first), GDK_KEY_n, GDK_CONTROL_MASK));
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(first), GDK_KEY_q, GdkModifierType(0)));
    // Each window is also tried with the other's key. A shared group would make these two calls
    // return true and push the counters below past 1.
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(first), GDK_KEY_b, GDK_CONTROL_MASK));
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(second), GDK_KEY_b, GDK_CONTROL_MASK));
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(second), GDK_KEY_n, GDK_CONTROL_MASK));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(pressed, 1);
}

// Runs once for each item whose state changes, so switching from one radio item to another counts
// twice.
void count_toggle(GtkWidget *, gpointer data) {
    (*static_cast<int *>(data))++;
}

TEST_F(GuiTest, RadioGroupsStartAtTheirPositionWithoutRunningHandlers) {
    const struct {
        int start;
        std::vector<bool> active;
    } cases[] = {
        {0, {true, false, false}}, {2, {false, false, true}}, {-1, {false, false, false}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        GtkWidget *menu = gtk_menu_new();
        g_object_ref_sink(menu);
        int toggles = 0;
        // Starts a new group, and the items added after it are numbered from 0. This has to come
        // before the first item; a start of -1 matches none of them, so the group begins with
        // nothing chosen.
        gui_radio_menu_begin(c.start);
        std::vector<GtkWidget *> items;
        for (const char *label : {"a", "b", "c"})
            items.push_back(
                gui_radio_menu_item_add(menu, label, G_CALLBACK(count_toggle), &toggles));
        for (size_t i = 0; i < items.size(); i++)
            EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[i])),
                      c.active[i])
                << i;
        // Setting the starting state must not look like a user's choice, although the handlers
        // were passed in with the items.
        EXPECT_EQ(toggles, 0);
        // A user's choice reaches the handlers (the old and the new item).
        gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[1])));
        // From start 0 or 2 the old item goes off and "b" goes on, which makes two calls. From -1
        // there is nothing to switch off, so only one.
        EXPECT_EQ(toggles, c.start == 1 ? 0 : (c.start < 0 ? 1 : 2));
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
}

// The items are stored in the order they were made, so an index here is also the item's place in
// the menu.
struct OptionLog {
    std::vector<GtkWidget *> items;
    std::vector<int> chosen;
};
OptionLog option_log;
// Packs two facts into one number: the data in the tens and the item's index in the ones. 22 means
// item 2 came with data 2, while 12 would mean the wrong data for that item. An item that is not
// in the log records nothing.
void option_chosen(GtkWidget *item, gpointer data) {
    for (size_t i = 0; i < option_log.items.size(); i++)
        if (option_log.items[i] == item)
            option_log.chosen.push_back(GPOINTER_TO_INT(data) * 10 + i);
}

TEST_F(GuiTest, OptionMenuSelectsItsStartAndActivatesChosenItems) {
    option_log = {};
    for (int i = 0; i < 3; i++)
        option_log.items.push_back(gui_option_menu_item(i == 0   ? "Rainbow"
                                                        : i == 1 ? "Heat"
                                                                 : "Gradient",
                                                        G_CALLBACK(option_chosen),
                                                        GINT_TO_POINTER(i)));
    GtkWidget *box = gui_hbox_add(nullptr, 0);
    g_object_ref_sink(box);
    // Takes over the items made so far, in order, and selects one by position. No handler may run
    // for this first selection.
    GtkWidget *combo = gui_option_menu_add(box, 1);
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 1);
    EXPECT_TRUE(option_log.chosen.empty());
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2);
    EXPECT_EQ(option_log.chosen, std::vector<int>{22});
    // The text is a new string that the caller has to free.
    char *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    EXPECT_STREQ(text, "Gradient");
    g_free(text);

    // The next option menu starts with an empty item list.
    gui_option_menu_item("Only", nullptr, nullptr);
    GtkWidget *next = gui_option_menu_add(box, 0);
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(next));
    // Items left over from the first menu would make this 4 instead of 1.
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 1);
    gtk_widget_destroy(box);
    g_object_unref(box);
}

void count_changes(GtkWidget *, gpointer data) {
    (*static_cast<int *>(data))++;
}

TEST_F(GuiTest, DateEditShowsSetsAndReportsItsTime) {
    // The fields are local time: months count from 0, so 6 is July, and years from 1900. A
    // tm_isdst of -1 lets mktime work out daylight saving, so the texts expected below do not
    // depend on the time zone.
    struct tm tm = {};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 9;
    tm.tm_hour = 17;
    tm.tm_min = 5;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    int changes = 0;
    GtkWidget *box = gui_hbox_add(nullptr, 0);
    g_object_ref_sink(box);
    GtkWidget *edit = gui_dateedit_add(box, t, G_CALLBACK(count_changes), &changes);
    EXPECT_EQ(gui_dateedit_get_time(edit), t);

    // The entries show the date and the 24-hour time.
    std::vector<GtkWidget *> entries;
    // GTK's foreach takes a C function and one pointer, so the recursive function passes its own
    // address through that pointer. A std::function is needed because a plain lambda cannot name
    // itself.
    std::function<void(GtkWidget *)> walk = [&](GtkWidget *w) {
        if (GTK_IS_ENTRY(w)) entries.push_back(w);
        if (GTK_IS_CONTAINER(w))
            gtk_container_foreach(
                GTK_CONTAINER(w),
                [](GtkWidget *c, gpointer f) {
                    (*static_cast<std::function<void(GtkWidget *)> *>(f))(c);
                },
                &walk);
    };
    walk(edit);
    // The order of the walk matters from here on: the date entry is first and the time entry
    // second.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[0])), "2024-07-09");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[1])), "17:05:30");

    gui_dateedit_set_time(edit, t + 86400);
    EXPECT_EQ(gui_dateedit_get_time(edit), t + 86400);
    EXPECT_EQ(changes, 0);  // setting is silent
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[0])), "2024-07-10");

    // Seconds may be left out and then count as 0. Going from 17:05:30 to 08:00:00 on the same day
    // takes off 9 h 5 min 30 s, which is 32730 s.
    gtk_entry_set_text(GTK_ENTRY(entries[1]), "08:00");
    g_signal_emit_by_name(entries[1], "activate");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(gui_dateedit_get_time(edit), t + 86400 - (9 * 3600 + 5 * 60 + 30));
    // Text that is no time leaves the value alone and reports nothing.
    gtk_entry_set_text(GTK_ENTRY(entries[1]), "noon");
    g_signal_emit_by_name(entries[1], "activate");
    EXPECT_EQ(changes, 1);
    // The rejected text is replaced by the time still held, now written out with its seconds.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[1])), "08:00:00");

    // The hour list beside the time entry.
    std::vector<GtkWidget *> buttons;
    // Only direct children are visited, which is where the menu buttons sit. The second of them
    // opens the hour list.
    gtk_container_foreach(
        GTK_CONTAINER(edit),
        [](GtkWidget *c, gpointer v) {
            if (GTK_IS_MENU_BUTTON(c)) static_cast<std::vector<GtkWidget *> *>(v)->push_back(c);
        },
        &buttons);
    ASSERT_EQ(buttons.size(), 2u);
    GtkMenu *hours = gtk_menu_button_get_popup(GTK_MENU_BUTTON(buttons[1]));
    ASSERT_NE(hours, nullptr);
    GList *items = gtk_container_get_children(GTK_CONTAINER(hours));
    ASSERT_EQ(g_list_length(items), 24u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(g_list_nth_data(items, 23))), "23:00");
    // Items count from 0, so number 13 is 13:00. Minutes and seconds are reset as well: 17:05:30
    // less 4 h 5 min 30 s is 13:00:00. Unlike setting the time from code, this counts as a change.
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 13)));
    g_list_free(items);
    EXPECT_EQ(changes, 2);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[1])), "13:00:00");
    EXPECT_EQ(gui_dateedit_get_time(edit), t + 86400 - (4 * 3600 + 5 * 60 + 30));
    gtk_widget_destroy(box);
    g_object_unref(box);
}

void record_color(const void *result, void *data) {
    *static_cast<RGBcolor *>(data) = *static_cast<const RGBcolor *>(result);
}

TEST_F(GuiTest, ColourPickerReportsTheChosenColourOnly) {
    // No colour has a negative component, so -1 in got shows that the callback has not run yet.
    RGBcolor start = {1.0f, 0.5f, 0.0f}, got = {-1, -1, -1};
    GtkWidget *box = gui_hbox_add(nullptr, 0);
    g_object_ref_sink(box);
    GtkWidget *picker = gui_colorpicker_add(box, &start, "Pick", record_color, &got);
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(picker), &rgba);
    EXPECT_FLOAT_EQ(rgba.red, 1.0f);
    EXPECT_FLOAT_EQ(rgba.green, 0.5f);
    EXPECT_EQ(rgba.alpha, 1.0);
    RGBcolor blue = {0.0f, 0.0f, 1.0f};
    gui_colorpicker_set_color(picker, &blue);
    EXPECT_EQ(got.r, -1.0f);  // not a user's choice
    // GTK emits this signal when the user picks a colour; here it is sent by hand. The callback
    // must then deliver the colour the picker holds now, blue, and not the one it started with.
    g_signal_emit_by_name(picker, "color-set");
    EXPECT_FLOAT_EQ(got.b, 1.0f);
    EXPECT_FLOAT_EQ(got.r, 0.0f);
    gtk_widget_destroy(box);
    g_object_unref(box);
}

// The argument runs from 0 at the left edge to 1 at the right, so red falls as blue rises and
// every column has its own colour.
RGBcolor red_to_blue(double x) {
    return {static_cast<float>(1.0 - x), 0.0f, static_cast<float>(x)};
}
RGBcolor all_green(double) {
    return {0.0f, 1.0f, 0.0f};
}

TEST_F(GuiTest, SpectrumPreviewPaintsTheFunctionFromLeftToRight) {
    // The window is 120 wide, so column 60 lies near x = 0.5, where red and blue are each about
    // half of 255. A mirrored or shifted picture would fail at the outer probes.
    GtkWidget *win = window(120, 20);
    GtkWidget *preview = gui_preview_add(win);
    gui_preview_spectrum(preview, red_to_blue);
    gtk_widget_show(win);
    struct Probe {
        int x, r, g, b;
    };
    // Whether, once the window has painted what was asked of it, the X
    // server shows the probes' colours.
    auto painted = [&](std::vector<Probe> probes) {
        if (!test_wait_painted(win)) return false;
        Screenshot shot = test_screenshot(win);
        // A smaller picture is rejected before any pixel is read, since the probes reach column
        // 119 and row 10.
        if (shot.width < 120 || shot.height < 20) return false;
        for (const Probe &p : probes) {
            const unsigned char *px = shot.at(p.x, 10);
            // Each channel may be off by up to 7, which leaves room for rounding in the colour
            // conversion.
            if (std::abs(px[0] - p.r) >= 8 || std::abs(px[1] - p.g) >= 8 ||
                std::abs(px[2] - p.b) >= 8)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(painted({{0, 255, 0, 0}, {119, 0, 0, 255}, {60, 126, 0, 128}}));

    // A new function repaints.
    gui_preview_spectrum(preview, all_green);
    EXPECT_TRUE(painted({{0, 0, 255, 0}, {119, 0, 255, 0}}));

    // So does the same function once the colours it reads have changed.
    static RGBcolor setting;
    // The colour is static so that the lambda can read it without a capture; only a lambda that
    // captures nothing converts to a plain function pointer.
    setting = {1.0f, 1.0f, 0.0f};
    SpectrumFunc from_setting = [](double) { return setting; };
    gui_preview_spectrum(preview, from_setting);
    EXPECT_TRUE(painted({{60, 255, 255, 0}}));
    setting = {0.0f, 1.0f, 1.0f};
    gui_preview_spectrum(preview, from_setting);
    // The function pointer is the same as before, so a preview that skipped repainting for an
    // unchanged function would still show yellow here.
    EXPECT_TRUE(painted({{60, 0, 255, 255}}));
}

// The first string says 2 wide, 1 high, 2 colours, 1 character per pixel. A space is transparent
// and x is red, so the only row is one clear pixel followed by one red one.
const char *const tiny_xpm[] = {"2 1 2 1", "  c None", "x c #FF0000", " x"};

TEST_F(GuiTest, XpmImagesAreDecodedOnceWithNoneTransparent) {
    GdkPixbuf *first = gui_pixbuf_from_xpm(tiny_xpm);
    ASSERT_NE(first, nullptr);
    // The same pointer comes back, so the picture belongs to the cache and the test does not unref
    // it.
    EXPECT_EQ(gui_pixbuf_from_xpm(tiny_xpm), first);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(first));
    // There are four bytes per pixel, red, green, blue and alpha: byte 3 is the alpha of the first
    // pixel, and bytes 4 and 7 are the red and the alpha of the second.
    const guchar *px = gdk_pixbuf_read_pixels(first);
    EXPECT_EQ(px[3], 0);  // "None"
    EXPECT_EQ(px[4], 255);
    EXPECT_EQ(px[7], 255);
    // An image widget shows the cached picture.
    GtkWidget *image = gui_pixmap_xpm_add(nullptr, tiny_xpm);
    g_object_ref_sink(image);
    EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(image)), first);
    g_object_unref(image);
}

TEST_F(GuiTest, DisplayNamesAreValidUtf8AndCheapWhenAlreadyValid) {
    const char *plain = "r\xc3\xa9sum\xc3\xa9.txt";
    // Compares addresses, not text: a name that is already valid must come back as the very
    // pointer that was passed in.
    EXPECT_EQ(gui_display_name(plain), plain);  // the same storage, no copy
    // The byte e9 opens a three-byte sequence in UTF-8, but a hyphen follows, and ff never occurs
    // in UTF-8 at all. The name therefore has two separate bad places.
    const char *broken = "caf\xe9-\xff.txt";
    const char *shown = gui_display_name(broken);
    EXPECT_NE(shown, broken);
    EXPECT_TRUE(g_utf8_validate(shown, -1, nullptr));
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the name. The valid parts around the bad bytes have to survive.
    EXPECT_EQ(std::string(shown).rfind("caf", 0), 0u);
    EXPECT_NE(std::string(shown).find(".txt"), std::string::npos);
}

void unused_callback(const void *, void *) {}

TEST_F(GuiTest, ModalDialogDisablesItsParentUntilItIsGone) {
    GtkWidget *parent = window();
    gtk_widget_show(parent);
    // The parent's pointer shape is checked below, and a shape can be set only on a widget that
    // already has its GdkWindow.
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(parent); }));
    GtkWidget *dialog = gui_dialog_window("Modal", nullptr);
    gui_window_modalize(dialog, parent);
    gtk_widget_show(dialog);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
    EXPECT_FALSE(gtk_widget_get_sensitive(parent));
    // Glyph 0, the X shape, marks the parent as blocked, in addition to its being insensitive.
    EXPECT_EQ(glyph_of(parent), 0);

    // Dialogs opened while the modal one holds the grab are modal too.
    GtkWidget *entry = gui_entry_window("Inner", nullptr, unused_callback, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(entry)));
    // The inner dialog closes first, while the outer one is still open, and the parent is only
    // expected back after the outer one has gone.
    gtk_widget_destroy(entry);

    gtk_widget_destroy(dialog);
    EXPECT_TRUE(gtk_widget_get_sensitive(parent));
    // The shape must be removed entirely, not just changed: -1 means that no glyph is stored on
    // the parent any more.
    EXPECT_EQ(glyph_of(parent), -1);
}

}  // namespace

// While something animates the animation's idle handler is always ready;
// handling pending events must still come back, with the animation running
// and the other pending work done.
TEST_F(GuiTest, UpdateReturnsWhileAnAnimationRuns) {
    // The animation keeps the variable's address and writes to it on later passes. Being static,
    // it stays valid even if the test ends early.
    static double var;
    var = 0.0;
    // Thirty seconds is far longer than the update should take, so the animation is certain to be
    // running both before and after it.
    anim_morph(&var, EASE_LINEAR, 1.0, 30.0);
    bool handled = false;
    // The unary plus turns the lambda into the plain function pointer GLib expects. The handler
    // removes itself after one run, which matters because its data points to a local variable.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            *static_cast<bool *>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &handled);
    gui_update();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(anim_is_morphing(&var));
    // Without this the morph would go on for the rest of its thirty seconds and TearDown would
    // wait for it.
    anim_morph_cancel(&var);
}
