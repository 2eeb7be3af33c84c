// The colour setup dialog over the running main window, on a tree made by
// the test: what OK installs, what Cancel and closing discard, the time
// range, the spectrum controls and the wildcard list's editing.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/node.h"
#include "core/util.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/color_dialog.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// These index by_nodetype, the per-kind colour array of ColorConfig, which the tests read both
// from the dialog's copy and from the installed configuration.
constexpr int kDir = static_cast<int>(NodeKind::directory);
constexpr int kFile = static_cast<int>(NodeKind::regularfile);
constexpr int kLink = static_cast<int>(NodeKind::symlink);
// In seconds, so that it adds directly to a time_t.
constexpr time_t kDay = 86400;

// Finds a colour button by its title anywhere in the open dialog, whichever page is showing. The
// walk does not stop early, so the last match counts; without one the result is null.
GtkWidget *find_picker(const std::string &title) {
    GtkWidget *found = nullptr;
    widget_walk(color_dialog_window(), [&](GtkWidget *w) {
        if (GTK_IS_COLOR_BUTTON(w) && title == gtk_color_button_get_title(GTK_COLOR_BUTTON(w)))
            found = w;
    });
    return found;
}

// The option menus (combo boxes) of the time page, in widget order: the
// time stamp, then the spectrum.
std::vector<GtkWidget *> combos() {
    // Callers index the result, so they check its size first: a further combo box in the dialog
    // would shift what [0] and [1] mean.
    std::vector<GtkWidget *> found;
    widget_walk(color_dialog_window(), [&](GtkWidget *w) {
        if (GTK_IS_COMBO_BOX(w)) found.push_back(w);
    });
    return found;
}

// The two date edits, oldest (the upper) first: each is a box of a date
// entry, a calendar button, a time entry and an hours button.
std::vector<GtkWidget *> date_edits() {
    // One slot for each end of the range, filled by grid row and not by walk order, so that index
    // 0 is the oldest edit whatever order the widgets are visited in.
    std::vector<GtkWidget *> found(2, nullptr);
    widget_walk(color_dialog_window(), [&](GtkWidget *w) {
        // Matched by the registered type name, as no cast macro for this widget is used here.
        if (!g_str_equal(G_OBJECT_TYPE_NAME(w), "BrelmDateEdit")) return;
        int top = -1;
        // "top-attach" is a property of the child's place in its parent, so it is asked of the
        // parent. The -1 set above fails the test below if the property is not filled in.
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(w)), w, "top-attach", &top,
                                nullptr);
        if (top == 0 || top == 1) found[top] = w;
    });
    // Both or neither: a caller that finds two entries can use them without null checks.
    if (!found[0] || !found[1]) found.clear();
    return found;
}

// Types a date and time into an edit as a person does, ending with Enter
// in the time entry.
void type_time(GtkWidget *edit, time_t t) {
    std::vector<GtkWidget *> entries;
    widget_walk(edit, [&](GtkWidget *w) {
        if (GTK_IS_ENTRY(w)) entries.push_back(w);
    });
    // A failed ASSERT leaves this helper but not its caller. The tests therefore check the
    // dialog's times after the typing that sets up their range.
    ASSERT_EQ(entries.size(), 2u);
    struct tm tm;
    // The texts are in local time, to whole seconds, so a typed time_t can be compared exactly
    // with what the dialog stores.
    localtime_r(&t, &tm);
    char date[32], clock[32];
    strftime(date, sizeof date, "%Y-%m-%d", &tm);
    strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    // Both texts are in place before Enter is sent, so the one activation finds the new date
    // together with the new time.
    gtk_entry_set_text(GTK_ENTRY(entries[0]), date);
    gtk_entry_set_text(GTK_ENTRY(entries[1]), clock);
    gtk_widget_activate(entries[1]);
}

// Counts the windows where toplevel_titled gives just one, which lets a test notice a second
// dialog with the same title.
int toplevels_titled(const char *title) {
    int n = 0;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w; w = w->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(w->data));
        // A window without a title gives null here, which must not reach the std::string
        // constructor.
        if (t && std::string(t) == title) n++;
    }
    // Frees the list cells alone; the windows still belong to GTK.
    g_list_free(windows);
    return n;
}

// The "Colors" menu item of a mode, found by its label.
GtkWidget *menu_item(GtkWidget *root, const std::string &label) {
    GtkWidget *found = nullptr;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(GtkWidget *)> walk = [&](GtkWidget *w) {
        // Ends the remaining recursion once there is a match, so the first item in walk order
        // wins.
        if (found) return;
        if (GTK_IS_MENU_ITEM(w)) {
            GtkWidget *text = gtk_bin_get_child(GTK_BIN(w));
            // gtk_label_get_text leaves out mnemonic underscores, so labels are given as they read
            // on screen.
            const char *l = GTK_IS_LABEL(text) ? gtk_label_get_text(GTK_LABEL(text)) : nullptr;
            if (l && label == l) found = w;
            // A submenu is attached to its item and is not among its container children, so the
            // container step below would miss it.
            if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) walk(sub);
        }
        if (GTK_IS_CONTAINER(w)) {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *c = children; c; c = c->next) walk(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    };
    walk(root);
    return found;
}

// Indexed by ColorMode: the menu check compares an index into this array with the mode expected.
const char *const kModeItems[3] = {"By node type", "By timestamp", "By wildcards"};

// The tolerance takes up the rounding between the float channels of RGBcolor and the doubles of
// GdkRGBA, and is far below one step of an 8-bit channel (1/255, about 0.004).
bool same_color(const RGBcolor &a, const RGBcolor &b) {
    return std::fabs(a.r - b.r) < 1e-4 && std::fabs(a.g - b.g) < 1e-4 &&
           std::fabs(a.b - b.b) < 1e-4;
}

void choose_in_picker(GtkWidget *picker, const RGBcolor &c) {
    GdkRGBA rgba = {c.r, c.g, c.b, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(picker), &rgba);
    // Setting the colour from code does not emit "color-set", which GTK keeps for a choice by the
    // user, so it is emitted by hand to run the dialog's handler.
    g_signal_emit_by_name(picker, "color-set");
}

// Takes anything that implements GtkColorChooser, so it reads a chooser dialog as well as a colour
// button. Alpha is dropped.
RGBcolor picker_color(GtkWidget *picker) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(picker), &rgba);
    return {static_cast<float>(rgba.red), static_cast<float>(rgba.green),
            static_cast<float>(rgba.blue)};
}

// Waits for a colour chooser with the title and picks the colour in it.
bool choose_in_colorsel(const char *title, const RGBcolor &c) {
    // The chooser is given up to five seconds to appear. On false nothing was chosen, so callers
    // wrap the call in ASSERT_TRUE.
    if (!test_pump_until([&] { return toplevel_titled(title) != nullptr; }, 5.0)) return false;
    GtkWidget *dialog = toplevel_titled(title);
    GdkRGBA rgba = {c.r, c.g, c.b, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    // The colour is set before this response, since the response is what makes the caller of the
    // chooser read it.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return true;
}

// Waits for a text-entry dialog with the title, types the text and presses
// its OK.
bool type_in_entry_window(const char *title, const char *text) {
    if (!test_pump_until([&] { return toplevel_titled(title) != nullptr; }, 5.0)) return false;
    GtkWidget *window = toplevel_titled(title);
    GtkWidget *entry = nullptr;
    // If the window has several entries the last one visited is used.
    widget_walk(window, [&](GtkWidget *w) {
        if (GTK_IS_ENTRY(w)) entry = w;
    });
    if (!entry) return false;
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    // Goes through the window's own OK button, so the text passes the same checks as a person's
    // input, such as the trimming and the refusal of duplicates tested below.
    gtk_button_clicked(GTK_BUTTON(widget_find_button(window, "OK")));
    return true;
}

// The pattern column of the wildcard list, row by row.
std::vector<std::string> rows() {
    // Includes the header, "(New pattern)" and default rows, so an index into the result is also
    // the row number that select_row, release_on_cell and color_dialog_wp_drop take.
    std::vector<std::string> texts;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(color_dialog_wp_list()));
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        char *text = nullptr;
        // Column 2 of the model holds the row's text. The call hands out a copy of the string,
        // freed below.
        gtk_tree_model_get(model, &iter, 2, &text, -1);
        // A null text becomes "", so a row without text still takes its place and can be noticed.
        texts.push_back(text ? text : "");
        g_free(text);
    }
    return texts;
}

// Finds the nth row with the text, counting from 0, or gives -1. The count goes down on a match
// alone, because && skips the decrement otherwise. With "(New pattern)" at rows 3 and 6 and nth 1,
// row 3 lowers nth to 0 and row 6 is returned.
int row_of(const std::string &text, int nth = 0) {
    std::vector<std::string> r = rows();
    for (int i = 0; i < static_cast<int>(r.size()); i++)
        if (r[i] == text && nth-- == 0) return i;
    return -1;
}

// Selects through the list's GtkTreeSelection, so the list can refuse: selecting a header row
// leaves nothing selected. Callers that depend on the selection check it with selected_index.
void select_row(int index) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(color_dialog_wp_list())), path);
    gtk_tree_path_free(path);
}

int selected_index() {
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(color_dialog_wp_list())), &model, &iter))
        return -1;
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    // The first index of the path is the row number, as the list is flat.
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
}

// Looks through the whole dialog, so a label must be unique in it to name the intended button.
GtkWidget *wp_button(const char *label) {
    return widget_find_button(color_dialog_window(), label);
}

bool sensitive(const char *label) {
    return gtk_widget_get_sensitive(wp_button(label));
}

void click(const char *label) {
    gtk_button_clicked(GTK_BUTTON(wp_button(label)));
}

// A button-1 release over a cell of the wildcard list, as the list's
// window delivers it.
void release_on_cell(int row, int column) {
    GtkTreeView *view = GTK_TREE_VIEW(color_dialog_wp_list());
    // The geometry read below needs a mapped and laid out list, so the wildcard page has to be the
    // one showing; otherwise this wait runs out.
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); }, 5.0));
    ASSERT_TRUE(test_wait_idle("the wildcard list to be laid out"));
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell;
    // The cell area is in bin window coordinates, which is why the event below names the bin
    // window and not the widget's own window.
    gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, column), &cell);
    gtk_tree_path_free(path);
    GdkEvent *event = gdk_event_new(GDK_BUTTON_RELEASE);
    GdkWindow *bin = gtk_tree_view_get_bin_window(view);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(bin));
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    // The middle of the cell, clear of its borders with the neighbouring rows and columns.
    event->button.x = cell.x + cell.width / 2;
    event->button.y = cell.y + cell.height / 2;
    GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(bin));
    // An event made by hand has no device; the seat's pointer is set so that handlers asking for
    // one find it.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    // Handed straight to the widget, with no press before it and without moving the real pointer.
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
}

// Page numbers equal ColorMode values, which OkMakesThePageShownTheModeAndTheMenuFollows relies on
// and checks.
void set_page(ColorMode page) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(color_dialog_notebook()), page);
}

void press_ok() {
    gtk_button_clicked(GTK_BUTTON(widget_find_button(color_dialog_window(), "OK")));
}

// The tests share one running main window and one tree, made by the first set-up. A test may
// change the installed colours and the mode freely, as TearDown puts both back.
class ColorDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite's set-up can run again in the same process, for instance when tests are
        // repeated. The application is booted once and then reused.
        if (booted) return;
        // Has to come before GTK and the application start: with the memory backend no stored
        // settings are read and none are written.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        test_gtk_init();
        // The sizes matter: dir holds 300 bytes of c.gz and 400 of x.c, so x.c decides the
        // directory's colour when the two differ.
        tree = std::make_unique<TempTree>();
        tree->file("a.gz", 100);
        tree->file("b.txt", 200);
        tree->file("dir/c.gz", 300);
        tree->file("dir/sub/x.c", 400);
        tree->file("ancient", 500);
        // Older than the start-up time range of 7 days.
        struct timeval times[2] = {{time(nullptr) - 10 * kDay, 0},
                                   {time(nullptr) - 10 * kDay, 0}};
        // Sets the access and the modification time alike, and before the boot, so that the scan
        // already finds the old times.
        utimes(tree->path("ancient").c_str(), times);
        test_app_boot(tree->root().c_str(), MapV);
        // Stays false if the window does not settle within 60 seconds; SetUp then fails each test
        // instead of letting it work on a half-built window.
        booted = test_wait_settled(60.0);
        // Has to be read before color_set_config below replaces the start-up configuration with
        // one that has no groups.
        color_get_config(&fresh);
        // The editing cases start from a list of no groups.
        color_get_config(&defaults);
        // This drops the wildcard groups. The node kind colours and the time settings in the
        // struct are still used afterwards, as the values that tests compare with.
        color_config_free(&defaults);
        color_set_config(&defaults, COLOR_BY_NODETYPE);
    }

    // A fatal failure here skips the test's body, while TearDown still runs.
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }

    void TearDown() override {
        // A test that stopped half way may have left one of these open. They go before the setup
        // dialog they were opened from, and the loop inside takes further windows with the same
        // title.
        for (const char *title : {"New Color Group", "Group Color", "Default Color",
                                  "New Wildcard Pattern", "Edit Wildcard Pattern"})
            while (GtkWidget *w = toplevel_titled(title)) gtk_widget_destroy(w);
        // Destroying the dialog is not OK, so edits still pending in its copy are dropped.
        if (GtkWidget *dialog = color_dialog_window()) gtk_widget_destroy(dialog);
        color_set_config(&defaults, COLOR_BY_NODETYPE);
        // The menu is set separately from the colours, so that both agree on the mode when the
        // next test begins.
        window_set_color_mode(COLOR_BY_NODETYPE);
        test_wait_settled();
    }

    static GNode *node(const std::string &rel) { return test_node(*tree, rel); }
    static RGBcolor color_of(const std::string &rel) {
        GNode *n = node(rel);
        // A missing node gives -1 in each channel, which equals no real colour, so the comparison
        // fails instead of a null pointer being read.
        return n ? *NODE_COLOR(n) : RGBcolor{-1, -1, -1};
    }
    static void open_dialog() {
        // The dialog takes its copy of the configuration when it opens, so a test that needs
        // another one installs it before this call.
        dialog_color_setup();
        ASSERT_NE(color_dialog_window(), nullptr);
        ASSERT_TRUE(
            test_pump_until([] { return gtk_widget_get_mapped(color_dialog_window()); }));
    }
    // A group with the colour and patterns, made through the buttons.
    static void add_group(const RGBcolor &color, const std::vector<const char *> &patterns) {
        // With nothing selected a new group goes to the end of the list; a selected row would put
        // it before that row's group.
        gtk_tree_selection_unselect_all(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(color_dialog_wp_list())));
        click("New color");
        ASSERT_TRUE(choose_in_colorsel("New Color Group", color));
        // There is one "(New pattern)" row per group, so their number tells which one belongs to
        // the group just appended. With two groups the count is 2 and row_of(..., 1) finds the
        // second.
        int group_rows = 0;
        for (const auto &r : rows()) group_rows += r == "(New pattern)";
        for (const char *p : patterns) {
            // Looked up again for each pattern, because an added pattern pushes its group's "(New
            // pattern)" row down by one.
            select_row(row_of("(New pattern)", group_rows - 1));
            click("Edit pattern");
            ASSERT_TRUE(type_in_entry_window("New Wildcard Pattern", p));
        }
    }

    // Not released by the fixture, so the files last as long as the main window that shows them.
    static std::unique_ptr<TempTree> tree;
    static bool booted;
    // The start-up configuration with its wildcard groups removed: the state each test begins from
    // and the reference for colours expected to be unchanged.
    static ColorConfig defaults;
    static ColorConfig fresh;  // what the start-up read without settings
};

std::unique_ptr<TempTree> ColorDialogTest::tree;
bool ColorDialogTest::booted = false;
ColorConfig ColorDialogTest::defaults;
ColorConfig ColorDialogTest::fresh;

TEST_F(ColorDialogTest, OkInstallsAKindColourOnlyThen) {
    // Read before the dialog opens, so that it shows what was installed and not the edit.
    const RGBcolor before = color_of("b.txt");
    open_dialog();
    EXPECT_FALSE(gtk_widget_get_sensitive(main_window)) << "modal over the main window";
    const RGBcolor chosen = {0.2f, 0.4f, 0.6f};
    GtkWidget *picker = find_picker("Color: Regular file");
    ASSERT_NE(picker, nullptr);
    choose_in_picker(picker, chosen);
    // The edit reaches the dialog's own copy at once, while the node keeps its installed colour
    // until OK.
    EXPECT_TRUE(same_color(color_dialog_config()->by_nodetype[kFile], chosen));
    EXPECT_TRUE(same_color(color_of("b.txt"), before)) << "nothing changes before OK";

    press_ok();
    EXPECT_EQ(color_dialog_window(), nullptr);
    // The copy goes with the dialog, so a test must not use color_dialog_config() after OK or
    // Cancel.
    EXPECT_EQ(color_dialog_config(), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(main_window));
    EXPECT_TRUE(same_color(color_of("b.txt"), chosen));
    EXPECT_TRUE(same_color(color_of("dir/sub/x.c"), chosen));
    // The directory holds nothing but regular files, so its colour is the tint of their colour and
    // not the one set for directories.
    EXPECT_TRUE(same_color(color_of("dir"), color_directory_tint(chosen)));
}

TEST_F(ColorDialogTest, OkMakesThePageShownTheModeAndTheMenuFollows) {
    struct Case {
        ColorMode menu_before, page;
    };
    // The three cases go round the modes, so each mode is opened from once and chosen once.
    const Case cases[] = {{COLOR_BY_NODETYPE, COLOR_BY_TIMESTAMP},
                          {COLOR_BY_TIMESTAMP, COLOR_BY_WPATTERN},
                          {COLOR_BY_WPATTERN, COLOR_BY_NODETYPE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // The colours and the menu are set to the same mode, since the dialog opens on the page of
        // the mode in use.
        color_set_mode(c.menu_before);
        window_set_color_mode(c.menu_before);
        open_dialog();
        EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(color_dialog_notebook())),
                  c.menu_before)
            << "opens on the page of the mode in use";
        set_page(c.page);
        press_ok();
        EXPECT_EQ(color_get_mode(), c.page);
        // Checks the items that should be off too, so a menu with two active modes would fail.
        for (int m = 0; m < 3; m++)
            EXPECT_EQ(gtk_check_menu_item_get_active(
                          GTK_CHECK_MENU_ITEM(menu_item(main_window, kModeItems[m]))),
                      m == c.page)
                << kModeItems[m];
    }
}

TEST_F(ColorDialogTest, CancelAndClosingDiscardTheCopy) {
    enum How { CANCEL, WINDOW_MANAGER };
    for (How how : {CANCEL, WINDOW_MANAGER}) {
        SCOPED_TRACE(how);
        open_dialog();
        set_page(COLOR_BY_WPATTERN);
        // Works although the wildcard page is showing, because the search covers the pages that
        // are hidden.
        choose_in_picker(find_picker("Color: Directory"), {1, 0, 0});
        add_group({0, 1, 0}, {"*.gz"});
        if (how == CANCEL) {
            gtk_button_clicked(GTK_BUTTON(widget_find_button(color_dialog_window(), "Cancel")));
        } else {
            // gtk_window_close only queues the close, so the test waits for the dialog to go.
            // Cancel closes it within the click, which is why that branch does not wait.
            gtk_window_close(GTK_WINDOW(color_dialog_window()));
            ASSERT_TRUE(test_pump_until([] { return color_dialog_window() == nullptr; }));
        }
        EXPECT_EQ(color_dialog_window(), nullptr);
        EXPECT_EQ(toplevels_titled("Color Setup"), 0);
        EXPECT_TRUE(gtk_widget_get_sensitive(main_window));
        // The dialog was left on the wildcard page, so this shows that turning to a page does not
        // change the mode without OK.
        EXPECT_EQ(color_get_mode(), COLOR_BY_NODETYPE);
        // color_get_config fills a copy whose group list the test has to free.
        ColorConfig now;
        color_get_config(&now);
        EXPECT_EQ(now.by_wpattern.wpgroup_list, nullptr);
        // Checked in the configuration because the tree cannot show it: the colour of "dir" comes
        // from the files inside it, as the next check has it.
        EXPECT_TRUE(same_color(now.by_nodetype[kDir], defaults.by_nodetype[kDir]));
        color_config_free(&now);
        EXPECT_TRUE(
            same_color(color_of("dir"), color_directory_tint(defaults.by_nodetype[kFile])));
        EXPECT_TRUE(same_color(color_of("a.gz"), defaults.by_nodetype[kFile]));
    }
}

TEST_F(ColorDialogTest, OnlyOneDialogAtATime) {
    open_dialog();
    GtkWidget *first = color_dialog_window();
    // An edit left pending as a marker: it would be lost if the second call rebuilt the dialog or
    // took a fresh copy.
    choose_in_picker(find_picker("Color: Symbolic link"), {0, 0, 1});
    dialog_color_setup();
    // Gives a second window time to appear; the count below would prove nothing if taken too
    // early.
    ASSERT_TRUE(test_wait_idle("a second dialog, if any, to show"));
    EXPECT_EQ(color_dialog_window(), first);
    EXPECT_EQ(toplevels_titled("Color Setup"), 1);
    EXPECT_TRUE(same_color(color_dialog_config()->by_nodetype[kLink], {0, 0, 1}))
        << "the open dialog keeps its edits";
}

TEST_F(ColorDialogTest, TimeRangeKeepsAMinuteAndStaysInThePast) {
    const time_t now = time(nullptr);
    // Both ends lie well in the past and a day apart, so that neither the minimum of a minute nor
    // the limit of now applies until a case types its own value.
    const time_t old0 = now - 2 * kDay, new0 = now - kDay;
    enum Edit { OLDEST, NEWEST };
    struct Case {
        const char *what;
        Edit edit;
        time_t typed;
        // Two values are markers and not times: 0 as the newest means now, and -60 as the oldest
        // means a minute before the newest. Both are worked out after the typing, as the clock
        // moves on.
        time_t want_old, want_new;  // 0: now (within a few seconds)
    };
    // The end just typed is kept and the other one gives way. With the newest at old0 + 30 the
    // oldest moves to old0 + 30 - 60 = old0 - 30; with the oldest at new0 - 30 the newest moves to
    // new0 + 30. A time in the future is first cut back to now.
    const Case cases[] = {
        {"a wide range is kept", OLDEST, old0 - kDay, old0 - kDay, new0},
        {"newest 30 s after oldest", NEWEST, old0 + 30, old0 - 30, old0 + 30},
        {"oldest 30 s before newest", OLDEST, new0 - 30, new0 - 30, new0 + 30},
        {"newest in the future", NEWEST, now + kDay, old0, 0},
        {"oldest in the future", OLDEST, now + kDay, -60, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_dialog();
        std::vector<GtkWidget *> edits = date_edits();
        ASSERT_EQ(edits.size(), 2u);
        // Neither step brings the ends within a minute of each other, so both times are taken as
        // typed.
        type_time(edits[OLDEST], old0);
        type_time(edits[NEWEST], new0);
        // Exact, as nothing should have been adjusted yet. This also stops the case if type_time
        // gave up early.
        ASSERT_EQ(color_dialog_config()->by_timestamp.old_time, old0);
        ASSERT_EQ(color_dialog_config()->by_timestamp.new_time, new0);

        type_time(edits[c.edit], c.typed);
        time_t got_old = color_dialog_config()->by_timestamp.old_time;
        time_t got_new = color_dialog_config()->by_timestamp.new_time;
        // Read after the dialog's times, so that a newest time cut back to now cannot be later
        // than this one.
        time_t t_now = time(nullptr);
        time_t want_new = c.want_new ? c.want_new : t_now;
        time_t want_old = c.want_old == -60 ? want_new - 60 : c.want_old;
        // The three seconds allow for the clock moving between the typing and the checks; the
        // 60-second minimum below is exact.
        EXPECT_NEAR(static_cast<double>(got_new), static_cast<double>(want_new), 3.0);
        EXPECT_NEAR(static_cast<double>(got_old), static_cast<double>(want_old), 3.0);
        EXPECT_GE(got_new - got_old, 60);
        EXPECT_LE(got_new, t_now);
        // The edit that was not typed into has to show its moved value as well.
        EXPECT_EQ(gui_dateedit_get_time(edits[OLDEST]), got_old) << "the edits show it";
        EXPECT_EQ(gui_dateedit_get_time(edits[NEWEST]), got_new);
        // Destroyed without OK, so the next case opens on the installed range and not on this one.
        gtk_widget_destroy(color_dialog_window());
    }
}

TEST_F(ColorDialogTest, OkOnTheTimePageInstallsTheRange) {
    open_dialog();
    std::vector<GtkWidget *> edits = date_edits();
    ASSERT_EQ(edits.size(), 2u);
    // The default range of 7 days leaves "ancient" below it.
    set_page(COLOR_BY_TIMESTAMP);
    // Puts "ancient", 10 days old, in the middle of a 20-day range: (20 - 10) / 20 = 0.5.
    type_time(edits[0], time(nullptr) - 20 * kDay);
    press_ok();
    // Fatal, because the colour checked below says nothing about the range in another mode.
    ASSERT_EQ(color_get_mode(), COLOR_BY_TIMESTAMP);
    ColorConfig now;
    color_get_config(&now);
    EXPECT_NEAR(static_cast<double>(now.by_timestamp.old_time),
                static_cast<double>(time(nullptr) - 20 * kDay), 3.0);
    // Half way along the range the rainbow is green, not the darkened
    // magenta below its end.
    RGBcolor c = color_of("ancient");
    EXPECT_GT(c.g, 0.9f) << c.r << " " << c.g << " " << c.b;
    color_config_free(&now);
}

TEST_F(ColorDialogTest, GradientPickersOnlyForTheGradient) {
    open_dialog();
    set_page(COLOR_BY_TIMESTAMP);
    GtkWidget *older = find_picker("Older Color");
    GtkWidget *newer = find_picker("Newer Color");
    ASSERT_TRUE(older && newer);
    std::vector<GtkWidget *> menus = combos();
    ASSERT_EQ(menus.size(), 2u);
    // The second combo box in widget order; the first picks the time stamp.
    GtkWidget *spectrum = menus[1];
    const RGBcolor old_color = defaults.by_timestamp.old_color;

    EXPECT_FALSE(gtk_widget_get_sensitive(older)) << "rainbow";
    EXPECT_FALSE(gtk_widget_get_sensitive(newer));
    // A disabled picker does not show the stored colour. Both show the same neutral one, while the
    // configuration keeps the real values.
    EXPECT_FALSE(same_color(picker_color(older), old_color)) << "shows no colour";
    EXPECT_TRUE(same_color(picker_color(older), picker_color(newer)));

    // Sets the item by its SPECTRUM_ value, so the items must stand in the order of those values.
    // The change signal is emitted for a change from code too.
    gtk_combo_box_set_active(GTK_COMBO_BOX(spectrum), SPECTRUM_GRADIENT);
    EXPECT_EQ(color_dialog_config()->by_timestamp.spectrum_type, SPECTRUM_GRADIENT);
    EXPECT_TRUE(gtk_widget_get_sensitive(older));
    EXPECT_TRUE(same_color(picker_color(older), old_color));
    EXPECT_TRUE(same_color(picker_color(newer), defaults.by_timestamp.new_color));

    // The preview follows a gradient colour at once: its left end turns
    // from blue to green.
    GtkWidget *dialog = color_dialog_window();
    GtkWidget *preview = nullptr;
    widget_walk(dialog, [&](GtkWidget *w) {
        // Keeps the last drawing area visited, so the dialog has to contain no other for this to
        // be the preview.
        if (GTK_IS_DRAWING_AREA(w)) preview = w;
    });
    ASSERT_NE(preview, nullptr);
    auto left_pixel = [&] {
        int x = 0, y = 0;
        // A point two pixels in from the left edge and half way down, converted to the dialog's
        // coordinates because the screenshot is of the whole dialog.
        gtk_widget_translate_coordinates(preview, dialog, 2,
                                         gtk_widget_get_allocated_height(preview) / 2, &x, &y);
        Screenshot shot = test_screenshot(dialog);
        const unsigned char *p = shot.at(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Redrawing happens later in the main loop, so this takes new screenshots until the pixel fits
    // or five seconds pass.
    auto left_is = [&](std::vector<int> want) {
        return test_pump_until(
            [&] {
                std::vector<int> got = left_pixel();
                // The tolerance of 12 per channel is for the sample lying slightly inside the ramp
                // and not exactly at its end colour.
                for (int c = 0; c < 3; c++)
                    if (std::abs(got[c] - want[c]) > 12) return false;
                return true;
            },
            5.0);
    };
    // Blue is the older colour in the default configuration, shown here before any picker is
    // changed.
    EXPECT_TRUE(left_is({0, 0, 255}));
    choose_in_picker(older, {0, 1, 0});
    EXPECT_TRUE(same_color(color_dialog_config()->by_timestamp.old_color, {0, 1, 0}));
    EXPECT_TRUE(left_is({0, 255, 0}));

    gtk_combo_box_set_active(GTK_COMBO_BOX(spectrum), SPECTRUM_HEAT);
    EXPECT_FALSE(gtk_widget_get_sensitive(newer));
    EXPECT_TRUE(left_is({0, 0, 0})) << "heat starts black";
    // Leaving the gradient disables the pickers but does not discard a colour chosen with them.
    EXPECT_TRUE(same_color(color_dialog_config()->by_timestamp.old_color, {0, 1, 0}))
        << "kept meanwhile";

    gtk_combo_box_set_active(GTK_COMBO_BOX(menus[0]), TIMESTAMP_ACCESS);
    EXPECT_EQ(color_dialog_config()->by_timestamp.timestamp_type, TIMESTAMP_ACCESS);
}

TEST_F(ColorDialogTest, AFreshStartListsTheUsualGroupsWithoutAnEmptyRow) {
    // This test alone needs the start-up groups, so it installs them before opening the dialog;
    // TearDown goes back to the empty list.
    color_set_config(&fresh, COLOR_BY_NODETYPE);
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    std::vector<std::string> r = rows();
    ASSERT_GT(r.size(), 20u);
    for (size_t i = 0; i < r.size(); i++) EXPECT_NE(r[i], "") << "row " << i;
    EXPECT_EQ(r[0], "Group 1");
    EXPECT_EQ(r[1], "*.arj");
    // Group numbers run without gaps, so a sixth header without a seventh means exactly six
    // groups.
    EXPECT_EQ(row_of("Group 6") > 0 && row_of("Group 7") < 0, true);
    EXPECT_EQ(r[r.size() - 2], "Other files");
    EXPECT_EQ(r.back(), "(Default color)");
    // The usual groups are edited as any: a pattern goes.
    select_row(row_of("*.gz"));
    click("Delete");
    EXPECT_EQ(row_of("*.gz"), -1);
    press_ok();
    ColorConfig now;
    color_get_config(&now);
    // The first group is the one that held "*.gz" among its patterns.
    auto *archives = static_cast<WildcardGroup *>(now.by_wpattern.wpgroup_list->data);
    // g_list_find_custom passes the list's string and then "*.gz" to strcmp, which gives 0 on a
    // match. Null therefore means that the pattern is gone.
    EXPECT_EQ(g_list_find_custom(archives->wp_list, "*.gz", GCompareFunc(strcmp)), nullptr);
    // Deleting one pattern leaves the number of groups as it was.
    EXPECT_EQ(g_list_length(now.by_wpattern.wpgroup_list), 6u);
    color_config_free(&now);
}

TEST_F(ColorDialogTest, EmptyWildcardListHasOnlyTheDefaultSection) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    // Even without groups the list keeps these two rows: the header of the default section and its
    // colour row.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Other files", "(Default color)"}));
    EXPECT_TRUE(sensitive("New color"));
    EXPECT_FALSE(sensitive("Edit pattern"));
    EXPECT_FALSE(sensitive("Delete"));
    select_row(0);
    EXPECT_EQ(selected_index(), -1) << "a header row cannot be selected";
    select_row(1);
    EXPECT_EQ(selected_index(), 1);
    // "New color" is available with nothing selected, but not while the default colour's row is
    // selected.
    EXPECT_FALSE(sensitive("New color"));
    EXPECT_FALSE(sensitive("Edit pattern"));
    EXPECT_FALSE(sensitive("Delete"));
}

TEST_F(ColorDialogTest, PatternsAreAddedEditedAndInstalled) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    const RGBcolor red = {1, 0, 0};
    // An empty pattern list makes just the group, which shows as a header and its "(New pattern)"
    // row.
    add_group(red, {});
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "(New pattern)", "Other files",
                                                "(Default color)"}));

    struct Typed {
        const char *text;
        std::vector<std::string> want;
    };
    // The cases build on one another: each starts from the list the one before left. The first
    // shows that spaces and tabs around a pattern are removed.
    const Typed typed[] = {
        {" \t*.gz \t", {"*.gz"}},
        {"*.gz", {"*.gz"}},  // a duplicate changes nothing
        {"   ", {"*.gz"}},   // nor does a blank
        {"*.txt", {"*.gz", "*.txt"}},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.text);
        select_row(row_of("(New pattern)"));
        click("Edit pattern");
        ASSERT_TRUE(type_in_entry_window("New Wildcard Pattern", t.text));
        // The expected list is the fixed rows around the group's patterns; new patterns come after
        // the older ones and before "(New pattern)".
        std::vector<std::string> want = {"Group 1"};
        want.insert(want.end(), t.want.begin(), t.want.end());
        want.insert(want.end(), {"(New pattern)", "Other files", "(Default color)"});
        EXPECT_EQ(rows(), want);
    }
    // Editing a pattern replaces it in place; onto a sibling's text it stays.
    select_row(row_of("*.txt"));
    click("Edit pattern");
    ASSERT_TRUE(type_in_entry_window("Edit Wildcard Pattern", "*.gz"));
    // Row 2 is the second pattern, after the header and "*.gz". The refused edit leaves its old
    // text.
    EXPECT_EQ(rows()[2], "*.txt");
    select_row(row_of("*.txt"));
    click("Edit pattern");
    ASSERT_TRUE(type_in_entry_window("Edit Wildcard Pattern", "b.*"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "*.gz", "b.*", "(New pattern)",
                                                "Other files", "(Default color)"}));

    // The default colour, through a click on its header row.
    const RGBcolor grey = {0.5f, 0.5f, 0.5f};
    // The header is the row just above "(Default color)". The click is on the text column, as a
    // header responds there as well.
    release_on_cell(row_of("(Default color)") - 1, 1);
    ASSERT_TRUE(choose_in_colorsel("Default Color", grey));

    press_ok();
    ASSERT_EQ(color_get_mode(), COLOR_BY_WPATTERN);
    // "*.gz" and "b.*" are both in the red group, at any depth of the tree; x.c matches neither
    // and takes the default colour.
    EXPECT_TRUE(same_color(color_of("a.gz"), red));
    EXPECT_TRUE(same_color(color_of("dir/c.gz"), red));
    EXPECT_TRUE(same_color(color_of("b.txt"), red));
    EXPECT_TRUE(same_color(color_of("dir/sub/x.c"), grey));
    // Of its 700 bytes, 400 match no group.
    EXPECT_TRUE(same_color(color_of("dir"), color_directory_tint(grey)));
}

TEST_F(ColorDialogTest, ClicksOnSwatchesAndHeadersPickGroupColours) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    add_group({1, 0, 0}, {"*.gz"});
    struct Case {
        const char *row_text;
        // Lets a case point at the header through the pattern below it: -1 from "*.gz" is the
        // header of its group.
        int offset;  // from that row
        int column;
        const char *opens;  // null: none
    };
    const Case cases[] = {
        {"*.gz", -1, 1, "Group Color"},  // the header, anywhere
        {"*.gz", 0, 0, "Group Color"},   // a pattern's swatch
        {"*.gz", 0, 1, nullptr},         // a pattern's text only selects
        {"(New pattern)", 0, 0, "Group Color"},
        {"(Default color)", 0, 0, "Default Color"},
        {"(Default color)", 0, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row_text) + " column " + std::to_string(c.column));
        release_on_cell(row_of(c.row_text) + c.offset, c.column);
        // Needed above all for the cases that open nothing: a chooser that was still on its way
        // would otherwise be missed.
        ASSERT_TRUE(test_wait_idle("the release to be handled"));
        for (const char *title : {"Group Color", "Default Color"}) {
            GtkWidget *w = toplevel_titled(title);
            // Both titles are checked in each case, so opening the wrong chooser fails as well as
            // opening none.
            EXPECT_EQ(w != nullptr, c.opens && std::string(c.opens) == title) << title;
            // Closed without a choice, so the next case does not find this window and take it for
            // its own.
            if (w) gtk_widget_destroy(w);
        }
    }
    release_on_cell(row_of("*.gz"), 0);
    ASSERT_TRUE(choose_in_colorsel("Group Color", {0, 0, 1}));
    // A colour chosen from a swatch goes to the whole group in the dialog's copy at once, without
    // OK.
    GList *groups = color_dialog_config()->by_wpattern.wpgroup_list;
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(same_color(static_cast<WildcardGroup *>(groups->data)->color, {0, 0, 1}));
}

TEST_F(ColorDialogTest, DeletingPatternsThenTheEmptyGroup) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    add_group({1, 0, 0}, {"*.a", "*.b"});
    // On this row "Delete" stands for the group itself and becomes available when the group has no
    // patterns left.
    select_row(row_of("(New pattern)"));
    EXPECT_TRUE(sensitive("Edit pattern"));
    EXPECT_FALSE(sensitive("Delete")) << "the group still has patterns";

    select_row(row_of("*.a"));
    EXPECT_TRUE(sensitive("Delete"));
    click("Delete");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "*.b", "(New pattern)",
                                                "Other files", "(Default color)"}));
    EXPECT_EQ(selected_index(), row_of("*.b")) << "the row taking its place";
    // No select_row before this click: it relies on the selection having moved to the row that
    // took the deleted one's place.
    click("Delete");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "(New pattern)", "Other files",
                                                "(Default color)"}));
    select_row(row_of("(New pattern)"));
    EXPECT_TRUE(sensitive("Delete"));
    click("Delete");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Other files", "(Default color)"}));
    // Deleting the "(New pattern)" row removed the group from the configuration and not just from
    // the view.
    EXPECT_EQ(color_dialog_config()->by_wpattern.wpgroup_list, nullptr);
}

TEST_F(ColorDialogTest, NewColorGoesBeforeTheSelectedGroupOrAtTheEnd) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    add_group({1, 0, 0}, {"*.a"});
    add_group({0, 1, 0}, {"*.b"});
    select_row(row_of("*.b"));
    click("New color");
    ASSERT_TRUE(test_pump_until([] { return toplevel_titled("New Color Group"); }, 5.0));
    // The chooser dialog is read like a colour button; green is the colour of the group that holds
    // "*.b".
    EXPECT_TRUE(same_color(picker_color(toplevel_titled("New Color Group")), {0, 1, 0}))
        << "starts from the selected row's group";
    ASSERT_TRUE(choose_in_colorsel("New Color Group", {0, 0, 1}));
    std::vector<RGBcolor> order;
    // List order is what counts, as the first group with a matching pattern gives a file its
    // colour.
    for (GList *g = color_dialog_config()->by_wpattern.wpgroup_list; g; g = g->next)
        order.push_back(static_cast<WildcardGroup *>(g->data)->color);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_TRUE(same_color(order[0], {1, 0, 0}));
    EXPECT_TRUE(same_color(order[1], {0, 0, 1}));
    EXPECT_TRUE(same_color(order[2], {0, 1, 0}));

    // Appended with nothing selected, a group shows at the end of a list
    // longer than its window.
    for (float shade : {0.1f, 0.3f, 0.5f}) add_group({shade, shade, 0}, {"*.x", "*.y"});
    // The adjustment covers the list's scrolling: its value is the top of the view, and the view
    // ends at value plus page size.
    GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(color_dialog_wp_list()));
    // The first condition demands a list longer than its view. Without it a short list would pass:
    // with upper 100 and page size 200, the value 0 is already above 100 - 200 - 1. The 1.0 allows
    // for rounding.
    auto at_end = [&] {
        return gtk_adjustment_get_upper(adj) > gtk_adjustment_get_page_size(adj) &&
               gtk_adjustment_get_value(adj) >=
                   gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - 1.0;
    };
    // Polled, because the scrolling waits until the list has the size of its new rows.
    EXPECT_TRUE(test_pump_until(at_end, 5.0))
        << gtk_adjustment_get_value(adj) << " of " << gtk_adjustment_get_upper(adj);
}

TEST_F(ColorDialogTest, DraggingReordersGroupsAndMovesPatterns) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    const RGBcolor red = {1, 0, 0}, green = {0, 1, 0};
    add_group(red, {"*.gz", "b.*"});
    // "*" matches any file, so the order of the groups decides the colour of a file that also
    // matches a red pattern.
    add_group(green, {"*"});
    // Rows: 0 red, 1 *.gz, 2 b.*, 3 (New), 4 green, 5 *, 6 (New), 7 default, 8 (Default)
    ASSERT_EQ(rows(), (std::vector<std::string>{"Group 1", "*.gz", "b.*", "(New pattern)",
                                                "Group 2", "*", "(New pattern)", "Other files",
                                                "(Default color)"}));
    struct Refused {
        const char *what;
        // Both are row numbers as they stand before the move. The source lands in front of
        // `before`, and 9, one past the last row, means after the end.
        int source, before;
    };
    const Refused refused[] = {
        {"a pattern onto the default section", 1, 8},
        {"a pattern after the last row", 1, 9},
        {"a pattern before a header", 1, 4},
        {"a group before a pattern", 4, 2},
        {"a group after the last row", 0, 9},
        {"a (New pattern) row", 3, 5},
        {"the default header", 7, 0},
    };
    const std::vector<std::string> unchanged = rows();
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        // A refused drop reports false and must leave the rows exactly as they were.
        EXPECT_FALSE(color_dialog_wp_drop(r.source, r.before));
        EXPECT_EQ(rows(), unchanged);
    }

    // A pattern dragged into the other group takes that group's colour.
    EXPECT_TRUE(color_dialog_wp_drop(1, 5));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "b.*", "(New pattern)", "Group 2",
                                                "*.gz", "*", "(New pattern)", "Other files",
                                                "(Default color)"}));
    // Dropped before row 5, it ends at row 4, because taking it out of row 1 moved the rows below
    // it up by one.
    EXPECT_EQ(selected_index(), 4) << "the moved row stays selected";
    // Dropped before a group's "(New pattern)" it goes to the end.
    EXPECT_TRUE(color_dialog_wp_drop(1, 6));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "(New pattern)", "Group 2", "*.gz",
                                                "*", "b.*", "(New pattern)", "Other files",
                                                "(Default color)"}));
    // The green group moves before the red one, so its "*" now wins.
    EXPECT_TRUE(color_dialog_wp_drop(2, 0));
    // Headers are numbered by position, so the green group is now "Group 1". Its patterns moved
    // along with it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "*.gz", "*", "b.*", "(New pattern)",
                                                "Group 2", "(New pattern)", "Other files",
                                                "(Default color)"}));
    // A group dropped before the default section goes last.
    EXPECT_TRUE(color_dialog_wp_drop(0, 7));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Group 1", "(New pattern)", "Group 2", "*.gz",
                                                "*", "b.*", "(New pattern)", "Other files",
                                                "(Default color)"}));
    // Brings the green group, now at row 2, back to the front, so that OK installs it ahead of the
    // red one.
    EXPECT_TRUE(color_dialog_wp_drop(2, 0));

    press_ok();
    // a.gz is green through "*.gz", which now belongs to that group, and x.c through "*".
    EXPECT_TRUE(same_color(color_of("a.gz"), green));
    EXPECT_TRUE(same_color(color_of("dir/sub/x.c"), green));
}

// Drives the pointer through the X server, letting the dialog handle each
// step before the next.
void xdotool(std::vector<std::string> args) {
    // The vector is a copy, so the program can be put in front; the xdotool command is then
    // args[1], used in the messages.
    args.insert(args.begin(), "/usr/bin/xdotool");
    EXPECT_EQ(test_run(args).status, 0) << args[1];
    EXPECT_TRUE(test_wait_idle("xdotool " + args[1] + " to be handled"));
}

// Screen position of a point in a cell of the wildcard list: `fy` is the
// fraction of the cell's height from its top.
void cell_on_screen(int row, int column, double fy, int *x, int *y) {
    GtkTreeView *view = GTK_TREE_VIEW(color_dialog_wp_list());
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell;
    // The background area is used here because it fills the row without the gaps around a cell, so
    // `fy` runs over the row's full height.
    gtk_tree_view_get_background_area(view, path, gtk_tree_view_get_column(view, column),
                                      &cell);
    gtk_tree_path_free(path);
    int ox = 0, oy = 0;
    // The bin window's origin on the screen turns its coordinates into those the pointer is moved
    // by. The row has to be scrolled into view for the point to fall on it.
    gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &ox, &oy);
    *x = ox + cell.x + cell.width / 2;
    *y = oy + cell.y + static_cast<int>(cell.height * fy);
}

TEST_F(ColorDialogTest, APatternDraggedWithThePointerMovesToTheOtherGroup) {
    open_dialog();
    set_page(COLOR_BY_WPATTERN);
    add_group({1, 0, 0}, {"*.gz", "b.*"});
    add_group({0, 1, 0}, {"*"});
    GtkWidget *list = color_dialog_wp_list();
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(list); }, 5.0));
    // Adding the last group scrolled to the end, once the list had its
    // size; both rows show from the top.
    ASSERT_TRUE(test_wait_idle("the list to scroll to its end"));
    GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list));
    // Only after the pending scroll to the end has been done, or that scroll would undo this one.
    gtk_adjustment_set_value(adj, 0.0);
    ASSERT_TRUE(test_pump_until([&] { return gtk_adjustment_get_value(adj) == 0.0; }, 5.0));
    ASSERT_TRUE(test_wait_idle("the list to show from the top"));
    int x0, y0, x1, y1;
    cell_on_screen(row_of("*.gz"), 1, 0.5, &x0, &y0);
    // Near the row's top edge, so that the drop counts as before "*" and not after it.
    cell_on_screen(row_of("*"), 1, 0.15, &x1, &y1);
    xdotool({"mousemove", std::to_string(x0), std::to_string(y0)});
    xdotool({"mousedown", "1"});
    // A drag starts once the pointer has moved some distance with the button down, so the way is
    // cut into six moves. The last, with step 6, lands exactly on the target.
    for (int step = 1; step <= 6; step++)
        xdotool({"mousemove", std::to_string(x0 + (x1 - x0) * step / 6),
                 std::to_string(y0 + (y1 - y0) * step / 6)});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(test_pump_until(
        [] {
            return rows() ==
                   std::vector<std::string>{"Group 1",       "b.*",         "(New pattern)",
                                            "Group 2",       "*.gz",        "*",
                                            "(New pattern)", "Other files", "(Default color)"};
        },
        5.0));
    // The release that ended the drag opens nothing.
    ASSERT_TRUE(test_wait_idle("the release that ended the drag to be handled"));
    // The drag ends with a button release over the list, and a release on a cell is also what
    // opens the colour chooser.
    EXPECT_EQ(toplevel_titled("Group Color"), nullptr);
    // And the next click on a swatch works again.
    cell_on_screen(row_of("*.gz"), 0, 0.5, &x0, &y0);
    // The position was worked out anew, since "*.gz" has moved to another row.
    xdotool({"mousemove", std::to_string(x0), std::to_string(y0)});
    xdotool({"click", "1"});
    EXPECT_TRUE(test_pump_until([] { return toplevel_titled("Group Color") != nullptr; }, 5.0));
}

// The colour the dialog shows in the middle of a cell of the wildcard list;
// -1s for a cell scrolled out of sight.
std::vector<int> list_pixel(const Screenshot &shot, int row, int column) {
    GtkTreeView *view = GTK_TREE_VIEW(color_dialog_wp_list());
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell, visible;
    gtk_tree_view_get_background_area(view, path, gtk_tree_view_get_column(view, column),
                                      &cell);
    gtk_tree_path_free(path);
    gtk_tree_view_get_visible_rect(view, &visible);
    // Rows scrolled out above have a negative position here and those below lie past the visible
    // height. Sampling either would read some other part of the dialog.
    if (cell.y + cell.height / 2 < 0 || cell.y + cell.height / 2 >= visible.height)
        return {-1, -1, -1};
    int wx = 0, wy = 0, x = 0, y = 0;
    // Bin window coordinates do not count the list's column headers, if shown, so they are
    // converted to the widget's and then to the dialog's, which the screenshot uses.
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + cell.width / 2,
                                                      cell.y + cell.height / 2, &wx, &wy);
    gtk_widget_translate_coordinates(GTK_WIDGET(view), color_dialog_window(), wx, wy, &x, &y);
    // Keeps the read inside the picture.
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return {-1, -1, -1};
    const unsigned char *p = shot.at(x, y);
    return {p[0], p[1], p[2]};
}

// The tolerance is 8 of 255 per channel. The colours compared with have channels of 51 or more, so
// the -1s that list_pixel gives for a hidden cell do not match them.
bool near_color(const std::vector<int> &c, int r, int g, int b) {
    return std::abs(c[0] - r) <= 8 && std::abs(c[1] - g) <= 8 && std::abs(c[2] - b) <= 8;
}

// A selected row keeps its swatch: it is drawn in the group's colour, as
// are the swatches of the rows not selected.
TEST_F(ColorDialogTest, ASelectedRowKeepsItsGroupsColourAsItsSwatch) {
    open_dialog();
    add_group({1, 0.2f, 0.2f}, {"*.gz", "*.tar"});
    set_page(COLOR_BY_WPATTERN);
    // Takes a new screenshot for each call, so that polling sees later redraws.
    auto pixel = [](int row, int column) {
        return list_pixel(test_screenshot(color_dialog_window()), row, column);
    };
    auto swatch = [&](int row) { return pixel(row, 0); };
    // The group's 0.2 channels come out as 0.2 * 255 = 51.
    auto red = [](const std::vector<int> &c) { return near_color(c, 255, 51, 51); };
    int gz = row_of("*.gz"), tar = row_of("*.tar");
    ASSERT_GE(gz, 0);
    // Both swatches have to be on screen before the selection, or a failure afterwards could not
    // be put down to it.
    ASSERT_TRUE(test_pump_until([&] { return red(swatch(gz)) && red(swatch(tar)); }, 5.0));
    select_row(gz);
    ASSERT_EQ(selected_index(), gz);
    // The selection shows once the list has been drawn again: the
    // pattern's cell turns the selection's colour.
    ASSERT_TRUE(test_pump_until([&] { return pixel(gz, 1) != pixel(tar, 1); }, 5.0));
    std::vector<int> selected = swatch(gz);
    EXPECT_TRUE(red(selected)) << selected[0] << " " << selected[1] << " " << selected[2];
    // The row that is not selected is checked too, as the reference for the same group colour.
    EXPECT_TRUE(red(swatch(tar)));
}

TEST_F(ColorDialogTest, LooksRightOnEveryPage) {
    open_dialog();
    add_group({1, 0.2f, 0.2f}, {"*.gz", "*.tar"});
    add_group({0.2f, 0.2f, 1}, {"*.c"});
    // Indexed by page number, which equals the ColorMode value, and used in the names of the saved
    // pictures.
    const char *names[3] = {"nodetype", "time", "wildcards"};
    for (int page = 0; page < 3; page++) {
        set_page(static_cast<ColorMode>(page));
        // Asks for a new frame, so that the wait below is for a picture of this page and not the
        // one before.
        gtk_widget_queue_draw(color_dialog_window());
        ASSERT_TRUE(test_wait_painted(color_dialog_window()));
        Screenshot shot = test_screenshot(color_dialog_window());
        ASSERT_GT(shot.width, 0);
        test_save_png(shot, test_picture_path(std::string("color-") + names[page]));
        if (page == COLOR_BY_WPATTERN) {
            // The swatches show in their groups' colours, and the last
            // group's header (in sight: the list scrolled to its end)
            // across both columns.
            EXPECT_GT(shot.count(255, 51, 51), 100);
            // Asking for more than 100 pixels of the exact colour rules out a few stray ones from
            // text or blended edges.
            EXPECT_GT(shot.count(51, 51, 255), 100);
            // Sampled in the text column, to show that the header's colour goes beyond the swatch
            // column.
            std::vector<int> header = list_pixel(shot, row_of("Group 2"), 1);
            EXPECT_TRUE(near_color(header, 51, 51, 255))
                << header[0] << " " << header[1] << " " << header[2];
        }
    }
}

}  // namespace
