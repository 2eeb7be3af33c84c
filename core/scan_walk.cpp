// Reading the tree in order, one directory after another, on the calling
// thread.
//
// Directories are read relative to an open descriptor of their parent
// (openat, getdents64, fstatat), never by absolute name: absolute names stop
// working past PATH_MAX and cost time proportional to the depth. Each
// directory's names are read in full before any entry is examined. The
// directories being read are frames of an explicit work stack, so depth is
// bounded only by memory (a few dozen bytes a level).
//
// Descriptors: the first kKeepOpenDepth levels keep theirs open. Deeper, a
// directory closes its own while a subdirectory is read and gets it back
// through the subdirectory's "..", checked to be the same directory. When
// that fails (the subdirectory was moved away, replaced or cannot be
// searched) the directory is found again by name from the nearest open level
// above it, each step checked the same way; only when that fails too does
// the directory lose its unread entries. Nothing else of the tree is lost.
//
// Loops: a directory that is one of those being read (a directory mounted
// below itself) is not entered; it is found by its device and inode.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/deep_stack.h"
#include "core/scan_internal.h"

namespace {

constexpr size_t kKeepOpenDepth = 64;

struct Frame {
    GNode *dnode;
    int fd;     // -1 while shed, or for good once lost
    bool shed;  // closed on purpose while a subdirectory is read
    ScanStatus st;
    size_t first, next, end;  // this frame's names in the listing
    size_t listing_bytes;     // the listing's size before them
    // The files held back while the directory is read, when the tree is
    // near its memory budget; they are added once it has been read.
    ScanFolder<ScanHeldFile> folder;
};

class Walk {
public:
    Walk(size_t root_level, const ScanAncestors *above)
        : ancestors_(above), root_level_(root_level) {}
    void run(GNode *root_node, int root_fd, const ScanStatus &root_st);

private:
    bool push(GNode *dnode, int fd, const ScanStatus &st);
    void reopen(size_t k, int child_fd);
    void read_entry(size_t k);
    void add_held(Frame &f);
    void stop();

    std::vector<Frame> frames_;
    ScanAncestors ancestors_;  // the frames' directories
    ScanListing listing_;
    size_t root_level_;
};

// Reads the names of `dnode`'s directory, open on `fd`, and makes it the
// frame being read. False when it cannot be read: it stays childless and
// `fd` is still open.
bool Walk::push(GNode *dnode, int fd, const ScanStatus &st) {
    size_t count = listing_.count(), bytes = listing_.bytes();
    if (!listing_.read(fd)) return false;
    ancestors_.add(st.dev, st.ino, static_cast<uint32_t>(root_level_ + frames_.size()));
    frames_.push_back(Frame{dnode, fd, false, st, count, count, listing_.count(), bytes,
                            ScanFolder<ScanHeldFile>(scan_fold_keep())});
    scan_set_reading(dnode);
    return true;
}

// Gets frame k's descriptor back after one of its subdirectories, whose
// descriptor is `child_fd` (or -1), has been read.
void Walk::reopen(size_t k, int child_fd) {
    Frame &f = frames_[k];
    f.shed = false;
    if (child_fd >= 0) {
        f.fd = scan_open_checked(child_fd, "..", f.st);
        if (f.fd >= 0) return;
    }
    size_t j = k;
    while (frames_[j - 1].fd < 0) j--;  // the levels near the root stay open
    int at = frames_[j - 1].fd;
    for (size_t m = j; m <= k; m++) {
        int fd = scan_open_checked(at, NODE_NAME(frames_[m].dnode), frames_[m].st);
        if (at != frames_[j - 1].fd) close(at);
        if (fd < 0) {
            // Level m is no longer where it was: it and the levels below it
            // on the stack cannot be found again, and lose what is unread.
            for (size_t lost = m; lost < k; lost++) frames_[lost].shed = false;
            return;
        }
        at = fd;
    }
    f.fd = at;
}

void Walk::run(GNode *root_node, int root_fd, const ScanStatus &root_st) {
    if (!push(root_node, root_fd, root_st)) {
        scan_mark_unreadable(root_node);
        close(root_fd);
    }
    while (!frames_.empty()) {
        size_t k = frames_.size() - 1;
        Frame &f = frames_[k];
        if (f.fd < 0 || f.next == f.end) {
            add_held(f);
            Frame done = std::move(f);
            frames_.pop_back();
            ancestors_.remove(done.st.dev, done.st.ino);
            listing_.truncate(done.first, done.listing_bytes);
            if (k > 0) {
                if (frames_[k - 1].shed) reopen(k - 1, done.fd);
                scan_set_reading(frames_[k - 1].dnode);
            }
            if (done.fd >= 0) close(done.fd);
            continue;
        }
        if (scan_stop_requested()) {
            stop();
            return;
        }
        read_entry(k);
        scan_pace();
    }
}

// Ends the walk before the next entry of the directory being read: it and
// the directories it lies in keep what has been read.
void Walk::stop() {
    scan_mark_not_read(frames_.back().dnode);
    for (Frame &f : frames_) {
        add_held(f);
        if (f.fd >= 0) close(f.fd);
    }
    frames_.clear();
}

// The files of `f`'s directory held back from the tree: the ones kept, in
// listing order, then the node that stands for the others.
void Walk::add_held(Frame &f) {
    if (!f.folder.active()) return;
    std::vector<ScanHeldFile> kept;
    ScanFoldSum sum;
    bool folded = f.folder.finish(&kept, &sum);
    for (const ScanHeldFile &file : kept) {
        const char *name = listing_.name(file.name);
        scan_add_entry(f.dnode, name, std::strlen(name), file.st);
    }
    if (folded) {
        std::string name = scan_fold_name(sum.count);
        scan_add_entry(f.dnode, name.c_str(), name.size(), scan_fold_status(sum));
    }
}

void Walk::read_entry(size_t k) {
    Frame &f = frames_[k];
    const char *name = listing_.name(f.next++);
    struct stat raw;
    // An entry removed since the listing is left out, and its id goes to
    // the next entry.
    if (fstatat(f.fd, name, &raw, AT_SYMLINK_NOFOLLOW) < 0) return;
    ScanStatus st;
    scan_status_set(&st, raw);
    if (f.folder.active() && scan_foldable(st)) {
        scan_fold_offer(f.folder, f.next - 1, st);
        return;
    }
    if (S_ISDIR(st.mode)) st.loop_level = ancestors_.level_of(st.dev, st.ino);
    GNode *gnode = scan_add_entry(f.dnode, name, std::strlen(name), st);
    if (!S_ISDIR(st.mode) || scan_left_out(NODE_DESC(gnode))) return;
    // What is left of the program's stack bounds the depth.
    if (!deep_stack_allows(gnode, root_level_ + k + 1)) return;
    // The listing may move once the subdirectory's names are appended.
    int child_fd = openat(f.fd, NODE_NAME(gnode), kScanOpenDirFlags);
    if (child_fd < 0) {
        scan_mark_unreadable(gnode);
        return;
    }
    if (k + 1 >= kKeepOpenDepth) {
        close(f.fd);
        f.fd = -1;
        f.shed = true;
    }
    if (!push(gnode, child_fd, st)) {
        scan_mark_unreadable(gnode);
        if (frames_[k].shed) reopen(k, child_fd);
        close(child_fd);
    }
}

}  // namespace

void scan_walk_sequential(GNode *root_node, int root_fd, const ScanStatus &root_st,
                          size_t root_level, const ScanAncestors *above) {
    Walk walk(root_level, above);
    walk.run(root_node, root_fd, root_st);
}
