#include "engine/cea_psp.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/cea_graphic.h"
#include "engine/cea_sprite.h"
#include "foundation/tl_memory.h"

// Three parts, each a section below: the cursor and block headers, the
// channel decoders, and the reader proper, which walks the blocks and writes
// the decoded channels into graphics.

// --- Cursor and blocks ---------------------------------------------------------

bool PspCursor::Seek(uint64_t position) {
  if (position > size_) return false;
  position_ = static_cast<uint32_t>(position);
  return true;
}

const uint8_t* PspCursor::Take(uint32_t count) {
  if (count > size_ - position_) {
    position_ = size_;
    return nullptr;
  }
  const uint8_t* bytes = data_ + position_;
  position_ += count;
  return bytes;
}

uint8_t PspCursor::U8() {
  const uint8_t* bytes = Take(1);
  return bytes ? bytes[0] : 0;
}

uint16_t PspCursor::U16() {
  const uint8_t* bytes = Take(2);
  return bytes ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8) : 0;
}

uint32_t PspCursor::U32() {
  const uint8_t* bytes = Take(4);
  if (!bytes) return 0;
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

bool ReadPspBlockHeader(PspCursor& cursor, PspBlockHeader* header) {
  constexpr uint32_t kHeaderSize = 10;
  if (cursor.Size() - cursor.Position() < kHeaderSize) return false;
  if (cursor.U32() != kPspBlockMarker) return false;
  header->id = cursor.U16();
  header->length = cursor.U32();
  header->start = cursor.Position();
  return true;
}

// --- Channel decompression --------------------------------------------------------

namespace {

// Answers how many bytes were written from the start of out.
uint32_t DecodeRunLength(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t size) {
  uint32_t in = 0;
  uint32_t written = 0;
  while (in < length && written < size) {
    uint32_t control = data[in++];
    if (control > 128) {
      if (in == length) break;
      uint32_t count = std::min(control - 128, size - written);
      std::memset(out + written, data[in++], count);
      written += count;
    } else {
      uint32_t count = std::min({control, length - in, size - written});
      std::memcpy(out + written, data + in, count);
      in += count;
      written += count;
    }
  }
  return written;
}

// Answers whether the stream reached its end; *written counts the bytes of
// out that were written, the filling included.
bool DecodeDeflate(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t size,
                   uint32_t* written) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = length;
  stream.next_out = out;
  stream.avail_out = size;
  if (inflateInit(&stream) != Z_OK) return false;
  int result = inflate(&stream, Z_FINISH);
  *written = size - stream.avail_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  if (*written > 0 && *written < size) {
    std::memset(out + *written, out[*written - 1], size - *written);
    *written = size;
  }
  return true;
}

}  // namespace

uint8_t* DecompressPspChannel(const uint8_t* data, uint32_t length, uint16_t compression,
                              uint32_t expected, uint32_t* decoded) {
  *decoded = 0;
  if (expected == 0) return nullptr;
  if (compression > kPspDeflateCompression) return nullptr;
  auto* buffer = static_cast<uint8_t*>(MEM_ALLOC(expected, "*pcbNorm"));
  if (!buffer) return nullptr;
  // The buffer comes out as if zeroed before decoding, but only the bytes the
  // decoder leaves are cleared: every image loaded comes this way.
  uint32_t written = 0;
  switch (compression) {
    case kPspNoCompression:
      written = std::min(length, expected);
      if (written) std::memcpy(buffer, data, written);
      *decoded = written;
      break;
    case kPspRunLengthCompression:
      written = DecodeRunLength(data, length, buffer, expected);
      *decoded = expected;
      break;
    default:
      if (!DecodeDeflate(data, length, buffer, expected, &written)) {
        MEM_FREE(buffer);
        return nullptr;
      }
      *decoded = expected;
      break;
  }
  std::memset(buffer + written, 0, expected - written);
  return buffer;
}

// --- The reader --------------------------------------------------------------------

namespace {

// Limits on what a file may ask for. The programs' art is at most a screen
// in size, so these leave ample room while keeping a hostile file from
// making the reader allocate without bound.
constexpr int64_t kLargestSide = 16384;
constexpr int64_t kLargestImage = int64_t{1} << 24;  // pixels of one graphic
constexpr int64_t kLargestTotal = int64_t{1} << 26;  // pixels of all graphics of one file
// What the smallest graphic counts against the total: its record and palette
// cost as much, so a file of many tiny layers cannot make graphics unbounded.
constexpr int64_t kSmallestCharge = 4096;
// Every channel and selection costs about a pass over its graphic's pixels,
// whatever its own size; a file may have that done this many pixels' worth
// in all (some sixty channels of a full-size image), so that thousands of
// tiny channel blocks cannot keep the reader busy for minutes. Channels past
// the budget are skipped like any channel that cannot be read.
constexpr int64_t kWorkBudget = int64_t{1} << 28;

constexpr Color kMaskedColor = MakeColor(0, 0, 1);
constexpr uint32_t kRedSeen = 1;
constexpr uint32_t kGreenSeen = 2;
constexpr uint32_t kBlueSeen = 4;
constexpr uint32_t kAllSeen = kRedSeen | kGreenSeen | kBlueSeen;

enum BitmapType : uint16_t {
  kImageBitmap = 0,
  kTransparencyMask = 1,
  kUserMask = 2,
  kSelectionBitmap = 3
};
enum ChannelType : uint16_t { kComposite = 0, kRed = 1, kGreen = 2, kBlue = 3 };

// A rectangle as the file gives it. Its corners are moved by another
// rectangle's, so the arithmetic is done in 64 bits.
struct FileRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

FileRect ReadRect(PspCursor& cursor) {
  FileRect rect;
  rect.left = cursor.I32();
  rect.top = cursor.I32();
  rect.right = cursor.I32();
  rect.bottom = cursor.I32();
  return rect;
}

FileRect Moved(FileRect rect, int64_t dx, int64_t dy) {
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

struct Attributes {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t compression = 0;
  uint16_t bitDepth = 0;
  uint16_t layerCount = 0;
};

bool ReadAttributes(PspCursor& cursor, Attributes* attributes) {
  if (cursor.U32() == 0) return false;  // chunk size
  attributes->width = cursor.I32();
  attributes->height = cursor.I32();
  cursor.Skip(8 + 1);  // resolution and its unit
  attributes->compression = cursor.U16();
  attributes->bitDepth = cursor.U16();
  cursor.Skip(2 + 4 + 1 + 4 + 4);  // planes, colours, greyscale, image size, active layer
  attributes->layerCount = cursor.U16();
  return true;
}

// Whether a graphic of the file's size and depth may be made, counting it
// against the pixels the file has already been given.
bool MayMakeGraphic(const Attributes& attributes, int64_t* pixelsMade) {
  switch (attributes.bitDepth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  int64_t width = attributes.width;
  int64_t height = attributes.height;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return false;
  int64_t charge = std::max(width * height, kSmallestCharge);
  if (width * height > kLargestImage || *pixelsMade + charge > kLargestTotal) return false;
  *pixelsMade += charge;
  return true;
}

struct Palette {
  bool present = false;
  PaletteQuad entries[256];
};

void ReadPalette(PspCursor& cursor, const PspBlockHeader& block, Palette* palette) {
  uint32_t chunkSize = cursor.U32();
  uint32_t count = std::min(cursor.U32(), 256u);
  *palette = Palette{};
  palette->present = true;
  if (cursor.Seek(uint64_t{block.start} + chunkSize)) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = cursor.Take(4);
      if (!entry) break;
      palette->entries[i] = {entry[0], entry[1], entry[2], 0};
    }
  }
  palette->entries[255] = {255, 255, 255, 0};
}

struct LayerInformation {
  FileRect imageRect;
  FileRect savedRect;
  FileRect maskRect;
};

// Reads the layer information and the bitmap information after it, leaving
// the cursor on the first channel block. False when the bitmap information
// is not the 8 bytes it must be.
bool ReadLayerInformation(PspCursor& cursor, const PspBlockHeader& block, LayerInformation* layer,
                          uint16_t* channelCount) {
  uint32_t chunkSize = cursor.U32();
  cursor.Skip(cursor.U16());  // the name
  cursor.Skip(1);             // layer type
  layer->imageRect = ReadRect(cursor);
  layer->savedRect = ReadRect(cursor);
  cursor.Skip(5);  // opacity, blend mode, visible, protected, link group
  layer->maskRect = ReadRect(cursor);
  if (!cursor.Seek(uint64_t{block.start} + chunkSize)) return false;
  if (cursor.U32() != 8) return false;
  cursor.U16();  // bitmap count
  *channelCount = cursor.U16();
  return true;
}

struct ChannelFields {
  uint32_t compressedLength = 0;
  uint32_t uncompressedLength = 0;
  uint16_t bitmapType = 0;
  uint16_t channelType = 0;
};

ChannelFields ReadChannelFields(PspCursor& cursor) {
  ChannelFields fields;
  cursor.U32();  // chunk size
  fields.compressedLength = cursor.U32();
  fields.uncompressedLength = cursor.U32();
  fields.bitmapType = cursor.U16();
  fields.channelType = cursor.U16();
  return fields;
}

// A decoded channel over its rectangle of the target: one byte per pixel,
// rows of the rectangle's width. Pixels outside the rectangle, or whose
// place lies past the decoded bytes, have no byte.
class ChannelPlane {
 public:
  ChannelPlane(const uint8_t* bytes, uint32_t size, const FileRect& rect)
      : bytes_(bytes), size_(size), rect_(rect) {}

  const FileRect& Rect() const { return rect_; }

  // The bytes of row y for the target pixels from *x on, *count of them, or
  // null when the row has none. Only pixels 0 ... width - 1 are covered.
  const uint8_t* Row(int32_t y, int32_t width, int32_t* x, int32_t* count) const {
    int64_t rectWidth = rect_.right - rect_.left;
    if (y < rect_.top || y >= rect_.bottom || rectWidth <= 0) return nullptr;
    int64_t first = std::max<int64_t>(rect_.left, 0);
    int64_t end = std::min<int64_t>(rect_.right, width);
    if (first >= end) return nullptr;
    // Both factors are below 2^33; the product is compared before it is used.
    int64_t row = y - rect_.top;
    if (row > 0 && rectWidth > static_cast<int64_t>(size_) / row) return nullptr;
    int64_t index = row * rectWidth + (first - rect_.left);
    if (index >= size_) return nullptr;
    *x = static_cast<int32_t>(first);
    *count = static_cast<int32_t>(std::min<int64_t>(end - first, size_ - index));
    return bytes_ + index;
  }

 private:
  const uint8_t* bytes_;
  uint32_t size_;
  FileRect rect_;
};

uint32_t LoadLittle32(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void StoreLittle32(uint8_t* at, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, 4);
  } else {
    for (int32_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Pixel writes in place for the depths whose pixels are whole bytes; the
// others go through the graphic's own pixel access.
class PixelWriter {
 public:
  explicit PixelWriter(Graphic* target) : target_(target) {
    const Graphic::NotChildPart& root = target->m.NotChild;
    width_ = root.bounds.right;
    height_ = root.bounds.bottom;
    if (root.bits && (root.depth == 8 || root.depth == 24 || root.depth == 32)) {
      bits_ = root.bits;
      pitch_ = root.cbPitch;
      bytesPerPixel_ = root.depth / 8;
    }
  }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Writes count bytes as the pixel values from (x, y) on.
  void Values(int32_t x, int32_t y, const uint8_t* values, int32_t count) {
    if (bytesPerPixel_ == 1) {
      std::memcpy(bits_ + static_cast<size_t>(y) * pitch_ + x, values, count);
    } else if (bytesPerPixel_) {
      uint8_t* pixel =
          bits_ + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * bytesPerPixel_;
      for (int32_t i = 0; i < count; ++i, pixel += bytesPerPixel_) {
        pixel[0] = values[i];
        pixel[1] = 0;
        pixel[2] = 0;
      }
    } else {
      for (int32_t i = 0; i < count; ++i) target_->SetPixelValue(x + i, y, values[i]);
    }
  }

  // Whether red, green and blue are whole bytes of each pixel.
  bool HasColourBytes() const { return bytesPerPixel_ >= 3; }

  // Sets the red, green and blue bytes of the pixels from (x, y) on, for a
  // target with colour bytes. In 24 bits four pixels at a time are made as
  // three 4-byte words: a quarter of the stores that one byte at a time takes.
  void Colours(int32_t x, int32_t y, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
               int32_t count) {
    uint8_t* pixel =
        bits_ + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * bytesPerPixel_;
    int32_t i = 0;
    if (bytesPerPixel_ == 3) {
      for (; i + 4 <= count; i += 4, pixel += 12) {
        uint32_t r = LoadLittle32(red + i), g = LoadLittle32(green + i), b = LoadLittle32(blue + i);
        StoreLittle32(pixel, (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | (b & 0xFF00) << 16);
        StoreLittle32(pixel + 4, (g >> 8 & 0xFF) | (r >> 8 & 0xFF) << 8 | (b >> 16 & 0xFF) << 16 |
                                     (g >> 16 & 0xFF) << 24);
        StoreLittle32(pixel + 8,
                      (r >> 16 & 0xFF) | (b >> 24) << 8 | (g >> 24) << 16 | (r >> 24) << 24);
      }
    }
    for (; i < count; ++i, pixel += bytesPerPixel_) {
      pixel[0] = blue[i];
      pixel[1] = green[i];
      pixel[2] = red[i];
    }
  }

  // Replaces the byte at shift (16 red, 8 green, 0 blue) of the pixel
  // values from (x, y) on.
  void ChannelBytes(int32_t x, int32_t y, const uint8_t* bytes, int32_t count, int32_t shift) {
    if (bytesPerPixel_ >= 3) {
      uint8_t* pixel = bits_ + static_cast<size_t>(y) * pitch_ +
                       static_cast<size_t>(x) * bytesPerPixel_ + shift / 8;
      for (int32_t i = 0; i < count; ++i, pixel += bytesPerPixel_) *pixel = bytes[i];
      return;
    }
    for (int32_t i = 0; i < count; ++i) {
      uint32_t value = target_->GetPixelValue(x + i, y);
      value = (value & ~(0xFFu << shift)) | uint32_t{bytes[i]} << shift;
      target_->SetPixelValue(x + i, y, value);
    }
  }

 private:
  Graphic* target_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint8_t* bits_ = nullptr;
  int32_t pitch_ = 0;
  int32_t bytesPerPixel_ = 0;
};

void PlaceImageChannel(Graphic* target, const ChannelPlane& plane, uint16_t channelType) {
  static constexpr int32_t kShifts[] = {0, 16, 8, 0};
  PixelWriter writer(target);
  for (int32_t y = 0; y < writer.Height(); ++y) {
    int32_t x, count;
    const uint8_t* bytes = plane.Row(y, writer.Width(), &x, &count);
    if (!bytes) continue;
    if (channelType == kComposite) {
      writer.Values(x, y, bytes, count);
    } else {
      writer.ChannelBytes(x, y, bytes, count, kShifts[channelType]);
    }
  }
}

// The red, green and blue channels of a layer read into pixels whose colours
// are whole bytes wait here until all three have come, and are then placed
// in one pass over the pixels instead of three. A channel is placed on its
// own when its fellows cover another rectangle, when it comes twice, and
// before anything else touches the pixels (a composite channel, a mask, the
// end of the layer), so the pixels come out as if each had been placed as
// it came.
class WaitingColours {
 public:
  explicit WaitingColours(Graphic* target) : target_(target) {}
  ~WaitingColours() { Place(); }
  WaitingColours(const WaitingColours&) = delete;
  WaitingColours& operator=(const WaitingColours&) = delete;

  // Takes over a decoded red, green or blue channel (freed with MEM_FREE
  // once placed). False, with nothing taken, when the target does not wait.
  bool Take(uint8_t* bytes, uint32_t size, const FileRect& rect, uint16_t channelType) {
    if (!PixelWriter(target_).HasColourBytes()) return false;
    Channel& channel = channels_[channelType - kRed];
    for (const Channel& other : channels_) {
      if (other.bytes && (other.size != size || !SameRect(other.rect, rect))) Place();
    }
    if (channel.bytes) Place();
    channel = {bytes, size, rect};
    if (channels_[0].bytes && channels_[1].bytes && channels_[2].bytes) Place();
    return true;
  }

  // Places and frees every waiting channel.
  void Place() {
    Channel& red = channels_[0];
    Channel& green = channels_[1];
    Channel& blue = channels_[2];
    if (red.bytes && green.bytes && blue.bytes) {
      PixelWriter writer(target_);
      ChannelPlane plane(red.bytes, red.size, red.rect);
      for (int32_t y = 0; y < writer.Height(); ++y) {
        int32_t x, count;
        const uint8_t* bytes = plane.Row(y, writer.Width(), &x, &count);
        if (!bytes) continue;
        size_t offset = static_cast<size_t>(bytes - red.bytes);
        writer.Colours(x, y, bytes, green.bytes + offset, blue.bytes + offset, count);
      }
    } else {
      for (uint16_t i = 0; i < 3; ++i) {
        if (channels_[i].bytes) {
          PlaceImageChannel(target_,
                            ChannelPlane(channels_[i].bytes, channels_[i].size, channels_[i].rect),
                            static_cast<uint16_t>(kRed + i));
        }
      }
    }
    for (Channel& channel : channels_) {
      if (channel.bytes) MEM_FREE(channel.bytes);
      channel = {};
    }
  }

 private:
  struct Channel {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    FileRect rect;
  };

  static bool SameRect(const FileRect& a, const FileRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }

  Graphic* target_;
  Channel channels_[3];  // red, green, blue
};

struct LayerState {
  explicit LayerState(Graphic* target) : colours(target) {}
  uint32_t seen = 0;          // kRedSeen, kGreenSeen, kBlueSeen
  bool softMaskSeen = false;  // the opacity map holds a mask of this layer
  WaitingColours colours;
};

// Calls visit(x, y, byte) for every pixel of the target, with the mask's
// byte there or 0 where the mask has none.
template <class Visit>
void ForEachMaskByte(Graphic* target, const ChannelPlane& plane, Visit visit) {
  int32_t width = target->GetWidth();
  int32_t height = target->GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    int32_t first = 0, count = 0;
    const uint8_t* bytes = plane.Row(y, width, &first, &count);
    for (int32_t x = 0; x < width; ++x) {
      bool inside = bytes && x >= first && x < first + count;
      visit(x, y, inside ? bytes[x - first] : uint8_t{0});
    }
  }
}

void ApplyMaskChannel(Graphic* target, const ChannelPlane& plane, const uint8_t* bytes,
                      uint32_t decoded, LayerState* layer) {
  bool opaqueOnly = true;
  bool soft = false;
  for (uint32_t i = 0; i < decoded; ++i) {
    if (bytes[i] != 255) opaqueOnly = false;
    if (bytes[i] != 0 && bytes[i] != 255) soft = true;
  }
  if (opaqueOnly) return;

  if (!soft) {
    uint32_t value = target->ColorToValue(kMaskedColor);
    Translucency* translucency = target->GetTranslucency();
    ForEachMaskByte(target, plane, [&](int32_t x, int32_t y, uint8_t byte) {
      if (byte != 0) return;
      target->SetPixelValue(x, y, value);
      if (translucency && translucency->opacityMap && x < translucency->mapWidth &&
          y < translucency->mapHeight) {
        translucency->opacityMap[static_cast<size_t>(y) * translucency->mapWidth + x] = 0;
      }
    });
    target->SetTransparency(kMaskedColor);
    return;
  }

  if (!target->SetTranslucency(kTranslucencyMap, kDefaultOpacity)) return;
  Translucency* translucency = target->GetTranslucency();
  int32_t width = target->GetWidth();
  if (!translucency || !translucency->opacityMap || translucency->mapWidth != width ||
      translucency->mapHeight != target->GetHeight()) {
    return;
  }
  uint8_t* map = translucency->opacityMap;
  bool first = !layer->softMaskSeen;
  ForEachMaskByte(target, plane, [&](int32_t x, int32_t y, uint8_t byte) {
    uint8_t& opacity = map[static_cast<size_t>(y) * width + x];
    opacity = first ? byte : static_cast<uint8_t>(opacity * byte / 255);
  });
  layer->softMaskSeen = true;
  if (target->GetTransparency() == kMaskedColor) {
    for (int32_t y = 0; y < target->GetHeight(); ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (target->GetPixelColor(x, y) == kMaskedColor)
          map[static_cast<size_t>(y) * width + x] = 0;
      }
    }
  }
}

// The size a channel is decoded to: what it claims, but never more than the
// image's rows of its width rounded up to 4 bytes.
uint32_t ExpectedSize(const Attributes& attributes, uint32_t uncompressedLength) {
  if (attributes.width <= 0 || attributes.height <= 0) return 0;
  uint64_t largest = ((uint64_t{static_cast<uint32_t>(attributes.width)} + 3) & ~uint64_t{3}) *
                     static_cast<uint32_t>(attributes.height);
  return static_cast<uint32_t>(std::min<uint64_t>(uncompressedLength, largest));
}

class Reader {
 public:
  Reader(Graphic* graphic, const uint8_t* data, uint32_t size, Sprite* sprite)
      : graphic_(graphic), sprite_(sprite), cursor_(data, size) {}
  ~Reader() {
    if (selection_) MEM_FREE(selection_);
  }

  bool Read(Color transparent);

 private:
  // Counts a pass over pixels against the budget; false once it is spent.
  bool Charge(int64_t pixels) {
    if (work_ + pixels > kWorkBudget) return false;
    work_ += pixels;
    return true;
  }
  void ReadLayers(const PspBlockHeader& block);
  Graphic* MakeTarget(bool intoSprite);
  void ReadChannel(Graphic* target, const LayerInformation& information, LayerState* layer);
  void ReadSelection(const PspBlockHeader& block);
  void GiveSelection();

  Graphic* graphic_;
  Sprite* sprite_;
  PspCursor cursor_;
  Attributes attributes_;
  Palette palette_;
  int64_t pixelsMade_ = 0;
  int64_t work_ = 0;              // pixels' worth of channel work done, against kWorkBudget
  bool failed_ = false;           // the graphic could not be made
  bool maskMet_ = false;          // a mask channel was decoded
  uint32_t framesBefore_ = 0;     // the sprite's frames before this file
  uint32_t lastSeen_ = 0;         // the colour channels of the last layer read
  uint8_t* selection_ = nullptr;  // tag "m.NotChild.cbSelection", handed to the graphic at the end
};

bool Reader::Read(Color transparent) {
  PspBlockHeader block;
  if (!cursor_.Seek(kPspFileHeaderSize) || !ReadPspBlockHeader(cursor_, &block) ||
      block.id != kPspImageAttributes || !ReadAttributes(cursor_, &attributes_)) {
    return false;
  }
  framesBefore_ = sprite_ ? sprite_->GetFrameCount() : 0;
  while (!failed_ && cursor_.Seek(block.End()) && ReadPspBlockHeader(cursor_, &block)) {
    switch (block.id) {
      case kPspColourPalette:
        ReadPalette(cursor_, block, &palette_);
        break;
      case kPspLayerStart:
        ReadLayers(block);
        break;
      case kPspSelection:
        ReadSelection(block);
        break;
      default:
        break;
    }
  }
  if (failed_) return false;
  GiveSelection();

  if (!maskMet_) {
    uint32_t frames = sprite_ ? sprite_->GetFrameCount() : 0;
    if (frames > framesBefore_) {
      for (uint32_t i = framesBefore_; i < frames; ++i) {
        sprite_->GetFrame(static_cast<int32_t>(i))->SetTransparency(transparent);
      }
    } else {
      graphic_->SetTransparency(transparent);
    }
  }
  return lastSeen_ == kAllSeen;
}

void Reader::ReadLayers(const PspBlockHeader& block) {
  cursor_.Seek(block.start);
  bool intoSprite = sprite_ && attributes_.layerCount != 1;
  for (uint32_t i = 0; i < attributes_.layerCount; ++i) {
    if (i > 0 && !intoSprite) break;
    lastSeen_ = 0;
    PspBlockHeader layerBlock;
    LayerInformation information;
    uint16_t channelCount = 0;
    if (!ReadPspBlockHeader(cursor_, &layerBlock) || layerBlock.id != kPspLayerInformation ||
        !ReadLayerInformation(cursor_, layerBlock, &information, &channelCount)) {
      break;
    }
    Graphic* target = MakeTarget(intoSprite);
    if (!target) break;
    LayerState layer(target);
    for (uint16_t c = 0; c < channelCount; ++c) {
      PspBlockHeader channel;
      if (!ReadPspBlockHeader(cursor_, &channel)) break;
      if (channel.id == kPspChannel) ReadChannel(target, information, &layer);
      if (!cursor_.Seek(channel.End())) break;
    }
    layer.colours.Place();
    lastSeen_ = layer.seen;
  }
}

// The graphic a layer is read into: a new frame of the sprite, or the
// graphic being loaded, made blank in the file's size, depth and palette.
Graphic* Reader::MakeTarget(bool intoSprite) {
  const PaletteQuad* palette = palette_.present ? palette_.entries : nullptr;
  if (!MayMakeGraphic(attributes_, &pixelsMade_)) {
    if (!intoSprite) failed_ = true;
    return nullptr;
  }
  if (!intoSprite) {
    if (!graphic_->MakeBlank(attributes_.width, attributes_.height, attributes_.bitDepth,
                             palette)) {
      failed_ = true;
      return nullptr;
    }
    return graphic_;
  }
  Graphic* frame = MEM_NEW(Graphic, "GRAPHIC", attributes_.width, attributes_.height,
                           static_cast<int32_t>(attributes_.bitDepth), palette);
  if (!frame) return nullptr;
  if (frame->GetWidth() == 0 || !sprite_->AppendFrame(frame)) {
    MEM_DELETE(frame);
    return nullptr;
  }
  return frame;
}

void Reader::ReadChannel(Graphic* target, const LayerInformation& information, LayerState* layer) {
  ChannelFields fields = ReadChannelFields(cursor_);
  if (fields.bitmapType > kUserMask) return;
  if (fields.bitmapType == kImageBitmap && fields.channelType > kBlue) return;
  const FileRect& rect = fields.bitmapType == kUserMask && information.maskRect.right != 0
                             ? information.maskRect
                             : information.savedRect;
  uint32_t expected = ExpectedSize(attributes_, fields.uncompressedLength);
  const uint8_t* data = cursor_.Take(fields.compressedLength);
  if (!data) return;
  int64_t pixels = int64_t{target->GetWidth()} * target->GetHeight();
  if (!Charge(std::max<int64_t>(pixels, expected))) return;
  uint32_t decoded = 0;
  uint8_t* bytes = DecompressPspChannel(data, fields.compressedLength, attributes_.compression,
                                        expected, &decoded);
  if (!bytes) return;
  ChannelPlane plane(bytes, expected,
                     Moved(rect, information.imageRect.left, information.imageRect.top));
  if (fields.bitmapType == kImageBitmap) {
    static constexpr uint32_t kSeen[] = {kAllSeen, kRedSeen, kGreenSeen, kBlueSeen};
    layer->seen |= kSeen[fields.channelType];
    if (fields.channelType != kComposite &&
        layer->colours.Take(bytes, expected, plane.Rect(), fields.channelType)) {
      return;
    }
    layer->colours.Place();
    PlaceImageChannel(target, plane, fields.channelType);
  } else {
    layer->colours.Place();
    maskMet_ = true;
    ApplyMaskChannel(target, plane, bytes, decoded, layer);
  }
  MEM_FREE(bytes);
}

void Reader::ReadSelection(const PspBlockHeader& block) {
  uint32_t chunkSize = cursor_.U32();
  ReadRect(cursor_);  // the selection rectangle
  FileRect saved = ReadRect(cursor_);
  if (!cursor_.Seek(uint64_t{block.start} + chunkSize)) return;
  if (cursor_.U32() != 8 || cursor_.U16() != 1 || cursor_.U16() != 1) return;
  PspBlockHeader channel;
  if (!ReadPspBlockHeader(cursor_, &channel) || channel.id != kPspChannel) return;
  ChannelFields fields = ReadChannelFields(cursor_);
  if (fields.bitmapType != kSelectionBitmap) return;
  int64_t width = attributes_.width;
  int64_t height = attributes_.height;
  if (width <= 0 || height <= 0 || width * height > kLargestImage) return;
  uint32_t expected = ExpectedSize(attributes_, fields.uncompressedLength);
  const uint8_t* data = cursor_.Take(fields.compressedLength);
  if (!data || !Charge(width * height)) return;
  uint32_t decoded = 0;
  uint8_t* bytes = DecompressPspChannel(data, fields.compressedLength, attributes_.compression,
                                        expected, &decoded);
  if (!bytes) return;
  auto* selection = static_cast<uint8_t*>(
      MEM_ALLOC(static_cast<size_t>(width * height), "m.NotChild.cbSelection"));
  if (selection) {
    std::memset(selection, 0, static_cast<size_t>(width * height));
    ChannelPlane plane(bytes, expected, saved);
    for (int32_t y = 0; y < height; ++y) {
      int32_t x, count;
      const uint8_t* row = plane.Row(y, static_cast<int32_t>(width), &x, &count);
      if (row) std::memcpy(selection + y * width + x, row, count);
    }
    if (selection_) MEM_FREE(selection_);
    selection_ = selection;
  }
  MEM_FREE(bytes);
}

// The selection is handed over once the layers are read, so that making the
// graphic blank for a layer after it cannot drop it.
void Reader::GiveSelection() {
  if (!selection_) return;
  Graphic::NotChildPart& root = graphic_->m.NotChild;
  if (root.selection) MEM_FREE(root.selection);
  root.selection = selection_;
  root.cbSelection = static_cast<uint32_t>(int64_t{attributes_.width} * attributes_.height);
  selection_ = nullptr;
}

}  // namespace

bool ReadPspImage(Graphic* graphic, const uint8_t* data, uint32_t size, Sprite* sprite,
                  Color transparent) {
  if (!graphic || !data) return false;
  Reader reader(graphic, data, size, sprite);
  return reader.Read(transparent);
}
