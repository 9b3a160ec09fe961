#pragma once
// Packed blocks: the one compressed format of both programs. A packed block is
// the unpacked size as 4 little-endian bytes followed by the LZO1X-1
// compressed bytes. The game keeps its art and sounds as "COMPRESSED"
// resources (the logo screen's as resources of type 4999) in this form, and
// the setup packs large files so before it sends them to a handheld, where
// the device's helper expands them.
//
// The compressor's work memory is allocated on first use, tared, and shared
// by the whole process, so one critical section serialises every pack and
// unpack; any thread may call.
//
// Every block handed out comes from the memory manager ("*pcbOut") with room
// to spare beyond its length, and goes back through ReleaseBlock. A failed
// call hands out nothing (null and 0) and leaves LZO's error code (a negative
// number) as the thread's last error when the library reported one.
//
// Unpacking trusts nothing in the block: it expands into exactly the size the
// block states and refuses a block that expands to any other size, so a
// corrupt block never writes past its buffer. A block whose stated size is
// more than its data could expand to is refused before anything is allocated.

#include <cstdint>

#include "platform/resource.h"

constexpr uint32_t kPackedBlockHeaderSize = 4;

// The resource types that hold packed blocks.
inline constexpr char kCompressedResourceType[] = "COMPRESSED";
constexpr uint16_t kLogoResourceType = 4999;

// Packs size bytes of data into a new block. Fails only when the library
// cannot start, memory runs out or the compressor reports an error.
bool PackBlock(const void* data, uint32_t size, uint8_t** block, uint32_t* blockSize);

// Unpacks a block into a new buffer of the stated size. Fails for a block of
// 4 bytes or fewer, a corrupt block and one whose data does not expand to
// exactly the stated size: LZO_E_OUTPUT_OVERRUN (-5) when it would give more,
// LZO_E_INPUT_OVERRUN (-4) when it gives less or could never give that much.
bool UnpackBlock(const void* block, uint32_t blockSize, uint8_t** data, uint32_t* size);

// The size a block states; false for a block of 4 bytes or fewer and for
// one that states more than its data could ever expand to.
bool GetUnpackedSize(const void* block, uint32_t blockSize, uint32_t* size);

// Unpacks a block into the caller's buffer of exactly the stated size, with
// the same checks as UnpackBlock. It takes neither the lock nor any memory of
// its own, so that code which is loaded and unloaded for every call (a
// helper library on the handheld) leaves nothing behind.
bool UnpackBlockInto(const void* block, uint32_t blockSize, uint8_t* output, uint32_t size);

// Frees a buffer from PackBlock or UnpackBlock; null is ignored.
void ReleaseBlock(void* buffer);

// Finds the resource (id, type) of the module, loads it and unpacks it; the
// caller releases the data. False, with nothing handed out, when the resource
// is missing, cannot be loaded or does not unpack.
bool UnpackResource(ResourceModule module, ResourceName type, ResourceName id, uint8_t** data,
                    uint32_t* size);

// The loaders of art and sounds: unpacks the resource, builds the object from
// the bytes in memory with build(data, size), and releases the bytes. Null
// when the resource is missing or does not unpack; otherwise whatever build
// answered.
template <class Build>
auto LoadPackedResource(ResourceModule module, ResourceName type, ResourceName id, Build build)
    -> decltype(build(static_cast<const uint8_t*>(nullptr), uint32_t{0})) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!UnpackResource(module, type, id, &data, &size)) return nullptr;
  auto object = build(static_cast<const uint8_t*>(data), size);
  ReleaseBlock(data);
  return object;
}
