/*
 * Tests the dirty region's list of rectangles. Add drops empty rectangles, keeps rectangles that
 * only touch apart, and merges one that overlaps others into the bounding box of all of them,
 * going on while the grown box overlaps more. Contents reads the list back in order through
 * GetRect, so each test compares whole lists with their order. Further tests check the storage:
 * growth, Clear keeping the array, and Destroy releasing it. A random test checks coverage, that
 * no rectangles overlap and that none holds more than it must.
 */
#include "engine/cea_dirty.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

// Equality and printing of Rect let EXPECT_EQ compare rectangles and vectors of them and show
// coordinates when a check fails.
bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

std::vector<Rect> Contents(const DIRTYREGION& region) {
  std::vector<Rect> rects;
  // GetRect answers null past the last entry, so this loop stops exactly after count rectangles.
  for (uint32_t i = 0; const Rect* rect = region.GetRect(i); ++i) rects.push_back(*rect);
  return rects;
}

// The two first rectangles share only the edge x = 10, so they do not overlap. (5,5,15,15)
// overlaps both, and all three become their bounding box (0,0,20,15).
TEST(DirtyRegion, TouchingRectanglesStayApartAndAnOverlapMergesEverything) {
  DIRTYREGION region;
  region.Add({0, 0, 10, 10});
  region.Add({10, 0, 20, 10});
  EXPECT_EQ(Contents(region), (std::vector<Rect>{{0, 0, 10, 10}, {10, 0, 20, 10}}));
  region.Add({5, 5, 15, 15});
  EXPECT_EQ(Contents(region), (std::vector<Rect>{{0, 0, 20, 15}}));
}

TEST(DirtyRegion, MergingCases) {
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> expected;
  };
  // Each case lists the rectangles added in order and the list expected afterwards, order
  // included.
  const Case cases[] = {
      {"empty and inside-out rectangles are ignored",
       {{5, 5, 5, 9}, {3, 3, 2, 8}, {0, 0, 0, 0}},
       {}},
      {"touching below and at a corner stays apart",
       {{0, 0, 10, 10}, {0, 10, 10, 20}, {10, 20, 15, 25}},
       {{0, 0, 10, 10}, {0, 10, 10, 20}, {10, 20, 15, 25}}},
      {"one rectangle over three disjoint ones leaves their bounding box",
       {{0, 0, 5, 5}, {20, 0, 25, 5}, {40, 30, 45, 35}, {2, 2, 42, 32}},
       {{0, 0, 45, 35}}},
      {"a rectangle inside another changes nothing",
       {{0, 0, 50, 50}, {10, 10, 20, 20}},
       {{0, 0, 50, 50}}},
      // The first merge gives (0,0,30,10), which now overlaps (25,5,40,40);
      // that merge reaches (35,35,60,60) in turn.
      {"a merged rectangle goes on merging with what it grew over",
       {{0, 0, 10, 10}, {25, 5, 40, 40}, {35, 35, 60, 60}, {5, 0, 30, 10}},
       {{0, 0, 60, 60}}},
      // After the cascade the merged entry moves: the last entry takes the
      // place of the one that was swallowed.
      {"untouched rectangles survive a cascade elsewhere",
       {{100, 100, 110, 110}, {0, 0, 10, 10}, {200, 0, 210, 10}, {20, 0, 30, 10}, {5, 0, 25, 5}},
       {{100, 100, 110, 110}, {0, 0, 30, 10}, {200, 0, 210, 10}}},
  };
  for (const Case& c : cases) {
    // A fresh region for each case, so no case sees another's rectangles.
    DIRTYREGION region;
    for (const Rect& rect : c.added) region.Add(rect);
    EXPECT_EQ(Contents(region), c.expected) << c.name;
    // IsEmpty must agree with the list: ignored rectangles leave a region empty.
    EXPECT_EQ(region.IsEmpty(), c.expected.empty()) << c.name;
  }
}

TEST(DirtyRegion, ManyRectanglesGrowTheArrayAndClearKeepsIt) {
  DIRTYREGION region;
  // Rectangles 5 wide at steps of 10 never touch, so all 40 stay apart and the array must grow
  // past any small first capacity.
  for (int32_t i = 0; i < 40; ++i) region.Add({i * 10, 0, i * 10 + 5, 5});
  ASSERT_EQ(region.count, 40u);
  EXPECT_GE(region.capacity, 40u);
  EXPECT_EQ(*region.GetRect(39), (Rect{390, 0, 395, 5}));
  EXPECT_EQ(region.GetRect(40), nullptr);

  // The array's address is kept to show that Clear empties the list without releasing the storage.
  Rect* array = region.rects;
  region.Clear();
  EXPECT_TRUE(region.IsEmpty());
  EXPECT_EQ(region.GetRect(0), nullptr);
  region.Add({1, 1, 2, 2});
  EXPECT_EQ(region.rects, array);

  // Destroy releases the storage and leaves a region that still reads as empty.
  region.Destroy();
  EXPECT_EQ(region.rects, nullptr);
  EXPECT_TRUE(region.IsEmpty());
}

// Random rectangles on a small board, checked pixel by pixel: the list covers
// everything added, its rectangles never overlap, and each of them is exactly
// the bounding box of the added rectangles it holds, so nothing is added that
// no rectangle asked for beyond what merging needs.
TEST(DirtyRegion, RandomSequencesCoverEverythingWithoutOverlapOrSlack) {
  constexpr int32_t kSize = 48;
  // A fixed seed makes every round repeat exactly, so a failure names a round that can be run
  // again.
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(0, kSize);
  for (int round = 0; round < 300; ++round) {
    DIRTYREGION region;
    std::vector<Rect> added;
    // Rounds cycle through 1 to 25 additions, so both short and crowded lists are tried.
    int32_t additions = 1 + round % 25;
    for (int32_t i = 0; i < additions; ++i) {
      Rect rect{coordinate(random), coordinate(random), 0, 0};
      // Extents run from 0 to 16 and are cut at the board's edge. An extent of 0 gives an empty
      // rectangle, which the region must ignore, so it is left out of added.
      rect.right = std::min(kSize, rect.left + coordinate(random) / 3);
      rect.bottom = std::min(kSize, rect.top + coordinate(random) / 3);
      region.Add(rect);
      if (!IsRectangleEmpty(rect)) added.push_back(rect);
    }
    std::vector<Rect> result = Contents(region);
    // No two rectangles of the result may overlap.
    for (size_t i = 0; i < result.size(); ++i) {
      for (size_t j = i + 1; j < result.size(); ++j) {
        ASSERT_FALSE(RectanglesOverlap(result[i], result[j]))
            << "round " << round << ": " << result[i] << " and " << result[j];
      }
    }
    // Every pixel of every non-empty added rectangle must lie in some rectangle of the result.
    for (const Rect& rect : added) {
      for (int32_t y = rect.top; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
          bool covered = false;
          for (const Rect& r : result) covered |= RectangleContains(r, {x, y});
          ASSERT_TRUE(covered) << "round " << round << ": pixel " << x << "," << y;
        }
      }
    }
    // Each result rectangle must equal the union of the added rectangles lying wholly inside it
    // (their intersection with it is themselves), so merging adds no area beyond bounding boxes.
    for (const Rect& r : result) {
      Rect box{};
      for (const Rect& rect : added) {
        Rect inside = IntersectRectangles(rect, r);
        if (inside == rect) box = UniteRectangles(box, rect);
      }
      ASSERT_EQ(box, r) << "round " << round;
    }
  }
}

}  // namespace
