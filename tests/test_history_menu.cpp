// The history's items in the Scan menu of the running window, as a person
// reaches them through the accessibility tree: a whole scan is kept unless
// Keep Scan History is off; History Limits... sets the bounds; both are
// remembered in the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/history.h"
#include "core/node.h"
#include "core/util.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/history_menu.h"
#include "ui/window.h"

namespace {

std::string settings_file() {
    return std::string(g_get_home_dir()) + "/.brelmrc";
}

AtkObject *scan_menu() {
    return accessible_find(gtk_widget_get_accessible(main_window), ATK_ROLE_MENU, "Scan");
}

// The state set comes back as a new reference, so it is released here once the flag has been read.
bool checked(AtkObject *item) {
    AtkStateSet *states = atk_object_ref_state_set(item);
    bool on = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
    g_object_unref(states);
    return on;
}

// Emits the item's activate signal directly, without opening the menu; handlers run before this
// returns, so callers can check the result at once. The assertion on a null item leaves only this
// helper, and the calling test goes on.
void activate(AtkObject *item) {
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(gtk_accessible_get_widget(GTK_ACCESSIBLE(item))));
}

class HistoryMenu : public testing::Test {
protected:
    // Runs once for the suite, so both tests share one window, one tree and one settings file, and
    // the second starts from what the first left. The outcome of the boot is stored for SetUp to
    // assert before each test.
    static void SetUpTestSuite() {
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("a/f", 2000);
        // What the user chose before, which must stay.
        std::ofstream(settings_file()) << "[color]\nmode=time\n";
        test_app_boot(tree->root().c_str(), MapV);
        booted = test_wait_settled(60.0);
    }
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }
    // Waits for the history to finish its pending work before counting, as a scan still being
    // written could be missed.
    static size_t kept() {
        history_wait();
        return history_scans(tree->root()).size();
    }
    static void rescan() {
        load_root(tree->root().c_str());
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    static std::unique_ptr<TempTree> tree;
    static bool booted;
};
std::unique_ptr<TempTree> HistoryMenu::tree;
bool HistoryMenu::booted = false;

TEST_F(HistoryMenu, AWholeScanIsKeptUnlessTheItemIsOff) {
    ASSERT_NE(scan_menu(), nullptr);
    AtkObject *keep = accessible_find(scan_menu(), ATK_ROLE_CHECK_MENU_ITEM, "Keep Scan History");
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE(checked(keep));
    // The one scan kept so far is that of the boot.
    EXPECT_EQ(kept(), 1u);

    activate(keep);
    EXPECT_FALSE(checked(keep));
    std::string saved = test_read_file(settings_file());
    // The match spans the line break, so keep has to be the first key right under its group
    // header.
    EXPECT_NE(saved.find("[history]\nkeep=false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("mode=time"), std::string::npos) << saved;
    rescan();
    // Switching off stops new scans from being added but leaves the earlier one in place, so the
    // count stays at 1.
    EXPECT_EQ(kept(), 1u);

    activate(keep);
    EXPECT_TRUE(checked(keep));
    rescan();
    EXPECT_EQ(kept(), 2u);
}

TEST_F(HistoryMenu, TheLimitsDialogSetsAndRemembersTheBounds) {
    activate(accessible_find(scan_menu(), ATK_ROLE_MENU_ITEM, "History Limits..."));
    GtkWidget *dialog = history_limits_dialog();
    ASSERT_TRUE(test_pump_until([dialog] { return gtk_widget_get_mapped(dialog); }));
    AtkObject *access = gtk_widget_get_accessible(dialog);
    // Each spin button is found by its accessible name, must first show `shown`, and is then given
    // `set`.
    struct Field {
        const char *name;
        int shown, set;
    } fields[] = {
        {"Scans kept of each root:", 10, 2},
        {"Megabytes for each root:", 209, 5},
        {"Megabytes in all:", 1073, 50},
    };
    for (const Field &f : fields) {
        AtkObject *spin = accessible_find(access, ATK_ROLE_SPIN_BUTTON, f.name);
        ASSERT_NE(spin, nullptr) << f.name;
        GtkWidget *widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(spin));
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget)), f.shown) << f.name;
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), f.set);
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_FALSE(gtk_widget_get_visible(dialog));
    // A megabyte is a million bytes here: 5 becomes 5000000 and 50 becomes 50000000. The leading
    // true means keeping is still on.
    EXPECT_EQ(history_limits(), (HistoryLimits{true, 2, 5000000, 50000000}));
    std::string saved = test_read_file(settings_file());
    for (const char *line : {"scansperroot=2", "mbperroot=5", "mbinall=50"})
        EXPECT_NE(saved.find(line), std::string::npos) << saved;
    // The bound holds from the next scan on.
    for (int i = 0; i < 3; i++) rescan();
    // Three rescans exceed the limit of 2 by themselves, so the result does not depend on how many
    // scans were kept before.
    EXPECT_EQ(kept(), 2u);
}

}  // namespace
