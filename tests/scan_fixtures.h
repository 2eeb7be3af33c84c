// What the scan tests share: finding children, describing a whole tree,
// and scanning headless.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "tests/support.h"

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
