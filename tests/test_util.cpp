// The common utilities: number and size texts, node naming and lookup, path
// normalisation, node information texts, colour texts, text helpers, the
// current directory, the fatal exit and the list helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/util.h"
#include "tests/support_core.h"

namespace {

// The rows 999 and 1000 mark where the first comma appears. The last row is INT64_MAX: its 19
// digits take six commas, so the text needs 26 bytes with its terminator.
TEST(FormatCount, GroupsDigitsInThrees) {
    struct Case {
        int64_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {9223372036854775807LL, "9,223,372,036,854,775,807"},
    };
    for (const auto &c : cases) EXPECT_STREQ(format_count(c.value), c.text) << c.value;
}

// Sizes as GNOME's own tools write them (decimal units), or in binary
// units labelled as such; below one unit the plain count. A no-break
// space keeps a value on the line of its unit.
TEST(FormatSize, DecimalUnitsAsTheDesktopAndBinaryOnesWhenAsked) {
    // The same value can round differently in the two systems: 504025718 / 1000^2 gives 504.0,
    // while 504025718 / 1024^2 gives 480.7. 1023 already has a unit in decimal but is still a
    // plain count in binary, because one KiB is not reached.
    const struct {
        int64_t value;
        const char *decimal, *binary;
    } cases[] = {
        {0, "0 bytes", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {999, "999 bytes", "999 bytes"},
        {1000, "1.0\u00a0kB", "1000 bytes"},
        {1023, "1.0\u00a0kB", "1023 bytes"},
        {1024, "1.0\u00a0kB", "1.0\u00a0KiB"},
        {1536, "1.5\u00a0kB", "1.5\u00a0KiB"},
        {504025718, "504.0\u00a0MB", "480.7\u00a0MiB"},
        {411000000, "411.0\u00a0MB", "392.0\u00a0MiB"},
        {int64_t{1} << 40, "1.1\u00a0TB", "1.0\u00a0TiB"},
        {int64_t{1} << 60, "1.2\u00a0EB", "1.0\u00a0EiB"},
        {INT64_MAX, "9.2\u00a0EB", "8.0\u00a0EiB"},
    };
    // The choice of units is shared state that stays set between calls, so the whole table runs
    // once under each setting.
    for (bool binary : {false, true}) {
        format_size_set_binary(binary);
        EXPECT_EQ(format_size_binary(), binary);
        EXPECT_EQ(format_size_unit(), binary ? 1024 : 1000);
        for (const auto &c : cases)
            EXPECT_STREQ(format_size(c.value), binary ? c.binary : c.decimal) << c.value;
    }
    // Put decimal units back for the tests that follow in this process. NodeInfo expects 1023 to
    // read as 1.0 kB, and with binary units left on it would read as 1023 bytes.
    format_size_set_binary(false);
}

// An absolute path replaces the directory, and a ".." at the root stays there: from /a/b,
// "../../../c" climbs twice, has nowhere left to go for the third step, and ends as /c. A trailing
// slash in the path is kept. Only the exact components "." and ".." are special, so "x.", "..y"
// and "..." remain ordinary names.
TEST(PathMerge, NormalisesRelativeToDirectory) {
    struct Case {
        const char *dir, *path, *result;
    } cases[] = {
        {"/usr/lib", "../bin/sh", "/usr/bin/sh"},
        {"/a/b", "./c//d", "/a/b/c/d"},
        {"/a", "/x/./y", "/x/y"},
        {"/a/b", "", "/a/b"},
        {"/a/b", "c/", "/a/b/c/"},
        {"/a/b", "../../c", "/c"},
        {"/a/b", "../../../c", "/c"},
        {"/a", "x.", "/a/x."},
        {"/a", "..y", "/a/..y"},
        {"/a", "...", "/a/..."},
        {"/a/b", ".", "/a/b"},
        {"/a/b", "..", "/a"},
        {"/a/b", "../", "/a/"},
        {"/", "etc", "/etc"},
        {"/", "..", "/"},
        {"/", ".", "/"},
        {"/a", "..", "/"},
        {"/", "/..", "/"},
        {"/", "/.", "/"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(path_merge(c.dir, c.path), c.result) << c.dir << " + " << c.path;
}

// A returned text is passed straight back in, first as the directory and then as the path. The
// answer must come out right even if the function builds it in the storage its argument points to.
// Neither earlier result is read again after the call that takes it.
TEST(PathMerge, AcceptsItsOwnPreviousResult) {
    const char *first = path_merge("/a/b", "c");
    EXPECT_STREQ(path_merge(first, "../d"), "/a/b/d");
    const char *second = path_merge("/x", "y");
    EXPECT_STREQ(path_merge("/ignored", second), "/x/y");
}

// Short and malformed texts still give a colour. "#F" reads as F0 0000 because absent digits count
// as zero, so red is 240. Digits after the sixth are ignored: "#123456789" gives 0x12, 0x34 and
// 0x56, that is 18, 52 and 86.
TEST(HexColor, ParsesAndPrints) {
    struct Case {
        const char *text;
        int r, g, b;  // parsed components times 255
    } cases[] = {
        {"#FF8000", 255, 128, 0},   {"FF8000", 255, 128, 0}, {"#ff8000", 255, 128, 0},
        {"#F", 240, 0, 0},          {"#zz0000", 136, 0, 0},  {"", 0, 0, 0},
        {"#123456789", 18, 52, 86},
    };
    for (const auto &c : cases) {
        RGBcolor got = hex_to_rgb(c.text);
        EXPECT_FLOAT_EQ(got.r, c.r / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(got.g, c.g / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(got.b, c.b / 255.0f) << c.text;
    }

    // The way back rounds to the nearest step: 0.5 * 255 is 127.5 and prints as 80 (128), and 0.2
    // * 255 is 51, printed as 33.
    struct Back {
        RGBcolor color;
        const char *text;
    } backs[] = {
        {{1.0f, 0.5f, 0.0f}, "#FF8000"},
        {{0.0f, 0.0f, 0.0f}, "#000000"},
        {{1.0f, 1.0f, 1.0f}, "#FFFFFF"},
        {{0.2f, 0.4f, 0.6f}, "#336699"},
        // Components outside 0..1 stay within two digits.
        {{3.0f, -1.0f, 1.5f}, "#FF00FF"},
    };
    for (const auto &c : backs) EXPECT_STREQ(rgb_to_hex(&c.color), c.text);

    // A colour must survive the trip from text to floats and back without losing a step. The
    // samples use capital digits because rgb_to_hex writes capitals.
    for (const char *text : {"#000000", "#FF8000", "#123ABC", "#FEDCBA"}) {
        RGBcolor c = hex_to_rgb(text);
        EXPECT_STREQ(rgb_to_hex(&c), text);
    }
}

TEST(StrHelpers, StripAndAppend) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t \t", ""},
        {"abc", "abc"},
        {"  abc", "abc"},
        {"abc \t", "abc"},
        {"\ta b\t ", "a b"},
        {"\nabc\n", "\nabc\n"},  // only blanks and tabs count
    };
    for (const auto &c : cases) {
        // str_strip works on a private copy, since the table holds string literals that must not
        // be written to. Its result goes to mem_free, so it has to be a pointer mem_free accepts
        // even when leading blanks were dropped.
        char *text = str_strip(str_dup(c.in));
        EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
        mem_free(text);
    }

    char *text = str_dup("");
    // The result is assigned back because appending may move the text to a new address. The empty
    // tail checks that adding nothing leaves the text as it was.
    for (const char *tail : {"Type:\n", "", "Location:\n\n", "Size:"})
        text = str_append(text, tail);
    EXPECT_STREQ(text, "Type:\nLocation:\n\nSize:");
    mem_free(text);
}

// A tree of hand-built records. Names are given top down: the metanode's
// name, the root's name, then nodes below with their parents' indices.
class HandTree {
public:
    struct Entry {
        const char *name;
        int parent;  // index into the list; -1 for the metanode
        NodeKind kind;
    };
    // Nodes are made in list order and a parent is looked up at once, so each entry must come
    // after its parent. The list needs at least one entry, the metanode, which becomes the global
    // tree_top until the destructor runs.
    explicit HandTree(const std::vector<Entry> &entries) {
        saved_top_ = tree_top;
        for (const auto &s : entries) {
            // Files and links get a full DirNodeDesc too, so one container serves nodes of every
            // kind.
            records_.emplace_back();
            DirNodeDesc &d = records_.back();
            d.node.kind = s.kind;
            d.node.id = static_cast<uint32_t>(nodes_.size());
            d.node.name = s.name;
            GNode *g = g_node_new(&d);
            // Appending makes the node the last child, so siblings keep the order of the list.
            if (s.parent >= 0) g_node_append(nodes_[s.parent], g);
            nodes_.push_back(g);
        }
        tree_top = nodes_[0];
    }
    // g_node_destroy frees the GNode structures but not their data; the records go afterwards with
    // the deque. Trees that overlap must end in reverse order of creation, or tree_top would be
    // restored to a tree already destroyed. Local variables do this by themselves.
    ~HandTree() {
        g_node_destroy(nodes_[0]);
        tree_top = saved_top_;
    }
    // The index is the entry's position in the constructor's list, so 0 is the metanode and 1 the
    // root in these tests.
    GNode *operator[](size_t i) const { return nodes_[i]; }

private:
    std::deque<DirNodeDesc> records_{};  // stable addresses
    std::vector<GNode *> nodes_;
    GNode *saved_top_;
};

constexpr NodeKind M = NodeKind::metanode, D = NodeKind::directory, F = NodeKind::regularfile;

// When the metanode is "/" and the root's name is empty, simply joining names with slashes would
// give doubled ones; the first case expects "/" and "/etc" instead.
TEST(NodePath, NamesNodesForEveryKindOfRoot) {
    struct Case {
        std::vector<HandTree::Entry> tree;
        std::vector<const char *> paths;  // node_path of each node from the root on
    } cases[] = {
        // Root "/": the metanode is "/", the root's name is empty.
        {{{"/", -1, M}, {"", 0, D}, {"etc", 1, D}, {"passwd", 2, F}, {"vmlinuz", 1, F}},
         {"/", "/etc", "/etc/passwd", "/vmlinuz"}},
        // Root directly below "/".
        {{{"/", -1, M}, {"usr", 0, D}, {"lib", 1, D}, {"x", 2, F}},
         {"/usr", "/usr/lib", "/usr/lib/x"}},
        // Root deeper down.
        {{{"/home", -1, M}, {"u", 0, D}, {"a", 1, F}, {"b", 1, D}, {"c", 3, F}},
         {"/home/u", "/home/u/a", "/home/u/b", "/home/u/b/c"}},
    };
    for (const auto &c : cases) {
        HandTree tree(c.tree);
        // Paths start at the root, so path i belongs to node i + 1; the metanode is skipped.
        for (size_t i = 0; i < c.paths.size(); i++) {
            EXPECT_STREQ(node_path(tree[i + 1]), c.paths[i]);
            // Lookup by the very buffer node_path returned.
            EXPECT_EQ(node_by_path(node_path(tree[i + 1])), tree[i + 1]) << c.paths[i];
        }
    }
}

// A match must cover whole components: "/home/uX" begins with the root's path "/home/u" but names
// another entry. The metanode's own path "/home" finds nothing, a file has nothing below it, and
// case matters. Doubled and trailing slashes are tolerated.
TEST(NodeByPath, FindsOnlyNodesOfTheTree) {
    struct Case {
        const char *path;
        int node;  // index into the tree, -1 for none
    } home_cases[] = {
        {"/home/u", 1},
        {"/home/u/", 1},
        {"/home/u/a", 2},
        {"/home/u/b/c", 4},
        {"/home/u//b/c", 4},
        {"/home/u/b/", 3},
        {"/home/uX", -1},
        {"/home/uX/a", -1},
        {"/home/u/z", -1},
        {"/home/u/a/c", -1},
        {"/home", -1},
        {"/", -1},
        {"", -1},
        {"/home/u/B", -1},
    };
    HandTree home({{"/home", -1, M}, {"u", 0, D}, {"a", 1, F}, {"b", 1, D}, {"c", 3, F}});
    for (const auto &c : home_cases)
        EXPECT_EQ(node_by_path(c.path), c.node < 0 ? nullptr : home[c.node]) << c.path;

    Case root_cases[] = {
        {"/", 1},     {"//", 1},     {"/etc", 2}, {"/etc/passwd", 3},
        {"/etc/", 2}, {"/nope", -1}, {"etc", -1},
    };
    // From here on lookups use this tree, as it takes over tree_top while home still exists. The
    // home cases therefore have to run before this line.
    HandTree slash({{"/", -1, M}, {"", 0, D}, {"etc", 1, D}, {"passwd", 2, F}});
    for (const auto &c : root_cases)
        EXPECT_EQ(node_by_path(c.path), c.node < 0 ? nullptr : slash[c.node]) << c.path;
}

// Files on disk and hand-made records describe the same names. Sizes and owners are set in the
// records, whereas the link targets appear in no record and have to be read from the real links.
TEST(NodeInfo, DescribesFilesDirectoriesAndLinks) {
    TempTree t;
    t.file("f", 1023);
    t.file("k", 1024);
    t.dir("sub");
    t.symlink("k", "sub/near");
    t.symlink("../sub/./../k", "sub/far");

    // The last component of the temporary directory becomes the root's name. With "/tmp" as
    // metanode, the expected location equals t.root() only if that directory lies directly in
    // /tmp.
    std::string base = t.root().substr(t.root().rfind('/') + 1);
    HandTree tree({{"/tmp", -1, M},
                   {base.c_str(), 0, D},
                   {"f", 1, F},
                   {"k", 1, F},
                   {"sub", 1, D},
                   {"near", 4, NodeKind::symlink},
                   {"far", 4, NodeKind::symlink}});
    NODE_DESC(tree[2])->size = 1023;
    NODE_DESC(tree[2])->alloc_size = 4096;
    NODE_DESC(tree[2])->owner_id = 0;
    NODE_DESC(tree[2])->group_id = 0;
    DIR_NODE_DESC(tree[4])->subtree_size = 1234567;
    // An id that fits 32 unsigned bits but not 31, and which no account is expected to have, so
    // both names fall back to "Unknown".
    NODE_DESC(tree[5])->owner_id = 3999999999u;
    NODE_DESC(tree[5])->group_id = 3999999999u;

    const NodeInfoText *info = node_info_format(tree[2]);
    EXPECT_STREQ(info->name, "f");
    EXPECT_EQ(std::string(info->location), t.root());
    EXPECT_STREQ(info->size_text, "1,023");
    EXPECT_STREQ(info->size_short, "1.0\u00a0kB");
    EXPECT_STREQ(info->alloc_text, "4,096");
    EXPECT_STREQ(info->alloc_short, "4.1\u00a0kB");
    EXPECT_STREQ(info->owner_name, "root");
    EXPECT_STREQ(info->subtree_text, "");
    EXPECT_STREQ(info->link_target, "");
    // ctime's form in the C locale, without its newline (GLib pads a day
    // below 10 with a figure space).
    EXPECT_EQ(g_utf8_strlen(info->modify_text, -1), 24) << info->modify_text;

    info = node_info_format(tree[4]);
    EXPECT_STREQ(info->subtree_text, "1,234,567");
    EXPECT_STREQ(info->subtree_short, "1.2\u00a0MB");

    info = node_info_format(tree[5]);
    EXPECT_STREQ(info->owner_name, "Unknown");
    EXPECT_STREQ(info->group_name, "Unknown");
    EXPECT_STREQ(info->link_target, "k");
    // The target is resolved from the link's own directory by text alone: sub/k was never created,
    // yet it is the answer.
    EXPECT_EQ(std::string(info->link_abs_target), t.path("sub/k"));

    info = node_info_format(tree[6]);
    EXPECT_STREQ(info->link_target, "../sub/./../k");
    // From sub, the target climbs to the root, enters sub, leaves it again and reaches k.
    // Normalised like this, it can be looked up in the tree.
    EXPECT_EQ(std::string(info->link_abs_target), t.path("k"));
    EXPECT_EQ(node_by_path(info->link_abs_target), tree[3]);
}

TEST(NodeInfo, NamesTheRootSpecially) {
    HandTree slash({{"/", -1, M}, {"", 0, D}, {"etc", 1, D}});
    EXPECT_STREQ(node_info_format(slash[1])->name, "/. (root)");
    EXPECT_STREQ(node_info_format(slash[1])->location, "/. (root)");
    EXPECT_STREQ(node_info_format(slash[2])->name, "etc");
    EXPECT_STREQ(node_info_format(slash[2])->location, "/. (root)");
}

// The working directory belongs to the whole process, so the starting one is saved first and
// entered again at the end, before the temporary tree goes away.
TEST(CurrentDir, ReportsLongNamesAndSurvivesARemovedDirectory) {
    char saved[PATH_MAX];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    TempTree t;
    std::string deep =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    t.dir(deep);
    ASSERT_EQ(chdir(t.path(deep).c_str()), 0);
    EXPECT_EQ(std::string(current_dir()), t.path(deep));
    ASSERT_EQ(chdir(t.root().c_str()), 0);
    EXPECT_EQ(std::string(current_dir()), t.root());

    t.dir("gone");
    ASSERT_EQ(chdir(t.path("gone").c_str()), 0);
    ASSERT_EQ(rmdir(t.path("gone").c_str()), 0);
    // Not "/", which names another directory: the system's description.
    EXPECT_EQ(std::string(current_dir()), t.path("gone") + " (deleted)");
    ASSERT_EQ(chdir(saved), 0);
}

// EXPECT_EXIT runs its statement in a child process and matches the pattern against what that
// child writes to stderr, so the test program itself goes on.
TEST(FatalError, WritesTheMessageAndExitsWithOne) {
    EXPECT_EXIT(fatal_error("something broke"), testing::ExitedWithCode(1),
                "^ERROR: something broke\n$");
#ifndef __SANITIZE_ADDRESS__  // the sanitizer ends a huge allocation itself
    // Half of SIZE_MAX is more than an address space can supply, so the allocation fails at once
    // without using up memory.
    EXPECT_EXIT(mem_alloc(SIZE_MAX / 2), testing::ExitedWithCode(1),
                "^ERROR: Out of memory\n$");
    EXPECT_EXIT(mem_realloc(nullptr, SIZE_MAX / 2), testing::ExitedWithCode(1),
                "^ERROR: Out of memory\n$");
#endif
    // A value the program never makes says what it was and where.
    EXPECT_EXIT(fatal_impossible("visualization mode", 7), testing::ExitedWithCode(1),
                "^ERROR: internal error: impossible visualization mode 7 in "
                "tests/test_util.cpp:[0-9]+\n$");
}

TEST(SpawnChild, ReturnsTrueOnlyInTheChild) {
    // The child leaves by _exit so that it neither runs the remaining tests nor flushes output
    // buffers inherited from the parent.
    if (spawn_child()) _exit(42);
    int status = 0;
    ASSERT_GT(wait(&status), 0);
    // The exit status is meaningful only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(ListHelpers, ReplaceAndInsertBefore) {
    // Only the addresses serve as list data; the values are never read.
    int a, b, c, d, x;
    GList *list = nullptr;
    list = list_insert_before(list, nullptr, &a);  // append to an empty list
    list = list_insert_before(list, nullptr, &c);
    // The position is given by data, not by link. The list grows as a; a, c; a, b, c; and finally
    // d, a, b, c.
    list = list_insert_before(list, &c, &b);
    list = list_insert_before(list, &a, &d);  // before the head: a new head
    std::vector<void *> got;
    for (GList *l = list; l; l = l->next) got.push_back(l->data);
    EXPECT_EQ(got, (std::vector<void *>{&d, &a, &b, &c}));

    GList *elem = list_replace(list, &b, &x);
    ASSERT_NE(elem, nullptr);
    EXPECT_EQ(elem->data, &x);
    EXPECT_EQ(g_list_index(list, &x), 2);
    // b left the list with the replacement above, so a second attempt finds nothing and must leave
    // a where it is, at index 1.
    EXPECT_EQ(list_replace(list, &b, &a), nullptr);
    EXPECT_EQ(g_list_index(list, &a), 1);
    g_list_free(list);
}

TEST(NowSeconds, FollowsTheWallClock) {
    double t0 = now_seconds();
    // time() counts whole seconds, so the two clocks may differ by almost one second even when
    // they agree.
    EXPECT_NEAR(t0, static_cast<double>(time(nullptr)), 2.0);
    g_usleep(20000);
    double t1 = now_seconds();
    // The bound lies a little under the 20 ms slept and shows that fractions of a second are kept.
    // The upper bound leaves room for a busy machine.
    EXPECT_GT(t1 - t0, 0.015);
    EXPECT_LT(t1 - t0, 5.0);
}

}  // namespace
