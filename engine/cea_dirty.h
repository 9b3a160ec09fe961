#pragma once
// Dirty regions: the lists of rectangles an animated window recomposes at
// its next paint.
//
// Adding a rectangle merges it with every rectangle of the list it overlaps
// (the merged rectangle is the bounding box of both, which may overlap
// others in turn), so the list stays short and no two of its rectangles
// overlap. Rectangles that only share an edge stay apart: merging them would
// recompose pixels nobody changed. A paint copies each rectangle once, so few
// and disjoint rectangles mean little copying and no pixel copied twice.
//
// The record is made with the tag "DIRTYREGION" by the window that owns it;
// its array grows 16 rectangles at a time. When the array cannot grow, the
// rectangle is dropped: the picture then misses an update, which the next
// change of that area repairs, and nothing worse happens.

#include <cstdint>

#include "platform/geometry.h"

struct DIRTYREGION {
  DIRTYREGION() = default;
  DIRTYREGION(const DIRTYREGION&) = delete;
  DIRTYREGION& operator=(const DIRTYREGION&) = delete;
  ~DIRTYREGION() { Destroy(); }

  // Adds a rectangle (right and bottom exclusive); an empty one is ignored.
  void Add(const Rect& rect);
  bool IsEmpty() const { return count == 0; }
  // Rectangle i of the list, or null beyond the count.
  const Rect* GetRect(uint32_t index) const;
  // Forgets every rectangle and keeps the array for the next paint.
  void Clear() { count = 0; }
  // Frees the array.
  void Destroy();

  uint32_t count = 0;
  uint32_t capacity = 0;
  Rect* rects = nullptr;
};

// Whether two rectangles share at least one pixel (sharing an edge is not
// enough).
constexpr bool RectanglesOverlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
