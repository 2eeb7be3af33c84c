// "Open", "Open Containing Folder" and "Copy Path" of the context menu, in
// the running main window, on names that mean something to a shell or are
// not UTF-8, with a desktop of the test's own that records what it opens.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "tests/desktop_fixture.h"
#include "tests/menu_events.h"
#include "tests/support.h"
#include "ui/dialogs.h"
#include "ui/node_actions.h"
#include "ui/window.h"

namespace {

// Drives the real context menu of a running window and checks what reaches the desktop, the error
// dialog and the clipboard. The suite setup builds one tree and one desktop and boots the window
// on them once, and the tests share all three. A test finds a node by its relative path, picks a
// menu item by its visible text, then reads back what the desktop recorded, the dialog or the
// clipboard. Since the desktop and its record carry over, the setup before each test puts them
// back to a known state.
std::unique_ptr<TempTree> tree;
std::unique_ptr<TestDesktop> desktop;
bool booted = false;

const char kQuoted[] = "it's \"quoted\" $HOME `x`.txt";
// The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this name has no exact form as a label
// or clipboard text.
const char kOdd[] = "odd \xff\xfe name";
const char kSpacedDir[] = "dir with space";

GNode *node(const std::string &rel) {
    return test_node(*tree, rel);
}

// The path must be absolute, as GLib makes no URI of a relative one. Bytes outside the plain URI
// set are percent-escaped: a space becomes %20 and 0xff becomes %FF, so a name that is not UTF-8
// survives exactly.
std::string uri_of(const std::string &path) {
    char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri;
    g_free(uri);
    return result;
}

// An ASSERT returns from the function it stands in, which is why this helper and choose() return
// void.
void open_menu(GNode *target) {
    GdkEventButton *event = right_press();
    context_menu(target, event);
    gdk_event_free(reinterpret_cast<GdkEvent *>(event));
    ASSERT_NE(context_menu_widget(), nullptr);
}

// Compares the text without its mnemonic underscore. A separator has no label and is passed over;
// the result is null when no item matches. Only the list is freed, the widgets still belong to the
// menu.
GtkWidget *menu_item(const char *shown) {
    GtkWidget *found = nullptr;
    GList *items = gtk_container_get_children(GTK_CONTAINER(context_menu_widget()));
    for (GList *l = items; l; l = l->next) {
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(l->data));
        if (GTK_IS_LABEL(label) && g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), shown) == 0)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(items);
    return found;
}

// The item chosen as a click chooses it: the menu closes, then it acts.
void choose(GNode *target, const char *shown) {
    open_menu(target);
    GtkWidget *item = menu_item(shown);
    ASSERT_NE(item, nullptr) << shown;
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(context_menu_widget()), item, TRUE);
}

class NodeActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before GTK starts, so that settings stay in memory and the user's own are neither
        // read nor changed.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // GIO reads the XDG directories once, at its first look-up.
        desktop = std::make_unique<TestDesktop>();
        desktop->apply();
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("plain.txt", 100);
        tree->file(kQuoted, 200);
        tree->file(std::string(kOdd) + "/inside", 300);
        tree->file(std::string(kSpacedDir) + "/sub/file", 400);
        test_app_boot(tree->root().c_str(), MapV);
        // Kept in a flag so that each test's SetUp can fail with the reason instead of running on
        // a half-started window.
        booted = test_wait_settled(60.0);
    }
    void SetUp() override {
        ASSERT_TRUE(booted) << "the window did not come up";
        // One test switches the handler off, and the desktop is shared.
        desktop->set_handler(true);
        desktop->clear_opened();
    }
    // Also closes what a test that failed half way left open, so the next one starts without a
    // menu or an error dialog.
    void TearDown() override {
        if (GtkWidget *menu = context_menu_widget()) gtk_menu_popdown(GTK_MENU(menu));
        if (GtkWidget *error = node_actions_error()) gtk_widget_destroy(error);
        test_wait_settled();
    }
    // Runs the main loop until something is recorded. After 20 s without it the result is empty,
    // which matches no expected value, as those end in a newline.
    static std::string wait_opened() {
        test_pump_until([] { return !desktop->opened().empty(); }, 20.0);
        return desktop->opened();
    }
};

TEST_F(NodeActionsTest, TheMenuOffersThemWithMnemonicsOfTheirOwn) {
    camera_look_at_auto(root_dnode());
    ASSERT_TRUE(test_wait_settled());
    for (const char *rel : {"plain.txt", kSpacedDir, kOdd}) {
        SCOPED_TRACE(rel);
        open_menu(node(rel));
        for (const char *shown : {"Open", "Open Containing Folder", "Copy Path"})
            EXPECT_NE(menu_item(shown), nullptr) << shown;
        // Every item has its underlined letter, none shared within the menu.
        std::set<guint> keys;
        int items = 0;
        GList *children = gtk_container_get_children(GTK_CONTAINER(context_menu_widget()));
        for (GList *l = children; l; l = l->next) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) continue;
            GtkWidget *label = gtk_bin_get_child(GTK_BIN(l->data));
            guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
            // GTK reports VoidSymbol for a label without a mnemonic.
            EXPECT_NE(key, static_cast<guint>(GDK_KEY_VoidSymbol))
                << gtk_label_get_text(GTK_LABEL(label));
            // Lower case makes O and o the same key. The set drops duplicates, so five items of
            // which two share a letter give four keys and fail the comparison below.
            keys.insert(gdk_keyval_to_lower(key));
            items++;
        }
        g_list_free(children);
        EXPECT_EQ(keys.size(), static_cast<size_t>(items));
        gtk_menu_popdown(GTK_MENU(context_menu_widget()));
    }
}

TEST_F(NodeActionsTest, OpenHandsTheDesktopTheExactName) {
    struct Case {
        std::string rel;
        const char *item;
        std::string expected;  // the path the desktop is asked to open
    };
    const Case cases[] = {
        {kQuoted, "Open", tree->path(kQuoted)},
        {std::string(kOdd) + "/inside", "Open", tree->path(std::string(kOdd) + "/inside")},
        {kSpacedDir, "Open", tree->path(kSpacedDir)},
        {std::string(kSpacedDir) + "/sub/file", "Open Containing Folder",
         tree->path(std::string(kSpacedDir) + "/sub")},
        {kOdd, "Open Containing Folder", tree->root()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel + " / " + c.item);
        // Otherwise the wait would end at once on the record of the case before.
        desktop->clear_opened();
        choose(node(c.rel), c.item);
        std::string opened = wait_opened();
        // One argument, the file's URI (or its path, the desktop's choice).
        EXPECT_TRUE(opened == uri_of(c.expected) + "\n" || opened == c.expected + "\n")
            << opened;
        EXPECT_EQ(node_actions_error(), nullptr);
    }
}

TEST_F(NodeActionsTest, AnErrorNamesWhatNothingCouldOpen) {
    desktop->set_handler(false);
    choose(node(kOdd), "Open");
    GtkWidget *error = node_actions_error();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(error));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(error)), "Open");
    char *secondary = nullptr;
    g_object_get(error, "secondary-text", &secondary, nullptr);
    char *shown = g_filename_display_name(tree->path(kOdd).c_str());
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the displayed path.
    EXPECT_EQ(std::string(secondary).rfind(shown, 0), 0u) << secondary;
    g_free(shown);
    g_free(secondary);
    // A second failure replaces the message.
    g_object_add_weak_pointer(G_OBJECT(error), reinterpret_cast<gpointer *>(&error));
    choose(node("plain.txt"), "Open");
    // The weak pointer turns null only when the first dialog is really gone, not merely hidden.
    EXPECT_EQ(error, nullptr);
    EXPECT_NE(node_actions_error(), nullptr);
}

TEST_F(NodeActionsTest, CopyPathPutsTheNameOnTheClipboard) {
    struct Case {
        std::string rel;
        std::string text;
    };
    char *odd_shown = g_filename_display_name(tree->path(kOdd).c_str());
    const Case cases[] = {
        {kQuoted, tree->path(kQuoted)},
        {kSpacedDir, tree->path(kSpacedDir)},
        // Not UTF-8: the display form, with the replacement characters.
        {kOdd, odd_shown},
    };
    // The cases hold their own std::string copies by now.
    g_free(odd_shown);
    GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel);
        // Emptied first, so that text left by the case before cannot pass for this one's.
        gtk_clipboard_set_text(clipboard, "", -1);
        choose(node(c.rel), "Copy Path");
        char *text = gtk_clipboard_wait_for_text(clipboard);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_TRUE(g_utf8_validate(text, -1, nullptr));
        g_free(text);
    }
    // The file system is only read: nothing was opened.
    EXPECT_EQ(desktop->opened(), "");
}

}  // namespace
