#include "core/view.h"

#include <algorithm>
#include <vector>

#include "core/node.h"

// Splash until the first root load sets it: nothing may touch a tree
// before one exists.
VizMode current_mode = Splash;
VizMode requested_mode = MapV;
GNode *view_node = nullptr;
GList *visit_history = nullptr;

namespace {

std::vector<const ViewObserver *> observers;
GNode *shown_dir = nullptr;

bool is_dir(GNode *node) {
    return node && NODE_IS_DIR(node);
}

// Sets the bit and says whether it changed.
bool put(GNode *dir, bool expanded) {
    uint32_t &flags = DIR_NODE_DESC(dir)->dir_flags;
    bool was = (flags & DIR_EXPANDED) != 0;
    if (expanded)
        flags |= DIR_EXPANDED;
    else
        flags &= ~DIR_EXPANDED;
    return was != expanded;
}

// An observer may add or remove observers while it is told: those
// registered when the change was made are told.
void tell_expanded(GNode *dir, bool expanded, ViewReach reach) {
    const std::vector<const ViewObserver *> told = observers;
    for (const ViewObserver *o : told)
        if (o->expanded_changed) o->expanded_changed(dir, expanded, reach, o->data);
}

// Sets every directory below `top` (pre-order, without recursion: trees can
// be far deeper than any stack) and says whether any changed. Children are
// not yet in directories-first order while a scan adds them, so each is
// looked at.
bool put_below(GNode *top, bool expanded) {
    bool changed = false;
    GNode *c = top->children;
    while (c && c != top) {
        bool dir = NODE_IS_DIR(c);
        if (dir && put(c, expanded)) changed = true;
        if (dir && c->children) {
            c = c->children;
            continue;
        }
        while (c != top && !c->next) c = c->parent;
        if (c != top) c = c->next;
    }
    return changed;
}

void put_all(GNode *top, bool expanded) {
    if (!top || !NODE_HAS_DIR_PART(top)) return;
    bool changed = put_below(top, expanded);
    if (is_dir(top) && put(top, expanded)) changed = true;
    if (changed) tell_expanded(top, expanded, ViewReach::below);
}

}  // namespace

void view_add_observer(const ViewObserver *observer) {
    if (!observer || std::find(observers.begin(), observers.end(), observer) != observers.end())
        return;
    observers.push_back(observer);
}

void view_remove_observer(const ViewObserver *observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

bool view_expanded(GNode *dir) {
    return is_dir(dir) && (DIR_NODE_DESC(dir)->dir_flags & DIR_EXPANDED) != 0;
}

void view_set_expanded(GNode *dir, bool expanded) {
    if (is_dir(dir) && put(dir, expanded)) tell_expanded(dir, expanded, ViewReach::one);
}

void view_collapse_all(GNode *dir) {
    put_all(dir, false);
}

void view_expand(GNode *dir) {
    std::vector<GNode *> chain;
    for (GNode *d = dir; is_dir(d); d = d->parent) chain.push_back(d);
    for (size_t i = chain.size(); i-- > 0;) view_set_expanded(chain[i], true);
}

void view_expand_all(GNode *dir) {
    put_all(dir, true);
}

GNode *view_shown_dir() {
    return shown_dir;
}

void view_show_dir(GNode *dir, ViewShow how) {
    shown_dir = dir;
    const std::vector<const ViewObserver *> told = observers;
    for (const ViewObserver *o : told)
        if (o->shown_dir_changed) o->shown_dir_changed(dir, how, o->data);
}

void view_forget_tree() {
    shown_dir = nullptr;
}

void view_forget_below(GNode *dir) {
    for (GNode *up = shown_dir ? shown_dir->parent : nullptr; up; up = up->parent)
        if (up == dir) {
            shown_dir = dir;
            return;
        }
}
