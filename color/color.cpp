#include "color/color.h"

void color_init() {}
ColorMode color_get_mode() { return COLOR_BY_NODETYPE; }
void color_set_mode(ColorMode) {}
void color_get_config(ColorConfig *out) { *out = ColorConfig{}; }
void color_set_config(const ColorConfig *, ColorMode) {}
void color_config_free(ColorConfig *) {}
void color_assign_recursive(GNode *) {}
RGBcolor spectrum_color(SpectrumKind, double, const RGBcolor *const *) { return {0, 0, 0}; }
RGBcolor rainbow_color(double) { return {0, 0, 0}; }
RGBcolor heat_color(double) { return {0, 0, 0}; }
CfgStore *cfg_open(const char *) { return nullptr; }
void cfg_close(CfgStore *) {}
void cfg_enter(CfgStore *, const char *) {}
void cfg_list_begin(CfgStore *) {}
void cfg_list_end(CfgStore *) {}
bool cfg_list_next(CfgStore *, const char *) { return false; }
char *cfg_read_string(CfgStore *, const char *, const char *d) { return g_strdup(d ? d : ""); }
int cfg_read_int(CfgStore *, const char *, int d) { return d; }
int cfg_read_enum(CfgStore *, const char *, const char *const *, int d) { return d; }
