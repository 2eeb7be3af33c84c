// The animated about presentation inside the 3-D view.
#pragma once

enum AboutMesg { ABOUT_BEGIN, ABOUT_END };

void about_control(AboutMesg message);
// Whether the presentation is showing (geometry then draws it instead).
bool about_running();
// Draws the presentation's current frame.
void about_draw();
