// The splash screen shown while no tree is (a scan runs), and the logo that
// the about presentation also draws.
#pragma once

// One extruded piece of the logo: a flat shape in logo units (x, y), its
// counter-clockwise outline and the counter-clockwise triangles of its
// face, both index lists terminated by -1. The outline repeats its first
// vertex at the end.
struct LogoPiece {
    float color[3];
    const float (*vertices)[2];
    int vertex_count;
    const int *outline;
    const int *triangles;
};
constexpr int LOGO_PIECES = 3;
// The letters "b" (red), "r" (green) and "m" (blue), left to right.
extern const LogoPiece logo_pieces[LOGO_PIECES];
// The pieces stand from z = -LOGO_DEPTH to +LOGO_DEPTH.
constexpr double LOGO_DEPTH = 30.0;

// Draws the splash into the current context with projections of its own,
// leaving both matrix stacks as it found them, for a view `aspect_ratio`
// (width over height) wide.
void splash_draw(double aspect_ratio);
// Draws the three logo pieces in the current modelview frame.
void logo_draw();
