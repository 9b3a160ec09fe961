#pragma once
// All the game's images in their final 8-bit form: every sheet painted,
// one master palette designed from all of them together (so that the
// game's palette group can merge them on an 8-bit screen with its 18 system
// colours reserved), each sheet reduced to it, and the layout markers
// written into the board.
//
// The palette holds black (0), the key blue (1), the colours the letters
// need exactly and a ramp of the dark table's tones, then the colours chosen
// from the art, up to 236 colours in all besides black and white; at the
// end, just below white, the five marker colours other than the key (the
// sixth, the tray marker, is the key blue itself).

#include <cstdint>
#include <string>
#include <vector>

#include "assets/game_layout.h"
#include "assets/palette.h"

struct GameSheet {
  const SheetLayout* layout = nullptr;
  IndexedPicture picture;
};

struct GameArt {
  MasterPalette palette;
  std::vector<GameSheet> sheets;  // in the order of kGameSheets
};

// Distinct colours the game's images may use together besides black and
// white: 254 palette entries less the 18 system colours of an 8-bit screen.
constexpr int32_t kGameColourBudget = 236;

bool MakeGameArt(GameArt* art, std::string* error);

// Writes the markers of the layout into a board reduced to the master
// palette (whose marker entries are known).
void PlaceMarkers(IndexedPicture& board);
