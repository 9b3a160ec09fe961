// Bitmaps, device contexts, blits, fills and palettes in memory. Contents:
// the records; the system palette and the display; pixel values; colours and
// values; clipping and raster operations; the general blit; fast blits;
// making bitmaps; then the operations in the order of graphics.h (bitmaps,
// device contexts, blits, fills and pixels, palettes); and what the window
// module uses.

#include "platform/graphics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/internal/window_surface.h"
#include "platform/region.h"
#include "platform/trace.h"

// An image in memory: its size, its pixel layout, and its colour table when the depth is 8 or
// less. Ownership is handed out as a raw pointer, and DeleteBitmap refuses to free a bitmap while
// it is a context's stock bitmap or is selected into a context.
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  // Bytes per row, including any padding BitmapPitch adds. ReadValue, WriteValue and the fast
  // blits index rows with it.
  int32_t pitch = 0;
  // Set only by CreateMonochromeBitmap. Such a bitmap's values mean black (0) and white (1), and
  // colours are not looked up in its palette. A depth-1 bitmap from CreateBitmap leaves this false
  // and converts through its two palette entries instead.
  bool monochrome = false;
  // A window's picture on an 8-bit display: its colours are the display's
  // realised palette, not a table of its own.
  bool displayPalette = false;
  // The 1 × 1 bitmap a memory context starts with belongs to that context:
  // it is deleted with it, never by a caller who was handed it back.
  DeviceContext* stockOf = nullptr;
  // Zero-filled by NewBitmap, and never null for a bitmap NewBitmap returns, even at width or
  // height 0.
  std::unique_ptr<uint8_t[]> pixels;
  // Stored blue first, as PaletteQuad. Only the first 1 << depth entries count, and bitmaps deeper
  // than 8 bits never read it.
  std::array<PaletteQuad, 256> palette{};
  // The context this bitmap is selected into. It blocks DeleteBitmap and selection into a second
  // context.
  DeviceContext* selectedIn = nullptr;
};

// A logical palette. Its entries are copied into the display by RealizePalette and override a
// window picture's colours in Target.
struct Palette {
  std::vector<PaletteColor> entries;
  // The number of contexts that have this palette selected. DeletePalette refuses while this is
  // above zero, so every select and every context deletion must keep it balanced.
  int32_t selections = 0;
};

// Drawing state over a bitmap. All drawing works in bitmap coordinates: callers pass context
// coordinates, and origin is added to them.
struct DeviceContext {
  // Only memory contexts may change their bitmap. Window contexts come from CreateWindowContext,
  // and the single screen context from GetScreenDC.
  enum class Kind { kMemory, kWindow, kScreen } kind = Kind::kMemory;
  // Null for the screen context, so every drawing call on it returns false.
  Bitmap* bitmap = nullptr;
  Bitmap* defaultBitmap = nullptr;  // the 1 × 1 bitmap of a new memory context
  std::shared_ptr<Bitmap> keep;     // a window's picture stays alive while drawn into
  Point origin;                     // of the context's coordinates in the bitmap
  bool windowClipped = false;       // window contexts: only windowClip can be drawn
  std::vector<Rect> windowClip;     // bitmap coordinates
  Region* userClip = nullptr;       // context coordinates, or null
  // Colour for the 0 pixels of a monochrome source blitted into colour.
  Color text = 0;
  // Colour for the 1 pixels of a monochrome source. For a colour source blitted into monochrome,
  // the source pixels of this colour become 1.
  Color background = 0xFFFFFF;
  int32_t backgroundMode = kBackgroundOpaque;
  int32_t stretchMode = kStretchBlackOnWhite;
  Font* font = nullptr;
  Palette* palette = nullptr;
  // All zeros until something is drawn. SelectBitmap resets it, and DestroyWindowContext reports
  // it.
  Rect drawn;  // bitmap coordinates of everything drawn since the last look
};

namespace {

// The window service listens for realised palettes (window_surface.h).
std::atomic<graphics_detail::DisplayPaletteListener> displayPaletteListener{nullptr};

}  // namespace

// The release store pairs with the acquire load in RealizePalette, so a listener set on one thread
// is seen on another.
void graphics_detail::SetDisplayPaletteListener(DisplayPaletteListener listener) {
  displayPaletteListener.store(listener, std::memory_order_release);
}

namespace {

// The largest width or height NewBitmap accepts: 32768 pixels.
constexpr int32_t kMaxDimension = 1 << 15;

void Trace(const char* text) {
  WriteTrace(text);
}

// Writes the operation's name to the trace on a null context, so each public entry point can bail
// out with one line.
bool CheckDC(const DeviceContext* dc, const char* operation) {
  if (dc) return true;
  std::string text = std::string(operation) + " called with a null device context\n";
  WriteTrace(text.c_str());
  return false;
}

// --- The system palette and the display -------------------------------------

// The system palette: the 16 basic colours, 4 more static ones, and a
// 6 × 6 × 6 colour cube (with a few greys) filling the middle.
std::array<PaletteColor, 256> MakeSystemPalette() {
  // Layout: entries 0 to 9 from low, 246 to 255 from high, the colour cube from 10, and greys up
  // to 245.
  std::array<PaletteColor, 256> table{};
  const uint8_t low[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                              {192, 220, 192}, {166, 202, 240}};
  const uint8_t high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                               {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                               {0, 255, 255},   {255, 255, 255}};
  for (int i = 0; i < 10; ++i) {
    table[i] = {low[i][0], low[i][1], low[i][2], 0};
    table[246 + i] = {high[i][0], high[i][1], high[i][2], 0};
  }
  // The cube starts right after the ten low entries.
  int index = 10;
  // r, g and b step through 0, 51, 102, 153, 204 and 255. That gives 216 entries at indices 10 to
  // 225, and the index < 246 guards never stop it early.
  for (int r = 0; r < 6 && index < 246; ++r) {
    for (int g = 0; g < 6 && index < 246; ++g) {
      for (int b = 0; b < 6 && index < 246; ++b) {
        table[index++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                          static_cast<uint8_t>(b * 51), 0};
      }
    }
  }
  // Indices 226 to 245 remain, so twenty greys follow, at levels 8, 16 and so on up to 160.
  for (int grey = 1; index < 246; ++grey) {
    uint8_t level = static_cast<uint8_t>(grey * 8);
    table[index++] = {level, level, level, 0};
  }
  return table;
}

// Built once on first use; C++ makes the initialisation of a function-local static thread-safe.
const std::array<PaletteColor, 256>& SystemPalette() {
  static const std::array<PaletteColor, 256> table = MakeSystemPalette();
  return table;
}

// Small palettes take the 16 basic colours: the eight dark ones at the
// start of the system palette, then grey and the eight bright ones from its
// end.
PaletteColor SystemEntry(int32_t index, int32_t count) {
  const auto& table = SystemPalette();
  // For a 16-entry palette, indices 8 to 15 read system entries 248 to 255. For example, index 12
  // reads entry 252. Larger palettes read the system table index for index.
  if (count <= 16 && index >= 8 && index < 16) return table[240 + index];
  return table[index];
}

// The display's realised palette, shared by every 8-bit window picture. The mutex guards reads and
// writes from TableOf, RealizePalette and GetRealizedPaletteEntries.
struct DisplayState {
  std::mutex mutex;
  std::array<PaletteQuad, 256> realised{};
};

DisplayState& Display() {
  // Allocated once and never freed, with its realised colours starting as the system palette
  // turned into blue-first quads.
  static DisplayState* state = [] {
    auto* created = new DisplayState;
    for (int i = 0; i < 256; ++i) {
      PaletteColor entry = SystemPalette()[i];
      created->realised[i] = {entry.blue, entry.green, entry.red, 0};
    }
    return created;
  }();
  return *state;
}

// --- Pixel values -----------------------------------------------------------

uint32_t ReadValue(const Bitmap& bitmap, int32_t x, int32_t y) {
  // Pixel at column x of row y. Sub-byte depths pack the leftmost pixel in the high bits. Depth 4,
  // x = 5 reads byte 2 with shift 0, the low nibble. The caller must keep x and y inside the
  // bitmap: nothing here checks.
  const uint8_t* row = bitmap.pixels.get() + static_cast<size_t>(y) * bitmap.pitch;
  switch (bitmap.depth) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2:
      return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4:
      return (row[x >> 1] >> (4 - 4 * (x & 1))) & 15;
    case 8:
      return row[x];
    case 16:
      // 16-bit pixels are two bytes, low byte first.
      return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    case 24:
      return static_cast<uint32_t>(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
    default: {
      uint32_t value;
      std::memcpy(&value, row + 4 * x, 4);
      // 32-bit pixels are read as native words. Their top byte is dropped, so values match the
      // 24-bit layout.
      return value & 0x00FFFFFF;
    }
  }
}

void WriteValue(Bitmap& bitmap, int32_t x, int32_t y, uint32_t value) {
  // Same addressing as ReadValue. Sub-byte depths read the byte, clear the pixel's bits and OR in
  // the new ones, which leaves the neighbouring pixels as they were.
  uint8_t* row = bitmap.pixels.get() + static_cast<size_t>(y) * bitmap.pitch;
  switch (bitmap.depth) {
    case 1: {
      int shift = 7 - (x & 7);
      row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1 << shift)) | ((value & 1) << shift));
      break;
    }
    case 2: {
      int shift = 6 - 2 * (x & 3);
      row[x >> 2] = static_cast<uint8_t>((row[x >> 2] & ~(3 << shift)) | ((value & 3) << shift));
      break;
    }
    case 4: {
      int shift = 4 - 4 * (x & 1);
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(15 << shift)) | ((value & 15) << shift));
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>(value);
      break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      // Bit 15 of a 16-bit pixel is always written as 0, whatever value brings.
      row[2 * x + 1] = static_cast<uint8_t>((value >> 8) & 0x7F);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    default: {
      // The top byte of a 32-bit pixel is not ours to change.
      uint32_t old;
      std::memcpy(&old, row + 4 * x, 4);
      // Example: old 0xAB123456 and value 0x00FF00FF give 0xABFF00FF.
      value = (old & 0xFF000000) | (value & 0x00FFFFFF);
      std::memcpy(row + 4 * x, &value, 4);
      break;
    }
  }
}

// The bits a pixel value may hold at a depth: 1, 3, 15 and 255 for depths 1, 2, 4 and 8, 15 bits
// for 16-bit, and 24 bits for 24 and 32.
uint32_t ValueMask(int32_t depth) {
  switch (depth) {
    case 16:
      return 0x7FFF;
    case 24:
    case 32:
      return 0x00FFFFFF;
    default:
      return (1u << depth) - 1;
  }
}

// --- Colours and values -----------------------------------------------------

// The colours of a palette bitmap, as seen at this moment.
struct ColorTable {
  int32_t size = 0;
  std::array<PaletteQuad, 256> entries{};
};

// A copy, so a blit keeps one consistent table even if RealizePalette changes the display while it
// runs.
ColorTable TableOf(const Bitmap& bitmap) {
  ColorTable table;
  // True-colour bitmaps get size 0. Nearest then always answers 0, but Target never calls it for
  // them.
  if (bitmap.depth > 8) return table;
  table.size = 1 << bitmap.depth;
  if (bitmap.displayPalette) {
    std::lock_guard<std::mutex> lock(Display().mutex);
    // The lock covers only the copy. Later realisations do not reach this snapshot.
    table.entries = Display().realised;
  } else {
    table.entries = bitmap.palette;
  }
  return table;
}

Color QuadColor(const PaletteQuad& quad) {
  return MakeColor(quad.red, quad.green, quad.blue);
}

// The entry with the smallest squared RGB distance. On equal distances the lowest index wins,
// because only a strictly smaller distance replaces best.
int32_t Nearest(const ColorTable& table, Color color) {
  int32_t best = 0;
  int32_t bestDistance = INT32_MAX;
  int r = ColorRed(color), g = ColorGreen(color), b = ColorBlue(color);
  for (int32_t i = 0; i < table.size; ++i) {
    const PaletteQuad& e = table.entries[i];
    int dr = e.red - r, dg = e.green - g, db = e.blue - b;
    // The largest distance, 3 × 255², fits easily in 32 bits.
    int32_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
      // An exact match cannot be beaten, so the search stops there.
      if (distance == 0) break;
    }
  }
  return best;
}

// 16-bit pixels are 5-5-5, red highest. Example: red 200 becomes 25 (200 >> 3), stored in bits 10
// to 14. 24- and 32-bit pixels are red, green and blue bytes from high to low.
uint32_t TrueColorValue(int32_t depth, Color color) {
  if (depth == 16) {
    return static_cast<uint32_t>(((ColorRed(color) >> 3) << 10) | ((ColorGreen(color) >> 3) << 5) |
                                 (ColorBlue(color) >> 3));
  }
  return static_cast<uint32_t>((ColorRed(color) << 16) | (ColorGreen(color) << 8) |
                               ColorBlue(color));
}

Color TrueColorOf(int32_t depth, uint32_t value) {
  if (depth == 16) {
    // Each 5-bit channel goes back to 8 bits by shifting left 3, so the low bits are lost: 255
    // comes back as 248.
    return MakeColor(static_cast<uint8_t>(((value >> 10) & 31) << 3),
                     static_cast<uint8_t>(((value >> 5) & 31) << 3),
                     static_cast<uint8_t>((value & 31) << 3));
  }
  return MakeColor(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                   static_cast<uint8_t>(value));
}

// How colours become pixel values of one target and back. A palette
// selected into a window's context on an 8-bit display decides the nearest
// entry, as realisation made its indices the display's.
struct Target {
  // Not owned: it points into the bitmap being drawn, which must outlive this object.
  const Bitmap* bitmap = nullptr;
  ColorTable table;
  // Remembers palette lookups for this Target's lifetime only, so repeated colours in one blit or
  // fill search the table once.
  std::unordered_map<Color, uint32_t> cache;

  Target(const DeviceContext* dc, const Bitmap* target) : bitmap(target) {
    table = TableOf(*target);
    // Only for window pictures on an 8-bit display. The context's palette entries replace the
    // leading entries of the display snapshot, up to whichever of the two is shorter.
    if (dc && dc->palette && target->displayPalette) {
      int32_t count =
          std::min<int32_t>(table.size, static_cast<int32_t>(dc->palette->entries.size()));
      for (int32_t i = 0; i < count; ++i) {
        const PaletteColor& e = dc->palette->entries[i];
        table.entries[i] = {e.blue, e.green, e.red, 0};
      }
    }
  }

  // A monochrome target answers 1 for colours nearer white than black.
  uint32_t ValueOf(Color color) {
    // Any flag bits in the top byte are ignored, so they never change a cached key or a
    // true-colour value.
    color &= 0x00FFFFFF;
    if (bitmap->monochrome) {
      // Sum of the three channels against 384. For example, grey 128, 128, 128 sums to 384 and
      // gives 1, while 127, 127, 127 gives 0.
      return ColorRed(color) + ColorGreen(color) + ColorBlue(color) >= 384 ? 1 : 0;
    }
    if (bitmap->depth > 8) return TrueColorValue(bitmap->depth, color);
    // Caching is only for palette targets; the other cases above are cheap arithmetic.
    auto found = cache.find(color);
    if (found != cache.end()) return found->second;
    uint32_t value = static_cast<uint32_t>(Nearest(table, color));
    cache.emplace(color, value);
    return value;
  }

  Color ColorOf(uint32_t value) const {
    // Monochrome reads back as pure black or pure white, whatever its palette holds.
    if (bitmap->monochrome) return value ? 0xFFFFFF : 0;
    if (bitmap->depth > 8) return TrueColorOf(bitmap->depth, value);
    // Values past the table are clamped to its last entry rather than reading beyond it.
    return QuadColor(table.entries[std::min<int32_t>(static_cast<int32_t>(value), table.size - 1)]);
  }
};

// --- Clipping and raster operations -----------------------------------------

// The rectangles (bitmap coordinates) a context may draw into.
std::vector<Rect> ClipRects(const DeviceContext* dc) {
  // An empty result means nothing may be drawn. That is the case for a context without a bitmap,
  // and for a user clip region with no rectangles.
  std::vector<Rect> rects;
  if (!dc->bitmap) return rects;
  Rect bounds{0, 0, dc->bitmap->width, dc->bitmap->height};
  // Window rectangles are already in bitmap coordinates and only need cutting to the bitmap.
  if (dc->windowClipped) {
    for (const Rect& r : dc->windowClip) {
      Rect piece = IntersectRectangles(r, bounds);
      if (!IsRectangleEmpty(piece)) rects.push_back(piece);
    }
  } else {
    rects.push_back(bounds);
  }
  if (dc->userClip) {
    // The first call, with no buffer, asks for the rectangle count and sizes the vector.
    int32_t count = GetRegionRectangles(dc->userClip, nullptr, 0);
    std::vector<Rect> user(static_cast<size_t>(count));
    GetRegionRectangles(dc->userClip, user.data(), count);
    std::vector<Rect> result;
    for (Rect u : user) {
      // The user clip is kept in context coordinates, so it moves with origin here, on every call.
      u = {u.left + dc->origin.x, u.top + dc->origin.y, u.right + dc->origin.x,
           u.bottom + dc->origin.y};
      for (const Rect& r : rects) {
        Rect piece = IntersectRectangles(r, u);
        if (!IsRectangleEmpty(piece)) result.push_back(piece);
      }
    }
    // Every pairing of a user rectangle with an allowed rectangle that overlaps it becomes a
    // piece.
    rects = std::move(result);
  }
  return rects;
}

// source and destination are already destination pixel values. Only the AND, OR and erase
// operations read the destination.
uint32_t Combine(uint32_t operation, uint32_t destination, uint32_t source, uint32_t mask) {
  switch (operation) {
    case kRasterAnd:
      return destination & source;
    case kRasterPaint:
      return destination | source;
    case kRasterErase:
      // ~source sets bits above the depth, and mask clears them again. For a 4-bit destination,
      // mask is 15.
      return destination & ~source & mask;
    default:
      // Copy lands here. Whiteness and blackness never reach Combine, because Transfer skips it
      // when there is no converter.
      return source;
  }
}

// The six operations Transfer and FastBlit handle. BlitBits and StretchBits reject any other
// before touching pixels.
bool KnownOperation(uint32_t operation) {
  switch (operation) {
    case kRasterCopy:
    case kRasterAnd:
    case kRasterPaint:
    case kRasterErase:
    case kRasterWhiteness:
    case kRasterBlackness:
      return true;
    default:
      return false;
  }
}

// --- The general blit -------------------------------------------------------

// Converts source pixel values to destination pixel values for one blit.
class Converter {
 public:
  // Chooses one conversion kind from the two bitmaps' layouts. Palette sources get a 256-entry
  // table built here, so Convert is a switch plus at most one lookup, except for kThroughColor.
  Converter(DeviceContext* destination, const DeviceContext* source)
      : target_(destination, destination->bitmap), source_(source->bitmap) {
    const Bitmap& s = *source_;
    const Bitmap& d = *destination->bitmap;
    if (s.monochrome) {
      // Into colour, a monochrome source's 0 pixels take the destination context's text colour and
      // its 1 pixels the background colour. Between two monochrome bitmaps the bits pass
      // unchanged.
      mono_[0] = d.monochrome ? 0 : target_.ValueOf(destination->text);
      mono_[1] = d.monochrome ? 1 : target_.ValueOf(destination->background);
      kind_ = Kind::kFromMono;
    } else if (d.monochrome) {
      // The source context's background colour in the source's own terms.
      Target sourceTarget(source, source_);
      // Into monochrome, the source pixels equal to this value become 1 and every other pixel
      // becomes 0.
      sourceBackground_ = sourceTarget.ValueOf(source->background);
      kind_ = Kind::kToMono;
    } else if (s.depth <= 8) {
      ColorTable table = TableOf(s);
      int32_t size = 1 << s.depth;
      // Identical tables at the same depth map each index to itself, which skips size colour
      // searches.
      bool same = d.depth == s.depth && target_.table.size == size &&
                  std::memcmp(table.entries.data(), target_.table.entries.data(),
                              sizeof(PaletteQuad) * size) == 0;
      for (int32_t i = 0; i < size; ++i) {
        // Otherwise each source entry is converted to its nearest destination value, through its
        // colour.
        lookup_[i] = same ? static_cast<uint32_t>(i) : target_.ValueOf(QuadColor(table.entries[i]));
      }
      kind_ = Kind::kLookup;
    } else if (d.depth == s.depth || (d.depth > 16 && s.depth > 16)) {
      kind_ = Kind::kSame;
    } else {
      // The remaining cases: 16-bit sources into 24- or 32-bit targets or back, and true colour
      // into palettes. They go through Color per pixel, relying on Target's cache for palette
      // targets.
      kind_ = Kind::kThroughColor;
    }
  }

  uint32_t Convert(uint32_t value) {
    switch (kind_) {
      case Kind::kFromMono:
        return mono_[value & 1];
      case Kind::kToMono:
        // An exact match only: a near-background colour still becomes 0.
        return value == sourceBackground_ ? 1 : 0;
      case Kind::kLookup:
        return lookup_[value & 255];
      case Kind::kSame:
        return value;
      case Kind::kThroughColor:
        return target_.ValueOf(TrueColorOf(source_->depth, value));
    }
    return value;
  }

  Target& target() { return target_; }
  // Values pass unchanged (same layout, or identical palettes).
  bool Identity() const {
    // Also true for a lookup whose entries all map to themselves, even when the two palettes
    // differ.
    if (kind_ == Kind::kSame) return true;
    if (kind_ != Kind::kLookup) return false;
    int32_t size = 1 << source_->depth;
    for (int32_t i = 0; i < size; ++i) {
      if (lookup_[i] != static_cast<uint32_t>(i)) return false;
    }
    return true;
  }
  bool FromEightBits() const { return kind_ == Kind::kLookup && source_->depth == 8; }
  const std::array<uint32_t, 256>& lookup() const { return lookup_; }

 private:
  enum class Kind { kFromMono, kToMono, kLookup, kSame, kThroughColor };
  // Declared before the table-building code in the constructor runs, so target_ is ready when that
  // code calls ValueOf.
  Target target_;
  const Bitmap* source_;
  Kind kind_ = Kind::kSame;
  // Defaults to unchanged bits, which the monochrome-to-monochrome case keeps.
  uint32_t mono_[2] = {0, 1};
  uint32_t sourceBackground_ = 0;
  std::array<uint32_t, 256> lookup_{};
};

// Accumulates one bounding box, so two far-apart pieces also mark everything between them.
void NoteDrawn(DeviceContext* dc, const Rect& area) {
  dc->drawn = UniteRectangles(dc->drawn, area);
}

// The heart of both blits. Destination rectangle in bitmap coordinates; each
// destination pixel (x, y) takes the source pixel at the coordinates map
// gives. The source pixels of every clip piece are gathered before the first
// one is written, so a copy within one bitmap reads what was there before it
// started, however the clip splits it.
template <class MapX, class MapY>
void Transfer(DeviceContext* destination, const Rect& area, DeviceContext* source, MapX mapX,
              MapY mapY, uint32_t operation) {
  Bitmap& d = *destination->bitmap;
  // The mask keeps every written value within the destination's depth, including the result of an
  // erase.
  uint32_t mask = d.monochrome ? 1 : ValueMask(d.depth);
  std::unique_ptr<Converter> converter;
  uint32_t fixed = 0;
  // Whiteness and blackness write one precomputed value and read no source, so no converter is
  // built.
  if (operation == kRasterWhiteness || operation == kRasterBlackness) {
    Target target(destination, &d);
    fixed = target.ValueOf(operation == kRasterWhiteness ? 0xFFFFFF : 0);
  } else {
    converter = std::make_unique<Converter>(destination, source);
  }
  // All clip pieces are found before any pixel is written, so the values buffer can be sized once.
  std::vector<Rect> pieces;
  size_t total = 0;
  for (const Rect& clip : ClipRects(destination)) {
    Rect piece = IntersectRectangles(clip, area);
    if (IsRectangleEmpty(piece)) continue;
    pieces.push_back(piece);
    total += static_cast<size_t>(piece.Width()) * piece.Height();
  }
  // Filled with the fixed colour. For whiteness and blackness nothing below overwrites it.
  std::vector<uint32_t> values(total, fixed);
  if (converter) {
    size_t n = 0;
    std::vector<int32_t> columns;
    for (const Rect& piece : pieces) {
      // The source column of each destination column, worked out once.
      columns.resize(static_cast<size_t>(piece.Width()));
      // mapX is called once per column of each piece rather than once per pixel.
      for (int32_t x = piece.left; x < piece.right; ++x) columns[x - piece.left] = mapX(x);
      for (int32_t y = piece.top; y < piece.bottom; ++y) {
        // mapY may send several destination rows to the same source row, as a stretch does.
        int32_t row = mapY(y);
        for (int32_t column : columns) {
          values[n++] = converter->Convert(ReadValue(*source->bitmap, column, row));
        }
      }
    }
  }
  size_t n = 0;
  for (const Rect& piece : pieces) {
    for (int32_t y = piece.top; y < piece.bottom; ++y) {
      for (int32_t x = piece.left; x < piece.right; ++x) {
        uint32_t value = values[n++];
        // Without a converter the operation is whiteness or blackness, which replaces the
        // destination outright.
        if (operation != kRasterCopy && converter) {
          value = Combine(operation, ReadValue(d, x, y), value, mask);
        }
        WriteValue(d, x, y, value & mask);
      }
    }
    // Each piece is recorded after it is written.
    NoteDrawn(destination, piece);
  }
}

// --- Fast blits -------------------------------------------------------------

// Row loops of the blits that drawing pictures is made of: copies between
// bitmaps of one layout, and a copy, an AND or an OR from 8-bit art or from
// a monochrome mask into a true-colour picture. Transparent drawing into a
// window is a mask ANDed in and the image ORed over it, so these run for
// every piece of every frame. Each pixel ends exactly as the general path
// would leave it: 16-bit pixels keep bit 15 clear and 32-bit pixels keep
// their top byte.

template <uint32_t Operation>
uint32_t Apply(uint32_t destination, uint32_t source) {
  // if constexpr removes the unused branches, so each instantiation is a single operation inside
  // the loop.
  if constexpr (Operation == kRasterAnd) return destination & source;
  if constexpr (Operation == kRasterPaint) return destination | source;
  return source;
}

// Pixels left to right of [left, right) in the destination row; source(x)
// answers the destination value for destination column x.
template <int32_t Depth, uint32_t Operation, class Source>
void BlitRow(uint8_t* out, int32_t left, int32_t right, Source source) {
  // The memcpy of a uint16_t or uint32_t reads the same byte order that ReadValue and WriteValue
  // assume.
  static_assert(std::endian::native == std::endian::little, "pixel rows are little-endian");
  for (int32_t x = left; x < right; ++x) {
    uint32_t value = source(x);
    // The mask after Apply matters for OR: a value with bit 15 set would otherwise set it in the
    // pixel.
    if constexpr (Depth == 16) {
      uint16_t pixel;
      std::memcpy(&pixel, out + 2 * x, 2);
      pixel = static_cast<uint16_t>(Apply<Operation>(pixel, value) & 0x7FFF);
      std::memcpy(out + 2 * x, &pixel, 2);
    } else if constexpr (Depth == 24) {
      uint8_t* at = out + 3 * x;
      uint32_t pixel = Apply<Operation>(at[0] | (at[1] << 8) | (at[2] << 16), value);
      at[0] = static_cast<uint8_t>(pixel);
      at[1] = static_cast<uint8_t>(pixel >> 8);
      at[2] = static_cast<uint8_t>(pixel >> 16);
    } else {
      uint32_t pixel;
      std::memcpy(&pixel, out + 4 * x, 4);
      // Only the low three bytes take the operation's result; the top byte is carried over from
      // the old pixel.
      pixel = (pixel & 0xFF000000) | (Apply<Operation>(pixel, value) & 0x00FFFFFF);
      std::memcpy(out + 4 * x, &pixel, 4);
    }
  }
}

template <uint32_t Operation, class Source>
void BlitRowOfDepth(int32_t depth, uint8_t* out, int32_t left, int32_t right, Source source) {
  switch (depth) {
    case 16:
      BlitRow<16, Operation>(out, left, right, source);
      break;
    case 24:
      BlitRow<24, Operation>(out, left, right, source);
      break;
    default:
      BlitRow<32, Operation>(out, left, right, source);
      break;
  }
}

// Turns the run-time operation into a template argument once per row, not per pixel. Callers only
// pass copy, AND or paint, so the default is copy.
template <class Source>
void BlitRowWith(uint32_t operation, int32_t depth, uint8_t* out, int32_t left, int32_t right,
                 Source source) {
  switch (operation) {
    case kRasterAnd:
      BlitRowOfDepth<kRasterAnd>(depth, out, left, right, source);
      break;
    case kRasterPaint:
      BlitRowOfDepth<kRasterPaint>(depth, out, left, right, source);
      break;
    default:
      BlitRowOfDepth<kRasterCopy>(depth, out, left, right, source);
      break;
  }
}

// A row of a monochrome source from column first on, as destination values.
// Whole bytes go at once: a mask is mostly runs of one value.
void ExpandMonochromeRow(const uint8_t* row, int32_t first, int32_t count, const uint32_t values[2],
                         uint32_t* out) {
  // Example: first = 5, count = 20. One pixel at a time for columns 5 to 7, then whole bytes for
  // columns 8 to 23, then column 24 alone.
  int32_t i = 0;
  int32_t column = first;
  auto one = [&] {
    out[i++] = values[(row[column >> 3] >> (7 - (column & 7))) & 1];
    ++column;
  };
  while (i < count && (column & 7) != 0) one();
  for (; count - i >= 8; i += 8, column += 8) {
    uint8_t bits = row[column >> 3];
    // An all-zero or all-one byte is eight equal pixels, and bits & 1 picks their value.
    if (bits == 0 || bits == 0xFF) {
      std::fill_n(out + i, 8, values[bits & 1]);
      continue;
    }
    for (int32_t k = 0; k < 8; ++k) out[i + k] = values[(bits >> (7 - k)) & 1];
  }
  while (i < count) one();
}

// The blits above between two bitmaps; false when the blit needs the general
// path (one bitmap on both sides, other operations, other layouts).
bool FastBlit(DeviceContext* destination, const Rect& area, DeviceContext* source, int32_t offsetX,
              int32_t offsetY, uint32_t operation) {
  Bitmap& d = *destination->bitmap;
  const Bitmap& s = *source->bitmap;
  // A copy within one bitmap needs Transfer's gather-before-write. Monochrome destinations need
  // threshold conversion, which these row loops lack.
  if (&d == &s || d.monochrome) return false;
  if (operation != kRasterCopy && operation != kRasterAnd && operation != kRasterPaint) {
    return false;
  }
  // Same depth of 8 or more, copy only. Whether values pass unchanged is checked against the
  // converter below.
  bool sameLayout = operation == kRasterCopy && !s.monochrome && d.depth == s.depth && d.depth >= 8;
  // 8-bit palette art into 16-, 24- or 32-bit: each source byte indexes the converter's lookup
  // table.
  bool eightBit = d.depth >= 16 && !s.monochrome && s.depth == 8;
  // A mask into true colour: source bits become the text or background value, as in Transfer.
  bool monochrome = d.depth >= 16 && s.monochrome;
  if (!sameLayout && !eightBit && !monochrome) return false;
  // Built for every fast blit. It supplies the lookup table, the two monochrome values and the
  // identity test.
  Converter converter(destination, source);
  // Same-layout copies need values that pass unchanged (identical palettes).
  bool same = sameLayout && converter.Identity();
  // For example, an 8-bit to 8-bit copy between differing palettes fails here and is left to
  // Transfer.
  if (!same && !eightBit && !monochrome) return false;
  const std::array<uint32_t, 256>& lookup = converter.lookup();
  // Only meaningful for a monochrome source; for the other cases these values are computed and
  // never read.
  const uint32_t monochromeValues[2] = {converter.Convert(0), converter.Convert(1)};
  // The area's width bounds every clip piece inside it, so one buffer serves every row.
  std::vector<uint32_t> expanded(monochrome ? static_cast<size_t>(area.Width()) : 0);
  for (const Rect& clip : ClipRects(destination)) {
    Rect piece = IntersectRectangles(clip, area);
    if (IsRectangleEmpty(piece)) continue;
    for (int32_t y = piece.top; y < piece.bottom; ++y) {
      uint8_t* out = d.pixels.get() + static_cast<size_t>(y) * d.pitch;
      const uint8_t* in = s.pixels.get() + static_cast<size_t>(y + offsetY) * s.pitch;
      // With identical layouts a 16- or 24-bit row is raw bytes. For 8-bit, Identity guarantees
      // the indices need no change.
      if (same && d.depth != 32) {
        // Bytes per pixel: 1, 2 or 3.
        size_t bytes = static_cast<size_t>(d.depth / 8);
        std::memcpy(out + piece.left * bytes, in + (piece.left + offsetX) * bytes,
                    piece.Width() * bytes);
      } else if (same) {
        // The top byte of a 32-bit pixel stays as it was.
        BlitRow<32, kRasterCopy>(out, piece.left, piece.right,
                                 [&](int32_t x) { return ReadValue(s, x + offsetX, y + offsetY); });
      } else if (eightBit) {
        // The lookup table was filled by the converter for all 256 possible source bytes.
        BlitRowWith(operation, d.depth, out, piece.left, piece.right,
                    [&](int32_t x) { return lookup[in[x + offsetX]]; });
      } else {
        // Expanded per row into destination values, then applied like any other source.
        ExpandMonochromeRow(in, piece.left + offsetX, piece.Width(), monochromeValues,
                            expanded.data());
        BlitRowWith(operation, d.depth, out, piece.left, piece.right,
                    [&](int32_t x) { return expanded[x - piece.left]; });
      }
    }
    // The piece is recorded once all its rows are written, as in Transfer.
    NoteDrawn(destination, piece);
  }
  return true;
}

// --- Making bitmaps ---------------------------------------------------------

bool NeedsSource(uint32_t operation) {
  return operation != kRasterWhiteness && operation != kRasterBlackness;
}

std::unique_ptr<Bitmap> NewBitmap(int32_t width, int32_t height, int32_t depth) {
  // Zero width or height is accepted; only negative or oversized extents fail.
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) return nullptr;
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->depth = depth;
  // pitch × height is computed in size_t, so 32768 rows of a wide 32-bit row do not overflow
  // 32-bit arithmetic.
  bitmap->pitch = BitmapPitch(width, depth);
  size_t size = static_cast<size_t>(bitmap->pitch) * height;
  // The () zero-fills the pixels. At least one byte is allocated, so pixels is non-null even for
  // an empty bitmap. nothrow makes allocation failure return null instead of throwing.
  bitmap->pixels.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]());
  if (!bitmap->pixels) return nullptr;
  return bitmap;
}

bool ValidDepth(int32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
         depth == 32;
}

void FillDefaultPalette(Bitmap& bitmap) {
  if (bitmap.depth == 1) {
    bitmap.palette[0] = {0, 0, 0, 0};
    bitmap.palette[1] = {255, 255, 255, 0};
    return;
  }
  if (bitmap.depth > 8) return;
  int32_t count = 1 << bitmap.depth;
  for (int32_t i = 0; i < count; ++i) {
    PaletteColor entry = SystemEntry(i, count);
    bitmap.palette[i] = {entry.blue, entry.green, entry.red, 0};
  }
}

}  // namespace

// --- Bitmaps ----------------------------------------------------------------

Bitmap* CreateBitmapSection(const BitmapInfoHeader* header, void** bits) {
  // Cleared first, so the out pointer is null on every failure path.
  if (bits) *bits = nullptr;
  // The colour table is read right after header->size bytes, so the header must declare at least
  // its own structure's size.
  if (!header || header->size < sizeof(BitmapInfoHeader)) {
    Trace("CreateBitmapSection called with a bad header\n");
    return nullptr;
  }
  // A planes value of 0 counts as 1.
  int32_t depth = header->bitCount * std::max<int32_t>(1, header->planes);
  // INT32_MIN has no positive absolute value, so it is kept as is and then rejected by the height
  // <= 0 test.
  int32_t height = header->height == INT32_MIN ? INT32_MIN : std::abs(header->height);
  if (!ValidDepth(depth) || header->width <= 0 || height <= 0) {
    Trace("CreateBitmapSection called with a bad size or depth\n");
    return nullptr;
  }
  // For a bit-field layout, the three channel masks sit at this address. For a palette layout, the
  // colour table does.
  const uint8_t* colors = reinterpret_cast<const uint8_t*>(header) + header->size;
  if (header->compression == kCompressionBitFields) {
    uint32_t masks[3];
    std::memcpy(masks, colors, sizeof masks);
    // Only the two mask sets that match the layouts ReadValue and TrueColorOf use are accepted:
    // 5-5-5 in 16 bits and 8-8-8 in 32 bits.
    bool valid =
        (depth == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) ||
        (depth == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF);
    if (!valid) {
      Trace("CreateBitmapSection called with channel masks of another layout\n");
      return nullptr;
    }
  } else if (header->compression != kCompressionNone) {
    Trace("CreateBitmapSection called with a compressed layout\n");
    return nullptr;
  }
  std::unique_ptr<Bitmap> bitmap = NewBitmap(header->width, height, depth);
  if (!bitmap) {
    Trace("CreateBitmapSection could not allocate the pixels\n");
    return nullptr;
  }
  // A depth of 8 or less copies colorsUsed entries when that is non-zero and smaller than the
  // maximum. The rest stay zero.
  if (depth <= 8) {
    uint32_t count = 1u << depth;
    if (header->colorsUsed && header->colorsUsed < count) count = header->colorsUsed;
    std::memcpy(bitmap->palette.data(), colors, count * sizeof(PaletteQuad));
  }
  // The out pointer points into pixels owned by the bitmap, valid until DeleteBitmap frees it.
  if (bits) *bits = bitmap->pixels.get();
  return bitmap.release();
}

// palette, when given, must hold 1 << depth entries, stored blue first. Without one, the bitmap
// gets the default entries.
Bitmap* CreateBitmap(int32_t width, int32_t height, int32_t depth, const PaletteQuad* palette) {
  if (!ValidDepth(depth)) {
    Trace("CreateBitmap called with a bad depth\n");
    return nullptr;
  }
  std::unique_ptr<Bitmap> bitmap = NewBitmap(width, height, depth);
  if (!bitmap) {
    Trace("CreateBitmap called with a bad size\n");
    return nullptr;
  }
  if (depth <= 8) {
    if (palette) {
      std::copy(palette, palette + (1 << depth), bitmap->palette.begin());
    } else {
      FillDefaultPalette(*bitmap);
    }
  }
  return bitmap.release();
}

// The only way to get a bitmap that Converter treats as a mask, converted through the text and
// background colours.
Bitmap* CreateMonochromeBitmap(int32_t width, int32_t height) {
  std::unique_ptr<Bitmap> bitmap = NewBitmap(width, height, 1);
  if (!bitmap) {
    Trace("CreateMonochromeBitmap called with a bad size\n");
    return nullptr;
  }
  bitmap->monochrome = true;
  FillDefaultPalette(*bitmap);
  return bitmap.release();
}

bool DeleteBitmap(Bitmap* bitmap) {
  // Null, a stock bitmap and a selected bitmap all return false and leave the bitmap as it is.
  if (!bitmap) return false;
  if (bitmap->stockOf) {
    Trace("DeleteBitmap called for the stock bitmap of a memory context\n");
    return false;
  }
  if (bitmap->selectedIn) {
    Trace("DeleteBitmap called for a bitmap still selected into a device context\n");
    return false;
  }
  delete bitmap;
  return true;
}

bool GetBitmapLayout(const Bitmap* bitmap, BitmapLayout* layout) {
  // pixels in the layout is the bitmap's own buffer, valid until the bitmap is deleted.
  if (!bitmap || !layout) return false;
  *layout = {bitmap->width, bitmap->height,     bitmap->depth,
             bitmap->pitch, bitmap->monochrome, bitmap->pixels.get()};
  return true;
}

int32_t GetBitmapPalette(const Bitmap* bitmap, int32_t start, int32_t count, PaletteQuad* entries) {
  // A window picture on an 8-bit display reports the realised display colours through TableOf.
  if (!bitmap || !entries || bitmap->depth > 8 || start < 0 || count < 0) return 0;
  ColorTable table = TableOf(*bitmap);
  // Clamped to the table size. Example: a 4-bit bitmap with start 10 and count 10 copies 6
  // entries.
  int32_t copied = std::max(0, std::min(count, table.size - start));
  std::copy_n(table.entries.begin() + start, copied, entries);
  return copied;
}

int32_t SetBitmapPalette(Bitmap* bitmap, int32_t start, int32_t count, const PaletteQuad* entries) {
  // Monochrome bitmaps and window pictures do not use their own table for colours, so they refuse
  // changes.
  if (!bitmap || !entries || bitmap->depth > 8 || bitmap->monochrome || bitmap->displayPalette ||
      start < 0 || count < 0) {
    return 0;
  }
  // Existing pixel values are not touched; only the colours they stand for change.
  int32_t copied = std::max(0, std::min(count, (1 << bitmap->depth) - start));
  std::copy_n(entries, copied, bitmap->palette.begin() + start);
  return copied;
}

// --- Device contexts --------------------------------------------------------

DeviceContext* CreateMemoryDC(DeviceContext*) {
  // The argument is ignored. Every memory context starts the same, with a 1 × 1 monochrome stock
  // bitmap selected.
  auto dc = std::make_unique<DeviceContext>();
  // On failure, the unique_ptr frees the context and null is returned.
  dc->defaultBitmap = CreateMonochromeBitmap(1, 1);
  if (!dc->defaultBitmap) return nullptr;
  // Marking the bitmap as owned here stops DeleteBitmap and other contexts from taking it.
  dc->defaultBitmap->stockOf = dc.get();
  dc->bitmap = dc->defaultBitmap;
  dc->bitmap->selectedIn = dc.get();
  return dc.release();
}

// A bitmap the caller selected is only deselected, not freed; the stock bitmap is freed even when
// another is selected. The selected font is left alone.
bool DeleteMemoryDC(DeviceContext* dc) {
  if (!CheckDC(dc, "DeleteMemoryDC")) return false;
  if (dc->kind != DeviceContext::Kind::kMemory) {
    Trace("DeleteMemoryDC called for a context that is not a memory context\n");
    return false;
  }
  // Clearing selectedIn lets the caller delete the bitmap afterwards.
  if (dc->bitmap) dc->bitmap->selectedIn = nullptr;
  if (dc->palette) --dc->palette->selections;
  delete dc->defaultBitmap;
  if (dc->userClip) DeleteRegion(dc->userClip);
  delete dc;
  return true;
}

// Returns the bitmap that was selected, often the stock one, for the caller to select back before
// deleting the context. Selecting the bitmap that is already selected succeeds and returns it.
Bitmap* SelectBitmap(DeviceContext* dc, Bitmap* bitmap) {
  if (!CheckDC(dc, "SelectBitmap") || !bitmap) return nullptr;
  if (dc->kind != DeviceContext::Kind::kMemory) {
    Trace("SelectBitmap called for a context that is not a memory context\n");
    return nullptr;
  }
  if (bitmap->selectedIn && bitmap->selectedIn != dc) {
    Trace("SelectBitmap called for a bitmap selected into another context\n");
    return nullptr;
  }
  // It would be left behind, freed, when its own context is deleted.
  if (bitmap->stockOf && bitmap->stockOf != dc) {
    Trace("SelectBitmap called for the stock bitmap of another context\n");
    return nullptr;
  }
  // The previous bitmap is always non-null for a memory context, but is checked all the same.
  Bitmap* previous = dc->bitmap;
  if (previous) previous->selectedIn = nullptr;
  dc->bitmap = bitmap;
  bitmap->selectedIn = dc;
  // drawn holds coordinates in the old bitmap, which mean nothing in the new one.
  dc->drawn = {};
  return previous;
}

Bitmap* GetSelectedBitmap(const DeviceContext* dc) {
  // Null for window and screen contexts, even though a window context has a bitmap.
  return dc && dc->kind == DeviceContext::Kind::kMemory ? dc->bitmap : nullptr;
}

DeviceContext* GetScreenDC() {
  // One context shared by every caller and never deleted. It has no bitmap, so drawing into it
  // fails.
  static DeviceContext* screen = [] {
    auto* dc = new DeviceContext;
    dc->kind = DeviceContext::Kind::kScreen;
    return dc;
  }();
  return screen;
}

Color SetTextColor(DeviceContext* dc, Color color) {
  if (!CheckDC(dc, "SetTextColor")) return kColorNone;
  // The stored colour loses its top byte; the previous colour is returned.
  return std::exchange(dc->text, color & 0x00FFFFFF);
}
Color GetTextColor(const DeviceContext* dc) {
  return dc ? dc->text : kColorNone;
}
Color SetBackgroundColor(DeviceContext* dc, Color color) {
  if (!CheckDC(dc, "SetBackgroundColor")) return kColorNone;
  return std::exchange(dc->background, color & 0x00FFFFFF);
}
Color GetBackgroundColor(const DeviceContext* dc) {
  return dc ? dc->background : kColorNone;
}
int32_t SetBackgroundMode(DeviceContext* dc, int32_t mode) {
  if (!CheckDC(dc, "SetBackgroundMode")) return 0;
  // An unknown mode returns 0 and leaves the current mode in place.
  if (mode != kBackgroundTransparent && mode != kBackgroundOpaque) return 0;
  return std::exchange(dc->backgroundMode, mode);
}
int32_t GetBackgroundMode(const DeviceContext* dc) {
  return dc ? dc->backgroundMode : 0;
}
int32_t SetStretchMode(DeviceContext* dc, int32_t mode) {
  if (!CheckDC(dc, "SetStretchMode")) return 0;
  // Accepts any value from kStretchBlackOnWhite through kStretchColorOnColor, and returns 0 for
  // others without changing the mode.
  if (mode < kStretchBlackOnWhite || mode > kStretchColorOnColor) return 0;
  return std::exchange(dc->stretchMode, mode);
}
int32_t GetStretchMode(const DeviceContext* dc) {
  return dc ? dc->stretchMode : 0;
}
Font* SelectFont(DeviceContext* dc, Font* font) {
  if (!CheckDC(dc, "SelectFont")) return nullptr;
  return std::exchange(dc->font, font);
}
Font* GetSelectedFont(const DeviceContext* dc) {
  return dc ? dc->font : nullptr;
}

bool SelectClipRegion(DeviceContext* dc, const Region* region) {
  if (!CheckDC(dc, "SelectClipRegion")) return false;
  // The old clip is freed even when region is null, which removes clipping.
  if (dc->userClip) DeleteRegion(dc->userClip);
  dc->userClip = nullptr;
  if (region) {
    dc->userClip = CreateEmptyRegion();
    // The caller's region is copied, so the caller keeps ownership of it and may change or delete
    // it afterwards.
    CombineRegions(dc->userClip, region, nullptr, RegionOperation::kCopy);
  }
  return true;
}

bool IntersectClipRectangle(DeviceContext* dc, const Rect& rect) {
  if (!CheckDC(dc, "IntersectClipRectangle")) return false;
  Region* limit = CreateRectangleRegion(rect);
  if (dc->userClip) {
    // Later calls narrow the clip in place; the rectangle's temporary region is then freed.
    CombineRegions(dc->userClip, dc->userClip, limit, RegionOperation::kAnd);
    DeleteRegion(limit);
  } else {
    // The first call makes the rectangle itself the clip, taking ownership of the new region.
    dc->userClip = limit;
  }
  return true;
}

bool GetClipBox(const DeviceContext* dc, Rect* box) {
  if (!CheckDC(dc, "GetClipBox") || !box) return false;
  // The union of every drawable piece, back in context coordinates. Example: origin (10, 20) and
  // one piece {10, 20, 110, 70} give {0, 0, 100, 50}.
  Rect all;
  for (const Rect& r : ClipRects(dc)) all = UniteRectangles(all, r);
  *box = IsRectangleEmpty(all) ? Rect{}
                               : Rect{all.left - dc->origin.x, all.top - dc->origin.y,
                                      all.right - dc->origin.x, all.bottom - dc->origin.y};
  // False with an all-zero box when nothing can be drawn.
  return !IsRectangleEmpty(all);
}

int32_t GetDeviceBitsPerPixel(const DeviceContext*) {
  return GetDisplayDepth();
}

int32_t GetVerticalPixelsPerInch(const DeviceContext*) {
  // A fixed value, whatever the context.
  return 96;
}

// --- Blits ------------------------------------------------------------------

bool BlitBits(DeviceContext* destination, int32_t x, int32_t y, int32_t width, int32_t height,
              DeviceContext* source, int32_t sourceX, int32_t sourceY, uint32_t operation) {
  // Checks run in order: destination, operation, source, extent. So a zero-sized blit with a bad
  // operation still fails.
  if (!CheckDC(destination, "BlitBits") || !destination->bitmap) return false;
  if (!KnownOperation(operation)) {
    Trace("BlitBits called with an unknown raster operation\n");
    return false;
  }
  // Whiteness and blackness ignore source entirely; it may be null.
  bool needsSource = NeedsSource(operation);
  if (needsSource && (!CheckDC(source, "BlitBits") || !source->bitmap)) return false;
  // An empty extent succeeds without drawing.
  if (width <= 0 || height <= 0) return true;
  // dx, dy and sx, sy are bitmap coordinates.
  int32_t dx = x + destination->origin.x, dy = y + destination->origin.y;
  if (needsSource) {
    int32_t sx = sourceX + source->origin.x, sy = sourceY + source->origin.y;
    // Only the part of the source inside its bitmap is copied.
    int32_t left = std::max(0, -sx), top = std::max(0, -sy);
    // Example: sx = -5, width 20, source width 10 gives left 5 and right 15. So destination
    // columns dx + 5 to dx + 15 take source columns 0 to 10.
    int32_t right = std::min(width, source->bitmap->width - sx);
    int32_t bottom = std::min(height, source->bitmap->height - sy);
    if (right <= left || bottom <= top) return true;
    Rect area{dx + left, dy + top, dx + right, dy + bottom};
    // Adding the offset to a destination bitmap coordinate gives its source bitmap coordinate,
    // which is how FastBlit and the lambdas below use it.
    int32_t offsetX = sx - dx, offsetY = sy - dy;
    // The fast path is tried first; when it declines, Transfer draws the same pixels.
    if (FastBlit(destination, area, source, offsetX, offsetY, operation)) return true;
    Transfer(
        destination, area, source, [offsetX](int32_t px) { return px + offsetX; },
        [offsetY](int32_t py) { return py + offsetY; }, operation);
  } else {
    // No source: the destination stands in for it, and Transfer never reads it because no
    // converter is built.
    Rect area{dx, dy, dx + width, dy + height};
    Transfer(
        destination, area, destination, [](int32_t px) { return px; },
        [](int32_t py) { return py; }, operation);
  }
  return true;
}

bool StretchBits(DeviceContext* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 DeviceContext* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                 int32_t sourceHeight, uint32_t operation) {
  // Equal positive extents are a plain blit and take its fast paths.
  if (width == sourceWidth && height == sourceHeight && width > 0 && height > 0) {
    return BlitBits(destination, x, y, width, height, source, sourceX, sourceY, operation);
  }
  if (!CheckDC(destination, "StretchBits") || !destination->bitmap) return false;
  if (!KnownOperation(operation)) {
    Trace("StretchBits called with an unknown raster operation\n");
    return false;
  }
  // Without a source there is nothing to stretch, so the fill goes through BlitBits.
  if (!NeedsSource(operation)) {
    return BlitBits(destination, x, y, width, height, nullptr, 0, 0, operation);
  }
  if (!CheckDC(source, "StretchBits") || !source->bitmap) return false;
  // An empty extent on either side succeeds without drawing.
  if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return true;
  // A negative extent mirrors: normalise to positive extents and flags.
  bool mirrorX = (width < 0) != (sourceWidth < 0);
  bool mirrorY = (height < 0) != (sourceHeight < 0);
  // Example: x = 10, width = -4 becomes x = 7, width = 4, covering columns 7 to 10. Mirroring
  // happens only when exactly one side of a pair is negative.
  if (width < 0) {
    x += width + 1;
    width = -width;
  }
  if (height < 0) {
    y += height + 1;
    height = -height;
  }
  if (sourceWidth < 0) {
    sourceX += sourceWidth + 1;
    sourceWidth = -sourceWidth;
  }
  if (sourceHeight < 0) {
    sourceY += sourceHeight + 1;
    sourceHeight = -sourceHeight;
  }
  // After normalising, dx, dy and sx, sy are the top-left corners in bitmap coordinates.
  int32_t dx = x + destination->origin.x, dy = y + destination->origin.y;
  int32_t sx = sourceX + source->origin.x, sy = sourceY + source->origin.y;
  const Bitmap& s = *source->bitmap;
  // Nearest-lower sampling: destination offset i takes source offset i × sourceWidth / width, in
  // 64 bits so the product cannot overflow. Width 4 from 2 gives 0, 0, 1, 1; mirrored, it gives 1,
  // 1, 0, 0.
  auto mapX = [=](int32_t px) {
    int64_t i = px - dx;
    if (mirrorX) i = width - 1 - i;
    return sx + static_cast<int32_t>(i * sourceWidth / width);
  };
  auto mapY = [=](int32_t py) {
    int64_t i = py - dy;
    if (mirrorY) i = height - 1 - i;
    return sy + static_cast<int32_t>(i * sourceHeight / height);
  };
  // Limit the destination to pixels whose source lies inside the bitmap.
  Rect area{dx, dy, dx + width, dy + height};
  while (area.left < area.right && (mapX(area.left) < 0 || mapX(area.left) >= s.width)) ++area.left;
  // Trimming from each end until the mapped column is inside the source leaves only pixels
  // Transfer can read.
  while (area.right > area.left && (mapX(area.right - 1) < 0 || mapX(area.right - 1) >= s.width))
    --area.right;
  while (area.top < area.bottom && (mapY(area.top) < 0 || mapY(area.top) >= s.height)) ++area.top;
  while (area.bottom > area.top && (mapY(area.bottom - 1) < 0 || mapY(area.bottom - 1) >= s.height))
    --area.bottom;
  // Nothing of the source falls inside its bitmap.
  if (IsRectangleEmpty(area)) return true;
  // The mapping is monotonic, so the ends bound every pixel in between.
  Transfer(destination, area, source, mapX, mapY, operation);
  return true;
}

// --- Fills and pixels -------------------------------------------------------

bool FillRectangle(DeviceContext* dc, const Rect& rect, Color color) {
  if (!CheckDC(dc, "FillRectangle") || !dc->bitmap) return false;
  // The colour is converted once and every pixel gets the same value.
  Target target(dc, dc->bitmap);
  uint32_t value = target.ValueOf(color);
  // The rectangle is in context coordinates; origin moves it into bitmap coordinates.
  Rect area{rect.left + dc->origin.x, rect.top + dc->origin.y, rect.right + dc->origin.x,
            rect.bottom + dc->origin.y};
  for (const Rect& clip : ClipRects(dc)) {
    Rect piece = IntersectRectangles(clip, area);
    if (IsRectangleEmpty(piece)) continue;
    for (int32_t y = piece.top; y < piece.bottom; ++y) {
      for (int32_t x = piece.left; x < piece.right; ++x) WriteValue(*dc->bitmap, x, y, value);
    }
    NoteDrawn(dc, piece);
  }
  return true;
}

namespace {

// Rebuilds the clip pieces on every call, which costs a region query per pixel when a user clip is
// set.
bool InsideClip(const DeviceContext* dc, int32_t x, int32_t y) {
  for (const Rect& r : ClipRects(dc)) {
    if (RectangleContains(r, {x, y})) return true;
  }
  return false;
}

}  // namespace

Color GetDevicePixel(const DeviceContext* dc, int32_t x, int32_t y) {
  if (!dc || !dc->bitmap) return kColorNone;
  x += dc->origin.x;
  y += dc->origin.y;
  // Pixels outside the clip or outside the bitmap read as kColorNone.
  if (!InsideClip(dc, x, y)) return kColorNone;
  Target target(dc, dc->bitmap);
  // A monochrome pixel reads back as black or white; a palette pixel reads back as its entry's
  // colour.
  return target.ColorOf(ReadValue(*dc->bitmap, x, y));
}

bool SetDevicePixel(DeviceContext* dc, int32_t x, int32_t y, Color color) {
  if (!CheckDC(dc, "SetDevicePixel") || !dc->bitmap) return false;
  x += dc->origin.x;
  y += dc->origin.y;
  if (!InsideClip(dc, x, y)) return false;
  Target target(dc, dc->bitmap);
  WriteValue(*dc->bitmap, x, y, target.ValueOf(color));
  // Only the one pixel is marked as drawn.
  NoteDrawn(dc, {x, y, x + 1, y + 1});
  return true;
}

bool DrawCoverage(DeviceContext* dc, int32_t x, int32_t y, const uint8_t* coverage, int32_t width,
                  int32_t height, int32_t pitch, Color color) {
  if (!CheckDC(dc, "DrawCoverage") || !dc->bitmap) return false;
  // An empty extent succeeds before the mask is checked, so it may then be null.
  if (width <= 0 || height <= 0) return true;
  // pitch is in bytes of coverage per row and must cover the width.
  if (!coverage || pitch < width) {
    Trace("DrawCoverage called without a coverage mask\n");
    return false;
  }
  Target target(dc, dc->bitmap);
  color &= 0x00FFFFFF;
  // The colour for fully covered pixels, converted once.
  uint32_t full = target.ValueOf(color);
  int32_t dx = x + dc->origin.x, dy = y + dc->origin.y;
  Rect area{dx, dy, dx + width, dy + height};
  for (const Rect& clip : ClipRects(dc)) {
    Rect piece = IntersectRectangles(clip, area);
    if (IsRectangleEmpty(piece)) continue;
    for (int32_t py = piece.top; py < piece.bottom; ++py) {
      // Clip pieces lie inside area, so py - dy and px - dx index within the mask.
      const uint8_t* row = coverage + static_cast<size_t>(py - dy) * pitch;
      for (int32_t px = piece.left; px < piece.right; ++px) {
        uint32_t a = row[px - dx];
        // Uncovered pixels are left untouched and are not read.
        if (a == 0) continue;
        // Monochrome cannot blend, so coverage of 128 or more sets the pixel and less leaves it.
        // Full coverage writes without reading the pixel.
        if (a == 255 || dc->bitmap->monochrome) {
          if (a >= 128) WriteValue(*dc->bitmap, px, py, full);
          continue;
        }
        // Partial coverage reads the pixel's colour back and mixes it towards the colour, then
        // converts the mix to the nearest value.
        Color under = target.ColorOf(ReadValue(*dc->bitmap, px, py));
        auto blend = [a](int d, int s) {
          // Integer steps that truncate toward zero. Under 0, colour 255, coverage 128 gives 128.
          // Under 200, colour 0, coverage 64 gives 150.
          return static_cast<uint8_t>(d + static_cast<int>(a) * (s - d) / 255);
        };
        Color mixed = MakeColor(blend(ColorRed(under), ColorRed(color)),
                                blend(ColorGreen(under), ColorGreen(color)),
                                blend(ColorBlue(under), ColorBlue(color)));
        WriteValue(*dc->bitmap, px, py, target.ValueOf(mixed));
      }
    }
    NoteDrawn(dc, piece);
  }
  return true;
}

// --- Palettes ---------------------------------------------------------------

int32_t GetDisplayDepth() {
  // Read once from the environment, on first call, and fixed for the rest of the run.
  static const int32_t depth = [] {
    const char* text = std::getenv("VORLAN_DISPLAY_DEPTH");
    // Unset means 16 without a trace. Text that is not a number reads as 0 and falls to the check
    // below.
    int32_t value = text ? std::atoi(text) : 16;
    if (value != 8 && value != 16 && value != 24 && value != 32) {
      if (text) WriteTrace("VORLAN_DISPLAY_DEPTH is not 8, 16, 24 or 32: using 16\n");
      value = 16;
    }
    return value;
  }();
  return depth;
}

int32_t GetSystemPaletteEntries(int32_t start, int32_t count, PaletteColor* entries) {
  if (!entries || start < 0 || count < 0) return 0;
  // Copies from the fixed system table, not from the realised display colours.
  int32_t copied = std::max(0, std::min(count, 256 - start));
  std::copy_n(SystemPalette().begin() + start, copied, entries);
  return copied;
}

Palette* CreatePalette(const PaletteColor* entries, int32_t count) {
  // 1 to 256 entries are accepted and copied, so the caller's array may be freed afterwards.
  if (!entries || count <= 0 || count > 256) {
    Trace("CreatePalette called with a bad entry count\n");
    return nullptr;
  }
  auto* palette = new Palette;
  palette->entries.assign(entries, entries + count);
  return palette;
}

bool DeletePalette(Palette* palette) {
  if (!palette) return false;
  // A palette selected anywhere, counted by selections, cannot be deleted.
  if (palette->selections > 0) {
    Trace("DeletePalette called for a palette still selected into a device context\n");
    return false;
  }
  delete palette;
  return true;
}

int32_t GetPaletteColors(const Palette* palette, int32_t start, int32_t count,
                         PaletteColor* entries) {
  if (!palette || !entries || start < 0 || count < 0) return 0;
  int32_t size = static_cast<int32_t>(palette->entries.size());
  int32_t copied = std::max(0, std::min(count, size - start));
  std::copy_n(palette->entries.begin() + start, copied, entries);
  return copied;
}

Palette* SelectPalette(DeviceContext* dc, Palette* palette) {
  if (!CheckDC(dc, "SelectPalette")) return nullptr;
  // Selecting the palette that is already selected decrements then increments, leaving its count
  // unchanged. Null deselects.
  Palette* previous = dc->palette;
  if (previous) --previous->selections;
  dc->palette = palette;
  if (palette) ++palette->selections;
  return previous;
}

int32_t RealizePalette(DeviceContext* dc) {
  if (!CheckDC(dc, "RealizePalette") || !dc->palette) return 0;
  // The screen context is never released: a palette left selected there
  // could never be deleted. The display keeps the colours.
  Palette* palette = dc->palette;
  // The pointer saved above is still realised after this deselection.
  if (dc->kind == DeviceContext::Kind::kScreen) SelectPalette(dc, nullptr);
  // Other display depths keep no realised table and report 0 changes. The screen context has still
  // been deselected.
  if (GetDisplayDepth() != 8) return 0;
  int32_t changed = 0;
  {
    DisplayState& display = Display();
    std::lock_guard<std::mutex> lock(display.mutex);
    // Entries are written from index 0, with at most 256 of them. Realised entries past the
    // palette's length keep their colours.
    for (size_t i = 0; i < palette->entries.size() && i < 256; ++i) {
      const PaletteColor& e = palette->entries[i];
      PaletteQuad quad{e.blue, e.green, e.red, 0};
      // Counting only real changes lets a repeated realisation of the same palette return 0 and
      // skip the listener.
      if (std::memcmp(&quad, &display.realised[i], sizeof quad) != 0) {
        display.realised[i] = quad;
        ++changed;
      }
    }
  }
  graphics_detail::DisplayPaletteListener listener =
      displayPaletteListener.load(std::memory_order_acquire);
  // Called after the lock is released, so the listener may read the realised entries without
  // deadlock.
  if (changed && listener) listener();
  return changed;
}

int32_t GetRealizedPaletteEntries(int32_t start, int32_t count, PaletteColor* entries) {
  if (!entries || start < 0 || count < 0) return 0;
  DisplayState& display = Display();
  std::lock_guard<std::mutex> lock(display.mutex);
  // Clamped to the 256 realised entries, like GetSystemPaletteEntries.
  int32_t copied = std::max(0, std::min(count, 256 - start));
  for (int32_t i = 0; i < copied; ++i) {
    const PaletteQuad& q = display.realised[start + i];
    // The quad's colour goes back to red-first order with the flag byte 0.
    entries[i] = {q.red, q.green, q.blue, 0};
  }
  return copied;
}

// --- What the window module uses --------------------------------------------

namespace graphics_detail {

std::shared_ptr<Bitmap> CreateSurface(int32_t width, int32_t height) {
  int32_t depth = GetDisplayDepth();
  // Dimensions are clamped into 0 to 32768, so only allocation failure returns null.
  std::unique_ptr<Bitmap> bitmap =
      NewBitmap(std::clamp(width, 0, kMaxDimension), std::clamp(height, 0, kMaxDimension), depth);
  if (!bitmap) return nullptr;
  // On an 8-bit display the picture's colours are the realised display palette, read through
  // TableOf.
  bitmap->displayPalette = depth == 8;
  // Shared so that a window context created on it keeps it alive through keep.
  return std::shared_ptr<Bitmap>(bitmap.release());
}

void CopySurface(Bitmap* destination, const Bitmap* source) {
  // Different depths are left alone; only same-layout bytes can be copied.
  if (!destination || !source || destination->depth != source->depth) return;
  // The rows and bytes both bitmaps have, so a resized picture keeps its top-left part.
  int32_t rows = std::min(destination->height, source->height);
  size_t bytes = static_cast<size_t>(std::min(destination->pitch, source->pitch));
  for (int32_t y = 0; y < rows; ++y) {
    std::memcpy(destination->pixels.get() + static_cast<size_t>(y) * destination->pitch,
                source->pixels.get() + static_cast<size_t>(y) * source->pitch, bytes);
  }
}

DeviceContext* CreateWindowContext(std::shared_ptr<Bitmap> surface, Point origin,
                                   std::vector<Rect> clip) {
  auto* dc = new DeviceContext;
  dc->kind = DeviceContext::Kind::kWindow;
  dc->bitmap = surface.get();
  // Holds a share in the picture so bitmap stays valid until DestroyWindowContext.
  dc->keep = std::move(surface);
  dc->origin = origin;
  // Drawing is limited to clip, which is given in bitmap coordinates. An empty clip allows
  // nothing.
  dc->windowClipped = true;
  dc->windowClip = std::move(clip);
  return dc;
}

bool DestroyWindowContext(DeviceContext* dc, Rect* drawn) {
  if (!dc || dc->kind != DeviceContext::Kind::kWindow) return false;
  // All zeros when nothing was drawn, otherwise the bounding box in bitmap coordinates.
  if (drawn) *drawn = dc->drawn;
  // Selected palettes are released, as DeleteMemoryDC does, so they can still be deleted.
  if (dc->palette) --dc->palette->selections;
  if (dc->userClip) DeleteRegion(dc->userClip);
  delete dc;
  return true;
}

bool ReadColors(const Bitmap* bitmap, const Rect& area, uint32_t* pixels, int32_t pitch) {
  if (!bitmap || !pixels) return false;
  // One snapshot of the colours serves the whole area.
  ColorTable table = TableOf(*bitmap);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    // pitch counts uint32_t values per output row, not bytes.
    uint32_t* out = pixels + static_cast<size_t>(y - area.top) * pitch;
    for (int32_t x = area.left; x < area.right; ++x) {
      // Area may reach outside the bitmap: those pixels come out as 0, with even the top byte
      // clear.
      if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) {
        out[x - area.left] = 0;
        continue;
      }
      uint32_t value = ReadValue(*bitmap, x, y);
      Color color;
      if (bitmap->monochrome) {
        color = value ? 0xFFFFFF : 0;
      } else if (bitmap->depth <= 8) {
        // A palette value is at most 255, so it always indexes inside the 256-entry table.
        color = QuadColor(table.entries[value]);
      } else {
        color = TrueColorOf(bitmap->depth, value);
      }
      // Every pixel inside the bitmap gets 0xFF in its top byte, above red, green and blue from
      // high to low.
      out[x - area.left] = 0xFF000000u | (static_cast<uint32_t>(ColorRed(color)) << 16) |
                           (static_cast<uint32_t>(ColorGreen(color)) << 8) | ColorBlue(color);
    }
  }
  return true;
}

}  // namespace graphics_detail
