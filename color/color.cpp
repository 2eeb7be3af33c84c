#include "color/color.h"

#include <fnmatch.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "color/color_change.h"
#include "core/util.h"
#include "core/view.h"

NodeTable<const RGBcolor *> color_nodes;

namespace {

constexpr int SPECTRUM_SIZE = 1024;

ColorConfig color_config;
ColorMode color_mode = COLOR_BY_NODETYPE;
// What the settings file keeps: the mode last chosen other than by change.
ColorMode stored_mode = COLOR_BY_NODETYPE;
// Nodes point at single entries, so generate_spectrum overwrites them in place; the table must not
// move.
RGBcolor spectrum_table[SPECTRUM_SIZE];
RGBcolor underflow_color;
RGBcolor overflow_color;

// What a directory shows: its own colour mixed with the colour of what it
// holds (the kind or group holding most of its bytes, or its newest time
// stamp), so that it tells what is inside and still reads as a directory.
// Rebuilt with the tables they mirror, before the tree is coloured again.
constexpr float DIRECTORY_SHARE = 0.5f;
RGBcolor kind_tints[NUM_NODE_KINDS];
RGBcolor spectrum_tints[SPECTRUM_SIZE];
RGBcolor underflow_tint;
RGBcolor overflow_tint;
// One per wildcard group in list order, then the default colour's.
std::vector<RGBcolor *> group_colors;
std::vector<RGBcolor> group_tints;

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

// The wildcard groups of a configuration that has none yet: what most
// trees are made of, for the user to edit.
struct GroupDefault {
    const char *color;
    const char *patterns;  // separated by blanks
};
const GroupDefault group_defaults[] = {
    // Archives and compressed files.
    {"#FF3333",
     "*.arj *.gz *.lzh *.tar *.tgz *.z *.zip *.Z *.bz2 *.xz *.zst *.lz *.lzma *.7z "
     "*.rar *.tbz2 *.txz *.cpio *.deb *.rpm *.jar"},
    // Images.
    {"#FF33FF",
     "*.gif *.jpg *.png *.ppm *.tga *.tif *.xpm *.jpeg *.tiff *.bmp *.ico *.svg "
     "*.svgz *.webp *.xcf *.pgm *.pbm *.xbm *.JPG *.PNG"},
    // Sound and video.
    {"#FFFFFF",
     "*.au *.mov *.mp3 *.mpg *.wav *.mpeg *.mp4 *.mkv *.webm *.avi *.ogg *.oga "
     "*.ogv *.opus *.flac *.m4a *.aac *.mid"},
    // Documents.
    {"#33CC33",
     "*.txt *.pdf *.ps *.eps *.dvi *.html *.htm *.xml *.md *.rst *.tex *.info "
     "*.odt *.ods *.odp *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.rtf *.epub *.csv "
     "README* COPYING* LICENSE* *.1 *.5 *.8"},
    // Source code.
    {"#3399FF",
     "*.c *.h *.cc *.cpp *.cxx *.hh *.hpp *.py *.pl *.pm *.rb *.sh *.js *.ts "
     "*.java *.go *.rs *.el *.lua *.tcl *.php *.css *.m4 *.am *.in *.mk *.cmake "
     "*.s *.S Makefile*"},
    // Programs' binaries and libraries.
    {"#FF9933",
     "*.so *.so.* *.a *.o *.la *.ko *.ko.* *.pyc *.class *.mo *.dll *.exe *.bin "
     "*.elf *.beam *.wasm"},
};

GList *default_groups() {
    GList *groups = nullptr;
    for (const GroupDefault &d : group_defaults) {
        WildcardGroup *group = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
        group->color = hex_to_rgb(d.color);
        group->wp_list = nullptr;
        char **patterns = g_strsplit(d.patterns, " ", -1);
        for (char **p = patterns; *p; p++)
            if (**p) group->wp_list = g_list_append(group->wp_list, str_dup(*p));
        g_strfreev(patterns);
        groups = g_list_append(groups, group);
    }
    return groups;
}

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
    stored_mode = color_mode;

    cfg_enter(store, "nodetype");
    for (const KindDefault &d : kind_defaults)
        color_config.by_nodetype[static_cast<int>(d.kind)] = read_color(store, d.key, d.color);
    cfg_enter(store, "..");

    cfg_enter(store, "timestamp");
    auto &ts = color_config.by_timestamp;
    ts.spectrum_type =
        static_cast<SpectrumKind>(cfg_read_enum(store, "spectrumtype", spectrum_names, 0));
    ts.timestamp_type =
        static_cast<TimestampKind>(cfg_read_enum(store, "timestamptype", timestamp_names, 1));
    int period = cfg_read_int(store, "period", DEFAULT_PERIOD);
    // An empty or reversed range would divide by nothing or less.
    if (period < MIN_PERIOD) {
        cfg_reject(store, "period");
        period = DEFAULT_PERIOD;
    }
    ts.new_time = time(nullptr);
    ts.old_time = ts.new_time - period;
    ts.old_color = read_color(store, "oldcolor", "#0000FF");
    ts.new_color = read_color(store, "newcolor", "#FF0000");
    cfg_enter(store, "..");

    cfg_enter(store, "wpattern");
    free_groups(color_config.by_wpattern.wpgroup_list);
    GList *groups = nullptr;
    cfg_list_begin(store);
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
    // Settings saved from the setup dialog always hold the default colour:
    // without it and without groups the user has never set up any, and
    // gets the usual ones. A user's own list, even an empty one, is kept.
    char *default_text = cfg_read_string(store, "defaultcolor", nullptr);
    if (!groups && !*default_text) groups = default_groups();
    color_config.by_wpattern.wpgroup_list = groups;
    color_config.by_wpattern.default_color =
        hex_to_rgb(*default_text ? default_text : "#FFFFA0");
    mem_free(default_text);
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

RGBcolor mixed(const RGBcolor &tint) {
    const RGBcolor &dir = color_config.by_nodetype[static_cast<int>(NodeKind::directory)];
    auto mix = [](float d, float t) {
        return DIRECTORY_SHARE * d + (1.0f - DIRECTORY_SHARE) * t;
    };
    return {mix(dir.r, tint.r), mix(dir.g, tint.g), mix(dir.b, tint.b)};
}

void generate_tints() {
    for (int k = 0; k < NUM_NODE_KINDS; k++) kind_tints[k] = mixed(color_config.by_nodetype[k]);
    for (int i = 0; i < SPECTRUM_SIZE; i++) spectrum_tints[i] = mixed(spectrum_table[i]);
    underflow_tint = mixed(underflow_color);
    overflow_tint = mixed(overflow_color);
    group_colors.clear();
    for (GList *g = color_config.by_wpattern.wpgroup_list; g; g = g->next)
        group_colors.push_back(&static_cast<WildcardGroup *>(g->data)->color);
    group_colors.push_back(&color_config.by_wpattern.default_color);
    group_tints.clear();
    for (const RGBcolor *c : group_colors) group_tints.push_back(mixed(*c));
}

void generate_tables() {
    generate_spectrum();
    generate_tints();
}

RGBcolor *kind_color(NodeKind kind) {
    int k = static_cast<int>(kind);
    if (k < 0 || k >= NUM_NODE_KINDS) fatal_impossible("node kind", k);
    return &color_config.by_nodetype[k];
}

time_t stamp_of(const NodeDesc *node) {
    switch (color_config.by_timestamp.timestamp_type) {
        case TIMESTAMP_ACCESS:
            return node->access_time;
        case TIMESTAMP_MODIFY:
            return node->modify_time;
        case TIMESTAMP_ATTRIB:
            return node->change_time;
        default:
            fatal_impossible("timestamp kind", color_config.by_timestamp.timestamp_type);
    }
}

// The place of a time on the spectrum: -1 before it, SPECTRUM_SIZE after.
int spectrum_index(time_t t) {
    const auto &ts = color_config.by_timestamp;
    double x =
        static_cast<double>(t - ts.old_time) / static_cast<double>(ts.new_time - ts.old_time);
    if (x < 0.0) return -1;
    // Written so that an empty range (not a number) cannot index the table.
    if (!(x <= 1.0)) return SPECTRUM_SIZE;
    return static_cast<int>(std::floor(x * 1023.0));
}

RGBcolor *spectrum_entry(time_t t, RGBcolor *table, RGBcolor *under, RGBcolor *over) {
    int i = spectrum_index(t);
    return i < 0 ? under : i >= SPECTRUM_SIZE ? over : &table[i];
}

// The group whose pattern first matches the name, as an index into
// group_colors (the last one: no group matches).
int wpattern_slot(const NodeDesc *node) {
    int slot = 0;
    for (GList *g = color_config.by_wpattern.wpgroup_list; g; g = g->next, slot++) {
        WildcardGroup *group = static_cast<WildcardGroup *>(g->data);
        for (GList *p = group->wp_list; p; p = p->next)
            if (fnmatch(static_cast<const char *>(p->data), node->name, FNM_PERIOD) == 0)
                return slot;
    }
    return slot;
}

// What a directory holds, counted per colour while the tree is walked: the
// running totals of the walk, less what they were when the directory was
// entered, are the directory's own. One pass, whatever the depth, with
// memory in proportion to the depth times the colours.
class TintWalk {
public:
    explicit TintWalk(int slots) : slots_(slots), bytes_(slots, 0), counts_(slots, 0) {}

    void enter(const NodeDesc *dir) {
        saved_.insert(saved_.end(), bytes_.begin(), bytes_.end());
        saved_.insert(saved_.end(), counts_.begin(), counts_.end());
        newest_.push_back(color_mode == COLOR_BY_TIMESTAMP ? stamp_of(dir) : 0);
    }

    // Colours a node that is not a directory and counts it in.
    void add(NodeDesc *node) {
        if (color_mode == COLOR_BY_TIMESTAMP) {
            time_t t = stamp_of(node);
            color_nodes[node->id] =
                spectrum_entry(t, spectrum_table, &underflow_color, &overflow_color);
            if (t > newest_.back()) newest_.back() = t;
            return;
        }
        int slot = color_mode == COLOR_BY_NODETYPE ? static_cast<int>(node->kind)
                                                   : wpattern_slot(node);
        color_nodes[node->id] =
            color_mode == COLOR_BY_NODETYPE ? kind_color(node->kind) : group_colors[slot];
        bytes_[slot] += node_counted_size(node);
        counts_[slot]++;
    }

    // The directory's contents are all counted: its colour follows.
    void leave(NodeDesc *dir) {
        time_t newest = newest_.back();
        newest_.pop_back();
        size_t base = saved_.size() - 2 * slots_;
        int best = -1;
        int64_t best_bytes = 0, best_count = 0;
        for (int i = 0; i < slots_; i++) {
            int64_t b = bytes_[i] - saved_[base + i];
            int64_t n = counts_[i] - saved_[base + slots_ + i];
            // By bytes; among files that hold none, by their number.
            if (b > best_bytes || (b == best_bytes && n > best_count)) {
                best = i;
                best_bytes = b;
                best_count = n;
            }
        }
        saved_.resize(base);
        if (!newest_.empty() && newest > newest_.back()) newest_.back() = newest;
        if (!dir) return;
        if (color_mode == COLOR_BY_TIMESTAMP)
            color_nodes[dir->id] =
                spectrum_entry(newest, spectrum_tints, &underflow_tint, &overflow_tint);
        else if (best < 0)
            color_nodes[dir->id] = kind_color(NodeKind::directory);
        else
            color_nodes[dir->id] =
                color_mode == COLOR_BY_NODETYPE ? &kind_tints[best] : &group_tints[best];
    }

private:
    int slots_;
    std::vector<int64_t> bytes_, counts_;
    std::vector<int64_t> saved_;
    std::vector<time_t> newest_;
};

int slot_count() {
    switch (color_mode) {
        case COLOR_BY_NODETYPE:
            return NUM_NODE_KINDS;
        case COLOR_BY_TIMESTAMP:
        case COLOR_BY_CHANGE:
            return 0;
        case COLOR_BY_WPATTERN:
            return static_cast<int>(group_colors.size());
        default:
            fatal_impossible("colour mode", color_mode);
    }
}

void (*mode_read)(ColorMode) = nullptr;
void (*changed)() = nullptr;
void (*recolor)() = nullptr;

void tell_changed() {
    if (changed) changed();
}

// Whoever shows the colours assigns them again; this module keeps no
// drawing of them.
void recolor_tree() {
    if (recolor) recolor();
}

}  // namespace

void color_init() {
    color_read_config();
    if (mode_read) mode_read(color_mode);
    generate_tables();
    tell_changed();
}

void color_on_change(void (*func)()) {
    changed = func;
}

void color_out_of_range(RGBcolor *older, RGBcolor *newer) {
    *older = underflow_color;
    *newer = overflow_color;
}

RGBcolor color_directory_tint(const RGBcolor &tint) {
    return mixed(tint);
}

void color_on_recolor(void (*func)()) {
    recolor = func;
}

void color_on_mode_read(void (*func)(ColorMode mode)) {
    mode_read = func;
}

ColorMode color_get_mode() {
    return color_mode;
}

ColorMode color_get_plain_mode() {
    return stored_mode;
}

void color_set_mode(ColorMode mode) {
    if (mode < COLOR_BY_NODETYPE || mode > COLOR_BY_CHANGE)
        fatal_impossible("colour mode", mode);
    color_mode = mode;
    if (mode != COLOR_BY_CHANGE) stored_mode = mode;
    recolor_tree();
    tell_changed();
}

void color_get_config(ColorConfig *out) {
    *out = color_config;
    // The plain assignment copies the list pointer too, so it is replaced by a private copy here.
    // Whatever list the record held before is overwritten, not freed.
    out->by_wpattern.wpgroup_list = copy_groups(color_config.by_wpattern.wpgroup_list);
}

void color_set_config(const ColorConfig *config, ColorMode mode) {
    if (mode < COLOR_BY_NODETYPE || mode > COLOR_BY_CHANGE)
        fatal_impossible("colour mode", mode);
    // Copy before freeing: the given groups may be our own.
    GList *groups = copy_groups(config->by_wpattern.wpgroup_list);
    free_groups(color_config.by_wpattern.wpgroup_list);
    color_config = *config;
    color_config.by_wpattern.wpgroup_list = groups;
    generate_tables();
    color_mode = mode;
    if (mode != COLOR_BY_CHANGE) stored_mode = mode;
    tell_changed();
    // During a scan the geometry colours the new tree when it is ready.
    if (current_mode == Splash) return;
    recolor_tree();
}

void color_config_free(ColorConfig *config) {
    free_groups(config->by_wpattern.wpgroup_list);
    config->by_wpattern.wpgroup_list = nullptr;
}

void color_assign_recursive(GNode *dnode) {
    if (color_mode == COLOR_BY_CHANGE) {
        color_change_assign(dnode);
        return;
    }
    // In the order of a recursion, by a loop: a tree can be deeper than any
    // stack. A directory's colour is set when its contents are done.
    TintWalk walk(slot_count());
    walk.enter(NODE_DESC(dnode));
    GNode *c = dnode->children;
    while (c) {
        NodeDesc *node = NODE_DESC(c);
        if (node->kind == NodeKind::directory) {
            walk.enter(node);
            if (c->children) {
                c = c->children;
                continue;
            }
            walk.leave(node);
        } else {
            walk.add(node);
        }
        while (c != dnode && !c->next) {
            c = c->parent;
            walk.leave(c == dnode ? nullptr : NODE_DESC(c));
        }
        c = c == dnode ? nullptr : c->next;
    }
    if (!dnode->children) walk.leave(nullptr);
}

RGBcolor rainbow_color(double x) {
    double a = 5.0 * x;
    if (a > 4.9999) a = 4.9999;
    int i = static_cast<int>(std::floor(a));
    double f = a - i;
    float k = static_cast<float>((1.0 + std::cos(std::numbers::pi * f)) / 2.0);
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
        return static_cast<float>((1.0 - std::cos(std::numbers::pi * t)) / 2.0);
    };
    return {c(2.0 * x), c(2.0 * x - 0.5), c(2.0 * x - 1.0)};
}

RGBcolor spectrum_color(SpectrumKind kind, double x, const RGBcolor *const *ends) {
    switch (kind) {
        case SPECTRUM_RAINBOW:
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
            fatal_impossible("spectrum kind", kind);
    }
}

bool color_write_config() {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(CONFIG_FILE);
    cfg_enter(store, "color");
    cfg_clear(store);
    cfg_write_enum(store, "mode", color_mode_names, stored_mode);

    cfg_enter(store, "nodetype");
    for (const KindDefault &d : kind_defaults)
        write_color(store, d.key, color_config.by_nodetype[static_cast<int>(d.kind)]);
    cfg_enter(store, "..");

    cfg_enter(store, "timestamp");
    const auto &ts = color_config.by_timestamp;
    cfg_write_enum(store, "spectrumtype", spectrum_names, ts.spectrum_type);
    cfg_write_enum(store, "timestamptype", timestamp_names, ts.timestamp_type);
    time_t period = ts.new_time - ts.old_time;
    cfg_write_int(store, "period", static_cast<int>(period > INT_MAX ? INT_MAX : period));
    write_color(store, "oldcolor", ts.old_color);
    write_color(store, "newcolor", ts.new_color);
    cfg_enter(store, "..");

    cfg_enter(store, "wpattern");
    for (GList *g = color_config.by_wpattern.wpgroup_list; g; g = g->next) {
        const WildcardGroup *group = static_cast<const WildcardGroup *>(g->data);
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
