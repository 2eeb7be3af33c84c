#include "core/deep_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/util.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kGiB = size_t{1} << 30;
// Tried largest first: a system that counts every reservation against
// its memory (strict overcommit) refuses the big ones.
constexpr size_t kReserves[] = {8 * kGiB, 4 * kGiB, 2 * kGiB, kGiB, 512 * kMiB, 256 * kMiB};
// Below the stack, so running past it faults instead of writing over
// whatever lies there (a stack we map ourselves gets no guard from the
// thread library).
constexpr size_t kGuardBytes = 64 * 1024;
// Kept free for what runs on top of the deepest walk: the toolkit's own
// frames, signal handlers, the frames between the walks' entries.
constexpr size_t kHeadroom = 16 * kMiB;
// Stack a level of the deepest walk may take, with a wide margin over the
// most measured: the 100,000-level chain through every mode and both folds
// touched about 240 bytes a level, and 3.4 kB in a build with the address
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

bool run_on(Run *run, size_t bytes) {
    void *base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return false;
    bool ran = false;
    pthread_attr_t attr;
    if (mprotect(base, kGuardBytes, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        run->bytes = bytes - kGuardBytes;
        if (pthread_attr_setstack(&attr, static_cast<char *>(base) + kGuardBytes, run->bytes) ==
                0 &&
            pthread_create(&thread, &attr, run_thread, run) == 0) {
            pthread_join(thread, nullptr);
            ran = true;
        }
        pthread_attr_destroy(&attr);
    }
    munmap(base, bytes);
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
        if (run_on(&run, reserve)) return run.result;
    } else {
        for (size_t bytes : kReserves)
            if (bytes < SIZE_MAX / 2 && run_on(&run, bytes)) return run.result;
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
