/*
 * Exercises the asset checks on small hand-built pictures and sounds: marker scanning on the
 * board, sheet and frame checks, palette budgets, sound limits and the bluish test. Board tests
 * start from PlainBoard, a one-colour board, and let PlaceMarkers draw every marker. ScanMarkers
 * then finds the markers, records their anchors in a MarkerLayout and paints them over in place,
 * so tests can inspect both the layout and the pixels afterwards. Sheet tests start from
 * KeyedSheet, which is all key blue, paint art blocks into the frames and then spoil single
 * pixels.
 */
#include "assets/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/game_sheets.h"
#include "assets/wave_file.h"

namespace {

// A plain board of one colour, the markers' colours in its palette as the
// game's board carries them.
IndexedPicture PlainBoard() {
  IndexedPicture board;
  board.width = kBoardSheet.width;
  board.height = kBoardSheet.height;
  // Index 2 everywhere, so every painted-over marker should end up as 2 again.
  board.pixels.assign(static_cast<size_t>(board.width) * board.height, 2);
  board.palette[1] = kKeyBlue;
  board.palette[2] = {90, 60, 30};
  board.palette[3] = {200, 150, 100};
  board.palette[4] = {150, 100, 60};
  const uint8_t blues[] = {kBannerMarkerBlue, kTopMarkerBlue, kThirdLayerMarkerBlue,
                           kSecondLayerMarkerBlue, kBaseMarkerBlue};
  // Entries 250 to 254 hold pure blues {0, 0, blue}. No entry is made for kTrayMarkerBlue: tests
  // that draw a tray marker use index 1, the key.
  for (int i = 0; i < 5; ++i) board.palette[250 + i] = {0, 0, blues[i]};
  board.palette[255] = kWhite;
  return board;
}

IndexedPicture MarkedBoard() {
  IndexedPicture board = PlainBoard();
  PlaceMarkers(board);
  return board;
}

// Returns 0 when PlainBoard has no entry for the blue, so it cannot be used for tray markers.
uint8_t MarkerIndex(uint8_t blue) {
  IndexedPicture board = PlainBoard();
  for (int i = 0; i < 256; ++i)
    if (board.palette[i] == Colour8{0, 0, blue}) return static_cast<uint8_t>(i);
  return 0;
}

TEST(ScanMarkers, FindsEveryAnchorInReadingOrderAndPaintsTheMarkersOver) {
  IndexedPicture board = MarkedBoard();
  MarkerLayout layout;
  std::string error;
  ASSERT_TRUE(ScanMarkers(board, &layout, &error)) << error;
  EXPECT_EQ(layout.positions[1].x, 52);
  EXPECT_EQ(layout.positions[1].y, 49);
  EXPECT_EQ(layout.positions[30].x, 120);
  EXPECT_EQ(layout.positions[30].y, 37);
  for (int p = 1; p <= kPositionCount; ++p) {
    EXPECT_EQ(layout.positions[p].x, PositionAnchor(p).x) << "position " << p;
    EXPECT_EQ(layout.positions[p].y, PositionAnchor(p).y) << "position " << p;
  }
  EXPECT_EQ(layout.trays[1].x, 120);
  EXPECT_EQ(layout.banners[2].y, 252);
  // Every neighbour of every marker is index 2, so painting over leaves nothing else.
  for (uint8_t v : board.pixels) EXPECT_EQ(v, 2);
}

TEST(ScanMarkers, PaintsOverWithTheNeighboursTheGameUses) {
  IndexedPicture board = MarkedBoard();
  // Distinct neighbours around position 1's marker and a banner marker.
  Point p = PositionAnchor(1);
  // Columns p.x - 1 and p.x + 2 flank the 2-by-2 marker at p.x and p.x + 1 on both of its rows.
  for (int row : {p.y, p.y + 1}) {
    board.At(p.x - 1, row) = 3;
    board.At(p.x + 2, row) = 4;
  }
  board.At(kBannerAnchors[0].x - 1, kBannerAnchors[0].y) = 3;
  MarkerLayout layout;
  std::string error;
  ASSERT_TRUE(ScanMarkers(board, &layout, &error)) << error;
  // The marker's left column copies its left neighbour and its right column its right neighbour.
  // The one-pixel banner marker takes its left neighbour.
  for (int row : {p.y, p.y + 1}) {
    EXPECT_EQ(board.At(p.x, row), 3);
    EXPECT_EQ(board.At(p.x + 1, row), 4);
  }
  EXPECT_EQ(board.At(kBannerAnchors[0].x, kBannerAnchors[0].y), 3);
}

TEST(ScanMarkers, ASingleMarkerInColumnZeroTakesItsRightNeighbour) {
  IndexedPicture board = MarkedBoard();
  // Move tray 1's marker to column 0, ahead of tray 2's in reading order.
  board.At(kTrayAnchors[0].x, kTrayAnchors[0].y) = 2;
  board.At(0, kTrayAnchors[0].y) = 1;
  board.At(1, kTrayAnchors[0].y) = 3;
  MarkerLayout layout;
  std::string error;
  ASSERT_TRUE(ScanMarkers(board, &layout, &error)) << error;
  EXPECT_EQ(layout.trays[0].x, 0);
  EXPECT_EQ(board.At(0, kTrayAnchors[0].y), 3);
}

TEST(ScanMarkers, RefusesAWrongCount) {
  struct Case {
    const char* what;
    int x, y;
    uint8_t blue;  // 0: remove the marker at (x, y) instead
  };
  // Each case either adds one marker pixel in the art or wipes the 2-by-2 marker of position 16,
  // so one kind of marker is one off its expected count.
  const Case cases[] = {
      {"a fourth banner marker", 30, 260, kBannerMarkerBlue},
      {"a third tray marker", 200, 215, kTrayMarkerBlue},
      {"a second top marker", 20, 300, kTopMarkerBlue},
      {"15 base markers", PositionAnchor(16).x, PositionAnchor(16).y, 0},
  };
  for (const Case& c : cases) {
    IndexedPicture board = MarkedBoard();
    if (c.blue == 0) {
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) board.At(c.x + dx, c.y + dy) = 2;
    } else if (c.blue == kTrayMarkerBlue) {
      // Index 1 is what tray markers are drawn with.
      board.At(c.x, c.y) = 1;
    } else {
      board.At(c.x, c.y) = MarkerIndex(c.blue);
    }
    MarkerLayout layout;
    std::string error;
    EXPECT_FALSE(ScanMarkers(board, &layout, &error)) << c.what;
    // A refusal must come with a reason.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(CheckBoard, NamesAnchorsThatMovedAndMarkerColoursLeftBehind) {
  EXPECT_TRUE(CheckBoard(MarkedBoard()).empty());

  // Positions 2 and 3 swapped in the row: the scan numbers them by place.
  IndexedPicture swapped = MarkedBoard();
  Point a = PositionAnchor(2);
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) swapped.At(a.x + dx, a.y + dy) = 2;
  uint8_t base = MarkerIndex(kBaseMarkerBlue);
  // Redraws position 2's marker 4 pixels to the right. The scan still counts it second in its row,
  // but its anchor no longer matches PositionAnchor(2), so the first problem names that position.
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) swapped.At(a.x + 4 + dx, a.y + dy) = base;
  Problems moved = CheckBoard(swapped);
  ASSERT_FALSE(moved.empty());
  EXPECT_NE(moved[0].find("position 2"), std::string::npos) << moved[0];

  // A single base-coloured pixel in the art: one marker too many.
  IndexedPicture stray = MarkedBoard();
  stray.At(10, 300) = base;
  EXPECT_FALSE(CheckBoard(stray).empty());
}

IndexedPicture KeyedSheet(const SheetLayout& layout) {
  IndexedPicture sheet;
  sheet.width = layout.width;
  sheet.height = layout.height;
  // Every pixel starts as index 1, key blue. Index 3 is a bluish art colour, and index 4 repeats
  // the key colour under another index.
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 1);
  sheet.palette[1] = kKeyBlue;
  sheet.palette[2] = {120, 80, 40};
  sheet.palette[3] = {40, 40, 220};  // bluish
  sheet.palette[4] = kKeyBlue;       // pure blue again, under another index
  return sheet;
}

TEST(CheckSheet, FindsWrongSizesFringesAndCutFrames) {
  IndexedPicture good = KeyedSheet(kButtonSheet);
  for (int k = 0; k < kButtonSheet.frameCount; ++k) {
    Rect f = kButtonSheet.Frame(k);
    // Button frames are 60 by 40, so each gets a 40-by-20 art block with a 10-pixel key border on
    // every side.
    for (int y = f.top + 10; y < f.top + 30; ++y)
      for (int x = f.left + 10; x < f.left + 50; ++x) good.At(x, y) = 2;
  }
  EXPECT_TRUE(CheckSheet(kButtonSheet, good).empty());

  IndexedPicture small = good;
  // Only the width differs from kButtonSheet's.
  small.width = 419;
  EXPECT_FALSE(CheckSheet(kButtonSheet, small).empty());

  IndexedPicture fringe = good;
  // (9, 20) lies in frame 0's key border, right beside the art block that starts at x = 10. The
  // single problem it causes must call the colour bluish.
  fringe.At(9, 20) = 3;
  ASSERT_EQ(CheckSheet(kButtonSheet, fringe).size(), 1u);
  EXPECT_NE(CheckSheet(kButtonSheet, fringe)[0].find("bluish"), std::string::npos);

  IndexedPicture cut = good;
  cut.At(59, 20) = 2;  // frame 0's right column
  EXPECT_FALSE(CheckSheet(kButtonSheet, cut).empty());

  IndexedPicture secondBlue = good;
  // Index 4 shows the key colour without being the key index.
  secondBlue.At(5, 5) = 4;
  EXPECT_FALSE(CheckSheet(kButtonSheet, secondBlue).empty());
}

TEST(CheckFrames, ButtonsKeepOneOutlineAndTheFlameLoopCloses) {
  IndexedPicture buttons = KeyedSheet(kButtonSheet);
  for (int k = 0; k < kButtonSheet.frameCount; ++k) {
    Rect f = kButtonSheet.Frame(k);
    for (int y = f.top + 10; y < f.top + 30; ++y)
      for (int x = f.left + 10; x < f.left + 50; ++x) buttons.At(x, y) = 2;
  }
  EXPECT_TRUE(CheckFrames(kButtonSheet, buttons).empty());
  // Frame 12 is column 5, row 1 of the 7-column sheet, so y = 50 is inside it and left + 9 is one
  // pixel left of its art. This frame's outline then differs from the others', giving one problem.
  buttons.At(kButtonSheet.Frame(12).left + 9, 50) = 2;
  EXPECT_EQ(CheckFrames(kButtonSheet, buttons).size(), 1u);

  // Flames whose brightness climbs frame by frame: the last frame jumps
  // back to the first.
  IndexedPicture flames;
  flames.width = kFlameSheet.width;
  flames.height = kFlameSheet.height;
  flames.pixels.assign(static_cast<size_t>(flames.width) * flames.height, 0);
  // Index i has red i * 8, so a higher index makes a brighter frame.
  for (int i = 0; i < 26; ++i) flames.palette[i] = {static_cast<uint8_t>(i * 8), 0, 0};
  auto fill = [&](int frame, uint8_t index) {
    Rect f = kFlameSheet.Frame(frame);
    for (int y = f.top; y < f.bottom; ++y)
      for (int x = f.left; x < f.right; ++x) flames.At(x, y) = index;
  };
  // Frame k gets index k, so brightness climbs to 25 and the loop then jumps from frame 25 back to
  // frame 0. The check reports that jump once.
  for (int k = 0; k < 26; ++k) fill(k, static_cast<uint8_t>(k));
  EXPECT_EQ(CheckFrames(kFlameSheet, flames).size(), 1u);
  // Up and back down again: a loop.
  for (int k = 0; k < 26; ++k) fill(k, static_cast<uint8_t>(k < 13 ? k : 26 - k));
  EXPECT_TRUE(CheckFrames(kFlameSheet, flames).empty());
}

// Sheets using `count` distinct colours besides black and white.
IndexedPicture Colours(int first, int count) {
  IndexedPicture sheet;
  // Two pixels for black and white, then one pixel per colour.
  sheet.width = count + 2;
  sheet.height = 1;
  sheet.palette[0] = kBlack;
  sheet.palette[255] = kWhite;
  sheet.pixels = {0, 255};
  for (int i = 0; i < count; ++i) {
    int c = first + i;
    // Colour c is {low byte of c, next byte, 7}, which is distinct for every c below 65536 and
    // never black or white.
    sheet.palette[1 + i] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 7};
    sheet.pixels.push_back(static_cast<uint8_t>(1 + i));
  }
  return sheet;
}

TEST(CheckPaletteMerge, AllowsExactlyTheBudgetLeftBesideTheSystemColours) {
  // a has colours 0 to 199 and b has 150 to 235: 236 in all, 50 of them shared. With 18 entries
  // set aside this is the most that passes, as c shows by failing with one more; with no entries
  // set aside, the 237 colours fit.
  IndexedPicture a = Colours(0, 200), b = Colours(150, 86);  // 236 distinct, 50 shared
  EXPECT_TRUE(CheckPaletteMerge({&a, &b}, 18).empty());
  IndexedPicture c = Colours(150, 87);  // one more
  EXPECT_EQ(CheckPaletteMerge({&a, &c}, 18).size(), 1u);
  EXPECT_TRUE(CheckPaletteMerge({&a, &c}, 0).empty());
  // Unused palette entries cost nothing.
  IndexedPicture unused = Colours(1000, 250);
  // Only black, white and colour 1000 stay in use; the other 249 entries appear in no pixel.
  unused.pixels.resize(3);
  EXPECT_TRUE(CheckPaletteMerge({&a, &unused}, 18).empty());
}

std::vector<uint8_t> Tone(size_t count, int amplitude) {
  std::vector<uint8_t> samples(count, 128);
  // Samples alternate between 128 + amplitude and 128 - amplitude, and the first and last stay at
  // 128.
  for (size_t i = 1; i + 1 < count; ++i)
    samples[i] = static_cast<uint8_t>(128 + (i % 2 ? amplitude : -amplitude));
  return samples;
}

TEST(CheckWave, HoldsSoundsToTheGamesFormatAndLimits) {
  EXPECT_TRUE(CheckWave("ok", EncodeWave(Tone(2205, 100)), 0.1, 1.9).empty());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> loud = Tone(4410, 127);
  // An amplitude of 127 already gives 255 on odd samples and 1 on even ones; sample 10 is set to
  // 255 as well.
  loud[10] = 255;
  std::vector<uint8_t> clicks = Tone(4410, 50);
  // The first sample starts away from 128.
  clicks.front() = 200;
  std::vector<uint8_t> oddFormat = EncodeWave(Tone(4410, 50));
  oddFormat[16] = 17;  // a 17-byte format chunk is ignored: no format at all
  // The lengths sit on the limits. 2205 samples pass at 0.1 s and 2204 fail, which puts the rate
  // at 22,050 a second; 1.9 s is then 41,895 samples, one fewer than the too-long case.
  const Case cases[] = {
      {"too short", EncodeWave(Tone(2204, 50))},
      {"too long", EncodeWave(Tone(41896, 50))},
      {"clipping", EncodeWave(loud)},
      {"a click at the start", EncodeWave(clicks)},
      {"a 17-byte format chunk", oddFormat},
      {"not RIFF", std::vector<uint8_t>(64, 'x')},
  };
  for (const Case& c : cases) EXPECT_FALSE(CheckWave("case", c.file, 0.1, 1.9).empty()) << c.what;
}

TEST(IsBluish, SeparatesBlueFromNeutralAndWarmColours) {
  // Pure and strongly blue colours count as bluish; near-white, near-black and warm colours with a
  // slight blue lead do not.
  EXPECT_TRUE(IsBluish({0, 0, 200}));
  EXPECT_TRUE(IsBluish({60, 70, 230}));
  EXPECT_FALSE(IsBluish({232, 240, 248}));  // the silver highlight's glow
  EXPECT_FALSE(IsBluish({20, 20, 24}));
  EXPECT_FALSE(IsBluish({255, 208, 96}));
}

}  // namespace
