// The splash screen is not built yet: while a scan runs the 3-D view shows
// a cleared frame.
#include "geometry/splash.h"

void splash_draw() {}

void logo_draw() {}
