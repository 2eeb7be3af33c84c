// Trees at the extremes: a chain of 100,000 directories through the real
// window in every mode, and a chain too deep for the stack it is read on.
#include <GL/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/deep_stack.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/node_geom.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/viewport.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "ui/window.h"

namespace {

void write_file(int dir_fd, const std::string &name, size_t size) {
    int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + name);
    std::vector<char> bytes(size, 'x');
    if (size && write(fd, bytes.data(), size) != static_cast<ssize_t>(size))
        throw std::runtime_error("write " + name);
    close(fd);
}

// A chain of `levels` directories "d" below a temporary root; level k
// (the root is level 0) holds a file "f<k>" of 1000 + k bytes when k is a
// multiple of `file_every`, and the deepest holds "leaf" of 5000 bytes.
// Made and removed level by level relative to open descriptors: its names
// are far longer than any path the system takes.
class Chain {
public:
    Chain(int levels, int file_every) : levels_(levels), every_(file_every) {
        char tmpl[] = "/tmp/brelm-chain-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        root_ = tmpl;
        int fd = open(tmpl, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int k = 0; k < levels; k++) {
            if (k % every_ == 0) write_file(fd, file_name(k), 1000 + k);
            int next = -1;
            if (mkdirat(fd, "d", 0755) < 0 ||
                (next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
                throw std::runtime_error("mkdirat");
            close(fd);
            fd = next;
        }
        write_file(fd, "leaf", 5000);
        close(fd);
    }
    ~Chain() {
        int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int k = 0; k < levels_ && fd >= 0; k++) {
            int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        if (fd >= 0) unlinkat(fd, "leaf", 0);
        for (int k = levels_; k > 0 && fd >= 0; k--) {
            int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = up;
            if (fd < 0) break;
            unlinkat(fd, "d", AT_REMOVEDIR);
            if ((k - 1) % every_ == 0) unlinkat(fd, file_name(k - 1).c_str(), 0);
        }
        if (fd >= 0) close(fd);
        rmdir(root_.c_str());
    }
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;

    const std::string &root() const { return root_; }
    int64_t file_bytes() const {
        int64_t total = 5000;
        for (int k = 0; k < levels_; k += every_) total += 1000 + k;
        return total;
    }

private:
    static std::string file_name(int k) { return "f" + std::to_string(k); }
    std::string root_;
    int levels_, every_;
};

// Runs a test body on a stack like the program's own (or of `reserve`
// bytes).
template <typename F>
void on_deep_stack(F body, size_t reserve = 0) {
    deep_stack_run(
        [](void *f) {
            (*static_cast<F *>(f))();
            return 0;
        },
        &body, reserve);
}

GNode *first_dir_below(GNode *dnode) {
    for (GNode *c = dnode->children; c; c = c->next)
        if (NODE_IS_DIR(c)) return c;
    return nullptr;
}

// The chain's directories, top first.
std::vector<GNode *> chain_dirs() {
    std::vector<GNode *> dirs;
    for (GNode *d = first_dir_below(root_dnode()); d; d = first_dir_below(d)) dirs.push_back(d);
    return dirs;
}

// The node under the middle of the 3-D view.
GNode *pick_middle() {
    viewport_make_current();
    return viewport_pick_node(gtk_widget_get_allocated_width(viewport_area) / 2,
                              gtk_widget_get_allocated_height(viewport_area) / 2, nullptr);
}

bool in_subtree(GNode *top, GNode *node) {
    return node && (node == top || g_node_is_ancestor(top, node));
}

// A directory deeper than the stack can carry is read as childless, the
// scan says so once, and everything above it is complete.
TEST(AnyTree, TooDeepForTheStackIsCutAndSaidSo) {
    constexpr size_t kStack = 32u << 20;
    constexpr int kLevels = 30000;
    Chain chain(kLevels, 10000);
    struct Result {
        size_t limit = 0;
        uint32_t dirs = 0;
        GNode *cut = nullptr;
        std::string err;
    } result;
    ScanObserverScope headless;
    on_deep_stack(
        [&] {
            result.limit = deep_stack_depth_limit();
            testing::internal::CaptureStderr();
            scan_tree(chain.root().c_str());
            result.err = testing::internal::GetCapturedStderr();
            result.dirs = DIR_NODE_DESC(root_dnode())->subtree_counts[1];
            std::vector<GNode *> dirs = chain_dirs();
            result.cut = dirs.empty() ? nullptr : dirs.back();
        },
        kStack);
    // The root is level 1, its "d" level 2: levels 2 .. limit are read, the
    // directory at limit + 1 is there without contents.
    ASSERT_GT(result.limit, 1000u);
    ASSERT_LT(result.limit, static_cast<size_t>(kLevels));
    EXPECT_EQ(result.dirs, result.limit);
    ASSERT_NE(result.cut, nullptr);
    EXPECT_EQ(result.cut->children, nullptr);
    EXPECT_NE(result.err.find("deeper than " + std::to_string(result.limit) + " levels"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(".../d/d/d/d"), std::string::npos) << result.err;
    // Said once, though nothing below is read.
    EXPECT_EQ(result.err.find("deeper than", result.err.find("deeper than") + 1),
              std::string::npos);
    TempTree empty;
    scan_tree(empty.root().c_str());
}

// The process's address space in bytes, as /proc says it: its size now, or
// the most it has been.
size_t vm_bytes(const char *field) {
    std::string status = test_read_file("/proc/self/status");
    size_t at = status.find(field);
    return at == std::string::npos ? 0
                                   : std::strtoull(status.c_str() + at + 7, nullptr, 10) << 10;
}

// Takes about 1 kB of stack a level, `levels` deep.
int descend(int levels) {
    volatile char frame[1000];
    frame[0] = static_cast<char>(levels);
    if (levels == 0) return frame[0];
    return descend(levels - 1) + frame[0];
}

// The program's stack takes the address space its walks touch, and no
// more: nothing for a shallow tree, about what a deep walk uses for a deep
// one. Under a limit on the address space the heap keeps nearly all of it,
// and a deep walk still fits.
TEST(AnyTree, TheStackTakesTheAddressSpaceItsWalksUseAndAlimitLeavesTheHeapItsShare) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps terabytes of its own, beyond any limit";
#endif
    size_t before = vm_bytes("VmSize:");
    size_t on_stack = 0, after_walk = 0;
    on_deep_stack([&] { on_stack = vm_bytes("VmSize:"); });
    // A thread's own heap arena takes 64 MiB of address space.
    EXPECT_LT(on_stack, before + (size_t{256} << 20)) << "a stack reserved up front";

    constexpr size_t kGiB = size_t{1} << 30;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = before + 3 * kGiB;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    bool heap = false;
    size_t levels_allowed = 0;
    on_deep_stack([&] {
        levels_allowed = deep_stack_depth_limit();
        size_t start = vm_bytes("VmSize:");
        descend(100000);
        after_walk = vm_bytes("VmSize:") - start;
        // Most of the limit is left for the heap.
        void *block = std::malloc(2 * kGiB);
        heap = block != nullptr;
        std::free(block);
    });
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_TRUE(heap) << "the stack left the heap less than 2 GiB of 3";
    EXPECT_GE(levels_allowed, static_cast<size_t>(100000));
    // The walk's 100 MB, less the 8 MiB the stack starts with, taken as it
    // went.
    EXPECT_GE(after_walk, size_t{80} << 20);
    EXPECT_LT(after_walk, size_t{200} << 20);
}

// A walk that finds the address space used up ends the program as a
// failed allocation does: the message and status 1, not a crash.
TEST(AnyTree, AStackThatCannotGrowEndsTheProgramWithOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps terabytes of its own, beyond any limit";
#endif
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        struct rlimit limited;
        getrlimit(RLIMIT_AS, &limited);
        limited.rlim_cur = vm_bytes("VmSize:") + (size_t{1} << 30);
        setrlimit(RLIMIT_AS, &limited);
        deep_stack_run(
            [](void *) {
                // The heap takes all there is, then a walk goes deep.
                while (mmap(nullptr, size_t{1} << 20, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) != MAP_FAILED) {
                }
                descend(100000);
                return 0;
            },
            nullptr);
        _exit(0);
    }
    close(err[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(said, "ERROR: Out of memory\n");
}

constexpr int kLevels = 100000;

// Advances the frozen animation clock by `seconds` in a few steps, letting
// a frame be drawn after each.
void advance(double seconds) {
    for (int i = 0; i < 4; i++) {
        test_clock_advance(seconds / 4);
        unsigned passes = anim_pass_count();
        test_pump_until([passes] { return anim_pass_count() > passes || !anim_idle_active(); },
                        120.0);
    }
}

// Every directory of the chain at `deployment`.
void expect_chain_at(double deployment, const char *what) {
    int wrong = 0;
    for (GNode *d : chain_dirs())
        if (DIR_GEOM(d)->deployment != deployment) wrong++;
    EXPECT_EQ(wrong, 0) << what;
}

// Folds `dnode` with `action` under the frozen clock: 10 seconds of
// animation time later no directory may be moving any more. Then lets the
// camera's flight end in real time.
void fold(GNode *dnode, ColexpAction action) {
    test_clock_freeze();
    colexp(dnode, action);
    advance(10.01);
    int moving = 0;
    for (GNode *d : chain_dirs())
        if (anim_is_morphing(&DIR_GEOM(d)->deployment)) moving++;
    EXPECT_EQ(moving, 0) << "still folding after 10 s";
    test_clock_stop_watchdog();
    EXPECT_FALSE(test_clock_stalled());
    anim_set_clock(now_seconds);
    ASSERT_TRUE(test_wait_settled(120.0));
}

struct ProgramRun {
    std::unique_ptr<Chain> chain;
    bool done = false;
};

// The whole program from its entry, as main runs it, on the chain: every
// mode draws it and picks in it, the folds of all of it end within their
// bound, and closing the window ends the program with status 0.
void check_chain(ProgramRun *run) {
    GNode *root = root_dnode();
    const DirNodeDesc *r = DIR_NODE_DESC(root);
    EXPECT_EQ(r->subtree_counts[static_cast<int>(NodeKind::directory)],
              static_cast<uint32_t>(kLevels));
    EXPECT_EQ(r->subtree_counts[static_cast<int>(NodeKind::regularfile)], 11u);
    EXPECT_EQ(scan_stat_bytes[static_cast<int>(NodeKind::regularfile)],
              run->chain->file_bytes());
    GNode *top = first_dir_below(root);
    ASSERT_NE(top, nullptr);

    for (VizMode mode : {MapV, TreeV, DiscV}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        if (current_mode != mode) switch_mode(mode);
        ASSERT_TRUE(test_wait_settled(120.0));
        camera_look_at(top, EASE_LINEAR, 0.2);
        ASSERT_TRUE(test_wait_settled(120.0));
        EXPECT_TRUE(in_subtree(top, pick_middle()));

        // However deep, a fold ends within 10 seconds of animation time.
        fold(root, COLEXP_EXPAND_RECURSIVE);
        expect_chain_at(1.0, "expanded");
        EXPECT_TRUE(in_subtree(root, pick_middle()));

        fold(root, COLEXP_COLLAPSE_RECURSIVE);
        expect_chain_at(0.0, "collapsed");
        EXPECT_EQ(DIR_GEOM(root)->deployment, 0.0);

        colexp(root, COLEXP_EXPAND);
        ASSERT_TRUE(test_wait_settled(120.0));
    }
}

gboolean drive(gpointer data) {
    // The first scan runs before the main loop does.
    if (gtk_main_level() == 0 || current_mode == Splash) return G_SOURCE_CONTINUE;
    ProgramRun *run = static_cast<ProgramRun *>(data);
    check_chain(run);
    run->done = true;
    gtk_window_close(GTK_WINDOW(main_window));
    return G_SOURCE_REMOVE;
}

TEST(AnyTree, HundredThousandLevelsFromTheProgramsEntry) {
    ProgramRun run;
    run.chain = std::make_unique<Chain>(kLevels, 10000);
    std::string root = run.chain->root();
    char program[] = "brelm";
    char *argv[] = {program, root.data(), nullptr};
    int status = -1;
    on_deep_stack([&] {
        g_timeout_add(100, drive, &run);
        status = startup_main(2, argv);
    });
    EXPECT_TRUE(run.done);
    EXPECT_EQ(status, 0);
}

}  // namespace
