/*
 * Builds sprites and frees them. Each constructor first clears the record, then takes or loads a
 * source graphic and hands it to Cut, which turns the grid cells into child graphics. A loaded
 * source is given the sprite, so a layered file can fill the frames through AppendFrame before Cut
 * runs; Cut then leaves them as they are. Child sprites sit in their parent's children list, and
 * the destructor deletes them before touching its own frames.
 */
#include "engine/cea_sprite.h"

#include <algorithm>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

// Resets every field without freeing anything, so Cut and the destructor start from empty lists.
// It runs again after destruction.
void Sprite::Clear() {
  ownsSource = 0;
  source = nullptr;
  isChild = 0;
  rect = {};
  parent = nullptr;
  frames = nullptr;
  frameCount = 0;
  children = nullptr;
  childCount = 0;
}

Sprite::Sprite(Graphic* sourceGraphic, int32_t columns, int32_t rows, int32_t frameLimit) {
  Clear();
  source = sourceGraphic;
  Cut(columns, rows, frameLimit);
}

Sprite::Sprite(const TCHAR* fileName, int32_t columns, int32_t rows, int32_t frameLimit)
    : Sprite(fileName, kColorNone, columns, rows, frameLimit) {}

Sprite::Sprite(const TCHAR* fileName, Color transparent, int32_t columns, int32_t rows,
               int32_t frameLimit) {
  Clear();
  // Passing this lets the graphic's reader append layers as frames while it is being built;
  // ownsSource stays 0 if the allocation fails.
  source = MEM_NEW(Graphic, "GRAPHIC", fileName, transparent, this);
  ownsSource = source != nullptr;
  Cut(columns, rows, frameLimit);
}

Sprite::Sprite(FileHandle file, int32_t columns, int32_t rows, int32_t frameLimit)
    : Sprite(file, kColorNone, columns, rows, frameLimit) {}

Sprite::Sprite(FileHandle file, Color transparent, int32_t columns, int32_t rows,
               int32_t frameLimit) {
  Clear();
  source = MEM_NEW(Graphic, "GRAPHIC", file, transparent, this);
  ownsSource = source != nullptr;
  Cut(columns, rows, frameLimit);
}

Sprite::Sprite(const uint8_t* data, uint32_t size, int32_t columns, int32_t rows,
               int32_t frameLimit)
    : Sprite(data, size, kColorNone, columns, rows, frameLimit) {}

Sprite::Sprite(const uint8_t* data, uint32_t size, Color transparent, int32_t columns, int32_t rows,
               int32_t frameLimit) {
  Clear();
  source = MEM_NEW(Graphic, "GRAPHIC", data, size, transparent, this);
  ownsSource = source != nullptr;
  Cut(columns, rows, frameLimit);
}

Sprite::Sprite(ResourceModule module, ResourceName name, int32_t columns, int32_t rows,
               int32_t frameLimit)
    : Sprite(module, name, kColorNone, columns, rows, frameLimit) {}

Sprite::Sprite(ResourceModule module, ResourceName name, Color transparent, int32_t columns,
               int32_t rows, int32_t frameLimit) {
  Clear();
  source = MEM_NEW(Graphic, "GRAPHIC", module, name, transparent, this);
  ownsSource = source != nullptr;
  Cut(columns, rows, frameLimit);
}

Sprite::Sprite(Sprite* parentSprite, const Rect& childRect) {
  Clear();
  if (!parentSprite) return;
  isChild = 1;
  rect = childRect;
  parent = parentSprite;
  // Reuses the first slot that RemoveChild emptied, else grows the list by one; if growing fails
  // the child stays unregistered and the parent never deletes it.
  uint32_t slot = 0;
  while (slot < parent->childCount && parent->children[slot]) ++slot;
  if (slot < parent->childCount || MEM_GROW(parent->children, parent->childCount, slot + 1, 4)) {
    parent->children[slot] = this;
  }
  uint32_t count = parent->frameCount;
  // A parent without frames, or a failed growth, leaves the child with no frames.
  if (count == 0 || !MEM_GROW(frames, frameCount, count, 1)) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (parent->frames[i]) frames[i] = MEM_NEW(Graphic, "GRAPHIC", parent->frames[i], &rect);
  }
}

void Sprite::Cut(int32_t columns, int32_t rows, int32_t frameLimit) {
  Rect area;
  if (!source || !source->valid || !source->GetRect(&area)) return;
  int64_t width = area.Width(), height = area.Height();
  // A negative count is a SpritePixels value whose low 31 bits give the cell size. Example:
  // SpritePixels(32) on a 100-pixel width gives cells 32 wide, 3 across, and the last 4 pixels go
  // unused. A count of 4 gives 25-pixel cells; 0 is treated as 1.
  int64_t frameWidth = columns < 0 ? columns & 0x7FFFFFFF : width / std::max(columns, 1);
  int64_t frameHeight = rows < 0 ? rows & 0x7FFFFFFF : height / std::max(rows, 1);
  int64_t across = width / std::max<int64_t>(frameWidth, 1);
  int64_t down = height / std::max<int64_t>(frameHeight, 1);
  int64_t count = across * down;
  // Any negative limit other than kSpriteNoLimit clamps to 0 frames; a 3 by 2 grid with limit 4
  // yields 4 frames.
  if (frameLimit != kSpriteNoLimit) count = std::min<int64_t>(count, std::max(frameLimit, 0));
  if (frameCount > 0) {
    // The file's layers are the frames already.
    if (count > 1) {
      DebugTrace(
          "Warning: constructing sprite 0x%08lX by splitting already-animated file: you have to "
          "do that yourself",
          this);
    }
    return;
  }
  // No cells, or more than a 32-bit count can hold, leaves the sprite without frames.
  if (count <= 0 || count > UINT32_MAX ||
      !MEM_GROW(frames, frameCount, static_cast<uint32_t>(count), 1)) {
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    // Row-major placement: with 3 across, cell 4 sits at column 1, row 1.
    int32_t left = static_cast<int32_t>((i % across) * frameWidth);
    int32_t top = static_cast<int32_t>((i / across) * frameHeight);
    Rect cell{left, top, left + static_cast<int32_t>(frameWidth),
              top + static_cast<int32_t>(frameHeight)};
    frames[i] = MEM_NEW(Graphic, "GRAPHIC", source, &cell);
  }
}

Sprite::~Sprite() {
  // Child sprites go first: their frames may be children of this sprite's
  // frames, which would otherwise delete them from under the child sprite.
  for (uint32_t i = 0; i < childCount; ++i) {
    Sprite* child = children[i];
    if (!child) continue;
    DebugTrace("Warning: freeing child sprite 0x%08lX when parent 0x%08lX destroyed", child, this);
    children[i] = nullptr;
    MEM_DELETE(child);
  }
  if (children) MEM_FREE(children);
  // Frames go before the source is deleted, since each cut frame is a child graphic of the source.
  for (uint32_t i = 0; i < frameCount; ++i) MEM_DELETE(frames[i]);
  if (frames) MEM_FREE(frames);
  // Clears this sprite's slot so the parent's destructor will not delete it a second time.
  if (isChild && parent) parent->RemoveChild(this);
  if (ownsSource) MEM_DELETE(source);
  Clear();
}

void Sprite::RemoveChild(Sprite* child) {
  for (uint32_t i = 0; i < childCount; ++i) {
    if (children[i] == child) children[i] = nullptr;
  }
}

Rect Sprite::GetRect() const {
  if (isChild) return rect;
  Rect first;
  if (frameCount > 0 && frames[0] && frames[0]->GetRect(&first)) return first;
  return {};
}

int32_t Sprite::GetWidth() const {
  return frameCount > 0 && frames[0] ? frames[0]->GetWidth() : 0;
}

int32_t Sprite::GetHeight() const {
  return frameCount > 0 && frames[0] ? frames[0]->GetHeight() : 0;
}

Graphic* Sprite::GetFrame(int32_t index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= frameCount) return nullptr;
  return frames[index];
}

Graphic* Sprite::GetFrameForCounter(uint32_t counter) const {
  // No frames: GetFrame(0) returns null. Otherwise, with 3 frames, counter 7 shows frame 1.
  if (frameCount == 0) return GetFrame(0);
  return frames[counter % frameCount];
}

bool Sprite::AppendFrame(Graphic* frame) {
  uint32_t index = frameCount;
  // The new slot is the old frameCount; on failure the list and its count stay as they were.
  if (!MEM_GROW(frames, frameCount, index + 1, 1)) return false;
  frames[index] = frame;
  return true;
}
