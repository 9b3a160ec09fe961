// Graphic drawing: transparency preparation (the run table and the mask),
// copies between graphics, blending of translucent sources, and drawing
// through device contexts, with stretching and tiling on top.
//
// Index
//   Clipping               the rules shared by every draw
//   Transparency           run table, mask, restoring hidden pixels
//   Graphic to graphic     row copies, run copies, blending
//   Device contexts        AND/OR and plain copies, stretching
//   Entry points           DrawTo, StretchTo, TileTo

#include "engine/cea_draw.h"

#include <algorithm>
#include <cstring>

#include "engine/cea_graphic.h"
#include "engine/cea_palette.h"
#include "engine/internal/cea_graphic_pixels.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

// ============================================================================
// Clipping
// ============================================================================

void ResolveExtent(Placement& p, int64_t sourceWidth, int64_t sourceHeight) {
  // A width of kToEdge runs from sourceX to the source's right edge: for a source 100 wide and
  // sourceX 30 it becomes 70. Nothing is clamped here; a negative sourceX gives a width past the
  // source, which the clipping that follows trims.
  if (p.width == kToEdge) p.width = sourceWidth - p.sourceX;
  if (p.height == kToEdge) p.height = sourceHeight - p.sourceY;
}

// A negative source origin moves the destination origin by the same amount and shortens the
// extent, so each destination point still receives the same source pixel. For example, sourceX -5,
// x 10 and width 20 become sourceX 0, x 15 and width 15. The extent is then capped at the source's
// far edges. False means nothing is left to draw.
bool ClipSource(Placement& p, int64_t sourceWidth, int64_t sourceHeight) {
  if (p.sourceX < 0) {
    p.x -= p.sourceX;
    p.width += p.sourceX;
    p.sourceX = 0;
  }
  if (p.sourceY < 0) {
    p.y -= p.sourceY;
    p.height += p.sourceY;
    p.sourceY = 0;
  }
  p.width = std::min(p.width, sourceWidth - p.sourceX);
  p.height = std::min(p.height, sourceHeight - p.sourceY);
  return p.sourceX < sourceWidth && p.sourceY < sourceHeight && p.width > 0 && p.height > 0;
}

// The source is clipped first, then the destination in the same way. A negative x moves the source
// origin forward: x -3, sourceX 0 and width 10 become x 0, sourceX 3 and width 7. Because width
// only shrinks and sourceX only grows, the source stays inside its bounds after the destination
// cut.
bool ClipPlacement(Placement& p, int64_t sourceWidth, int64_t sourceHeight,
                   int64_t destinationWidth, int64_t destinationHeight) {
  if (!ClipSource(p, sourceWidth, sourceHeight)) return false;
  if (p.x < 0) {
    p.sourceX -= p.x;
    p.width += p.x;
    p.x = 0;
  }
  if (p.y < 0) {
    p.sourceY -= p.y;
    p.height += p.y;
    p.y = 0;
  }
  // The extent is capped at the destination's right and bottom edges; a destination origin at or
  // past them leaves a width or height of 0 or less, and the result is false.
  p.width = std::min(p.width, destinationWidth - p.x);
  p.height = std::min(p.height, destinationHeight - p.y);
  return p.x < destinationWidth && p.y < destinationHeight && p.width > 0 && p.height > 0;
}

namespace {

// Where a graphic lies in its root.
Rect RectInRoot(const Graphic* graphic) {
  // A child's rect places it inside its root. For a root, DrawTo adds the bounds' left and top to
  // its offsets, so its pixel coordinates start at that corner.
  if (graphic->isChild) return graphic->m.Child.rect;
  return graphic->m.NotChild.bounds;
}

// floor(a / b) * b subtracted from a, for a positive b.
int64_t FloorModulo(int64_t a, int64_t b) {
  // The result always lies in [0, b): for a -3 and b 16, % gives -3 and the result is 13.
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

bool MaskBit(const BitmapLayout& mask, int32_t x, int32_t y) {
  // One bit per pixel, most significant bit first, with rows pitch bytes apart. For x 10 the bit
  // is in byte 1 of the row, shifted right by 5. BuildMask sets bits in the same order.
  return (mask.bits[static_cast<size_t>(y) * mask.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
}

}  // namespace

// ============================================================================
// Transparency
// ============================================================================

void Graphic::DropMasks() {
  // Children share their root's pixels and hold no mask of their own. The blackened pixels are
  // written back before the mask bitmap is deleted, because the mask is the only record of which
  // pixels they were. Resetting maskedColor makes the next PrepareTransparency build again.
  if (isChild) return;
  NotChildPart& r = m.NotChild;
  if (r.maskBitmap) {
    // The mask says which pixels were blackened for the last colour; they
    // get that colour back.
    BitmapLayout mask;
    if (r.maskedColor != kColorNone && r.bits && GetBitmapLayout(r.maskBitmap, &mask)) {
      uint32_t value = ColorToValue(r.maskedColor);
      for (int32_t y = 0; y < r.bounds.bottom; ++y) {
        for (int32_t x = 0; x < r.bounds.right; ++x) {
          if (MaskBit(mask, x, y)) WriteValue(x, y, value);
        }
      }
    }
    DeleteBitmap(r.maskBitmap);
    r.maskBitmap = nullptr;
  }
  r.maskedColor = kColorNone;
}

void Graphic::PrepareTransparency() {
  NotChildPart& r = m.NotChild;
  // Nothing is rebuilt while the transparent colour matches the one already masked. maskedColor is
  // recorded before the build, so a failed build is not tried again until the colour changes. The
  // runs must be built before the mask: BuildMask blackens the transparent pixels, and once that
  // is done BuildRuns would no longer see them as transparent.
  if (r.transparentColor == r.maskedColor) return;
  DropMasks();
  r.maskedColor = r.transparentColor;
  if (r.maskedColor == kColorNone || !r.bits) return;
  uint32_t value = ColorToValue(r.maskedColor);
  BuildRuns(value);
  BuildMask(value);
}

// Each row gets the spans of pixels that are not the transparent value, stored as {start, length}
// from left to right. Its index holds the first span and the span count; firstRun stays -1 for a
// row that is fully transparent. For a row A A T T A with T transparent, the spans are {0,2} and
// {4,1}. rowCount and runCount are the capacities that MEM_GROW extends, and used counts the spans
// filled.
bool Graphic::BuildRuns(uint32_t value) {
  NotChildPart& r = m.NotChild;
  int32_t width = r.bounds.right, height = r.bounds.bottom;
  uint32_t used = 0;
  for (int32_t y = 0; y < height; ++y) {
    if (!MEM_GROW(r.rows, r.rowCount, static_cast<uint32_t>(y) + 1, 1)) break;
    GraphicRowIndex& row = r.rows[y];
    row = {-1, 0};
    int32_t x = 0;
    while (x < width) {
      while (x < width && ReadValue(x, y) == value) ++x;
      if (x == width) break;
      int32_t start = x;
      while (x < width && ReadValue(x, y) != value) ++x;
      if (!MEM_GROW(r.runs, r.runCount, used + 1, 128)) {
        // Forcing y to height ends the row loop, and UINT32_MAX in used marks the failure for the
        // checks below.
        y = height;
        used = UINT32_MAX;
        break;
      }
      r.runs[used] = {start, x - start};
      if (row.firstRun < 0) row.firstRun = static_cast<int32_t>(used);
      ++row.runCount;
      ++used;
    }
    if (used == UINT32_MAX) break;
  }
  // True only when every row has an index and no span was lost. Otherwise the rows are freed, and
  // DrawTo's check on rows and rowCount then sends transparent draws through the device context.
  if (r.rowCount >= static_cast<uint32_t>(height) && used != UINT32_MAX) return true;
  // Rows left over from an earlier colour must not pass for this one's.
  if (r.rows) MEM_FREE(r.rows);
  r.rows = nullptr;
  r.rowCount = 0;
  return false;
}

// The mask holds a set bit wherever the pixel equals value. Pixels are blackened only after the
// mask bitmap and its layout have been obtained, so every blackened pixel has a mask bit for
// DropMasks to restore from. A failed mask leaves the pixels untouched.
void Graphic::BuildMask(uint32_t value) {
  NotChildPart& r = m.NotChild;
  // The mask is made here from the same pixel value the run table uses, so
  // that the two always agree on which pixels are transparent.
  r.maskBitmap = CreateMonochromeBitmap(r.bounds.right, r.bounds.bottom);
  BitmapLayout mask;
  if (!r.maskBitmap || !GetBitmapLayout(r.maskBitmap, &mask)) {
    if (r.maskBitmap) DeleteBitmap(r.maskBitmap);
    r.maskBitmap = nullptr;
    return;
  }
  // Transparent pixels become black, so that drawing through a device
  // context is "AND with the mask, then OR with the image".
  uint32_t black = r.depth <= 8 ? ColorToValue(MakeColor(0, 0, 0)) : 0;
  for (int32_t y = 0; y < r.bounds.bottom; ++y) {
    uint8_t* bits = mask.bits + static_cast<size_t>(y) * mask.pitch;
    for (int32_t x = 0; x < r.bounds.right; ++x) {
      if (ReadValue(x, y) != value) continue;
      bits[x >> 3] = static_cast<uint8_t>(bits[x >> 3] | (0x80 >> (x & 7)));
      WriteValue(x, y, black);
    }
  }
}

// ============================================================================
// Graphic to graphic
// ============================================================================

void Graphic::CopyRows(Graphic* destination, int32_t x, int32_t y, const Rect& source) const {
  // DrawTo calls this only when both graphics have the same depth. At whole-byte depths each row
  // is a single memmove, which also copes with overlap inside the row. When copying within one
  // bitmap to a lower position, for example from top 0 to y 1, the bottom row is copied first;
  // going top-down, row 0 would overwrite row 1 before it was read.
  const NotChildPart& s = m.NotChild;
  NotChildPart& d = destination->m.NotChild;
  int32_t width = source.Width(), height = source.Height();
  // Within one bitmap the rows are taken in the order that reads each one
  // before it is overwritten.
  bool upward = destination == this && y > source.top;
  for (int32_t j = 0; j < height; ++j) {
    int32_t row = upward ? height - 1 - j : j;
    if (s.depth >= 8) {
      size_t bytes = static_cast<size_t>(s.depth / 8);
      std::memmove(d.bits + static_cast<size_t>(y + row) * d.cbPitch + x * bytes,
                   s.bits + static_cast<size_t>(source.top + row) * s.cbPitch + source.left * bytes,
                   width * bytes);
      continue;
    }
    // Below 8 bits pixels are copied one at a time. When the destination lies to the right within
    // the same bitmap, the columns run right to left for the same reason the rows do.
    bool leftward = destination == this && x > source.left;
    for (int32_t i = 0; i < width; ++i) {
      int32_t column = leftward ? width - 1 - i : i;
      destination->WriteValue(x + column, y + row,
                              ReadValue(source.left + column, source.top + row));
    }
  }
}

// Only the opaque spans of the run table are copied, so the destination keeps its pixels wherever
// the source is transparent. The rows are indexed in root coordinates, and the spans of a row run
// left to right, so the loop can stop at the first span starting at or past source.right. Each
// span is cut to the source rectangle. A depth below 8 gives 0 bytes and a pixel-by-pixel copy.
void Graphic::CopyRuns(Graphic* destination, int32_t x, int32_t y, const Rect& source) const {
  const NotChildPart& s = m.NotChild;
  NotChildPart& d = destination->m.NotChild;
  size_t bytes = static_cast<size_t>(s.depth / 8);
  for (int32_t row = source.top; row < source.bottom; ++row) {
    const GraphicRowIndex& index = s.rows[row];
    if (index.firstRun < 0) continue;
    int32_t outY = y + row - source.top;
    const GraphicRun* run = s.runs + index.firstRun;
    const GraphicRun* end = run + index.runCount;
    for (; run < end && run->x < source.right; ++run) {
      int32_t left = std::max(run->x, source.left);
      int32_t right = std::min(run->x + run->length, source.right);
      if (left >= right) continue;
      int32_t outX = x + left - source.left;
      if (bytes) {
        std::memmove(d.bits + static_cast<size_t>(outY) * d.cbPitch + outX * bytes,
                     s.bits + static_cast<size_t>(row) * s.cbPitch + left * bytes,
                     (right - left) * bytes);
      } else {
        for (int32_t i = left; i < right; ++i) {
          destination->WriteValue(outX + i - left, outY, ReadValue(i, row));
        }
      }
    }
  }
}

namespace {

// Signed channels, so that the mixing differences can be negative.
struct Rgb {
  int32_t red, green, blue;
};

// Calls draw(outX, outY, a, colour) for every pixel of the source rectangle
// that is drawn: its opacity a (1 ... 256, a stored 255 counting as 256) is
// not 0 and it is not transparent. One instantiation per destination depth
// keeps the per-pixel work free of dispatch on it.
template <class Read, class Draw>
void ForEachBlendedPixel(const Graphic& graphic, const Rect& source, int32_t x, int32_t y,
                         Read read, Draw draw) {
  const Graphic::NotChildPart& s = graphic.m.NotChild;
  const Translucency& t = s.translucency;
  // The mask is consulted only while it matches a live transparent colour.
  BitmapLayout mask{};
  bool masked = s.maskBitmap && s.maskedColor != kColorNone && GetBitmapLayout(s.maskBitmap, &mask);
  Rgb table[256];
  // Sources of 8 bits or fewer read palette indexes; the table turns each index into its colour
  // once per call rather than once per pixel.
  if (s.depth <= 8) {
    for (int32_t i = 0; i < (1 << s.depth); ++i) {
      table[i] = {s.palette[i].red, s.palette[i].green, s.palette[i].blue};
    }
  }
  for (int32_t j = 0; j < source.Height(); ++j) {
    int32_t sourceY = source.top + j;
    const uint8_t* opacityRow = nullptr;
    // In map mode a source row past the map's height, or a missing map, draws nothing at all.
    // Columns past the map's width are cut by the right bound below.
    if (t.mode == kTranslucencyMap) {
      if (!t.opacityMap || sourceY >= t.mapHeight) continue;
      opacityRow = t.opacityMap + static_cast<size_t>(sourceY) * t.mapWidth;
    }
    int32_t right = source.right;
    if (opacityRow) right = std::min(right, t.mapWidth);
    for (int32_t sourceX = source.left; sourceX < right; ++sourceX) {
      int32_t a = opacityRow ? opacityRow[sourceX] : t.opacity;
      if (a == 0) continue;
      // Turning 255 into 256 makes full opacity reproduce the source exactly: d + 256 (s - d) /
      // 256 = s.
      if (a == 255) a = 256;
      // A transparent pixel is not drawn, translucent or not.
      if (masked && MaskBit(mask, sourceX, sourceY)) continue;
      Rgb colour;
      if (s.depth <= 8) {
        colour = table[read(sourceX, sourceY)];
      } else {
        uint32_t value = read(sourceX, sourceY);
        // 16-bit pixels are 5-5-5 with red in bits 10 to 14; shifting left by 3 moves each channel
        // into the 8-bit range, so 31 becomes 248.
        if (s.depth == 16) {
          colour = {static_cast<int32_t>(((value >> 10) & 31) << 3),
                    static_cast<int32_t>(((value >> 5) & 31) << 3),
                    static_cast<int32_t>((value & 31) << 3)};
        } else {
          colour = {static_cast<int32_t>((value >> 16) & 255),
                    static_cast<int32_t>((value >> 8) & 255), static_cast<int32_t>(value & 255)};
        }
      }
      draw(x + sourceX - source.left, y + j, a, colour);
    }
  }
}

// d + a (s - d) / 256, truncated towards zero, for 8-bit channels.
inline int32_t MixChannel(int32_t under, int32_t over, int32_t a) {
  // For under 100, over 200 and a 128 the result is 150. For under 200, over 100 and a 1 it is
  // 200, since -100 / 256 truncates to 0.
  return under + (a * (over - under)) / 256;
}

// d + (a (s - d) >> 8), rounded down, for 5-bit channels.
inline int32_t MixChannel5(int32_t under, int32_t over, int32_t a) {
  // For under 31, over 0 and a 1 the result is 30, since -31 >> 8 is -1; truncating instead would
  // have kept 31.
  return under + ((a * (over - under)) >> 8);
}

}  // namespace

// The destination's depth picks the writer, and the source is read through ReadValue whatever its
// own depth. A 16-bit pixel is read as two little-endian bytes, its channels are mixed with the
// source colour cut to 5 bits, and it is written back in the same order.
void Graphic::Blend(Graphic* destination, int32_t x, int32_t y, const Rect& source) const {
  NotChildPart& d = destination->m.NotChild;
  auto read = [this](int32_t px, int32_t py) { return ReadValue(px, py); };
  uint8_t* bits = d.bits;
  size_t pitch = static_cast<size_t>(d.cbPitch);
  switch (d.depth) {
    case 16:
      ForEachBlendedPixel(*this, source, x, y, read,
                          [&](int32_t outX, int32_t outY, int32_t a, Rgb c) {
                            uint8_t* p = bits + outY * pitch + 2 * outX;
                            uint32_t under = static_cast<uint32_t>(p[0] | (p[1] << 8));
                            int32_t r5 = MixChannel5((under >> 10) & 31, c.red >> 3, a);
                            int32_t g5 = MixChannel5((under >> 5) & 31, c.green >> 3, a);
                            int32_t b5 = MixChannel5(under & 31, c.blue >> 3, a);
                            uint32_t value = static_cast<uint32_t>((r5 << 10) | (g5 << 5) | b5);
                            p[0] = static_cast<uint8_t>(value);
                            p[1] = static_cast<uint8_t>(value >> 8);
                          });
      break;
    case 24:
    case 32: {
      // Blue in the lowest byte; the top byte of a 32-bit pixel is kept.
      int32_t bytes = d.depth / 8;
      ForEachBlendedPixel(*this, source, x, y, read,
                          [&](int32_t outX, int32_t outY, int32_t a, Rgb c) {
                            uint8_t* p = bits + outY * pitch + bytes * outX;
                            p[0] = static_cast<uint8_t>(MixChannel(p[0], c.blue, a));
                            p[1] = static_cast<uint8_t>(MixChannel(p[1], c.green, a));
                            p[2] = static_cast<uint8_t>(MixChannel(p[2], c.red, a));
                          });
      break;
    }
    case 8: {
      // Palette pixels: blend the colours, then map the result back through
      // the destination's group; without a group nothing is drawn.
      const PaletteGroup* group = d.paletteGroup;
      if (!group) return;
      ForEachBlendedPixel(
          *this, source, x, y, read, [&](int32_t outX, int32_t outY, int32_t a, Rgb c) {
            uint8_t* p = bits + outY * pitch + outX;
            const PaletteQuad& under = d.palette[*p];
            Color result = MakeColor(static_cast<uint8_t>(MixChannel(under.red, c.red, a)),
                                     static_cast<uint8_t>(MixChannel(under.green, c.green, a)),
                                     static_cast<uint8_t>(MixChannel(under.blue, c.blue, a)));
            // A colour the group cannot match (a negative index) leaves the destination pixel as
            // it was.
            int32_t index = group->MatchColor(result);
            if (index >= 0) *p = static_cast<uint8_t>(index);
          });
      break;
    }
    default:
      break;  // other depths are not blended into
  }
}

// ============================================================================
// Device contexts
// ============================================================================

namespace {

// A memory context holding a graphic's mask for the length of one draw.
class MaskContext {
 public:
  // If selecting the mask fails, the context is deleted at once, so dc() is null and the caller
  // falls back to a plain copy. The destructor puts the context's previous bitmap back before
  // deleting it, which leaves the mask free to be selected for the next draw.
  explicit MaskContext(Bitmap* mask) {
    if (!mask) return;
    dc_ = CreateMemoryDC(nullptr);
    if (dc_) previous_ = SelectBitmap(dc_, mask);
    if (dc_ && !previous_) {
      DeleteMemoryDC(dc_);
      dc_ = nullptr;
    }
  }
  ~MaskContext() {
    if (!dc_) return;
    SelectBitmap(dc_, previous_);
    DeleteMemoryDC(dc_);
  }
  MaskContext(const MaskContext&) = delete;
  MaskContext& operator=(const MaskContext&) = delete;
  DeviceContext* dc() const { return dc_; }

 private:
  DeviceContext* dc_ = nullptr;
  Bitmap* previous_ = nullptr;
};

// The mask turns to white where it is 1 (keep the destination) and black
// where it is 0 (clear it for the image) only with these colours.
class MaskColors {
 public:
  // The destination's text and background colours are saved as they are set, and restored when the
  // object goes out of scope.
  explicit MaskColors(DeviceContext* dc)
      : dc_(dc),
        text_(SetTextColor(dc, MakeColor(0, 0, 0))),
        background_(SetBackgroundColor(dc, MakeColor(255, 255, 255))) {}
  ~MaskColors() {
    SetTextColor(dc_, text_);
    SetBackgroundColor(dc_, background_);
  }
  MaskColors(const MaskColors&) = delete;
  MaskColors& operator=(const MaskColors&) = delete;

 private:
  DeviceContext* dc_;
  Color text_;
  Color background_;
};

}  // namespace

// The blackened pixels and the mask both come from PrepareTransparency, so the first pass clears
// the destination where the image is opaque and the second adds the image there. The mask colours
// live in an inner scope, so they are restored before the image pass and do not affect it. Source
// coordinates are in root coordinates, and GetDC is paired with ReleaseDC on every path that
// obtained a context.
void Graphic::DrawToContext(DeviceContext* destination, int32_t x, int32_t y, const Rect& source) {
  PrepareTransparency();
  DeviceContext* dc = GetDC();
  if (!dc) return;
  const NotChildPart& r = m.NotChild;
  MaskContext mask(r.maskedColor != kColorNone ? r.maskBitmap : nullptr);
  if (mask.dc()) {
    {
      MaskColors colors(destination);
      BlitBits(destination, x, y, source.Width(), source.Height(), mask.dc(), source.left,
               source.top, kRasterAnd);
    }
    BlitBits(destination, x, y, source.Width(), source.Height(), dc, source.left, source.top,
             kRasterPaint);
  } else {
    BlitBits(destination, x, y, source.Width(), source.Height(), dc, source.left, source.top,
             kRasterCopy);
  }
  ReleaseDC();
}

// A size that is not changing takes the unstretched path. Otherwise colour-on-colour stretching is
// set on both contexts, and both passes use the same geometry so mask and image scale alike. A
// previous mode of 0 is not put back.
void Graphic::StretchToContext(DeviceContext* destination, const Rect& target, const Rect& source) {
  if (target.Width() == source.Width() && target.Height() == source.Height()) {
    DrawToContext(destination, target.left, target.top, source);
    return;
  }
  PrepareTransparency();
  DeviceContext* dc = GetDC();
  if (!dc) return;
  int32_t destinationMode = SetStretchMode(destination, kStretchColorOnColor);
  int32_t sourceMode = SetStretchMode(dc, kStretchColorOnColor);
  const NotChildPart& r = m.NotChild;
  MaskContext mask(r.maskedColor != kColorNone ? r.maskBitmap : nullptr);
  if (mask.dc()) {
    {
      MaskColors colors(destination);
      StretchBits(destination, target.left, target.top, target.Width(), target.Height(), mask.dc(),
                  source.left, source.top, source.Width(), source.Height(), kRasterAnd);
    }
    StretchBits(destination, target.left, target.top, target.Width(), target.Height(), dc,
                source.left, source.top, source.Width(), source.Height(), kRasterPaint);
  } else {
    StretchBits(destination, target.left, target.top, target.Width(), target.Height(), dc,
                source.left, source.top, source.Width(), source.Height(), kRasterCopy);
  }
  if (destinationMode) SetStretchMode(destination, destinationMode);
  if (sourceMode) SetStretchMode(dc, sourceMode);
  ReleaseDC();
}

// ============================================================================
// Entry points
// ============================================================================

void Graphic::DrawTo(Graphic* destination, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
                     int32_t width, int32_t height) {
  // Coordinates come in relative to each graphic and are clipped in 64 bits, so the sums cannot
  // overflow. They are then moved into root coordinates: for a child at left 10, sourceX 5 becomes
  // 15. Translucent sources blend, whatever the depths. Equal depths copy rows when there is no
  // transparent colour, or copy spans when the run table is complete. Everything else goes through
  // the target's device context, which converts depths and applies the mask.
  if (!CheckValid("Graphic::DrawTo")) return;
  if (!destination || !destination->CheckValid("Graphic::DrawTo")) return;
  Rect from = RectInRoot(this), to = RectInRoot(destination);
  Placement p{x, y, sourceX, sourceY, width, height};
  ResolveExtent(p, from.Width(), from.Height());
  // A child destination is a window onto its root: nothing spills past it.
  if (!ClipPlacement(p, from.Width(), from.Height(), to.Width(), to.Height())) return;
  Graphic* source = GetRoot();
  Graphic* target = destination->GetRoot();
  if (!source->m.NotChild.bits || !target->m.NotChild.bits) return;
  int32_t left = from.left + static_cast<int32_t>(p.sourceX);
  int32_t top = from.top + static_cast<int32_t>(p.sourceY);
  Rect rect{left, top, left + static_cast<int32_t>(p.width), top + static_cast<int32_t>(p.height)};
  int32_t outX = to.left + static_cast<int32_t>(p.x), outY = to.top + static_cast<int32_t>(p.y);

  const NotChildPart& s = source->m.NotChild;
  // Also when the colour went away: the pixels it hid get their colour back.
  source->PrepareTransparency();
  if (s.translucency.mode != kTranslucencyNone) {
    source->Blend(target, outX, outY, rect);
    return;
  }
  if (s.depth == target->m.NotChild.depth) {
    if (s.transparentColor == kColorNone) {
      source->CopyRows(target, outX, outY, rect);
      return;
    }
    if (s.rows && s.rowCount >= static_cast<uint32_t>(s.bounds.bottom)) {
      source->CopyRuns(target, outX, outY, rect);
      return;
    }
  }
  DeviceContext* dc = target->GetDC();
  if (!dc) return;
  source->DrawToContext(dc, outX, outY, rect);
  target->ReleaseDC();
}

// The placement can leave the 32-bit range after clipping, for example x INT32_MAX with sourceX
// -10 gives x INT32_MAX + 10. Such a draw is dropped because the context takes 32-bit coordinates.
void Graphic::DrawTo(DeviceContext* destination, int32_t x, int32_t y, int32_t sourceX,
                     int32_t sourceY, int32_t width, int32_t height) {
  if (!CheckValid("Graphic::DrawTo") || !destination) return;
  Rect from = RectInRoot(this);
  Placement p{x, y, sourceX, sourceY, width, height};
  ResolveExtent(p, from.Width(), from.Height());
  // Only the source limits the draw; the context clips the rest.
  if (!ClipSource(p, from.Width(), from.Height())) return;
  if (p.x < INT32_MIN || p.x > INT32_MAX || p.y < INT32_MIN || p.y > INT32_MAX) return;
  Graphic* source = GetRoot();
  int32_t left = from.left + static_cast<int32_t>(p.sourceX);
  int32_t top = from.top + static_cast<int32_t>(p.sourceY);
  Rect rect{left, top, left + static_cast<int32_t>(p.width), top + static_cast<int32_t>(p.height)};
  source->DrawToContext(destination, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), rect);
}

// A destination size of kToEdge takes the source's resolved size, so the draw is not scaled. sw is
// positive whenever the source rectangle survives, because right - left is at most sw, so the
// divisions below are defined. For example, sourceX -10, sw 40, x 0, width 80 and a source 100
// wide give a source from 0 to 30 and a destination from 20 to 80.
void Graphic::StretchTo(DeviceContext* destination, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight) {
  if (!CheckValid("Graphic::StretchTo") || !destination) return;
  Rect from = RectInRoot(this);
  Placement p{x, y, sourceX, sourceY, sourceWidth, sourceHeight};
  ResolveExtent(p, from.Width(), from.Height());
  int64_t sw = p.width, sh = p.height;
  if (width == kToEdge) width = static_cast<int32_t>(std::clamp<int64_t>(sw, 0, INT32_MAX));
  if (height == kToEdge) height = static_cast<int32_t>(std::clamp<int64_t>(sh, 0, INT32_MAX));
  // The source rectangle must lie in the source; the layer maps the rest.
  int64_t left = std::max<int64_t>(sourceX, 0), top = std::max<int64_t>(sourceY, 0);
  int64_t right = std::min<int64_t>(int64_t{sourceX} + sw, from.Width());
  int64_t bottom = std::min<int64_t>(int64_t{sourceY} + sh, from.Height());
  if (right <= left || bottom <= top || width <= 0 || height <= 0) return;
  if (left != sourceX || top != sourceY || right - left != sw || bottom - top != sh) {
    // Cut the destination in proportion to what was cut from the source.
    int64_t x0 = x + (left - sourceX) * width / sw, x1 = x + (right - sourceX) * width / sw;
    int64_t y0 = y + (top - sourceY) * height / sh, y1 = y + (bottom - sourceY) * height / sh;
    if (x1 <= x0 || y1 <= y0) return;
    x = static_cast<int32_t>(x0), y = static_cast<int32_t>(y0);
    width = static_cast<int32_t>(x1 - x0), height = static_cast<int32_t>(y1 - y0);
  }
  Rect source{from.left + static_cast<int32_t>(left), from.top + static_cast<int32_t>(top),
              from.left + static_cast<int32_t>(right), from.top + static_cast<int32_t>(bottom)};
  GetRoot()->StretchToContext(destination, {x, y, x + width, y + height}, source);
}

// The stretch goes through the root's context. A child destination is clipped to its rect so
// nothing spills into the rest of the root, and the offsets are shifted into root coordinates. The
// clip is cleared again afterwards.
void Graphic::StretchTo(Graphic* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight) {
  if (!CheckValid("Graphic::StretchTo")) return;
  if (!destination || !destination->CheckValid("Graphic::StretchTo")) return;
  Rect to = RectInRoot(destination);
  Graphic* target = destination->GetRoot();
  DeviceContext* dc = target->GetDC();
  if (!dc) return;
  if (destination->isChild) {
    IntersectClipRectangle(dc, to);
  }
  StretchTo(dc, x + to.left, y + to.top, width, height, sourceX, sourceY, sourceWidth,
            sourceHeight);
  if (destination->isChild) SelectClipRegion(dc, nullptr);
  target->ReleaseDC();
}

namespace {

// Covers (x, y, width, height) with tiles of the source extent, the first at
// (x - offsetX, y - offsetY), and hands each clipped piece to draw as
// (x, y, sourceX, sourceY, width, height) with source offsets from the
// tile's corner.
template <class Draw>
void ForEachTile(int64_t x, int64_t y, int64_t width, int64_t height, int64_t tileWidth,
                 int64_t tileHeight, int64_t offsetX, int64_t offsetY, Draw draw) {
  // For x 0, width 40, tiles 16 wide and offsetX 5, the first tile starts at -5 and the pieces are
  // 0 to 11 (source offset 5), 11 to 27 and 27 to 40. A zero or negative tile size draws nothing
  // instead of looping.
  if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0) return;
  // Offsets are taken modulo the tile, so that any offset still covers the
  // whole rectangle.
  int64_t startX = x - FloorModulo(offsetX, tileWidth);
  int64_t startY = y - FloorModulo(offsetY, tileHeight);
  for (int64_t tileY = startY; tileY < y + height; tileY += tileHeight) {
    int64_t top = std::max(tileY, y), bottom = std::min(tileY + tileHeight, y + height);
    for (int64_t tileX = startX; tileX < x + width; tileX += tileWidth) {
      int64_t left = std::max(tileX, x), right = std::min(tileX + tileWidth, x + width);
      draw(left, top, left - tileX, top - tileY, right - left, bottom - top);
    }
  }
}

// The source rectangle of a tiling, inside the source; false when empty.
bool TileSource(int64_t& sourceX, int64_t& sourceY, int64_t& sourceWidth, int64_t& sourceHeight,
                const Rect& from) {
  // The Placement is used only to resolve kToEdge. Unlike ClipSource, cutting the source shifts
  // nothing else, because the tiles simply repeat the part that remains.
  Placement p{0, 0, sourceX, sourceY, sourceWidth, sourceHeight};
  ResolveExtent(p, from.Width(), from.Height());
  sourceWidth = p.width;
  sourceHeight = p.height;
  int64_t left = std::max<int64_t>(sourceX, 0), top = std::max<int64_t>(sourceY, 0);
  int64_t right = std::min<int64_t>(sourceX + sourceWidth, from.Width());
  int64_t bottom = std::min<int64_t>(sourceY + sourceHeight, from.Height());
  if (right <= left || bottom <= top) return false;
  sourceX = left, sourceY = top, sourceWidth = right - left, sourceHeight = bottom - top;
  return true;
}

}  // namespace

void Graphic::TileTo(Graphic* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t offsetX, int32_t offsetY) {
  if (!CheckValid("Graphic::TileTo")) return;
  if (!destination || !destination->CheckValid("Graphic::TileTo")) return;
  // kToEdge widths run to the destination's far edge from x. Adding the cut to the offset keeps
  // the tile grid where it was: for x -10, offset 0 and tiles 16 wide, left becomes 0, the offset
  // becomes 10, and the first tile still starts at -10. Each piece goes through DrawTo in
  // destination-relative coordinates, so it is clipped again and takes whichever copy route fits.
  int64_t sx = sourceX, sy = sourceY, sw = sourceWidth, sh = sourceHeight;
  if (!TileSource(sx, sy, sw, sh, RectInRoot(this))) return;
  Rect to = RectInRoot(destination);
  int64_t w = width == kToEdge ? to.Width() - int64_t{x} : width;
  int64_t h = height == kToEdge ? to.Height() - int64_t{y} : height;
  // Only the part inside the destination can receive a tile.
  int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(int64_t{x} + w, to.Width());
  int64_t bottom = std::min<int64_t>(int64_t{y} + h, to.Height());
  if (right <= left || bottom <= top) return;
  // Tiles keep their places relative to (x, y) however the rectangle was cut.
  int64_t shiftX = left - x, shiftY = top - y;
  ForEachTile(left, top, right - left, bottom - top, sw, sh, int64_t{offsetX} + shiftX,
              int64_t{offsetY} + shiftY,
              [&](int64_t px, int64_t py, int64_t ix, int64_t iy, int64_t pw, int64_t ph) {
                DrawTo(destination, static_cast<int32_t>(px), static_cast<int32_t>(py),
                       static_cast<int32_t>(sx + ix), static_cast<int32_t>(sy + iy),
                       static_cast<int32_t>(pw), static_cast<int32_t>(ph));
              });
}

// Here the context's clip box limits the tiling, and kToEdge runs to its right or bottom edge.
// TileSource has already kept the source inside the graphic, so each piece is handed straight to
// the root's DrawToContext with a source rectangle in root coordinates. Each call runs
// PrepareTransparency again, but after the first piece that only compares the colours.
void Graphic::TileTo(DeviceContext* destination, int32_t x, int32_t y, int32_t width,
                     int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                     int32_t sourceHeight, int32_t offsetX, int32_t offsetY) {
  if (!CheckValid("Graphic::TileTo") || !destination) return;
  int64_t sx = sourceX, sy = sourceY, sw = sourceWidth, sh = sourceHeight;
  Rect from = RectInRoot(this);
  if (!TileSource(sx, sy, sw, sh, from)) return;
  Rect box;
  if (!GetClipBox(destination, &box)) return;
  int64_t w = width == kToEdge ? box.right - int64_t{x} : width;
  int64_t h = height == kToEdge ? box.bottom - int64_t{y} : height;
  int64_t left = std::max<int64_t>(x, box.left), top = std::max<int64_t>(y, box.top);
  int64_t right = std::min<int64_t>(int64_t{x} + w, box.right);
  int64_t bottom = std::min<int64_t>(int64_t{y} + h, box.bottom);
  if (right <= left || bottom <= top) return;
  int64_t shiftX = left - x, shiftY = top - y;
  Graphic* source = GetRoot();
  ForEachTile(left, top, right - left, bottom - top, sw, sh, int64_t{offsetX} + shiftX,
              int64_t{offsetY} + shiftY,
              [&](int64_t px, int64_t py, int64_t ix, int64_t iy, int64_t pw, int64_t ph) {
                int32_t l = from.left + static_cast<int32_t>(sx + ix);
                int32_t t = from.top + static_cast<int32_t>(sy + iy);
                source->DrawToContext(
                    destination, static_cast<int32_t>(px), static_cast<int32_t>(py),
                    {l, t, l + static_cast<int32_t>(pw), t + static_cast<int32_t>(ph)});
              });
}
