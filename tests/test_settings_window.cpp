// What a desktop user is told of a settings file that cannot serve: in the
// main window, once, with the damaged file kept; one too large, or no
// regular file at all, is not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/util.h"
#include "tests/capture.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"

namespace {

std::string rc() {
    return std::string(g_get_home_dir()) + "/.brelmrc";
}

const char kDamaged[] = "garbage\n[color]\nmode=time\n";

std::unique_ptr<TempTree> tree;
bool booted = false;
std::string boot_stderr;

// The message windows about the settings, as a person finds them.
std::vector<GtkWidget *> settings_messages() {
    std::vector<GtkWidget *> found;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w; w = w->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Settings") == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found.push_back(GTK_WIDGET(w->data));
    g_list_free(windows);
    return found;
}

// Everything the one settings message says; a failure when there is none
// or more than one.
std::string said() {
    std::vector<GtkWidget *> shown = settings_messages();
    EXPECT_EQ(shown.size(), 1u);
    if (shown.size() != 1) return "";
    std::string text;
    for (const std::string &l : widget_labels(shown[0])) text += l + "\n";
    // A screen reader reads the same.
    for (const std::string &l :
         accessible_names(gtk_widget_get_accessible(shown[0]), ATK_ROLE_LABEL)) {
        if (l.empty()) continue;
        EXPECT_NE(text.find(l), std::string::npos) << l;
    }
    return text;
}

void close_messages() {
    for (GtkWidget *w : settings_messages()) gtk_widget_destroy(w);
    test_wait_settled();
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(std::string(g_get_home_dir()).rfind("/tmp/", 0), 0u) << "not a test home";
        ASSERT_TRUE(g_file_set_contents(rc().c_str(), kDamaged, -1, nullptr));
        test_gtk_init();
        tree = std::make_unique<TempTree>();
        tree->file("a/b", 100);
        boot_stderr = test_stderr_of([] { test_app_boot(tree->root().c_str(), MapV); });
        booted = test_wait_settled(60.0);
    }
    void SetUp() override { ASSERT_TRUE(booted) << "the window did not come up"; }
    void TearDown() override {
        close_messages();
        for (const std::string &name : {rc(), rc() + ".bak"}) {
            struct stat st;
            if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                rmdir(name.c_str());
            else
                unlink(name.c_str());
        }
    }
};

// Read at the start by the colours and by the scan options, the damaged
// file is said once, in the window; saving keeps it, and says so there.
TEST_F(SettingsWindowTest, ADamagedFileIsSaidOnceInTheWindowAndKept) {
    EXPECT_FALSE(contains(boot_stderr, ".brelmrc")) << boot_stderr;
    std::string text = said();
    EXPECT_TRUE(contains(text, rc())) << text;
    EXPECT_TRUE(contains(text, "keeps its default")) << text;
    EXPECT_EQ(color_get_mode(), COLOR_BY_TIMESTAMP) << "what could be read was not used";

    // Read again by another part of the program: nothing new to say.
    color_init();
    EXPECT_EQ(said(), text);

    EXPECT_TRUE(color_write_config());
    EXPECT_EQ(test_file_text(rc() + ".bak"), kDamaged);
    text = said();
    EXPECT_TRUE(contains(text, "kept as " + rc() + ".bak")) << text;
}

// A file far larger than settings can be is not read (the start does not
// wait for it) and is kept whole, by its name only, when settings are
// saved.
TEST_F(SettingsWindowTest, AFileTooLargeIsRefusedAndKeptWhole) {
    std::string big = "[color]\nmode=time\n";
    while (big.size() < 3000000) big += "# a comment line that fills the file up\n";
    ASSERT_TRUE(g_file_set_contents(rc().c_str(), big.data(), big.size(), nullptr));
    std::string err = test_stderr_of(color_init);
    EXPECT_EQ(err, "");
    EXPECT_EQ(color_get_mode(), COLOR_BY_NODETYPE) << "the file was read";
    std::string text = said();
    EXPECT_TRUE(contains(text, rc() + " is larger than a settings file can be")) << text;
    EXPECT_TRUE(contains(text, "not read")) << text;

    EXPECT_TRUE(color_write_config());
    EXPECT_EQ(test_file_text(rc() + ".bak"), big);
    EXPECT_LT(test_file_text(rc()).size(), 100000u);
    EXPECT_TRUE(contains(test_file_text(rc()), "[color]"));
}

// In the settings' place a directory or a FIFO: nothing is read (a FIFO
// would block the start), nothing is written over it, and both are said.
TEST_F(SettingsWindowTest, NoRegularFileInItsPlaceIsSaidAndLeftAlone) {
    struct Case {
        const char *what;
        std::function<void()> make;
        mode_t type;
    };
    const Case cases[] = {
        {"a directory", [] { ASSERT_EQ(mkdir(rc().c_str(), 0755), 0); }, S_IFDIR},
        {"a FIFO", [] { ASSERT_EQ(mkfifo(rc().c_str(), 0600), 0); }, S_IFIFO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        c.make();
        color_init();
        color_init();
        std::string text = said();
        EXPECT_TRUE(contains(text, rc() + ": not a regular file")) << text;
        EXPECT_FALSE(color_write_config());
        text = said();
        EXPECT_TRUE(contains(text, "cannot save the settings in " + rc())) << text;
        struct stat st;
        ASSERT_EQ(lstat(rc().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_NE(access((rc() + ".bak").c_str(), F_OK), 0) << "a copy was made";
    }
}

}  // namespace
