#pragma once
// The board image (resource 103, 240 × 320): a square wooden board in
// perspective on a dark table, with a cup for every base position, seen the
// way the pieces' anchors are placed (game_layout.h). Below the board the
// table stays dark and quiet, because trays, banners and the tutorial's
// white text are drawn there; the bottom rows hide under the flame strip, whose dark base continues
// the table (TableColour) without a seam. The layout markers are not part of the painting: they are
// written into the finished 8-bit image (game_sheets.h).

#include "assets/raster.h"

Picture PaintBoard();
