// What the scan tests share: finding children, describing a whole tree,
// and scanning headless.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "tests/support_core.h"

inline GNode *child(GNode *dir, const char *name) {
    for (GNode *c = dir->children; c; c = c->next)
        if (std::strcmp(NODE_NAME(c), name) == 0) return c;
    return nullptr;
}

// What a description holds of each node besides what identifies it.
enum class Details {
    none,
    // Everything a scan reads: bytes on disk, owner, group, the three
    // times and the link count.
    scan,
    // What a scan file keeps: bytes on disk, owner, group, mode and
    // modification time.
    scan_file,
};

// Every node in display order with what identifies it: id, name, kind,
// size, the `details`, and for directories the totals and the scan's
// marks. Walks with a stack of its own, for trees of any depth.
inline std::string describe(GNode *top, Details details) {
    auto field = [](auto value) { return ":" + std::to_string(value); };
    std::string out;
    std::vector<GNode *> stack{top};
    while (!stack.empty()) {
        GNode *node = stack.back();
        stack.pop_back();
        const NodeDesc *d = NODE_DESC(node);
        out += std::to_string(d->id) + ":" + d->name + field(static_cast<int>(d->kind)) +
               field(d->size);
        if (details != Details::none)
            out += field(d->alloc_size) + field(d->owner_id) + field(d->group_id);
        if (details == Details::scan)
            out += field(d->access_time) + field(d->modify_time) + field(d->change_time) +
                   field(d->links);
        if (details == Details::scan_file) out += field(d->mode) + field(d->modify_time);
        if (NODE_HAS_DIR_PART(node)) {
            const DirNodeDesc *dir = DIR_NODE_DESC(node);
            out += ":" + std::to_string(dir->subtree_size);
            for (uint32_t c : dir->subtree_counts) out += "," + std::to_string(c);
            if (dir->dir_flags & DIR_OTHER_FS) out += ":other-fs";
            if (dir->dir_flags & DIR_READ_ERROR) out += ":read-error";
        }
        out += "\n";
        std::vector<GNode *> children;
        for (GNode *c = node->children; c; c = c->next) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

// With `times`, everything the scan reads.
inline std::string describe(GNode *top, bool times = false) {
    return describe(top, times ? Details::scan : Details::none);
}

// Scans with `observer` (none: headless, as an export would) while it
// lives, restoring the previous one.
class ScanObserverScope {
public:
    explicit ScanObserverScope(const ScanObserver *observer = nullptr)
        : saved_(scan_observer()) {
        scan_set_observer(observer);
    }
    ~ScanObserverScope() { scan_set_observer(saved_); }
    ScanObserverScope(const ScanObserverScope &) = delete;
    ScanObserverScope &operator=(const ScanObserverScope &) = delete;

private:
    const ScanObserver *saved_;
};

// Scans read in the C collation, so the reading order is the same
// everywhere; a big tree goes with its test, not with the next one's scan.
class ScanTreeTest : public testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_COLLATE, "C"); }
    void TearDown() override {
        TempTree empty;
        ScanObserverScope headless;
        scan_tree(empty.root().c_str());
    }
};

// A directory of the tree on a file system of its own: a tmpfs mounted for
// the test, or, where mounting is not allowed, /dev with the mounts the
// system has below it.
class OtherFileSystem {
public:
    explicit OtherFileSystem(TempTree &t) {
        t.file("inner/x", 700);
        t.dir("mnt");
        std::string mnt = t.path("mnt");
        if (mount("brelm-test", mnt.c_str(), "tmpfs", 0, "size=4m") == 0) {
            mount_ = mnt;
            root_ = t.root();
            t.file("mnt/deep/y", 3000);
        } else {
            root_ = "/dev";
        }
        struct stat root_st;
        EXPECT_EQ(stat(root_.c_str(), &root_st), 0);
        DIR *dir = opendir(root_.c_str());
        while (struct dirent *e = dir ? readdir(dir) : nullptr) {
            struct stat st;
            std::string name = e->d_name;
            if (name != "." && name != ".." && lstat((root_ + "/" + name).c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode) && st.st_dev != root_st.st_dev)
                others_.push_back(name);
        }
        if (dir) closedir(dir);
    }
    ~OtherFileSystem() {
        if (!mount_.empty()) umount2(mount_.c_str(), MNT_DETACH);
    }
    OtherFileSystem(const OtherFileSystem &) = delete;
    OtherFileSystem &operator=(const OtherFileSystem &) = delete;
    const std::string &root() const { return root_; }
    // The root's directories on another file system.
    const std::vector<std::string> &others() const { return others_; }

private:
    std::string mount_, root_;
    std::vector<std::string> others_;
};

// Gives the test program a mount namespace of its own, so that what its
// tests mount is seen by it and the programs it starts alone, and goes
// with it even when it dies. As root a plain one; as any other user one
// inside a user namespace of its own, where it may mount. Call from a
// static initializer: a process that has started threads cannot move.
// False when neither is allowed; the tests that mount then fail.
inline bool test_own_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put = [](const char *file, const std::string &text) {
            int fd = open(file, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 &&
                      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Mounts made here must not travel back to the system's namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A directory of a tree mounted below itself (a bind mount), as a person
// makes a loop by mistake: `at` (made empty) shows `target`, both relative
// to the tree's root ("" for the root). Unmounted again at the end.
class MountLoop {
public:
    MountLoop(TempTree &t, const std::string &at, const std::string &target) : at_(t.path(at)) {
        t.dir(at);
        std::string source = target.empty() ? t.root() : t.path(target);
        if (mount(source.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0)
            mounted_ = true;
        else
            error_ = std::string("cannot bind ") + source + " to " + at_ + ": " +
                     std::strerror(errno);
    }
    ~MountLoop() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    MountLoop(const MountLoop &) = delete;
    MountLoop &operator=(const MountLoop &) = delete;
    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string &error() const { return error_; }

private:
    std::string at_, error_;
    bool mounted_ = false;
};
