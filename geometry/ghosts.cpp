#include "geometry/ghosts.h"

#include <vector>

#include "core/compare.h"
#include "core/node.h"

namespace {

// By node id; empty without ghosts, so that the common case costs one test.
std::vector<int64_t> room;

// A ghost is a floor mark, not a block: this share of its kind's height.
constexpr double GHOST_SHARE = 1.0 / 64.0;

}  // namespace

void ghosts_prepare() {
    room.clear();
    if (!tree_top || !compare_active()) return;
    // By a loop in the order of a recursion: a tree can be deeper than any
    // stack. Ghosts are few; each adds its old size up its chain.
    GNode *c = tree_top->children;
    while (c) {
        if (compare_is_ghost(c)) {
            if (room.empty()) room.resize(NODE_ID(c) + 1, 0);
            int64_t old_size = compare_old_size(c);
            for (GNode *n = c; n; n = n->parent) {
                size_t id = NODE_ID(n);
                if (id >= room.size()) room.resize(id + 1, 0);
                room[id] = node_add_sizes(room[id], old_size);
            }
        }
        if (c->children) {
            c = c->children;
            continue;
        }
        while (c != tree_top && !c->next) c = c->parent;
        c = c == tree_top ? nullptr : c->next;
    }
}

int64_t ghost_room(GNode *node) {
    size_t id = NODE_ID(node);
    return id < room.size() ? room[id] : 0;
}

bool ghost_is(GNode *node) {
    return !room.empty() && compare_is_ghost(node);
}

double ghost_height(double height) {
    return height * GHOST_SHARE;
}
