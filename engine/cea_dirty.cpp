#include "engine/cea_dirty.h"

#include "foundation/tl_memory.h"

namespace {

constexpr uint32_t kRectangleStep = 16;

}  // namespace

void DIRTYREGION::Add(const Rect& rect) {
  if (IsRectangleEmpty(rect)) return;
  Rect grown = rect;
  // The entry that holds the grown rectangle once it has merged with one;
  // count while it is still outside the list.
  uint32_t held = count;
  for (;;) {
    uint32_t found = count;
    for (uint32_t i = 0; i < count; ++i) {
      if (i != held && RectanglesOverlap(rects[i], grown)) {
        found = i;
        break;
      }
    }
    if (found == count) break;
    rects[found] = UniteRectangles(rects[found], grown);
    if (held != count) {
      // The earlier entry is now inside the new one: the last entry fills
      // its place.
      --count;
      if (held != count) rects[held] = rects[count];
      if (found == count) found = held;
    }
    grown = rects[found];
    held = found;
  }
  if (held != count) return;
  if (!MEM_GROW(rects, capacity, count + 1, kRectangleStep)) return;
  rects[count++] = grown;
}

const Rect* DIRTYREGION::GetRect(uint32_t index) const {
  return index < count ? &rects[index] : nullptr;
}

void DIRTYREGION::Destroy() {
  if (rects) MEM_FREE(rects);
  rects = nullptr;
  count = 0;
  capacity = 0;
}
