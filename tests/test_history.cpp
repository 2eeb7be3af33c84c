// The history of scans: what a whole scan leaves in brelm's cache, within
// its bounds, newest kept; broken files left out with a message.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/history.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "tests/compare_fixtures.h"
#include "tests/scan_fixtures.h"
#include "tests/support_core.h"

namespace {

void remove_tree(const std::string &dir) {
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); },
        16, FTW_PHYS | FTW_DEPTH);
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class History : public ScanTreeTest {
protected:
    void SetUp() override {
        ScanTreeTest::SetUp();
        remove_tree(history_dir());
    }
    void TearDown() override {
        history_wait();
        history_set_limits(HistoryLimits{});
        remove_tree(history_dir());
        ScanTreeTest::TearDown();
    }
    // Scans `root` as the window does after a whole scan, and waits until
    // the scan is kept.
    static void scan_and_keep(const std::string &root) {
        scan_tree(root.c_str());
        history_keep();
        history_wait();
    }
    ScanObserverScope headless_;
    TempTree t;
};

// Each root keeps at most its count and bytes, the whole history at most
// its bytes; the newest go on, and the newest is the last tree scanned.
TEST_F(History, KeepsTheNewestWithinItsBounds) {
    t.file("one/f", 1000);
    t.file("two/f", 1000);
    scan_and_keep(t.path("one"));
    std::vector<HistoryScan> first = history_scans(t.path("one"));
    ASSERT_EQ(first.size(), 1u);
    const int64_t bytes = first[0].bytes;
    remove_tree(history_dir());

    struct Case {
        const char *what;
        HistoryLimits limits;
        size_t one, two;  // scans of each root left after five of each
    } cases[] = {
        {"count", {true, 3, bytes * 100, bytes * 100}, 3, 3},
        {"bytes per root", {true, 10, bytes * 2 + bytes / 2, bytes * 100}, 2, 2},
        {"bytes in all", {true, 10, bytes * 100, bytes * 5 + bytes / 2}, 2, 3},
        {"a file larger than a root's bytes", {true, 10, bytes / 2, bytes * 100}, 0, 0},
        {"off", {false, 10, bytes * 100, bytes * 100}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        history_set_limits(c.limits);
        for (int i = 0; i < 5; i++) {
            // Each scan differs from the one before: the newest tells.
            t.file("one/f", 1000 + i);
            t.file("two/f", 1000 + i);
            scan_and_keep(t.path("one"));
            scan_and_keep(t.path("two"));
        }
        std::vector<HistoryScan> one = history_scans(t.path("one"));
        std::vector<HistoryScan> two = history_scans(t.path("two"));
        EXPECT_EQ(one.size(), c.one);
        EXPECT_EQ(two.size(), c.two);
        for (size_t k = 1; k < one.size(); k++) EXPECT_GE(one[k - 1].date, one[k].date);
        if (!one.empty()) {
            // Files of the user's own, within brelm's cache.
            struct stat st;
            ASSERT_EQ(stat(one[0].file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(one[0].file.rfind(history_root_dir(t.path("one")) + "/", 0), 0u);
            scan_tree(t.path("one").c_str());
            ASSERT_TRUE(compare_with_file(one[0].file.c_str(), nullptr));
            EXPECT_EQ(compare_change(root_dnode()), Change::unchanged) << one[0].file;
            EXPECT_NEAR(compare_old_date(), std::time(nullptr), 60);
            compare_clear();
        }
        remove_tree(history_dir());
    }
    // Nothing but the history's own directories was made.
    history_set_limits(HistoryLimits{});
    scan_and_keep(t.path("one"));
    EXPECT_EQ(names_in(std::string(g_get_user_cache_dir()) + "/brelm"),
              std::vector<std::string>{"history"});
    EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"one", "two"}));
}

// A file cut short or not compressed at all is left out of the list with a
// message naming it; one whose data are damaged is refused when it is
// read, with a message, and the tree stays as it was.
TEST_F(History, BrokenFilesAreLeftOutWithAMessage) {
    t.file("src/f", 1000);
    scan_and_keep(t.path("src"));
    std::vector<HistoryScan> kept = history_scans(t.path("src"));
    ASSERT_EQ(kept.size(), 1u);
    std::string good = test_read_file(kept[0].file);
    std::string dir = history_root_dir(t.path("src"));
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 0x21;
    test_write_file(dir + "/20200101T000000Z.json.zst", good.substr(0, good.size() - 7));
    test_write_file(dir + "/20200102T000000Z.json.zst", "[1,2,{},[{\"name\":\"/x\"}]]");
    test_write_file(dir + "/20200103T000000Z.json.zst", damaged);
    test_write_file(dir + "/20200104T000000Z.json.zst", "");
    test_write_file(dir + "/notes.txt", "not a scan");

    std::vector<std::string> problems;
    std::vector<HistoryScan> listed = history_scans(t.path("src"), &problems);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].file, kept[0].file);
    EXPECT_EQ(listed[1].file, dir + "/20200103T000000Z.json.zst");
    const char *left_out[] = {"20200101T000000Z", "20200102T000000Z", "20200104T000000Z"};
    ASSERT_EQ(problems.size(), 3u);
    for (const char *name : left_out)
        EXPECT_EQ(std::count_if(
                      problems.begin(), problems.end(),
                      [&](const std::string &p) { return p.find(name) != std::string::npos; }),
                  1)
            << name;

    std::string before = describe(tree_top);
    GError *error = nullptr;
    EXPECT_FALSE(compare_with_file(listed[1].file.c_str(), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("20200103T000000Z"), std::string::npos)
        << error->message;
    g_error_free(error);
    EXPECT_FALSE(compare_active());
    EXPECT_EQ(describe(tree_top), before);
}

}  // namespace
