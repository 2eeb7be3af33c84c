// What the user asks for through the widgets and the program's driver
// above them carries out: another root, a scan file, a rescan, a mode. The
// driver fills the table in before the window opens; until then a request
// does nothing.
#pragma once

#include <glib.h>

#include <functional>

#include "core/scanfile.h"
#include "core/view.h"

struct UiRequests {
    // Shows a scan of `dir` instead of the shown tree.
    void (*load_root)(const char *dir);
    // Scans the shown root again; `restore` and the result as the driver's
    // reload_root has them.
    bool (*reload_root)(const std::function<GNode *()> &restore);
    // Shows the scan file `file`, read into `tree`.
    void (*load_scan_file)(const ScanFileTree &tree, const char *file);
    // Shows the tree in another mode.
    void (*switch_mode)(VizMode mode);
};

// Members left null keep the ones given before.
void ui_set_requests(const UiRequests &requests);
const UiRequests &ui_requests();
