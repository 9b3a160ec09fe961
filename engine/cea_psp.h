#pragma once
// The PSP image reader: turns a layered image file held in memory into a
// Graphic, or into one Graphic per layer appended to a Sprite's frames. All
// the art of both programs comes this way.
//
// The file is a 36-byte header followed by a chain of blocks, each a 10-byte
// header (marker, id, length) and its contents: the image attributes first,
// then a palette, the layers (each a layer block holding its channel
// blocks) and a selection. A layer's pixels come as channels of one byte per
// pixel over a rectangle of the image: palette indices, or the red, green
// and blue parts of a 24-bit pixel, and masks that make pixels transparent
// (0 or 255) or translucent (anything between). Every channel is stored
// plain, run-length coded or deflated.
//
// The file comes from outside, so nothing it claims is trusted: every read
// goes through a cursor that never leaves the memory block, every channel is
// decoded into a buffer of the size the reader expects and never past it,
// and the sizes of the graphics it asks for are bounded before any is made,
// as is the work all its channels together may cost.

#include <cstdint>

#include "platform/graphics.h"

class Graphic;
class Sprite;

// Reads the file held in data[0, size) into graphic, or, when sprite is
// given and the file has several layers, into new graphics appended to the
// sprite's frames. transparent is the colour the caller asked for, used when
// the file has no mask. Answers whether the last layer read had its red,
// green and blue; graphic stays empty when the file is no image at all.
bool ReadPspImage(Graphic* graphic, const uint8_t* data, uint32_t size, Sprite* sprite,
                  Color transparent);

// --- The pieces under the reader ----------------------------------------------
// Open to the tests and the benchmark.

// Little-endian fields read in sequence from a block of memory. A read that
// would pass the end yields 0 (or null) and moves the cursor to the end, so
// that every later read fails too, as a field beyond the end should.
class PspCursor {
 public:
  PspCursor(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  uint32_t Position() const { return position_; }
  uint32_t Size() const { return size_; }
  // False, the cursor left where it was, for a position past the end.
  bool Seek(uint64_t position);
  // The next count bytes in place, or null when fewer remain.
  const uint8_t* Take(uint32_t count);
  bool Skip(uint32_t count) { return Take(count) != nullptr || count == 0; }
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint32_t position_ = 0;
};

constexpr uint32_t kPspFileHeaderSize = 36;
constexpr uint32_t kPspBlockMarker = 0x004B427E;  // "~BK" and a zero

enum PspBlockId : uint16_t {
  kPspImageAttributes = 0,
  kPspColourPalette = 2,
  kPspLayerStart = 3,
  kPspLayerInformation = 4,
  kPspChannel = 5,
  kPspSelection = 6,
};

struct PspBlockHeader {
  uint16_t id = 0;
  uint32_t length = 0;
  uint32_t start = 0;  // the position of the first byte after the header
  uint64_t End() const { return uint64_t{start} + length; }
};

// Reads the 10-byte header at the cursor. False when it is not all there or
// its marker is wrong, which ends any chain of blocks.
bool ReadPspBlockHeader(PspCursor& cursor, PspBlockHeader* header);

enum PspChannelCompression : uint16_t {
  kPspNoCompression = 0,
  kPspRunLengthCompression = 1,
  kPspDeflateCompression = 2,
};

// Decodes a channel's stored bytes into a new zeroed buffer of expected
// bytes (tag "*pcbNorm"), to be freed with MEM_FREE, and sets *decoded to the
// bytes that carry data: the stored length for plain data, the whole buffer
// otherwise. Plain and run-length data that would run past the buffer stop
// at its end; a deflate stream that ends early leaves the rest of the buffer
// filled with its last byte. Null for an unknown kind, a deflate stream that
// is broken or does not reach its end within the buffer, an expected size of
// 0 and a failed allocation.
uint8_t* DecompressPspChannel(const uint8_t* data, uint32_t length, uint16_t compression,
                              uint32_t expected, uint32_t* decoded);
