// The colours the user set up come back at the next start: ~/.brelmrc read
// with its sections and defaults, written back by OK in the colour setup
// dialog, damaged files read as far as they can be, warned about once and
// kept. The test program runs with a home directory of its own
// (tests/with_x.sh), and a start is color_init reading the file again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/util.h"
#include "tests/capture.h"
#include "tests/color_fixtures.h"
#include "tests/support.h"
#include "ui/color_dialog.h"

namespace {

// GLib takes the home directory from HOME, which is how the run can be pointed at a directory of
// its own. Every path in these tests is built on this one.
std::string home() {
    return g_get_home_dir();
}
std::string rc() {
    return home() + "/.brelmrc";
}

// The ASSERT only leaves this helper, not the test that called it; a failed write is recorded as a
// fatal failure while the caller runs on. Passing the size keeps the bytes exact, with no reliance
// on a terminating zero.
void write_file(const std::string &path, const std::string &text) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), text.size(), nullptr));
}

// Counts newline characters, so a last line without one does not count: "a\nb" gives 1, and an
// empty text gives 0.
int lines(const std::string &text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Channels are compared with a tolerance because they are fractions that may have gone through
// text and back. The name in what tells which colour differed, since the reported line is always
// one of these three.
void expect_color(const RGBcolor &actual, const RGBcolor &expected, const std::string &what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-6) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-6) << what;
}

// Holds its own strings, so a Group stays valid after the config it was read from has been freed.
// The tests compare across a restart this way.
struct Group {
    RGBcolor color;
    std::vector<std::string> patterns;
};

// Walks the outer list of groups and the inner list of patterns in order, so results can be
// compared by index. A null list is GLib's empty list: a group without patterns gives an empty
// vector, and a config without groups gives an empty result.
std::vector<Group> groups_of(const ColorConfig &c) {
    std::vector<Group> out;
    for (GList *g = c.by_wpattern.wpgroup_list; g; g = g->next) {
        auto *group = static_cast<WildcardGroup *>(g->data);
        Group copy{group->color, {}};
        for (GList *p = group->wp_list; p; p = p->next)
            copy.patterns.push_back(static_cast<char *>(p->data));
        out.push_back(copy);
    }
    return out;
}

// The defaults every start without settings gets.
void expect_defaults_but(const ColorConfig &c, const std::string &kept) {
    // The setting named by kept is the one the file did supply, so its check is left out here and
    // made by the caller. An empty string leaves nothing out, and every default is checked.
    for (const KindColor &k : default_kind_colors)
        if (kept != "directory" || k.kind != NodeKind::directory)
            expect_color(c.by_nodetype[static_cast<int>(k.kind)], k.color,
                         node_kind_names[static_cast<int>(k.kind)]);
    if (kept != "mode") {
        EXPECT_EQ(color_get_mode(), COLOR_BY_NODETYPE);
    }
    if (kept != "spectrum") {
        EXPECT_EQ(c.by_timestamp.spectrum_type, SPECTRUM_RAINBOW);
    }
    EXPECT_EQ(c.by_timestamp.timestamp_type, TIMESTAMP_MODIFY);
    if (kept != "period") {
        // The default period is a week in seconds: 7 * 24 * 3600 = 604800. Only the distance
        // between the two times is fixed, as the times themselves move with the clock.
        EXPECT_EQ(c.by_timestamp.new_time - c.by_timestamp.old_time, 604800);
    }
    expect_color(c.by_timestamp.old_color, rgb(0, 0, 0xFF), "old colour");
    expect_color(c.by_timestamp.new_color, rgb(0xFF, 0, 0), "new colour");
    EXPECT_EQ(g_list_length(c.by_wpattern.wpgroup_list), 6u) << "the usual groups";
    expect_color(c.by_wpattern.default_color, rgb(0xFF, 0xFF, 0xA0), "default colour");
}

// A start: the colour module reads the settings file.
std::string start(ColorConfig *config) {
    // The file is read first and the result fetched afterwards; the returned text is what the
    // reading printed to stderr, empty for a silent start. The filled config belongs to the
    // caller, who frees it before starting with it again.
    std::string err = test_stderr_of(color_init);
    color_get_config(config);
    return err;
}

// Each test begins without a settings file and with a zeroed config. Tests that go through several
// cases call SetUp themselves to get the same clean state for each case.
class ConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test_gtk_init()); }
    void SetUp() override {
        // Never the user's own settings.
        const char *real = g_get_user_name();
        // rfind with position 0 matches only at the beginning, so this asks for a path under
        // /tmp/. On failure the ASSERT leaves SetUp before the loop below can delete anything.
        ASSERT_EQ(home().rfind("/tmp/", 0), 0u) << home() << " for " << real;
        for (const char *name : {"/.brelmrc", "/.brelmrc.bak"}) unlink((home() + name).c_str());
    }
    // Runs after a test cut short by an ASSERT too, so nothing leaks then. Many tests have already
    // freed config by this point, so color_config_free has to accept one that it emptied before.
    void TearDown() override { color_config_free(&config); }
    // Zeroed so that TearDown finds empty lists even when a test stops before its first start.
    ColorConfig config{};
};

TEST_F(ConfigTest, AStartReadsEverySettingOfTheFile) {
    write_file(rc(),
               "# written by hand\n"
               "[color]\nmode=wpattern\n"
               "[color/nodetype]\ndirectory=#102030\nsymlink=#abcdef\n"
               "[color/timestamp]\nspectrumtype=gradient\ntimestamptype=attribchange\n"
               "period=3600\noldcolor=#00FF00\nnewcolor=#FFFFFF\n"
               "[color/wpattern]\ndefaultcolor=#123456\n"
               "[color/wpattern/group 1]\ncolor=#FF0000\nwp=*.gz;*.tgz;\n"
               "[color/wpattern/group 2]\ncolor=#00FF00\nwp=*.c\n");
    // The newer end of the time range is not in the file but taken from the clock during the
    // start. The test therefore notes the time on both sides and expects new_time between them;
    // the older end lies period seconds before it.
    time_t before = time(nullptr);
    EXPECT_EQ(start(&config), "");
    time_t after = time(nullptr);

    EXPECT_EQ(color_get_mode(), COLOR_BY_WPATTERN);
    expect_color(config.by_nodetype[int(NodeKind::directory)], rgb(0x10, 0x20, 0x30), "dir");
    expect_color(config.by_nodetype[int(NodeKind::symlink)], rgb(0xAB, 0xCD, 0xEF), "link");
    // A kind the section does not mention keeps its default, although other kinds in the same
    // section were set.
    expect_color(config.by_nodetype[int(NodeKind::regularfile)], rgb(0xFF, 0xFF, 0xA0), "file");
    EXPECT_EQ(config.by_timestamp.spectrum_type, SPECTRUM_GRADIENT);
    EXPECT_EQ(config.by_timestamp.timestamp_type, TIMESTAMP_ATTRIB);
    EXPECT_GE(config.by_timestamp.new_time, before);
    EXPECT_LE(config.by_timestamp.new_time, after);
    EXPECT_EQ(config.by_timestamp.new_time - config.by_timestamp.old_time, 3600);
    expect_color(config.by_timestamp.old_color, rgb(0, 0xFF, 0), "old colour");
    expect_color(config.by_timestamp.new_color, rgb(0xFF, 0xFF, 0xFF), "new colour");
    expect_color(config.by_wpattern.default_color, rgb(0x12, 0x34, 0x56), "default colour");
    std::vector<Group> groups = groups_of(config);
    ASSERT_EQ(groups.size(), 2u);
    expect_color(groups[0].color, rgb(0xFF, 0, 0), "group 1");
    // The separator after the last pattern ends it and adds no empty one: "*.gz;*.tgz;" gives two
    // patterns. Group 2 shows that the closing separator may also be missing.
    EXPECT_EQ(groups[0].patterns, (std::vector<std::string>{"*.gz", "*.tgz"}));
    expect_color(groups[1].color, rgb(0, 0xFF, 0), "group 2");
    EXPECT_EQ(groups[1].patterns, (std::vector<std::string>{"*.c"}));
}

TEST_F(ConfigTest, NoFileGivesTheDefaultsSilently) {
    EXPECT_EQ(start(&config), "");
    expect_defaults_but(config, "");
}

TEST_F(ConfigTest, TheUsualGroupsComeOnlyWithoutGroupsOfTheUsersOwn) {
    // What counts is whether the file says anything about wildcards. A [color/wpattern] section
    // without groups means the user wants none, while a file with only other sections still gets
    // the usual six. A single group section is enough to replace them all.
    const struct {
        const char *what, *text;
        size_t groups;
    } cases[] = {
        {"no file", nullptr, 6},
        {"other settings only", "[scan]\nlinksonce=true\n[color]\nmode=time\n", 6},
        {"a list the user emptied", "[color/wpattern]\ndefaultcolor=#FFFFA0\n", 0},
        {"the user's one group", "[color/wpattern/group 1]\ncolor=#010203\nwp=*.x\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.text) write_file(rc(), c.text);
        EXPECT_EQ(start(&config), "");
        std::vector<Group> groups = groups_of(config);
        EXPECT_EQ(groups.size(), c.groups);
        // The size check above does not stop the test, so the first group is looked at only in the
        // case that expects one.
        if (c.groups == 1) {
            expect_color(groups[0].color, rgb(1, 2, 3), "own group");
        }
        // Reading writes nothing.
        EXPECT_EQ(test_file_text(rc()), c.text ? c.text : "<none>");
        color_config_free(&config);
    }

    // Once saved, the usual groups are the user's own: the next start reads
    // them back as they are, edits included.
    SetUp();
    ASSERT_EQ(start(&config), "");
    // Points into config itself, so the edit below changes what will be saved. The copy in before
    // gets the same edit and serves as the expected result.
    auto *first = static_cast<WildcardGroup *>(config.by_wpattern.wpgroup_list->data);
    std::vector<Group> before = groups_of(config);
    ASSERT_FALSE(before[0].patterns.empty());
    // g_list_delete_link frees only the list node, so the pattern string has to be freed first.
    // The ASSERT above makes sure there is a first pattern to remove.
    mem_free(first->wp_list->data);
    first->wp_list = g_list_delete_link(first->wp_list, first->wp_list);
    before[0].patterns.erase(before[0].patterns.begin());
    // The edited config becomes the current one before color_write_config, which takes no config
    // and saves what is installed. The test still owns its own config and frees it afterwards.
    color_set_config(&config, COLOR_BY_WPATTERN);
    EXPECT_TRUE(color_write_config());
    color_config_free(&config);
    ASSERT_EQ(start(&config), "");
    std::vector<Group> after = groups_of(config);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i].patterns, before[i].patterns);
}

TEST_F(ConfigTest, ADamagedFileGivesDefaultsForWhatItLacksOneWarningAndIsKept) {
    // Each text mixes damage with at most one good setting, which must still be read. With the
    // header left open, the directory line below it must not count, so that colour is expected at
    // its default, yet period=7200 further down is taken. A period of 10 is refused rather than
    // raised to a minute: the default week stays.
    const struct {
        const char *what, *text;
        const char *kept;  // the one setting read from the file
    } cases[] = {
        {"a line that is nothing", "garbage\n[color]\nmode=time\n", "mode"},
        {"a section left open",
         "[color/nodetype\ndirectory=#000000\n[color/timestamp]\nperiod=7200\n", "period"},
        {"bytes that are not UTF-8",
         "[color]\nmode=time\n[color/nodetype]\ndirectory=#00\xff\xfe\n", "mode"},
        {"a mode of no name", "[color]\nmode=purple\n[color/timestamp]\nspectrumtype=heat\n",
         "spectrum"},
        {"a period that is no number", "[color/timestamp]\nperiod=ten\nspectrumtype=heat\n",
         "spectrum"},
        {"a period under a minute", "[color/timestamp]\nperiod=10\n[color]\nmode=time\n",
         "mode"},
        {"two warnings' worth", "[color]\nmode=purple\n[color/timestamp]\nperiod=x\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        write_file(rc(), c.text);
        std::string err = start(&config);
        // One line however much is wrong: the last case has both a bad mode and a bad period and
        // still gets a single warning. That line must name the file.
        EXPECT_EQ(lines(err), 1) << err;
        EXPECT_NE(err.find(rc()), std::string::npos) << err;
        expect_defaults_but(config, c.kept);
        std::string kept = c.kept;
        if (kept == "mode") {
            EXPECT_EQ(color_get_mode(), COLOR_BY_TIMESTAMP);
        } else if (kept == "period") {
            EXPECT_EQ(config.by_timestamp.new_time - config.by_timestamp.old_time, 7200);
        } else if (kept == "spectrum") {
            EXPECT_EQ(config.by_timestamp.spectrum_type, SPECTRUM_HEAT);
        }

        // Saving keeps the damaged file, byte for byte, and what is
        // written then reads without a word.
        EXPECT_TRUE(color_write_config());
        // SetUp removed any earlier backup, so this one was made by the save just above.
        EXPECT_EQ(test_file_text(rc() + ".bak"), c.text);
        color_config_free(&config);
        EXPECT_EQ(start(&config), "");
        color_config_free(&config);
    }
}

TEST_F(ConfigTest, ASetupSurvivesTheNextStart) {
    ASSERT_EQ(start(&config), "");
    color_config_free(&config);
    color_get_config(&config);
    color_config_free(&config);  // groups of the test's own instead of the usual
    // From here on the test counts on color_config_free having dropped only the groups: the
    // colours it does not set, such as the socket's, must still hold their defaults, as they are
    // checked after the restart.
    config.by_nodetype[int(NodeKind::directory)] = rgb(0xFF, 0x00, 0xFF);
    config.by_nodetype[int(NodeKind::pipe)] = rgb(0x01, 0x02, 0x03);
    config.by_timestamp.spectrum_type = SPECTRUM_GRADIENT;
    config.by_timestamp.timestamp_type = TIMESTAMP_ACCESS;
    // The file keeps the period, not the two times, so only this difference of 7200 seconds can be
    // expected back.
    config.by_timestamp.old_time = config.by_timestamp.new_time - 7200;
    config.by_timestamp.old_color = rgb(0x11, 0x22, 0x33);
    config.by_timestamp.new_color = rgb(0x44, 0x55, 0x66);
    config.by_wpattern.default_color = rgb(0x77, 0x88, 0x99);
    // Patterns with the list's own separator, an escape and blanks inside.
    const std::vector<Group> groups = {{rgb(0xFF, 0x33, 0x33), {"*.gz", "a;b", "back\\slash"}},
                                       {rgb(0x33, 0xFF, 0x33), {}},
                                       {rgb(0x33, 0x33, 0xFF), {"x y*", "[ab]*"}}};
    // Builds the groups the way the program holds them, with mem_alloc and str_dup, because
    // color_config_free will release them. wp_list must be null before the first append, since
    // null is the empty list. The second group stays without patterns and must still come back as
    // a group.
    for (const Group &g : groups) {
        auto *group = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
        group->color = g.color;
        group->wp_list = nullptr;
        for (const std::string &p : g.patterns)
            group->wp_list = g_list_append(group->wp_list, str_dup(p.c_str()));
        config.by_wpattern.wpgroup_list = g_list_append(config.by_wpattern.wpgroup_list, group);
    }
    // Installed with the node type mode on purpose: the wildcard mode found after the restart can
    // then only come from the dialog's page.
    color_set_config(&config, COLOR_BY_NODETYPE);
    color_config_free(&config);

    // Another program's section in the file stays.
    write_file(rc(), "[other]\nkey=value\n");
    // OK on the wildcard page of the dialog installs and saves, with that
    // page's mode.
    dialog_color_setup();
    ASSERT_NE(color_dialog_window(), nullptr);
    // The mode's value doubles as the page number, so the notebook's pages must stand in the order
    // of the modes.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(color_dialog_notebook()), COLOR_BY_WPATTERN);
    GtkWidget *ok = nullptr;
    // Searches the widget tree for a label reading "OK" and climbs from it to the nearest button
    // around it, as the label sits somewhere inside the button. It is a std::function because the
    // lambda has to call itself.
    std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
        if (GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "OK") == 0)
            for (GtkWidget *b = w; b && !ok; b = gtk_widget_get_parent(b))
                if (GTK_IS_BUTTON(b)) ok = b;
        // GTK takes a plain C callback, which a lambda can become only without captures. The
        // search function therefore travels as the user data pointer, which is good for this call
        // because the children are visited before it returns.
        if (GTK_IS_CONTAINER(w))
            gtk_container_foreach(
                GTK_CONTAINER(w),
                [](GtkWidget *c, gpointer f) {
                    (*static_cast<std::function<void(GtkWidget *)> *>(f))(c);
                },
                &find);
    };
    find(color_dialog_window());
    ASSERT_NE(ok, nullptr);
    std::string err = test_stderr_of([&] { gtk_button_clicked(GTK_BUTTON(ok)); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(color_dialog_window(), nullptr);
    std::string saved = test_file_text(rc());
    // Finding group 3 shows that all three groups were written, numbered from 1, the one without
    // patterns included.
    for (const char *section : {"[other]", "[color]", "[color/nodetype]", "[color/timestamp]",
                                "[color/wpattern]", "[color/wpattern/group 3]"})
        EXPECT_NE(saved.find(section), std::string::npos) << section << " in\n" << saved;

    // A mode chosen in the menu is not a setup; the next start shows the
    // saved one.
    color_set_mode(COLOR_BY_TIMESTAMP);
    ASSERT_EQ(start(&config), "");
    EXPECT_EQ(color_get_mode(), COLOR_BY_WPATTERN);
    expect_color(config.by_nodetype[int(NodeKind::directory)], rgb(0xFF, 0, 0xFF), "dir");
    expect_color(config.by_nodetype[int(NodeKind::pipe)], rgb(1, 2, 3), "pipe");
    expect_color(config.by_nodetype[int(NodeKind::socket)], rgb(0xFF, 0x80, 0), "socket");
    EXPECT_EQ(config.by_timestamp.spectrum_type, SPECTRUM_GRADIENT);
    EXPECT_EQ(config.by_timestamp.timestamp_type, TIMESTAMP_ACCESS);
    EXPECT_EQ(config.by_timestamp.new_time - config.by_timestamp.old_time, 7200);
    expect_color(config.by_timestamp.old_color, rgb(0x11, 0x22, 0x33), "old");
    expect_color(config.by_timestamp.new_color, rgb(0x44, 0x55, 0x66), "new");
    expect_color(config.by_wpattern.default_color, rgb(0x77, 0x88, 0x99), "default");
    std::vector<Group> got = groups_of(config);
    ASSERT_EQ(got.size(), groups.size());
    for (size_t i = 0; i < groups.size(); i++) {
        // The index plus one is the number in the group's section name, so a failure points at the
        // right section of the file.
        expect_color(got[i].color, groups[i].color, "group " + std::to_string(i + 1));
        EXPECT_EQ(got[i].patterns, groups[i].patterns);
    }
}

TEST_F(ConfigTest, SavingReplacesTheFileWholeAndFollowsALink) {
    ASSERT_EQ(start(&config), "");
    // The old file under a second name: writing in place would change it
    // too; a new file renamed over the old one leaves it alone.
    write_file(rc(), "[color]\nmode=time\n");
    std::string other = home() + "/old-settings";
    unlink(other.c_str());
    // A hard link: both names now stand for the same file. Any leftover was unlinked first because
    // link fails if the new name exists.
    ASSERT_EQ(link(rc().c_str(), other.c_str()), 0);
    ASSERT_TRUE(color_write_config());
    EXPECT_EQ(test_file_text(other), "[color]\nmode=time\n");
    // The start found no file, so the mode in memory is the default, nodetype, while the file
    // written since says time. Finding nodetype proves that the save reached the file.
    EXPECT_NE(test_file_text(rc()).find("mode=nodetype"), std::string::npos);
    // Nothing half-written is left beside it.
    GDir *dir = g_dir_open(home().c_str(), 0, nullptr);
    // The names are copied because GLib owns the string it returns, and it does not outlive the
    // directory handle.
    std::vector<std::string> names;
    while (const char *name = g_dir_read_name(dir)) names.push_back(name);
    g_dir_close(dir);
    // Any other name beginning with .brelmrc fails, be it a temporary file or a .bak: replacing an
    // undamaged file makes no backup.
    for (const std::string &name : names)
        EXPECT_TRUE(name == ".brelmrc" || name.rfind(".brelmrc", 0) != 0) << name;
    unlink(other.c_str());

    // Settings kept elsewhere and linked in stay linked.
    std::string kept = home() + "/dotfiles-brelmrc";
    write_file(kept, "[color]\nmode=time\n");
    unlink(rc().c_str());
    ASSERT_EQ(symlink(kept.c_str(), rc().c_str()), 0);
    ASSERT_TRUE(color_write_config());
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    // The check after it makes sure the new text went into that file.
    ASSERT_EQ(lstat(rc().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(test_file_text(kept).find("mode=nodetype"), std::string::npos);
    // SetUp removes only the settings file and its backup, so the linked target has to be cleared
    // away here.
    unlink(rc().c_str());
    unlink(kept.c_str());
}

}  // namespace
