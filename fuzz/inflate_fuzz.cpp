// The archive reader's inflate over arbitrary bytes, checked against zlib.
// The first byte chooses how the rest is used:
//   even: the rest is a raw DEFLATE stream; whenever both decoders accept it,
//         they must give the same bytes;
//   odd:  the rest is data that zlib compresses (level and strategy from the
//         next two bytes), which our inflate must give back exactly.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cetl/exception.h"
#include "setup/toolkit/deflate.h"

namespace {

constexpr uint32_t kRoom = 1 << 18;

// Output buffers made once: clearing a fresh quarter megabyte for every input
// would cost more than the decoding.
uint8_t* OurBuffer() {
  static std::vector<uint8_t> buffer(kRoom);
  return buffer.data();
}

uint8_t* ZlibBuffer() {
  static std::vector<uint8_t> buffer(kRoom);
  return buffer.data();
}

// The bytes produced, or -1 when the stream was refused.
int64_t OurInflate(const uint8_t* data, size_t size) {
  try {
    return Inflate(data, static_cast<uint32_t>(size), OurBuffer(), kRoom);
  } catch (const cetl::exception&) {
    return -1;
  }
}

int64_t ZlibInflate(const uint8_t* data, size_t size) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) std::abort();
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = ZlibBuffer();
  stream.avail_out = kRoom;
  int result = inflate(&stream, Z_FINISH);
  int64_t produced = static_cast<int64_t>(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? produced : -1;
}

void CompareWithZlib(const uint8_t* data, size_t size) {
  int64_t ours = OurInflate(data, size);
  if (ours < 0) return;
  int64_t theirs = ZlibInflate(data, size);
  if (theirs < 0) return;
  if (ours != theirs || std::memcmp(OurBuffer(), ZlibBuffer(), static_cast<size_t>(ours)) != 0)
    std::abort();
}

void RoundTrip(const uint8_t* data, size_t size) {
  if (size < 2) return;
  int level = data[0] % 10;
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  int strategy = kStrategies[data[1] % 5];
  data += 2;
  size -= 2;
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) std::abort();
  std::vector<uint8_t> packed(deflateBound(&stream, size) + 16);
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  int64_t ours = OurInflate(packed.data(), packed.size());
  if (ours != static_cast<int64_t>(size) || (size && std::memcmp(OurBuffer(), data, size) != 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kRoom / 2) return 0;
  if (data[0] % 2 == 0) {
    CompareWithZlib(data + 1, size - 1);
  } else {
    RoundTrip(data + 1, size - 1);
  }
  return 0;
}
