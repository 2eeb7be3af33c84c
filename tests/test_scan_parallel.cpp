// The parallel scan against the sequential one: the same tree, the same
// statistics and the same observer calls, on generated trees with every
// awkward kind of entry, on a real system tree, and on trees that change
// while they are read.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "tests/scan_fixtures.h"
#include "tests/support_core.h"

namespace {

class ScanParallel : public testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_COLLATE, "C"); }
    void TearDown() override { scan_set_workers(0); }
};

// Everything a scan leaves that the two paths must agree on.
struct Outcome {
    std::string tree;
    std::vector<uint32_t> counts;
    std::vector<int64_t> bytes;
    uint32_t nodes;
    bool operator==(const Outcome &) const = default;
};

Outcome scan_with(int workers, const std::string &root) {
    scan_set_workers(workers);
    scan_tree(root.c_str());
    return Outcome{describe(tree_top, true),
                   {scan_stat_counts, scan_stat_counts + NUM_NODE_KINDS},
                   {scan_stat_bytes, scan_stat_bytes + NUM_NODE_KINDS},
                   scan_node_count()};
}

// The first line where two descriptions differ, for a readable failure.
std::string first_difference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    size_t start = a.rfind('\n', i);
    start = start == std::string::npos ? 0 : start + 1;
    return a.substr(start, a.find('\n', i) - start) + " | " +
           b.substr(start, b.find('\n', i) - start);
}

// A tree of every kind of entry and shape: a chain deeper than the levels
// the workers reach, with branches on the way; a wide directory; a
// directory without read permission and one without search permission; a
// socket, a FIFO, links to a directory and to nothing; empty directories and
// names that sort awkwardly.
void make_awkward_tree(TempTree &t, int *socket_fd) {
    std::string chain;
    for (int i = 0; i < 150; i++) {
        chain += "c/";
        if (i % 10 == 0) t.file(chain + "branch/f" + std::to_string(i), static_cast<size_t>(i));
        if (i % 25 == 0) t.dir(chain + "empty");
    }
    t.file(chain + "end", 5);
    // Wide enough to be read in slices, with subdirectories in every slice.
    for (int i = 0; i < 9000; i++)
        t.file("wide/f" + std::to_string(i), static_cast<size_t>(i % 7));
    for (int i = 0; i < 200; i++) t.file("wide/f" + std::to_string(i * 45) + "d/x", 3);
    t.file("locked/secret", 100);
    t.file("locked/deeper/more", 100);
    t.chmod("locked", 0);
    t.file("unsearchable/hidden", 10);
    t.chmod("unsearchable", 0644);
    t.fifo("kinds/pipe");
    t.file("kinds/target/inner", 9);
    t.symlink("target", "kinds/link");
    t.symlink("/nonexistent/dangling", "kinds/broken");
    t.file("kinds/...", 4);
    t.file("kinds/.hidden", 2);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string sock = t.path("kinds/socket");
    std::strcpy(addr.sun_path, sock.c_str());
    *socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bind(*socket_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::chmod(t.root().c_str(), 0755);
}

// Root reads every directory whatever its mode, so the comparison runs in a
// child process that has given up root for good (uid and gid of "nobody");
// it reports the first difference, or nothing, through a pipe.
std::string compare_as_ordinary_user(const std::string &root) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                              setuid(65534) != 0 || geteuid() == 0))
            report = "cannot drop privileges";
        ScanObserverScope headless;
        scan_with(1, root);  // settles the access times that reading sets
        Outcome sequential = scan_with(1, root);
        GNode *locked = child(root_dnode(), "locked");
        GNode *unsearchable = child(root_dnode(), "unsearchable");
        if (report.empty() &&
            (!locked || locked->children || !unsearchable || unsearchable->children))
            report = "mode 000 or 0644 directory was read";
        for (int workers : {2, 4, 8}) {
            Outcome parallel = scan_with(workers, root);
            if (report.empty() && !(parallel == sequential))
                report = std::to_string(workers) +
                         " workers: " + first_difference(sequential.tree, parallel.tree);
        }
        if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[512];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child failed)";
    return report;
}

TEST_F(ScanParallel, GeneratedTreeIsTheSameWithAnyNumberOfWorkers) {
    TempTree t;
    int sock = -1;
    make_awkward_tree(t, &sock);
    EXPECT_EQ(compare_as_ordinary_user(t.root()), "");
    close(sock);
}

TEST_F(ScanParallel, SystemTreeIsTheSameWithAnyNumberOfWorkers) {
    ScanObserverScope headless;
    // Other programs may change /usr meanwhile: the parallel scan must equal
    // a sequential one taken right before it and found again right after.
    std::string before, after;
    for (int attempt = 0; attempt < 3; attempt++) {
        scan_with(1, "/usr");  // settles the access times that reading sets
        Outcome sequential = scan_with(1, "/usr");
        Outcome parallel = scan_with(8, "/usr");
        Outcome again = scan_with(1, "/usr");
        if (!(again == sequential)) continue;
        EXPECT_GT(sequential.nodes, 1000u);
        EXPECT_TRUE(parallel == sequential) << first_difference(sequential.tree, parallel.tree);
        return;
    }
    FAIL() << "/usr kept changing";
}

// An observer under test, with the directories it is told of recorded.
const ScanObserver *passed_on;
std::vector<uint32_t> found_ids;
std::function<void(GNode *)> on_found;
void record_found(GNode *dnode, void *data) {
    found_ids.push_back(NODE_ID(dnode));
    if (on_found) on_found(dnode);
    if (passed_on->dir_found) passed_on->dir_found(dnode, data);
}

ScanObserver recording_observer() {
    ScanObserver o = *passed_on;
    o.dir_found = record_found;
    return o;
}

TEST_F(ScanParallel, DirectoriesAreToldInReadingOrderWithAnyNumberOfWorkers) {
    static const ScanObserver none{};
    passed_on = &none;
    ScanObserver recording = recording_observer();
    ScanObserverScope scope(&recording);

    TempTree t;
    for (int i = 0; i < 40; i++)
        t.file("d" + std::to_string(i % 7) + "/e" + std::to_string(i % 5) + "/f" +
                   std::to_string(i),
               static_cast<size_t>(i));
    std::string chain;
    for (int i = 0; i < 80; i++) chain += "z/";
    t.file(chain + "end", 1);

    std::vector<uint32_t> order[2];
    int workers[2] = {1, 6};
    for (int w = 0; w < 2; w++) {
        found_ids.clear();
        scan_with(workers[w], t.root());
        order[w] = found_ids;
        uint32_t dirs = DIR_NODE_DESC(root_dnode())->subtree_counts[1] + 1;
        EXPECT_EQ(order[w].size(), dirs);
        for (size_t i = 1; i < order[w].size(); i++) EXPECT_LT(order[w][i - 1], order[w][i]);
    }
    EXPECT_EQ(order[0], order[1]);
}

// Every node's path with its kind and size.
std::set<std::string> node_paths() {
    std::set<std::string> out;
    std::vector<std::pair<GNode *, std::string>> stack{{root_dnode(), ""}};
    while (!stack.empty()) {
        auto [node, path] = stack.back();
        stack.pop_back();
        out.insert(path + ":" + std::to_string(static_cast<int>(NODE_KIND(node))) + ":" +
                   std::to_string(NODE_DESC(node)->size));
        for (GNode *c = node->children; c; c = c->next)
            stack.push_back({c, path + "/" + NODE_NAME(c)});
    }
    return out;
}

// While the scan is inside "a", files of "c" go, "d" is emptied and removed
// and "e" is moved out of the tree. Whatever the workers had read already
// may still show; nothing outside c, d and e may be lost or changed.
TEST_F(ScanParallel, EntriesRemovedDuringTheScanCostNothingElsewhere) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        TempTree t, away;
        t.file("a/trigger/t", 1);
        for (const char *dir : {"b", "c", "d", "e", "f"})
            for (int i = 0; i < 30; i++)
                t.file(std::string(dir) + "/sub" + std::to_string(i % 3) + "/f" +
                           std::to_string(i),
                       static_cast<size_t>(i));
        static const ScanObserver none{};
        passed_on = &none;
        ScanObserver recording = recording_observer();
        ScanObserverScope scope(&recording);
        scan_with(workers, t.root());
        std::set<std::string> before = node_paths();

        on_found = [&](GNode *dnode) {
            if (std::strcmp(NODE_NAME(dnode), "trigger") != 0) return;
            for (int i = 0; i < 30; i += 2)
                unlink(
                    t.path("c/sub" + std::to_string(i % 3) + "/f" + std::to_string(i)).c_str());
            for (int i = 0; i < 30; i++)
                unlink(
                    t.path("d/sub" + std::to_string(i % 3) + "/f" + std::to_string(i)).c_str());
            for (int i = 0; i < 3; i++) rmdir(t.path("d/sub" + std::to_string(i)).c_str());
            rmdir(t.path("d").c_str());
            rename(t.path("e").c_str(), away.path("e").c_str());
        };
        scan_with(workers, t.root());
        on_found = nullptr;
        std::set<std::string> after = node_paths();

        // The changed directories themselves and everything below them.
        auto changed = [](const std::string &p) {
            return p.size() > 2 && p[0] == '/' && std::strchr("cde", p[1]) &&
                   (p[2] == '/' || p[2] == ':');
        };
        for (const auto &p : before)
            if (!changed(p)) {
                EXPECT_TRUE(after.count(p)) << "lost " << p;
            }
        for (const auto &p : after) EXPECT_TRUE(before.count(p)) << "new " << p;
        std::vector<GNode *> table(scan_node_count());
        finish_tree(tree_top, table.data());
        for (uint32_t id = 0; id < table.size(); id++) EXPECT_EQ(NODE_ID(table[id]), id);
    }
}

}  // namespace
