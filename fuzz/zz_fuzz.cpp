// Packed-block unpacking over arbitrary bytes. A block either fails or gives
// exactly the size it states, and what it gives packs and unpacks back to
// itself. The sanitizer watches every write of the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/zz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  uint8_t* unpacked = nullptr;
  uint32_t unpackedSize = 0;
  if (!UnpackBlock(data, static_cast<uint32_t>(size), &unpacked, &unpackedSize)) {
    if (unpacked || unpackedSize) std::abort();
    return 0;
  }
  uint32_t stated = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                    uint32_t{data[3]} << 24;
  if (unpackedSize != stated) std::abort();

  uint8_t* packed = nullptr;
  uint32_t packedSize = 0;
  if (!PackBlock(unpacked, unpackedSize, &packed, &packedSize)) std::abort();
  uint8_t* again = nullptr;
  uint32_t againSize = 0;
  if (!UnpackBlock(packed, packedSize, &again, &againSize) || againSize != unpackedSize ||
      (againSize && std::memcmp(again, unpacked, againSize) != 0))
    std::abort();
  ReleaseBlock(again);
  ReleaseBlock(packed);
  ReleaseBlock(unpacked);
  return 0;
}
