#include "core/deep_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/util.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kGiB = size_t{1} << 30;
// The most a stack may grow to: far deeper than any tree a file system
// holds, and only address space that a walk as deep as that touches.
constexpr size_t kMostStack = 8 * kGiB;
// Under a limit on the address space the stack may take this share of it
// at the most, so that a deep walk leaves the heap the rest.
constexpr size_t kLimitShare = 4;
// What a grown stack starts with, and how much more it takes at a time: as
// much as a process's main stack, so that only walks through deep trees
// make it grow (the toolkit's own frames and the OpenGL driver's shader
// compiler stay well inside).
constexpr size_t kFirstStack = 8 * kMiB;
constexpr size_t kGrowStep = kMiB;
// Fixed reservations, when a stack cannot grow: tried largest first, since
// a system that counts every reservation against its memory (strict
// overcommit) refuses the big ones; under a limit on the address space no
// more than this share of it.
constexpr size_t kReserves[] = {kGiB, 512 * kMiB, 256 * kMiB, 64 * kMiB};
constexpr size_t kReserveShare = 16;
// Below a fixed stack, so running past it faults instead of writing over
// whatever lies there (a stack we map ourselves gets no guard from the
// thread library).
constexpr size_t kGuardBytes = 64 * 1024;
// Kept free for what runs on top of the deepest walk: the toolkit's own
// frames, signal handlers, the frames between the walks' entries.
constexpr size_t kHeadroom = 16 * kMiB;
// Stack a level of the deepest walk may take, with a wide margin over the
// most measured: the 100,000-level chain through every mode and both folds
// touched about 270 bytes a level, and 3.4 kB in a build with the address
// sanitizer, whose frames carry red zones.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kLevelBudget = 8192;
#else
constexpr size_t kLevelBudget = 1024;
#endif

thread_local size_t deep_stack_bytes = 0;
bool cut_reported = false;

struct Run {
    int (*body)(void *);
    void *data;
    size_t bytes;
    int result;
};

void *run_thread(void *p) {
    Run *run = static_cast<Run *>(p);
    deep_stack_bytes = run->bytes;
    run->result = run->body(run->data);
    return nullptr;
}

// Runs `run` on a thread with the stack at `base` of `bytes`, which it may
// use as `usable` bytes (a stack that grows).
bool run_thread_on(Run *run, void *base, size_t bytes, size_t usable) {
    bool ran = false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    run->bytes = usable;
    if (pthread_attr_setstack(&attr, base, bytes) == 0 &&
        pthread_create(&thread, &attr, run_thread, run) == 0) {
        pthread_join(thread, nullptr);
        ran = true;
    }
    pthread_attr_destroy(&attr);
    return ran;
}

bool run_fixed(Run *run, size_t bytes) {
    void *base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return false;
    bool ran = mprotect(base, kGuardBytes, PROT_NONE) == 0 &&
               run_thread_on(run, static_cast<char *>(base) + kGuardBytes, bytes - kGuardBytes,
                             bytes - kGuardBytes);
    munmap(base, bytes);
    return ran;
}

// The soft limit on the address space; SIZE_MAX for none.
size_t address_space_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<size_t>(limit.rlim_cur);
}

// The top of the widest stretch of address space nothing is mapped in, and
// its size: the middle between the heap, which grows up, and the mappings,
// which are placed from the top down, so that neither comes near.
bool widest_hole(uintptr_t *top, size_t *size) {
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    uintptr_t prev_end = 0, best_start = 0, best_end = 0;
    unsigned long start, end;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        // The legacy system-call page lies beyond the process's own space.
        if (std::sscanf(line, "%lx-%lx", &start, &end) != 2 || std::strstr(line, "[vsyscall]"))
            continue;
        if (prev_end && start > prev_end && start - prev_end > best_end - best_start) {
            best_start = prev_end;
            best_end = start;
        }
        prev_end = end;
    }
    std::fclose(maps);
    if (best_end == best_start) return false;
    *size = (best_end - best_start) / 2;
    *top = (best_start + *size) & ~(uintptr_t{kMiB} - 1);
    return true;
}

// How the stack grows: the lowest address mapped so far, the lowest it may
// reach, and what to say when the address space is used up. One program
// thread grows at a time (deep_stack_run does not run two).
struct Growth {
    uintptr_t top = 0, floor = 0;
    std::atomic<uintptr_t> low{0};
    struct sigaction previous {};
    char message[256] = "ERROR: Out of memory\n";
    std::atomic<size_t> message_len{sizeof "ERROR: Out of memory\n" - 1};
};
Growth growth;

// A fault below the stack, within its reach, maps more of it and the
// faulting access runs again; any other fault goes to whoever handled them
// before. When no more can be mapped (the address space is used up) the
// program ends as every allocation failure ends it.
void on_fault(int, siginfo_t *info, void *) {
    uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t low = growth.low.load();
    if (addr < growth.floor || addr >= low) {
        sigaction(SIGSEGV, &growth.previous, nullptr);
        return;
    }
    uintptr_t want =
        std::max(growth.floor, std::min(addr & ~(uintptr_t{kGrowStep} - 1), low - kGrowStep));
    void *got = mmap(reinterpret_cast<void *>(want), low - want, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == reinterpret_cast<void *>(want)) {
        growth.low.store(want);
        return;
    }
    ssize_t written = write(STDERR_FILENO, growth.message, growth.message_len.load());
    (void)written;
    _exit(1);
}

void *run_growing_thread(void *p) {
    // The fault handler needs a stack of its own: the faulting one is full.
    constexpr size_t kSignalStack = 256 * 1024;
    void *alt = mmap(nullptr, kSignalStack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    stack_t ss{}, old{};
    bool on_alt = false;
    if (alt != MAP_FAILED) {
        ss.ss_sp = alt;
        ss.ss_size = kSignalStack;
        on_alt = sigaltstack(&ss, &old) == 0;
    }
    if (on_alt) {
        run_thread(p);
        sigaltstack(&old, nullptr);
    } else {
        // Without it a fault could not be handled: the thread runs nothing,
        // and the caller takes another way.
        static_cast<Run *>(p)->bytes = 0;
    }
    if (alt != MAP_FAILED) munmap(alt, kSignalStack);
    return nullptr;
}

// A stack that starts small and grows as deep as the walks on it go, up to
// `most` bytes, in the middle of the widest stretch of free address space:
// only what the deepest walk touched is ever taken from the address space.
bool run_growing(Run *run, size_t most) {
    if (most < kHeadroom * 2) return false;
    uintptr_t top;
    size_t hole;
    // The stack must reach its most without coming near anything else.
    if (!widest_hole(&top, &hole) || hole < 2 * most) return false;
    void *base =
        mmap(reinterpret_cast<void *>(top - kFirstStack), kFirstStack, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (base != reinterpret_cast<void *>(top - kFirstStack)) {
        if (base != MAP_FAILED) munmap(base, kFirstStack);
        return false;
    }
    growth.top = top;
    growth.floor = top - most;
    growth.low.store(top - kFirstStack);
    struct sigaction grow {};
    grow.sa_sigaction = on_fault;
    grow.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&grow.sa_mask);
    bool ran = false;
    if (sigaction(SIGSEGV, &grow, &growth.previous) == 0) {
        pthread_attr_t attr;
        pthread_t thread;
        run->bytes = most;
        if (pthread_attr_init(&attr) == 0) {
            if (pthread_attr_setstack(&attr, base, kFirstStack) == 0 &&
                pthread_create(&thread, &attr, run_growing_thread, run) == 0) {
                pthread_join(thread, nullptr);
                ran = run->bytes != 0;
            }
            pthread_attr_destroy(&attr);
        }
        sigaction(SIGSEGV, &growth.previous, nullptr);
    }
    uintptr_t low = growth.low.load();
    munmap(reinterpret_cast<void *>(low), top - low);
    growth.floor = growth.top = 0;
    return ran;
}

// The stack of a thread not started by deep_stack_run: the main thread's
// follows its resource limit.
size_t own_stack_bytes() {
    pthread_attr_t attr;
    size_t bytes = 8 * kMiB;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr;
        size_t size;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) bytes = size;
        pthread_attr_destroy(&attr);
    }
    return bytes;
}

}  // namespace

int deep_stack_run(int (*body)(void *), void *data, size_t reserve) {
    if (deep_stack_bytes) return body(data);
    Run run{body, data, 0, 0};
    if (reserve) {
        if (run_fixed(&run, reserve)) return run.result;
    } else {
        size_t limit = address_space_limit();
        size_t most = std::min(kMostStack, limit / kLimitShare);
        if (run_growing(&run, most)) return run.result;
        for (size_t bytes : kReserves)
            if (bytes <= limit / kReserveShare && run_fixed(&run, bytes)) return run.result;
    }
    // No thread could be had: the ordinary stack, and a guard to match.
    deep_stack_bytes = own_stack_bytes();
    int result = body(data);
    deep_stack_bytes = 0;
    return result;
}

size_t deep_stack_depth_limit() {
    // Code that never asked for a deep stack (a headless scan in a test)
    // answers for its own stack.
    if (!deep_stack_bytes) return SIZE_MAX;
    size_t bytes = deep_stack_bytes;
    size_t headroom = bytes / 4 < kHeadroom ? bytes / 4 : kHeadroom;
    return (bytes - headroom) / kLevelBudget;
}

void deep_stack_scan_begin() {
    cut_reported = false;
    // By now the program speaks its user's language.
    int n =
        std::snprintf(growth.message, sizeof growth.message, "ERROR: %s\n", _("Out of memory"));
    if (n > 0 && static_cast<size_t>(n) < sizeof growth.message)
        growth.message_len.store(static_cast<size_t>(n));
}

bool deep_stack_allows(GNode *dnode, size_t depth) {
    size_t limit = deep_stack_depth_limit();
    if (depth <= limit) return true;
    if (!cut_reported) {
        cut_reported = true;
        // The whole name would be as long as the tree is deep.
        std::string name;
        int shown = 0;
        GNode *n = dnode;
        for (; n && !NODE_IS_METANODE(n) && shown < 4; n = n->parent, shown++)
            name = std::string("/") + NODE_NAME(n) + name;
        if (n && !NODE_IS_METANODE(n)) name = "..." + name;
        // Translators: %zu is a number of directory levels, %s the name of
        // the first directory left unread.
        std::fprintf(stderr,
                     _("brelm: the tree is deeper than %zu levels; directories below that "
                       "are shown without their contents (the first: %s)\n"),
                     limit, name.c_str());
        std::fflush(stderr);
    }
    return false;
}
