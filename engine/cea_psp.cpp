#include "engine/cea_psp.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/tl_memory.h"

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

void DecodeRunLength(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t size) {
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
}

bool DecodeDeflate(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t size) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = length;
  stream.next_out = out;
  stream.avail_out = size;
  if (inflateInit(&stream) != Z_OK) return false;
  int result = inflate(&stream, Z_FINISH);
  uint32_t written = size - stream.avail_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  if (written > 0 && written < size) std::memset(out + written, out[written - 1], size - written);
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
  std::memset(buffer, 0, expected);
  switch (compression) {
    case kPspNoCompression:
      *decoded = std::min(length, expected);
      if (*decoded) std::memcpy(buffer, data, *decoded);
      return buffer;
    case kPspRunLengthCompression:
      DecodeRunLength(data, length, buffer, expected);
      *decoded = expected;
      return buffer;
    default:
      if (!DecodeDeflate(data, length, buffer, expected)) {
        MEM_FREE(buffer);
        return nullptr;
      }
      *decoded = expected;
      return buffer;
  }
}

// Until the reader exists, PSP files leave their graphic empty.
bool ReadPspImage(Graphic*, const uint8_t*, uint32_t, Sprite*, Color) {
  return false;
}
