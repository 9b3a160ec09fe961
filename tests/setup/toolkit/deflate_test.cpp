#include "setup/toolkit/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cetl/exception.h"
#include "foundation/tl_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// zlib is the reference: a raw DEFLATE stream of data at a level and with a
// strategy.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 16);
  stream.next_in = const_cast<Bytes::value_type*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Our inflate with room for the expected size plus a little, as the reader
// gives it; an exception becomes its text.
struct Result {
  Bytes data;
  std::string error;
};

Result OurInflate(const Bytes& stream, uint32_t room) {
  Result result;
  result.data.resize(room);
  try {
    uint32_t produced =
        Inflate(stream.data(), static_cast<uint32_t>(stream.size()), result.data.data(), room);
    result.data.resize(produced);
  } catch (const cetl::exception& failure) {
    result.error = failure.message().Narrow();
    result.data.clear();
  }
  return result;
}

Bytes Text(size_t size) {
  static const char* kWords[] = {"pyramid ", "piece ",   "tray ",  "raise ", "the ",
                                 "top ",     "square\n", "black ", "white ", "take back "};
  Bytes text;
  std::mt19937 random(4);
  while (text.size() < size) {
    const char* word = kWords[random() % 10];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
  }
  text.resize(size);
  return text;
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Random bytes, then the same bytes again exactly 32,768 bytes later, so that
// the compressor's matches reach back the whole window.
Bytes WindowEdge() {
  Bytes first = Random(32768, 9);
  Bytes data = first;
  data.insert(data.end(), first.begin(), first.end());
  Bytes tail = Text(5000);
  data.insert(data.end(), tail.begin(), tail.end());
  return data;
}

// The types of a stream's blocks, read from their headers: only for streams
// whose blocks are all stored or whose first block is the one looked at.
int FirstBlockType(const Bytes& stream) {
  return stream.empty() ? -1 : (stream[0] >> 1) & 3;
}

// ---------------------------------------------------------------------------
// A small writer of DEFLATE bits, for streams zlib would never make.

class BitWriter {
 public:
  // Plain fields go least significant bit first.
  void Put(uint32_t value, int count) {
    for (int k = 0; k < count; ++k) Bit(value >> k & 1);
  }
  // Huffman codes go most significant bit first.
  void PutCode(uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) Bit(code >> k & 1);
  }
  Bytes Finish() {
    if (used_) bytes_.push_back(current_);
    return bytes_;
  }

 private:
  void Bit(uint32_t bit) {
    current_ |= static_cast<uint8_t>(bit << used_);
    if (++used_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  Bytes bytes_;
  uint8_t current_ = 0;
  int used_ = 0;
};

// Canonical codes of a list of lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Codes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int length : lengths) ++count[length];
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol]) codes[symbol] = next[lengths[symbol]]++;
  return codes;
}

constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// One step of the code-length sequence: a symbol 0-18 and its extra bits.
struct LengthStep {
  int symbol;
  uint32_t extra = 0;
};

// A dynamic block's header: the code-length code (lengths by symbol), the
// counts, and the sequence that spells the literal/length and distance
// lengths.
void PutDynamicHeader(BitWriter& out, bool last, int literalCount, int distanceCount,
                      const std::vector<int>& codeLengthLengths,
                      const std::vector<LengthStep>& steps) {
  out.Put(last ? 1 : 0, 1);
  out.Put(2, 2);
  out.Put(literalCount - 257, 5);
  out.Put(distanceCount - 1, 5);
  int used = 19;
  while (used > 4 && codeLengthLengths[kCodeLengthOrder[used - 1]] == 0) --used;
  out.Put(used - 4, 4);
  for (int k = 0; k < used; ++k) out.Put(codeLengthLengths[kCodeLengthOrder[k]], 3);
  std::vector<uint32_t> codes = Codes(codeLengthLengths);
  for (const LengthStep& step : steps) {
    out.PutCode(codes[step.symbol], codeLengthLengths[step.symbol]);
    if (step.symbol == 16) out.Put(step.extra, 2);
    if (step.symbol == 17) out.Put(step.extra, 3);
    if (step.symbol == 18) out.Put(step.extra, 7);
  }
}

// The literal/length and distance lengths of the hand-made dynamic blocks:
// 'a', 'b', end of block and the match length 3 (symbol 257) have two-bit
// codes; the distance code has distance symbols 2 and 3 (distances 3 and 4).
std::vector<int> HandLiteralLengths() {
  std::vector<int> lengths(262, 0);
  lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
  return lengths;
}

// The code-length code: 1, 2, 17 and 18 in two bits each.
std::vector<int> HandCodeLengthLengths() {
  std::vector<int> lengths(19, 0);
  lengths[1] = lengths[2] = lengths[17] = lengths[18] = 2;
  return lengths;
}

// Spells the literal lengths up to symbol 257, then `zeros` zero lengths with
// one 17 (3-10), then the given distance lengths one by one.
std::vector<LengthStep> HandSteps(uint32_t zeros, const std::vector<int>& distanceLengths) {
  return [&] {
    std::vector<LengthStep> steps = {
        {18, 97 - 11},  // symbols 0-96
        {2},
        {2},            // 'a', 'b'
        {18, 127},      // 99-236
        {18, 19 - 11},  // 237-255
        {2},
        {2},  // 256, 257
        {17, zeros - 3},
    };
    for (int length : distanceLengths) steps.push_back({length});
    return steps;
  }();
}

// "aab", then a match of 3 at distance 3, "b", a match of 3 at distance 4,
// and the end of the block: "aabaabbaab".
void PutHandData(BitWriter& out, const std::vector<int>& literalLengths,
                 const std::vector<int>& distanceLengths) {
  std::vector<uint32_t> literal = Codes(literalLengths);
  std::vector<uint32_t> distance = Codes(distanceLengths);
  auto symbol = [&](int s) { out.PutCode(literal[s], literalLengths[s]); };
  auto far = [&](int s) { out.PutCode(distance[s], distanceLengths[s]); };
  symbol('a');
  symbol('a');
  symbol('b');
  symbol(257);
  far(2);
  symbol('b');
  symbol(257);
  far(3);
  symbol(256);
}

// ---------------------------------------------------------------------------

TEST(DeflateTest, InflatesWhatZlibMakesAtEveryLevelAndStrategy) {
  struct Input {
    const char* name;
    Bytes data;
  };
  const Input inputs[] = {
      {"empty", {}},
      {"one byte", {'V'}},
      {"text", Text(100000)},
      {"random", Random(40000, 2)},
      {"long run", Bytes(300000, 'x')},
      {"matches at the window edge", WindowEdge()},
  };
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  std::set<int> blockTypes;
  for (const Input& input : inputs) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        SCOPED_TRACE(std::string(input.name) + ", level " + std::to_string(level) + ", strategy " +
                     std::to_string(strategy));
        Bytes stream = ZlibDeflate(input.data, level, strategy);
        blockTypes.insert(FirstBlockType(stream));
        Result result = OurInflate(stream, static_cast<uint32_t>(input.data.size()) + 1024);
        ASSERT_EQ(result.error, "");
        ASSERT_EQ(result.data, input.data);
      }
    }
  }
  // The inputs really reached all three kinds of block.
  EXPECT_TRUE(blockTypes.count(0) && blockTypes.count(1) && blockTypes.count(2));
}

TEST(DeflateTest, RepeatCodeMayRunFromLiteralIntoDistanceLengths) {
  BitWriter out;
  std::vector<int> distances = {0, 0, 1, 1};
  PutDynamicHeader(out, true, 262, 4, HandCodeLengthLengths(), HandSteps(6, {1, 1}));
  PutHandData(out, HandLiteralLengths(), distances);
  Result result = OurInflate(out.Finish(), 100);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(std::string(result.data.begin(), result.data.end()), "aabaabbaab");
}

struct BadStream {
  const char* name;
  Bytes stream;
  uint32_t room;
  const char* error;
};

std::vector<BadStream> BadStreams() {
  std::vector<BadStream> cases;
  cases.push_back({"no bytes at all", {}, 100, kInflateReadPastEnd});
  {
    Bytes cut = ZlibDeflate(Text(5000), 6, Z_DEFAULT_STRATEGY);
    cut.resize(cut.size() / 2);
    cases.push_back({"cut short", cut, 6000, kInflateReadPastEnd});
  }
  cases.push_back({"block type 3", {0x07}, 100, kInflateFailed});
  cases.push_back({"stored block with a bad NLEN",
                   {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'},
                   100,
                   kInflateFailed});
  {
    Bytes whole = ZlibDeflate(Text(5000), 6, Z_DEFAULT_STRATEGY);
    cases.push_back({"more than the room", whole, 4999, kInflateFailed});
  }
  {
    // A fixed block that starts with a match of 3 at distance 1.
    BitWriter out;
    out.Put(1, 1);
    out.Put(1, 2);
    out.PutCode(0x01, 7);  // symbol 257
    out.PutCode(0x00, 5);  // distance symbol 0
    out.PutCode(0x00, 7);  // end of block
    cases.push_back({"lookback before the first byte", out.Finish(), 100, kInflateInvalidLookback});
  }
  {
    // A fixed block that uses distance symbol 30, which has no meaning.
    BitWriter out;
    out.Put(1, 1);
    out.Put(1, 2);
    out.PutCode(0x30 + 'a', 8);
    out.PutCode(0x01, 7);
    out.PutCode(30, 5);
    cases.push_back({"distance symbol 30", out.Finish(), 100, kInflateFailed});
  }
  {
    BitWriter out;
    std::vector<LengthStep> steps = HandSteps(4, {});
    steps.push_back({17, 0});  // distance symbols 0-2 all without a length
    PutDynamicHeader(out, true, 262, 3, HandCodeLengthLengths(), steps);
    cases.push_back({"a distance code without lengths", out.Finish(), 100, kInflateFailed});
  }
  {
    BitWriter out;
    std::vector<int> codeLengths = HandCodeLengthLengths();
    codeLengths[16] = 2;
    codeLengths[18] = 0;
    codeLengths[17] = 3;
    codeLengths[2] = 3;
    PutDynamicHeader(out, true, 257, 1, codeLengths, {{16, 0}});
    cases.push_back({"repeat with nothing before it", out.Finish(), 100, kInflateFailed});
  }
  {
    BitWriter out;
    std::vector<LengthStep> steps = HandSteps(6, {1});
    steps.push_back({18, 100});  // 111 zeros where one length is left
    PutDynamicHeader(out, true, 262, 4, HandCodeLengthLengths(), steps);
    cases.push_back({"a repeat past the last length", out.Finish(), 100, kInflateFailed});
  }
  return cases;
}

TEST(DeflateTest, BadStreamsThrowTheirText) {
  for (const BadStream& test : BadStreams()) {
    SCOPED_TRACE(test.name);
    Result result = OurInflate(test.stream, test.room);
    EXPECT_EQ(result.error, test.error);
  }
}

// The tables live while a decode runs; one that completes frees them, one
// that throws leaves them for the next, which reuses and then frees them.
TEST(DeflateTest, TablesAreFreedAfterADecodeThatCompletes) {
  Bytes good = ZlibDeflate(Text(20000), 9, Z_DEFAULT_STRATEGY);
  ASSERT_EQ(OurInflate(good, 21024).error, "");
  EXPECT_EQ(InflateHeldBytes(), 0u);

  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  ASSERT_EQ(OurInflate({0x07}, 10).error, kInflateFailed);
  EXPECT_EQ(InflateHeldBytes(), kInflateTableCount * sizeof(HUFFTABLE));
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore + kInflateTableCount);

  Result again = OurInflate(good, 21024);
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.data, Text(20000));
  EXPECT_EQ(InflateHeldBytes(), 0u);
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
}

// After a damaged dynamic block, the next stream's tables start clean.
TEST(DeflateTest, RebuiltTablesKeepNothingOfTheLastStream) {
  for (const BadStream& test : BadStreams()) OurInflate(test.stream, test.room);
  for (int level : {1, 9}) {
    Bytes data = Random(3000, 77 + level);
    Bytes text = Text(9000);
    data.insert(data.end(), text.begin(), text.end());
    Result result = OurInflate(ZlibDeflate(data, level, Z_DEFAULT_STRATEGY), 13000);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.data, data);
  }
}

}  // namespace
