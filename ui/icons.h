// The program's own images, as XPM data.
#pragma once

#include "core/node.h"

extern const char *const icon_back_xpm[];           // 24 x 24
extern const char *const icon_root_xpm[];           // 24 x 24
extern const char *const icon_parent_xpm[];         // 24 x 24
extern const char *const icon_birdseye_xpm[];       // 24 x 24, 64 colours
extern const char *const icon_stop_xpm[];           // 24 x 24
extern const char *const icon_growth_xpm[];         // 24 x 24
extern const char *const icon_window_xpm[];         // 64 x 64, 64 colours
extern const char *const icon_folder_closed_xpm[];  // 16 x 16
extern const char *const icon_folder_open_xpm[];    // 16 x 16
// 16 x 16 kind icons, indexed by NodeKind (slot 0 null).
extern const char *const *const kind_icons_xpm[NUM_NODE_KINDS];
// 32 x 32 kind images, indexed by NodeKind (slot 0 null).
extern const char *const *const kind_icons_32_xpm[NUM_NODE_KINDS];
