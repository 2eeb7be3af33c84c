// Reading the tree with worker threads ahead of the calling thread.
//
// Workers list directories and take the statuses of their entries (openat,
// getdents64, fstatat relative to open descriptors) into jobs, one per
// directory, with the records and tree nodes of the entries, linked to no
// tree yet. The calling thread alone numbers and links them into the
// tree, in exactly the order of the sequential walk, from the jobs' results:
// ids, observer calls and statistics come out the same.
//
// Order of work: a finished job puts its subdirectories' jobs on a stack
// with the first on top, so the workers read in nearly the order in which
// the tree is built, and the job the builder needs next is almost always
// done or under way. A job it needs that nobody has started it reads
// itself, so it never waits for work that has not begun.
//
// Bounds: results the builder has not reached hold at most about
// kReadAheadBytes (the workers rest above it). A job keeps its directory's descriptor only
// until its subdirectories' jobs have opened theirs. Jobs reach kParallelDepth levels; deeper
// subtrees are read by the sequential walk, so depth stays unbounded and descriptors bounded. A
// job that fails (its directory gone, unreadable, out of descriptors) loses nothing but its own
// directory's entries.
//
// Loops: a reader compares each subdirectory with the directories of the
// job's chain and those above the walk's root; the builder hands the
// sequential walks below its jobs the directories it is inside of.
//
// A stop: readers give up the directory they are reading at the next entry
// and take no new job; the builder waits for no job that is not done. Once
// the threads have ended, every job the builder has not released goes with
// its descriptors.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/deep_stack.h"
#include "core/scan_internal.h"

namespace {

// What the builder has not reached yet. The records become the tree either
// way, but every job held ahead costs memory of its own, and a few
// megabytes ahead already keep every reader busy.
constexpr size_t kReadAheadBytes = size_t{4} << 20;
constexpr uint32_t kParallelDepth = 64;
// Descriptors kept for the builder at the last level jobs reach, so it can
// read the subtrees below without finding the directory again by name.
constexpr int kKeptForBuilder = 64;

struct Job;

enum JobState { PENDING, RUNNING, DONE };

// What the statuses of a run of a directory's entries gave: nodes and
// subdirectory jobs chained in listing order.
struct Run {
    GNode *first = nullptr, *last = nullptr;
    Job *first_child = nullptr, *last_child = nullptr;
    size_t bytes = 0;
    int children = 0;
    bool has_subdirs = false;
};

// A directory of many entries has their statuses taken in slices by every
// thread that is free, the builder included; the thread that ends the last
// slice ends the job.
struct Split {
    Split(ScanListing &&listing, uint32_t k) : names(std::move(listing)), keep(k) {}
    ScanListing names;
    uint32_t keep;  // files kept as nodes of their own (scan_fold_keep)
    std::vector<Run> runs;
    size_t next = 0;                   // the next slice to take; guarded by the pool's mutex
    std::atomic<size_t> ended{0};      // slices whose statuses are all taken
    std::atomic<bool> stopped{false};  // a slice was cut short by a stop
};

struct Job {
    Job(Job *p, const char *n, uint32_t d, dev_t dv, ino_t in)
        : parent(p), name(n), dev(dv), ino(in), depth(d) {}
    Job *parent;
    const char *name;  // in the record the parent's reader made
    dev_t dev;         // what identifies the directory when it is opened again
    ino_t ino;
    // The entries whose status could be read, in listing order, as tree
    // nodes the job's reader made, chained through `next` and linked to
    // nothing else: the builder only numbers and links them. No vector per
    // job: what waits for the builder is the tree itself and little more.
    GNode *entries = nullptr;
    // The subdirectories' jobs, in the same order, chained through `sibling`.
    Job *children = nullptr;
    Job *sibling = nullptr;
    Split *split = nullptr;  // while its slices are read
    size_t bytes = 0;
    uint32_t depth;
    int state = PENDING;       // guarded by the pool's mutex
    int fd = -1;               // this directory, for the subdirectories' jobs
    int pending_children = 0;  // subdirectory jobs that have not opened theirs
    int builder_fd = -1;       // this directory, for the builder
    bool readable = false;
    bool out_of_descriptors = false;
    bool fd_for_builder = false;  // builder_fd counts against kKeptForBuilder
    bool abandoned = false;       // given up for a stop: not read in full
    // Every job not yet released, so a stopped scan can free them all;
    // guarded by the pool's mutex.
    Job *live_prev = nullptr;
    Job *live_next = nullptr;
};

class Pool {
public:
    Pool(int workers, size_t root_level, const ScanAncestors *above);
    ~Pool();
    // Makes sure `job` is done: reads it here if no worker has started it,
    // and takes slices of it while it is read. False, with the job left to
    // the pool, when the scan is stopped before it has been read in full.
    bool need(Job *job);
    // The builder has reached `job`: its entries are the tree's from now on,
    // no longer read ahead.
    void consume(Job *job);
    // The builder is done with `job`: its memory and descriptor go.
    void release(Job *job);
    void add(Job *job);

private:
    void work(ScanRecords *records);
    // Reads `job`; true when it is complete and this thread is to finish it.
    bool read(Job *job, ScanRecords *records);
    // The next slice of `job` nobody has taken, or -1; with the mutex held.
    int claim(Job *job);
    // Reads `slice` of `job` and then whatever other slices of it nobody has
    // taken; true when this thread ended the last one.
    bool run_slices(Job *job, int slice, ScanRecords *records);
    // False when a stop cut the run short. `keep`: how many of the run's
    // regular files stay nodes of their own (the rest are folded).
    bool stat_run(Job *job, const ScanListing &names, size_t begin, size_t end,
                  ScanRecords *records, Run *run, uint32_t keep);
    uint32_t loop_level(const Job *job, const struct stat &raw) const;
    void end_read(Job *job, const Run &run);
    void end_split(Job *job, ScanRecords *records);
    void finish(Job *job);  // with the mutex held
    bool reserve_builder_fd();
    void link_live(Job *job);  // with the mutex held
    void abandon(Job *job, int fd);

    Job *live_ = nullptr;

    std::mutex mutex_;
    std::condition_variable work_cv_, done_cv_;
    std::vector<Job *> pending_;  // next job on top
    std::vector<Job *> splits_;   // jobs with slices nobody has taken
    size_t buffered_ = 0;
    bool stop_ = false;
    int kept_for_builder_ = 0;
    const int workers_;
    const size_t root_level_;
    const ScanAncestors *const above_;
    std::vector<std::thread> threads_;
};

Pool::Pool(int workers, size_t root_level, const ScanAncestors *above)
    : workers_(workers), root_level_(root_level), above_(above) {
    for (int i = 0; i < workers; i++) {
        ScanRecords *records = scan_worker_records(i);
        threads_.emplace_back([this, records] { work(records); });
    }
}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_cv_.notify_all();
    for (auto &t : threads_) t.join();
    // Only a stopped scan leaves jobs: what they read ahead goes now.
    while (Job *job = live_) {
        live_ = job->live_next;
        if (job->fd >= 0) close(job->fd);
        if (job->builder_fd >= 0) close(job->builder_fd);
        delete job->split;
        delete job;
    }
}

void Pool::link_live(Job *job) {
    job->live_prev = nullptr;
    job->live_next = live_;
    if (live_) live_->live_prev = job;
    live_ = job;
}

void Pool::add(Job *job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link_live(job);
        pending_.push_back(job);
    }
    work_cv_.notify_one();
}

void Pool::work(ScanRecords *records) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A directory begun is ended first, whatever is read ahead: the
        // builder waits for it all.
        work_cv_.wait(lock, [this] {
            return stop_ || !splits_.empty() ||
                   (!pending_.empty() && buffered_ < kReadAheadBytes);
        });
        if (stop_ || scan_stop_requested()) return;
        bool complete;
        Job *job;
        if (!splits_.empty()) {
            job = splits_.back();
            int slice = claim(job);
            lock.unlock();
            complete = run_slices(job, slice, records);
        } else {
            job = pending_.back();
            pending_.pop_back();
            job->state = RUNNING;
            lock.unlock();
            complete = read(job, records);
        }
        lock.lock();
        if (complete) finish(job);
    }
}

void Pool::finish(Job *job) {
    job->state = DONE;
    buffered_ += job->bytes;
    size_t added = 0;
    for (Job *c = job->children; c; c = c->sibling) added++;
    // The first subdirectory on top.
    pending_.resize(pending_.size() + added);
    auto top = pending_.end();
    for (Job *c = job->children; c; c = c->sibling) {
        *--top = c;
        link_live(c);
    }
    if (added > 1)
        work_cv_.notify_all();
    else if (added == 1)
        work_cv_.notify_one();
    done_cv_.notify_all();
}

void close_parent_share(Job *parent) {
    // The last child to open its directory closes the parent's.
    if (__atomic_sub_fetch(&parent->pending_children, 1, __ATOMIC_ACQ_REL) == 0) {
        close(parent->fd);
        parent->fd = -1;
    }
}

ScanStatus identity(const Job *job) {
    ScanStatus st{};
    st.mode = S_IFDIR;
    st.dev = job->dev;
    st.ino = job->ino;
    return st;
}

// Gives up `job`, open on `fd`, for a stop: the subdirectories' jobs made so
// far were never handed out.
void Pool::abandon(Job *job, int fd) {
    job->abandoned = true;
    while (Job *c = job->children) {
        job->children = c->sibling;
        delete c;
    }
    job->entries = nullptr;
    close(fd);
}

// Entries per slice of a large directory: a few milliseconds of statuses.
constexpr size_t kSliceEntries = 2048;

bool Pool::read(Job *job, ScanRecords *records) {
    // What the job holds is closed with it.
    if (scan_stop_requested()) {
        job->abandoned = true;
        return true;
    }
    int fd = job->fd;
    if (job->parent) {
        fd = openat(job->parent->fd, job->name, kScanOpenDirFlags);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) job->out_of_descriptors = true;
        close_parent_share(job->parent);
    }
    job->fd = -1;
    if (fd < 0) return true;
    thread_local ScanListing listing;
    listing.truncate(0, 0);
    if (!listing.read(fd)) {
        close(fd);
        return true;
    }
    job->readable = true;
    job->fd = fd;
    size_t n = listing.count();
    // Decided once for the whole directory, however many read it.
    uint32_t keep = scan_fold_keep();
    if (n < 2 * kSliceEntries || workers_ == 0) {
        Run run;
        bool whole = stat_run(job, listing, 0, n, records, &run, keep);
        listing.trim();
        if (whole) {
            end_read(job, run);
        } else {
            job->children = run.first_child;
            abandon(job, fd);
            job->fd = -1;
        }
        return true;
    }
    // The names outlive this thread's next listing.
    auto *split = new Split(std::move(listing), keep);
    listing = ScanListing();
    split->runs.resize((n + kSliceEntries - 1) / kSliceEntries);
    int slice;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job->split = split;
        splits_.push_back(job);
        slice = claim(job);
    }
    work_cv_.notify_all();
    return run_slices(job, slice, records);
}

int Pool::claim(Job *job) {
    Split *split = job->split;
    if (!split || split->next >= split->runs.size()) return -1;
    size_t slice = split->next++;
    // Once every slice is taken nobody looks for the job here.
    if (split->next == split->runs.size()) std::erase(splits_, job);
    return static_cast<int>(slice);
}

bool Pool::run_slices(Job *job, int slice, ScanRecords *records) {
    // A slice taken and not yet ended keeps the job from being finished,
    // so the next one is taken before this one ends: once a thread has
    // ended its last slice, the job may be gone.
    if (slice < 0) return false;
    Split *split = job->split;
    size_t count = split->runs.size();
    while (slice >= 0) {
        size_t begin = static_cast<size_t>(slice) * kSliceEntries;
        size_t end = std::min(begin + kSliceEntries, split->names.count());
        if (!stat_run(job, split->names, begin, end, records,
                      &split->runs[static_cast<size_t>(slice)], split->keep))
            split->stopped = true;
        int next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            next = claim(job);
        }
        if (split->ended.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            end_split(job, records);
            return true;
        }
        slice = next;
    }
    return false;
}

// The level of the directory above the entry of `job`'s directory whose
// status is `raw` that it is; 0 for none.
uint32_t Pool::loop_level(const Job *job, const struct stat &raw) const {
    for (const Job *j = job; j; j = j->parent)
        if (j->dev == raw.st_dev && j->ino == raw.st_ino)
            return static_cast<uint32_t>(root_level_ + j->depth);
    return above_ ? above_->level_of(raw.st_dev, raw.st_ino) : 0;
}

// The statuses of names [begin, end) of the listing of `job`'s directory,
// open on job->fd.
// Adds a record made for a file of the run to the run.
void append_file(Run *run, ScanRecords *records, NodeDesc *desc, size_t name_len) {
    run->bytes += name_len + 1 + sizeof(GNode) + sizeof(NodeDesc);
    GNode *gnode = records->make_node(desc);
    (run->last ? run->last->next : run->first) = gnode;
    run->last = gnode;
}

// The files a run held back: the ones kept, then the node for the others.
void add_held(ScanFolder<ScanHeldFile> &folder, const ScanListing &names, ScanRecords *records,
              Run *run) {
    std::vector<ScanHeldFile> kept;
    ScanFoldSum sum;
    bool folded = folder.finish(&kept, &sum);
    for (const ScanHeldFile &file : kept) {
        const char *name = names.name(file.name);
        size_t len = std::strlen(name);
        append_file(run, records, records->make(name, len, file.st), len);
    }
    if (folded) {
        std::string name = scan_fold_name(sum.count);
        append_file(run, records,
                    records->make(name.c_str(), name.size(), scan_fold_status(sum)),
                    name.size());
    }
}

// The slices of a directory fold apart: what they kept and folded becomes
// the directory's as one reading would leave it, the `keep` largest files
// that were kept and one node for all the others. The records of the
// nodes this drops stay in the pools, a few dozen a slice at most.
void refold(Run *all, uint32_t keep, ScanRecords *records) {
    ScanFolder<GNode *> folder(keep);
    ScanFoldSum before;
    GNode *n = all->first;
    all->first = all->last = nullptr;
    auto append = [all](GNode *gnode) {
        (all->last ? all->last->next : all->first) = gnode;
        all->last = gnode;
    };
    while (n) {
        GNode *next = n->next;
        n->next = nullptr;
        NodeDesc *d = NODE_DESC(n);
        ScanFoldPart part{node_apparent_size(d), node_disk_size(d), d->modify_time,
                          d->owner_id,           d->group_id,       d->mode};
        if (uint32_t folded = node_folded_count(d)) {
            before.count += folded;
            before.size = scan_fold_add(before.size, part.size);
            before.disk = scan_fold_add(before.disk, part.disk);
            before.mtime = std::max(before.mtime, part.mtime);
            if (d->size > before.largest) {
                before.largest = d->size;
                before.uid = part.uid;
                before.gid = part.gid;
                before.mode = part.mode;
            }
        } else if (d->kind == NodeKind::regularfile && (d->links & NODE_LINK_COUNT) <= 1 &&
                   !(d->links & NODE_LINK_PENDING)) {
            folder.offer(n, d->size, part);
        } else {
            append(n);
        }
        n = next;
    }
    std::vector<GNode *> kept;
    ScanFoldSum sum;
    folder.finish(&kept, &sum);
    for (GNode *k : kept) append(k);
    sum.count += before.count;
    if (sum.count == 0) return;
    sum.size = scan_fold_add(sum.size, before.size);
    sum.disk = scan_fold_add(sum.disk, before.disk);
    sum.mtime = std::max(sum.mtime, before.mtime);
    if (before.largest > sum.largest) {
        sum.uid = before.uid;
        sum.gid = before.gid;
        sum.mode = before.mode;
    }
    std::string name = scan_fold_name(sum.count);
    GNode *fold =
        records->make_node(records->make(name.c_str(), name.size(), scan_fold_status(sum)));
    append(fold);
}

bool Pool::stat_run(Job *job, const ScanListing &names, size_t begin, size_t end,
                    ScanRecords *records, Run *run, uint32_t keep) {
    bool deeper = job->depth + 1 < kParallelDepth;
    ScanFolder<ScanHeldFile> folder(keep);
    for (size_t i = begin; i < end; i++) {
        // Checked per entry: a directory of a million entries must not keep
        // a stopped scan waiting.
        if (scan_stop_requested()) return false;
        const char *name = names.name(i);
        struct stat raw;
        // An entry removed since the listing is left out.
        if (fstatat(job->fd, name, &raw, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ScanStatus st;
        scan_status_set(&st, raw);
        if (folder.active() && scan_foldable(st)) {
            scan_fold_offer(folder, i, st);
            continue;
        }
        bool dir = S_ISDIR(raw.st_mode);
        if (dir) st.loop_level = loop_level(job, raw);
        size_t len = std::strlen(name);
        NodeDesc *desc = records->make(name, len, st);
        run->bytes += len + 1 + sizeof(GNode) + (dir ? sizeof(DirNodeDesc) : sizeof(NodeDesc));
        if (dir && !scan_left_out(desc)) {
            run->has_subdirs = true;
            if (deeper) {
                Job *child = new Job(job, desc->name, job->depth + 1, raw.st_dev, raw.st_ino);
                (run->last_child ? run->last_child->sibling : run->first_child) = child;
                run->last_child = child;
                run->children++;
            }
        }
        GNode *gnode = records->make_node(desc);
        (run->last ? run->last->next : run->first) = gnode;
        run->last = gnode;
    }
    if (folder.active()) add_held(folder, names, records, run);
    return true;
}

void Pool::end_split(Job *job, ScanRecords *records) {
    Split *split = job->split;
    Run all;
    for (const Run &run : split->runs) {
        if (run.first) {
            (all.last ? all.last->next : all.first) = run.first;
            all.last = run.last;
        }
        if (run.first_child) {
            (all.last_child ? all.last_child->sibling : all.first_child) = run.first_child;
            all.last_child = run.last_child;
        }
        all.bytes += run.bytes;
        all.children += run.children;
        all.has_subdirs |= run.has_subdirs;
    }
    {
        // The builder looks at the split with the mutex held.
        std::lock_guard<std::mutex> lock(mutex_);
        job->split = nullptr;
    }
    bool stopped = split->stopped;
    // The thread that ends the last slice makes the directory's one node.
    if (!stopped && split->keep != kKeepAll && split->runs.size() > 1)
        refold(&all, split->keep, records);
    delete split;
    if (stopped) {
        job->children = all.first_child;
        abandon(job, job->fd);
        job->fd = -1;
    } else {
        end_read(job, all);
    }
}

void Pool::end_read(Job *job, const Run &run) {
    job->entries = run.first;
    job->children = run.first_child;
    // The records become the tree; until the builder takes them they are
    // read ahead like the rest.
    job->bytes = sizeof(Job) + run.bytes;
    if (run.children > 0) {
        job->pending_children = run.children;
        return;  // job->fd stays open for them
    }
    if (run.has_subdirs && reserve_builder_fd()) {
        job->fd_for_builder = true;
        job->builder_fd = job->fd;
    } else {
        close(job->fd);
    }
    job->fd = -1;
}

bool Pool::reserve_builder_fd() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_for_builder_ >= kKeptForBuilder) return false;
    kept_for_builder_++;
    return true;
}

bool Pool::need(Job *job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job->state == PENDING && !scan_stop_requested()) {
        for (size_t i = pending_.size(); i-- > 0;)
            if (pending_[i] == job) {
                pending_.erase(pending_.begin() + static_cast<long>(i));
                break;
            }
        job->state = RUNNING;
        lock.unlock();
        bool complete = read(job, scan_main_records());
        lock.lock();
        if (complete) finish(job);
    }
    // The stop is asked for from the scan's own calls (scan_pace), so it is
    // looked at after each of them.
    while (job->state != DONE && !scan_stop_requested()) {
        int slice = claim(job);
        if (slice >= 0) {
            lock.unlock();
            bool complete = run_slices(job, slice, scan_main_records());
            scan_pace();
            lock.lock();
            if (complete) finish(job);
            continue;
        }
        // The window stays live while a worker finishes this directory.
        if (done_cv_.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::timeout) {
            lock.unlock();
            scan_pace();
            lock.lock();
        }
    }
    return job->state == DONE && !job->abandoned;
}

void Pool::consume(Job *job) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool resting = buffered_ >= kReadAheadBytes;
    buffered_ -= job->bytes;
    if (resting && buffered_ < kReadAheadBytes) work_cv_.notify_all();
}

void Pool::release(Job *job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job->live_prev)
            job->live_prev->live_next = job->live_next;
        else
            live_ = job->live_next;
        if (job->live_next) job->live_next->live_prev = job->live_prev;
        if (job->fd_for_builder) kept_for_builder_--;
    }
    if (job->builder_fd >= 0) close(job->builder_fd);
    delete job;
}

struct Frame {
    Job *job;
    GNode *dnode;
    GNode *next;      // the next entry to add
    Job *next_child;  // the job of the next subdirectory
};

class Builder {
public:
    Builder(int root_fd, const ScanStatus &root_st, int workers, size_t root_level,
            const ScanAncestors *above)
        : pool_(workers, root_level, above),
          root_fd_(dup(root_fd)),
          root_level_(root_level),
          ancestors_(above) {
        root_ = new Job(nullptr, nullptr, 0, root_st.dev, root_st.ino);
        root_->fd = root_fd;
        pool_.add(root_);
    }
    ~Builder() {
        if (root_fd_ >= 0) close(root_fd_);
    }
    void run(GNode *root_node);

private:
    bool enter(Job *job, GNode *dnode);
    int directory_fd(size_t k);
    void read_below(size_t k, GNode *dnode, const char *name);

    Pool pool_;
    int root_fd_;  // where directories are found again by name
    size_t root_level_;
    Job *root_;
    std::vector<Frame> frames_;
    ScanAncestors ancestors_;  // the frames' directories
};

bool Builder::enter(Job *job, GNode *dnode) {
    if (!pool_.need(job)) {
        scan_mark_not_read(dnode);
        return false;
    }
    pool_.consume(job);
    if (!job->readable) {
        bool retry = job->out_of_descriptors;
        pool_.release(job);
        if (!retry) scan_mark_unreadable(dnode);
        return retry;
    }
    ancestors_.add(job->dev, job->ino, static_cast<uint32_t>(root_level_ + frames_.size()));
    frames_.push_back(Frame{job, dnode, job->entries, job->children});
    scan_set_reading(dnode);
    return false;
}

// A descriptor of frame k's directory for the builder: the one its job
// kept, or the directory found again by name from the root, each step
// checked (and kept for its other subdirectories). -1 when it cannot be
// found.
int Builder::directory_fd(size_t k) {
    Job *job = frames_[k].job;
    if (job->builder_fd >= 0) return job->builder_fd;
    int at = root_fd_;
    for (size_t m = 1; m <= k && at >= 0; m++) {
        const Job *down = frames_[m].job;
        int fd = scan_open_checked(at, down->name, identity(down));
        if (at != root_fd_) close(at);
        at = fd;
    }
    if (at == root_fd_) at = dup(root_fd_);
    job->builder_fd = at;
    return at;
}

// A subdirectory the jobs do not reach: read on this thread.
void Builder::read_below(size_t k, GNode *dnode, const char *name) {
    int at = directory_fd(k);
    if (at < 0) return;
    int fd = openat(at, name, kScanOpenDirFlags);
    struct stat raw;
    if (fd < 0) {
        scan_mark_unreadable(dnode);
        return;
    }
    if (fstat(fd, &raw) != 0) {
        close(fd);
        return;
    }
    ScanStatus st;
    scan_status_set(&st, raw);
    // Frame k is k levels below the root's.
    scan_walk_sequential(dnode, fd, st, root_level_ + k + 1, &ancestors_);
    scan_set_reading(frames_[k].dnode);
}

void Builder::run(GNode *root_node) {
    enter(root_, root_node);
    while (!frames_.empty()) {
        size_t k = frames_.size() - 1;
        Frame &f = frames_[k];
        Job *job = f.job;
        if (!f.next) {
            ancestors_.remove(job->dev, job->ino);
            frames_.pop_back();
            // After a stop, a reader may still be opening one of this
            // directory's subdirectories from its descriptor: the job goes
            // with the pool, once the readers have ended.
            if (!scan_stop_requested()) pool_.release(job);
            if (!frames_.empty()) scan_set_reading(frames_.back().dnode);
            continue;
        }
        if (scan_stop_requested()) {
            // The jobs go with the pool.
            scan_mark_not_read(f.dnode);
            return;
        }
        GNode *gnode = f.next;
        f.next = gnode->next;
        scan_add_node(f.dnode, gnode);
        if (NODE_IS_DIR(gnode) && !scan_left_out(NODE_DESC(gnode))) {
            // Jobs reach every subdirectory above the deepest level they
            // read, and none below it.
            Job *child = f.next_child;
            if (!child) {
                read_below(k, gnode, NODE_NAME(gnode));
            } else {
                f.next_child = child->sibling;
                if (enter(child, gnode)) read_below(k, gnode, NODE_NAME(gnode));
            }
        }
        scan_pace();
    }
}

}  // namespace

void scan_walk_parallel(GNode *root_node, int root_fd, const ScanStatus &root_st, int workers,
                        size_t root_level, const ScanAncestors *above) {
    // Jobs read their levels without asking the depth guard, which allows
    // them all far from its limit only.
    if (root_level + kParallelDepth > deep_stack_depth_limit()) {
        scan_walk_sequential(root_node, root_fd, root_st, root_level, above);
        return;
    }
    Builder builder(root_fd, root_st, workers, root_level, above);
    builder.run(root_node);
}

void scan_walk(GNode *root_node, int root_fd, const ScanStatus &root_st, int workers,
               size_t root_level, const ScanAncestors *above) {
    if (workers > 1)
        scan_walk_parallel(root_node, root_fd, root_st, workers, root_level, above);
    else
        scan_walk_sequential(root_node, root_fd, root_st, root_level, above);
}
