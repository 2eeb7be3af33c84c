// What the scan tests share: finding children, describing a whole tree,
// and scanning headless.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/scanner.h"

inline GNode *child(GNode *dir, const char *name) {
    for (GNode *c = dir->children; c; c = c->next)
        if (std::strcmp(NODE_NAME(c), name) == 0) return c;
    return nullptr;
}

// Every node in display order with what identifies it: id, name, kind,
// size, and for directories the totals; with `times`, the three times and
// the owner too. Walks with a stack of its own, for trees of any depth.
inline std::string describe(GNode *top, bool times = false) {
    std::string out;
    std::vector<GNode *> stack{top};
    while (!stack.empty()) {
        GNode *node = stack.back();
        stack.pop_back();
        const NodeDesc *d = NODE_DESC(node);
        out += std::to_string(d->id) + ":" + d->name + ":" +
               std::to_string(static_cast<int>(d->kind)) + ":" + std::to_string(d->size);
        if (times)
            out += ":" + std::to_string(d->alloc_size) + ":" + std::to_string(d->owner_id) +
                   ":" + std::to_string(d->group_id) + ":" + std::to_string(d->access_time) +
                   ":" + std::to_string(d->modify_time) + ":" + std::to_string(d->change_time);
        if (NODE_HAS_DIR_PART(node)) {
            const DirNodeDesc *dir = DIR_NODE_DESC(node);
            out += ":" + std::to_string(dir->subtree_size);
            for (uint32_t c : dir->subtree_counts) out += "," + std::to_string(c);
        }
        out += "\n";
        std::vector<GNode *> children;
        for (GNode *c = node->children; c; c = c->next) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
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
