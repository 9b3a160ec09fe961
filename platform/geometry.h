#pragma once
// Points and rectangles of the screen, windows and bitmaps, and the
// rectangle arithmetic that drawing, regions and controls share.

#include <algorithm>
#include <cstdint>

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// True when the rectangle holds no pixel (also when it is turned inside out).
constexpr bool IsRectangleEmpty(const Rect& rect) {
  return rect.right <= rect.left || rect.bottom <= rect.top;
}

// The common part of two rectangles; an empty result is all zeros.
constexpr Rect IntersectRectangles(const Rect& a, const Rect& b) {
  Rect result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  if (IsRectangleEmpty(result)) return {};
  return result;
}

// The smallest rectangle around both; an empty one does not count.
constexpr Rect UniteRectangles(const Rect& a, const Rect& b) {
  if (IsRectangleEmpty(a)) return b;
  if (IsRectangleEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// The rectangle moved in by the given number of pixels on every side (out
// for a negative number).
constexpr Rect InsetRectangle(const Rect& rect, int32_t by) {
  return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

constexpr bool RectangleContains(const Rect& rect, Point point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}
