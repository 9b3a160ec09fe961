// The SDL backend's changed rectangles and scaling (see the header).

#include "platform/backends/sdl/sdl_picture.h"

#include <algorithm>
#include <cstring>

namespace {

// Showing a rectangle has a cost of its own (a read of the layer's picture,
// a request to the desktop): a merge may add this many pixels that did not
// change before two rectangles are better shown apart.
constexpr int64_t kMergeAllowance = 256;

int64_t AreaOf(const Rect& rect) {
  return static_cast<int64_t>(rect.Width()) * rect.Height();
}

}  // namespace

void AddChangedRectangle(std::vector<Rect>* changed, const Rect& area) {
  if (IsRectangleEmpty(area)) return;
  Rect adding = area;
  // A merge grows the rectangle, which may then be worth merging with one
  // that was passed over: look again from the start.
  for (size_t i = 0; i < changed->size();) {
    const Rect& kept = (*changed)[i];
    Rect merged = UniteRectangles(adding, kept);
    if (AreaOf(merged) <= AreaOf(adding) + AreaOf(kept) + kMergeAllowance) {
      adding = merged;
      changed->erase(changed->begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  if (changed->size() < kMostChangedRectangles) {
    changed->push_back(adding);
    return;
  }
  for (const Rect& kept : *changed) adding = UniteRectangles(adding, kept);
  changed->assign(1, adding);
}

Rect FindChangedPixels(const uint32_t* fresh, int32_t freshPitch, const uint32_t* kept,
                       int32_t keptPitch, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  auto freshRow = [&](int32_t y) { return fresh + static_cast<ptrdiff_t>(y) * freshPitch; };
  auto keptRow = [&](int32_t y) { return kept + static_cast<ptrdiff_t>(y) * keptPitch; };
  size_t rowBytes = static_cast<size_t>(width) * sizeof(uint32_t);
  int32_t top = 0;
  while (top < height && std::memcmp(freshRow(top), keptRow(top), rowBytes) == 0) ++top;
  if (top == height) return {};
  int32_t bottom = height;
  while (std::memcmp(freshRow(bottom - 1), keptRow(bottom - 1), rowBytes) == 0) --bottom;
  // Each row is searched from either end only as far as the box already
  // reaches.
  int32_t left = width;
  int32_t right = 0;
  for (int32_t y = top; y < bottom; ++y) {
    const uint32_t* a = freshRow(y);
    const uint32_t* b = keptRow(y);
    int32_t x = 0;
    while (x < left && a[x] == b[x]) ++x;
    left = std::min(left, x);
    int32_t end = width;
    while (end > right && a[end - 1] == b[end - 1]) --end;
    right = std::max(right, end);
  }
  return Rect{left, top, right, bottom};
}

void ScalePicture(const uint32_t* source, int32_t sourcePitch, int32_t width, int32_t height,
                  int32_t scale, uint32_t* target, int32_t targetPitch) {
  if (width <= 0 || height <= 0 || scale <= 0) return;
  size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(scale) * sizeof(uint32_t);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* in = source + static_cast<ptrdiff_t>(y) * sourcePitch;
    uint32_t* first = target + static_cast<ptrdiff_t>(y) * scale * targetPitch;
    uint32_t* out = first;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel = in[x] >> 24 ? in[x] | 0xFF000000u : 0xFF000000u;
      for (int32_t copy = 0; copy < scale; ++copy) *out++ = pixel;
    }
    for (int32_t copy = 1; copy < scale; ++copy) {
      std::memcpy(first + static_cast<ptrdiff_t>(copy) * targetPitch, first, rowBytes);
    }
  }
}
