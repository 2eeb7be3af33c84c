// What geometry asks of the panes above it and tells them, given by the
// panes at start-up: a directory's expanded state lives with the directory
// pane's rows, and a fold is mirrored there before it is animated.
#pragma once

#include <glib.h>

struct GeometryPanes {
    bool (*dir_expanded)(GNode *dnode);
    void (*collapse_all)(GNode *dnode);
    void (*expand)(GNode *dnode);
    void (*expand_all)(GNode *dnode);
    // After a directory's expanded state changed.
    void (*expanded_changed)();
    // Handles the toolkit's pending events.
    void (*process_events)();
};

// Until the panes are given nothing is expanded and nothing is mirrored.
void geometry_set_panes(const GeometryPanes &panes);
const GeometryPanes &geometry_panes();
bool geometry_dir_expanded(GNode *dnode);
