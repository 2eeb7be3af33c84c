// The splash screen shown while no tree is (a scan runs), and the logo that
// the about presentation also draws.
#pragma once

void splash_draw();
void logo_draw();
