#include "engine/cea_psp.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/tl_memory.h"
#include "tools/common/psp_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Deflated(const Bytes& bytes) {
  return EncodePspDeflate(bytes.data(), bytes.size());
}

// Decodes through DecompressPspChannel and hands back the buffer's bytes;
// false when it failed. The buffer is freed here, so a leak shows in the
// memory manager's count.
bool Decode(const Bytes& stored, uint16_t compression, uint32_t expected, Bytes* out,
            uint32_t* decoded = nullptr) {
  uint32_t size = 0;
  uint8_t* buffer = DecompressPspChannel(stored.data(), static_cast<uint32_t>(stored.size()),
                                         compression, expected, &size);
  if (decoded) *decoded = size;
  if (!buffer) return false;
  MemBlockInfo info;
  EXPECT_TRUE(MemGetBlockInfo(buffer, &info));
  EXPECT_STREQ(info.typeTag, "*pcbNorm");
  EXPECT_EQ(info.requestedSize, expected);
  out->assign(buffer, buffer + expected);
  MEM_FREE(buffer);
  return true;
}

class MemoryBalance : public ::testing::Test {
 protected:
  void SetUp() override { before_ = MemGetStatistics().liveBlocks; }
  void TearDown() override { EXPECT_EQ(MemGetStatistics().liveBlocks, before_); }

 private:
  uint32_t before_ = 0;
};

// ---------------------------------------------------------------------------
// The cursor and the block headers.

TEST(PspCursor, ReadsLittleEndianFieldsAndYieldsZeroPastTheEnd) {
  const uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  PspCursor cursor(data, sizeof data);
  EXPECT_EQ(cursor.U8(), 0x01);
  EXPECT_EQ(cursor.U16(), 0x1234);
  EXPECT_EQ(cursor.U32(), 0x12345678u);
  EXPECT_EQ(cursor.Position(), 7u);
  // Two bytes are left: a 32-bit field is not there, and neither is anything
  // after it, although a 16-bit one would have fitted where it began.
  EXPECT_EQ(cursor.U32(), 0u);
  EXPECT_EQ(cursor.Position(), cursor.Size());
  EXPECT_EQ(cursor.U16(), 0);
  EXPECT_EQ(cursor.Take(1), nullptr);
  EXPECT_TRUE(cursor.Skip(0));
}

TEST(PspCursor, SeeksOnlyInsideTheBlock) {
  const uint8_t data[4] = {};
  PspCursor cursor(data, sizeof data);
  EXPECT_TRUE(cursor.Seek(4));
  EXPECT_EQ(cursor.Take(0), data + 4);
  EXPECT_FALSE(cursor.Seek(5));
  EXPECT_FALSE(cursor.Seek(uint64_t{1} << 32));
  EXPECT_EQ(cursor.Position(), 4u);
  EXPECT_TRUE(cursor.Seek(1));
  EXPECT_EQ(cursor.Take(3), data + 1);
  EXPECT_EQ(cursor.Take(1), nullptr);
}

TEST(PspBlockHeader, NeedsTheWholeHeaderAndTheMarker) {
  const uint8_t good[] = {0x7E, 'B', 'K', 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  PspCursor cursor(good, sizeof good);
  PspBlockHeader header;
  ASSERT_TRUE(ReadPspBlockHeader(cursor, &header));
  EXPECT_EQ(header.id, kPspChannel);
  EXPECT_EQ(header.length, 0xFFFFFFFFu);
  EXPECT_EQ(header.start, 10u);
  // The end of a block may lie far beyond the file; following it then fails.
  EXPECT_EQ(header.End(), 10u + 0xFFFFFFFFull);
  EXPECT_FALSE(cursor.Seek(header.End()));

  PspCursor shortCursor(good, sizeof good - 1);
  EXPECT_FALSE(ReadPspBlockHeader(shortCursor, &header));
  uint8_t wrongMarker[sizeof good];
  std::memcpy(wrongMarker, good, sizeof good);
  wrongMarker[3] = 1;
  PspCursor wrongCursor(wrongMarker, sizeof wrongMarker);
  EXPECT_FALSE(ReadPspBlockHeader(wrongCursor, &header));
}

// ---------------------------------------------------------------------------
// Channel decompression.

struct DecodeCase {
  const char* name;
  uint16_t compression;
  Bytes stored;
  uint32_t expected;
  bool succeeds;
  Bytes result;  // the whole buffer
  uint32_t decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class DecompressPspChannelTest : public MemoryBalance,
                                 public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecompressPspChannelTest, DecodesIntoTheExpectedSizeAndNoFurther) {
  const DecodeCase& c = GetParam();
  Bytes out;
  uint32_t decoded = 0;
  ASSERT_EQ(Decode(c.stored, c.compression, c.expected, &out, &decoded), c.succeeds);
  if (!c.succeeds) {
    EXPECT_EQ(decoded, 0u);
    return;
  }
  EXPECT_EQ(out, c.result);
  EXPECT_EQ(decoded, c.decoded);
}

Bytes Counting(size_t count, uint8_t first = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kRamp = Counting(40);
const Bytes kRampDeflated = Deflated(kRamp);

INSTANTIATE_TEST_SUITE_P(
    Cases, DecompressPspChannelTest,
    ::testing::Values(
        DecodeCase{
            "PlainShortDataLeavesZeros", kPspNoCompression, {1, 2, 3}, 5, true, {1, 2, 3, 0, 0}, 3},
        DecodeCase{"PlainLongDataStopsAtTheEnd",
                   kPspNoCompression,
                   {1, 2, 3, 4, 5, 6},
                   4,
                   true,
                   {1, 2, 3, 4},
                   4},
        DecodeCase{
            "RunOf130WritesTwoBytes", kPspRunLengthCompression, {130, 7}, 4, true, {7, 7, 0, 0}, 4},
        DecodeCase{"CopyAndRun",
                   kPspRunLengthCompression,
                   {2, 9, 8, 131, 5},
                   6,
                   true,
                   {9, 8, 5, 5, 5, 0},
                   6},
        DecodeCase{"ControlOf128Copies128", kPspRunLengthCompression,
                   Join({{128}, Counting(128), {129, 0xEE}}), 130, true,
                   Join({Counting(128), {0xEE, 0}}), 130},
        DecodeCase{"ControlOfZeroCopiesNothing",
                   kPspRunLengthCompression,
                   {0, 129, 4},
                   2,
                   true,
                   {4, 0},
                   2},
        DecodeCase{"OverrunningRunStops",
                   kPspRunLengthCompression,
                   {255, 9, 130, 1},
                   5,
                   true,
                   {9, 9, 9, 9, 9},
                   5},
        DecodeCase{"OverrunningCopyStops",
                   kPspRunLengthCompression,
                   Join({{10}, Counting(10)}),
                   4,
                   true,
                   {1, 2, 3, 4},
                   4},
        DecodeCase{
            "CopyCutShortByTheData", kPspRunLengthCompression, {5, 1, 2}, 4, true, {1, 2, 0, 0}, 4},
        DecodeCase{"RunWithoutItsByte",
                   kPspRunLengthCompression,
                   {3, 1, 2, 3, 140},
                   4,
                   true,
                   {1, 2, 3, 0},
                   4},
        DecodeCase{"DeflateExact", kPspDeflateCompression, kRampDeflated, 40, true, kRamp, 40},
        DecodeCase{"DeflateEndingEarlyFillsWithTheLastByte",
                   kPspDeflateCompression,
                   Deflated({4, 5, 6}),
                   6,
                   true,
                   {4, 5, 6, 6, 6, 6},
                   6},
        DecodeCase{"DeflateOfNothingLeavesZeros",
                   kPspDeflateCompression,
                   Deflated({}),
                   3,
                   true,
                   {0, 0, 0},
                   3},
        DecodeCase{"DeflateNeverReachingItsEnd",
                   kPspDeflateCompression,
                   Bytes(kRampDeflated.begin(), kRampDeflated.end() - 6),
                   40,
                   false,
                   {},
                   0},
        DecodeCase{
            "DeflateLongerThanTheBuffer", kPspDeflateCompression, kRampDeflated, 39, false, {}, 0},
        DecodeCase{"DeflateGarbage", kPspDeflateCompression, {1, 2, 3, 4, 5}, 8, false, {}, 0},
        DecodeCase{"CompressionThree", 3, {1, 2, 3}, 3, false, {}, 0},
        DecodeCase{"NothingExpected", kPspNoCompression, {1, 2, 3}, 0, false, {}, 0}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST_F(MemoryBalance, RunLengthRoundTripsThroughTheWritersEncoder) {
  // Runs, copies and their limits of 127 and 128, next to each other.
  Bytes original = Join({Bytes(300, 7),
                         Counting(200),
                         Bytes(2, 1),
                         Bytes(3, 2),
                         Counting(5),
                         Bytes(127, 9),
                         Bytes(128, 3),
                         {4}});
  Bytes stored = EncodePspRunLength(original.data(), original.size());
  Bytes out;
  ASSERT_TRUE(
      Decode(stored, kPspRunLengthCompression, static_cast<uint32_t>(original.size()), &out));
  EXPECT_EQ(out, original);
}

// ---------------------------------------------------------------------------
// The writer's files, walked block by block.

TEST_F(MemoryBalance, WriterFilesAreChainsOfBlocksWithTheirChannels) {
  PspImage image;
  image.width = 3;
  image.height = 2;
  image.bitDepth = 8;
  image.compression = PspCompression::RunLength;
  image.palette.resize(4);
  PspLayer layer = MakePspLayer(3, 2, "Back");
  layer.composite = {0, 1, 2, 2, 2, 2};
  layer.transparencyMask = {255, 0, 255, 255, 255, 0};
  image.layers.push_back(layer);
  image.selectionRect = {1, 0, 3, 1};
  image.selection = {255, 128};
  Bytes file;
  std::string error;
  ASSERT_TRUE(WritePspImage(image, &file, &error)) << error;

  ASSERT_GE(file.size(), kPspFileHeaderSize);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 25), "Paint Shop Pro Image File");
  PspCursor cursor(file.data(), static_cast<uint32_t>(file.size()));
  ASSERT_TRUE(cursor.Seek(kPspFileHeaderSize));
  std::vector<uint16_t> ids;
  std::vector<Bytes> channels;
  PspBlockHeader block;
  while (ReadPspBlockHeader(cursor, &block)) {
    ids.push_back(block.id);
    if (block.id == kPspLayerStart) {
      PspBlockHeader layerBlock;
      ASSERT_TRUE(ReadPspBlockHeader(cursor, &layerBlock));
      EXPECT_EQ(layerBlock.id, kPspLayerInformation);
      EXPECT_EQ(layerBlock.End(), block.End());
      ASSERT_TRUE(cursor.Seek(layerBlock.start + cursor.U32()));  // past the layer information
      EXPECT_EQ(cursor.U32(), 8u);
      cursor.U16();
      uint16_t count = cursor.U16();
      for (uint16_t i = 0; i < count; ++i) {
        PspBlockHeader channel;
        ASSERT_TRUE(ReadPspBlockHeader(cursor, &channel));
        EXPECT_EQ(channel.id, kPspChannel);
        cursor.U32();
        uint32_t stored = cursor.U32();
        uint32_t expected = cursor.U32();
        cursor.U32();
        const uint8_t* bytes = cursor.Take(stored);
        ASSERT_NE(bytes, nullptr);
        Bytes data;
        ASSERT_TRUE(
            Decode(Bytes(bytes, bytes + stored), kPspRunLengthCompression, expected, &data));
        channels.push_back(data);
        ASSERT_TRUE(cursor.Seek(channel.End()));
      }
    }
    ASSERT_TRUE(cursor.Seek(block.End()));
  }
  EXPECT_EQ(cursor.Position(), file.size());
  EXPECT_EQ(ids, (std::vector<uint16_t>{kPspImageAttributes, kPspColourPalette, kPspLayerStart,
                                        kPspSelection}));
  EXPECT_EQ(channels, (std::vector<Bytes>{layer.composite, layer.transparencyMask}));
}

TEST(PspWriter, RefusesChannelsThatDoNotFitTheirRectangle) {
  PspImage image;
  image.width = 2;
  image.height = 2;
  PspLayer layer = MakePspLayer(2, 2);
  layer.red = {1, 2, 3};
  image.layers.push_back(layer);
  Bytes file;
  std::string error;
  EXPECT_FALSE(WritePspImage(image, &file, &error));
  EXPECT_EQ(error, "layer \"Layer\" red channel holds 3 bytes, its rectangle 4");
}

}  // namespace
