// The SDL backend's changed rectangles and scaling (see the header).

#include "platform/backends/sdl/sdl_picture.h"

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
