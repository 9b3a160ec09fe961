#include "engine/zz.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/error.h"
#include "platform/thread.h"

namespace {

// The library is asked for the interface of the release the format was made
// with; it checks the type sizes against its own build.
constexpr unsigned kLzoInterfaceVersion = 0x1040;

constexpr char kOutputTag[] = "*pcbOut";

// Process-wide, made on first use and never released. The section itself is
// built by the first caller (a local static), so two first calls on two
// threads cannot both set up the library.
struct Packer {
  CriticalSection lock;
  bool initialised = false;
  bool workMemoryMissing = false;
  void* workMemory = nullptr;
};

Packer& ThePacker() {
  static Packer* packer = new Packer;  // never destroyed: packing may run at exit
  return *packer;
}

int StartLibrary() {
  return __lzo_init_v2(kLzoInterfaceVersion, static_cast<int>(sizeof(short)),
                       static_cast<int>(sizeof(int)), static_cast<int>(sizeof(long)),
                       static_cast<int>(sizeof(lzo_uint32_t)), static_cast<int>(sizeof(lzo_uint)),
                       static_cast<int>(lzo_sizeof_dict_t), static_cast<int>(sizeof(char*)),
                       static_cast<int>(sizeof(lzo_voidp)),
                       static_cast<int>(sizeof(lzo_callback_t)));
}

// Expects the packer's lock held. A library that fails to start is asked
// again next time; work memory that could not be had fails every later call.
bool ReadyLocked(Packer& packer) {
  if (packer.initialised) return !packer.workMemoryMissing;
  if (StartLibrary() != LZO_E_OK) return false;
  packer.workMemory = MEM_ALLOC(LZO1X_1_MEM_COMPRESS + 1024, "LZO1X_1_MEM_COMPRESS + 1024");
  if (packer.workMemory) {
    MEM_TARE(packer.workMemory);
  } else {
    packer.workMemoryMissing = true;
  }
  packer.initialised = true;
  return !packer.workMemoryMissing;
}

// The room given to n bytes of output. The format's own allowance is
// n + n / 64 + 19 + 1024; LZO only promises n + n / 16 + 67 for data that
// does not compress, so the larger of the two is taken. Zero when the room
// cannot be expressed in 32 bits.
uint32_t OutputRoom(uint32_t n) {
  uint64_t wide = n;
  uint64_t room = std::max(wide + wide / 64 + 19 + 1024, wide + wide / 16 + 64 + 3);
  return room > UINT32_MAX ? 0 : static_cast<uint32_t>(room);
}

// LZO1X spends at least one byte for every 255 bytes of a match, so no block
// expands to more than this; a stated size above it is a lie.
uint64_t MostUnpacked(uint32_t packedBytes) {
  return uint64_t{packedBytes} * 256 + 256;
}

bool FailWithLzoError(int error) {
  SetLastErrorCode(static_cast<uint32_t>(error));
  return false;
}

void WriteLittleEndian32(uint8_t* bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
}

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// Expands a block whose stated size is believable into exactly that many
// bytes. The decompressor may write only the stated size: whatever more the
// data asks for is an overrun, not a write into spare room.
bool Decompress(const void* block, uint32_t blockSize, uint8_t* output, uint32_t stated) {
  lzo_uint unpacked = stated;
  int result =
      lzo1x_decompress_safe(static_cast<const uint8_t*>(block) + kPackedBlockHeaderSize,
                            blockSize - kPackedBlockHeaderSize, output, &unpacked, nullptr);
  if (result == LZO_E_OK && unpacked != stated) result = LZO_E_INPUT_OVERRUN;
  if (result != LZO_E_OK) return FailWithLzoError(result);
  return true;
}

}  // namespace

bool PackBlock(const void* data, uint32_t size, uint8_t** block, uint32_t* blockSize) {
  if (!block || !blockSize || (!data && size)) {
    DebugTrace("PackBlock called without data or a place for the block");
    return false;
  }
  *block = nullptr;
  *blockSize = 0;
  Packer& packer = ThePacker();
  CriticalSectionLock hold(packer.lock);
  if (!ReadyLocked(packer)) return false;

  uint32_t room =
      size <= UINT32_MAX - kPackedBlockHeaderSize ? OutputRoom(size + kPackedBlockHeaderSize) : 0;
  if (!room) return false;
  auto* output = static_cast<uint8_t*>(MEM_ALLOC(room, kOutputTag));
  if (!output) return false;
  WriteLittleEndian32(output, size);
  lzo_uint packedLength = 0;
  int result = lzo1x_1_compress(static_cast<const lzo_bytep>(data), size,
                                output + kPackedBlockHeaderSize, &packedLength, packer.workMemory);
  if (result != LZO_E_OK) {
    MEM_FREE(output);
    return FailWithLzoError(result);
  }
  *block = output;
  *blockSize = static_cast<uint32_t>(packedLength) + kPackedBlockHeaderSize;
  return true;
}

bool UnpackBlock(const void* block, uint32_t blockSize, uint8_t** data, uint32_t* size) {
  if (!data || !size || (!block && blockSize)) {
    DebugTrace("UnpackBlock called without a block or a place for the data");
    return false;
  }
  *data = nullptr;
  *size = 0;
  if (blockSize <= kPackedBlockHeaderSize) return false;
  Packer& packer = ThePacker();
  CriticalSectionLock hold(packer.lock);
  if (!ReadyLocked(packer)) return false;

  uint32_t stated;
  if (!GetUnpackedSize(block, blockSize, &stated)) return false;
  uint32_t room = OutputRoom(stated);
  if (!room) return FailWithLzoError(LZO_E_INPUT_OVERRUN);
  auto* output = static_cast<uint8_t*>(MEM_ALLOC(room, kOutputTag));
  if (!output) return false;
  if (!Decompress(block, blockSize, output, stated)) {
    MEM_FREE(output);
    return false;
  }
  *data = output;
  *size = stated;
  return true;
}

bool GetUnpackedSize(const void* block, uint32_t blockSize, uint32_t* size) {
  if (!block || !size || blockSize <= kPackedBlockHeaderSize) return false;
  uint32_t stated = ReadLittleEndian32(static_cast<const uint8_t*>(block));
  if (stated > MostUnpacked(blockSize - kPackedBlockHeaderSize))
    return FailWithLzoError(LZO_E_INPUT_OVERRUN);
  *size = stated;
  return true;
}

bool UnpackBlockInto(const void* block, uint32_t blockSize, uint8_t* output, uint32_t size) {
  uint32_t stated;
  if (!output || !GetUnpackedSize(block, blockSize, &stated)) return false;
  if (stated != size) return FailWithLzoError(LZO_E_ERROR);
  if (StartLibrary() != LZO_E_OK) return false;
  return Decompress(block, blockSize, output, stated);
}

void ReleaseBlock(void* buffer) {
  if (buffer) MEM_FREE(buffer);
}

bool UnpackResource(ResourceModule module, ResourceName type, ResourceName id, uint8_t** data,
                    uint32_t* size) {
  if (!data || !size) {
    DebugTrace("UnpackResource called without a place for the data");
    return false;
  }
  *data = nullptr;
  *size = 0;
  ResourceHandle resource = FindResource(module, type, id);
  if (!resource) return false;
  const uint8_t* packed = LoadResourceData(resource);
  if (!packed) return false;
  return UnpackBlock(packed, GetResourceSize(resource), data, size);
}
