#pragma once
// The pieces and what holds them: the piece sheets (107 black, 108 white),
// the highlight sheets (114, 115) and the hand trays (109, 110). Pieces are
// glossy balls lit like everything else; every pixel around a ball is the
// key blue, and the balls' rims blend towards a dark board tone instead.
//
// Piece frames: 0-6 the seven sizes lifted (a little brighter, as if nearer
// the light), 7-13 the same sizes resting on the board (a touch of shade
// where they sit), 14-20 the resting sizes faded towards the board.
// Highlight frame i: the resting size 7 + i drawn lighter with a glowing
// rim, strong enough to read when the game shows it at 70 % over the board.
// Tray frames: 15 − n holds n balls (a fixed filling order: back row first,
// from the outer end), 15 the empty tray, 16-23 the empty tray tilting back
// about its lower edge until it is a sliver.

#include "assets/raster.h"

enum class Side { Black, White };

Picture PaintPieces(Side side);
Picture PaintHighlights(Side side);
Picture PaintTray(Side side);

// One ball as the pieces are drawn, for the icon and the logo.
void PaintPiece(Picture& picture, float cx, float cy, float radius, Side side);
