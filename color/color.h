// The colour of every node: by kind, by a time stamp along a spectrum, or
// by wildcard patterns on the name; the configuration and its store.
//
// Node colours are references into this module's tables, never copies, so
// a change of colour values shows on the next frame without work per node.
#pragma once

#include <glib.h>

#include <ctime>

#include "core/node.h"

enum ColorMode : int {
    COLOR_BY_NODETYPE = 0,
    COLOR_BY_TIMESTAMP = 1,
    COLOR_BY_WPATTERN = 2,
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
ColorMode color_get_mode();
void color_set_mode(ColorMode mode);
// Deep copy of the current configuration; free with color_config_free.
void color_get_config(ColorConfig *out);
void color_set_config(const ColorConfig *config, ColorMode mode);
void color_config_free(ColorConfig *config);
// Colours every node below `dnode` (a directory or tree_top).
void color_assign_recursive(GNode *dnode);
// Spectrum colour at x (0 oldest .. 1 newest); `ends` points at (old, new)
// and is read only for the gradient.
RGBcolor spectrum_color(SpectrumKind kind, double x, const RGBcolor *const *ends);
RGBcolor rainbow_color(double x);
RGBcolor heat_color(double x);

// The configuration store: a sectioned key/value store that keeps nothing,
// so every read yields its default.
struct CfgStore;
CfgStore *cfg_open(const char *file_name);
void cfg_close(CfgStore *store);
void cfg_enter(CfgStore *store, const char *section);
void cfg_list_begin(CfgStore *store);
void cfg_list_end(CfgStore *store);
bool cfg_list_next(CfgStore *store, const char *entry_name);
char *cfg_read_string(CfgStore *store, const char *key, const char *default_text);
int cfg_read_int(CfgStore *store, const char *key, int default_value);
int cfg_read_enum(CfgStore *store, const char *key, const char *const *names,
                  int default_index);
