#include "core/view.h"

// Splash until the first root load sets it: nothing may touch a tree
// before one exists.
VizMode current_mode = Splash;
VizMode requested_mode = MapV;
GNode *view_node = nullptr;
GList *visit_history = nullptr;
