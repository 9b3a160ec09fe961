#pragma once
// Sprite: an ordered list of frames, each a Graphic, that an animation
// object shows one at a time. The frames come from cutting a source graphic
// into a grid of equal cells, each cell a child graphic sharing the source's
// pixels, or from the layers of a layered image file, one root graphic per
// layer. A child sprite is the same rectangle of every frame of another
// sprite. A sprite owns the graphics it makes (and a source it loaded
// itself); its users create it with the allocation tag "SPRITE".
//
// The layout of a cut is three numbers: columns, rows and a frame limit. A
// column (row) count may instead be a frame width (height) in pixels given as
// SpritePixels(n), and the limit kSpriteNoLimit takes every cell. Frames run
// left to right, then top to bottom.

#include <cstdint>

#include "engine/cea_graphic.h"

constexpr int32_t kSpriteNoLimit = INT32_MIN;  // 0x80000000

// A frame extent in pixels, for the columns or rows of a layout.
constexpr int32_t SpritePixels(int32_t pixels) {
  return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(pixels));
}

class Sprite final {
 public:
  // Cuts a graphic that the sprite does not own.
  Sprite(Graphic* source, int32_t columns, int32_t rows, int32_t frameLimit);
  // Loads the source (tag "GRAPHIC") with this sprite attached, so that a
  // layered file supplies its layers as frames; without a transparent colour
  // the source has none.
  Sprite(const TCHAR* fileName, int32_t columns, int32_t rows, int32_t frameLimit);
  Sprite(const TCHAR* fileName, Color transparent, int32_t columns, int32_t rows,
         int32_t frameLimit);
  Sprite(FileHandle file, int32_t columns, int32_t rows, int32_t frameLimit);
  Sprite(FileHandle file, Color transparent, int32_t columns, int32_t rows, int32_t frameLimit);
  Sprite(const uint8_t* data, uint32_t size, int32_t columns, int32_t rows, int32_t frameLimit);
  Sprite(const uint8_t* data, uint32_t size, Color transparent, int32_t columns, int32_t rows,
         int32_t frameLimit);
  Sprite(ResourceModule module, ResourceName name, int32_t columns, int32_t rows,
         int32_t frameLimit);
  Sprite(ResourceModule module, ResourceName name, Color transparent, int32_t columns, int32_t rows,
         int32_t frameLimit);
  // The rectangle of every frame of parent; registered with the parent, which
  // deletes it (with a warning) if it is still there when the parent goes.
  Sprite(Sprite* parent, const Rect& rect);

  ~Sprite();

  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  bool IsChild() const { return isChild != 0; }
  Sprite* GetParent() const { return isChild ? parent : nullptr; }
  // A child's rectangle; otherwise the first frame's, or empty without frames.
  Rect GetRect() const;
  int32_t GetWidth() const;   // of the first frame; 0 without frames
  int32_t GetHeight() const;  // of the first frame; 0 without frames
  uint32_t GetFrameCount() const { return frameCount; }
  // Null outside 0 ... count - 1.
  Graphic* GetFrame(int32_t index) const;
  // Frame (counter mod count) for an animation object's frame counter; frame 0
  // (null) without frames.
  Graphic* GetFrameForCounter(uint32_t counter) const;

  // For the image reader: appends a layer's graphic (made with the tag
  // "GRAPHIC"), which the sprite then owns. False when the list cannot grow.
  bool AppendFrame(Graphic* frame);

  // --- The record ---------------------------------------------------------------
  int32_t ownsSource;
  Graphic* source;  // null for a child sprite
  int32_t isChild;
  Rect rect;       // a child's rectangle within each parent frame
  Sprite* parent;  // a child's parent
  Graphic** frames;
  uint32_t frameCount;
  Sprite** children;  // empty slots are null
  uint32_t childCount;

 private:
  void Clear();
  void Cut(int32_t columns, int32_t rows, int32_t frameLimit);
  void RemoveChild(Sprite* child);
};
