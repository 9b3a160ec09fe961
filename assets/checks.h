#pragma once
// The checks the generator runs on its own finished files, read back as the
// game reads them; the build fails when any of them finds a problem. Each
// check answers the problems it found, one sentence each; none is fine.
//
// The layout scan is the game's own (row by row from the top, each row from
// the left, a count per marker kind, every marker painted over with its
// neighbours the moment it is found) so that what passes here loads there.
// The palette merge replays how the game's palette group places colours:
// black at 0 and white at 255 pinned, the display's 18 system colours
// reserved as on an 8-bit screen, then every colour actually used, sheet by
// sheet in loading order, given the first free entry; running out is a
// problem, not a wrong colour on a handheld.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/game_layout.h"
#include "assets/palette.h"

using Problems = std::vector<std::string>;

struct MarkerLayout {
  std::array<Point, kPositionCount + 1> positions{};  // [1] … [30]
  std::array<Point, 3> banners{};
  std::array<Point, 2> trays{};
};

// The game's marker scan; paints the markers over in `board` as it goes.
// False with the game's reason when a kind has a marker too many or too few.
bool ScanMarkers(IndexedPicture& board, MarkerLayout* layout, std::string* error);

// The board: the scan succeeds, gives exactly the intended anchors, and
// leaves no pixel of a marker colour behind.
Problems CheckBoard(const IndexedPicture& board);

// Size and frames; for sheets with a key background: the key at every
// frame's border (nothing is cut off), pure blue nowhere else, no bluish
// pixel next to the key.
Problems CheckSheet(const SheetLayout& layout, const IndexedPicture& sheet);

// What the game relies on between frames: the buttons' outline the same in
// every frame, piece and highlight frames centred balls of the intended
// sizes, the tray's frame 16 the empty tray of frame 15, the flame loop
// closing without a jump.
Problems CheckFrames(const SheetLayout& layout, const IndexedPicture& sheet);

// The palette merge of all game sheets (the board after its scan), with
// `reservedSystemColours` entries (18 on an 8-bit display) taken first.
Problems CheckPaletteMerge(const std::vector<const IndexedPicture*>& sheets,
                           int32_t reservedSystemColours);

// Sound files: RIFF WAVE, a 16-byte PCM format chunk (1 channel, 22,050
// samples a second, 8 bits) followed directly by the data, a length within
// [minimumSeconds, maximumSeconds], silence (128) at both ends, and no
// sample at either extreme (which would be clipping).
Problems CheckWave(const std::string& name, const std::vector<uint8_t>& bytes,
                   double minimumSeconds, double maximumSeconds);

// A colour that would show as a blue fringe next to the key.
bool IsBluish(Colour8 colour);
