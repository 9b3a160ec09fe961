/*
 * Tests the PSP reader from the bottom up: the bounds-checked byte cursor and block headers,
 * channel decoding for plain, run-length and deflate data, the block layout of files made by the
 * tool writer, and then reading those files into Graphic and Sprite. Most inputs are built with
 * WritePspImage and then patched at known offsets, cut short, or have their channel blocks
 * reordered through LayerChannels. MemoryBalance compares live memory blocks before and after each
 * test. PspReader also collects debug traces so that tests can require a read that stays silent.
 * Every reader call hands in an exact-size copy or a writer buffer, so the reader only ever sees
 * the bytes it is given.
 */
#include "engine/cea_psp.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/cea_graphic.h"
#include "engine/cea_sprite.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "tools/common/psp_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the writer's deflate encoding of a byte vector, so the decode cases can hold well-formed
// deflate input.
Bytes Deflated(const Bytes& bytes) {
  return EncodePspDeflate(bytes.data(), bytes.size());
}

// Decodes through DecompressPspChannel and hands back the buffer's bytes;
// false when it failed. The buffer is freed here, so a leak shows in the
// memory manager's count.
bool Decode(const Bytes& stored, uint16_t compression, uint32_t expected, Bytes* out,
            uint32_t* decoded = nullptr) {
  // Left at 0 unless DecompressPspChannel writes it, so a failing call can be checked to report no
  // decoded bytes.
  uint32_t size = 0;
  uint8_t* buffer = DecompressPspChannel(stored.data(), static_cast<uint32_t>(stored.size()),
                                         compression, expected, &size);
  // Reported before the null check, so failing cases still show what size the decoder gave back.
  if (decoded) *decoded = size;
  if (!buffer) return false;
  MemBlockInfo info;
  // The buffer must be a tracked block with this tag, sized to the expected length and not to what
  // was decoded.
  EXPECT_TRUE(MemGetBlockInfo(buffer, &info));
  EXPECT_STREQ(info.typeTag, "*pcbNorm");
  EXPECT_EQ(info.requestedSize, expected);
  // All expected bytes are copied, so a tail the decoder never wrote shows up in the comparison as
  // whatever the buffer holds, zeros in every case here.
  out->assign(buffer, buffer + expected);
  MEM_FREE(buffer);
  return true;
}

// Checks that a test gives back every block it takes. A graphic is made and
// deleted first, so that what the engine keeps for the whole process is
// already there.
class MemoryBalance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creating and deleting a 1 × 1 graphic makes the engine allocate its lasting blocks now, so
    // they are not counted against the test.
    delete new Graphic(1, 1, 8);
    before_ = MemGetStatistics().liveBlocks;
  }
  // A block still live at the end, or one freed twice, makes the count differ from the one taken
  // in SetUp.
  void TearDown() override { EXPECT_EQ(MemGetStatistics().liveBlocks, before_); }

 private:
  uint32_t before_ = 0;
};

// ---------------------------------------------------------------------------
// The cursor and the block headers.

TEST(PspCursor, ReadsLittleEndianFieldsAndYieldsZeroPastTheEnd) {
  // Laid out as one byte, then 0x1234 and 0x12345678 stored low byte first, then two spare bytes.
  const uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  PspCursor cursor(data, sizeof data);
  EXPECT_EQ(cursor.U8(), 0x01);
  EXPECT_EQ(cursor.U16(), 0x1234);
  EXPECT_EQ(cursor.U32(), 0x12345678u);
  // 1 + 2 + 4 bytes have been read.
  EXPECT_EQ(cursor.Position(), 7u);
  // Two bytes are left: a 32-bit field is not there, and neither is anything
  // after it, although a 16-bit one would have fitted where it began.
  EXPECT_EQ(cursor.U32(), 0u);
  // A read that does not fit moves the cursor to the end rather than leaving it where the read
  // began.
  EXPECT_EQ(cursor.Position(), cursor.Size());
  EXPECT_EQ(cursor.U16(), 0);
  EXPECT_EQ(cursor.Take(1), nullptr);
  // A skip of zero bytes still succeeds at the end.
  EXPECT_TRUE(cursor.Skip(0));
}

TEST(PspCursor, SeeksOnlyInsideTheBlock) {
  const uint8_t data[4] = {};
  PspCursor cursor(data, sizeof data);
  // The end itself is a valid position, and taking zero bytes there gives a pointer one past the
  // data.
  EXPECT_TRUE(cursor.Seek(4));
  EXPECT_EQ(cursor.Take(0), data + 4);
  EXPECT_FALSE(cursor.Seek(5));
  // The offset is taken as 64 bits, so 2^32 is refused and does not wrap around to 0.
  EXPECT_FALSE(cursor.Seek(uint64_t{1} << 32));
  // A refused seek leaves the position where it was.
  EXPECT_EQ(cursor.Position(), 4u);
  EXPECT_TRUE(cursor.Seek(1));
  EXPECT_EQ(cursor.Take(3), data + 1);
  // Three bytes from position 1 use up the block, so one more byte is refused.
  EXPECT_EQ(cursor.Take(1), nullptr);
}

TEST(PspBlockHeader, NeedsTheWholeHeaderAndTheMarker) {
  // Marker bytes 0x7E 'B' 'K' 0, a 16-bit id of 5, then a 32-bit length with every bit set.
  const uint8_t good[] = {0x7E, 'B', 'K', 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  PspCursor cursor(good, sizeof good);
  PspBlockHeader header;
  ASSERT_TRUE(ReadPspBlockHeader(cursor, &header));
  EXPECT_EQ(header.id, kPspChannel);
  EXPECT_EQ(header.length, 0xFFFFFFFFu);
  // The start is the first byte after the 10-byte header.
  EXPECT_EQ(header.start, 10u);
  // The end of a block may lie far beyond the file; following it then fails.
  EXPECT_EQ(header.End(), 10u + 0xFFFFFFFFull);
  EXPECT_FALSE(cursor.Seek(header.End()));

  PspCursor shortCursor(good, sizeof good - 1);
  // One byte short of a full header is refused.
  EXPECT_FALSE(ReadPspBlockHeader(shortCursor, &header));
  uint8_t wrongMarker[sizeof good];
  std::memcpy(wrongMarker, good, sizeof good);
  // Changing the fourth marker byte from 0 to 1 makes the header invalid.
  wrongMarker[3] = 1;
  PspCursor wrongCursor(wrongMarker, sizeof wrongMarker);
  EXPECT_FALSE(ReadPspBlockHeader(wrongCursor, &header));
}

// ---------------------------------------------------------------------------
// Channel decompression.

struct DecodeCase {
  const char* name;
  // One of the kPsp compression values, or a raw number outside them.
  uint16_t compression;
  Bytes stored;
  // The size the output buffer is allocated with.
  uint32_t expected;
  bool succeeds;
  Bytes result;  // the whole buffer
  // The size DecompressPspChannel reports through its last argument.
  uint32_t decoded;
};

// Prints only the case name, so failure messages do not dump the byte vectors.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class DecompressPspChannelTest : public MemoryBalance,
                                 public ::testing::WithParamInterface<DecodeCase> {};

// Runs each DecodeCase through Decode, which also checks the buffer's tag and size.
TEST_P(DecompressPspChannelTest, DecodesIntoTheExpectedSizeAndNoFurther) {
  const DecodeCase& c = GetParam();
  Bytes out;
  uint32_t decoded = 0;
  ASSERT_EQ(Decode(c.stored, c.compression, c.expected, &out, &decoded), c.succeeds);
  if (!c.succeeds) {
    // A failed decode must report zero bytes decoded.
    EXPECT_EQ(decoded, 0u);
    return;
  }
  EXPECT_EQ(out, c.result);
  EXPECT_EQ(decoded, c.decoded);
}

// Counts up from first, wrapping at 256 because of the cast: Counting(3) gives 1, 2, 3.
Bytes Counting(size_t count, uint8_t first = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// Concatenates the parts in order.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The bytes 1 to 40. Both values are built once at startup and shared by several cases.
const Bytes kRamp = Counting(40);
const Bytes kRampDeflated = Deflated(kRamp);

// The run-length cases show how control bytes work. A control n of 128 or less copies the next n
// bytes, so 2 copies 9, 8 and 0 copies nothing. Above 128 it repeats the next byte n − 128 times:
// 130 writes 7 twice and 255 asks for 127 nines, but stops after 5. Plain data stops at the
// expected size and reports the bytes it copied. The run-length cases report the expected size
// even when their data runs out. Deflate that ends early repeats its last byte. Deflate that is
// truncated or too long, an unknown compression of 3, and an expected size of 0 all fail.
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

// Round-trips data through the writer's run-length encoder and back through the reader's decoder.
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
  // Runs of 300 and 200 bytes go past the 128-byte limit of one control, so the encoder has to
  // split them.
  Bytes stored = EncodePspRunLength(original.data(), original.size());
  Bytes out;
  ASSERT_TRUE(
      Decode(stored, kPspRunLengthCompression, static_cast<uint32_t>(original.size()), &out));
  EXPECT_EQ(out, original);
}

// ---------------------------------------------------------------------------
// The writer's files, walked block by block.

TEST_F(MemoryBalance, WriterFilesAreChainsOfBlocksWithTheirChannels) {
  // A 3 × 2 8-bit image with a 4-entry palette, one layer with a composite and a transparency
  // mask, and a 2 × 1 selection.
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
  // The file opens with this 25-character signature.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 25), "Paint Shop Pro Image File");
  PspCursor cursor(file.data(), static_cast<uint32_t>(file.size()));
  ASSERT_TRUE(cursor.Seek(kPspFileHeaderSize));
  std::vector<uint16_t> ids;
  std::vector<Bytes> channels;
  PspBlockHeader block;
  // Walks the top-level blocks, one after the other, until no further header can be read.
  while (ReadPspBlockHeader(cursor, &block)) {
    ids.push_back(block.id);
    if (block.id == kPspLayerStart) {
      PspBlockHeader layerBlock;
      ASSERT_TRUE(ReadPspBlockHeader(cursor, &layerBlock));
      EXPECT_EQ(layerBlock.id, kPspLayerInformation);
      // The layer information block runs right to the end of its layer start block, so the channel
      // blocks lie inside both.
      EXPECT_EQ(layerBlock.End(), block.End());
      // The layer information opens with its own chunk length, counted from the block's start.
      // Seeking past it reaches the bitmap information.
      ASSERT_TRUE(cursor.Seek(layerBlock.start + cursor.U32()));  // past the layer information
      // The bitmap information chunk is 8 bytes long. It holds a 16-bit field that is skipped
      // here, then the 16-bit channel count.
      EXPECT_EQ(cursor.U32(), 8u);
      cursor.U16();
      uint16_t count = cursor.U16();
      for (uint16_t i = 0; i < count; ++i) {
        PspBlockHeader channel;
        ASSERT_TRUE(ReadPspBlockHeader(cursor, &channel));
        EXPECT_EQ(channel.id, kPspChannel);
        // Each channel's fields are a skipped 32-bit value, the stored length, the decoded length,
        // and another skipped 32-bit value. The data follows right after.
        cursor.U32();
        uint32_t stored = cursor.U32();
        uint32_t expected = cursor.U32();
        cursor.U32();
        // Take refuses a stored length that runs past the file, so a bad length fails here and
        // does not read outside the buffer.
        const uint8_t* bytes = cursor.Take(stored);
        ASSERT_NE(bytes, nullptr);
        Bytes data;
        ASSERT_TRUE(
            Decode(Bytes(bytes, bytes + stored), kPspRunLengthCompression, expected, &data));
        channels.push_back(data);
        // Seeking to each block's recorded end, and not to wherever reading stopped, checks that
        // the recorded lengths add up.
        ASSERT_TRUE(cursor.Seek(channel.End()));
      }
    }
    ASSERT_TRUE(cursor.Seek(block.End()));
  }
  // The chain of blocks must take up the file exactly, with nothing left over.
  EXPECT_EQ(cursor.Position(), file.size());
  // No pixel data sits outside the layer start block. The palette block comes right after the
  // attributes.
  EXPECT_EQ(ids, (std::vector<uint16_t>{kPspImageAttributes, kPspColourPalette, kPspLayerStart,
                                        kPspSelection}));
  // The writer stores the composite before the transparency mask.
  EXPECT_EQ(channels, (std::vector<Bytes>{layer.composite, layer.transparencyMask}));
}

TEST(PspWriter, RefusesChannelsThatDoNotFitTheirRectangle) {
  PspImage image;
  image.width = 2;
  image.height = 2;
  PspLayer layer = MakePspLayer(2, 2);
  // Three bytes cannot fill a 2 × 2 rectangle, so the writer refuses the layer and names it in the
  // error.
  layer.red = {1, 2, 3};
  image.layers.push_back(layer);
  Bytes file;
  std::string error;
  EXPECT_FALSE(WritePspImage(image, &file, &error));
  // "Layer" is the name MakePspLayer gives when none is passed.
  EXPECT_EQ(error, "layer \"Layer\" red channel holds 3 bytes, its rectangle 4");
}

// ---------------------------------------------------------------------------
// The reader: fixtures made by the writer, read through Graphic and Sprite.

std::vector<std::string> g_traces;
// The sink the reader's debug traces go to while a PspReader test runs.
void KeepTrace(const char* text) {
  g_traces.push_back(text);
}

class PspReader : public MemoryBalance {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so its block count is taken before the sink is swapped.
    MemoryBalance::SetUp();
    g_traces.clear();
    previous_ = SetDebugTraceSink(KeepTrace);
  }
  void TearDown() override {
    // The previous sink goes back before the balance check, so later tests do not write into
    // g_traces.
    SetDebugTraceSink(previous_);
    MemoryBalance::TearDown();
  }

 private:
  DebugTraceSink previous_ = nullptr;
};

// In these tests a pixel removed by a mask reads as the value 0x000001, and the graphic's
// transparency becomes this colour.
constexpr Color kMasked = MakeColor(0, 0, 1);

// A write failure is reported but does not stop the test, which then gets whatever bytes were
// written.
Bytes Write(const PspImage& image) {
  Bytes file;
  std::string error;
  EXPECT_TRUE(WritePspImage(image, &file, &error)) << error;
  return file;
}

uint32_t Size(const Bytes& bytes) {
  return static_cast<uint32_t>(bytes.size());
}

// A 24-bit image of one layer whose pixel i has red i, green 100 + i and
// blue 200 - i.
PspImage RgbImage(int32_t width, int32_t height,
                  PspCompression compression = PspCompression::None) {
  // Each value is cast to a byte, so larger images wrap around. Pixel 2, for example, is red 2,
  // green 102 and blue 198.
  PspImage image;
  image.width = width;
  image.height = height;
  image.bitDepth = 24;
  image.compression = compression;
  PspLayer layer = MakePspLayer(width, height);
  for (int32_t i = 0; i < width * height; ++i) {
    layer.red.push_back(static_cast<uint8_t>(i));
    layer.green.push_back(static_cast<uint8_t>(100 + i));
    layer.blue.push_back(static_cast<uint8_t>(200 - i));
  }
  image.layers.push_back(layer);
  return image;
}

// Packs pixel i the way a 24-bit pixel value reads: red in bits 16 to 23, green in 8 to 15, blue
// in 0 to 7. Pixel 2 gives 0x0266C6.
uint32_t RgbValue(int32_t i) {
  return uint32_t{static_cast<uint8_t>(i)} << 16 | uint32_t{static_cast<uint8_t>(100 + i)} << 8 |
         static_cast<uint8_t>(200 - i);
}

// Every pixel value, row by row.
std::vector<uint32_t> Values(const Graphic& graphic) {
  std::vector<uint32_t> values;
  for (int32_t y = 0; y < graphic.GetHeight(); ++y) {
    for (int32_t x = 0; x < graphic.GetWidth(); ++x) values.push_back(graphic.GetPixelValue(x, y));
  }
  return values;
}

// Empty unless the graphic carries a per-pixel opacity map. Otherwise it holds mapWidth ×
// mapHeight bytes.
std::vector<uint8_t> OpacityMap(Graphic& graphic) {
  Translucency* translucency = graphic.GetTranslucency();
  if (!translucency || translucency->mode != kTranslucencyMap || !translucency->opacityMap) {
    return {};
  }
  return std::vector<uint8_t>(
      translucency->opacityMap,
      translucency->opacityMap + translucency->mapWidth * translucency->mapHeight);
}

TEST_F(PspReader, EightBitsWithASixteenEntryPalette) {
  PspImage image;
  image.width = 4;
  image.height = 2;
  image.bitDepth = 8;
  for (uint8_t i = 0; i < 16; ++i) {
    // Entry i is written as (i × 16, i, 200, 0). The check below expects MakeColor(200, i, i ×
    // 16), so the file order of the three colours is reversed.
    image.palette.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i), 200, 0});
  }
  PspLayer layer = MakePspLayer(4, 2);
  layer.composite = {0, 1, 2, 3, 15, 14, 255, 7};
  image.layers.push_back(layer);
  Bytes file = Write(image);

  Graphic graphic(file.data(), Size(file), MakeColor(1, 2, 3));
  ASSERT_EQ(graphic.GetWidth(), 4);
  ASSERT_EQ(graphic.GetHeight(), 2);
  EXPECT_EQ(graphic.GetBitDepth(), 8);
  // An 8-bit graphic keeps the palette indices as pixel values, including 255.
  EXPECT_EQ(Values(graphic), (std::vector<uint32_t>{0, 1, 2, 3, 15, 14, 255, 7}));
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(graphic.GetPaletteColor(i), MakeColor(200, i, i * 16)) << i;
  }
  // Entries the file does not give read as black, all except 255.
  for (int32_t i = 16; i < 255; ++i) EXPECT_EQ(graphic.GetPaletteColor(i), MakeColor(0, 0, 0)) << i;
  EXPECT_EQ(graphic.GetPaletteColor(255), MakeColor(255, 255, 255));
  // Without a mask the colour asked for is the transparent one.
  EXPECT_EQ(graphic.GetTransparency(), MakeColor(1, 2, 3));
  EXPECT_FALSE(graphic.IsTranslucent());
  // A clean read sends no debug trace.
  EXPECT_TRUE(g_traces.empty());
}

TEST_F(PspReader, PaletteEntry255IsWhiteWhateverTheFileSays) {
  PspImage image;
  image.width = 1;
  image.height = 1;
  image.bitDepth = 8;
  // 300 entries are more than the 256 a palette can hold. Entry 254 keeps the file's colour.
  image.palette.assign(300, PaletteQuad{10, 20, 30, 0});
  PspLayer layer = MakePspLayer(1, 1);
  layer.composite = {254};
  image.layers.push_back(layer);
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file));
  EXPECT_EQ(graphic.GetPaletteColor(254), MakeColor(30, 20, 10));
  EXPECT_EQ(graphic.GetPaletteColor(255), MakeColor(255, 255, 255));
  EXPECT_EQ(graphic.GetPixelColor(0, 0), MakeColor(30, 20, 10));
}

struct ChannelsCase {
  const char* name;
  // Which of the three colour channels and the composite the layer keeps.
  bool red, green, blue, composite;
  bool succeeds;
};

void PrintTo(const ChannelsCase& c, std::ostream* out) {
  *out << c.name;
}

class PspReaderChannels : public PspReader, public ::testing::WithParamInterface<ChannelsCase> {};

// Checks which mixes of colour and composite channels make the read succeed.
TEST_P(PspReaderChannels, SucceedsOnlyWithRedGreenAndBlue) {
  const ChannelsCase& c = GetParam();
  PspImage image = RgbImage(3, 2);
  PspLayer& layer = image.layers[0];
  // 0x55 in every pixel, so the composite's byte can be told apart from the colours.
  std::vector<uint8_t> composite(6, 0x55);
  if (!c.red) layer.red.clear();
  if (!c.green) layer.green.clear();
  if (!c.blue) layer.blue.clear();
  if (c.composite) layer.composite = composite;
  Bytes file = Write(image);

  // A 1 × 1 graphic that ReadPspImage rebuilds at the file's size.
  Graphic graphic(1, 1, 24);
  EXPECT_EQ(ReadPspImage(&graphic, file.data(), Size(file), nullptr, kColorNone), c.succeeds);
  // Whatever the answer, the graphic is built from the channels there are.
  ASSERT_EQ(graphic.GetWidth(), 3);
  for (int32_t i = 0; i < 6; ++i) {
    // Starts from the composite value and lets each colour channel there replace its own byte. In
    // RedGreen, pixel 1 becomes 0x016500: red 1, green 101, blue 0.
    uint32_t expected = c.composite ? 0x55 : 0;
    if (c.red) expected = (expected & 0x00FFFF) | (RgbValue(i) & 0xFF0000);
    if (c.green) expected = (expected & 0xFF00FF) | (RgbValue(i) & 0x00FF00);
    if (c.blue) expected = (expected & 0xFFFF00) | (RgbValue(i) & 0x0000FF);
    EXPECT_EQ(graphic.GetPixelValue(i % 3, i / 3), expected) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PspReaderChannels,
    ::testing::Values(ChannelsCase{"RedGreenBlue", true, true, true, false, true},
                      ChannelsCase{"RedGreen", true, true, false, false, false},
                      ChannelsCase{"GreenBlue", false, true, true, false, false},
                      ChannelsCase{"RedBlue", true, false, true, false, false},
                      ChannelsCase{"None", false, false, false, false, false},
                      ChannelsCase{"CompositeOnly", false, false, false, true, true},
                      // The composite comes first in the file, then red and blue.
                      ChannelsCase{"CompositeThenRedBlue", true, false, true, true, true}),
    [](const ::testing::TestParamInfo<ChannelsCase>& info) { return info.param.name; });

class PspReaderCompression : public PspReader,
                             public ::testing::WithParamInterface<PspCompression> {};

// Checks that all three compression kinds decode to the same pixels.
TEST_P(PspReaderCompression, EveryKindGivesTheSamePixels) {
  // Wide enough for runs and copies of every length the run-length coder makes.
  PspImage image = RgbImage(302, 3, GetParam());
  // 150 equal greens make a long run inside data that is otherwise all copies.
  for (int32_t i = 0; i < 150; ++i) image.layers[0].green[i] = 9;
  Bytes file = Write(image);
  Graphic graphic(1, 1, 24);
  EXPECT_TRUE(ReadPspImage(&graphic, file.data(), Size(file), nullptr, kColorNone));
  ASSERT_EQ(graphic.GetWidth(), 302);
  ASSERT_EQ(graphic.GetHeight(), 3);
  // 302 × 3 pixels, checked row by row.
  for (int32_t i = 0; i < 906; ++i) {
    uint32_t expected = RgbValue(i);
    // The first 150 pixels get green 9 in place of 100 + i.
    if (i < 150) expected = (expected & 0xFF00FF) | 9 << 8;
    ASSERT_EQ(graphic.GetPixelValue(i % 302, i / 302), expected) << i;
  }
}

// Gives each instance a readable name. Anything other than None or RunLength is named Deflate.
std::string CompressionName(const ::testing::TestParamInfo<PspCompression>& info) {
  switch (info.param) {
    case PspCompression::None:
      return "None";
    case PspCompression::RunLength:
      return "RunLength";
    default:
      return "Deflate";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PspReaderCompression,
                         ::testing::Values(PspCompression::None, PspCompression::RunLength,
                                           PspCompression::Deflate),
                         CompressionName);

// Checks that an unknown compression value fails every channel of the layer.
TEST_F(PspReader, CompressionThreeFailsEveryChannel) {
  // Writes every channel with a compression value the decoder refuses.
  PspImage image = RgbImage(2, 2, static_cast<PspCompression>(3));
  image.layers[0].transparencyMask = {0, 0, 0, 0};
  Bytes file = Write(image);
  Graphic graphic(1, 1, 24);
  EXPECT_FALSE(ReadPspImage(&graphic, file.data(), Size(file), nullptr, MakeColor(9, 9, 9)));
  // The graphic is made, but nothing is read into it, not even the mask.
  EXPECT_EQ(graphic.GetWidth(), 2);
  EXPECT_EQ(Values(graphic), std::vector<uint32_t>(4, 0));
  // The mask was never read, so the colour passed in stays the transparency.
  EXPECT_EQ(graphic.GetTransparency(), MakeColor(9, 9, 9));
}

TEST_F(PspReader, LayerAndSavedRectanglesPlaceTheChannels) {
  PspImage image;
  image.width = 5;
  image.height = 4;
  image.bitDepth = 8;
  PspLayer layer;
  // Image rectangle as left, top, right, bottom.
  layer.imageRect = {1, 1, 5, 4};  // the layer's corner in the image
  layer.savedRect = {1, 1, 3, 2};  // stored area, relative to that corner
  layer.composite = {7, 8};
  image.layers.push_back(layer);
  Bytes file = Write(image);
  // The corner at (1, 1) plus the saved offset (1, 1) puts the 2 × 1 composite at image columns 2
  // and 3 of row 2.
  Graphic graphic(file.data(), Size(file));
  EXPECT_EQ(Values(graphic), (std::vector<uint32_t>{0, 0, 0, 0, 0,  //
                                                    0, 0, 0, 0, 0,  //
                                                    0, 0, 7, 8, 0,  //
                                                    0, 0, 0, 0, 0}));
}

TEST_F(PspReader, ChannelsReachingOutsideTheImageAreClipped) {
  PspImage image;
  image.width = 3;
  image.height = 3;
  image.bitDepth = 8;
  PspLayer layer;
  // The layer's corner sits at (−2, −1), so part of it lies outside the image.
  layer.imageRect = {-2, -1, 3, 2};
  layer.savedRect = {0, 0, 4, 3};  // image columns -2 to 1, rows -1 to 1
  for (uint8_t i = 0; i < 12; ++i) layer.composite.push_back(i + 1);
  image.layers.push_back(layer);
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file));
  // Image pixel (0, 0) is data row 1, column 2, which is byte index 6 and value 7. Pixel (0, 1) is
  // index 10 and value 11. Columns and rows outside the image are dropped.
  EXPECT_EQ(Values(graphic), (std::vector<uint32_t>{7, 8, 0, 11, 12, 0, 0, 0, 0}));

  // A channel is decoded to at most the image's height of rows of its width
  // rounded up to 4 bytes: here 2 × 4, so the third row of data is not read.
  file[54] = 2;  // the height in the attributes
  // The image is now 3 × 2. Only 8 bytes, data rows 0 and 1, are decoded, so image row 1 has no
  // data and stays 0.
  Graphic lower(file.data(), Size(file));
  EXPECT_EQ(Values(lower), (std::vector<uint32_t>{7, 8, 0, 0, 0, 0}));
}

// Offsets in the writer's 24-bit files without palette of one layer named
// "Layer": the attributes
// block at 36 (its fields from 46), the layer start block at 92, the layer
// block at 102 (its fields from 112), the first channel block after it.
constexpr size_t kAttributes = 46;
constexpr size_t kLayerStart = 92;
constexpr size_t kLayer = 102;
// 102 + 10 + 12 = 124. The image rectangle lies 12 bytes into the layer information fields.
constexpr size_t kImageRect = kLayer + 10 + 12;
// 140: the saved rectangle follows the image rectangle's four 32-bit values.
constexpr size_t kSavedRect = kImageRect + 16;
// 102 + 10 + 84 + 8 = 204: the layer information chunk is 84 bytes and the bitmap information 8.
// The channel count lies 2 bytes before the first channel.
constexpr size_t kFirstChannel = kLayer + 10 + 84 + 8;

// The channel blocks of the only layer of a writer's file, to be put back in
// another order, left out or repeated.
class LayerChannels {
 public:
  // Expects a file written by the tool writer with exactly one layer. Nothing is checked along the
  // way, so other input gives meaningless offsets.
  explicit LayerChannels(const Bytes& file) : file_(file) {
    PspCursor cursor(file.data(), Size(file));
    cursor.Seek(kPspFileHeaderSize);
    PspBlockHeader block;
    while (ReadPspBlockHeader(cursor, &block) && block.id != kPspLayerStart) {
      cursor.Seek(block.End());
    }
    // Offsets of the headers, not of the fields, so that the length at header + 6 can be changed
    // later.
    layerStart_ = block.start - 10;
    PspBlockHeader layer;
    ReadPspBlockHeader(cursor, &layer);
    layer_ = layer.start - 10;
    // Skips the layer information chunk, then the bitmap information chunk's size and its 16-bit
    // field, to reach the channel count.
    cursor.Seek(layer.start + cursor.U32());
    cursor.U32();
    cursor.U16();
    countAt_ = cursor.Position();
    uint16_t count = cursor.U16();
    first_ = cursor.Position();
    for (uint16_t i = 0; i < count; ++i) {
      PspBlockHeader channel;
      ReadPspBlockHeader(cursor, &channel);
      // Each entry holds a whole channel block, header included, so it can be pasted back as is.
      blocks_.emplace_back(file.begin() + (channel.start - 10), file.begin() + channel.End());
      cursor.Seek(channel.End());
    }
    end_ = cursor.Position();
  }

  // The file with the channels given by their index in the writer's order.
  Bytes With(const std::vector<size_t>& order) const {
    // Everything before the first channel header stays as it was.
    Bytes file(file_.begin(), file_.begin() + first_);
    size_t length = 0;
    for (size_t index : order) {
      file.insert(file.end(), blocks_[index].begin(), blocks_[index].end());
      length += blocks_[index].size();
    }
    file.insert(file.end(), file_.begin() + end_, file_.end());
    // before is the byte count of the original channels. Both enclosing blocks' lengths are then
    // changed by the difference, which can be negative. The unsigned sum wraps back to the right
    // value.
    size_t before = end_ - first_;
    auto grow = [&](size_t at) {
      uint32_t value = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
      value = static_cast<uint32_t>(value + length - before);
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // The layer start and layer information blocks both hold the channels, so both lengths must
    // follow the new size.
    grow(layerStart_ + 6);
    grow(layer_ + 6);
    // The channel count becomes the number of blocks pasted, indices repeated or left out
    // included. Its high byte is set to 0, so an order must hold fewer than 256 entries.
    file[countAt_] = static_cast<uint8_t>(order.size());
    file[countAt_ + 1] = 0;
    return file;
  }

 private:
  Bytes file_;
  size_t layerStart_ = 0, layer_ = 0, countAt_ = 0, first_ = 0, end_ = 0;
  std::vector<Bytes> blocks_;
};

TEST_F(PspReader, ThirtyTwoBitsTakeTheColoursInTheirLowThreeBytes) {
  PspImage image = RgbImage(3, 2, PspCompression::RunLength);
  image.bitDepth = 32;
  Bytes file = Write(image);
  Graphic graphic(1, 1, 24);
  EXPECT_TRUE(ReadPspImage(&graphic, file.data(), Size(file), nullptr, kColorNone));
  ASSERT_EQ(graphic.GetBitDepth(), 32);
  // The same channels read at 32 bits give the same pixel values as at 24.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(graphic.GetPixelValue(i % 3, i / 3), RgbValue(i)) << i;
}

// Channels are applied in the order the file gives them, whatever the
// reader does to place red, green and blue together.
TEST_F(PspReader, ChannelsTakeEffectInTheFilesOrder) {
  PspImage image = RgbImage(2, 1);
  image.layers[0].composite = {0x44, 0x55};
  image.layers[0].transparencyMask = {0, 255};
  // Writer's order: composite 0, red 1, green 2, blue 3, mask 4.
  LayerChannels channels(Write(image));
  struct Case {
    const char* name;
    std::vector<size_t> order;
    std::vector<uint32_t> values;
    bool succeeds;
  };
  // Each channel is written over what came before it. The composite replaces the whole pixel. A
  // zero in the mask sets the pixel to 0x000001, and a colour channel read after that brings back
  // its own byte: with the mask before blue, pixel 0 becomes 0x0000C8, blue 200. Without red the
  // read fails, but the pixels already written are kept.
  const Case cases[] = {
      {"colours then composite", {1, 2, 3, 0}, {0x44, 0x55}, true},
      {"composite then colours", {0, 1, 2, 3}, {RgbValue(0), RgbValue(1)}, true},
      {"mask between green and blue", {1, 2, 4, 3}, {RgbValue(0) & 0xFF, RgbValue(1)}, true},
      {"mask last", {1, 2, 3, 4}, {0x000001, RgbValue(1)}, true},
      {"red twice", {1, 3, 1, 2}, {RgbValue(0), RgbValue(1)}, true},
      {"blue, green, red", {3, 2, 1}, {RgbValue(0), RgbValue(1)}, true},
      {"green and blue only", {2, 3}, {RgbValue(0) & 0xFFFF, RgbValue(1) & 0xFFFF}, false},
  };
  for (const Case& c : cases) {
    Bytes file = channels.With(c.order);
    Graphic graphic(1, 1, 24);
    EXPECT_EQ(ReadPspImage(&graphic, file.data(), Size(file), nullptr, kColorNone), c.succeeds)
        << c.name;
    EXPECT_EQ(Values(graphic), c.values) << c.name;
  }
}

TEST_F(PspReader, AColourChannelOfAnotherLengthIsPlacedOnItsOwn) {
  PspImage image = RgbImage(3, 2);
  Bytes file = Write(image);
  // The blue channel (the third) claims only 4 bytes.
  LayerChannels channels(file);
  // Order blue, composite, red, so blue's fields come first, at kFirstChannel + 10.
  Bytes blueFirst = channels.With({2, 0, 1});
  size_t blueFields = kFirstChannel + 10;
  // The 16-bit channel type sits 14 bytes into the fields. 3 marks blue here.
  ASSERT_EQ(blueFirst[blueFields + 14], 3);  // the channel type
  // The low byte of the decoded length. The other bytes were 0 for 6, so the length becomes 4.
  blueFirst[blueFields + 8] = 4;
  Graphic graphic(1, 1, 24);
  EXPECT_TRUE(ReadPspImage(&graphic, blueFirst.data(), Size(blueFirst), nullptr, kColorNone));
  for (int32_t i = 0; i < 6; ++i) {
    // Only the first 4 pixels get blue. Pixels 4 and 5 keep red and green with blue 0.
    uint32_t expected = i < 4 ? RgbValue(i) : RgbValue(i) & 0xFFFF00;
    EXPECT_EQ(graphic.GetPixelValue(i % 3, i / 3), expected) << i;
  }
}

TEST_F(PspReader, ColoursOfALayerNarrowerThanTheImageStayInsideIt) {
  for (int32_t depth : {24, 32}) {
    PspImage image = RgbImage(6, 2);
    image.width = 9;
    image.bitDepth = static_cast<uint16_t>(depth);
    image.layers[0].imageRect = {1, 0, 7, 2};
    Bytes file = Write(image);
    Graphic graphic(file.data(), Size(file));
    ASSERT_EQ(graphic.GetWidth(), 9);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 9; ++x) {
        // The 6-pixel-wide layer starts at image column 1, so column x takes layer pixel y × 6 + x
        // − 1. Columns 0, 7 and 8 stay 0.
        uint32_t expected = x >= 1 && x < 7 ? RgbValue(y * 6 + x - 1) : 0;
        EXPECT_EQ(graphic.GetPixelValue(x, y), expected) << depth << " " << x << "," << y;
      }
    }
  }
}

TEST_F(PspReader, HardMaskMakesMaskedPixelsTransparent) {
  PspImage image = RgbImage(3, 2);
  image.layers[0].transparencyMask = {255, 0, 255, 0, 255, 255};
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file), MakeColor(1, 2, 3));
  std::vector<uint32_t> expected;
  for (int32_t i = 0; i < 6; ++i) expected.push_back(RgbValue(i));
  // A mask value of 0 at pixels 1 and 3 removes them.
  expected[1] = expected[3] = 0x000001;
  EXPECT_EQ(Values(graphic), expected);
  // The file's mask wins over the colour asked for.
  EXPECT_EQ(graphic.GetTransparency(), kMasked);
  EXPECT_FALSE(graphic.IsTranslucent());
}

TEST_F(PspReader, UserMaskCoversItsMaskRectangleOnly) {
  PspImage image = RgbImage(4, 2);
  PspLayer& layer = image.layers[0];
  layer.maskRect = {1, 0, 3, 2};
  // Covers columns 1 and 2 of both rows. At (2, 1) the mask is 0.
  layer.userMask = {255, 255, 255, 0};
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file));
  // Outside the mask rectangle the mask counts as 0.
  std::vector<uint32_t> values = Values(graphic);
  // Columns 0 and 3 lie outside the rectangle, and (2, 1) has a mask value of 0.
  const bool masked[8] = {true, false, false, true, true, false, true, true};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(values[i], masked[i] ? 0x000001 : RgbValue(i)) << i;
  EXPECT_EQ(graphic.GetTransparency(), kMasked);
}

TEST_F(PspReader, MaskOfOnly255ChangesNothingButKeepsTheColourAskedForAway) {
  PspImage image = RgbImage(2, 1);
  image.layers[0].transparencyMask = {255, 255};
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file), MakeColor(1, 2, 3));
  EXPECT_EQ(Values(graphic), (std::vector<uint32_t>{RgbValue(0), RgbValue(1)}));
  EXPECT_FALSE(graphic.IsTranslucent());
  // A mask was met, so the colour asked for is not set either.
  EXPECT_EQ(graphic.GetTransparency(), kColorNone);
}

TEST_F(PspReader, SoftMaskGivesPerPixelOpacities) {
  PspImage image = RgbImage(3, 1);
  // A value between 0 and 255 makes this a soft mask.
  image.layers[0].transparencyMask = {128, 255, 0};
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file), MakeColor(1, 2, 3));
  // A soft mask makes the graphic translucent with a per-pixel map that keeps the mask's values.
  EXPECT_TRUE(graphic.IsTranslucent());
  EXPECT_EQ(graphic.GetTranslucency()->mode, kTranslucencyMap);
  EXPECT_EQ(graphic.GetTranslucency()->opacity, kDefaultOpacity);
  EXPECT_EQ(OpacityMap(graphic), (std::vector<uint8_t>{128, 255, 0}));
  // Pixels are left alone, and so is the transparency.
  EXPECT_EQ(Values(graphic), (std::vector<uint32_t>{RgbValue(0), RgbValue(1), RgbValue(2)}));
  // Even the colour passed in is dropped.
  EXPECT_EQ(graphic.GetTransparency(), kColorNone);
}

TEST_F(PspReader, FurtherSoftMasksMultiplyAndHardMaskedPixelsGetNoOpacity) {
  PspImage image = RgbImage(4, 1);
  PspLayer& layer = image.layers[0];
  layer.transparencyMask = {255, 0, 255, 255};  // hard: pixel 1
  layer.userMask = {128, 255, 51};
  layer.maskRect = {0, 0, 3, 1};  // pixel 3 lies outside: 0
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file));
  EXPECT_EQ(graphic.GetTransparency(), kMasked);
  // Pixel 1 is hard-masked and gets 0. Pixel 3 is outside the user mask's rectangle and gets 0.
  // Pixels 0 and 2 take the user mask's 128 and 51.
  EXPECT_EQ(OpacityMap(graphic), (std::vector<uint8_t>{128, 0, 51, 0}));

  // Two soft masks multiply: 128 × 51 / 255 = 25.
  layer.transparencyMask = {51, 255, 255, 255};
  layer.maskRect = {};
  layer.userMask = {128, 255, 0, 255};
  file = Write(image);
  Graphic twice(file.data(), Size(file));
  // 128 × 51 = 6528, and 6528 / 255 = 25.6, kept as 25. The other pixels take the one mask value
  // that is not 255.
  EXPECT_EQ(OpacityMap(twice), (std::vector<uint8_t>{25, 255, 0, 255}));
  EXPECT_EQ(twice.GetTransparency(), kColorNone);
}

// Three layers of 2 × 1 pixels, layer k holding red 10k + x.
PspImage ThreeLayers(PspCompression compression = PspCompression::Deflate) {
  PspImage image;
  image.width = 2;
  image.height = 1;
  image.bitDepth = 24;
  image.compression = compression;
  for (uint8_t k = 0; k < 3; ++k) {
    PspLayer layer = MakePspLayer(2, 1, "Layer " + std::to_string(k));
    // Layer k has reds 10k and 10k + 1. Green and blue are the same in every layer, so layer 0
    // reads 0x000103 and 0x010204.
    layer.red = {static_cast<uint8_t>(10 * k), static_cast<uint8_t>(10 * k + 1)};
    layer.green = {1, 2};
    layer.blue = {3, 4};
    image.layers.push_back(layer);
  }
  return image;
}

TEST_F(PspReader, ThreeLayersBecomeThreeSpriteFrames) {
  PspImage image = ThreeLayers();
  // Only layer 2 has a mask, and it removes that layer's pixel 0.
  image.layers[2].transparencyMask = {0, 255};
  Bytes file = Write(image);
  {
    Sprite sprite(file.data(), Size(file), MakeColor(1, 2, 3), 1, 1, kSpriteNoLimit);
    ASSERT_EQ(sprite.GetFrameCount(), 3u);
    for (int32_t k = 0; k < 3; ++k) {
      Graphic* frame = sprite.GetFrame(k);
      ASSERT_NE(frame, nullptr);
      // Each layer becomes a graphic of its own, tracked as a block tagged "GRAPHIC", and not a
      // child cut from another one.
      EXPECT_FALSE(frame->IsChild());
      // Frame k's first pixel is red 10k, green 1 and blue 3, except frame 2, where the mask
      // removed it.
      uint32_t first = k == 2 ? 0x000001 : (10u * k) << 16 | 0x0103;
      EXPECT_EQ(Values(*frame), (std::vector<uint32_t>{first, (10u * k + 1) << 16 | 0x0204})) << k;
      MemBlockInfo info;
      ASSERT_TRUE(MemGetBlockInfo(frame, &info));
      EXPECT_STREQ(info.typeTag, "GRAPHIC");
    }
    // The file had a mask, so no frame gets the colour asked for.
    EXPECT_EQ(sprite.GetFrame(0)->GetTransparency(), kColorNone);
    EXPECT_EQ(sprite.GetFrame(2)->GetTransparency(), kMasked);
  }
  EXPECT_TRUE(g_traces.empty());
}

TEST_F(PspReader, WithoutASpriteOnlyTheFirstLayerIsRead) {
  Bytes file = Write(ThreeLayers());
  Graphic graphic(1, 1, 24);
  EXPECT_TRUE(ReadPspImage(&graphic, file.data(), Size(file), nullptr, MakeColor(1, 2, 3)));
  // Only layer 0's pixels are read.
  EXPECT_EQ(Values(graphic), (std::vector<uint32_t>{0x000103, 0x010204}));
  EXPECT_EQ(graphic.GetTransparency(), MakeColor(1, 2, 3));
}

TEST_F(PspReader, SpriteFramesGetTheColourAskedForWhenThereIsNoMask) {
  Bytes file = Write(ThreeLayers(PspCompression::RunLength));
  Graphic graphic(1, 1, 24);
  // A sprite made from a 1 × 1 graphic already has frames. The file's layers are added after them.
  Sprite sprite(&graphic, 1, 1, kSpriteNoLimit);
  uint32_t before = sprite.GetFrameCount();
  Graphic source(1, 1, 24);
  // source takes the file's first layer, while each layer is also added as a new frame of sprite.
  EXPECT_TRUE(ReadPspImage(&source, file.data(), Size(file), &sprite, MakeColor(1, 2, 3)));
  ASSERT_EQ(sprite.GetFrameCount(), before + 3);
  for (uint32_t k = before; k < before + 3; ++k) {
    EXPECT_EQ(sprite.GetFrame(k)->GetTransparency(), MakeColor(1, 2, 3));
  }
  // The frames made before are not this file's.
  EXPECT_EQ(sprite.GetFrame(0)->GetTransparency(), kColorNone);
}

TEST_F(PspReader, OneLayerWithASpriteIsReadIntoTheGraphic) {
  PspImage image = RgbImage(4, 1);
  Bytes file = Write(image);
  // These arguments give 2 frames of the 4 × 1 image. Frame 1 starts at pixel 2.
  Sprite sprite(file.data(), Size(file), 2, 1, kSpriteNoLimit);
  // The sprite cuts the one-layer graphic as it would any other.
  ASSERT_EQ(sprite.GetFrameCount(), 2u);
  EXPECT_TRUE(sprite.GetFrame(1)->IsChild());
  EXPECT_EQ(sprite.GetFrame(1)->GetPixelValue(0, 0), RgbValue(2));
}

TEST_F(PspReader, LayersMissingFromTheFileMakeNoFrames) {
  PspImage image = ThreeLayers();
  Bytes file = Write(image);
  // Claim four layers in the attributes (at 36 + 10 + 40).
  file[86] = 4;
  Graphic graphic(1, 1, 24);
  Graphic source(1, 1, 24);
  Sprite sprite(&graphic, 1, 1, kSpriteNoLimit);
  EXPECT_FALSE(ReadPspImage(&source, file.data(), Size(file), &sprite, kColorNone));
  // The three layers that are present are still added after the sprite's one frame, even though
  // the read fails.
  EXPECT_EQ(sprite.GetFrameCount(), 1u + 3u);
}

TEST_F(PspReader, SelectionFillsItsSavedRectangle) {
  PspImage image = RgbImage(4, 3, PspCompression::RunLength);
  image.selectionRect = {1, 1, 3, 3};
  // A 2 × 2 selection whose corner lies at (1, 1).
  image.selection = {10, 20, 30, 40};
  Bytes file = Write(image);
  Graphic graphic(file.data(), Size(file));
  ASSERT_TRUE(graphic.HasSelection());
  MemBlockInfo info;
  // The selection is a tracked block tagged with this name.
  ASSERT_TRUE(MemGetBlockInfo(graphic.m.NotChild.selection, &info));
  EXPECT_STREQ(info.typeTag, "m.NotChild.cbSelection");
  // The selection covers the whole 4 × 3 image, and the values land at (1, 1), (2, 1), (1, 2) and
  // (2, 2), which are indices 5, 6, 9 and 10.
  EXPECT_EQ(graphic.m.NotChild.cbSelection, 12u);
  uint32_t size = 0;
  // GetSelection hands back a buffer that the test gives back through FreeSelection, so the
  // balance check sees it freed.
  uint8_t* selection = graphic.GetSelection(&size);
  ASSERT_NE(selection, nullptr);
  ASSERT_EQ(size, 12u);
  EXPECT_EQ(Bytes(selection, selection + size), (Bytes{0, 0, 0, 0, 0, 10, 20, 0, 0, 30, 40, 0}));
  graphic.FreeSelection(selection);
}

TEST_F(PspReader, SelectionBeforeTheLayersIsKept) {
  PspImage image = RgbImage(2, 1);
  image.selectionRect = {0, 0, 2, 1};
  image.selection = {1, 2};
  Bytes file = Write(image);
  // Move the selection block (the last one) in front of the layers.
  PspCursor cursor(file.data(), Size(file));
  cursor.Seek(kPspFileHeaderSize);
  PspBlockHeader block;
  std::vector<std::pair<uint32_t, uint64_t>> blocks;
  while (ReadPspBlockHeader(cursor, &block)) {
    blocks.push_back({block.start - 10, block.End()});
    cursor.Seek(block.End());
  }
  // A 24-bit file has no palette block, so the three blocks are the attributes, the layer start
  // and the selection.
  ASSERT_EQ(blocks.size(), 3u);
  // Keeps the header and the attributes, then adds the selection, then the layer start block last.
  Bytes moved(file.begin(), file.begin() + blocks[1].first);
  moved.insert(moved.end(), file.begin() + blocks[2].first, file.end());
  moved.insert(moved.end(), file.begin() + blocks[1].first, file.begin() + blocks[1].second);
  Graphic graphic(moved.data(), Size(moved));
  ASSERT_EQ(graphic.GetWidth(), 2);
  EXPECT_TRUE(graphic.HasSelection());
}

TEST_F(PspReader, ManyChannelsStopAtTheWorkBudget) {
  // A 4096 × 4096 image whose layer has 20 masks of only 255 (each cheap,
  // but each counted as a pass over the pixels) and then its composite: the
  // budget of 2^28 pixels' worth is spent after 16 of them.
  PspImage image;
  image.width = 4096;
  image.height = 4096;
  image.bitDepth = 8;
  PspLayer layer;
  layer.imageRect = {0, 0, 4096, 4096};
  layer.savedRect = {0, 0, 1, 1};
  layer.composite = {7};
  layer.userMask = {255};
  image.layers.push_back(layer);
  LayerChannels channels(Write(image));  // composite 0, user mask 1
  // 4096 × 4096 is 2^24 pixels, and the budget of 2^28 allows 16 passes. 15 masks plus the
  // composite use exactly 16 and succeed. With 20 masks the budget is gone before the composite,
  // so pixel (0, 0) stays 0.
  for (size_t masks : {15u, 20u}) {
    std::vector<size_t> order(masks, 1);
    order.push_back(0);
    Bytes file = channels.With(order);
    Graphic graphic(1, 1, 8);
    EXPECT_EQ(ReadPspImage(&graphic, file.data(), Size(file), nullptr, kColorNone), masks < 16)
        << masks;
    ASSERT_EQ(graphic.GetWidth(), 4096);
    EXPECT_EQ(graphic.GetPixelValue(0, 0), masks < 16 ? 7u : 0u) << masks;
  }
}

// ---------------------------------------------------------------------------
// Files the reader must refuse or read only in part, without reading or
// writing outside its buffers.

struct BrokenCase {
  const char* name;
  size_t offset;  // where the patch goes, or the length to cut the file to
  Bytes patch;    // empty: cut the file
  bool made;      // whether the graphic gets its pixels
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

class PspReaderBroken : public PspReader, public ::testing::WithParamInterface<BrokenCase> {};

// Checks that a damaged writer file is either refused or read only in part, without the reader
// leaving its buffer.
TEST_P(PspReaderBroken, ReadsNothingOutsideTheFile) {
  const BrokenCase& c = GetParam();
  Bytes file = Write(RgbImage(2, 2));
  // Checks that the writer's layout matches the offset constants before any patch is made.
  ASSERT_EQ(file[kLayerStart + 4], kPspLayerStart);
  ASSERT_EQ(file[kLayer + 4], kPspLayerInformation);
  ASSERT_EQ(file[kFirstChannel + 4], kPspChannel);
  if (c.patch.empty()) {
    file.resize(c.offset);
  } else {
    std::copy(c.patch.begin(), c.patch.end(), file.begin() + c.offset);
  }
  // A copy of exactly the file's size, so that any read past it is caught.
  std::vector<uint8_t> exact(file);
  Graphic graphic(exact.data(), Size(exact));
  // A width other than 0 is taken as the sign that the graphic was built.
  EXPECT_EQ(graphic.GetWidth() != 0, c.made);
}

// Damage to the attributes, the layer start or layer information, or the bitmap information chunk
// leaves the graphic unbuilt. Damage to the channel count, the channel data and lengths, the
// rectangles, or the layer block's length still lets the graphic be built at its size. 36 + 4 is
// the first block's id, kAttributes + 4 the width, and kFirstChannel + 14 and + 18 a channel's
// stored and decoded lengths.
INSTANTIATE_TEST_SUITE_P(
    Cases, PspReaderBroken,
    ::testing::Values(
        BrokenCase{"HeaderOnly", kPspFileHeaderSize, {}, false},
        BrokenCase{"FirstBlockNotAttributes", 36 + 4, {2, 0}, false},
        BrokenCase{"WrongMarker", 36, {0x7E, 'B', 'K', 1}, false},
        BrokenCase{"ZeroAttributesChunk", kAttributes, {0, 0, 0, 0}, false},
        BrokenCase{"AttributesCut", kAttributes + 6, {}, false},
        BrokenCase{"NegativeWidth", kAttributes + 4, {0xFE, 0xFF, 0xFF, 0xFF}, false},
        BrokenCase{"HugeImage", kAttributes + 4, {0, 0, 1, 0, 0, 0, 1, 0}, false},
        BrokenCase{"DepthSeven", kAttributes + 23, {7, 0}, false},
        BrokenCase{"LayerStartCut", kLayerStart + 12, {}, false},
        BrokenCase{"LayerInformationCut", kLayer + 40, {}, false},
        BrokenCase{"BitmapInformationNotEight", kFirstChannel - 8, {9}, false},
        BrokenCase{"ChannelDataCut", kFirstChannel + 27, {}, true},
        BrokenCase{"ChannelLongerThanTheFile", kFirstChannel + 14, {0xFF, 0xFF, 0xFF, 0x7F}, true},
        BrokenCase{"HugeUncompressedLength", kFirstChannel + 18, {0xFF, 0xFF, 0xFF, 0xFF}, true},
        BrokenCase{"HugeRectangle",
                   kSavedRect + 8,
                   {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F},
                   true},
        BrokenCase{"FarAwayRectangle", kImageRect, {0, 0, 0, 0x80, 0, 0, 0, 0x80}, true},
        BrokenCase{"ChannelCountHigh", kFirstChannel - 2, {0xFF, 0xFF}, true},
        BrokenCase{"LayerBlockEndingBeyondTheFile", kLayer + 6, {0xFF, 0xFF, 0xFF, 0xFF}, true}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// Every kept bad input, whole and cut at every length, through both ways in.
TEST_F(PspReader, KeptMalformedFilesAreSurvived) {
  // Reads every file in the build's directory of kept bad inputs. Every cut length from 0 to the
  // whole file goes through both Graphic and Sprite. A crash fails the test, and so does a leak,
  // through the balance check. At least one file must be found.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORLAN_PSP_MALFORMED_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t length = 0; length <= file.size(); ++length) {
      std::vector<uint8_t> cut(file.begin(), file.begin() + length);
      delete new Graphic(cut.data(), Size(cut));
      delete new Sprite(cut.data(), Size(cut), 1, 1, kSpriteNoLimit);
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
