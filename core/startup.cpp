/*
 * Defines the view state that callers share, as it stands at start.
 */
#include "core/startup.h"

VizMode current_mode = Splash;
VizMode requested_mode = MapV;
GNode *view_node = nullptr;
// Null is GLib's empty list.
GList *visit_history = nullptr;

int startup_main(int, char **) { return 0; }
void load_root(const char *) {}
void switch_mode(VizMode) {}
