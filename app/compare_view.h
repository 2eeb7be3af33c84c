// What the window does when the shown tree's comparison with an earlier
// scan is made or dropped: ghosts of deleted entries come into the layout
// or leave it, the colours turn to "By change" or back, and the lists,
// the legend and the controls that need a comparison follow.
#pragma once

// The comparison observer (core/compare.h).
void compare_view_changed();
