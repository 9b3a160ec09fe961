/*
 * Turns a PspImage into the bytes of one PSP file, appended to the caller's vector. WritePspImage
 * first checks every rectangle and turns each layer's non-empty pixel arrays into compressed
 * Channel records. Only after all checks pass does it write anything, so a false return leaves out
 * untouched. Bytes then writes the header, attributes, optional palette, the layer start block and
 * optional selection, all little-endian. Each block's length is worked out from the fixed field
 * sizes below before its body is written.
 */
#include "tools/common/psp_writer.h"

#include <zlib.h>

#include <cstring>

namespace {

// WriteHeader writes these characters, then 0x0A 0x1A, then zeros up to byte 32, then the two
// version numbers, making the 36-byte header.
constexpr char kSignature[] = "Paint Shop Pro Image File";
// Every block opens with this marker, then its 16-bit id and 32-bit body length.
constexpr uint32_t kBlockMarker = 0x004B427E;
constexpr uint16_t kVersionMajor = 1;
constexpr uint16_t kVersionMinor = 0;

enum BlockId : uint16_t {
  kImageAttributes = 0,
  kColourPalette = 2,
  kLayerStart = 3,
  kLayerInformation = 4,
  kChannel = 5,
  kSelection = 6,
};

enum BitmapType : uint16_t { kImage = 0, kTransparencyMask = 1, kUserMask = 2, kSelectionMask = 3 };
enum ChannelType : uint16_t { kComposite = 0, kRed = 1, kGreen = 2, kBlue = 3 };

// Marker (4 bytes), id (2) and length (4).
constexpr uint32_t kBlockHeaderSize = 10;
// Counts every field WriteAttributes writes after the block header, including this size field
// itself: 4+4+4+8+1+2+2+2+4+1+4+4+2+4 = 46.
constexpr uint32_t kAttributesSize = 46;
// Size field, stored length, uncompressed length (4 each), then the bitmap and channel types (2
// each).
constexpr uint32_t kChannelFieldsSize = 16;
constexpr uint32_t kBitmapInformationSize = 8;
// Size field (4) plus the selection rectangle written twice (16 each).
constexpr uint32_t kSelectionFieldsSize = 36;

// Appends integers low byte first: U32(0x01020304) gives 04 03 02 01. U8 keeps only the low 8
// bits, so U16 and U32 build on it by shifting.
class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t>* out) : out_(out) {}
  void U8(uint32_t value) { out_->push_back(static_cast<uint8_t>(value)); }
  void U16(uint32_t value) {
    U8(value);
    U8(value >> 8);
  }
  void U32(uint32_t value) {
    U16(value);
    U16(value >> 16);
  }
  void Rect(const Rect& rect) {
    U32(static_cast<uint32_t>(rect.left));
    U32(static_cast<uint32_t>(rect.top));
    U32(static_cast<uint32_t>(rect.right));
    U32(static_cast<uint32_t>(rect.bottom));
  }
  // Stores the raw IEEE bits of the double, low 32 bits first.
  void Double(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  void Append(const std::vector<uint8_t>& bytes) {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
  }
  // The length passed is the body alone; the 10 header bytes are not counted in it.
  void BlockHeader(uint16_t id, size_t length) {
    U32(kBlockMarker);
    U16(id);
    U32(static_cast<uint32_t>(length));
  }

 private:
  std::vector<uint8_t>* out_;
};

// uncompressedLength is the pixel count before Compress. data holds the bytes as written to the
// file.
struct Channel {
  uint16_t bitmapType;
  uint16_t channelType;
  uint32_t uncompressedLength;
  std::vector<uint8_t> data;  // as stored
};

// Any compression value other than the two named ones falls to default and stores the bytes
// unchanged.
std::vector<uint8_t> Compress(PspCompression compression, const std::vector<uint8_t>& bytes) {
  switch (compression) {
    case PspCompression::RunLength:
      return EncodePspRunLength(bytes.data(), bytes.size());
    case PspCompression::Deflate:
      return EncodePspDeflate(bytes.data(), bytes.size());
    default:
      return bytes;
  }
}

// Includes the block header, because the channel block sits inside a layer or selection block
// whose length must cover it.
size_t ChannelBlockSize(const Channel& channel) {
  return kBlockHeaderSize + kChannelFieldsSize + channel.data.size();
}

void WriteChannel(Bytes& bytes, const Channel& channel) {
  bytes.BlockHeader(kChannel, kChannelFieldsSize + channel.data.size());
  bytes.U32(kChannelFieldsSize);
  bytes.U32(static_cast<uint32_t>(channel.data.size()));
  bytes.U32(channel.uncompressedLength);
  bytes.U16(channel.bitmapType);
  bytes.U16(channel.channelType);
  bytes.Append(channel.data);
}

void WriteBitmapInformation(Bytes& bytes, uint16_t bitmapCount, size_t channelCount) {
  bytes.U32(kBitmapInformationSize);
  bytes.U16(bitmapCount);
  bytes.U16(static_cast<uint32_t>(channelCount));
}

// Multiplies in 64 bits so a large rectangle's area does not overflow 32 bits. Callers run
// CheckRect first, so neither side is negative.
uint64_t Area(const Rect& rect) {
  return static_cast<uint64_t>(rect.Width()) * static_cast<uint64_t>(rect.Height());
}

bool CheckRect(const Rect& rect, const char* what, std::string* error) {
  if (rect.Width() >= 0 && rect.Height() >= 0) return true;
  *error = std::string(what) + " has a negative size";
  return false;
}

bool CheckChannel(const std::vector<uint8_t>& channel, const Rect& rect, const std::string& what,
                  std::string* error) {
  // An empty channel always passes, since it is simply left out. Otherwise a savedRect 4 wide and
  // 3 high needs exactly 12 bytes.
  if (channel.empty() || channel.size() == Area(rect)) return true;
  *error = what + " holds " + std::to_string(channel.size()) + " bytes, its rectangle " +
           std::to_string(Area(rect));
  return false;
}

bool LayerChannels(const PspLayer& layer, PspCompression compression,
                   std::vector<Channel>* channels, std::string* error) {
  const std::string name = "layer \"" + layer.name + "\"";
  // Stops at the first negative rectangle, and error names which one.
  if (!CheckRect(layer.imageRect, (name + " image rectangle").c_str(), error) ||
      !CheckRect(layer.savedRect, (name + " saved rectangle").c_str(), error) ||
      !CheckRect(layer.maskRect, (name + " mask rectangle").c_str(), error)) {
    return false;
  }
  // A maskRect whose right edge is 0 means the user mask uses savedRect instead. For example,
  // {0,0,0,5} falls back to savedRect.
  const Rect& userRect = layer.maskRect.right != 0 ? layer.maskRect : layer.savedRect;
  struct Source {
    const std::vector<uint8_t>* bytes;
    const Rect* rect;
    uint16_t bitmapType;
    uint16_t channelType;
    const char* what;
  };
  // This order fixes the channel order in the file: composite, red, green, blue, transparency
  // mask, user mask.
  const Source sources[] = {
      {&layer.composite, &layer.savedRect, kImage, kComposite, "composite channel"},
      {&layer.red, &layer.savedRect, kImage, kRed, "red channel"},
      {&layer.green, &layer.savedRect, kImage, kGreen, "green channel"},
      {&layer.blue, &layer.savedRect, kImage, kBlue, "blue channel"},
      {&layer.transparencyMask, &layer.savedRect, kTransparencyMask, kComposite,
       "transparency mask"},
      {&layer.userMask, &userRect, kUserMask, kComposite, "user mask"},
  };
  for (const Source& source : sources) {
    if (!CheckChannel(*source.bytes, *source.rect, name + " " + source.what, error)) return false;
    if (source.bytes->empty()) continue;
    // The uncompressed length is taken from the raw bytes before Compress runs.
    channels->push_back({source.bitmapType, source.channelType,
                         static_cast<uint32_t>(source.bytes->size()),
                         Compress(compression, *source.bytes)});
  }
  return true;
}

void WriteHeader(Bytes& bytes) {
  const size_t length = std::strlen(kSignature);
  for (size_t i = 0; i < length; ++i) bytes.U8(static_cast<uint8_t>(kSignature[i]));
  bytes.U8(0x0A);
  bytes.U8(0x1A);
  for (size_t i = length + 2; i < 32; ++i) bytes.U8(0);
  bytes.U16(kVersionMajor);
  bytes.U16(kVersionMinor);
}

void WriteAttributes(Bytes& bytes, const PspImage& image) {
  bytes.BlockHeader(kImageAttributes, kAttributesSize);
  bytes.U32(kAttributesSize);
  bytes.U32(static_cast<uint32_t>(image.width));
  bytes.U32(static_cast<uint32_t>(image.height));
  bytes.Double(72.0);  // resolution
  bytes.U8(1);         // per inch
  bytes.U16(static_cast<uint16_t>(image.compression));
  bytes.U16(image.bitDepth);
  bytes.U16(1);  // planes
  // The colour count: bitDepth 8 gives 256, and any depth above 8 gives 2^24.
  bytes.U32(image.bitDepth <= 8 ? 1u << image.bitDepth : 1u << 24);
  bytes.U8(0);  // not greyscale
  // Width × height × bytes per pixel, with the bit depth rounded up to whole bytes. A 10 × 10
  // image at 24 bits gives 300. It is computed in 64 bits and then stored in 32.
  bytes.U32(static_cast<uint32_t>(static_cast<uint64_t>(image.width) * image.height *
                                  ((image.bitDepth + 7) / 8)));
  bytes.U32(0);  // active layer
  bytes.U16(static_cast<uint32_t>(image.layers.size()));
  bytes.U32(0);  // contents flags
}

// The body is an 8-byte size-and-count header plus 4 bytes per entry, each written blue, green,
// red, reserved.
void WritePalette(Bytes& bytes, const std::vector<PaletteQuad>& palette) {
  bytes.BlockHeader(kColourPalette, 8 + 4 * palette.size());
  bytes.U32(8);
  bytes.U32(static_cast<uint32_t>(palette.size()));
  for (const PaletteQuad& entry : palette) {
    bytes.U8(entry.blue);
    bytes.U8(entry.green);
    bytes.U8(entry.red);
    bytes.U8(entry.reserved);
  }
}

void WriteLayer(Bytes& bytes, const PspLayer& layer, const std::vector<Channel>& channels) {
  // The fixed information fields add up to 79 bytes (4+2+1+16+16+5+16+16+3), with the name's bytes
  // added on top.
  const size_t informationSize = 79 + layer.name.size();
  // The layer block's length covers its information, the bitmap information and every channel
  // block, headers included.
  size_t length = informationSize + kBitmapInformationSize;
  for (const Channel& channel : channels) length += ChannelBlockSize(channel);
  bytes.BlockHeader(kLayerInformation, length);
  bytes.U32(static_cast<uint32_t>(informationSize));
  bytes.U16(static_cast<uint32_t>(layer.name.size()));
  for (char c : layer.name) bytes.U8(static_cast<uint8_t>(c));
  bytes.U8(0);  // normal raster layer
  bytes.Rect(layer.imageRect);
  bytes.Rect(layer.savedRect);
  bytes.U8(255);  // opacity
  bytes.U8(0);    // normal blending
  bytes.U8(1);    // visible
  bytes.U8(0);    // transparency not protected
  bytes.U8(0);    // no link group
  bytes.Rect(layer.maskRect);
  bytes.Rect(layer.maskRect);
  bytes.U8(0);  // mask linked
  bytes.U8(0);  // mask disabled
  bytes.U8(0);  // invert mask
  WriteBitmapInformation(bytes, 1, channels.size());
  for (const Channel& channel : channels) WriteChannel(bytes, channel);
}

// The selection mask goes through the same compression as the layers.
void WriteSelection(Bytes& bytes, const PspImage& image) {
  Channel channel{kSelectionMask, kComposite, static_cast<uint32_t>(image.selection.size()),
                  Compress(image.compression, image.selection)};
  bytes.BlockHeader(kSelection,
                    kSelectionFieldsSize + kBitmapInformationSize + ChannelBlockSize(channel));
  bytes.U32(kSelectionFieldsSize);
  bytes.Rect(image.selectionRect);
  bytes.Rect(image.selectionRect);
  WriteBitmapInformation(bytes, 1, 1);
  WriteChannel(bytes, channel);
}

}  // namespace

// The masks start empty and maskRect stays at its default, so the user mask, if one is set, covers
// savedRect.
PspLayer MakePspLayer(int32_t width, int32_t height, std::string name) {
  PspLayer layer;
  layer.name = std::move(name);
  layer.imageRect = {0, 0, width, height};
  layer.savedRect = {0, 0, width, height};
  return layer;
}

bool WritePspImage(const PspImage& image, std::vector<uint8_t>* out, std::string* error) {
  if (image.width < 0 || image.height < 0) {
    *error = "the image has a negative size";
    return false;
  }
  // Every layer is checked and compressed before any byte is written.
  std::vector<std::vector<Channel>> layerChannels(image.layers.size());
  for (size_t i = 0; i < image.layers.size(); ++i) {
    if (!LayerChannels(image.layers[i], image.compression, &layerChannels[i], error)) return false;
  }
  if (!CheckRect(image.selectionRect, "the selection rectangle", error) ||
      !CheckChannel(image.selection, image.selectionRect, "the selection", error)) {
    return false;
  }

  Bytes bytes(out);
  WriteHeader(bytes);
  WriteAttributes(bytes, image);
  // A palette is written whenever one is given, whatever the bit depth.
  if (!image.palette.empty()) WritePalette(bytes, image.palette);

  // The layers are written into a separate buffer first, so the layer start block's length is
  // known before it is written. With no layers that block is still written, with length 0.
  std::vector<uint8_t> layers;
  Bytes layerBytes(&layers);
  for (size_t i = 0; i < image.layers.size(); ++i) {
    WriteLayer(layerBytes, image.layers[i], layerChannels[i]);
  }
  bytes.BlockHeader(kLayerStart, layers.size());
  bytes.Append(layers);

  if (!image.selection.empty()) WriteSelection(bytes, image);
  return true;
}

// Encoding AAAAB gives 0x84 A 0x01 B. The run is capped at 127 so that 128 + run fits in one byte,
// at most 255.
std::vector<uint8_t> EncodePspRunLength(const uint8_t* data, size_t size) {
  // A control byte above 128 repeats the next byte (control - 128) times;
  // one of 1 to 128 is followed by that many bytes to copy.
  constexpr size_t kLongestRun = 127;
  constexpr size_t kLongestCopy = 128;
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < size) {
    size_t run = 1;
    while (i + run < size && run < kLongestRun && data[i + run] == data[i]) ++run;
    // Runs of one or two equal bytes cost more as runs than as copies, so they fall through to the
    // copy path.
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(128 + run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // Copy up to the next run of three.
    size_t copy = 0;
    // The copy stops just before three equal bytes so the next pass encodes them as a run. Because
    // a run of three or more was ruled out at i, copy is always at least 1, so the loop moves
    // forward.
    while (i + copy < size && copy < kLongestCopy) {
      if (i + copy + 2 < size && data[i + copy] == data[i + copy + 1] &&
          data[i + copy] == data[i + copy + 2]) {
        break;
      }
      ++copy;
    }
    out.push_back(static_cast<uint8_t>(copy));
    out.insert(out.end(), data + i, data + i + copy);
    i += copy;
  }
  return out;
}

std::vector<uint8_t> EncodePspDeflate(const uint8_t* data, size_t size) {
  // compressBound gives the largest size compress2 can produce. compress2 writes a zlib stream and
  // sets length to its real size, and the vector is trimmed to that. On failure the result is
  // empty.
  uLongf length = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(length);
  if (compress2(out.data(), &length, data, static_cast<uLong>(size), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  out.resize(length);
  return out;
}
