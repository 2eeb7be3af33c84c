// The animated about presentation inside the 3-D view: the logo flies in
// out of the fog spinning, rests, flips over once and rises, while the
// title, version and credit lines fly into place below it. It then stays on
// its last frame until something ends it.
//
//   about_control(ABOUT_BEGIN);   // "About brelm..."
//   ...                           // geometry_draw shows it while running
//   about_control(ABOUT_END);     // a button press, a new root, a mode switch
#pragma once

enum AboutMesg { ABOUT_BEGIN = 0, ABOUT_END = 1, ABOUT_DRAW = 2, ABOUT_CHECK = 3 };

// BEGIN (re)starts the 8-second time line; END stops the presentation and
// returns whether one was showing; DRAW draws the current frame; CHECK
// returns whether it is showing. Any other message ends the program with
// exit status 1.
bool about_control(AboutMesg message);
// Whether the presentation is showing (geometry then draws it instead).
bool about_running();
// Draws the presentation's current frame.
void about_draw();
