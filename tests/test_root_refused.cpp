// A root that cannot be shown (missing, not a directory, unreadable) is not
// read, and nothing else is read in its place: the window says so and, with
// no tree yet, opens Change root for the user to choose one; with a tree,
// the tree stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "core/node.h"
#include "core/util.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/dialogs.h"
#include "ui/rescan.h"
#include "ui/window.h"

namespace {

// The shown top-level window titled `title`, or null.
GtkWidget *toplevel_titled(const char *title) {
    GList *all = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = all; l && !found; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return found;
}

std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

class RootRefusedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        test_app_window(MapV);
    }
};

TEST_F(RootRefusedTest, SaidInTheWindowAndNothingElseRead) {
    TempTree t;
    t.file("plain", 10);
    t.dir("locked", 0);
    struct Case {
        const char *name;
        std::string dir;
    };
    std::vector<Case> cases = {{"missing", t.path("missing")}, {"a file", t.path("plain")}};
    // Root reads every directory whatever its mode.
    if (geteuid() != 0) cases.push_back({"unreadable", t.path("locked")});

    // Before the first tree: the user is asked for a root.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = cwd();
        load_root(c.dir.c_str());
        test_pump(0.2);
        EXPECT_EQ(tree_top, nullptr);
        EXPECT_EQ(current_mode, Splash);
        EXPECT_EQ(cwd(), before);
        std::string said = statusbar_shown(SB_RIGHT);
        EXPECT_NE(said.find("Cannot show " + c.dir), std::string::npos) << said;
        GtkWidget *chooser = toplevel_titled("Change Root Directory");
        ASSERT_NE(chooser, nullptr);
        gtk_widget_destroy(chooser);
    }

    // The root the user chooses then is read.
    TempTree good;
    good.file("d/f", 100);
    dialog_change_root_chosen(good.root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    ASSERT_NE(tree_top, nullptr);
    EXPECT_EQ(std::string(node_path(root_dnode())), good.root());
    EXPECT_EQ(toplevel_titled("Change Root Directory"), nullptr);

    // With a tree shown, a root that cannot be shown leaves it as it is.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GNode *top = tree_top;
        dialog_change_root_chosen(c.dir.c_str());
        test_pump(0.2);
        EXPECT_EQ(tree_top, top);
        EXPECT_EQ(std::string(node_path(root_dnode())), good.root());
        EXPECT_NE(statusbar_shown(SB_RIGHT).find("Cannot show"), std::string::npos);
        EXPECT_EQ(toplevel_titled("Change Root Directory"), nullptr);
    }
}

// F5 after the root went away: the tree read before stays, and says why.
TEST_F(RootRefusedTest, ARescanOfARootGoneKeepsTheTree) {
    auto t = std::make_unique<TempTree>();
    t->file("f", 100);
    load_root(t->root().c_str());
    ASSERT_TRUE(test_wait_settled(60.0));
    std::string root = t->root();
    GNode *top = tree_top;
    ASSERT_EQ(chdir("/"), 0);
    t.reset();
    ASSERT_TRUE(rescan_possible());
    rescan_root();
    test_pump(0.2);
    EXPECT_EQ(tree_top, top);
    EXPECT_NE(statusbar_shown(SB_RIGHT).find("Cannot show " + root), std::string::npos)
        << statusbar_shown(SB_RIGHT);
}

}  // namespace
