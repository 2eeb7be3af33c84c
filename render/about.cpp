// The about presentation is not built yet: "About brelm..." does nothing
// and the scene is always drawn.
#include "render/about.h"

void about_control(AboutMesg) {}

bool about_running() { return false; }

void about_draw() {}
