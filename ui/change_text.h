// How the window writes a node's change since the scan it is compared
// with: "+1.2 GB", "-300 MB", "new", "deleted", or nothing when it did not
// change (or the tree carries no comparison). The file list, Properties,
// the list of largest changes and the legend all say it this way.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

// A signed amount of bytes in the units the sizes are shown in: "+1.2 GB",
// "-300 MB", "0 bytes".
std::string change_bytes_text(int64_t delta);
// The node's change as the file list shows it.
std::string change_text(GNode *node);
// The node's absolute name for a status bar, said to be deleted when it is
// the ghost of a deleted entry.
std::string change_status_text(GNode *node);
// A date as the locale writes it, with the time of day; empty for 0.
std::string change_date_text(time_t when);
