// The file-system scan, on real trees made by each test, with no window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "core/util.h"
#include "tests/scan_fixtures.h"
#include "tests/support_core.h"

namespace {

// Each test makes a real tree on disk, runs scan_tree on it and checks what the scan leaves in
// shared state: the node tree under tree_top, the node count and the per-kind statistics. That
// state belongs to the whole program and the next scan replaces it, so a test that compares two
// scans copies what it needs first. Expected sizes are literals for regular files and are asked of
// lstat where the file system decides them, as for directories.
class Scanner : public testing::Test {
protected:
    // The locale is set for the whole process and not put back. The literal ids expected below
    // rest on it: in byte order "..." comes before ".hidden", since '.' is less than 'h'.
    void SetUp() override {
        // Reading order is the collation order; make it the same everywhere.
        std::setlocale(LC_COLLATE, "C");
    }
};

// Follows the sibling links, so the names come in the order the tree holds them, not in the order
// they were read. A directory without children gives an empty list.
std::vector<std::string> child_names(GNode *dir) {
    std::vector<std::string> names;
    for (GNode *c = dir->children; c; c = c->next) names.push_back(NODE_NAME(c));
    return names;
}

// Uses lstat so that a link gives the length of its target text, not the size of what it points
// to. A failure gives -1, which no file has as its size.
int64_t lstat_size(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) < 0) return -1;
    return st.st_size;
}

// With no slash in the path, rfind gives npos and adding 1 wraps to 0, so the whole path is
// returned.
std::string base_name(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

TEST_F(Scanner, NumbersNodesInReadingOrderAndBuildsTheTable) {
    TempTree t;
    t.file("a/x", 1);
    t.file("b", 1);
    scan_tree(t.root().c_str());

    ASSERT_NE(tree_top, nullptr);
    EXPECT_EQ(NODE_KIND(tree_top), NodeKind::metanode);
    EXPECT_EQ(NODE_ID(tree_top), 0u);
    // The metanode is named by the path above the scanned directory and the root node by the last
    // part alone: for /tmp/x they are "/tmp" and "x".
    EXPECT_EQ(std::string(NODE_NAME(tree_top)), t.root().substr(0, t.root().rfind('/')));
    ASSERT_EQ(g_node_n_children(tree_top), 1u);
    GNode *root = root_dnode();
    EXPECT_EQ(std::string(NODE_NAME(root)), base_name(t.root()));
    EXPECT_EQ(std::string(node_path(root)), t.root());
    EXPECT_EQ(std::string(current_dir()), t.root());

    GNode *a = child(root, "a"), *b = child(root, "b");
    ASSERT_TRUE(a && b);
    GNode *x = child(a, "x");
    ASSERT_TRUE(x);
    // Ids go depth first: the metanode has 0 and the root 1, then a takes 2 and its child x takes
    // 3 before the sibling b gets 4.
    EXPECT_EQ(NODE_ID(root), 1u);
    EXPECT_EQ(NODE_ID(a), 2u);
    EXPECT_EQ(NODE_ID(x), 3u);
    EXPECT_EQ(NODE_ID(b), 4u);
    ASSERT_EQ(scan_node_count(), 5u);

    // The table needs a slot for every id, the metanode's 0 included, so it is sized by the node
    // count: here 5 slots for ids 0 to 4.
    std::vector<GNode *> table(scan_node_count());
    finish_tree(tree_top, table.data());
    for (uint32_t id = 0; id < table.size(); id++) EXPECT_EQ(NODE_ID(table[id]), id);
}

TEST_F(Scanner, OrdersDirectoriesFirstThenByTotalSizeThenByName) {
    TempTree t;
    t.file("big", 300);
    t.file("a2", 100);
    t.file("a1", 100);
    t.file("one", 1);
    t.dir("emptydir");
    t.file("d/payload", 1 << 20);  // makes d the larger directory
    t.file("d/z", 1);
    t.dir("d/sub");
    scan_tree(t.root().c_str());

    // The files were made in another order than the one expected. a1 and a2 tie at 100 bytes, so
    // the name decides between them.
    GNode *root = root_dnode();
    EXPECT_EQ(child_names(root),
              (std::vector<std::string>{"d", "emptydir", "big", "a1", "a2", "one"}));
    // A directory of no content still precedes a 1-byte file.
    EXPECT_EQ(child_names(child(root, "d")), (std::vector<std::string>{"sub", "payload", "z"}));
    // Sorting must leave both directions of the sibling list in step: the first child has no prev
    // and must be the one the parent points to.
    for (GNode *c = root->children; c; c = c->next) {
        EXPECT_EQ(c->parent, root);
        EXPECT_EQ(c->prev ? c->prev->next : root->children, c);
    }
}

TEST_F(Scanner, TotalsCountEveryKindBelowEachDirectory) {
    TempTree t;
    t.file("a/x", 10);
    t.symlink("x", "a/l");
    t.file("b", 20);
    t.fifo("p");
    t.dir("e");
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string sock = t.path("s");
    // Strictly less, because strcpy below also writes the terminating zero into sun_path.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding is what makes the socket's name in the tree; nothing has to listen or connect.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    scan_tree(t.root().c_str());
    close(fd);

    GNode *root = root_dnode();
    GNode *a = child(root, "a");
    ASSERT_TRUE(a);
    struct Kind {
        const char *name;
        NodeKind kind;
    } kinds[] = {{"b", NodeKind::regularfile},
                 {"p", NodeKind::pipe},
                 {"s", NodeKind::socket},
                 {"e", NodeKind::directory},
                 {"a", NodeKind::directory}};
    for (const auto &k : kinds) {
        ASSERT_TRUE(child(root, k.name)) << k.name;
        EXPECT_EQ(NODE_KIND(child(root, k.name)), k.kind) << k.name;
    }
    ASSERT_TRUE(child(a, "l"));
    EXPECT_EQ(NODE_KIND(child(a, "l")), NodeKind::symlink);

    const DirNodeDesc *da = DIR_NODE_DESC(a);
    // A directory's total leaves out its own size: here 10 for x plus the length of the link's
    // text "x", which is 1, so 11.
    EXPECT_EQ(da->subtree_size, 10 + lstat_size(t.path("a/l")));
    EXPECT_EQ(da->subtree_counts[2], 1u);
    EXPECT_EQ(da->subtree_counts[3], 1u);

    const DirNodeDesc *de = DIR_NODE_DESC(child(root, "e"));
    EXPECT_EQ(de->subtree_size, 0);
    for (uint32_t c : de->subtree_counts) EXPECT_EQ(c, 0u);

    const DirNodeDesc *dr = DIR_NODE_DESC(root);
    // The own sizes of a and e count here, since both lie below the root; the 20 is b, and x and l
    // come in through a's total.
    int64_t expect_size = lstat_size(t.path("a")) + da->subtree_size + 20 +
                          lstat_size(t.path("p")) + lstat_size(t.path("s")) +
                          lstat_size(t.path("e"));
    EXPECT_EQ(dr->subtree_size, expect_size);
    // Indexed by NodeKind: two directories (a, e), two regular files (a/x, b), then one each of
    // link, pipe and socket. The root itself is not counted.
    uint32_t expect_counts[NUM_NODE_KINDS] = {0, 2, 2, 1, 1, 1, 0, 0, 0};
    for (int k = 0; k < NUM_NODE_KINDS; k++)
        EXPECT_EQ(dr->subtree_counts[k], expect_counts[k]) << k;

    // The metanode counts the root directory too.
    const DirNodeDesc *meta = DIR_NODE_DESC(tree_top);
    EXPECT_EQ(meta->subtree_size, NODE_DESC(root)->size + dr->subtree_size);
    EXPECT_EQ(meta->subtree_counts[1], 3u);
    EXPECT_EQ(meta->subtree_counts[2], 2u);

    // The statistics count what the scan found below the root.
    for (int k = 0; k < NUM_NODE_KINDS; k++)
        EXPECT_EQ(scan_stat_counts[k], expect_counts[k]) << k;
    // Regular files only: 10 bytes of a/x and 20 of b.
    EXPECT_EQ(scan_stat_bytes[2], 30);

    struct stat st;
    ASSERT_EQ(lstat(t.path("b").c_str(), &st), 0);
    const NodeDesc *b = NODE_DESC(child(root, "b"));
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    EXPECT_EQ(b->alloc_size, static_cast<int64_t>(st.st_blocks) * 512);
    EXPECT_EQ(b->owner_id, st.st_uid);
    EXPECT_EQ(b->modify_time, st.st_mtime);
}

TEST_F(Scanner, TakesDotNamesAndLinksAsTheyAre) {
    TempTree t;
    t.file(".hidden", 3);
    t.file("...", 4);
    t.file("target/inner", 5);
    t.symlink("target", "link");
    t.symlink("/nonexistent/dangling", "broken");
    scan_tree(t.root().c_str());

    GNode *root = root_dnode();
    // Reading order: "..." < ".hidden" < "broken" < "link" < "target".
    struct Case {
        const char *name;
        // Ids start at 2 because the metanode and the root take 0 and 1.
        uint32_t id;
        NodeKind kind;
        int64_t size;
    } cases[] = {
        {"...", 2, NodeKind::regularfile, 4},
        {".hidden", 3, NodeKind::regularfile, 3},
        {"broken", 4, NodeKind::symlink, int64_t(std::strlen("/nonexistent/dangling"))},
        {"link", 5, NodeKind::symlink, 6},
        {"target", 6, NodeKind::directory, lstat_size(t.path("target"))},
    };
    for (const auto &c : cases) {
        GNode *n = child(root, c.name);
        ASSERT_TRUE(n) << c.name;
        EXPECT_EQ(NODE_ID(n), c.id) << c.name;
        EXPECT_EQ(NODE_KIND(n), c.kind) << c.name;
        EXPECT_EQ(NODE_DESC(n)->size, c.size) << c.name;
    }
    EXPECT_EQ(g_node_n_children(root), 5u);
    // The link points to a directory that has a child, so an empty list here shows that the scan
    // did not follow it.
    EXPECT_EQ(child(root, "link")->children, nullptr);
    EXPECT_EQ(child(root, "."), nullptr);
    EXPECT_EQ(child(root, ".."), nullptr);
    // The five entries, target/inner, the root and the metanode.
    EXPECT_EQ(scan_node_count(), 8u);
}

// Root reads every directory, so permissions are tried as an ordinary user
// (the effective id only, so that it can be taken back).
bool scan_as_ordinary_user(const std::string &root) {
    // Only a process running as root changes its id; any other scans as it is. A false return
    // means that no scan was made, so callers must assert on it before looking at the tree.
    bool dropped = false;
    if (geteuid() == 0) {
        if (seteuid(65534) != 0) return false;
        dropped = true;
    }
    scan_tree(root.c_str());
    // Going on with the wrong id would upset every later test in this process, so a failure to get
    // root back ends it.
    if (dropped && seteuid(0) != 0) std::abort();
    return true;
}

TEST_F(Scanner, UnreadableDirectoryIsAChildlessNodeAndSiblingsStillScan) {
    TempTree t;
    t.file("locked/secret", 100);
    t.file("locked/deeper/more", 100);
    t.file("open/visible", 7);
    t.file("zz", 1);
    t.chmod("locked", 0);
    ::chmod(t.root().c_str(), 0755);

    ASSERT_TRUE(scan_as_ordinary_user(t.root())) << "cannot take the id of nobody";

    GNode *root = root_dnode();
    GNode *locked = child(root, "locked"), *open = child(root, "open");
    ASSERT_TRUE(locked && open);
    EXPECT_EQ(NODE_KIND(locked), NodeKind::directory);
    EXPECT_EQ(locked->children, nullptr);
    EXPECT_EQ(DIR_NODE_DESC(locked)->subtree_size, 0);
    for (uint32_t c : DIR_NODE_DESC(locked)->subtree_counts) EXPECT_EQ(c, 0u);
    ASSERT_TRUE(child(open, "visible"));
    EXPECT_TRUE(child(root, "zz"));
    // Only locked and open are counted; locked/deeper was never seen.
    EXPECT_EQ(DIR_NODE_DESC(root)->subtree_counts[1], 2u);
    EXPECT_EQ(scan_node_count(), 6u);
}

TEST_F(Scanner, DeepUnsearchableDirectoryKeepsItsSiblings) {
    TempTree t;
    std::string deep;
    for (int i = 0; i < 80; i++) deep += "d/";
    t.file(deep + "closed/f", 1);
    // "closed" is read before "zz", so zz is found only if the scan carries on in the right
    // directory after failing to enter closed, 80 levels down.
    t.file(deep + "zz", 2);
    t.chmod(deep + "closed", 0644);  // listable, not searchable
    ::chmod(t.root().c_str(), 0755);
    ASSERT_TRUE(scan_as_ordinary_user(t.root())) << "cannot take the id of nobody";

    GNode *n = root_dnode();
    for (int i = 0; i < 80 && n; i++) n = child(n, "d");
    ASSERT_TRUE(n);
    EXPECT_EQ(child_names(n), (std::vector<std::string>{"closed", "zz"}));
    EXPECT_EQ(child(n, "closed")->children, nullptr);
}

TEST_F(Scanner, RescanGivesTheSameTree) {
    TempTree t;
    t.file("a/b/c", 30);
    t.file("a/d", 40);
    t.file("e", 50);
    t.dir("f/g/h");
    t.symlink("e", "f/l");
    scan_tree(t.root().c_str());
    // The description and the counters are copied before the second scan overwrites them. Counters
    // that were not reset would come out doubled.
    std::string first = describe(tree_top);
    std::vector<uint32_t> first_stats(scan_stat_counts, scan_stat_counts + NUM_NODE_KINDS);
    uint32_t first_count = scan_node_count();

    scan_tree(t.root().c_str());
    EXPECT_EQ(describe(tree_top), first);
    EXPECT_EQ(std::vector<uint32_t>(scan_stat_counts, scan_stat_counts + NUM_NODE_KINDS),
              first_stats);
    EXPECT_EQ(scan_node_count(), first_count);
}

TEST_F(Scanner, RootThatCannotBeEnteredShowsTheCurrentDirectory) {
    TempTree t;
    t.file("here", 1);
    // The fallback is the working directory, so it is set to a known tree whose path the message
    // and the root node must then show.
    ASSERT_EQ(chdir(t.root().c_str()), 0);
    testing::internal::CaptureStderr();
    scan_tree("/nonexistent/brelm-root");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "brelm: cannot enter /nonexistent/brelm-root: No such file or directory; "
              "showing " +
                  t.root() + " instead\n");
    EXPECT_EQ(std::string(node_path(root_dnode())), t.root());
    EXPECT_TRUE(child(root_dnode(), "here"));
}

}  // namespace
