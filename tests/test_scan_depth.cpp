// The scan at depths no call stack or absolute name could reach, and on
// trees that change while they are read. Headless: the scan needs no
// window for any of this.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "tests/scan_fixtures.h"
#include "tests/support_core.h"

namespace {

using ScanDepth = ScanTreeTest;

void write_file(int dir_fd, const char *name, size_t size) {
    int f = openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(f, 0) << name;
    std::string bytes(size, 'x');
    ASSERT_EQ(write(f, bytes.data(), size), static_cast<ssize_t>(size));
    close(f);
}

// A chain of `levels` directories named `name` below `root`, with a file
// "end" of 5 bytes at the bottom and the files `files` (level -> size,
// named "f") on the way; made relative to open directories because its full
// name is longer than PATH_MAX. Returns the sum of the directories' sizes.
int64_t make_chain(const std::string &root, const std::string &name, int levels,
                   const std::map<int, size_t> &files = {}) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    for (int i = 0; i < levels; i++) {
        if (files.count(i)) write_file(fd, "f", files.at(i));
        EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << "level " << i;
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(next, 0);
        close(fd);
        fd = next;
    }
    write_file(fd, "end", 5);
    close(fd);
    // Sizes once every entry exists: a directory's size may follow them.
    int64_t sizes = 0;
    fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; i++) {
        struct stat st;
        EXPECT_EQ(fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        sizes += st.st_size;
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) close(fd);
    return sizes;
}

void remove_chain(const std::string &root, const std::string &name, int levels) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; i++) {
        unlinkat(fd, "f", 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd < 0) return;
    unlinkat(fd, "end", 0);
    for (int i = 0; i < levels; i++) {
        int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = up;
        unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    unlinkat(fd, "f", 0);
    close(fd);
}

TEST_F(ScanDepth, ChainsOfAnyDepthScanWithExactTotalsAndFewDescriptors) {
    struct Case {
        const char *name;
        int levels;
        std::map<int, size_t> files;
    } cases[] = {
        {"twenty-character-nm", 300, {}},  // ~6000 bytes of name
        {"d", 5000, {{0, 3}}},             // more levels than descriptors allowed
        {"d", 100000, {{0, 7}, {1000, 11}, {50000, 13}, {99999, 17}}},
    };
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const auto &c : cases) {
        TempTree t;
        int64_t dir_sizes = make_chain(t.root(), c.name, c.levels, c.files);
        int64_t file_bytes = 5;
        for (const auto &f : c.files) file_bytes += f.second;
        uint32_t files = static_cast<uint32_t>(c.files.size()) + 1;

        struct rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        {
            ScanObserverScope headless;
            scan_tree(t.root().c_str());
        }
        setrlimit(RLIMIT_NOFILE, &saved);

        uint32_t levels = static_cast<uint32_t>(c.levels);
        EXPECT_EQ(scan_node_count(), levels + files + 2) << c.levels;
        const DirNodeDesc *root = DIR_NODE_DESC(root_dnode());
        EXPECT_EQ(root->subtree_counts[1], levels);
        EXPECT_EQ(root->subtree_counts[2], files);
        EXPECT_EQ(root->subtree_size, dir_sizes + file_bytes);
        EXPECT_EQ(scan_stat_counts[1], levels);
        EXPECT_EQ(scan_stat_counts[2], files);
        EXPECT_EQ(scan_stat_bytes[2], file_bytes);

        // Down the chain: ids in reading order ("d" is read before "f", so
        // the files come after the whole chain below them), totals of what
        // is below, the files where they were.
        GNode *n = root_dnode();
        uint32_t depth = 0, wrong = 0;
        while (GNode *next = child(n, c.name)) {
            const DirNodeDesc *d = DIR_NODE_DESC(next);
            if (NODE_ID(next) != depth + 2 || d->subtree_counts[1] != levels - depth - 1)
                wrong++;
            if ((child(n, "f") != nullptr) != (c.files.count(static_cast<int>(depth)) > 0))
                wrong++;
            n = next;
            depth++;
        }
        EXPECT_EQ(wrong, 0u) << c.levels;
        EXPECT_EQ(depth, levels);
        GNode *end = child(n, "end");
        ASSERT_TRUE(end);
        EXPECT_EQ(NODE_DESC(end)->size, 5);
        EXPECT_EQ(NODE_ID(end), levels + 2);

        std::vector<GNode *> table(scan_node_count());
        finish_tree(tree_top, table.data());
        uint32_t misplaced = 0;
        for (uint32_t i = 0; i < table.size(); i++) misplaced += NODE_ID(table[i]) != i;
        EXPECT_EQ(misplaced, 0u);
        remove_chain(t.root(), c.name, c.levels);
    }
}

// Runs `action` from inside the scan, when the directory "trigger" is
// reached, as a handler of the window would.
std::function<void()> on_trigger;
void trigger_found(GNode *dnode, void *) {
    if (on_trigger && std::strcmp(NODE_NAME(dnode), "trigger") == 0) {
        on_trigger();
        on_trigger = nullptr;
    }
}
const ScanObserver trigger_observer = {.data = nullptr,
                                       .tree_releasing = nullptr,
                                       .started = nullptr,
                                       .dir_found = trigger_found,
                                       .reading = nullptr,
                                       .rate = nullptr,
                                       .idle = nullptr,
                                       .finished = nullptr,
                                       .table_ready = nullptr};

// Below `levels` directories "d", each with later siblings "zd" (holding a
// file) and "zf", the directory M holds "a/trigger/t" and a later file "b".
// While the scan is inside M's "a", M is moved out of the tree, moved out
// and replaced by a new directory, or loses its unread "b". M may lose its
// unread entries and nothing else is lost: the tree equals a scan of the
// tree as it is with the change made beforehand (moved and replaced
// directories are read on through their open descriptors, so M stays whole
// there too).
TEST_F(ScanDepth, ChangeWhileReadingLosesNothingOutsideTheChangedDirectory) {
    enum Change { MOVE, REPLACE, REMOVE_UNREAD };
    struct Case {
        int levels;  // below and above the depth where descriptors are shed
        Change change;
    } cases[] = {{10, MOVE}, {100, MOVE}, {100, REPLACE}, {100, REMOVE_UNREAD}, {300, MOVE}};
    for (const auto &c : cases) {
        SCOPED_TRACE("levels " + std::to_string(c.levels) + ", change " +
                     std::to_string(c.change));
        TempTree t, away;
        std::string m;
        for (int i = 0; i < c.levels; i++) {
            t.file(m + "zd/f", 1);
            t.file(m + "zf", static_cast<size_t>(i + 2));
            m += "d/";
        }
        t.file(m + "a/trigger/t", 3);
        t.file(m + "b", 4);
        std::string m_path = t.path(m.substr(0, m.size() - 1));

        ScanObserverScope observed(&trigger_observer);
        if (c.change == REMOVE_UNREAD) {
            ASSERT_EQ(unlink((m_path + "/b").c_str()), 0);
        }
        scan_tree(t.root().c_str());
        std::string expected = describe(tree_top);
        uint32_t expected_count = scan_node_count();
        if (c.change == REMOVE_UNREAD) t.file(m + "b", 4);

        on_trigger = [&] {
            switch (c.change) {
                case MOVE:
                    ASSERT_EQ(rename(m_path.c_str(), away.path("m").c_str()), 0);
                    break;
                case REPLACE:
                    ASSERT_EQ(rename(m_path.c_str(), away.path("m").c_str()), 0);
                    t.file(m + "new", 5);  // never read: M was read already
                    break;
                case REMOVE_UNREAD:
                    ASSERT_EQ(unlink((m_path + "/b").c_str()), 0);
                    break;
            }
        };
        scan_tree(t.root().c_str());
        EXPECT_EQ(on_trigger, nullptr);
        EXPECT_EQ(scan_node_count(), expected_count);
        EXPECT_EQ(describe(tree_top), expected);
    }
}

}  // namespace
