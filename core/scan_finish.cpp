// The final pass: node table, subtree totals and the display order of
// children, in one walk that keeps its place in the tree's own links
// instead of a call stack, so no depth is too deep for it.
#include <cstring>

#include "core/scan_internal.h"
#include "core/scanner.h"

namespace {

int64_t total_size(const NodeDesc *desc) {
    int64_t total = node_counted_size(desc);
    if (desc->kind == NodeKind::directory)
        total =
            node_add_sizes(total, reinterpret_cast<const DirNodeDesc *>(desc)->subtree_size);
    return total;
}

// Stable merge sort of a sibling list by compare_siblings; fixes the prev
// links afterwards. Recursion depth is the logarithm of the count.
GNode *sort_siblings(GNode *list, size_t count) {
    if (count < 2) return list;
    size_t half = count / 2;
    GNode *second = list;
    for (size_t i = 0; i < half; i++) second = second->next;
    second->prev->next = nullptr;
    second->prev = nullptr;
    GNode *a = sort_siblings(list, half);
    GNode *b = sort_siblings(second, count - half);
    GNode head{};
    GNode *tail = &head;
    while (a && b) {
        if (compare_siblings(NODE_DESC(b), NODE_DESC(a)) < 0) {
            tail->next = b;
            b = b->next;
        } else {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    GNode *prev = nullptr;
    for (GNode *n = head.next; n; n = n->next) {
        n->prev = prev;
        prev = n;
    }
    return head.next;
}

void add_to_parent(GNode *node) {
    DirNodeDesc *parent = DIR_NODE_DESC(node->parent);
    NodeDesc *desc = NODE_DESC(node);
    parent->subtree_size = node_add_sizes(parent->subtree_size, node_counted_size(desc));
    parent->subtree_counts[static_cast<int>(desc->kind)] += node_entry_count(desc);
    if (desc->kind == NodeKind::directory) {
        const DirNodeDesc *dir = DIR_NODE_DESC(node);
        parent->subtree_size = node_add_sizes(parent->subtree_size, dir->subtree_size);
        for (int k = 0; k < NUM_NODE_KINDS; k++)
            parent->subtree_counts[k] += dir->subtree_counts[k];
    }
}

// On the way down: the table entry, and totals to start from.
void enter(GNode *node, GNode **table) {
    table[NODE_ID(node)] = node;
    if (uint32_t folded = node_folded_count(NODE_DESC(node))) scan_count_fold(folded);
    if (NODE_HAS_DIR_PART(node)) {
        DirNodeDesc *dir = DIR_NODE_DESC(node);
        dir->subtree_size = 0;
        for (auto &count : dir->subtree_counts) count = 0;
    }
}

// On the way up, once every child is done: the order of the children (the
// walk has left them), then the totals go to the parent.
void leave(GNode *node) {
    if (NODE_IS_DIR(node)) scan_sort_children(node);
    if (!NODE_IS_METANODE(node) && node->parent) add_to_parent(node);
}

}  // namespace

int compare_siblings(const NodeDesc *a, const NodeDesc *b) {
    int64_t ta = total_size(a), tb = total_size(b);
    int r = 0;
    if (a->kind == NodeKind::directory) r -= 2;
    if (b->kind == NodeKind::directory) r += 2;
    if (ta > tb) r -= 1;
    if (tb > ta) r += 1;
    if (r == 0) r = std::strcmp(a->name, b->name);
    return r;
}

void finish_tree(GNode *top, GNode **table) {
    GNode *node = top;
    enter(node, table);
    for (;;) {
        if (NODE_HAS_DIR_PART(node) && node->children) {
            node = node->children;
            enter(node, table);
            continue;
        }
        // `node` is done: leave it, and every ancestor whose last child it
        // was, up to the first one with a sibling still to do.
        for (;;) {
            if (node == top) {
                leave(node);
                return;
            }
            GNode *next = node->next, *parent = node->parent;
            leave(node);
            if (next) {
                node = next;
                enter(node, table);
                break;
            }
            node = parent;
        }
    }
}

void scan_sort_children(GNode *dnode) {
    size_t children = 0;
    for (GNode *c = dnode->children; c; c = c->next) children++;
    dnode->children = sort_siblings(dnode->children, children);
}
