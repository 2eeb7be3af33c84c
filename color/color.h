// The colour of every node: by kind, by a time stamp along a spectrum, or
// by wildcard patterns on the name; the configuration and its store.
//
// Node colours are references into this module's tables, never copies, so
// a change of colour values shows on the next frame without work per node.
#pragma once

#include <glib.h>

#include <ctime>

#include "color/config_store.h"
#include "core/node.h"
#include "core/node_table.h"

enum ColorMode : int {
    COLOR_BY_NODETYPE = 0,
    COLOR_BY_TIMESTAMP = 1,
    COLOR_BY_WPATTERN = 2,
    // How the tree differs from the scan it is compared with
    // (color/color_change.h); never stored, as a comparison is not.
    COLOR_BY_CHANGE = 3,
};
enum SpectrumKind : int {
    SPECTRUM_RAINBOW = 0,
    SPECTRUM_HEAT = 1,
    SPECTRUM_GRADIENT = 2,
};
enum TimestampKind : int {
    TIMESTAMP_ACCESS = 0,
    TIMESTAMP_MODIFY = 1,
    TIMESTAMP_ATTRIB = 2,
};

struct WildcardGroup {
    RGBcolor color;
    GList *wp_list;  // of char *, owned by the group
};

struct ColorConfig {
    RGBcolor by_nodetype[NUM_NODE_KINDS];
    struct {
        SpectrumKind spectrum_type;
        TimestampKind timestamp_type;
        time_t new_time;
        time_t old_time;
        RGBcolor old_color;
        RGBcolor new_color;
    } by_timestamp;
    struct {
        GList *wpgroup_list;  // of WildcardGroup *, owned by the record
        RGBcolor default_color;
    } by_wpattern;
};

void color_init();
// Told by color_init the mode read from the configuration, so the menus
// show it.
void color_on_mode_read(void (*func)(ColorMode mode));
// Told after every change of what the colours mean: the configuration
// read at start-up or installed, and the mode.
void color_on_change(void (*func)());
// Told when the shown tree's colours must be assigned again (a new mode,
// or a new configuration while a tree is shown); what shows them does it.
void color_on_recolor(void (*func)());
ColorMode color_get_mode();
// The mode last chosen other than COLOR_BY_CHANGE: the one a dropped
// comparison goes back to, and the one the settings file keeps.
ColorMode color_get_plain_mode();
void color_set_mode(ColorMode mode);
// Deep copy of the current configuration; free with color_config_free.
void color_get_config(ColorConfig *out);
void color_set_config(const ColorConfig *config, ColorMode mode);
void color_config_free(ColorConfig *config);
// Colours every node below `dnode` (a directory or tree_top). A directory
// shows the directory colour mixed with the colour of what it holds: the
// kind or wildcard group holding most of its bytes (by number among empty
// files), or the newest time stamp in it, its own included. A directory
// holding no files keeps the plain directory colour in the first two.
void color_assign_recursive(GNode *dnode);
// The colour of each node of the current tree, by id: null until the tree
// is coloured.
extern NodeTable<const RGBcolor *> color_nodes;
#define NODE_COLOR(gnode) (color_nodes[NODE_ID(gnode)])
// The colour a directory holding mostly `tint` shows.
RGBcolor color_directory_tint(const RGBcolor &tint);
// Spectrum colour at x (0 oldest .. 1 newest); `ends` points at (old, new)
// and is read only for the gradient.
RGBcolor spectrum_color(SpectrumKind kind, double x, const RGBcolor *const *ends);
RGBcolor rainbow_color(double x);
// The colours of time stamps before and after the range in use.
void color_out_of_range(RGBcolor *older, RGBcolor *newer);
RGBcolor heat_color(double x);

// Writes the colour configuration in use, and the mode, back to the
// settings file the next start reads; false (reported on standard error)
// when it could not be written.
bool color_write_config();
