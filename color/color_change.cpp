#include "color/color_change.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/color.h"
#include "core/compare.h"

namespace {

// Steps of each half of the scale; step 0 is "unchanged", so that the
// smallest change still shows as one.
constexpr int STEPS = 256;

// Light for a small change, strong for the largest; the two halves differ
// in hue, so that either reads without the legend.
constexpr RGBcolor GROWN_LIGHT = {1.0f, 0.80f, 0.55f};
constexpr RGBcolor GROWN_STRONG = {1.0f, 0.10f, 0.0f};
constexpr RGBcolor SHRUNK_LIGHT = {0.60f, 0.80f, 1.0f};
constexpr RGBcolor SHRUNK_STRONG = {0.05f, 0.25f, 1.0f};
constexpr RGBcolor UNCHANGED = {0.40f, 0.40f, 0.40f};
constexpr RGBcolor ADDED = {0.25f, 0.95f, 0.25f};
constexpr RGBcolor DELETED = {0.75f, 0.55f, 1.0f};

// Nodes point into these tables (and directories into their tints), which
// stay where they are while the tree shows their colours.
RGBcolor grown[STEPS], shrunk[STEPS];
RGBcolor grown_tints[STEPS], shrunk_tints[STEPS];
RGBcolor unchanged_color = UNCHANGED, unchanged_tint;
RGBcolor added_color = ADDED, added_tint;
RGBcolor deleted_color = DELETED, deleted_tint;

int64_t scale_end = 1;

RGBcolor blend(const RGBcolor &a, const RGBcolor &b, double t) {
    auto mix = [t](float x, float y) { return static_cast<float>(x + t * (y - x)); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

bool scales_made = false;

void make_scales() {
    if (scales_made) return;
    scales_made = true;
    grown[0] = shrunk[0] = UNCHANGED;
    for (int i = 1; i < STEPS; i++) {
        double t = (i - 1) / static_cast<double>(STEPS - 2);
        grown[i] = blend(GROWN_LIGHT, GROWN_STRONG, t);
        shrunk[i] = blend(SHRUNK_LIGHT, SHRUNK_STRONG, t);
    }
}

void make_tables() {
    make_scales();
    // The directory colour may have been set up anew since the last time.
    for (int i = 0; i < STEPS; i++) {
        grown_tints[i] = color_directory_tint(grown[i]);
        shrunk_tints[i] = color_directory_tint(shrunk[i]);
    }
    unchanged_tint = color_directory_tint(unchanged_color);
    added_tint = color_directory_tint(added_color);
    deleted_tint = color_directory_tint(deleted_color);
}

int64_t magnitude(int64_t delta) {
    return delta == INT64_MIN ? INT64_MAX : delta < 0 ? -delta : delta;
}

void find_scale_end() {
    scale_end = 1;
    if (!compare_active()) return;
    for (bool growth : {true, false})
        for (GNode *node : compare_ranked(growth, 1))
            scale_end = std::max(scale_end, magnitude(compare_delta(node)));
}

// The step of a change on its half of the scale: 0 for none, else 1 ..
// STEPS - 1 by the logarithm of its bytes.
int step_of(int64_t delta) {
    if (delta == 0) return 0;
    double x = std::log1p(static_cast<double>(magnitude(delta))) /
               std::log1p(static_cast<double>(scale_end));
    int step = 1 + static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * (STEPS - 2)));
    return std::min(step, STEPS - 1);
}

RGBcolor *color_for(GNode *node, bool tint) {
    switch (compare_change(node)) {
        case Change::added:
            return tint ? &added_tint : &added_color;
        case Change::deleted:
            return tint ? &deleted_tint : &deleted_color;
        case Change::grown:
        case Change::shrunk: {
            int64_t delta = compare_delta(node);
            int step = step_of(delta);
            if (delta > 0) return tint ? &grown_tints[step] : &grown[step];
            return tint ? &shrunk_tints[step] : &shrunk[step];
        }
        case Change::none:
        case Change::unchanged:
            break;
    }
    return tint ? &unchanged_tint : &unchanged_color;
}

}  // namespace

void color_change_assign(GNode *dnode) {
    make_tables();
    find_scale_end();
    // By a loop in the order of a recursion: a tree can be deeper than any
    // stack.
    GNode *c = dnode->children;
    while (c) {
        bool dir = NODE_IS_DIR(c);
        NODE_COLOR(c) = color_for(c, dir);
        if (dir) {
            if (c->children) {
                c = c->children;
                continue;
            }
        }
        while (c != dnode && !c->next) c = c->parent;
        c = c == dnode ? nullptr : c->next;
    }
}

int64_t color_change_scale_end() {
    find_scale_end();
    return scale_end;
}

RGBcolor color_change_of_delta(int64_t delta) {
    make_scales();
    int step = step_of(delta);
    return delta >= 0 ? grown[step] : shrunk[step];
}

RGBcolor color_change_at(double x) {
    make_scales();
    x = std::clamp(x, -1.0, 1.0);
    if (x == 0.0) return UNCHANGED;
    int step = 1 + static_cast<int>(std::lround(std::fabs(x) * (STEPS - 2)));
    return x > 0.0 ? grown[step] : shrunk[step];
}

RGBcolor color_change_added() {
    return ADDED;
}

RGBcolor color_change_deleted() {
    return DELETED;
}

RGBcolor color_change_unchanged() {
    return UNCHANGED;
}
