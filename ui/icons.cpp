// Placeholder images; replaced by the output of scripts/make_icons.py.
#include "ui/icons.h"

namespace {
// An XPM image is a header, a colour table and then pixel rows. "16 16 1 1" means 16 columns, 16
// rows, one colour and one character per pixel, so 16 strings of 16 dots must follow. The colour
// None makes the image fully transparent.
const char *const blank16[] = {"16 16 1 1", ". c None", "................", "................",
                               "................", "................", "................",
                               "................", "................", "................",
                               "................", "................", "................",
                               "................", "................", "................",
                               "................", "................"};
}  // namespace

// A single black pixel. Namespace-scope constants are local to their file by default; the extern
// declarations in the included header are what make these visible elsewhere.
const char *const icon_back_xpm[] = {"1 1 1 1", ". c #000000", "."};
const char *const icon_root_xpm[] = {"1 1 1 1", ". c #000000", "."};
const char *const icon_parent_xpm[] = {"1 1 1 1", ". c #000000", "."};
const char *const icon_birdseye_xpm[] = {"1 1 1 1", ". c #000000", "."};
const char *const icon_window_xpm[] = {"1 1 1 1", ". c #000000", "."};
const char *const icon_folder_closed_xpm[] = {"1 1 1 1", ". c #000000", "."};
const char *const icon_folder_open_xpm[] = {"1 1 1 1", ". c #000000", "."};
// Slot 0 stays null, so users must test an entry before drawing it.
const char *const *const kind_icons_xpm[NUM_NODE_KINDS] = {nullptr, blank16, blank16, blank16, blank16,
                                                           blank16, blank16, blank16, blank16};
const char *const *const kind_icons_32_xpm[NUM_NODE_KINDS] = {nullptr, blank16, blank16, blank16, blank16,
                                                              blank16, blank16, blank16, blank16};
