// The game's art as the game loads it from its own resources, the marker
// scan on the shipped board and on boards edited in memory, and the
// geometry of pieces.

#include "game/ui/graphics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/tl_memory.h"
#include "game/rules/rules.h"
#include "tests/engine/anim_test_support.h"

namespace {

// Builds the exact colour a marker pixel carries: red and green zero, blue taken from one of the
// marker constants.
constexpr Color MarkerColour(uint8_t blue) {
  return MakeColor(0, 0, blue);
}

// A pixel is a marker only when it is pure blue and its blue equals one of the six marker values;
// any red or green rules it out before the list is checked.
bool IsMarker(Color colour) {
  if (ColorRed(colour) != 0 || ColorGreen(colour) != 0) return false;
  for (uint8_t blue : {kBannerMarkerBlue, kTopMarkerBlue, kThirdLayerMarkerBlue,
                       kSecondLayerMarkerBlue, kBaseMarkerBlue, kTrayMarkerBlue}) {
    if (ColorBlue(colour) == blue) return true;
  }
  return false;
}

// Walks every pixel in reading order; the bool from IsMarker adds 0 or 1, so the result is the
// number of marker pixels, and 0 for an empty image.
int32_t CountMarkerPixels(const Graphic& board) {
  int32_t count = 0;
  for (int32_t y = 0; y < board.GetHeight(); ++y) {
    for (int32_t x = 0; x < board.GetWidth(); ++x) count += IsMarker(board.GetPixelColor(x, y));
  }
  return count;
}

// The engine starts once for the whole suite, while FreeArt runs after every test so that each
// LoadArt starts from nothing; tests that never load rely on FreeArt accepting empty tables.
class Art : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartAnimationEngine(); }
  void TearDown() override { FreeArt(); }
};

// ---------------------------------------------------------------------------
// Loading

TEST_F(Art, LoadsEveryFrameFromItsSheetWithTheShippedLayout) {
  ASSERT_TRUE(LoadArt());
  ASSERT_NE(BoardImage, nullptr);
  EXPECT_EQ(BoardImage->GetWidth(), 240);
  EXPECT_EQ(BoardImage->GetHeight(), 320);
  EXPECT_EQ(CountMarkerPixels(*BoardImage), 0) << "the markers are painted over";

  // These anchors are where the load found the markers before painting them over; the three banner
  // anchors share x 120 and step down by 11 and then 12 pixels.
  EXPECT_EQ(BannerAnchor[0].x, 120);
  EXPECT_EQ(BannerAnchor[0].y, 229);
  EXPECT_EQ(BannerAnchor[1].y, 240);
  EXPECT_EQ(BannerAnchor[2].y, 252);
  EXPECT_EQ(TrayAnchor[0].x, 16);
  EXPECT_EQ(TrayAnchor[0].y, 210);
  EXPECT_EQ(TrayAnchor[1].x, 120);
  EXPECT_EQ(TrayAnchor[1].y, 210);
  EXPECT_EQ(PositionAnchor[TopPosition].x, 120);
  EXPECT_EQ(PositionAnchor[TopPosition].y, 37);
  EXPECT_EQ(PositionAnchor[1].x, 52);
  EXPECT_EQ(PositionAnchor[1].y, 49);

  // Each row names a frame table and reads its kth entry through a lambda, so one- and two-level
  // arrays share one loop, and it gives the count and the size every frame must have.
  struct Frames {
    const char* name;
    std::function<Graphic*(int32_t)> frame;
    int32_t count, width, height;
  };
  const Frames table[] = {
      {"ButtonFrames", [](int32_t k) { return ButtonFrames[k]; }, kButtonFrameCount, 60, 40},
      {"ButtonLabels", [](int32_t k) { return ButtonLabels[k]; }, kButtonLabelCount, 30, 10},
      {"FlameFrames", [](int32_t k) { return FlameFrames[k]; }, kFlameFrameCount, 240, 24},
      {"PieceFrames 1", [](int32_t k) { return PieceFrames[1][k]; }, kPieceFrameCount, 55, 55},
      {"PieceFrames 2", [](int32_t k) { return PieceFrames[2][k]; }, kPieceFrameCount, 55, 55},
      {"HighlightFrames 1", [](int32_t k) { return HighlightFrames[1][k]; }, kHighlightFrameCount,
       55, 55},
      {"HighlightFrames 2", [](int32_t k) { return HighlightFrames[2][k]; }, kHighlightFrameCount,
       55, 55},
      {"TrayFrames 1", [](int32_t k) { return TrayFrames[1][k]; }, kTrayFrameCount, 105, 60},
      {"TrayFrames 2", [](int32_t k) { return TrayFrames[2][k]; }, kTrayFrameCount, 105, 60},
      {"BannerFrames", [](int32_t k) { return BannerFrames[k]; }, kBannerFrameCount, 53, 10},
  };
  for (const Frames& frames : table) {
    for (int32_t k = 0; k < frames.count; ++k) {
      Graphic* frame = frames.frame(k);
      ASSERT_NE(frame, nullptr) << frames.name << " " << k;
      EXPECT_TRUE(frame->IsChild()) << frames.name << " " << k << " shares its sheet's pixels";
      EXPECT_EQ(frame->GetWidth(), frames.width) << frames.name << " " << k;
      EXPECT_EQ(frame->GetHeight(), frames.height) << frames.name << " " << k;
      EXPECT_EQ(frame->GetBitDepth(), 8) << frames.name << " " << k;
    }
  }

  // Reading order: frame k lies in column k mod columns, row k div columns.
  Rect rect;
  // Worked through the rule above: piece frame 8 at (55,55) with 55-pixel frames is column 1, row
  // 1, which only a sheet seven frames wide gives; tray frame 23 at (315,300) is column 3, row 5
  // of a four-wide sheet; banner frame 27 at (53,130) is column 1, row 13 of a two-wide sheet.
  ASSERT_TRUE(PieceFrames[1][8]->GetRectInParent(&rect));
  EXPECT_EQ(rect.left, 55);
  EXPECT_EQ(rect.top, 55);
  ASSERT_TRUE(TrayFrames[2][23]->GetRectInParent(&rect));
  EXPECT_EQ(rect.left, 315);
  EXPECT_EQ(rect.top, 300);
  ASSERT_TRUE(BannerFrames[27]->GetRectInParent(&rect));
  EXPECT_EQ(rect.left, 53);
  EXPECT_EQ(rect.top, 130);
}

TEST_F(Art, SharesOnePaletteAndKeysThePiecesOnlyAfterTheDragImagesAreCopied) {
  ASSERT_TRUE(LoadArt());
  ASSERT_NE(ArtPalette, nullptr);
  EXPECT_FALSE(ArtPalette->IsOpen());
  // Every sampled graphic, frames and drag images alike, must give the shared palette's colour at
  // six indices spread over 0 to 255, so a graphic built with a palette of its own would show
  // here.
  for (Graphic* graphic : {BoardImage, ButtonFrames[0], ButtonLabels[0], FlameFrames[0],
                           PieceFrames[1][0], PieceFrames[2][0], HighlightFrames[1][0],
                           TrayFrames[2][0], BannerFrames[0], DragImage[1], DragImage[2]}) {
    for (int32_t index : {0, 1, 17, 128, 200, 255}) {
      EXPECT_EQ(graphic->GetPaletteColor(index), ArtPalette->GetColor(index)) << index;
    }
  }

  // Pieces, buttons and trays leave the key blue out when drawn; flames have no key colour.
  EXPECT_EQ(PieceFrames[1][0]->GetTransparency(), kKeyBlue);
  EXPECT_EQ(ButtonFrames[0]->GetTransparency(), kKeyBlue);
  EXPECT_EQ(TrayFrames[1][0]->GetTransparency(), kKeyBlue);
  EXPECT_EQ(FlameFrames[0]->GetTransparency(), kColorNone);

  // Sides are indexed 1 and 2, so slot 0 of DragImage is never read here.
  for (int32_t side = 1; side <= 2; ++side) {
    Graphic* drag = DragImage[side];
    ASSERT_NE(drag, nullptr);
    // The drag image is a standalone copy rather than a child of the piece sheet, and it has no
    // key colour: its transparency comes only from the opacity map.
    EXPECT_FALSE(drag->IsChild());
    EXPECT_EQ(drag->GetWidth(), 55);
    EXPECT_EQ(drag->GetBitDepth(), 8);
    EXPECT_EQ(drag->GetTransparency(), kColorNone);
    // The copy kept the blue background, which the opacity map hides.
    EXPECT_EQ(drag->GetPixelColor(0, 0), kKeyBlue);
    Translucency* translucency = drag->GetTranslucency();
    ASSERT_NE(translucency, nullptr);
    EXPECT_EQ(translucency->mode, kTranslucencyMap);
    // The map is row-major and 55 wide, so index 27 * 55 + 27 = 1512 is the centre pixel; the
    // corner is hidden at 0 and the centre partly shown at 150.
    EXPECT_EQ(translucency->opacityMap[0], 0);
    EXPECT_EQ(translucency->opacityMap[27 * 55 + 27], 150);
    // Pixel values, not colours, are compared, so the copy must keep the piece's palette indices
    // and not just its look.
    for (int32_t y = 0; y < 55; ++y) {
      for (int32_t x = 0; x < 55; ++x) {
        ASSERT_EQ(drag->GetPixelValue(x, y), PieceFrames[side][0]->GetPixelValue(x, y))
            << "side " << side << " at " << x << "," << y;
      }
    }

    // The highlight frame is a child, so its opacity map spans the whole sheet: the frame's own
    // pixels are found by offsetting by its rectangle in the sheet and stepping rows by mapWidth.
    Translucency* highlight = HighlightFrames[side][3]->GetTranslucency();
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->mode, kTranslucencyMap);
    Rect rect;
    ASSERT_TRUE(HighlightFrames[side][3]->GetRectInParent(&rect));
    EXPECT_EQ(highlight->opacityMap[(rect.top + 27) * highlight->mapWidth + rect.left + 27], 180);
    EXPECT_EQ(highlight->opacityMap[rect.top * highlight->mapWidth + rect.left], 0);
  }
}

TEST_F(Art, FreeingGivesBackEverythingAndToleratesWhatIsMissing) {
  // The first load makes the process-wide tables that live on.
  ASSERT_TRUE(LoadArt());
  FreeArt();
  // The baseline is taken after one load and free, so only blocks that a load adds and a free
  // returns are counted; more than 100 must come and go.
  uint32_t before = MemGetStatistics().liveBlocks;
  ASSERT_TRUE(LoadArt());
  EXPECT_GT(MemGetStatistics().liveBlocks, before + 100);
  // CaughtTrace collects trace output from here on; the second FreeArt, with nothing left to free,
  // must neither change the count nor log a line containing "Warning".
  CaughtTrace trace;
  FreeArt();
  FreeArt();
  EXPECT_EQ(MemGetStatistics().liveBlocks, before);
  EXPECT_EQ(ArtPalette, nullptr);
  // Freed slots are set back to null, so a later load or free sees them as empty.
  EXPECT_EQ(PieceFrames[1][13], nullptr);
  EXPECT_EQ(DragImage[2], nullptr);
  for (const std::string& line : CaughtTrace::Lines()) {
    EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
  }
}

TEST_F(Art, LoadingAMissingResourceOrCuttingOutsideASheetGivesNothing) {
  // Resource 999 does not exist and yields null.
  EXPECT_EQ(LoadCompressedGraphic(999, kColorNone), nullptr);
  Graphic* sheet = LoadCompressedGraphic(kLabelSheetId, kKeyBlue);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->GetTransparency(), kKeyBlue);
  // With 30x10 frames, index 13 is the last that fits the label sheet and 14 lies outside; a
  // negative index, a zero width or a null sheet also give null.
  EXPECT_NE(CutFrame(sheet, 30, 10, 13), nullptr);
  EXPECT_EQ(CutFrame(sheet, 30, 10, 14), nullptr);
  EXPECT_EQ(CutFrame(sheet, 30, 10, -1), nullptr);
  EXPECT_EQ(CutFrame(sheet, 0, 10, 0), nullptr);
  EXPECT_EQ(CutFrame(nullptr, 30, 10, 0), nullptr);
  // The sheet was loaded outside LoadArt, so FreeArt does not own it and it is deleted here.
  MEM_DELETE(sheet);
}

// Drawing blackens the transparent pixels of a sheet once its mask is made;
// the hit test of the buttons must still see them as transparent.
TEST_F(Art, OpaquePixelsAreKnownBeforeAndAfterDrawing) {
  ASSERT_TRUE(LoadArt());
  Graphic* button = ButtonFrames[3];
  // (0,0) is a key-blue corner; (60,20) and (-1,20) lie just outside the 60-pixel width and report
  // not opaque.
  EXPECT_FALSE(IsOpaqueAt(button, 0, 0));
  EXPECT_TRUE(IsOpaqueAt(button, 30, 20));
  EXPECT_FALSE(IsOpaqueAt(button, 60, 20));
  EXPECT_FALSE(IsOpaqueAt(button, -1, 20));
  // A 16-bit target with no palette and the size of one button, so the draw covers the whole
  // frame.
  Graphic target(60, 40, 16, static_cast<const PaletteQuad*>(nullptr));
  button->DrawTo(&target, 0, 0);
  EXPECT_EQ(button->GetPixelColor(0, 0), MakeColor(0, 0, 0)) << "the key pixels are blackened";
  EXPECT_FALSE(IsOpaqueAt(button, 0, 0));
  EXPECT_TRUE(IsOpaqueAt(button, 30, 20));
  EXPECT_TRUE(IsOpaqueAt(FlameFrames[0], 0, 0)) << "no key colour: every pixel is drawn";
}

// ---------------------------------------------------------------------------
// The marker scan

// A fresh board image from the resources, markers still on it.
Graphic* FreshBoard() {
  // Loaded with no key colour so every marker pixel stays as stored; the caller owns the result
  // and deletes it.
  return LoadCompressedGraphic(kBoardImageId, kColorNone);
}

// Gives the nth pixel, from 0, of exactly the given marker colour in reading order, or (-1,-1)
// when there are fewer; nth counts pixels, so a 2x2 marker is met twice in each of its two rows.
Point FindMarker(const Graphic& board, uint8_t blue, int32_t nth) {
  for (int32_t y = 0; y < board.GetHeight(); ++y) {
    for (int32_t x = 0; x < board.GetWidth(); ++x) {
      // nth-- tests the value before the decrement, so only the match at which it has reached zero
      // returns.
      if (board.GetPixelColor(x, y) == MarkerColour(blue) && nth-- == 0) return {x, y};
    }
  }
  return {-1, -1};
}

TEST(MarkerScan, FindsPositionsInReadingOrderAndPaintsThemOver) {
  StartAnimationEngine();
  Graphic* board = FreshBoard();
  // The 30 squares fit positions 1 to 30: 16 base, 9 second-layer, 4 third-layer and the top, as
  // the placement cases below number them.
  ASSERT_NE(board, nullptr);
  // 3 + 2 single pixels and 30 squares of four.
  EXPECT_EQ(CountMarkerPixels(*board), 5 + 30 * 4);
  // The first base-blue pixel in reading order is the top-left of the first base square; the
  // pixels just left and just right of its lower row are kept to see how the square is painted
  // over.
  Point firstBase = FindMarker(*board, kBaseMarkerBlue, 0);
  uint32_t left = board->GetPixelValue(firstBase.x - 1, firstBase.y + 1);
  uint32_t right = board->GetPixelValue(firstBase.x + 2, firstBase.y + 1);

  BoardLayout layout{};
  ASSERT_TRUE(ScanLayoutMarkers(board, &layout));
  // After the scan, each half of the square takes the colour of its outside neighbour on the same
  // side: (x, y+1) gets the left one and (x+1, y+1) the right one.
  EXPECT_EQ(CountMarkerPixels(*board), 0);
  EXPECT_EQ(layout.positions[1].x, firstBase.x) << "position 1 is the first base marker met";
  EXPECT_EQ(layout.positions[1].y, firstBase.y);
  EXPECT_EQ(board->GetPixelValue(firstBase.x, firstBase.y + 1), left);
  EXPECT_EQ(board->GetPixelValue(firstBase.x + 1, firstBase.y + 1), right);
  // Positions 1 to 16 come out in strict reading order: each lies on a later row than the one
  // before, or on the same row further right.
  for (int32_t p = 2; p <= 16; ++p) {
    bool later = layout.positions[p].y > layout.positions[p - 1].y ||
                 (layout.positions[p].y == layout.positions[p - 1].y &&
                  layout.positions[p].x > layout.positions[p - 1].x);
    EXPECT_TRUE(later) << "position " << p;
  }
  EXPECT_LT(layout.positions[1].x, layout.positions[4].x) << "row 0 runs left to right";
  EXPECT_LT(layout.positions[1].y, layout.positions[13].y) << "rows run from the far one";
  MEM_DELETE(board);
}

// Each case edits a fresh board so that exactly one kind of marker has one too many or one too
// few, and the scan must then refuse the board.
TEST(MarkerScan, RefusesABoardWithAMarkerTooManyOrTooFew) {
  StartAnimationEngine();
  struct Case {
    const char* name;
    std::function<void(Graphic&)> edit;
  };
  auto paint = [](Graphic& board, Point at, Color colour) {
    board.SetPixelValue(at.x, at.y, board.ColorToValue(colour));
  };
  // Blanks a 2x2 marker from at rightward and down, filling all four pixels with the colour just
  // left of at.
  auto removeSquare = [](Graphic& board, Point at) {
    uint32_t value = board.GetPixelValue(at.x - 1, at.y);
    for (int32_t dy = 0; dy < 2; ++dy) {
      for (int32_t dx = 0; dx < 2; ++dx) board.SetPixelValue(at.x + dx, at.y + dy, value);
    }
  };
  const Case cases[] = {
      {"a fourth banner marker",
       [&](Graphic& board) {
         paint(board, {3, 300}, MarkerColour(kBannerMarkerBlue));
       }},
      {"a third tray marker at the very end",
       [&](Graphic& board) {
         // (239,319) is the last pixel of the 240x320 board, so this extra marker is the last one
         // the scan meets.
         paint(board, {239, 319}, MarkerColour(kTrayMarkerBlue));
       }},
      {"15 base markers",
       [&](Graphic& board) { removeSquare(board, FindMarker(board, kBaseMarkerBlue, 15)); }},
      {"no top marker",
       [&](Graphic& board) { removeSquare(board, FindMarker(board, kTopMarkerBlue, 0)); }},
      {"two banner markers",
       [&](Graphic& board) {
         // Covering the third banner pixel with its left neighbour's colour leaves two banner
         // markers.
         Point at = FindMarker(board, kBannerMarkerBlue, 2);
         paint(board, at, board.GetPixelColor(at.x - 1, at.y));
       }},
  };
  for (const Case& test : cases) {
    Graphic* board = FreshBoard();
    ASSERT_NE(board, nullptr);
    // The marker colours are all in the board's palette, or the edits
    // would paint some other colour.
    ASSERT_EQ(board->ValueToColor(board->ColorToValue(MarkerColour(kBannerMarkerBlue))),
              MarkerColour(kBannerMarkerBlue));
    test.edit(*board);
    BoardLayout layout{};
    EXPECT_FALSE(ScanLayoutMarkers(board, &layout)) << test.name;
    MEM_DELETE(board);
  }
}

// ---------------------------------------------------------------------------
// Geometry

TEST(PiecePlacement, SizesAndDepthsFollowLevelRowAndColumn) {
  // The anchors are set by hand to the values the loaded art gives, so this test needs no art.
  PositionAnchor[1] = {52, 49};
  PositionAnchor[30] = {120, 37};
  struct Case {
    int32_t position, sizeIndex, depth;
  };
  // Depth falls as a piece comes nearer, as DrawnInFront in the human tests reads it: the near
  // base row (192 to 194) sits in front of the far row (208 to 212) and the top (100) in front of
  // all; size index rises from 7 on the base to 13 at the top.
  const Case cases[] = {
      {1, 7, 210},   {4, 7, 212},    // far row of the base; the outer columns lie deeper
      {2, 7, 208},   {3, 7, 210},    // |x - 1| for the base's columns 1 and 2
      {13, 10, 192}, {16, 10, 194},  // near row of the base
      {17, 9, 174},  {19, 9, 174},  {25, 11, 162},  // second layer
      {26, 11, 136}, {29, 12, 132},                 // third layer
      {30, 13, 100},                                // the top
  };
  for (const Case& c : cases) {
    PiecePlacement placement = PositionPlacement(c.position);
    EXPECT_EQ(placement.sizeIndex, c.sizeIndex) << c.position;
    EXPECT_EQ(placement.depth, c.depth) << c.position;
  }
  EXPECT_EQ(PositionPlacement(1).anchor.x, 52);
  EXPECT_EQ(PositionPlacement(30).anchor.y, 37);

  // Hand anchors: side 2's tray anchor (120,210) plus (52,30) gives (172,240), and side 1's x 16
  // plus 52 gives 68; hand depth 50 is below every board depth, and size index 0 lies apart from
  // the board's 7 to 13.
  TrayAnchor = {{{16, 210}, {120, 210}}};
  PiecePlacement hand = HandPlacement(2);
  EXPECT_EQ(hand.anchor.x, 172);
  EXPECT_EQ(hand.anchor.y, 240);
  EXPECT_EQ(hand.depth, 50);
  EXPECT_EQ(hand.sizeIndex, 0);
  EXPECT_EQ(HandPlacement(1).anchor.x, 68);
  // PlacementOf takes position 0 as the hand and any other number as that board position.
  EXPECT_EQ(PlacementOf(1, 0).anchor.x, 68);
  EXPECT_EQ(PlacementOf(1, 30).depth, 100);
}

TEST(PiecePlacement, DistancesAreTruncated) {
  struct Case {
    Point a, b;
    int32_t distance;
  };
  // Distances are the Euclidean length cut toward zero: (1,1) gives 1.41, so 1; (27,1) gives
  // 27.02, so 27; (-2,-2) to the origin gives 2.83, so 2; swapping the points changes nothing.
  const Case cases[] = {
      {{0, 0}, {3, 4}, 5}, {{0, 0}, {1, 1}, 1},   {{5, 5}, {5, 5}, 0},
      {{3, 4}, {0, 0}, 5}, {{-2, -2}, {0, 0}, 2}, {{0, 0}, {27, 1}, 27},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointDistance(c.a, c.b), c.distance)
        << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
  }
}

}  // namespace
