/*
 * Decodes a DEFLATE stream into a caller's buffer, using Huffman tables held in one process-wide
 * Decoder. Inflate takes the decoder's mutex and lets MakeTables allocate the five tables and
 * build the two fixed codes when they are absent. It then runs one Stream over the input and frees
 * the tables. A Stream reads block headers and sends each block to the stored, fixed-code or
 * dynamic-code path. The dynamic path rebuilds its three tables through BuildTable and then
 * decodes with the same CodesBlock as the fixed path. Any failure throws and skips the release, so
 * the next Inflate reuses the tables.
 */
#include "setup/toolkit/deflate.h"

#include <cstring>
#include <mutex>

#include "cetl/exception.h"
#include "foundation/tl_memory.h"

namespace {

// --- Tables of RFC 1951 -----------------------------------------------------

constexpr uint32_t kEndOfBlock = 256;
// The highest literal/length symbol with a meaning. Symbols 286 and 287 still get fixed codes, but
// CodesBlock refuses them.
constexpr uint32_t kLastLengthSymbol = 285;
constexpr uint32_t kDistanceSymbols = 30;
// The longest code length BuildTable accepts. A longer one throws kInflateInvalidCodeIndex.
constexpr uint32_t kLongestCode = 16;

// Indexed by length symbol minus 257. Symbol 266 is row 9: base 13 plus one extra bit, so 13 or
// 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. Symbol 4 is base 5 plus one extra bit, so 5 or 6.
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code-length code's 3-bit lengths. Lengths that are
// not sent stay zero.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// --- The five tables --------------------------------------------------------

enum TableIndex { kFixedLiterals, kFixedDistances, kCodeLengths, kLiterals, kDistances };

// The largest alphabet a table is built from: 288 literal/length symbols.
constexpr uint32_t kMostSymbols = 288;

// The tables and, for each, the slots its last build filled, so that a
// rebuild clears those slots instead of all 131,072, and how many of its
// first slots are known to be clear. A code of length L lies below slot
// 2^L and a lookup of L bits reads no higher, so a table is only ever
// cleared as far up as its longest code reaches: the slots above are
// never read, and a fresh table's pages there are never touched.
struct Decoder {
  // Held for a whole Inflate and by InflateHeldBytes, so only one stream touches the tables at a
  // time.
  std::mutex running;
  HUFFTABLE* tables[kInflateTableCount] = {};
  // For each table, the slot numbers its last build wrote. There are at most 288, since no table
  // has more symbols.
  uint32_t filled[kInflateTableCount][kMostSymbols] = {};
  uint32_t filledCount[kInflateTableCount] = {};
  // Only BuildTable raises these counts. MakeTables resets them when the tables are reallocated.
  uint32_t clearSlots[kInflateTableCount] = {};
};

Decoder& TheDecoder() {
  static Decoder* decoder = new Decoder;  // never destroyed: the tables are freed after use
  return *decoder;
}

[[noreturn]] void Throw(const char* text) {
  throw cetl::exception(text);
}

// Undoes only the previous build by zeroing its recorded slots. It then restores the empty
// sentinels for shortest and longest, which BuildTable and Decode compare against.
void ClearTable(Decoder& decoder, int index) {
  HUFFTABLE* table = decoder.tables[index];
  for (uint32_t k = 0; k < decoder.filledCount[index]; ++k)
    table->slots[decoder.filled[index][k]] = HUFFSLOT{0, 0, 0};
  decoder.filledCount[index] = 0;
  table->shortest = 65535;
  table->longest = 0;
  table->slotCount = kHuffSlotCount;
}

// Canonical codes from a list of lengths (RFC 1951, 3.2.2). False when the
// lengths do not make a code the table can hold.
bool BuildTable(Decoder& decoder, int index, const uint8_t* lengths, uint32_t count) {
  ClearTable(decoder, index);
  HUFFTABLE* table = decoder.tables[index];
  // Zero-length symbols are counted and then dropped, so they take no code values.
  uint32_t lengthCount[kLongestCode + 1] = {};
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] > kLongestCode) Throw(kInflateInvalidCodeIndex);
    ++lengthCount[lengths[symbol]];
  }
  lengthCount[0] = 0;
  // reach is 2 to the power of the longest length present. The fixed literal code has longest 9,
  // so reach is 512.
  uint32_t reach = 0;
  for (uint32_t length = 1; length <= kLongestCode; ++length)
    if (lengthCount[length]) reach = 1u << length;
  // Zeroes only the gap above what is already clear. A later build with equal or smaller reach
  // touches no new memory.
  if (decoder.clearSlots[index] < reach) {
    std::memset(&table->slots[decoder.clearSlots[index]], 0,
                (reach - decoder.clearSlots[index]) * sizeof(HUFFSLOT));
    decoder.clearSlots[index] = reach;
  }
  uint32_t nextCode[kLongestCode + 1] = {};
  uint32_t code = 0;
  // The canonical first code of each length. Lengths {2,1,3,3} give symbol 1 code 0, symbol 0 code
  // 2, and symbols 2 and 3 codes 6 and 7.
  for (uint32_t length = 1; length <= kLongestCode; ++length) {
    code = (code + lengthCount[length - 1]) << 1;
    nextCode[length] = code;
  }
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    uint32_t length = lengths[symbol];
    if (length == 0) continue;
    uint32_t value = nextCode[length]++ & ((1u << length) - 1);
    // A slot that is already taken means two codes would share a value, so the build is refused.
    if (value >= kHuffSlotCount || table->slots[value].used) return false;
    table->slots[value] = HUFFSLOT{1, length, symbol};
    // Recorded so that the next ClearTable undoes exactly this build.
    decoder.filled[index][decoder.filledCount[index]++] = value;
    if (length < table->shortest) table->shortest = length;
    if (length > table->longest) table->longest = length;
  }
  // A length list with no nonzero entry gives no codes and is refused.
  return decoder.filledCount[index] > 0;
}

void MakeTables(Decoder& decoder) {
  // Tables left behind by an Inflate that threw are reused, with their fixed codes intact.
  if (decoder.tables[0]) return;
  for (HUFFTABLE*& table : decoder.tables) {
    table = static_cast<HUFFTABLE*>(MEM_ALLOC(sizeof(HUFFTABLE), "HUFFTABLE"));
    // Frees and nulls every table already made, so tables[0] is non-null only when all five exist.
    if (!table) {
      for (HUFFTABLE*& made : decoder.tables) {
        if (made) MEM_FREE(made);
        made = nullptr;
      }
      Throw(cetl::kNoMemory);
    }
  }
  // Fresh memory counts as unknown: clearSlots of 0 makes each build zero its reach first.
  for (int index = 0; index < static_cast<int>(kInflateTableCount); ++index) {
    decoder.filledCount[index] = 0;
    decoder.clearSlots[index] = 0;
    ClearTable(decoder, index);
  }
  uint8_t lengths[kMostSymbols];
  // Fixed literal/length lengths: symbols 0–143 get 8, 144–255 get 9, 256–279 get 7 and 280–287
  // get 8.
  for (uint32_t symbol = 0; symbol < kMostSymbols; ++symbol)
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  BuildTable(decoder, kFixedLiterals, lengths, kMostSymbols);
  std::memset(lengths, 5, kDistanceSymbols);
  BuildTable(decoder, kFixedDistances, lengths, kDistanceSymbols);
}

void ReleaseTables(Decoder& decoder) {
  for (HUFFTABLE*& table : decoder.tables) {
    if (table) MEM_FREE(table);
    table = nullptr;
  }
}

// --- One stream -------------------------------------------------------------

class Stream {
 public:
  Stream(Decoder& decoder, const uint8_t* input, uint32_t size, uint8_t* output, uint32_t room)
      : decoder_(decoder), next_(input), end_(input + size), output_(output), room_(room) {}

  // Each block header is one final-block bit followed by a two-bit type, and type 3 throws.
  // Returns the bytes written across all blocks.
  uint32_t Run() {
    bool last;
    do {
      last = Bits(1);
      switch (Bits(2)) {
        case 0:
          if (!StoredBlock()) Throw(kInflateFailed);
          break;
        case 1:
          if (!CodesBlock(*decoder_.tables[kFixedLiterals], *decoder_.tables[kFixedDistances]))
            Throw(kInflateFailed);
          break;
        case 2:
          if (!DynamicBlock()) Throw(kInflateFailed);
          break;
        default:
          Throw(kInflateFailed);
      }
    } while (!last);
    return produced_;
  }

 private:
  // Bits come least significant first from a 32-bit accumulator, refilled a
  // byte at a time while there is room for one.
  void Refill() {
    // Stops at 24 bits so that one more whole byte always fits in the 32-bit accumulator.
    while (bitCount_ <= 24 && next_ < end_) {
      bits_ |= uint32_t{*next_++} << bitCount_;
      bitCount_ += 8;
    }
  }

  void Need(uint32_t count) {
    if (bitCount_ >= count) return;
    Refill();
    // Throws kInflateReadPastEnd, so no read goes beyond end_.
    if (bitCount_ < count) Throw(kInflateReadPastEnd);
  }

  uint32_t Bits(uint32_t count) {
    if (count == 0) return 0;
    Need(count);
    uint32_t value = bits_ & ((1u << count) - 1);
    // Shifting a 32-bit value by 32 is undefined in C++, so a 32-bit read clears the accumulator
    // directly.
    bits_ = count == 32 ? 0 : bits_ >> count;
    bitCount_ -= count;
    return value;
  }

  // Reads one bit after another, first bit most significant, and stops at
  // the first length whose slot holds a code of that length. Returns -1 when
  // no length matches.
  int32_t Decode(const HUFFTABLE& table) {
    uint32_t code = 0;
    for (uint32_t length = 1; length <= table.longest; ++length) {
      Need(length);
      // Peeks at the next bit without consuming it; only a match removes the bits. Example: bits 1
      // then 0 form value 2 at length 2.
      code = code << 1 | (bits_ >> (length - 1) & 1);
      if (length < table.shortest) continue;
      const HUFFSLOT& slot = table.slots[code];
      // If slot 2 holds the 3-bit code 010, reading 1,0 at length 2 finds different lengths, and
      // the loop reads on.
      if (slot.used && slot.length == length) {
        bits_ >>= length;
        bitCount_ -= length;
        return static_cast<int32_t>(slot.symbol);
      }
    }
    return -1;
  }

  bool StoredBlock() {
    // The accumulator is filled with whole bytes, so bitCount_ % 8 is what remains of the current
    // byte; dropping it aligns the stream.
    Bits(bitCount_ % 8);
    uint32_t length = Bits(16);
    uint32_t complement = Bits(16);
    // LEN must equal the 16-bit ones' complement of NLEN.
    if (length != (~complement & 0xFFFF)) return false;
    // Checked before any copy, so a stored block never writes past room_.
    if (length > room_ - produced_) Throw(kInflateFailed);
    // Whole bytes still in the accumulator come first, then the input.
    while (length && bitCount_ >= 8) {
      output_[produced_++] = static_cast<uint8_t>(Bits(8));
      --length;
    }
    if (length > static_cast<uint32_t>(end_ - next_)) Throw(kInflateReadPastEnd);
    std::memcpy(output_ + produced_, next_, length);
    next_ += length;
    produced_ += length;
    return true;
  }

  bool CodesBlock(const HUFFTABLE& literals, const HUFFTABLE& distances) {
    for (;;) {
      Refill();
      int32_t symbol = Decode(literals);
      // A result of -1, or symbol 286 or 287, fails the block.
      if (symbol < 0 || static_cast<uint32_t>(symbol) > kLastLengthSymbol) return false;
      if (symbol < 256) {
        if (produced_ == room_) Throw(kInflateFailed);
        output_[produced_++] = static_cast<uint8_t>(symbol);
        continue;
      }
      if (symbol == kEndOfBlock) return true;
      uint32_t row = static_cast<uint32_t>(symbol) - 257;
      uint32_t length = kLengthBase[row] + Bits(kLengthExtra[row]);
      Refill();
      int32_t distanceSymbol = Decode(distances);
      if (distanceSymbol < 0 || static_cast<uint32_t>(distanceSymbol) >= kDistanceSymbols)
        return false;
      uint32_t distance = kDistanceBase[distanceSymbol] + Bits(kDistanceExtra[distanceSymbol]);
      // Output from earlier blocks of the stream counts, so a match may reach back across blocks.
      if (distance > produced_) Throw(kInflateInvalidLookback);
      if (length > room_ - produced_) Throw(kInflateFailed);
      uint8_t* to = output_ + produced_;
      const uint8_t* from = to - distance;
      // memcpy needs disjoint ranges. With overlap, distance 1 and length 4 after "a" writes
      // "aaaa".
      if (distance >= length) {
        std::memcpy(to, from, length);
      } else {
        // The match overlaps its own output: byte by byte repeats it.
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
      }
      produced_ += length;
    }
  }

  bool DynamicBlock() {
    // HLIT, HDIST and HCLEN give 257–288 literal lengths, 1–32 distance lengths and 4–19
    // code-length lengths.
    uint32_t literalCount = Bits(5) + 257;
    uint32_t distanceCount = Bits(5) + 1;
    uint32_t codeLengthCount = Bits(4) + 4;
    uint8_t codeLengths[19] = {};
    for (uint32_t k = 0; k < codeLengthCount; ++k) codeLengths[kCodeLengthOrder[k]] = Bits(3);
    if (!BuildTable(decoder_, kCodeLengths, codeLengths, 19)) return false;

    const HUFFTABLE& lengthCode = *decoder_.tables[kCodeLengths];
    // One array holds the literal lengths followed by the distance lengths, so a repeat may run
    // from one list into the other.
    uint8_t lengths[kMostSymbols + 32] = {};
    uint32_t total = literalCount + distanceCount;
    for (uint32_t k = 0; k < total;) {
      Refill();
      int32_t symbol = Decode(lengthCode);
      if (symbol < 0) return false;
      if (symbol < 16) {
        lengths[k++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeated = 0;
      uint32_t times;
      // 16 repeats the previous length 3–6 times, 17 writes 3–10 zeros and 18 writes 11–138 zeros.
      if (symbol == 16) {
        if (k == 0) return false;  // nothing to repeat
        repeated = lengths[k - 1];
        times = 3 + Bits(2);
      } else if (symbol == 17) {
        times = 3 + Bits(3);
      } else {
        times = 11 + Bits(7);
      }
      // A run longer than what remains of the declared total fails the block.
      if (times > total - k) return false;
      while (times--) lengths[k++] = repeated;
    }
    return BuildTable(decoder_, kLiterals, lengths, literalCount) &&
           BuildTable(decoder_, kDistances, lengths + literalCount, distanceCount) &&
           CodesBlock(*decoder_.tables[kLiterals], *decoder_.tables[kDistances]);
  }

  Decoder& decoder_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint8_t* output_;
  uint32_t room_;
  uint32_t produced_ = 0;
  uint32_t bits_ = 0;
  uint32_t bitCount_ = 0;
};

}  // namespace

uint32_t Inflate(const uint8_t* compressed, uint32_t compressedSize, uint8_t* output,
                 uint32_t room) {
  Decoder& decoder = TheDecoder();
  std::lock_guard<std::mutex> hold(decoder.running);
  // Null buffers become zero sizes, so the first read or write throws instead of touching memory.
  if (!compressed) compressedSize = 0;
  if (!output) room = 0;
  MakeTables(decoder);
  uint32_t produced = Stream(decoder, compressed, compressedSize, output, room).Run();
  // Reached only on success. A throw keeps the tables, which InflateHeldBytes then reports.
  ReleaseTables(decoder);
  return produced;
}

uint32_t InflateHeldBytes() {
  Decoder& decoder = TheDecoder();
  std::lock_guard<std::mutex> hold(decoder.running);
  // Five tables of 1,572,876 bytes each: 7,864,380 bytes.
  return decoder.tables[0] ? kInflateTableCount * static_cast<uint32_t>(sizeof(HUFFTABLE)) : 0;
}
