/*
 * Checks the geometry shared by the board art and the game: position anchors, their symmetry and
 * stacking, the piece size for each position, the reading order and spacing of markers, and how
 * sheets are cut into frames. Positions are numbered layer by layer, starting with level 3 (4 by
 * 4) and ending with the single top position at level 0. PlaceOf gives each position's level, row
 * and column.
 */
#include "assets/game_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct Marker {
  Point at;
  // True for the 2-by-2 position markers, false for the one-pixel banner and tray markers.
  bool square;
};

std::vector<Marker> AllMarkers() {
  std::vector<Marker> markers;
  for (int p = 1; p <= kPositionCount; ++p) markers.push_back({PositionAnchor(p), true});
  for (Point b : kBannerAnchors) markers.push_back({b, false});
  for (Point t : kTrayAnchors) markers.push_back({t, false});
  return markers;
}

TEST(PositionAnchor, KeepsTheAnchorsTheGameWasDrawnFor) {
  EXPECT_EQ(PositionAnchor(1).x, 52);
  EXPECT_EQ(PositionAnchor(1).y, 49);
  EXPECT_EQ(PositionAnchor(30).x, 120);
  EXPECT_EQ(PositionAnchor(30).y, 37);
  // Symmetric about the board's centre line.
  for (int p : {1, 5, 9, 13, 17, 20, 23, 26, 28}) {
    PyramidPlace place = PlaceOf(p);
    // The position in the same row at column Width() - 1 - column; for position 1, in a row 4
    // wide, that is 4. The two offsets from x = 120 must cancel to within one pixel.
    int mirror = p + place.Width() - 1 - 2 * place.column;
    EXPECT_LE(std::abs((PositionAnchor(p).x - 120) + (PositionAnchor(mirror).x - 120)), 1) << p;
  }
}

TEST(PositionAnchor, PutsEveryUpperPieceOnTheFourBelowIt) {
  for (int p = 17; p <= kPositionCount; ++p) {
    PyramidPlace place = PlaceOf(p);
    int width = place.Width() + 1, first = 1;
    // Sums the sizes of the layers beneath the one below p to find that layer's first number. For
    // position 30 at level 0, this adds 16 and 9 to reach 26.
    for (int level = 3; level > place.level + 1; --level) first += (level + 1) * (level + 1);
    double x = 0, y = 0;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        Point below = PositionAnchor(first + (place.row + dy) * width + place.column + dx);
        x += below.x / 4.0;
        // Averages the anchors of the 2-by-2 block of positions below p.
        y += below.y / 4.0;
      }
    Point a = PositionAnchor(p);
    EXPECT_LE(std::abs(a.x - x), 1.0) << "position " << p;
    // One layer up: higher on the screen by the same lift everywhere.
    EXPECT_NEAR(y - a.y, 24.0, 0.01) << "position " << p;
  }
}

TEST(SizeIndex, GrowsTowardsTheViewerAndUpThePyramid) {
  EXPECT_EQ(SizeIndex(1), 7);
  EXPECT_EQ(SizeIndex(16), 10);
  EXPECT_EQ(SizeIndex(17), 9);
  EXPECT_EQ(SizeIndex(25), 11);
  EXPECT_EQ(SizeIndex(26), 11);
  EXPECT_EQ(SizeIndex(29), 12);
  EXPECT_EQ(SizeIndex(30), 13);
}

TEST(Markers, ComeInReadingOrderWithinEveryLayer) {
  // Row r of a layer lies on one pixel row above row r + 1, and each row's
  // markers run left to right: the scan's k-th marker is column k mod width,
  // row k div width.
  int first = 1;
  for (int level = 3; level >= 0; --level) {
    int width = level + 1;
    for (int k = 1; k < width * width; ++k) {
      Point previous = PositionAnchor(first + k - 1), here = PositionAnchor(first + k);
      if (k % width == 0) {
        EXPECT_GT(here.y, previous.y + 1) << "position " << first + k;
      } else {
        EXPECT_EQ(here.y, previous.y) << "position " << first + k;
        EXPECT_GT(here.x, previous.x + 1) << "position " << first + k;
      }
    }
    first += width * width;
  }
}

TEST(Markers, LeaveRoomToBePaintedOver) {
  std::vector<Marker> markers = AllMarkers();
  for (size_t i = 0; i < markers.size(); ++i) {
    const Marker& m = markers[i];
    if (m.square) {
      EXPECT_GE(m.at.x, 1);
      // A square marker needs a free column on each side to copy from, and its second row must lie
      // on the board.
      EXPECT_LE(m.at.x + 2, kBoardSheet.width - 1);
      EXPECT_LE(m.at.y + 1, kBoardSheet.height - 1);
    }
    // Visible: above the flame strip.
    EXPECT_LT(m.at.y, kFlamePlace.y);
    // Two pixels between any two markers, so that painting one over never
    // copies another.
    for (size_t j = i + 1; j < markers.size(); ++j) {
      const Marker& n = markers[j];
      // The distance minus the extent of the marker nearer the origin (2 for a square, 1
      // otherwise) is the number of pixels between them. Squares at x = 52 and x = 56 leave 2.
      int gapX = std::abs(m.at.x - n.at.x) - ((m.at.x < n.at.x ? m.square : n.square) ? 2 : 1);
      int gapY = std::abs(m.at.y - n.at.y) - ((m.at.y < n.at.y ? m.square : n.square) ? 2 : 1);
      EXPECT_TRUE(gapX >= 2 || gapY >= 2) << i << " and " << j;
    }
  }
}

TEST(SheetLayout, CutsFramesInReadingOrder) {
  // Frame k sits at column k mod Columns() and row k div Columns(). With 7 columns, frame 8 is
  // column 1, row 1, and frames are 60 by 40.
  EXPECT_EQ(kButtonSheet.Columns(), 7);
  Rect frame = kButtonSheet.Frame(8);
  EXPECT_EQ(frame.left, 60);
  EXPECT_EQ(frame.top, 40);
  EXPECT_EQ(frame.right, 120);
  EXPECT_EQ(frame.bottom, 80);
  Rect last = kBlackTraySheet.Frame(23);
  EXPECT_EQ(last.right, 420);
  EXPECT_EQ(last.bottom, 360);
  for (const SheetLayout* layout : kGameSheets) {
    EXPECT_EQ(layout->width % layout->frameWidth, 0) << layout->name;
    EXPECT_EQ(layout->height % layout->frameHeight, 0) << layout->name;
    // Frames fill each sheet exactly: every sheet divides into whole frames and its frame count
    // covers the full grid.
    EXPECT_EQ(layout->Columns() * (layout->height / layout->frameHeight), layout->frameCount)
        << layout->name;
  }
}

}  // namespace
