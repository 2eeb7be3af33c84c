/*
 * Picks a colour for each node and hands out a pointer to it, which the node keeps. color_init
 * loads the settings, reports the mode and fills the spectrum table; node_color then chooses by
 * the current mode, and color_assign_recursive stores the results in the tree. A changed
 * configuration enters through color_set_config, which takes a deep copy, rebuilds the table and,
 * except on the splash screen, recolours the tree. color_write_config must use the same keys and
 * nesting as color_read_config, or settings are lost between runs.
 */
#include "color/color.h"

#include <fnmatch.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/startup.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/anim.h"

namespace {

constexpr int SPECTRUM_SIZE = 1024;
constexpr double PI = 3.141592653589793;

ColorConfig color_config;
ColorMode color_mode = COLOR_BY_NODETYPE;
// Nodes point at single entries, so generate_spectrum overwrites them in place; the table must not
// move.
RGBcolor spectrum_table[SPECTRUM_SIZE];
RGBcolor underflow_color;
RGBcolor overflow_color;

// Configuration names, indexed by the enumeration values.
const char *const color_mode_names[] = {"nodetype", "time", "wpattern", nullptr};
const char *const spectrum_names[] = {"rainbow", "heat", "gradient", nullptr};
const char *const timestamp_names[] = {"access", "modify", "attribchange", nullptr};

// One row ties a kind to its settings key and default colour. Reading and writing both loop over
// these rows, so a kind without a row is neither loaded nor saved.
struct KindDefault {
    NodeKind kind;
    const char *key;
    const char *color;
};
const KindDefault kind_defaults[] = {
    {NodeKind::directory, "directory", "#A0A0A0"},
    {NodeKind::regularfile, "regularfile", "#FFFFA0"},
    {NodeKind::symlink, "symlink", "#FFFFFF"},
    {NodeKind::pipe, "pipe", "#00FF00"},
    {NodeKind::socket, "socket", "#FF8000"},
    {NodeKind::chardevice, "chardevice", "#00FFFF"},
    {NodeKind::blockdevice, "blockdevice", "#4CA0FF"},
    {NodeKind::unknown, "unknown", "#FF0000"},
};

constexpr int DEFAULT_PERIOD = 604800;  // one week
// The setup dialog keeps the range at least this long.
constexpr int MIN_PERIOD = 60;
const char *const CONFIG_FILE = kSettingsFile;

RGBcolor read_color(CfgStore *store, const char *key, const char *default_text) {
    char *text = cfg_read_string(store, key, default_text);
    RGBcolor color = hex_to_rgb(text);
    mem_free(text);
    return color;
}

// Prepending and then reversing keeps the order without walking the list for each element. The
// order matters because wpattern_color takes the first match.
GList *copy_groups(GList *groups) {
    GList *copy = nullptr;
    for (GList *g = groups; g; g = g->next) {
        const WildcardGroup *group = static_cast<const WildcardGroup *>(g->data);
        WildcardGroup *dup = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
        dup->color = group->color;
        dup->wp_list = nullptr;
        for (GList *p = group->wp_list; p; p = p->next)
            dup->wp_list = g_list_prepend(dup->wp_list, str_dup(static_cast<char *>(p->data)));
        dup->wp_list = g_list_reverse(dup->wp_list);
        copy = g_list_prepend(copy, dup);
    }
    return g_list_reverse(copy);
}

// Frees the patterns, the cells holding them and the groups themselves. A null list is fine, as on
// the first read of the configuration.
void free_groups(GList *groups) {
    for (GList *g = groups; g; g = g->next) {
        WildcardGroup *group = static_cast<WildcardGroup *>(g->data);
        for (GList *p = group->wp_list; p; p = p->next) mem_free(p->data);
        g_list_free(group->wp_list);
        mem_free(group);
    }
    g_list_free(groups);
}

void color_read_config() {
    CfgStore *store = cfg_open(CONFIG_FILE);
    cfg_enter(store, "color");
    color_mode = static_cast<ColorMode>(cfg_read_enum(store, "mode", color_mode_names, 0));

    cfg_enter(store, "nodetype");
    for (const KindDefault &d : kind_defaults)
        color_config.by_nodetype[static_cast<int>(d.kind)] = read_color(store, d.key, d.color);
    cfg_enter(store, "..");

    cfg_enter(store, "timestamp");
    auto &ts = color_config.by_timestamp;
    ts.spectrum_type =
        static_cast<SpectrumKind>(cfg_read_enum(store, "spectrumtype", spectrum_names, 0));
    // The fallback index 1 selects "modify".
    ts.timestamp_type =
        static_cast<TimestampKind>(cfg_read_enum(store, "timestamptype", timestamp_names, 1));
    int period = cfg_read_int(store, "period", DEFAULT_PERIOD);
    // An empty or reversed range would divide by nothing or less.
    if (period < MIN_PERIOD) {
        cfg_reject(store, "period");
        period = DEFAULT_PERIOD;
    }
    // Only the length of the range is stored, so each start places its newest end at the present
    // and counts the period back from there.
    ts.new_time = time(nullptr);
    ts.old_time = ts.new_time - period;
    ts.old_color = read_color(store, "oldcolor", "#0000FF");
    ts.new_color = read_color(store, "newcolor", "#FF0000");
    cfg_enter(store, "..");

    cfg_enter(store, "wpattern");
    free_groups(color_config.by_wpattern.wpgroup_list);
    GList *groups = nullptr;
    cfg_list_begin(store);
    // The inner pattern list is begun and ended inside its group, and ".." steps back out before
    // the next group is asked for.
    while (cfg_list_next(store, "group")) {
        cfg_enter(store, "group");
        WildcardGroup *group = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
        group->color = read_color(store, "color", nullptr);
        group->wp_list = nullptr;
        cfg_list_begin(store);
        while (cfg_list_next(store, "wp")) {
            char *pattern = cfg_read_string(store, "wp", nullptr);
            group->wp_list = g_list_append(group->wp_list, str_dup(pattern));
            mem_free(pattern);
        }
        cfg_list_end(store);
        groups = g_list_append(groups, group);
        cfg_enter(store, "..");
    }
    cfg_list_end(store);
    color_config.by_wpattern.wpgroup_list = groups;
    color_config.by_wpattern.default_color = read_color(store, "defaultcolor", "#FFFFA0");
    cfg_enter(store, "..");
    cfg_enter(store, "..");
    cfg_close(store);
}

void write_color(CfgStore *store, const char *key, const RGBcolor &color) {
    cfg_write_string(store, key, rgb_to_hex(&color));
}

RGBcolor halved(RGBcolor c) {
    return {c.r * 0.5f, c.g * 0.5f, c.b * 0.5f};
}

void generate_spectrum() {
    const auto &ts = color_config.by_timestamp;
    const RGBcolor *ends[2] = {&ts.old_color, &ts.new_color};
    // Only the gradient has configurable ends; the other spectra compute their colours from x
    // alone.
    const RGBcolor *const *pair = ts.spectrum_type == SPECTRUM_GRADIENT ? ends : nullptr;
    for (int i = 0; i < SPECTRUM_SIZE; i++)
        spectrum_table[i] = spectrum_color(ts.spectrum_type, i / 1023.0, pair);
    // Times outside the range get the nearest end at half brightness, so they can be told from
    // times that lie exactly on it.
    underflow_color = halved(spectrum_table[0]);
    overflow_color = halved(spectrum_table[SPECTRUM_SIZE - 1]);
}

RGBcolor *kind_color(NodeKind kind) {
    int k = static_cast<int>(kind);
    if (k < 0 || k >= NUM_NODE_KINDS) exit(1);
    return &color_config.by_nodetype[k];
}

RGBcolor *timestamp_color(const NodeDesc *node) {
    // Directories keep their node type colour in this mode, whatever their time stamps say.
    if (node->kind == NodeKind::directory) return kind_color(NodeKind::directory);
    const auto &ts = color_config.by_timestamp;
    time_t t;
    switch (ts.timestamp_type) {
        case TIMESTAMP_ACCESS:
            t = node->access_time;
            break;
        case TIMESTAMP_MODIFY:
            t = node->modify_time;
            break;
        case TIMESTAMP_ATTRIB:
            t = node->change_time;
            break;
        default:
            exit(1);
    }
    // Maps old_time to 0 and new_time to 1. With a range of 604800 seconds, a stamp 302400 seconds
    // after old_time gives x = 0.5 and table index floor(511.5) = 511; x = 1 gives 1023, the last
    // entry.
    double x =
        static_cast<double>(t - ts.old_time) / static_cast<double>(ts.new_time - ts.old_time);
    if (x < 0.0) return &underflow_color;
    // Written so that an empty range (not a number) cannot index the table.
    if (!(x <= 1.0)) return &overflow_color;
    return &spectrum_table[static_cast<int>(std::floor(x * 1023.0))];
}

RGBcolor *wpattern_color(const NodeDesc *node) {
    if (node->kind == NodeKind::directory) return kind_color(NodeKind::directory);
    // Groups are tried in list order and the first matching pattern wins. FNM_PERIOD makes a
    // leading dot need an explicit match: "*" does not match ".profile", but ".*" does.
    for (GList *g = color_config.by_wpattern.wpgroup_list; g; g = g->next) {
        WildcardGroup *group = static_cast<WildcardGroup *>(g->data);
        for (GList *p = group->wp_list; p; p = p->next)
            if (fnmatch(static_cast<const char *>(p->data), node->name, FNM_PERIOD) == 0)
                return &group->color;
    }
    return &color_config.by_wpattern.default_color;
}

RGBcolor *node_color(const NodeDesc *node) {
    switch (color_mode) {
        case COLOR_BY_NODETYPE:
            return kind_color(node->kind);
        case COLOR_BY_TIMESTAMP:
            return timestamp_color(node);
        case COLOR_BY_WPATTERN:
            return wpattern_color(node);
        default:
            exit(1);
    }
}

// Called once from color_init, so it has to be registered before that to hear the configured mode.
void (*mode_read)(ColorMode) = nullptr;

void recolor_tree() {
    if (tree_top) color_assign_recursive(tree_top);
    anim_request_redraw();
}

}  // namespace

void color_init() {
    color_read_config();
    if (mode_read) mode_read(color_mode);
    generate_spectrum();
}

void color_on_mode_read(void (*func)(ColorMode mode)) {
    mode_read = func;
}

ColorMode color_get_mode() {
    return color_mode;
}

void color_set_mode(ColorMode mode) {
    // The range check relies on the three modes having consecutive values.
    if (mode < COLOR_BY_NODETYPE || mode > COLOR_BY_WPATTERN) exit(1);
    color_mode = mode;
    recolor_tree();
}

void color_get_config(ColorConfig *out) {
    *out = color_config;
    // The plain assignment copies the list pointer too, so it is replaced by a private copy here.
    // Whatever list the record held before is overwritten, not freed.
    out->by_wpattern.wpgroup_list = copy_groups(color_config.by_wpattern.wpgroup_list);
}

void color_set_config(const ColorConfig *config, ColorMode mode) {
    if (mode < COLOR_BY_NODETYPE || mode > COLOR_BY_WPATTERN) exit(1);
    // Copy before freeing: the given groups may be our own.
    GList *groups = copy_groups(config->by_wpattern.wpgroup_list);
    free_groups(color_config.by_wpattern.wpgroup_list);
    // This also copies the caller's list pointer, which the next line replaces with our own copy.
    // In wildcard mode nodes may still point at colours inside the groups just freed, hence the
    // recolouring below.
    color_config = *config;
    color_config.by_wpattern.wpgroup_list = groups;
    generate_spectrum();
    color_mode = mode;
    // During a scan the geometry colours the new tree when it is ready.
    if (current_mode == Splash) return;
    recolor_tree();
}

void color_config_free(ColorConfig *config) {
    free_groups(config->by_wpattern.wpgroup_list);
    config->by_wpattern.wpgroup_list = nullptr;
}

void color_assign_recursive(GNode *dnode) {
    // In the order of a recursion, by a loop: a tree can be deeper than any
    // stack.
    geometry_queue_rebuild(dnode);
    // Visits parents before their children. A node without children moves on to its next sibling,
    // or climbs to the nearest ancestor that has one; climbing back to dnode ends the walk. The
    // colour of dnode itself is not set.
    GNode *c = dnode->children;
    while (c) {
        NodeDesc *node = NODE_DESC(c);
        node->color = node_color(node);
        if (node->kind == NodeKind::directory) {
            geometry_queue_rebuild(c);
            if (c->children) {
                c = c->children;
                continue;
            }
        }
        while (c != dnode && !c->next) c = c->parent;
        c = c == dnode ? nullptr : c->next;
    }
}

RGBcolor rainbow_color(double x) {
    // Five segments run red, yellow, green, cyan, blue, magenta, with a cosine easing inside each.
    // For x = 0.3, a is 1.5, so i = 1, f = 0.5 and k = 0.5, halfway from yellow to green. The cap
    // keeps x = 1 in the last segment.
    double a = 5.0 * x;
    if (a > 4.9999) a = 4.9999;
    int i = static_cast<int>(std::floor(a));
    double f = a - i;
    float k = static_cast<float>((1.0 + std::cos(PI * f)) / 2.0);
    float j = 1.0f - k;
    switch (i) {
        case 0:
            return {1.0f, j, 0.0f};
        case 1:
            return {k, 1.0f, 0.0f};
        case 2:
            return {0.0f, 1.0f, j};
        case 3:
            return {0.0f, k, 1.0f};
        default:
            return {j, 0.0f, 1.0f};
    }
}

RGBcolor heat_color(double x) {
    auto c = [](double t) {
        t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
        return static_cast<float>((1.0 - std::cos(PI * t)) / 2.0);
    };
    // Red rises first, then green, then blue, each over half of the range: x = 0 is black, x = 0.5
    // gives (1, 0.5, 0), an orange, and x = 1 is white.
    return {c(2.0 * x), c(2.0 * x - 0.5), c(2.0 * x - 1.0)};
}

RGBcolor spectrum_color(SpectrumKind kind, double x, const RGBcolor *const *ends) {
    switch (kind) {
        case SPECTRUM_RAINBOW:
            // Reversed, so that the newest end is red and the oldest magenta.
            return rainbow_color(1.0 - x);
        case SPECTRUM_HEAT:
            return heat_color(x);
        case SPECTRUM_GRADIENT: {
            if (!ends) return {0.0f, 0.0f, 0.0f};
            const RGBcolor &o = *ends[0];
            const RGBcolor &n = *ends[1];
            return {static_cast<float>(o.r + x * (n.r - o.r)),
                    static_cast<float>(o.g + x * (n.g - o.g)),
                    static_cast<float>(o.b + x * (n.b - o.b))};
        }
        default:
            exit(1);
    }
}

bool color_write_config() {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(CONFIG_FILE);
    cfg_enter(store, "color");
    // Clears the section so that wildcard groups removed since the last save do not linger;
    // everything below is then written anew.
    cfg_clear(store);
    cfg_write_enum(store, "mode", color_mode_names, color_mode);

    cfg_enter(store, "nodetype");
    for (const KindDefault &d : kind_defaults)
        write_color(store, d.key, color_config.by_nodetype[static_cast<int>(d.kind)]);
    cfg_enter(store, "..");

    cfg_enter(store, "timestamp");
    const auto &ts = color_config.by_timestamp;
    cfg_write_enum(store, "spectrumtype", spectrum_names, ts.spectrum_type);
    cfg_write_enum(store, "timestamptype", timestamp_names, ts.timestamp_type);
    // Just the length is saved, not the two dates: a range covering one past day is stored as
    // 86400 and becomes the latest day at the next start. Lengths beyond an int are capped.
    time_t period = ts.new_time - ts.old_time;
    cfg_write_int(store, "period", static_cast<int>(period > INT_MAX ? INT_MAX : period));
    write_color(store, "oldcolor", ts.old_color);
    write_color(store, "newcolor", ts.new_color);
    cfg_enter(store, "..");

    cfg_enter(store, "wpattern");
    for (GList *g = color_config.by_wpattern.wpgroup_list; g; g = g->next) {
        const WildcardGroup *group = static_cast<const WildcardGroup *>(g->data);
        // The ".." at the end of the loop body leaves the group that this call adds and enters.
        cfg_list_add(store, "group");
        write_color(store, "color", group->color);
        cfg_write_list(store, "wp", group->wp_list);
        cfg_enter(store, "..");
    }
    write_color(store, "defaultcolor", color_config.by_wpattern.default_color);
    cfg_enter(store, "..");
    cfg_enter(store, "..");
    bool saved = cfg_save(store);
    cfg_close(store);
    return saved;
}
