#pragma once
// The flame strip (resource 106): 26 frames of 240 × 24 that the game shows
// two frames each along the bottom of the window, so one loop lasts 2.6 s.
// Flames rise out of a bed of embers over the dark table, which the strip's
// top rows continue from the board image without a seam. Everything that
// moves is periodic in the frame number with a period dividing 26: the
// noise scrolls upwards by exactly its own repeat length over 26 frames, and
// the flicker and sway are sines of whole periods. So frame 25 runs into
// frame 0 like any two neighbours.

#include "assets/raster.h"

Picture PaintFlames();

// One frame, for checks: its rows are the strip's rows 0-23.
Picture PaintFlameFrame(int32_t frame);
