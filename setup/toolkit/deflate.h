#pragma once
// The archive reader's own DEFLATE decoder (RFC 1951: stored, fixed-code and
// dynamic-code blocks). The setup carries zlib for its images, but the reader
// decodes with this.
//
// Codes are looked up in HUFFTABLE records: a code of length L whose value,
// read first bit most significant, is v sits in slot v, and decoding reads
// the stream one bit at a time, from the table's shortest length to its
// longest, until the slot of the bits read so far holds a code of exactly
// that length. Five tables exist while a decode runs, process-wide: the fixed
// literal/length and distance codes, the code-length code, and the dynamic
// literal/length and distance codes, which every dynamic block rebuilds. They
// are made by the first inflate and released when an inflate completes; one
// that throws leaves them for the next to reuse. A table's slots are cleared
// only as far up as its longest code reaches, since no lookup reads higher,
// so most of a fresh table's memory is never touched. One inflate runs at a time
// in the process; a second waits for the first.
//
// Every failure throws cetl::exception with one of the texts below. The
// stream is untrusted: nothing is read past its end, nothing is written past
// the room given, and a stream that would produce more than the room is
// refused.

#include <cstdint>

constexpr uint32_t kHuffSlotCount = 0x20000;

struct HUFFSLOT {
  uint32_t used;  // nonzero when a code occupies the slot
  uint32_t length;
  uint32_t symbol;
};

struct HUFFTABLE {
  uint32_t shortest;   // shortest length present; 65535 when empty
  uint32_t longest;    // longest length present; 0 when empty
  uint32_t slotCount;  // always kHuffSlotCount
  HUFFSLOT slots[kHuffSlotCount];
};
static_assert(sizeof(HUFFSLOT) == 12);
static_assert(sizeof(HUFFTABLE) == 1572876);

constexpr uint32_t kInflateTableCount = 5;

inline constexpr char kInflateReadPastEnd[] = "unzip read past end of stream";
inline constexpr char kInflateInvalidCodeIndex[] = "unzip encountered invalid code index";
inline constexpr char kInflateInvalidLookback[] = "unzip encountered invalid lookback index";
inline constexpr char kInflateFailed[] = "unable to deflate .ZIP file content";

// Decodes the stream of compressedSize bytes into output, which has room
// bytes, and returns the number of bytes produced.
uint32_t Inflate(const uint8_t* compressed, uint32_t compressedSize, uint8_t* output,
                 uint32_t room);

// The bytes the decoder holds between inflates: the five tables after one
// that threw, else nothing.
uint32_t InflateHeldBytes();
