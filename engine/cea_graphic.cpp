// Graphic: construction, image parsing, pixels, palette, translucency,
// selection, saving and the debugging window. Drawing lives in cea_draw.cpp.
//
// Index
//   Helpers            little-endian fields, the bitmap header
//   Construction       constructors, parsing, blank graphics, destruction
//   Shape              size and rectangles
//   Pixels             values, colours, the DC
//   Translucency       modes, opacity maps, selection
//   Palette            entries and the rebuild
//   Saving             bitmap files
//   ShowGraphic        the debugging window

#include "engine/cea_graphic.h"

#include <algorithm>
#include <cstring>

#include "engine/cea_main.h"
#include "engine/cea_palette.h"
#include "engine/cea_psp.h"
#include "engine/cea_sprite.h"
#include "engine/internal/cea_graphic_pixels.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "foundation/tl_string.h"
#include "platform/window.h"

// ============================================================================
// Helpers
// ============================================================================

namespace {

// The file header is 14 bytes: 'BM', a 32-bit file size, a 32-bit zero for the two reserved
// fields, and the 32-bit offset of the pixels. Parse and the file-handle constructor skip it, and
// Save writes it.
constexpr uint32_t kFileHeaderSize = 14;
// DecodeInfoHeader reads every field at a fixed offset from 0 to 36 inside these 40 bytes, and
// EncodeInfoHeader writes them back the same way.
constexpr uint32_t kInfoHeaderSize = 40;
// There are three 32-bit masks, red then green then blue. They follow the information header of a
// 16- or 32-bit section that uses bit-field compression.
constexpr uint32_t kChannelMaskBytes = 12;
// The platform's limit on a bitmap's width and height.
constexpr int32_t kMaxDimension = 1 << 15;
// The length counts only the 25 characters of text and not the terminating zero, so Parse compares
// just the text at the start of the data.
constexpr char kPspSignature[] = "Paint Shop Pro Image File";
constexpr uint32_t kPspSignatureLength = 25;

// Bytes are read low byte first, whatever the host's byte order. For example, {0x34, 0x12} gives
// 0x1234.
uint16_t Get16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Four bytes are read low byte first. For example, {0x78, 0x56, 0x34, 0x12} gives 0x12345678.
uint32_t Get32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Returns the position just past the two bytes written, so calls can be chained along a buffer the
// way EncodeInfoHeader does.
uint8_t* Put16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  return out + 2;
}

// Writes the low half and then the high half, which puts all four bytes in little-endian order.
uint8_t* Put32(uint8_t* out, uint32_t value) {
  out = Put16(out, value & 0xFFFF);
  return Put16(out, value >> 16);
}

// The 40-byte information header as stored in a file.
BitmapInfoHeader DecodeInfoHeader(const uint8_t* bytes) {
  // Each field is decoded on its own, so the result does not depend on the struct's padding or on
  // the host's byte order.
  BitmapInfoHeader header;
  header.size = Get32(bytes);
  header.width = static_cast<int32_t>(Get32(bytes + 4));
  header.height = static_cast<int32_t>(Get32(bytes + 8));
  header.planes = Get16(bytes + 12);
  header.bitCount = Get16(bytes + 14);
  header.compression = Get32(bytes + 16);
  header.imageSize = Get32(bytes + 20);
  header.xPixelsPerMeter = static_cast<int32_t>(Get32(bytes + 24));
  header.yPixelsPerMeter = static_cast<int32_t>(Get32(bytes + 28));
  header.colorsUsed = Get32(bytes + 32);
  header.colorsImportant = Get32(bytes + 36);
  return header;
}

// Mirrors DecodeInfoHeader and returns the position just past the 40 bytes.
uint8_t* EncodeInfoHeader(const BitmapInfoHeader& header, uint8_t* out) {
  out = Put32(out, header.size);
  out = Put32(out, static_cast<uint32_t>(header.width));
  out = Put32(out, static_cast<uint32_t>(header.height));
  out = Put16(out, header.planes);
  out = Put16(out, header.bitCount);
  out = Put32(out, header.compression);
  out = Put32(out, header.imageSize);
  out = Put32(out, static_cast<uint32_t>(header.xPixelsPerMeter));
  out = Put32(out, static_cast<uint32_t>(header.yPixelsPerMeter));
  out = Put32(out, header.colorsUsed);
  return Put32(out, header.colorsImportant);
}

// These are the only depths accepted. Any other bit count makes Parse and the file-handle
// constructor give up, and makes MakeBlank fail.
bool ValidDepth(int32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
         depth == 32;
}

// The channel masks that follow the header of a 16- or 32-bit bitmap.
void WriteChannelMasks(int32_t depth, uint8_t* out) {
  // For 16 bits the masks give 5 bits each to red (bits 10–14), green (5–9) and blue (0–4). For 32
  // bits each channel gets 8 bits as 0x00RRGGBB. These are the packings that ColorToValue and
  // ValueToColor assume.
  if (depth == 16) {
    out = Put32(out, 0x7C00);
    out = Put32(out, 0x03E0);
    Put32(out, 0x001F);
  } else {
    out = Put32(out, 0x00FF0000);
    out = Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
  }
}

uint32_t PixelMaskOf(int32_t depth) {
  // Gives the mask of bits a pixel value may use, for example 15 for depth 4. Depth 32 is handled
  // apart because 1u << 32 is undefined.
  return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
}

Color QuadToColor(const PaletteQuad& quad) {
  // PaletteQuad stores blue, green, red in that order, so the channels are picked by name rather
  // than by position.
  return MakeColor(quad.red, quad.green, quad.blue);
}

}  // namespace

// ============================================================================
// Construction
// ============================================================================

void Graphic::Clear() {
  // Resets the object to an empty, invalid root. The destructor calls this too, so every field is
  // put back to this state.
  valid = 0;
  isChild = 0;
  m.NotChild = NotChildPart{};
  // Set after the value-initialisation, which would otherwise leave the opacity at zero.
  m.NotChild.translucency.opacity = kDefaultOpacity;
  // A graphic without a transparent colour draws every pixel; the masks are
  // made for no colour yet.
  m.NotChild.transparentColor = kColorNone;
  m.NotChild.maskedColor = kColorNone;
}

// Logs the operation's name and the object's address for an invalid graphic, so a call on a
// destroyed object leaves a trace instead of reading freed state.
bool Graphic::CheckValid(const char* operation) const {
  if (valid) return true;
  DebugTrace("%s called on invalid graphic (0x%08lX)", operation, this);
  return false;
}

// valid is set before anything is read. A file that cannot be opened or parsed still gives a valid
// graphic, just one with no bitmap and a size of 0 × 0.
Graphic::Graphic(const TCHAR* fileName, Color transparent, Sprite* sprite) {
  Clear();
  valid = 1;
  FileHandle file =
      fileName ? OpenFile(fileName, FileAccess::Read, FileCreation::OpenExisting) : kInvalidFile;
  if (file == kInvalidFile) return;
  int64_t size = GetFileSize(file);
  // Empty files and files too large for a single 32-bit read are skipped.
  if (size > 0 && size <= INT32_MAX) {
    uint32_t cbData = static_cast<uint32_t>(size);
    auto* data = static_cast<uint8_t*>(MEM_ALLOC(cbData, "cbData"));
    uint32_t done = 0;
    // Parse is given the count actually read, so a short read is judged on the bytes that arrived.
    if (data && ReadFile(file, data, cbData, &done)) Parse(data, done, transparent, sprite);
    if (data) MEM_FREE(data);
  }
  CloseFile(file);
}

// Reads one bitmap starting at the file's current position and leaves the position just past the
// bytes it read.
Graphic::Graphic(FileHandle file, Color transparent, Sprite* sprite) {
  Clear();
  valid = 1;
  uint8_t start[2];
  uint32_t done = 0;
  // The first two bytes show whether a file header comes before the information header.
  if (!ReadFile(file, start, 2, &done) || done != 2) return;
  // The file header says nothing the information header does not.
  if (start[0] == 'B' && start[1] == 'M') {
    // Skips the remaining 12 bytes of the file header.
    if (SeekFile(file, kFileHeaderSize - 2, FileOrigin::Current) < 0) return;
  } else if (SeekFile(file, -2, FileOrigin::Current) < 0) {
    return;
  }
  uint8_t info[kInfoHeaderSize];
  if (!ReadFile(file, info, kInfoHeaderSize, &done) || done != kInfoHeaderSize) return;
  // After peeking at the information header, the code steps back so that the whole block, header
  // included, is read into data for Parse. The header starts with its size field rather than 'BM',
  // so Parse takes it from offset 0.
  int64_t position = SeekFile(file, -static_cast<int64_t>(kInfoHeaderSize), FileOrigin::Current);
  int64_t fileSize = GetFileSize(file);
  // A position past the end of the file would make the subtraction below negative.
  if (position < 0 || fileSize < position) return;
  BitmapInfoHeader header = DecodeInfoHeader(info);
  int32_t depth = header.bitCount;
  // These are the same bounds that Parse applies, so nothing huge is allocated on the strength of
  // the header alone.
  if (!ValidDepth(depth) || header.width <= 0 || header.width > kMaxDimension ||
      header.height == 0 || header.height < -kMaxDimension || header.height > kMaxDimension) {
    return;
  }
  // A negative height marks a top-down bitmap, and its absolute value is the row count.
  uint64_t rows = static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
  // The size is the header, plus a full palette of 2^depth four-byte entries for depths up to 8,
  // plus every row. For example, an 8-bit image needs 40 + 1024 bytes plus its rows.
  uint64_t wanted = kInfoHeaderSize + (depth <= 8 ? 4ull << depth : 0) +
                    rows * static_cast<uint64_t>(BitmapPitch(header.width, depth));
  // What the header claims is read only as far as the file goes.
  uint64_t cbData = std::min<uint64_t>(wanted, static_cast<uint64_t>(fileSize - position));
  // The block must fit in a single 32-bit read.
  if (cbData > UINT32_MAX) return;
  auto* data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(cbData), "cbData"));
  if (!data) return;
  // If the file ended before the rows the header claims, done is short and Parse's own row check
  // refuses the data.
  if (ReadFile(file, data, static_cast<uint32_t>(cbData), &done)) {
    Parse(data, done, transparent, sprite);
  }
  if (data) MEM_FREE(data);
}

// The bytes are only read. Parse copies the pixels into the section it creates, so the caller
// keeps ownership of data.
Graphic::Graphic(const uint8_t* data, uint32_t size, Color transparent, Sprite* sprite) {
  Clear();
  valid = 1;
  if (data) Parse(data, size, transparent, sprite);
}

Graphic::Graphic(ResourceModule module, ResourceName name, Color transparent, Sprite* sprite) {
  Clear();
  valid = 1;
  // Three resource types are tried in turn, and the first one found is used. Parse accepts the
  // data with or without a file header.
  ResourceHandle resource = FindResource(module, kResourceTypeBitmap, name);
  if (!resource) resource = FindResource(module, "GRAPHIC", name);
  if (!resource) resource = FindResource(module, "PSP", name);
  if (!resource) return;
  const uint8_t* data = LoadResourceData(resource);
  // The resource data belongs to the module and is not freed here.
  if (data) Parse(data, GetResourceSize(resource), transparent, sprite);
}

// A null palette lets MakeBlank choose the default table for the depth.
Graphic::Graphic(int32_t width, int32_t height, int32_t depth, const PaletteQuad* palette) {
  Clear();
  valid = 1;
  MakeBlank(width, height, depth, palette);
}

Graphic::Graphic(int32_t width, int32_t height, int32_t depth, PaletteGroup* group) {
  Clear();
  valid = 1;
  // The depth is resolved here rather than in MakeBlank, so the group's palette is used whenever
  // the display's depth is 8 bits or less.
  if (depth == 0) depth = GetDisplay()->depth;
  PaletteQuad quads[256];
  const PaletteQuad* palette = nullptr;
  if (group && depth <= 8) {
    for (int32_t i = 0; i < 256; ++i) {
      // The group's entries are reordered into the quad's blue-green-red order. All 256 are
      // converted, and MakeBlank copies only the 2^depth it needs.
      quads[i] = {group->palette[i].blue, group->palette[i].green, group->palette[i].red, 0};
    }
    palette = quads;
  }
  // The graphic joins the group only when its bitmap exists.
  if (!MakeBlank(width, height, depth, palette) || !group) return;
  if (group->Open()) {
    group->Add(this, true);
    group->Close();
  }
}

// The rectangle is given in the parent's own coordinates and is cut down to the parent's extent. A
// null rect means the whole parent.
Graphic::Graphic(Graphic* parent, const Rect* rect) {
  Clear();
  valid = 1;
  if (!parent || !parent->valid) return;
  // A child of a child is a child of the root, so that no child ever
  // depends on another child staying alive.
  Rect within;
  // GetRect gives the parent's extent starting at (0, 0), whether the parent is a root or a child.
  parent->GetRect(&within);
  if (rect) within = IntersectRectangles(within, *rect);
  Graphic* root = parent;
  // The parent's offset in the root is added. For example, a parent at (10, 20) in its root and a
  // request of (5, 5, 15, 15) give (15, 25, 25, 35) in root coordinates.
  if (parent->isChild) {
    root = parent->m.Child.parent;
    const Rect& outer = parent->m.Child.rect;
    within = {within.left + outer.left, within.top + outer.top, within.right + outer.left,
              within.bottom + outer.top};
  }
  // An empty intersection becomes a 0 × 0 child at the root's origin.
  if (IsRectangleEmpty(within)) within = {};
  NotChildPart& r = root->m.NotChild;
  uint32_t slot = 0;
  while (slot < r.childCount && r.children[slot]) ++slot;
  if (slot == r.childCount && !MEM_GROW(r.children, r.childCount, slot + 1, 4)) {
    // Unregistered, it would outlive its root unnoticed: it stays an empty root.
    return;
  }
  r.children[slot] = this;
  isChild = 1;
  // From here on the object is read through m.Child only, and every pixel, palette or translucency
  // call goes to the root.
  m.Child = ChildPart{root, within};
}

void Graphic::Parse(const uint8_t* data, uint32_t size, Color transparent, Sprite* sprite) {
  // The signature must be followed by at least one byte before the data is handed to ReadPspImage.
  if (size > kPspSignatureLength && std::memcmp(data, kPspSignature, kPspSignatureLength) == 0) {
    ReadPspImage(this, data, size, sprite, transparent);
    return;
  }
  if (size < kFileHeaderSize) return;
  uint32_t offset = data[0] == 'B' && data[1] == 'M' ? kFileHeaderSize : 0;
  // size is at least 14 here, and offset is 0 or 14, so the subtraction cannot wrap.
  if (size - offset < kInfoHeaderSize) return;
  BitmapInfoHeader header = DecodeInfoHeader(data + offset);
  int32_t depth = header.bitCount;
  // Sizes past the platform's limits would only fail later, after a huge
  // allocation; a plane count other than 1 names no layout of ours.
  if (!ValidDepth(depth) || header.planes != 1 || header.width <= 0 ||
      header.width > kMaxDimension || header.height == 0 || header.height < -kMaxDimension ||
      header.height > kMaxDimension) {
    return;
  }
  // The palette is always taken as the full 2^depth entries, whatever colorsUsed says. For
  // example, a 4-bit image gives 40 + 64 = 104 bytes.
  uint32_t cbHeader = kInfoHeaderSize + (depth <= 8 ? 4u << depth : 0);
  // The masks are not taken from the data. WriteChannelMasks supplies them, so a 16- or 32-bit
  // section always has the layout that ColorToValue and ValueToColor assume.
  uint32_t cbExtra = depth == 16 || depth == 32 ? kChannelMaskBytes : 0;
  if (size - offset < cbHeader) return;
  // Data that does not hold every pixel row makes no graphic: a few bytes
  // claiming 32768 × 32768 pixels must not cost gigabytes of blank pixels.
  int32_t rowCount = header.height < 0 ? -header.height : header.height;
  // The product is taken in 64 bits. At 32 bits per pixel, 32768 pixels make a row of 131072
  // bytes, and 32768 such rows come to exactly 2^32 bytes, which would wrap in 32 bits.
  uint64_t cbRows = static_cast<uint64_t>(BitmapPitch(header.width, depth)) * rowCount;
  // cbHeader has already been checked against size - offset, so this subtraction cannot wrap
  // either.
  if (size - offset - cbHeader < cbRows) return;
  auto* info = static_cast<uint8_t*>(MEM_ALLOC(cbHeader + cbExtra, "cbHeader + cbExtra"));
  if (!info) return;
  std::memcpy(info, data + offset, cbHeader);
  bool bottomUp = header.height > 0;
  // The section is always top-down, with a negative height, so that row y of the pixels starts at
  // bits + y × cbPitch. The flag remembers which order the data is stored in.
  if (bottomUp) header.height = -header.height;
  // The section is always described with the 40-byte header that this buffer holds.
  header.size = kInfoHeaderSize;
  if (depth <= 8) {
    // Every entry of the palette is in the data; the section takes them all.
    header.colorsUsed = 0;
  } else if (cbExtra) {
    header.compression = kCompressionBitFields;
    header.colorsUsed = 0;
    WriteChannelMasks(depth, info + kInfoHeaderSize);
  }
  // The adjusted header replaces the copied one. The palette that follows it in info stays as it
  // was copied.
  std::memcpy(info, &header, sizeof header);
  void* bits = nullptr;
  // The section allocates the pixel memory and returns its address in bits.
  Bitmap* bitmap = CreateBitmapSection(reinterpret_cast<const BitmapInfoHeader*>(info), &bits);
  if (!bitmap) {
    if (info) MEM_FREE(info);
    return;
  }
  NotChildPart& r = m.NotChild;
  r.bitmap = bitmap;
  r.bits = static_cast<uint8_t*>(bits);
  // The height is read back from the header, which was made negative above.
  r.bounds = {0, 0, header.width, -header.height};
  r.depth = depth;
  // The palette is copied out before info is freed.
  if (depth <= 8) std::memcpy(r.palette, info + kInfoHeaderSize, 4u << depth);
  r.cbPitch = BitmapPitch(header.width, depth);
  r.pixelMask = PixelMaskOf(depth);
  if (info) MEM_FREE(info);

  int32_t height = r.bounds.bottom;
  const uint8_t* rows = data + offset + cbHeader;
  // For example, with 3 rows, destination row 0 takes stored row 2 and row 2 takes stored row 0.
  if (bottomUp) {
    // The first stored row is the bottom one.
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(r.bits + static_cast<size_t>(y) * r.cbPitch,
                  rows + static_cast<size_t>(height - 1 - y) * r.cbPitch, r.cbPitch);
    }
  } else {
    // Top-down data already has the section's order, so all rows are copied in one block.
    std::memcpy(r.bits, rows, static_cast<size_t>(cbRows));
  }
  // The transparent colour is stored only once a bitmap exists, and it is kept exactly as given,
  // unlike in SetTransparency.
  r.transparentColor = transparent;
}

// Only a root can be rebuilt. On any failure after the old state is released, the graphic is left
// valid but with no bitmap.
bool Graphic::MakeBlank(int32_t width, int32_t height, int32_t depth, const PaletteQuad* palette) {
  if (!valid || isChild) return false;
  NotChildPart& r = m.NotChild;
  // An open DC still has the old bitmap selected, so the bitmap cannot be deleted under it.
  if (r.dcCount > 0) {
    DebugTrace("Graphic::MakeBlank called while the DC is open (0x%08lX)", this);
    return false;
  }
  // The old pixels go, and with them everything made from them.
  if (r.bitmap) DeleteBitmap(r.bitmap);
  if (r.maskBitmap) DeleteBitmap(r.maskBitmap);
  // The opacity map and the selection are sized to the old bounds, so they go too.
  if (r.translucency.opacityMap) MEM_FREE(r.translucency.opacityMap);
  if (r.selection) MEM_FREE(r.selection);
  r.bitmap = nullptr;
  r.bits = nullptr;
  r.maskBitmap = nullptr;
  r.maskedColor = kColorNone;
  r.rowCount = 0;
  if (r.rows) MEM_FREE(r.rows);
  r.rows = nullptr;
  r.translucency = {kTranslucencyNone, kDefaultOpacity, nullptr, 0, 0};
  r.selection = nullptr;
  r.cbSelection = 0;
  r.bounds = {};
  r.depth = 0;
  r.cbPitch = 0;
  r.pixelMask = 0;

  // Depth 0 asks for the display's depth.
  if (depth == 0) depth = GetDisplay()->depth;
  if (!ValidDepth(depth) || width <= 0 || height <= 0 || width > kMaxDimension ||
      height > kMaxDimension) {
    return false;
  }
  uint32_t colors = depth <= 8 ? 1u << depth : 0;
  // The buffer holds the header plus a full palette for 8 bits or less, plus three masks for 16
  // and 32 bits. A 24-bit section needs nothing after the header.
  uint32_t cbInfo = kInfoHeaderSize + (depth <= 8                   ? 4 * colors
                                       : depth == 16 || depth == 32 ? kChannelMaskBytes
                                                                    : 0);
  auto* info = static_cast<uint8_t*>(MEM_ALLOC(cbInfo, "cbInfo"));
  if (!info) return false;
  BitmapInfoHeader header;
  header.width = width;
  // A negative height gives a top-down section, the same as Parse gives.
  header.height = -height;
  header.planes = 1;
  header.bitCount = static_cast<uint16_t>(depth);
  header.compression = depth == 16 || depth == 32 ? kCompressionBitFields : kCompressionNone;
  header.imageSize = static_cast<uint32_t>(height) * BitmapPitch(width, depth);
  header.colorsUsed = colors;
  std::memcpy(info, &header, sizeof header);
  auto* table = reinterpret_cast<PaletteQuad*>(info + kInfoHeaderSize);
  if (depth <= 8) {
    // A caller's palette is copied as is, using only its first 2^depth entries.
    if (palette) {
      std::memcpy(table, palette, 4 * colors);
    } else if (depth == 1) {
      table[0] = {0, 0, 0, 0};
      table[1] = {255, 255, 255, 0};
    } else {
      // Other depths of 8 bits or less take the first 2^depth entries of the system palette,
      // reordered into quads.
      PaletteColor system[256];
      GetSystemPaletteEntries(0, static_cast<int32_t>(colors), system);
      for (uint32_t i = 0; i < colors; ++i) {
        table[i] = {system[i].blue, system[i].green, system[i].red, 0};
      }
    }
  } else if (depth != 24) {
    WriteChannelMasks(depth, info + kInfoHeaderSize);
  }
  void* bits = nullptr;
  Bitmap* bitmap = CreateBitmapSection(reinterpret_cast<const BitmapInfoHeader*>(info), &bits);
  if (bitmap) {
    r.bitmap = bitmap;
    r.bits = static_cast<uint8_t*>(bits);
    r.bounds = {0, 0, width, height};
    r.depth = depth;
    // Keeping a copy of the palette lets ColorToValue, ValueToColor and Save read it without
    // asking the section.
    if (depth <= 8) std::memcpy(r.palette, table, 4 * colors);
    r.cbPitch = BitmapPitch(width, depth);
    r.pixelMask = PixelMaskOf(depth);
  }
  if (info) MEM_FREE(info);
  return bitmap != nullptr;
}

Graphic::~Graphic() {
  // The mark is read and written through volatile accesses: a second
  // destruction is exactly the mistake it is there to catch, so the compiler
  // must not treat the final store as dead.
  if (!*static_cast<volatile int32_t*>(&valid)) {
    DebugTrace("Graphic 0x%08lX destroyed twice", this);
    return;
  }
  // A child only takes itself off its root's list and owns nothing else.
  if (isChild) {
    m.Child.parent->RemoveChild(this);
  } else {
    NotChildPart& r = m.NotChild;
    for (uint32_t i = 0; i < r.childCount; ++i) {
      Graphic* child = r.children[i];
      if (!child) continue;
      DebugTrace("Warning: freeing child graphic 0x%08lX when parent 0x%08lX destroyed", child,
                 this);
      // The slot is cleared before the delete, so the child's own RemoveChild call finds nothing
      // left to clear.
      r.children[i] = nullptr;
      MEM_DELETE(child);
    }
    if (r.children) MEM_FREE(r.children);
    r.children = nullptr;
    r.childCount = 0;
    // ReleaseRoot frees everything the root holds beyond its children.
    ReleaseRoot();
  }
  Clear();
  *static_cast<volatile int32_t*>(&valid) = 0;
}

void Graphic::ReleaseRoot() {
  NotChildPart& r = m.NotChild;
  // Leaves the palette group before anything else is released.
  if (r.paletteGroup) r.paletteGroup->Remove(this);
  r.translucency.mode = kTranslucencyNone;
  r.translucency.opacity = kDefaultOpacity;
  if (r.translucency.opacityMap) MEM_FREE(r.translucency.opacityMap);
  r.translucency.opacityMap = nullptr;
  if (r.runs) MEM_FREE(r.runs);
  if (r.rows) MEM_FREE(r.rows);
  r.runs = nullptr;
  r.rows = nullptr;
  r.runCount = r.rowCount = 0;
  // A DC left open by unmatched GetDC calls gets its previous object back before it is deleted, so
  // the bitmap is no longer selected when it is deleted below.
  if (r.dc) {
    DebugTrace("Warning: freeing graphic 0x%08lX while HDC still open", this);
    SelectBitmap(r.dc, r.previousObject);
    DeleteMemoryDC(r.dc);
    r.dc = nullptr;
    r.dcCount = 0;
  }
  if (r.bitmap) DeleteBitmap(r.bitmap);
  if (r.maskBitmap) DeleteBitmap(r.maskBitmap);
  r.bitmap = r.maskBitmap = nullptr;
  if (r.selection) MEM_FREE(r.selection);
  r.selection = nullptr;
}

// Entries are cleared rather than removed, so the array keeps its size and the constructor for
// children reuses the empty slots.
void Graphic::RemoveChild(Graphic* child) {
  NotChildPart& r = m.NotChild;
  for (uint32_t i = 0; i < r.childCount; ++i) {
    if (r.children[i] == child) r.children[i] = nullptr;
  }
}

// ============================================================================
// Shape
// ============================================================================

Graphic* Graphic::GetRoot() {
  // For a child, parent is always the root, because the constructor folds children of children
  // into the root.
  return isChild ? m.Child.parent : this;
}

const Graphic* Graphic::GetRoot() const {
  return isChild ? m.Child.parent : this;
}

bool Graphic::IsChild() const {
  if (!CheckValid("Graphic::IsChild")) return false;
  return isChild != 0;
}

Graphic* Graphic::GetParent() const {
  if (!CheckValid("Graphic::GetParent")) return nullptr;
  if (!isChild) {
    DebugTrace("Graphic::GetParent called on non-child graphic (0x%08lX)", this);
    return nullptr;
  }
  return m.Child.parent;
}

bool Graphic::GetRect(Rect* rect) const {
  if (!CheckValid("Graphic::GetRect") || !rect) return false;
  *rect = isChild ? Rect{0, 0, m.Child.rect.Width(), m.Child.rect.Height()} : m.NotChild.bounds;
  return true;
}

bool Graphic::GetRectInParent(Rect* rect) const {
  if (!CheckValid("Graphic::GetRectInParent") || !rect) return false;
  if (!isChild) {
    DebugTrace("Graphic::GetRectInParent called on non-child graphic (0x%08lX)", this);
    return false;
  }
  *rect = m.Child.rect;
  return true;
}

int32_t Graphic::GetWidth() const {
  if (!CheckValid("Graphic::GetWidth")) return 0;
  // A root's bounds start at zero, so right is the width and bottom is the height.
  return isChild ? m.Child.rect.Width() : m.NotChild.bounds.right;
}

int32_t Graphic::GetHeight() const {
  if (!CheckValid("Graphic::GetHeight")) return 0;
  return isChild ? m.Child.rect.Height() : m.NotChild.bounds.bottom;
}

int32_t Graphic::GetBitDepth() const {
  // Tests valid directly, so an invalid graphic gives 0 without a trace.
  if (!valid) return 0;
  return GetRoot()->m.NotChild.depth;
}

// ============================================================================
// Pixels
// ============================================================================

uint32_t Graphic::ColorToValue(Color colour) const {
  if (!CheckValid("Graphic::ColorToValue")) return 0;
  const NotChildPart& r = GetRoot()->m.NotChild;
  uint32_t red = ColorRed(colour), green = ColorGreen(colour), blue = ColorBlue(colour);
  // A palette is searched for an exact match, and the first match wins. A colour that is not in
  // the palette, or a graphic with no bitmap, gives index 0.
  if (r.depth <= 8) {
    uint32_t count = r.depth > 0 ? 1u << r.depth : 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (r.palette[i].red == red && r.palette[i].green == green && r.palette[i].blue == blue) {
        return i;
      }
    }
    return 0;
  }
  // Keeps the top five bits of each channel. For example, (255, 128, 0) gives (31 << 10) | (16 <<
  // 5) = 0x7E00.
  if (r.depth == 16) return ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
  // Both 24 and 32 bits pack the colour as 0x00RRGGBB.
  return (red << 16) | (green << 8) | blue;
}

Color Graphic::ValueToColor(uint32_t value) const {
  if (!CheckValid("Graphic::ValueToColor")) return kColorNone;
  const NotChildPart& r = GetRoot()->m.NotChild;
  if (r.depth <= 8) {
    if (r.depth == 0) return kColorNone;
    // An index past the table reads the last entry. For example, 300 on an 8-bit graphic reads
    // entry 255.
    return QuadToColor(r.palette[std::min(value, (1u << r.depth) - 1)]);
  }
  if (r.depth == 16) {
    // The five bits of each channel are shifted back up, so the low three bits come back as zero.
    // For example, 0x7E00 gives (248, 128, 0).
    return MakeColor(static_cast<uint8_t>(((value >> 10) & 31) << 3),
                     static_cast<uint8_t>(((value >> 5) & 31) << 3),
                     static_cast<uint8_t>((value & 31) << 3));
  }
  // The top byte of a 32-bit value is ignored.
  return MakeColor(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                   static_cast<uint8_t>(value));
}

uint32_t Graphic::GetPixelValue(int32_t x, int32_t y) const {
  // 0xFFFFFFFF is returned when there is no pixel to read. Coordinates are in this graphic's own
  // space, and a child's offset in the root is added before reading.
  if (!CheckValid("Graphic::GetPixelValue")) return 0xFFFFFFFF;
  Rect rect;
  GetRect(&rect);
  if (!RectangleContains(rect, {x, y})) return 0xFFFFFFFF;
  if (isChild) {
    x += m.Child.rect.left;
    y += m.Child.rect.top;
  }
  const Graphic* root = GetRoot();
  if (!root->m.NotChild.bits) return 0xFFFFFFFF;
  return root->ReadValue(x, y);
}

void Graphic::SetPixelValue(int32_t x, int32_t y, uint32_t value) {
  if (!CheckValid("Graphic::SetPixelValue")) return;
  Rect rect;
  GetRect(&rect);
  if (!RectangleContains(rect, {x, y})) return;
  if (isChild) {
    x += m.Child.rect.left;
    y += m.Child.rect.top;
  }
  Graphic* root = GetRoot();
  if (!root->m.NotChild.bits) return;
  // The value is masked to the depth. For example, 0x1F written to a 4-bit graphic stores 0xF.
  root->WriteValue(x, y, value & root->m.NotChild.pixelMask);
}

Color Graphic::GetPixelColor(int32_t x, int32_t y) const {
  if (!CheckValid("Graphic::GetPixelColor")) return kColorNone;
  uint32_t value = GetPixelValue(x, y);
  // The marker for no pixel becomes kColorNone instead of being taken as a colour.
  if (value == 0xFFFFFFFF) return kColorNone;
  return ValueToColor(value);
}

void Graphic::SetPixelColor(int32_t x, int32_t y, Color colour) {
  if (!CheckValid("Graphic::SetPixelColor")) return;
  // The colour is converted through the root's palette, so on a palette graphic a colour with no
  // match writes index 0.
  SetPixelValue(x, y, ColorToValue(colour));
}

// The DC is counted on the root and shared by the root and all its children. The first call
// creates a memory DC compatible with the screen and selects the bitmap; later calls return the
// same DC. Each call must be matched by ReleaseDC, and MakeBlank and SetPaletteEntries refuse to
// run while the count is above zero.
DeviceContext* Graphic::GetDC() {
  if (!CheckValid("Graphic::GetDC")) return nullptr;
  NotChildPart& r = GetRoot()->m.NotChild;
  if (!r.bitmap) return nullptr;
  if (r.dcCount == 0) {
    r.dc = CreateMemoryDC(GetScreenDC());
    if (!r.dc) return nullptr;
    r.previousObject = SelectBitmap(r.dc, r.bitmap);
    // If the bitmap cannot be selected, the DC is discarded and the count stays at zero.
    if (!r.previousObject) {
      DeleteMemoryDC(r.dc);
      r.dc = nullptr;
      return nullptr;
    }
  }
  ++r.dcCount;
  return r.dc;
}

void Graphic::ReleaseDC() {
  if (!CheckValid("Graphic::ReleaseDC")) return;
  NotChildPart& r = GetRoot()->m.NotChild;
  // A release without a matching GetDC is ignored.
  if (r.dcCount <= 0) return;
  if (--r.dcCount > 0) return;
  // The last release puts the previous object back before deleting the DC.
  SelectBitmap(r.dc, r.previousObject);
  DeleteMemoryDC(r.dc);
  r.dc = nullptr;
  r.previousObject = nullptr;
}

// ============================================================================
// Transparency, translucency and selection
// ============================================================================

Color Graphic::GetTransparency() const {
  if (!CheckValid("Graphic::GetTransparency")) return kColorNone;
  return GetRoot()->m.NotChild.transparentColor;
}

// The colour is shared by the root and its children. Only the low 24 bits are kept, so 0x12FFFFFF
// is stored as 0x00FFFFFF. The previous value is returned so the caller can restore it, as Save
// does.
Color Graphic::SetTransparency(Color colour) {
  if (!CheckValid("Graphic::SetTransparency")) return kColorNone;
  Color& current = GetRoot()->m.NotChild.transparentColor;
  Color previous = current;
  current = colour == kColorNone ? kColorNone : colour & 0x00FFFFFF;
  return previous;
}

bool Graphic::IsTranslucent() const {
  if (!CheckValid("Graphic::IsTranslucent")) return false;
  return GetRoot()->m.NotChild.translucency.mode != kTranslucencyNone;
}

Translucency* Graphic::GetTranslucency() {
  if (!CheckValid("Graphic::GetTranslucency")) return nullptr;
  return &GetRoot()->m.NotChild.translucency;
}

bool Graphic::SetTranslucency(int32_t mode, int32_t opacity) {
  if (!CheckValid("Graphic::SetTranslucency")) return false;
  // A mode outside the range from kTranslucencyNone to kTranslucencyMap is refused, leaving the
  // current settings as they are.
  if (mode < kTranslucencyNone || mode > kTranslucencyMap) return false;
  // For example, 300 becomes 255 and -5 becomes 0.
  opacity = std::clamp(opacity, 0, 255);
  Graphic* root = GetRoot();
  Translucency& t = root->m.NotChild.translucency;
  // Repeating the current settings keeps the existing map and its contents.
  if (t.mode == mode && t.opacity == opacity) return true;
  if (t.opacityMap) MEM_FREE(t.opacityMap);
  t = {mode, opacity, nullptr, 0, 0};
  if (mode != kTranslucencyMap) return true;
  // The map always covers the whole root, even when this is called on a child.
  int32_t width = root->m.NotChild.bounds.right, height = root->m.NotChild.bounds.bottom;
  size_t cbOpacity = static_cast<size_t>(width) * height;
  t.opacityMap = static_cast<uint8_t*>(MEM_ALLOC(cbOpacity, "cbOpacity"));
  if (!t.opacityMap) {
    // If the map cannot be allocated, the graphic falls back to no translucency.
    t = {kTranslucencyNone, kDefaultOpacity, nullptr, 0, 0};
    return false;
  }
  std::memset(t.opacityMap, kDefaultOpacity, cbOpacity);
  t.mapWidth = width;
  t.mapHeight = height;
  return true;
}

bool Graphic::SetOpacityFromGraphic(Graphic* other) {
  // Each pixel's opacity is the mean of the other graphic's red, green and blue. For example, pure
  // red (255, 0, 0) gives 85.
  if (!CheckValid("SetOpacityFromGraphic")) return false;
  if (!other || !other->valid) return false;
  int32_t width = GetWidth(), height = GetHeight();
  if (other->GetWidth() != width || other->GetHeight() != height) return false;
  // If the root is already in map mode at the default opacity, SetTranslucency returns early, so
  // the map outside this child's rectangle keeps its values.
  if (!SetTranslucency(kTranslucencyMap, kDefaultOpacity)) return false;
  const Translucency& t = GetRoot()->m.NotChild.translucency;
  if (!t.opacityMap) return width == 0 || height == 0;
  // The map is indexed in root coordinates, so a child writes at its own offset.
  int32_t left = isChild ? m.Child.rect.left : 0, top = isChild ? m.Child.rect.top : 0;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = t.opacityMap + static_cast<size_t>(y + top) * t.mapWidth + left;
    for (int32_t x = 0; x < width; ++x) {
      Color colour = other->GetPixelColor(x, y);
      row[x] =
          static_cast<uint8_t>((ColorRed(colour) + ColorGreen(colour) + ColorBlue(colour)) / 3);
    }
  }
  return true;
}

// Returns a new width × height copy that the caller must pass to FreeSelection. size is set to
// zero first, so every early return reports no bytes.
uint8_t* Graphic::GetSelection(uint32_t* size) {
  if (size) *size = 0;
  if (!CheckValid("GetSelection")) return nullptr;
  int32_t width = GetWidth(), height = GetHeight();
  uint32_t cbSelection = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  auto* selection = static_cast<uint8_t*>(MEM_ALLOC(cbSelection, "*pcbSelection"));
  if (!selection) return nullptr;
  // The copy stays all zero when the root has no selection.
  std::memset(selection, 0, cbSelection);
  const NotChildPart& r = GetRoot()->m.NotChild;
  int32_t rootWidth = r.bounds.right;
  int32_t left = isChild ? m.Child.rect.left : 0, top = isChild ? m.Child.rect.top : 0;
  // A stored selection smaller than the root's area is not read, because the row copies below
  // assume the full area.
  if (r.selection &&
      r.cbSelection >= static_cast<uint64_t>(rootWidth) * static_cast<uint64_t>(r.bounds.bottom)) {
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(selection + static_cast<size_t>(y) * width,
                  r.selection + static_cast<size_t>(y + top) * rootWidth + left, width);
    }
  }
  if (size) *size = cbSelection;
  return selection;
}

void Graphic::FreeSelection(uint8_t* selection) {
  if (selection) MEM_FREE(selection);
}

bool Graphic::HasSelection() const {
  if (!CheckValid("HasSelection")) return false;
  return GetRoot()->m.NotChild.selection != nullptr;
}

// ============================================================================
// Palette
// ============================================================================

int32_t Graphic::GetPaletteEntries(int32_t start, int32_t count, PaletteColor* entries) const {
  // Works only on graphics of 1 to 8 bits. The range is clipped to the table, and the number of
  // entries copied is returned. For example, on a 4-bit graphic, start 10 and count 10 copy
  // entries 10 to 15 and return 6.
  if (!CheckValid("Graphic::GetPaletteEntries")) return 0;
  const NotChildPart& r = GetRoot()->m.NotChild;
  if (r.depth > 8 || r.depth == 0 || !entries || start < 0 || count <= 0) return 0;
  int32_t size = 1 << r.depth;
  if (start >= size) return 0;
  count = std::min(count, size - start);
  for (int32_t i = 0; i < count; ++i) {
    const PaletteQuad& quad = r.palette[start + i];
    entries[i] = {quad.red, quad.green, quad.blue, 0};
  }
  return count;
}

// A new palette means rebuilding the section through MakeBlank. The pixel bytes, transparent
// colour, translucency and selection are saved first and then put back afterwards. Children
// survive the rebuild, because they hold only the root and a rectangle.
int32_t Graphic::SetPaletteEntries(int32_t start, int32_t count, const PaletteColor* entries) {
  if (!CheckValid("Graphic::SetPaletteEntries")) return 0;
  Graphic* root = GetRoot();
  NotChildPart& r = root->m.NotChild;
  if (r.depth > 8 || r.depth == 0 || !entries || start < 0 || count <= 0) return 0;
  int32_t size = 1 << r.depth;
  if (start >= size) return 0;
  count = std::min(count, size - start);
  PaletteQuad palette[256];
  // The new table starts as a copy of the current one, so entries outside the range keep their
  // values.
  std::memcpy(palette, r.palette, sizeof palette);
  for (int32_t i = 0; i < count; ++i) {
    palette[start + i] = {entries[i].blue, entries[i].green, entries[i].red, 0};
  }
  // Only the 2^depth entries in use are compared. An unchanged palette skips the rebuild but still
  // reports the count.
  if (std::memcmp(palette, r.palette, sizeof(PaletteQuad) * size) == 0) return count;
  if (r.dcCount > 0) {
    DebugTrace("Graphic::SetPaletteEntries called while the DC is open (0x%08lX)", this);
    return 0;
  }
  // The pixels hidden under the masks must carry their colour into the new
  // bitmap, or they would stay black under a transparent colour that no
  // longer matches them.
  root->DropMasks();
  size_t cbBits = static_cast<size_t>(r.cbPitch) * r.bounds.bottom;
  auto* bits = static_cast<uint8_t*>(MEM_ALLOC(cbBits, "cbBits"));
  if (!bits) return 0;
  // The rebuilt section has the same width, height and depth, and so the same pitch, which lets
  // the saved bytes be copied straight back.
  std::memcpy(bits, r.bits, cbBits);
  Color transparent = r.transparentColor;
  Translucency translucency = r.translucency;
  uint8_t* selection = r.selection;
  uint32_t cbSelection = r.cbSelection;
  // Taken out so that the rebuild does not free them.
  r.translucency.opacityMap = nullptr;
  r.selection = nullptr;
  // If the rebuild fails, the old pixels are lost and the graphic is left with no bitmap.
  if (root->MakeBlank(r.bounds.right, r.bounds.bottom, r.depth, palette)) {
    std::memcpy(r.bits, bits, cbBits);
  }
  r.transparentColor = transparent;
  if (r.translucency.opacityMap) MEM_FREE(r.translucency.opacityMap);
  r.translucency = translucency;
  r.selection = selection;
  r.cbSelection = cbSelection;
  if (bits) MEM_FREE(bits);
  return count;
}

Color Graphic::GetPaletteColor(int32_t index) const {
  if (!CheckValid("Graphic::GetPaletteColor")) return kColorNone;
  const NotChildPart& r = GetRoot()->m.NotChild;
  // The index must lie from 0 to 2^depth - 1, and a graphic above 8 bits has no palette.
  if (r.depth > 8 || r.depth == 0 || index < 0 || index >= (1 << r.depth)) return kColorNone;
  return QuadToColor(r.palette[index]);
}

// ============================================================================
// Saving
// ============================================================================

uint32_t Graphic::GetBitmapSize(bool withFileHeader) const {
  // Gives the number of bytes Save writes for this graphic, or that count without the file header.
  // For example, a 10 × 10 8-bit graphic gives 14 + 40 + 1024 + 10 × the pitch of a 10-pixel row.
  if (!CheckValid("GetBitmapSize")) return 0;
  int32_t depth = GetRoot()->m.NotChild.depth;
  uint32_t size = withFileHeader ? kFileHeaderSize + kInfoHeaderSize : kInfoHeaderSize;
  if (depth <= 8 && depth > 0) size += 4u << depth;
  return size + static_cast<uint32_t>(GetHeight()) * BitmapPitch(GetWidth(), depth);
}

// Writes this graphic's own area, so a child's rectangle is cut out of the root. The file holds
// the file header, the information header, the palette for 8 bits or less, and rows from the
// bottom up. Returns false if there are no pixels or any write fails.
bool Graphic::Save(FileHandle file) {
  if (!CheckValid("Graphic::Save")) return false;
  Graphic* root = GetRoot();
  NotChildPart& r = root->m.NotChild;
  if (!r.bits) return false;
  // Transparent pixels are written with their own colour.
  Color transparent = root->SetTransparency(kColorNone);
  // As in SetPaletteEntries, the masks are dropped before the pixel bytes are read.
  root->DropMasks();

  Rect area;
  if (isChild) {
    area = m.Child.rect;
  } else {
    area = r.bounds;
  }
  int32_t width = area.Width(), height = area.Height(), depth = r.depth;
  uint32_t paletteBytes = depth <= 8 ? 4u << depth : 0;
  uint32_t rowSize = static_cast<uint32_t>(BitmapPitch(width, depth));
  uint32_t offset = kFileHeaderSize + kInfoHeaderSize + paletteBytes;

  uint8_t headers[kFileHeaderSize + kInfoHeaderSize];
  uint8_t* out = headers;
  *out++ = 'B';
  *out++ = 'M';
  // The file size, then a 32-bit zero for the two reserved fields, then the offset of the pixels.
  out = Put32(out, offset + static_cast<uint32_t>(height) * rowSize);
  out = Put32(out, 0);
  out = Put32(out, offset);
  BitmapInfoHeader info;
  info.width = width;
  // A positive height declares bottom-up rows, which is why the loop below starts at the last row.
  info.height = height;
  info.bitCount = static_cast<uint16_t>(depth);
  info.imageSize = static_cast<uint32_t>(height) * rowSize;
  info.colorsUsed = info.colorsImportant = depth <= 8 ? 1u << depth : 0;
  EncodeInfoHeader(info, out);

  bool written = WriteFile(file, headers, sizeof headers, nullptr);
  if (written && paletteBytes) {
    // 1024 bytes hold the largest palette, 256 entries of 4 bytes.
    uint8_t palette[1024];
    for (uint32_t i = 0; i < (1u << depth); ++i) {
      palette[4 * i] = r.palette[i].blue;
      palette[4 * i + 1] = r.palette[i].green;
      palette[4 * i + 2] = r.palette[i].red;
      palette[4 * i + 3] = 0;
    }
    written = WriteFile(file, palette, paletteBytes, nullptr);
  }
  // At least one byte is allocated, so that a zero-width area still gets a buffer.
  auto* row = static_cast<uint8_t*>(MEM_ALLOC(rowSize ? rowSize : 1, "cbRow"));
  written = written && row;
  for (int32_t y = height - 1; written && y >= 0; --y) {
    // The packed path ORs bits into the row, and the padding at the end of each row must be zero.
    std::memset(row, 0, rowSize);
    int32_t sourceY = area.top + y;
    if (depth >= 8) {
      int32_t bytes = depth / 8;
      // A child's left edge is scaled by the bytes per pixel. For example, a 24-bit child at x = 5
      // starts at byte 15 of the row.
      std::memcpy(row, r.bits + static_cast<size_t>(sourceY) * r.cbPitch + area.left * bytes,
                  static_cast<size_t>(width) * bytes);
    } else {
      // Packed pixels of a child need not start on a byte.
      for (int32_t x = 0; x < width; ++x) {
        uint32_t value = root->ReadValue(area.left + x, sourceY);
        int32_t bit = x * depth;
        // Pixels are packed from the most significant bits down. For example, at depth 4, pixel 2
        // goes in the high nibble of byte 1 (shift 4) and pixel 3 in its low nibble (shift 0).
        row[bit >> 3] |= static_cast<uint8_t>(value << (8 - depth - (bit & 7)));
      }
    }
    written = WriteFile(file, row, rowSize, nullptr);
  }
  if (row) MEM_FREE(row);
  // Restored whether or not the file could be written: a failed save must
  // not take the graphic's transparency with it.
  root->SetTransparency(transparent);
  return written;
}

// ============================================================================
// ShowGraphic
// ============================================================================

namespace {

// Passed as creation data and kept in window word 0. ShowGraphic owns it and deletes it once the
// window has closed.
struct GRAPHICShowParams {
  Graphic* graphic;
  Palette* palette;
};

constexpr char16_t kShowClassName[] = u"GraphicShowClass";

MessageResult GraphicShowProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                   MessageLong value) {
  // The word is read before every message. Messages that arrive before kMessageCreate stores the
  // pointer see null, which is why each case checks params.
  auto* params = reinterpret_cast<GRAPHICShowParams*>(GetWindowWord(window, 0));
  switch (message) {
    case kMessageCreate: {
      const auto* creation = reinterpret_cast<const WindowCreation*>(value);
      SetWindowWord(window, 0, reinterpret_cast<intptr_t>(creation->creationData));
      return 0;
    }
    case kMessagePaint: {
      PaintInfo paint;
      DeviceContext* dc = BeginPaint(window, &paint);
      if (!dc) return 0;
      Palette* previous = nullptr;
      if (params && params->palette) {
        // The palette is selected and realised before drawing, so the graphic is drawn in its own
        // colours. The previous palette is restored before EndPaint.
        previous = SelectPalette(dc, params->palette);
        RealizePalette(dc);
      }
      Rect client;
      GetClientRectangle(window, &client);
      // The window can be larger than the graphic, because its size is clamped to at least 1, so
      // the rest is painted white.
      FillRectangle(dc, client, MakeColor(255, 255, 255));
      if (params) params->graphic->DrawTo(dc, 0, 0);
      if (params && params->palette) SelectPalette(dc, previous);
      EndPaint(window, &paint);
      return 0;
    }
    case kMessageLeftButtonDown: {
      if (!params) return 0;
      Graphic* graphic = params->graphic;
      int32_t x = PointParameterX(value), y = PointParameterY(value);
      // Clicks outside the graphic leave the title unchanged.
      if (x < 0 || y < 0 || x >= graphic->GetWidth() || y >= graphic->GetHeight()) return 0;
      uint32_t pixel = graphic->GetPixelValue(x, y);
      Color colour = graphic->ValueToColor(pixel);
      uint32_t red = ColorRed(colour), green = ColorGreen(colour), blue = ColorBlue(colour);
      // Above 8 bits only the colour is shown. At lower depths the palette index is shown as well.
      if (graphic->GetBitDepth() > 8) {
        sformat text("RGB=%lu,%lu,%lu - X=%ld,Y=%ld", red, green, blue, x, y);
        SetWindowText(window, text.Text());
      } else {
        sformat text("I=%ld, RGB=%ld,%ld,%ld - X=%ld,Y=%ld", pixel, red, green, blue, x, y);
        SetWindowText(window, text.Text());
      }
      return 0;
    }
    case kMessageCommand:
      // OK or Cancel closes the window, which ends RunUntilWindowCloses in ShowGraphic.
      if (LowWord(word) == kCommandOk || LowWord(word) == kCommandCancel) DestroyWindow(window);
      return 0;
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

}  // namespace

// Modal: returns only when the window has closed, so the graphic must stay alive for the whole
// call.
void Graphic::ShowGraphic(const TCHAR* caption) {
  if (!CheckValid("ShowGraphic")) return;
  WindowClass description;
  description.name = kShowClassName;
  description.procedure = GraphicShowProcedure;
  description.windowWords = 1;
  description.cursor = kCursorArrow;
  RegisterWindowClass(description);  // fails harmlessly when already there

  auto* params = MEM_NEW(GRAPHICShowParams, "GRAPHICShowParams");
  if (!params) return;
  params->graphic = this;
  // The root's palette group is used, then the display's if the root has none. Without either,
  // nothing is selected when painting.
  PaletteGroup* group = GetRoot()->m.NotChild.paletteGroup;
  if (!group) group = GetDisplay()->paletteGroup;
  params->palette = group ? group->GetPaletteHandle() : nullptr;

  Rect screen = GetScreenBounds();
  // The size is clamped to the screen. For example, a 5000 × 20 graphic on a 1920 × 1080 screen
  // gives 1920 × 20.
  int32_t width = std::clamp(GetWidth(), 1, std::max(1, screen.Width()));
  int32_t height = std::clamp(GetHeight(), 1, std::max(1, screen.Height()));
  // Centred on the screen. For the example above, x = screen.left + 0 and y = screen.top + (1080 -
  // 20) / 2 = screen.top + 530.
  int32_t x = screen.left + (screen.Width() - width) / 2;
  int32_t y = screen.top + (screen.Height() - height) / 2;
  string title(caption ? caption : TXT(""));
  WindowHandle window = CreateWindowOfClass(kShowClassName, title.Wide(),
                                            kStylePopup | kStyleCaption | kStyleDialogFrame, x, y,
                                            width, height, WindowHandle{}, 0, params);
  if (window) {
    ShowWindow(window, kShowNormal);
    RunUntilWindowCloses(window);
  }
  // The window is destroyed by this point, so its procedure can no longer read params.
  MEM_DELETE(params);
}
