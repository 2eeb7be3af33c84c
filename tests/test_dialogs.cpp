// The context menu, the properties dialog, the change-root dialog and the
// help launcher, in the running main window on trees made by the test.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/paths.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/node_geom.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "tests/desktop_fixture.h"
#include "tests/menu_events.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "tests/x_keys.h"
#include "ui/color_dialog.h"
#include "ui/dialogs.h"
#include "ui/gui.h"
#include "ui/window.h"

// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include <gdk/gdkx.h>

namespace {

// True also for a directory or a /proc entry. access follows symlinks, so a link whose target is
// gone reads as absent, and so does a path that cannot be reached.
bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// getline drops the newline and gives no extra string after a final one: "a\n" yields one line and
// "a\n\n" yields "a" and "". A caller that wants a trailing empty line kept appends "\n" to the
// text first. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What this process's open sockets link to ("socket:[inode]").
std::vector<std::string> open_sockets() {
    std::vector<std::string> sockets;
    DIR *dir = opendir("/proc/self/fd");
    while (struct dirent *entry = readdir(dir)) {
        // readlink writes no terminating null, so the buffer starts zeroed and its last byte is
        // held back from the call.
        char link[256] = {};
        std::string path = std::string("/proc/self/fd/") + entry->d_name;
        // "." and ".." are directories, not links, so readlink fails on them and they drop out
        // here. rfind with position 0 is a prefix test.
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 &&
            std::string(link).rfind("socket:", 0) == 0)
            sockets.push_back(link);
    }
    closedir(dir);
    return sockets;
}

// Every text a person can read in a widget tree, in widget order.
void collect_texts(GtkWidget *widget, std::vector<std::string> *labels,
                   std::vector<std::string> *entries) {
    // The tests compare label texts whole, so a block of several lines in one label counts as one
    // string. Tab labels are internal children of a notebook, which gtk_container_get_children
    // leaves out; notebook_tabs reads those instead.
    if (GTK_IS_LABEL(widget)) labels->push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_ENTRY(widget)) entries->push_back(gtk_entry_get_text(GTK_ENTRY(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        // The list belongs to the caller but the widgets in it do not, so the list alone is freed.
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c; c = c->next)
            collect_texts(GTK_WIDGET(c->data), labels, entries);
        g_list_free(children);
    }
}

// Depth-first search for the first notebook that has pages, returning its tab texts in page order.
// The result is empty when the tree holds none, which is also what keeps the loop below searching.
std::vector<std::string> notebook_tabs(GtkWidget *widget) {
    std::vector<std::string> tabs;
    if (GTK_IS_NOTEBOOK(widget)) {
        GtkNotebook *notebook = GTK_NOTEBOOK(widget);
        for (int i = 0; i < gtk_notebook_get_n_pages(notebook); i++)
            tabs.push_back(gtk_notebook_get_tab_label_text(
                notebook, gtk_notebook_get_nth_page(notebook, i)));
        return tabs;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c && tabs.empty(); c = c->next)
            tabs = notebook_tabs(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return tabs;
}

// Fixture for tests that work in the real window. The window, the tree and the desktop are static,
// so what one test does to the mode, the root or the expanded directories is there for the next.
// Tests therefore set the state they depend on first (ensure_collapsed, look_at) and put back a
// changed mode or root at their end.
class DialogsTest : public ::testing::Test {
protected:
    // Shared by the suites derived from this one: the window is built once.
    static void SetUpTestSuite() {
        // googletest calls this again for a suite derived from this one, such as HelpTest; the
        // tree already being there means the window is up.
        if (tree) return;
        // The file chooser would otherwise try to save its settings through
        // a session bus the test machine lacks.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // GIO reads the XDG directories once, at its first look-up.
        desktop = std::make_unique<TestDesktop>();
        // Has to come before GTK starts and the window boots, or the look-ups would already have
        // used the machine's own directories.
        desktop->apply();
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        // The tests rely on these shapes and sizes: "open" and "nested" hold a subdirectory,
        // "plain" holds one file of 200 bytes and no directory.
        tree->file("open/sub/inside", 300);
        tree->file("plain/only_file", 200);
        tree->file("nested/inner/deep", 700);
        // One byte below and one byte at 1024, to check the rounding of the size text: both are
        // expected to read 1.0 kB, with the exact count beside it.
        tree->file("f1023", 1023);
        tree->file("f1024", 1024);
        tree->symlink("f1023", "link_rel");
        tree->symlink(tree->path("f1024"), "link_abs");
        // The target does not exist, so its absolute form can come from the text alone: "x/.."
        // cancels out and leaves /nonexistent-brelm-target/y.
        tree->symlink("/nonexistent-brelm-target/x/../y", "link_out");
        tree->symlink("nested/inner/deep", "link_deep");
        // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so both the directory's name and
        // the file's name are undecodable.
        tree->file(
            "odd\xff/x\xfe"
            "name",
            10);
        // A relative target counts from the link's own directory, so this one points to the file
        // beside it.
        tree->symlink(
            "x\xfe"
            "name",
            "odd\xff/link");
        test_app_boot(tree->root().c_str(), MapV);
        // A failure is kept in a flag rather than asserted here, so that SetUp can report it for
        // the tests that follow.
        booted = test_wait_settled(60.0);
        if (booted) {
            // Left expanded for the menu test, which expects "Collapse" on this directory.
            colexp(node("open"), COLEXP_EXPAND);
            booted = test_wait_settled();
        }
    }

    // A fatal failure in SetUp makes googletest skip the test's body, so no test runs against a
    // window that is not there.
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }

    // Runs after a failed assertion too, so a dialog or menu left open by one test does not reach
    // the next. The clock goes back to real time before the last wait, because a test may have
    // replaced it.
    void TearDown() override {
        if (GtkWidget *dialog = dialog_properties_window()) gtk_widget_destroy(dialog);
        if (GtkWidget *menu = context_menu_widget()) gtk_menu_popdown(GTK_MENU(menu));
        anim_set_clock(now_seconds);
        test_wait_settled();
    }

    static GNode *node(const std::string &rel) { return test_node(*tree, rel); }
    // Folds the directory and those below it, whatever earlier tests expanded, so a test does not
    // depend on the order of the suite. The helpers that assert return void, as the ASSERT macros
    // require.
    static void ensure_collapsed(const char *rel) {
        if (!view_expanded(node(rel))) return;
        colexp(node(rel), COLEXP_COLLAPSE_RECURSIVE);
        ASSERT_TRUE(test_wait_settled());
    }
    // Waits for the camera to arrive. What the context menu offers depends on which node is being
    // viewed, so the menu tests call this first.
    static void look_at(GNode *target) {
        camera_look_at_auto(target);
        ASSERT_TRUE(test_wait_settled());
    }

    static std::unique_ptr<TempTree> tree;
    static std::unique_ptr<TestDesktop> desktop;
    static bool booted;
};

// These last until the process ends, since no suite tear-down resets them; that is what lets a
// derived suite reuse the window.
std::unique_ptr<TempTree> DialogsTest::tree;
std::unique_ptr<TestDesktop> DialogsTest::desktop;
bool DialogsTest::booted = false;

// The menu depends on three things: whether the node is a directory, whether it is expanded, and
// whether it is the node in view. The steps before the table fix all three.
TEST_F(DialogsTest, ContextMenuOffersWhatSuitsTheNode) {
    ensure_collapsed("nested");
    ensure_collapsed("plain");
    look_at(root_dnode());
    struct Case {
        const char *rel;  // null: the root directory
        std::vector<std::string> labels;
    };
    // "nested" is offered "Expand all" because it holds a directory; "plain" holds just a file, so
    // "Expand" is enough. "open" is already expanded and gets "Collapse" instead. The root is in
    // view, so it has no "Look at".
    const Case cases[] = {
        {"open", {"Collapse", "Look at", "Rescan", "Properties"}},
        {"plain", {"Expand", "Look at", "Rescan", "Properties"}},
        {"nested", {"Expand", "Expand all", "Look at", "Rescan", "Properties"}},
        {"f1023", {"Look at", "Properties"}},
        {nullptr, {"Collapse", "Rescan", "Properties"}},  // the viewed directory
    };
    // Every menu offers these before "Properties".
    const std::vector<std::string> outside = {"Open", "Open Containing Folder", "Copy Path"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel ? c.rel : "root");
        GNode *target = c.rel ? node(c.rel) : root_dnode();
        GdkEventButton *event = right_press();
        context_menu(target, event);
        gdk_event_free(reinterpret_cast<GdkEvent *>(event));
        // A menu came up and not the dialog, even for the root, which is in view. A viewed file
        // behaves otherwise; see RightClickOnTheViewedFileOpensItsProperties.
        EXPECT_EQ(dialog_properties_window(), nullptr);
        std::vector<std::string> got = context_menu_items();
        std::vector<std::string> expected = c.labels;
        // end() - 1 is the place of "Properties", so the common items go in just before it. For
        // f1023 the list becomes Look at, Open, Open Containing Folder, Copy Path, Properties.
        expected.insert(expected.end() - 1, outside.begin(), outside.end());
        EXPECT_EQ(got, expected);
    }
}

// Activates menu items directly instead of clicking them. In the three menus used here the wanted
// action is the first item, as the test above establishes, so the head of the child list is
// enough.
TEST_F(DialogsTest, ContextMenuItemsAct) {
    ensure_collapsed("plain");
    look_at(root_dnode());
    GdkEventButton *event = right_press();
    context_menu(node("plain"), event);
    GtkWidget *first_menu = context_menu_widget();
    GList *items = gtk_container_get_children(GTK_CONTAINER(first_menu));
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));  // "Expand"
    g_list_free(items);
    // Checked before the wait: the directory counts as expanded as soon as the item acts, while
    // the unfolding is still being animated.
    EXPECT_TRUE(view_expanded(node("plain")));
    ASSERT_TRUE(test_wait_settled());

    // A second menu replaces the first.
    g_object_add_weak_pointer(G_OBJECT(first_menu), reinterpret_cast<gpointer *>(&first_menu));
    // The weak pointer sets first_menu to null when the widget is finalized, so the check that
    // follows proves the old menu was destroyed and not merely hidden. The same event serves the
    // three menus and is freed at the end.
    context_menu(node("plain"), event);
    EXPECT_EQ(first_menu, nullptr);
    items = gtk_container_get_children(GTK_CONTAINER(context_menu_widget()));
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));  // "Collapse"
    g_list_free(items);
    EXPECT_FALSE(view_expanded(node("plain")));
    ASSERT_TRUE(test_wait_settled());

    context_menu(node("f1023"), event);
    items = gtk_container_get_children(GTK_CONTAINER(context_menu_widget()));
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));  // "Look at"
    g_list_free(items);
    // The viewed node changes when the flight starts, so there is no need to wait for the camera.
    EXPECT_EQ(view_node, node("f1023"));
    gdk_event_free(reinterpret_cast<GdkEvent *>(event));
}

// With the file itself in view a right click skips the menu and goes straight to the dialog. The
// same kind of file gets a menu while the root is in view.
TEST_F(DialogsTest, RightClickOnTheViewedFileOpensItsProperties) {
    look_at(node("f1024"));
    GdkEventButton *event = right_press();
    context_menu(node("f1024"), event);
    gdk_event_free(reinterpret_cast<GdkEvent *>(event));
    EXPECT_EQ(context_menu_widget(), nullptr);
    GtkWidget *dialog = dialog_properties_window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Properties");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    // The dialog also makes the main window insensitive, apart from being modal. Destroying the
    // dialog by any route has to undo that, or the window would stay dead to input; the last line
    // checks it.
    EXPECT_FALSE(gtk_widget_get_sensitive(main_window));
    gtk_widget_destroy(dialog);
    EXPECT_TRUE(gtk_widget_get_sensitive(main_window));
}

// Depth-first, stopping at the first match; null when the tree has no notebook.
GtkWidget *find_notebook(GtkWidget *widget) {
    if (GTK_IS_NOTEBOOK(widget)) return widget;
    GtkWidget *found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c && !found; c = c->next)
            found = find_notebook(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

// As a person closes it while a screen reader knows its pages: the reader
// asks about the pages again when they report their end, and a directory's
// dialog has two.
TEST_F(DialogsTest, ThePropertiesDialogClosesByItsButtonUnderAScreenReader) {
    dialog_node_properties(node("plain"));
    GtkWidget *dialog = dialog_properties_window();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(notebook_tabs(dialog), (std::vector<std::string>{"General", "Contents"}));
    // The accessible objects are asked for once the dialog is on screen, as a screen reader would
    // meet it.
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(dialog); }));
    AtkObject *notebook = gtk_widget_get_accessible(find_notebook(dialog));
    std::vector<AtkObject *> pages;
    // Each call hands back a reference that the test now owns. Holding them keeps the page objects
    // alive past the dialog's end, which is the situation this test is about; they are released in
    // the last loop.
    for (int i = 0; i < atk_object_get_n_accessible_children(notebook); i++)
        pages.push_back(atk_object_ref_accessible_child(notebook, i));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_STREQ(atk_object_get_name(pages[1]), "Contents");

    GtkWidget *close = widget_find_button(dialog, "Close");
    ASSERT_NE(close, nullptr);
    // The click is delivered before this call returns, so the dialog's end and the main window's
    // state can be checked at once.
    gtk_button_clicked(GTK_BUTTON(close));
    EXPECT_EQ(dialog_properties_window(), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(main_window));
    for (AtkObject *page : pages) g_object_unref(page);
}

// What one node's dialog should show. The captions are a single label, blank lines included, and
// must match exactly. A null size_line means there is no fixed text to compare: a directory's
// total is worked out in the test, and a link's size is not checked.
struct PropertiesCase {
    const char *rel;
    std::vector<std::string> tabs;
    const char *captions;
    const char *size_line;  // the line of the values that holds the size
};

TEST_F(DialogsTest, PropertiesShowTheNodesTexts) {
    const PropertiesCase cases[] = {
        {"f1023",
         {"General"},
         "Type:\n\nLocation:\n\nSize:\nAllocation:\n\nOwner:\nGroup:",
         "1,023 bytes (1.0\u00a0kB)"},
        {"f1024",
         {"General"},
         "Type:\n\nLocation:\n\nSize:\nAllocation:\n\nOwner:\nGroup:",
         "1,024 bytes (1.0\u00a0kB)"},
        {"plain",
         {"General", "Contents"},
         "Type:\n\nLocation:\n\nTotal size:\n\nOwner:\nGroup:",
         nullptr},
        {"link_rel",
         {"General", "Target"},
         "Type:\n\nLocation:\n\nSize:\nAllocation:\n\nOwner:\nGroup:",
         nullptr},
    };
    for (const PropertiesCase &c : cases) {
        SCOPED_TRACE(c.rel);
        GNode *n = node(c.rel);
        dialog_node_properties(n);
        GtkWidget *dialog = dialog_properties_window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(notebook_tabs(dialog), c.tabs);

        std::vector<std::string> labels, entries;
        collect_texts(dialog, &labels, &entries);
        ASSERT_NE(std::find(labels.begin(), labels.end(), c.captions), labels.end());
        // The values differ from machine to machine, so their label is found by the "(uid " it
        // contains rather than by its text.
        auto values_at = std::find_if(labels.begin(), labels.end(), [](const std::string &l) {
            return l.find("(uid ") != std::string::npos;
        });
        ASSERT_NE(values_at, labels.end());
        // The values stand beside their captions, line for line.
        std::string values = *values_at;
        // The added newline keeps an empty last line from being lost by lines_of, so a missing
        // value shows up as a different count.
        std::vector<std::string> lines = lines_of(values + "\n");
        std::vector<std::string> caption_lines = lines_of(std::string(c.captions) + "\n");
        EXPECT_EQ(lines.size(), caption_lines.size()) << values;
        ASSERT_GE(lines.size(), 7u);
        // The location is the directory that holds the node, and the four nodes lie directly in
        // the root.
        EXPECT_EQ(lines[2], tree->root());  // location
        struct stat st;
        // lstat and not stat: for link_rel the dialog describes the link itself, not the file it
        // leads to.
        ASSERT_EQ(lstat(tree->path(c.rel).c_str(), &st), 0);
        if (c.size_line) {
            EXPECT_EQ(lines[4], c.size_line);
        } else if (NODE_IS_DIR(n)) {
            // A directory's total: its own entry and its 200 bytes of files.
            const int64_t total = st.st_size + 200;
            // The directory's own size depends on the file system, so the text is built from it.
            // With 4096 the total is 4296 and a rounded size follows in brackets; with 60 it is
            // 260, below 1000, and the bytes stand alone.
            std::string line = std::string(format_count(total)) + " bytes";
            if (total >= 1000) line += std::string(" (") + format_size(total) + ")";
            EXPECT_EQ(lines[4], line);
        }
        EXPECT_NE(values.find("(uid " + std::to_string(st.st_uid) + ")"), std::string::npos);
        EXPECT_NE(values.find("(gid " + std::to_string(st.st_gid) + ")"), std::string::npos);
        EXPECT_NE(
            std::find(labels.begin(), labels.end(), "Modified:\nStatus changed:\nAccessed:"),
            labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), NODE_NAME(n)), labels.end());
        gtk_widget_destroy(dialog);
        EXPECT_EQ(dialog_properties_window(), nullptr);
    }
}

// This total leaves out the directory's own entry, unlike "Total size:" on the first page, so it
// is exactly the 200 bytes of the one file.
TEST_F(DialogsTest, DirectoryContentsPageTotalsTheSubtree) {
    dialog_node_properties(node("plain"));
    std::vector<std::string> labels, entries;
    collect_texts(dialog_properties_window(), &labels, &entries);
    // The search for the total starts at this heading, so an equal text earlier in the dialog
    // cannot satisfy it.
    auto at = std::find(labels.begin(), labels.end(), "This directory contains:");
    ASSERT_NE(at, labels.end());
    // Below the per-kind counts: the total of the directory's contents.
    EXPECT_NE(std::find(at, labels.end(), "200 bytes"), labels.end());
}

// The page has two fields: the target as the link stores it, and its absolute form. When the link
// already stores an absolute path the second says so instead of repeating it.
TEST_F(DialogsTest, SymlinkTargetPage) {
    struct Case {
        const char *rel;
        std::string target, absolute;
        bool can_look;
    };
    const Case cases[] = {
        {"link_rel", "f1023", tree->path("f1023"), true},
        {"link_abs", tree->path("f1024"), "(same as above)", true},
        {"link_out", "/nonexistent-brelm-target/x/../y", "/nonexistent-brelm-target/y", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel);
        dialog_node_properties(node(c.rel));
        GtkWidget *dialog = dialog_properties_window();
        std::vector<std::string> labels, entries;
        collect_texts(dialog, &labels, &entries);
        EXPECT_EQ(entries, (std::vector<std::string>{c.target, c.absolute}));
        GtkWidget *button = widget_find_button(dialog, "Look at target node");
        ASSERT_NE(button, nullptr);
        // The button works when the target is a node of the loaded tree. The target of link_out
        // lies outside, so its button is there but insensitive.
        EXPECT_EQ(gtk_widget_get_sensitive(button), c.can_look);
        gtk_widget_destroy(dialog);
    }
}

// The target lies two collapsed directories down. The click must close the dialog, expand both
// directories and start the flight, and these are checked before any waiting.
TEST_F(DialogsTest, LookAtTargetUnfoldsItsDirectoriesAndFlies) {
    ensure_collapsed("nested");
    look_at(root_dnode());
    dialog_node_properties(node("link_deep"));
    GtkWidget *dialog = dialog_properties_window();
    GtkWidget *button = widget_find_button(dialog, "Look at target node");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(gtk_widget_get_sensitive(button));
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_EQ(dialog_properties_window(), nullptr);
    EXPECT_TRUE(view_expanded(node("nested")));
    EXPECT_TRUE(view_expanded(node("nested/inner")));
    EXPECT_EQ(view_node, node("nested/inner/deep"));
    ASSERT_TRUE(test_wait_settled());
    // 1.0 is a directory fully unfolded, so the animation has run to its end and did not stop
    // partway.
    EXPECT_EQ(DIR_GEOM(node("nested/inner"))->deployment, 1.0);
    EXPECT_TRUE(gtk_widget_get_sensitive(main_window));
}

// The same link whose target can be reached from MapV in the test above is refused in TreeV while
// a directory on the way is collapsed. link_rel is the contrast: its target lies directly in the
// root and stays on offer.
TEST_F(DialogsTest, TreeVOffersNoTargetFoldedAwayInACollapsedDirectory) {
    ensure_collapsed("nested");
    switch_mode(TreeV);
    ASSERT_TRUE(test_wait_settled());
    struct Case {
        const char *rel;
        bool can_look;
    };
    const Case cases[] = {{"link_deep", false}, {"link_rel", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel);
        dialog_node_properties(node(c.rel));
        GtkWidget *button =
            widget_find_button(dialog_properties_window(), "Look at target node");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(gtk_widget_get_sensitive(button), c.can_look);
        gtk_widget_destroy(dialog_properties_window());
    }
    // The window is shared, and the tests that follow expect MapV.
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled());
}

// How an undecodable byte is drawn is left open: the texts must be valid UTF-8 and hold the
// readable parts of the name.
TEST_F(DialogsTest, NamesThatAreNotUtf8ShowReadably) {
    struct Case {
        const char *rel;
        const char *name_start;  // the shown name begins so and ends "name"
    };
    const Case cases[] = {{"odd\xff/x\xfe"
                           "name",
                           "x"},
                          {"odd\xff/link", "link"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name_start);
        dialog_node_properties(node(c.rel));
        std::vector<std::string> labels, entries;
        collect_texts(dialog_properties_window(), &labels, &entries);
        bool name_shown = false, location_shown = false;
        for (const std::string &text : labels) {
            EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << text;
            // Labels with a line break are passed over, so a block of captions or values is not
            // taken for the name.
            if (text.rfind(c.name_start, 0) == 0 && text.find('\n') == std::string::npos)
                name_shown = true;
            // The directory's name is readable up to its last byte, so the location is matched as
            // far as "/odd".
            if (text.find(tree->root() + "/odd") != std::string::npos) location_shown = true;
        }
        EXPECT_TRUE(name_shown);
        EXPECT_TRUE(location_shown);
        // The link's target texts name the odd file.
        for (const std::string &text : entries) {
            // The first case is a plain file without target fields, so this loop has texts to
            // check for the link alone.
            EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << text;
            EXPECT_NE(text.find("name"), std::string::npos) << text;
        }
        gtk_widget_destroy(dialog_properties_window());
    }
}

// A fake browser on PATH: records its arguments, reports the process that
// started it and its open files, then waits for the test's go-ahead. The
// program counts as the one in the build tree, so it finds the page there.
class HelpTest : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        if (IsSkipped()) return;
        bin = std::make_unique<TempTree>();
        // An unset PATH is remembered as an empty string, because a std::string cannot be built
        // from null.
        saved_path = getenv("PATH") ? getenv("PATH") : "";
        // The test's own directory comes first, so its fake programs win over installed ones. The
        // system directories stay because the fakes themselves run sleep and readlink.
        setenv("PATH", (bin->root() + ":/usr/bin:/bin").c_str(), 1);
        desktop->set_handler(true);
        desktop->clear_opened();
        paths_set_program(BRELM_BINARY);
    }
    // Creating "release" frees fake browsers that are still polling for it, so a test that stopped
    // early does not leave them waiting. The check on bin covers a SetUp that ended before making
    // it. The base class goes last and puts the clock back.
    void TearDown() override {
        test_clock_stop_watchdog();
        if (bin) {
            std::ofstream(bin->path("release")).put('\n');
            setenv("PATH", saved_path.c_str(), 1);
        }
        paths_set_program(nullptr);
        if (GtkWidget *notice = dialog_help_notice()) gtk_widget_destroy(notice);
        if (GtkWidget *error = dialog_help_error()) gtk_widget_destroy(error);
        DialogsTest::TearDown();
    }

    // Writes a shell script that leaves its traces in the bin directory. The first one started
    // records its parent's process id, and later ones leave that file alone. Open files are
    // overwritten per run, while the name and arguments are appended to "calls", one per line. It
    // then polls for "release" at most 400 times 0.05 s, about 20 seconds, and exits with the
    // given status, which decides whether the launcher tries its next command.
    void fake_program(const std::string &name, int status) {
        std::string d = bin->root();
        std::ofstream script(bin->path(name));
        script << "#!/bin/sh\n"
               << "[ -e " << d << "/parent ] || echo $PPID > " << d << "/parent\n"
               << "for f in /proc/$$/fd/*; do readlink $f; done > " << d << "/fds\n"
               << "echo " << name << " >> " << d << "/calls\n"
               << "for a in \"$@\"; do echo \"$a\"; done >> " << d << "/calls\n"
               << "n=0; while [ ! -e " << d << "/release ] && [ $n -lt 400 ]; do sleep 0.05; "
               << "n=$((n+1)); done\n"
               << "exit " << status << "\n";
        // Closing flushes the script to disk before anything can run it. The stream creates the
        // file without execute permission, hence the chmod.
        script.close();
        chmod(bin->path(name).c_str(), 0755);
    }

    // An install moved to a directory whose name means something to the
    // shell and is not UTF-8; returns its help page.
    std::string relocated_install() {
        // Quote, blanks, $HOME and backticks would each change the command if the path reached a
        // shell unescaped, and \xff tests that it is handled as bytes and not as text.
        const std::string dir = "it's $HOME `x` \xff";
        std::string prefix = bin->path(dir);
        std::string page = prefix + "/share/brelm/brelm.html";
        bin->file(dir + "/share/brelm/brelm.html", 100);
        // An empty file is enough: the program is not run, its path just tells where to look for
        // ../share/brelm/brelm.html.
        bin->file(dir + "/bin/brelm", 0);
        paths_set_program((prefix + "/bin/brelm").c_str());
        return page;
    }

    // Needs an absolute path. Bytes that are not allowed in a URI come out percent-encoded, so the
    // result is plain ASCII even for the odd directory above.
    static std::string uri_of(const std::string &path) {
        char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string result = uri;
        g_free(uri);
        return result;
    }

    std::unique_ptr<TempTree> bin;
    std::string saved_path;
};

TEST_F(HelpTest, F1OpensTheBuildTreesPageThroughTheDesktopsHandler) {
    fake_program("netscape", 0);
    // Resolves links, so the expected page lies beside the real program. The buffer comes from
    // malloc and is released with free, not g_free.
    char *build_dir = realpath(BRELM_BINARY, nullptr);
    ASSERT_NE(build_dir, nullptr);
    std::string page = std::string(build_dir);
    free(build_dir);
    // Cuts off the program's name: /build/brelm gives /build/data/brelm.html.
    page = page.substr(0, page.rfind('/')) + "/data/brelm.html";
    EXPECT_EQ(test_read_file(page), test_read_file(BRELM_SOURCE_DIR "/data/brelm.html"));

    // F1 as a person presses it, through the X server.
    test_x_press_until(gdk_x11_window_get_xid(gtk_widget_get_window(main_window)), "F1", [&] {
        return test_pump_until([&] { return !desktop->opened().empty(); }, 5.0);
    });
    std::vector<std::string> opened = lines_of(desktop->opened());
    ASSERT_FALSE(opened.empty()) << "F1 opened nothing";
    // The desktop hands its handler the file's URI or its path.
    for (const std::string &target : opened)
        EXPECT_TRUE(target == uri_of(page) || target == page) << target;
    GtkWidget *notice = dialog_help_notice();
    ASSERT_NE(notice, nullptr);
    std::vector<std::string> labels, entries;
    collect_texts(notice, &labels, &entries);
    // The whole label list is compared, so the notice holds this one text and nothing else to
    // read.
    EXPECT_EQ(labels, std::vector<std::string>{"Launching help browser . . ."});
    EXPECT_EQ(dialog_help_error(), nullptr);
    EXPECT_FALSE(exists(bin->path("calls"))) << "the browser command ran as well";
}

// Goes through the command's chain. With status 0 the first netscape call succeeds and ends it.
// With status 1 both netscape calls fail and the command goes on to xterm with lynx, whose fake
// succeeds.
TEST_F(HelpTest, WithoutAHandlerLaunchesTheBrowserCommandWithoutWaitingAndFallsBack) {
    desktop->set_handler(false);
    // The URI is percent-encoded, so the odd directory name reaches the browser as a single
    // argument on a single line of "calls".
    const std::string url = uri_of(relocated_install());
    struct Case {
        int netscape_status;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {"netscape", "-noraise", "-remote", "openURL(" + url + ",new-window)"}},
        {1,
         {"netscape", "-noraise", "-remote", "openURL(" + url + ",new-window)", "netscape",
          "-no-about-splash", "-dont-save-geometry-prefs", url, "xterm", "-title", "brelm help",
          "-e", "lynx", url}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.netscape_status);
        // Traces of the earlier round would spoil this one: an old "parent" would be kept, "calls"
        // would grow on, and an old "release" would let the browser run without blocking.
        for (const char *f : {"parent", "calls", "fds", "release"})
            unlink(bin->path(f).c_str());
        fake_program("netscape", c.netscape_status);
        fake_program("xterm", 0);

        dialog_help();
        // The browser is blocked until released, so the launcher did not
        // wait for it.
        ASSERT_TRUE(test_pump_until([&] { return exists(bin->path("calls")); }));
        // The launch returned while the fake browser was still held, since nothing has released it
        // yet.
        EXPECT_FALSE(exists(bin->path("release")));
        std::ofstream(bin->path("release")).put('\n');

        // The recorded parent is the process that ran the command. An exited child keeps its /proc
        // entry until it is waited for, so the entry's disappearance shows that it was reaped.
        std::string proc = "/proc/" + lines_of(test_read_file(bin->path("parent")))[0];
        ASSERT_TRUE(test_pump_until([&] {
            std::string calls = test_read_file(bin->path("calls"));
            // Waits for both: the full number of lines, since the later commands add theirs one
            // after another, and the end of the process. The exact contents are compared
            // afterwards.
            return lines_of(calls).size() >= c.calls.size() && !exists(proc);
        })) << "the child was not reaped";
        EXPECT_EQ(lines_of(test_read_file(bin->path("calls"))), c.calls);
        EXPECT_EQ(dialog_help_error(), nullptr);

        // The browser holds none of the parent's sockets, the X connection
        // among them.
        std::vector<std::string> parent_sockets = open_sockets();
        // With an empty list the comparison below would pass without testing anything.
        ASSERT_FALSE(parent_sockets.empty());
        for (const std::string &fd : lines_of(test_read_file(bin->path("fds"))))
            EXPECT_EQ(std::find(parent_sockets.begin(), parent_sockets.end(), fd),
                      parent_sockets.end())
                << fd;
        if (GtkWidget *notice = dialog_help_notice()) gtk_widget_destroy(notice);
    }
    // With the handler switched off, neither round went through the desktop.
    EXPECT_TRUE(desktop->opened().empty());
}

// Two ways to fail, with different messages: the page is there but no program can open it, or the
// page is missing. In both the error gives the path.
TEST_F(HelpTest, AnErrorNamesThePageWhenNothingCanOpenIt) {
    desktop->set_handler(false);
    // Neither browser of the command exists.
    setenv("PATH", bin->root().c_str(), 1);
    struct Case {
        bool page_installed;
        std::string message, location;
    };
    const Case cases[] = {
        {true, "No program could open the help page.", ""},
        {false, "The help page cannot be found.", BRELM_HELPDIR "/brelm.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::string location = c.location;
        if (c.page_installed) {
            // The path holds a byte that is not UTF-8, so the dialog can show only its display
            // form, and the expected text is converted the same way.
            char *shown = g_filename_display_name(relocated_install().c_str());
            location = shown;
            g_free(shown);
        } else {
            ASSERT_FALSE(exists(location)) << "a copy installed here hides the missing page";
            // No such program is on disk, so there is no page near it and the search ends at the
            // compiled-in help directory.
            paths_set_program(bin->path("bare/bin/brelm").c_str());
        }
        dialog_help();
        // The failure is known once the launched command has ended, so the error appears some time
        // after dialog_help returns.
        ASSERT_TRUE(test_pump_until([] { return dialog_help_error() != nullptr; }));
        GtkWidget *error = dialog_help_error();
        EXPECT_TRUE(gtk_widget_get_visible(error));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(error)), GTK_WINDOW(main_window));
        std::vector<std::string> labels, entries;
        collect_texts(error, &labels, &entries);
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.message), labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), location), labels.end());
        // The notice keeps its time; the error is a window of its own.
        EXPECT_NE(dialog_help_notice(), nullptr);

        GtkWidget *close = widget_find_button(error, "Close");
        ASSERT_NE(close, nullptr);
        gtk_button_clicked(GTK_BUTTON(close));
        EXPECT_EQ(dialog_help_error(), nullptr);
        // Closed by hand so that the next round's check finds its own notice and not this one.
        gtk_widget_destroy(dialog_help_notice());
    }
}

// Timeline on the frozen clock: the first notice opens at 0 and would close at 4. The second opens
// at 2, replaces it, and is due at 6. It must still be there at 5.9 and be gone at 6.1.
TEST_F(HelpTest, NoticeClosesAfterFourSecondsAndASecondOneReplacesIt) {
    fake_program("netscape", 0);
    // Made beforehand, so the fake browser exits at once instead of waiting.
    std::ofstream(bin->path("release")).put('\n');
    ASSERT_TRUE(test_wait_settled());
    // From here time moves through test_clock_advance alone. The wait above comes first, so that
    // no animation is still under way when the clock stops.
    test_clock_freeze();

    dialog_help();
    GtkWidget *first = dialog_help_notice();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(first)), "Help");
    std::vector<std::string> labels, entries;
    collect_texts(first, &labels, &entries);
    EXPECT_EQ(labels, std::vector<std::string>{"Launching help browser . . ."});
    // The main window carries this data while a notice is open; the check near the end shows that
    // closing the notice clears it.
    EXPECT_NE(g_object_get_data(G_OBJECT(main_window), "gui_glyph"), nullptr);
    g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer *>(&first));

    test_clock_advance(2.0);
    // Advancing the clock closes nothing by itself; the pass is what acts on the deadlines that
    // are due.
    anim_idle_pass();
    EXPECT_NE(first, nullptr);
    dialog_help();
    GtkWidget *second = dialog_help_notice();
    EXPECT_EQ(first, nullptr) << "the earlier notice stays open";
    ASSERT_NE(second, nullptr);
    g_object_add_weak_pointer(G_OBJECT(second), reinterpret_cast<gpointer *>(&second));

    test_clock_advance(3.9);
    anim_idle_pass();
    // At 5.9 the first notice's deadline of 4 has long passed, so the old timeout did not carry
    // over to the new window.
    EXPECT_NE(second, nullptr) << "the second notice closed early";
    test_clock_advance(0.2);
    anim_idle_pass();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(dialog_help_notice(), nullptr);
    EXPECT_EQ(g_object_get_data(G_OBJECT(main_window), "gui_glyph"), nullptr);
    EXPECT_FALSE(test_clock_stalled())
        << "the second request waited for the first notice to expire";
}

// Replaces the tree the other tests use, then restores it.
// Without a window manager GTK places dialogs itself: each must show
// whole within the monitor's work area, centred on the main window as far
// as the work area lets it.
TEST_F(DialogsTest, DialogsFitTheScreenCentredOnTheMainWindow) {
    // A dialog is opened by its function and then found by its title, since the opening functions
    // hand back no widget here.
    struct Case {
        const char *title;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Change Root Directory", [] { dialog_change_root(); }},
        {"Properties", [] { dialog_node_properties(node("open/sub/inside")); }},
        {"Color Setup", [] { dialog_color_setup(); }},
    };
    GdkWindow *main_gdk = gtk_widget_get_window(main_window);
    GdkRectangle main_frame;
    // Frame extents include the decorations of a window manager if there is one, so the main
    // window and the dialogs are measured alike.
    gdk_window_get_frame_extents(main_gdk, &main_frame);
    GdkRectangle area;
    gdk_monitor_get_workarea(
        gdk_display_get_monitor_at_window(gdk_window_get_display(main_gdk), main_gdk), &area);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        c.open();
        GtkWidget *dialog = toplevel_titled(c.title);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(dialog); }));
        GdkRectangle r;
        // Where the X server has it, once it stopped moving.
        ASSERT_TRUE(test_pump_until([&] {
            // Takes the position, makes a round trip to the X server, handles the waiting events
            // and takes it again. Two equal readings mean the dialog has come to rest; otherwise
            // the outer pump tries again.
            GdkRectangle before;
            gdk_window_get_frame_extents(gtk_widget_get_window(dialog), &before);
            gdk_display_sync(gdk_window_get_display(main_gdk));
            test_pump_until([] { return !gtk_events_pending(); }, 2.0);
            gdk_window_get_frame_extents(gtk_widget_get_window(dialog), &r);
            return gdk_rectangle_equal(&before, &r);
        }));
        EXPECT_GE(r.x, area.x);
        EXPECT_GE(r.y, area.y);
        EXPECT_LE(r.x + r.width, area.x + area.width) << r.width << " wide";
        EXPECT_LE(r.y + r.height, area.y + area.height) << r.height << " high";
        // Half the difference in width goes on either side: a main window at x 100 and 800 wide
        // puts a dialog 400 wide at 300. A dialog wider than the main window gives a negative
        // share and starts further left.
        int want_x = main_frame.x + (main_frame.width - r.width) / 2;
        int want_y = main_frame.y + (main_frame.height - r.height) / 2;
        // Where centring would push the dialog past an edge of the work area, the nearest position
        // that still fits is the expected one.
        want_x = std::clamp(want_x, area.x, area.x + area.width - r.width);
        want_y = std::clamp(want_y, area.y, area.y + area.height - r.height);
        // Halving an odd difference loses half a pixel, so one pixel either way is accepted.
        EXPECT_NEAR(r.x, want_x, 1);
        EXPECT_NEAR(r.y, want_y, 1);
        gtk_widget_destroy(dialog);
        test_wait_settled();
    }
}

TEST_F(DialogsTest, ChangeRootLoadsTheChosenTreeInTheSameMode) {
    dialog_change_root();
    GtkWidget *selector = toplevel_titled("Change Root Directory");
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(selector)));
    EXPECT_FALSE(gtk_widget_get_sensitive(main_window));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(gui_filesel_chooser(selector))),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // Cancelling closes the dialog, gives the main window back and leaves the loaded tree as it
    // was.
    gtk_dialog_response(GTK_DIALOG(selector), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(toplevel_titled("Change Root Directory"), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(main_window));
    EXPECT_STREQ(node_path(root_dnode()), tree->root().c_str());

    TempTree other;
    other.file("elsewhere/file", 5000);
    // Ignored while a scan runs.
    current_mode = Splash;
    // The mode is set by hand to stand for a running scan. The choice is dropped and not queued,
    // as the root is still the old one once the mode is back.
    dialog_change_root_chosen(other.root().c_str());
    current_mode = MapV;
    EXPECT_STREQ(node_path(root_dnode()), tree->root().c_str());

    dialog_change_root_chosen(other.root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_STREQ(node_path(root_dnode()), other.root().c_str());
    EXPECT_NE(node_by_path(other.path("elsewhere/file").c_str()), nullptr);
    // The mode in use before the load must return once the new tree is up.
    EXPECT_EQ(current_mode, MapV);

    // The other tests look up nodes in the shared tree, and the one loaded now ends with this
    // test.
    dialog_change_root_chosen(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_STREQ(node_path(root_dnode()), tree->root().c_str());
}

// Every name below `dir`, with its type, as the disk has them.
std::vector<std::string> disk_listing(const std::string &dir) {
    // nftw passes its callback no argument of the caller's, so the callback reaches the result
    // through this static pointer. The function must therefore not run twice at the same time.
    static std::vector<std::string> *out;
    std::vector<std::string> names;
    out = &names;
    // FTW_PHYS reports links as links instead of following them, and the walk keeps at most 16
    // descriptors open. The listing includes the directory itself.
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *st, int, struct FTW *) {
            // The trailing slash makes a directory differ from a file of the same name, so a
            // change of type shows up in a comparison.
            out->push_back(std::string(path) + (S_ISDIR(st->st_mode) ? "/" : ""));
            return 0;
        },
        16, FTW_PHYS);
    // The walk follows the order of the disk, which may change; sorted, two listings can be
    // compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// The chooser's message line: what it says when a choice cannot be taken.
std::string chooser_message(GtkWidget *dialog) {
    // Stays empty when no label carries such a message. If several do, the last one counts.
    std::string said;
    for (const std::string &l : widget_labels(dialog))
        if (l.find("does not exist") != std::string::npos ||
            l.find("not a directory") != std::string::npos)
            said = l;
    return said;
}

// Typed into the chooser's location field as a person types, Return on a
// name that does not exist (as typed, or as the completion made it) makes
// nothing on disk: the dialog says so and stays open.
TEST_F(DialogsTest, ChangeRootNeverCreatesADirectory) {
    TempTree other;
    other.dir("big/d00");
    other.dir("big/d01");
    other.file("big/file", 10);
    // Taken before the dialog opens. Comparing the whole listing afterwards also catches a
    // directory made under an unexpected name.
    const std::vector<std::string> before = disk_listing(other.root());
    struct Case {
        const char *typed;
        const char *completed;  // what the field then holds
        const char *missing;
    };
    // In "big/" the directories d00 and d01 share the start "d0", so completion produces a name
    // that does not exist itself. In the second case the first part is already missing, so nothing
    // is completed and the message must name that part.
    const Case cases[] = {
        {"big/", "big/d0", "big/d0"},
        {"nothere/deeper", "nothere/deeper", "nothere"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        dialog_change_root();
        GtkWidget *dialog = toplevel_titled("Change Root Directory");
        ASSERT_NE(dialog, nullptr);
        std::vector<GtkWidget *> choosers;
        widget_collect(dialog, GTK_TYPE_FILE_CHOOSER_WIDGET, &choosers);
        ASSERT_EQ(choosers.size(), 1u);
        GtkFileChooser *chooser = GTK_FILE_CHOOSER(choosers[0]);
        EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
        gtk_file_chooser_set_current_folder(chooser, other.root().c_str());
        // The chooser loads a folder in the background. Typing before it has arrived would be
        // completed against the wrong place.
        ASSERT_TRUE(test_pump_until([&] {
            char *folder = gtk_file_chooser_get_current_folder(chooser);
            bool there = folder && other.root() == folder;
            g_free(folder);
            return there && gtk_widget_get_mapped(dialog);
        }));
        // Control+L moves the chooser to its location field, which then has the focus; that is how
        // the test gets hold of the entry.
        x_key_on(dialog, GDK_KEY_l, GDK_CONTROL_MASK);
        GtkWidget *field = gtk_window_get_focus(GTK_WINDOW(dialog));
        ASSERT_TRUE(GTK_IS_ENTRY(field));
        gtk_entry_set_text(GTK_ENTRY(field), "");
        // Typed key by key, because it is the keystrokes that set off the completion. A letter is
        // its own keysym name, but the slash is named "slash" and needs its constant.
        for (const char *p = c.typed; *p; p++) {
            char name[2] = {*p, 0};
            x_key_on(dialog, *p == '/' ? GDK_KEY_slash : XStringToKeysym(name));
        }
        // The completion fills in what the names below have in common.
        EXPECT_TRUE(test_pump_until(
            [&] { return std::string(gtk_entry_get_text(GTK_ENTRY(field))) == c.completed; },
            10.0))
            << gtk_entry_get_text(GTK_ENTRY(field));
        x_key_on(dialog, GDK_KEY_Return);
        test_wait_idle("the chooser's answer to Return");
        // And again by the button, had Return done nothing.
        if (toplevel_titled("Change Root Directory") == dialog) {
            gtk_button_clicked(GTK_BUTTON(widget_find_button(dialog, "OK")));
            test_wait_idle("the chooser's answer to OK");
        }
        EXPECT_FALSE(exists(other.path(c.missing))) << "the chooser made " << c.missing;
        EXPECT_EQ(disk_listing(other.root()), before);
        ASSERT_EQ(toplevel_titled("Change Root Directory"), dialog)
            << "the dialog closed on a name that does not exist";
        // The message must name the part that is missing, not merely say that something went
        // wrong.
        EXPECT_NE(chooser_message(dialog).find(c.missing), std::string::npos)
            << "the dialog says nothing of " << c.missing << ": " << chooser_message(dialog);
        // Looks the same text up among the accessible labels, so the message is readable there as
        // well as on screen.
        AtkObject *said = accessible_find(gtk_widget_get_accessible(dialog), ATK_ROLE_LABEL,
                                          chooser_message(dialog));
        EXPECT_NE(said, nullptr) << "a screen reader cannot read the message";
        EXPECT_STREQ(node_path(root_dnode()), tree->root().c_str());
        gtk_widget_destroy(dialog);
        test_wait_settled();
    }
    // An existing directory typed in is taken.
    dialog_change_root();
    GtkWidget *dialog = toplevel_titled("Change Root Directory");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test_pump_until([&] { return gtk_widget_get_mapped(dialog); }));
    x_key_on(dialog, GDK_KEY_l, GDK_CONTROL_MASK);
    GtkWidget *field = gtk_window_get_focus(GTK_WINDOW(dialog));
    ASSERT_TRUE(GTK_IS_ENTRY(field));
    // This time the whole path is put in at once and the cursor moved to its end (-1), since
    // completion is not what is tested here.
    gtk_entry_set_text(GTK_ENTRY(field), other.path("big/d01").c_str());
    gtk_editable_set_position(GTK_EDITABLE(field), -1);
    x_key_on(dialog, GDK_KEY_Return);
    // The dialog closing is waited for first, then the load it started; the root is compared after
    // both.
    ASSERT_TRUE(test_pump_until([] { return !toplevel_titled("Change Root Directory"); }));
    ASSERT_TRUE(test_wait_settled(60.0));
    EXPECT_STREQ(node_path(root_dnode()), other.path("big/d01").c_str());
    // Taking an existing directory must leave the disk unchanged too.
    EXPECT_EQ(disk_listing(other.root()), before);
    // Brings the shared tree back for later tests before the temporary one goes away with this
    // test.
    load_root(tree->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
}

}  // namespace
