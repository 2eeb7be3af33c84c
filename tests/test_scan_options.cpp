// The scan options on real trees: staying on one file system, weighing
// the bytes on disk, and counting a file with several names once; each
// against du on the same tree, on both scan paths, and through scan files
// made by ncdu and by brelm.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/scanfile.h"
#include "core/scanner.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"

namespace {

// The loops below are mounted where only these tests see them.
const bool own_mounts = test_own_mount_namespace();

class ScanOptionsTest : public testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_COLLATE, "C"); }
    void TearDown() override {
        scan_set_options(ScanOptions{});
        scan_set_workers(0);
    }
    ScanObserverScope headless_;
};

int64_t tree_total() {
    return DIR_NODE_DESC(tree_top)->subtree_size;
}

GNode *at(const std::string &rel) {
    GNode *n = root_dnode();
    size_t start = 0;
    while (n && start < rel.size()) {
        size_t slash = rel.find('/', start);
        std::string part =
            rel.substr(start, slash == std::string::npos ? slash : slash - start);
        n = child(n, part.c_str());
        start = slash == std::string::npos ? rel.size() : slash + 1;
    }
    return n;
}

std::string scan(const ScanOptions &options, int workers, const std::string &root) {
    scan_set_options(options);
    scan_set_workers(workers);
    scan_tree(root.c_str());
    return describe(tree_top, true);
}

// du's total for `root`, in bytes, with the arguments given.
int64_t du_total(const std::string &args, const std::string &root) {
    ProcessResult r = test_run({"/bin/sh", "-c", "du -s " + args + " '" + root + "'"});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::atoll(r.out.c_str());
}

// Three names of one file in three directories, read in that order; a file
// of one name, a sparse file, and an empty directory.
void make_linked_tree(TempTree &t) {
    t.file("a/f", 10000);
    t.dir("b");
    t.dir("c");
    ASSERT_EQ(link(t.path("a/f").c_str(), t.path("b/g").c_str()), 0);
    ASSERT_EQ(link(t.path("a/f").c_str(), t.path("c/h").c_str()), 0);
    t.file("p", 5000);
    t.file("s", 0);
    ASSERT_EQ(truncate(t.path("s").c_str(), 1 << 20), 0);
    t.dir("e");
}

TEST_F(ScanOptionsTest, TotalsAreDusForEveryCombination) {
    TempTree t;
    make_linked_tree(t);
    // Names deeper than the worker threads read, where the builder reads
    // the rest itself: the first name is still the first in reading order.
    std::string chain = "z";
    for (int i = 0; i < 70; i++) chain += "/d";
    t.file(chain + "/later", 300);
    ASSERT_EQ(link(t.path("a/f").c_str(), t.path(chain + "/f").c_str()), 0);
    ASSERT_EQ(link(t.path(chain + "/later").c_str(), t.path("zz").c_str()), 0);
    struct Case {
        ScanOptions options;
        const char *du_args;
    } cases[] = {
        {{}, "-l -b"},
        {{.links_once = true}, "-b"},
        {{.disk_usage = true}, "-l -B1"},
        {{.disk_usage = true, .links_once = true}, "-B1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.du_args);
        std::string sequential = scan(c.options, 1, t.root());
        EXPECT_EQ(tree_total(), du_total(c.du_args, t.root()));
        EXPECT_EQ(scan(c.options, 4, t.root()), sequential);
    }
}

// Every directory's total (its entry and all below it) against du's for
// the same directory.
void expect_every_total_dus(const std::string &root) {
    ProcessResult r = test_run({"/usr/bin/du", "-l", "-b", root});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t checked = 0;
    for (size_t pos = 0; pos < r.out.size();) {
        size_t end = r.out.find('\n', pos), tab = r.out.find('\t', pos);
        if (end == std::string::npos) end = r.out.size();
        ASSERT_LT(tab, end);
        std::string path = r.out.substr(tab + 1, end - tab - 1);
        int64_t du = std::atoll(r.out.substr(pos, tab - pos).c_str());
        pos = end + 1;
        GNode *n = path == root ? root_dnode() : at(path.substr(root.size() + 1));
        ASSERT_NE(n, nullptr) << path;
        EXPECT_EQ(NODE_DESC(n)->size + DIR_NODE_DESC(n)->subtree_size, du) << path;
        checked++;
    }
    EXPECT_GE(checked, 4u);
    EXPECT_EQ(tree_total(),
              DIR_NODE_DESC(root_dnode())->subtree_size + NODE_DESC(root_dnode())->size);
}

// A directory read again that now holds so many names that its own entry
// grew: the growth reaches every total above it, as du sees them.
TEST_F(ScanOptionsTest, ADirectoryReadAgainWhoseEntryGrewKeepsEveryTotalDus) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        TempTree t;
        t.file("a/b/c/x", 700);
        t.file("a/y", 50);
        t.file("z", 9);
        scan({}, workers, t.root());
        expect_every_total_dus(t.root());
        struct stat before, now;
        ASSERT_EQ(lstat(t.path("a/b").c_str(), &before), 0);
        int added = 0;
        do {
            ASSERT_LT(added, 20000) << "the directory's entry never grew";
            t.file("a/b/new-file-" + std::to_string(added++), 1);
            ASSERT_EQ(lstat(t.path("a/b").c_str(), &now), 0);
        } while (now.st_size == before.st_size);
        ASSERT_TRUE(scan_subtree(at("a/b"), nullptr));
        EXPECT_EQ(NODE_DESC(at("a/b"))->size, now.st_size);
        expect_every_total_dus(t.root());
    }
}

void import_file(const std::string &file, const ScanOptions &options);

// A scan that reads more directories than the tree holds has gone
// round a loop: it is stopped, and the test fails instead of filling the
// memory.
uint32_t dirs_found = 0;
void guard_found(GNode *, void *) {
    if (++dirs_found > 1000) scan_request_stop();
}
const ScanObserver loop_guard = {.data = nullptr,
                                 .tree_releasing = nullptr,
                                 .started = nullptr,
                                 .dir_found = guard_found,
                                 .reading = nullptr,
                                 .rate = nullptr,
                                 .idle = nullptr,
                                 .finished = nullptr,
                                 .table_ready = nullptr};

// Each loop is a directory that is not entered, weighs nothing and is
// marked; every total is du's, which counts what a loop shows once; the
// scan names each loop and where it leads on standard error, once.
TEST_F(ScanOptionsTest, ADirectoryMountedBelowItselfIsReadOnceAndSaidSo) {
    ASSERT_TRUE(own_mounts) << "no mount namespace of our own: " << std::strerror(errno);
    TempTree t;
    std::string deep;
    for (int i = 0; i < 70; i++) deep += "/d";
    const std::pair<std::string, std::string> loops[] = {
        {"a/loop", ""}, {"a/sub/up", "a"}, {"z" + deep + "/back", "z"}};
    t.file("a/f", 1000);
    t.file("a/sub/g", 20);
    t.file("b/x", 300);
    t.file("z" + deep + "/h", 7);
    std::vector<std::unique_ptr<MountLoop>> mounts;
    for (const auto &[where, target] : loops) {
        mounts.push_back(std::make_unique<MountLoop>(t, where, target));
        ASSERT_TRUE(mounts.back()->mounted()) << mounts.back()->error();
    }
    scan_set_observer(&loop_guard);
    auto expect_loops = [&](const std::string &err) {
        EXPECT_FALSE(scan_was_stopped()) << "read round a loop";
        for (const auto &[where, target] : loops) {
            SCOPED_TRACE(where);
            GNode *n = at(where);
            ASSERT_NE(n, nullptr);
            EXPECT_TRUE(DIR_NODE_DESC(n)->dir_flags & DIR_LOOP);
            EXPECT_EQ(n->children, nullptr);
            EXPECT_EQ(NODE_DESC(n)->size, 0);
            std::string said = "brelm: file system loop: " + t.path(where) + " is " +
                               (target.empty() ? t.root() : t.path(target)) +
                               ", which holds it; not read again\n";
            size_t first = err.find(said);
            EXPECT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find(said, first + 1), std::string::npos) << err;
        }
        EXPECT_FALSE(DIR_NODE_DESC(at("a/sub"))->dir_flags & DIR_LOOP);
        expect_every_total_dus(t.root());
    };
    std::string sequential;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        dirs_found = 0;
        testing::internal::CaptureStderr();
        std::string read = scan({}, workers, t.root());
        expect_loops(testing::internal::GetCapturedStderr());
        if (workers == 1)
            sequential = read;
        else
            EXPECT_EQ(read, sequential);

        // Read again from below the root, the loops to what lies above
        // stay loops.
        for (const char *dir : {"a", "a/sub", "z"}) {
            SCOPED_TRACE(dir);
            ASSERT_TRUE(scan_subtree(at(dir), nullptr));
            EXPECT_FALSE(scan_was_stopped());
            for (const auto &[where, target] : loops)
                EXPECT_TRUE(DIR_NODE_DESC(at(where))->dir_flags & DIR_LOOP) << where;
            expect_every_total_dus(t.root());
        }
    }
    // The loop itself read again stays unread.
    ASSERT_TRUE(scan_subtree(at("a/loop"), nullptr));
    EXPECT_TRUE(DIR_NODE_DESC(at("a/loop"))->dir_flags & DIR_LOOP);
    EXPECT_EQ(at("a/loop")->children, nullptr);

    // An export says so too, and writes a tree that weighs what du does.
    std::string out = t.root() + ".json";
    ProcessResult r = test_run({BRELM_BINARY, "-o", out, t.root()}, {"DISPLAY="});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto &[where, target] : loops)
        EXPECT_NE(r.err.find("brelm: file system loop: " + t.path(where) + " is "),
                  std::string::npos)
            << r.err;
    import_file(out, {});
    EXPECT_EQ(tree_total(), du_total("-l -b", t.root()));
    unlink(out.c_str());
}

TEST_F(ScanOptionsTest, OnlyTheFirstNameReadCountsAndEveryNameKeepsItsSize) {
    TempTree t;
    make_linked_tree(t);
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        scan({.links_once = once}, 1, t.root());
        struct {
            const char *rel;
            int links;
            bool elsewhere;
        } names[] = {{"a/f", 3, false}, {"b/g", 3, once}, {"c/h", 3, once}, {"p", 1, false}};
        for (const auto &n : names) {
            const NodeDesc *d = NODE_DESC(at(n.rel));
            EXPECT_EQ(d->links & NODE_LINK_COUNT, n.links) << n.rel;
            EXPECT_EQ((d->links & NODE_COUNTED_ELSEWHERE) != 0, n.elsewhere) << n.rel;
            EXPECT_EQ(d->links & NODE_LINK_PENDING, 0) << n.rel;
            EXPECT_EQ(d->size, n.links == 3 ? 10000 : 5000) << n.rel;
        }
        // Each directory's total is the sum of what it holds, as counted.
        EXPECT_EQ(DIR_NODE_DESC(at("a"))->subtree_size, 10000);
        EXPECT_EQ(DIR_NODE_DESC(at("b"))->subtree_size, once ? 0 : 10000);
        EXPECT_EQ(scan_stat_bytes[static_cast<int>(NodeKind::regularfile)],
                  (once ? 10000 : 30000) + 5000 + (1 << 20));
        // A name that adds nothing sorts as an empty one: after "a".
        EXPECT_EQ(NODE_NAME(root_dnode()->children), std::string("a"));
    }
}

TEST_F(ScanOptionsTest, DiskUsageWeighsTheBytesOnDiskAndKeepsTheApparentSize) {
    TempTree t;
    make_linked_tree(t);
    struct stat sparse, dense;
    ASSERT_EQ(lstat(t.path("s").c_str(), &sparse), 0);
    ASSERT_EQ(lstat(t.path("p").c_str(), &dense), 0);
    // A file system that allocates a sparse file whole shows nothing here.
    ASSERT_LT(sparse.st_blocks * 512, sparse.st_size);
    for (bool on_disk : {false, true}) {
        SCOPED_TRACE(on_disk);
        scan({.disk_usage = on_disk}, 1, t.root());
        for (const auto &[rel, st] : {std::pair{"s", sparse}, std::pair{"p", dense}}) {
            const NodeDesc *d = NODE_DESC(at(rel));
            EXPECT_EQ(d->size, on_disk ? st.st_blocks * 512 : st.st_size) << rel;
            EXPECT_EQ(node_apparent_size(d), st.st_size) << rel;
            EXPECT_EQ(node_disk_size(d), st.st_blocks * 512) << rel;
        }
        // The sparse file is the largest by its apparent size only.
        GNode *first_file = root_dnode()->children;
        while (NODE_IS_DIR(first_file)) first_file = first_file->next;
        EXPECT_EQ(NODE_NAME(first_file), std::string(on_disk ? "p" : "s"));
    }
}

TEST_F(ScanOptionsTest, OneFileSystemLeavesOtherFileSystemsUnread) {
    TempTree t;
    OtherFileSystem fs(t);
    ASSERT_FALSE(fs.others().empty()) << fs.root() << " has no other file system below it";
    std::string plain = scan({}, 1, fs.root());
    for (const std::string &name : fs.others())
        EXPECT_FALSE(DIR_NODE_DESC(child(root_dnode(), name.c_str()))->dir_flags &
                     DIR_OTHER_FS);

    std::string sequential = scan({.one_file_system = true}, 1, fs.root());
    EXPECT_NE(sequential, plain);
    for (GNode *c = root_dnode()->children; c && NODE_IS_DIR(c); c = c->next) {
        bool other = std::find(fs.others().begin(), fs.others().end(), NODE_NAME(c)) !=
                     fs.others().end();
        SCOPED_TRACE(NODE_NAME(c));
        EXPECT_EQ((DIR_NODE_DESC(c)->dir_flags & DIR_OTHER_FS) != 0, other);
        if (other) {
            EXPECT_EQ(c->children, nullptr);
            EXPECT_EQ(NODE_DESC(c)->size, 0);
        }
    }
    EXPECT_EQ(tree_total(), du_total("-x -l -b", fs.root()));
    EXPECT_EQ(scan({.one_file_system = true}, 4, fs.root()), sequential);
}

void import_file(const std::string &file, const ScanOptions &options) {
    ScanFileTree tree;
    std::string error;
    ASSERT_TRUE(scanfile_read(file.c_str(), &tree, &error)) << error;
    scan_set_options(options);
    scanfile_build(tree);
}

// The names a tree counts elsewhere, and its directories left unread.
std::string marks() {
    std::string out;
    std::vector<GNode *> stack{root_dnode()};
    while (!stack.empty()) {
        GNode *n = stack.back();
        stack.pop_back();
        if (NODE_DESC(n)->links & NODE_COUNTED_ELSEWHERE)
            out += std::string(" =") + NODE_NAME(n);
        if (NODE_IS_DIR(n) && (DIR_NODE_DESC(n)->dir_flags & DIR_OTHER_FS))
            out += std::string(" |") + NODE_NAME(n);
        for (GNode *c = n->children; c; c = c->next) stack.push_back(c);
    }
    return out;
}

TEST_F(ScanOptionsTest, AnNcduFileCountsLinksAndWeighsLikeTheScan) {
    TempTree t;
    make_linked_tree(t);
    std::string file = t.root() + ".ncdu.json";
    ASSERT_EQ(test_run({"/usr/bin/ncdu", "-o", file, t.root()}).status, 0);
    for (ScanOptions options : {ScanOptions{}, ScanOptions{.links_once = true},
                                ScanOptions{.disk_usage = true, .links_once = true}}) {
        SCOPED_TRACE(std::to_string(options.links_once) + std::to_string(options.disk_usage));
        scan(options, 1, t.root());
        int64_t scanned = tree_total();
        std::string scanned_marks = marks();
        import_file(file, options);
        EXPECT_EQ(tree_total(), scanned);
        EXPECT_EQ(marks(), scanned_marks);
        EXPECT_EQ(NODE_DESC(at("c/h"))->links & NODE_LINK_COUNT, 3);
    }
    unlink(file.c_str());
}

// gdu marks only the names after the first, and gives those no nlink.
TEST_F(ScanOptionsTest, AGduFileCountsLinksOnceToo) {
    TempTree t;
    make_linked_tree(t);
    std::string file = t.root() + ".gdu.json";
    ProcessResult r = test_run({"/usr/bin/gdu", "-n", "-o", file, t.root()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        import_file(file, {.links_once = once});
        // gdu gives directories no size: the files' sizes alone.
        int64_t files = (once ? 10000 : 30000) + 5000 + (1 << 20);
        EXPECT_EQ(tree_total(), files);
        EXPECT_EQ(marks().size(), once ? 6u : 0u) << marks();
    }
    unlink(file.c_str());
}

TEST_F(ScanOptionsTest, OurFileTellsWhichNamesAreOneFile) {
    TempTree t;
    make_linked_tree(t);
    std::string ours = t.root() + ".brelm.json";
    ProcessResult r = test_run({BRELM_BINARY, "-o", ours, t.root()}, {"DISPLAY="});
    ASSERT_EQ(r.status, 0) << r.err;
    scan({.links_once = true}, 1, t.root());
    std::string expected = marks();
    ASSERT_EQ(expected.size(), 6u);  // two later names
    import_file(ours, {.links_once = true});
    EXPECT_EQ(marks(), expected);
    EXPECT_EQ(tree_total(), du_total("-b", t.root()));
    // ncdu takes the three names as one file, and says so when it writes.
    r = test_run({"/usr/bin/ncdu", "-f", ours, "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t linked = 0;
    for (size_t p = 0; (p = r.out.find("\"hlnkc\":true", p)) != std::string::npos; p++)
        linked++;
    EXPECT_EQ(linked, 3u) << r.out;
    unlink(ours.c_str());
}

TEST_F(ScanOptionsTest, DirectoriesLeftOutTravelThroughScanFilesBothWays) {
    TempTree t;
    OtherFileSystem fs(t);
    ASSERT_FALSE(fs.others().empty());
    std::string ours = t.root() + ".brelm.json", theirs = t.root() + ".ncdu.json";
    ProcessResult r = test_run({BRELM_BINARY, "-x", "-o", ours, fs.root()}, {"DISPLAY="});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(test_run({"/usr/bin/ncdu", "-x", "-o", theirs, fs.root()}).status, 0);
    scan({.one_file_system = true}, 1, fs.root());
    std::string expected = marks();
    ASSERT_NE(expected, "");
    // Read with no option: the file says what was left out.
    for (const std::string &file : {ours, theirs}) {
        SCOPED_TRACE(file);
        import_file(file, {});
        EXPECT_EQ(marks(), expected);
    }
    // ncdu takes ours as left out too, and says so again when it writes it.
    r = test_run({"/usr/bin/ncdu", "-f", ours, "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &name : fs.others())
        EXPECT_NE(r.out.find("{\"name\":\"" + name + "\""), std::string::npos) << name;
    size_t left_out = 0;
    for (size_t p = 0; (p = r.out.find("\"excluded\":\"othfs\"", p)) != std::string::npos; p++)
        left_out++;
    EXPECT_EQ(left_out, fs.others().size());
    unlink(ours.c_str());
    unlink(theirs.c_str());
}

}  // namespace
