// Graphic surfaces: layouts, pixel access, loading, saving, palettes,
// translucency, selections, children and the invalid-graphic traces.
//
// Index
//   Layouts and pixels
//   Loading
//   Saving
//   Translucency and selection
//   Palette
//   Children and device contexts
//   Invalid graphics
//   The debugging window

#include "engine/cea_graphic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/cea_main.h"
#include "engine/cea_palette.h"
#include "engine_test_support.h"
#include "foundation/tl_memory.h"
#include "platform/input.h"
#include "platform/window.h"

namespace {

// Evaluated during static initialisation, so VORLAN_BACKEND is already set to the headless backend
// before any test body runs; the int is kept only so the call has somewhere to go, and GraphicShow
// names it to keep it referenced.
const int kHeadless = setenv("VORLAN_BACKEND", "headless", 1);

// Sixteen grey entries: entry i holds i * 16 in each of its first three bytes and 0 in the fourth,
// so entry 1 is 16,16,16, entry 3 is 48,48,48 and entry 15 is 240,240,240; the loading and palette
// tests compare against these values.
std::vector<PaletteQuad> Grey16() {
  std::vector<PaletteQuad> palette(16);
  for (uint8_t i = 0; i < 16; ++i) {
    palette[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i * 16),
                  static_cast<uint8_t>(i * 16), 0};
  }
  return palette;
}

// A test pattern of values that fit the depth.
std::vector<uint32_t> Pattern(int32_t width, int32_t height, int32_t depth) {
  std::vector<uint32_t> values;
  // Keeps each value within what the depth stores: 24 bits for depths 24 and 32 (a 32-bit pixel's
  // top byte is not kept), 15 bits at depth 16, and otherwise (1 << depth) - 1, e.g. depth 4 gives
  // 0xF.
  uint32_t mask = depth >= 24 ? 0x00FFFFFF : depth == 16 ? 0x7FFF : (1u << depth) - 1;
  // i converts to unsigned before the multiply, so the product wraps modulo 2^32; multiplication
  // binds before >>, and >> before &, so the masked, shifted product gives one scattered value per
  // pixel in row order, width * height in all.
  for (int32_t i = 0; i < width * height; ++i) values.push_back((i * 2654435761u >> 5) & mask);
  return values;
}

// ============================================================================
// Layouts and pixels
// ============================================================================

TEST(GraphicLayout, BlankGraphicsHaveTheRowSizeAndPixelMaskOfTheirDepth) {
  // pitch is the expected bytes per row: the packed row rounded up to a multiple of 4. For
  // example, width 10 at depth 4 is 40 bits, which is 5 bytes, padded to 8. At depth 24 it is 30
  // bytes, padded to 32. Width 33 at depth 1 is 33 bits, which is 5 bytes, padded to 8.
  struct Case {
    int32_t width, depth, pitch;
    uint32_t pixelMask;
  } cases[] = {{10, 1, 4, 0x1},          {10, 2, 4, 0x3},      {10, 4, 8, 0xF},
               {10, 8, 12, 0xFF},        {10, 16, 20, 0xFFFF}, {10, 24, 32, 0xFFFFFF},
               {10, 32, 40, 0xFFFFFFFF}, {33, 1, 8, 0x1}};
  for (const Case& c : cases) {
    Graphic graphic(c.width, 1, c.depth);
    SCOPED_TRACE(c.depth);
    EXPECT_EQ(graphic.GetWidth(), c.width);
    EXPECT_EQ(graphic.GetHeight(), 1);
    EXPECT_EQ(graphic.GetBitDepth(), c.depth);
    // Reads the root's layout fields directly rather than through accessors, since no getter for
    // pitch or mask is used here.
    EXPECT_EQ(graphic.m.NotChild.cbPitch, c.pitch);
    EXPECT_EQ(graphic.m.NotChild.pixelMask, c.pixelMask);
    EXPECT_EQ(graphic.GetTransparency(), kColorNone);
    EXPECT_FALSE(graphic.IsTranslucent());
  }
}

TEST(GraphicLayout, DepthZeroTakesTheDisplaysDepth) {
  DISPLAY* display = GetDisplay();
  // The display depth is global, so it is saved and put back; EXPECT_EQ does not abort the test,
  // so the restore at the end still runs after a failure.
  int32_t saved = display->depth;
  for (int32_t depth : {16, 24, 8}) {
    display->depth = depth;
    EXPECT_EQ(Graphic(4, 4, 0).GetBitDepth(), depth);
  }
  display->depth = saved;
}

TEST(GraphicLayout, BlankPalettesComeFromTheSourceOrTheSystem) {
  // A 1-bit graphic gets two entries, black then white; index 2 lies past them and answers
  // kColorNone.
  Graphic mono(8, 1, 1);
  EXPECT_EQ(mono.GetPaletteColor(0), MakeColor(0, 0, 0));
  EXPECT_EQ(mono.GetPaletteColor(1), MakeColor(255, 255, 255));
  EXPECT_EQ(mono.GetPaletteColor(2), kColorNone);

  Graphic nibble(8, 1, 4);
  PaletteColor system[16];
  // Without a given palette, a 4-bit graphic copies the first 16 system entries, which this reads
  // for comparison.
  GetSystemPaletteEntries(0, 16, system);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(nibble.GetPaletteColor(i), MakeColor(system[i].red, system[i].green, system[i].blue));
  }

  std::vector<PaletteQuad> grey = Grey16();
  Graphic given(8, 1, 4, grey.data());
  EXPECT_EQ(given.GetPaletteColor(3), MakeColor(48, 48, 48));
  // 24-bit graphics have no palette, so even entry 0 answers kColorNone.
  EXPECT_EQ(Graphic(8, 1, 24).GetPaletteColor(0), kColorNone);
}

TEST(GraphicPixels, ValuesArePackedAsTheLayoutsSay) {
  struct Write {
    int32_t x;
    uint32_t value;
  };
  // bytes lists the expected start of row 0 after the writes. Sub-byte depths fill each byte from
  // its high bits: at depth 1, x = 0 sets 0x80 and x = 9 sets bit 6 of byte 1 (0x40). At depth 2,
  // x = 1 with value 3 gives 0x30. Depths 16 and 24 store values little-endian, so 0x7C1F becomes
  // 1F 7C.
  struct Case {
    int32_t depth;
    std::vector<Write> writes;
    std::vector<uint8_t> bytes;  // the start of row 0 afterwards
  } cases[] = {
      {1, {{0, 1}, {9, 1}}, {0x80, 0x40}},
      {2, {{1, 3}, {4, 2}}, {0x30, 0x80}},
      {4, {{0, 5}, {1, 0xA}, {3, 0xF}}, {0x5A, 0x0F}},
      {8, {{1, 0xC3}}, {0x00, 0xC3}},
      {16, {{0, 0x7C1F}}, {0x1F, 0x7C}},
      {24, {{0, 0x123456}, {1, 0xABCDEF}}, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Graphic graphic(10, 2, c.depth);
    // Zeroes both rows first, so the byte comparisons do not depend on what a new graphic's bits
    // hold.
    std::memset(graphic.m.NotChild.bits, 0, graphic.m.NotChild.cbPitch * 2);
    for (const Write& w : c.writes) graphic.SetPixelValue(w.x, 0, w.value);
    for (size_t i = 0; i < c.bytes.size(); ++i)
      EXPECT_EQ(graphic.m.NotChild.bits[i], c.bytes[i]) << i;
    for (const Write& w : c.writes) EXPECT_EQ(graphic.GetPixelValue(w.x, 0), w.value);
    // The second row is untouched.
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(graphic.GetPixelValue(x, 1), 0u);
  }
}

TEST(GraphicPixels, ThirtyTwoBitPixelsKeepTheirTopByte) {
  Graphic graphic(2, 1, 32);
  // Byte 3 is the top byte of pixel 0. SetPixelValue writes only the low three bytes, so 0xAB
  // survives, and GetPixelValue masks the result to 24 bits.
  graphic.m.NotChild.bits[3] = 0xAB;
  graphic.SetPixelValue(0, 0, 0xFF123456);
  EXPECT_EQ(graphic.m.NotChild.bits[3], 0xAB);
  EXPECT_EQ(graphic.GetPixelValue(0, 0), 0x123456u);
  EXPECT_EQ(graphic.GetPixelColor(0, 0), MakeColor(0x12, 0x34, 0x56));
}

TEST(GraphicPixels, TheLastPixelOfATwentyFourBitGraphicIsInside) {
  // 3 × 3 pixels of 3 bytes make rows of 12 bytes: the last pixel ends three
  // bytes before the block does.
  Graphic graphic(3, 3, 24);
  graphic.SetPixelColor(2, 2, MakeColor(1, 2, 3));
  EXPECT_EQ(graphic.GetPixelColor(2, 2), MakeColor(1, 2, 3));
  // The neighbouring pixel still reads 0, so the write touched only pixel (2,2)'s three bytes.
  EXPECT_EQ(graphic.GetPixelValue(1, 2), 0u);
}

TEST(GraphicPixels, AccessOutsideTheGraphicReadsNothingAndWritesNothing) {
  Graphic graphic(4, 4, 8);
  // Fills every byte with 7, so any stray write would show up in the final scan.
  std::memset(graphic.m.NotChild.bits, 7, graphic.m.NotChild.cbPitch * 4);
  Rect inner{1, 1, 3, 3};
  // The child covers root pixels (1,1) to (2,2). Child coordinates 2 or -1 therefore fall outside
  // it even though they lie inside the root. INT32_MIN checks that the offset arithmetic does not
  // wrap back inside.
  Graphic child(&graphic, &inner);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT32_MIN, 0}}) {
    // Out-of-range reads answer all ones as a value and kColorNone as a colour; the writes on the
    // next line are dropped.
    EXPECT_EQ(child.GetPixelValue(x, y), 0xFFFFFFFFu);
    EXPECT_EQ(child.GetPixelColor(x, y), kColorNone);
    child.SetPixelValue(x, y, 1);
  }
  EXPECT_EQ(graphic.GetPixelValue(4, 0), 0xFFFFFFFFu);
  graphic.SetPixelValue(0, 4, 1);
  for (uint32_t value : PixelValues(graphic)) EXPECT_EQ(value, 7u);
  Graphic empty(0, 0, 8);
  // A 0 × 0 graphic has no pixel at all, so even (0,0) reads as outside.
  EXPECT_EQ(empty.GetPixelValue(0, 0), 0xFFFFFFFFu);
}

TEST(GraphicPixels, ColoursAndValuesConvertByDepth) {
  Graphic high(1, 1, 16);
  // At depth 16 each channel keeps its top 5 bits, with red highest. 255,0,255 gives 31 << 10 | 31
  // = 0x7C1F. Converting back shifts each channel left 3, so 31 becomes 248. Likewise 8,16,24
  // becomes 1,2,3.
  EXPECT_EQ(high.ColorToValue(MakeColor(255, 0, 255)), 0x7C1Fu);
  EXPECT_EQ(high.ValueToColor(0x7C1F), MakeColor(248, 0, 248));
  EXPECT_EQ(high.ColorToValue(MakeColor(8, 16, 24)), (1u << 10) | (2u << 5) | 3u);
  for (int32_t depth : {24, 32}) {
    Graphic deep(1, 1, depth);
    EXPECT_EQ(deep.ColorToValue(MakeColor(1, 2, 3)), 0x010203u);
    EXPECT_EQ(deep.ValueToColor(0x010203), MakeColor(1, 2, 3));
  }
  std::vector<PaletteQuad> palette(16);
  // Palette quads store blue first: {30, 20, 10} is red 10, green 20, blue 30, and two entries
  // share it to show which one a lookup picks.
  palette[2] = {30, 20, 10, 0};
  palette[5] = {30, 20, 10, 0};
  Graphic indexed(1, 1, 4, palette.data());
  EXPECT_EQ(indexed.ColorToValue(MakeColor(10, 20, 30)), 2u);  // the first match
  EXPECT_EQ(indexed.ColorToValue(MakeColor(11, 20, 30)), 0u);  // none
  EXPECT_EQ(indexed.ValueToColor(5), MakeColor(10, 20, 30));
  // Value 200 is past the 16 entries and answers the last entry's colour.
  EXPECT_EQ(indexed.ValueToColor(200), indexed.GetPaletteColor(15));
}

// ============================================================================
// Loading
// ============================================================================

TEST(GraphicLoading, BitmapsOfEveryDepthLoadInEitherRowOrder) {
  // Seven pixels per row leave padding at most depths. Each depth is tried with and without the
  // 14-byte file header and in both row orders. The transparency given to the constructor must
  // come through unchanged.
  std::vector<PaletteQuad> palette = Grey16();
  for (int32_t depth : {1, 2, 4, 8, 16, 24, 32}) {
    for (bool fileHeader : {true, false}) {
      for (bool bottomUp : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << depth << " header " << fileHeader << " bottom-up " << bottomUp);
        std::vector<uint32_t> values = Pattern(7, 3, depth);
        std::vector<uint8_t> file =
            MakeBitmapFile(7, 3, depth, values, palette, fileHeader, bottomUp);
        Graphic graphic(file.data(), static_cast<uint32_t>(file.size()), MakeColor(1, 2, 3));
        ASSERT_EQ(graphic.GetWidth(), 7);
        ASSERT_EQ(graphic.GetHeight(), 3);
        EXPECT_EQ(graphic.GetBitDepth(), depth);
        EXPECT_EQ(PixelValues(graphic), values);
        EXPECT_EQ(graphic.GetTransparency(), MakeColor(1, 2, 3));
        if (depth <= 4) {
          EXPECT_EQ(graphic.GetPaletteColor(1), MakeColor(16, 16, 16));
        }
      }
    }
  }
}

TEST(GraphicLoading, TheFirstStoredRowOfABottomUpBitmapIsTheLastRow) {
  // Two rows of one 8-bit pixel, stored bottom-up: 9 first, then 4.
  std::vector<uint8_t> data = MakeBitmapFile(1, 2, 8, {4, 9}, {}, false, true);
  ASSERT_EQ(data[40 + 1024], 9);
  Graphic graphic(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(graphic.GetPixelValue(0, 0), 4u);
  EXPECT_EQ(graphic.GetPixelValue(0, 1), 9u);
}

TEST(GraphicLoading, DataThatIsNotAWholeBitmapLeavesAValidEmptyGraphic) {
  std::vector<uint8_t> good = MakeBitmapFile(4, 2, 8, Pattern(4, 2, 8));
  // Returns a copy of the good file with bytes overwritten from offset. The information header
  // starts at 14: width is at +4, height at +8, planes at +12, depth at +14 and compression at
  // +16.
  auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> data = good;
    std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
    return data;
  };
  struct Case {
    const char* what;
    // Each case breaks one thing. "Width past the limit" writes 0x8001 (32769), and "most negative
    // height" writes 0x80000000.
    std::vector<uint8_t> data;
  } cases[] = {
      {"shorter than a file header", {'B', 'M', 1, 2}},
      {"no information header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"palette cut short", std::vector<uint8_t>(good.begin(), good.begin() + 14 + 40 + 100)},
      {"depth 3", patched(14 + 14, {3, 0})},
      {"two planes", patched(14 + 12, {2, 0})},
      {"width 0", patched(14 + 4, {0, 0, 0, 0})},
      {"negative width", patched(14 + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"height 0", patched(14 + 8, {0, 0, 0, 0})},
      {"most negative height", patched(14 + 8, {0, 0, 0, 0x80})},
      {"width past the limit", patched(14 + 4, {0x01, 0x80, 0, 0})},
      {"run-length compression", patched(14 + 16, {1, 0, 0, 0})},
      {"last pixel row cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graphic graphic(c.data.data(), static_cast<uint32_t>(c.data.size()));
    // Rejected data still yields a valid object, with zero size and no bitmap, rather than an
    // invalid one.
    EXPECT_EQ(graphic.valid, 1);
    EXPECT_EQ(graphic.GetWidth(), 0);
    EXPECT_EQ(graphic.GetHeight(), 0);
    EXPECT_EQ(graphic.m.NotChild.bitmap, nullptr);
  }
}

TEST(GraphicLoading, LayeredImageDataGoesToTheImageReader) {
  // The bytes start with the layered-image signature, followed by zero padding to 64 bytes; the
  // test asserts only that no bitmap results.
  std::string data = "Paint Shop Pro Image File\n\x1a";
  data.resize(64, '\0');
  Graphic graphic(reinterpret_cast<const uint8_t*>(data.data()),
                  static_cast<uint32_t>(data.size()));
  // Not a bitmap, whatever the reader made of it.
  EXPECT_EQ(graphic.valid, 1);
  EXPECT_EQ(graphic.GetWidth(), 0);
}

TEST(GraphicLoading, ResourcesAreLookedForAsBitmapsThenGraphicsThenLayeredImages) {
  ResourceModule module = GetProgramResourceModule();
  // Resource 10 exists both as a bitmap and as a "GRAPHIC". The bitmap is found first, so its
  // 8-bit depth and six pixel values are what load.
  Graphic bitmap(module, 10);  // a bitmap and a "GRAPHIC" of that name: the bitmap
  EXPECT_EQ(bitmap.GetBitDepth(), 8);
  EXPECT_EQ(PixelValues(bitmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(bitmap.GetPixelColor(2, 0), MakeColor(0, 0, 255));
  // Resource 11 exists only as a "GRAPHIC" and loads at depth 16. Its pixel (0,1) has the same
  // colour as the transparency passed in, and the transparency is kept as given.
  Graphic graphic(module, 11, MakeColor(0, 0, 248));
  EXPECT_EQ(graphic.GetBitDepth(), 16);
  EXPECT_EQ(graphic.GetPixelColor(0, 1), MakeColor(0, 0, 248));
  EXPECT_EQ(graphic.GetTransparency(), MakeColor(0, 0, 248));
  Graphic layers(module, "layers");
  EXPECT_EQ(layers.GetWidth(), 2);
  // A missing resource behaves like bad data: a valid but empty graphic.
  Graphic missing(module, 99);
  EXPECT_EQ(missing.valid, 1);
  EXPECT_EQ(missing.GetWidth(), 0);
}

class GraphicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cea_graphic_test.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(SetDriveFolder('C', folder_.c_str()));
  }
  void TearDown() override {
    SetDriveFolder('C', nullptr);
    std::filesystem::remove_all(folder_);
  }

  void Put(const char* path, const std::vector<uint8_t>& bytes) {
    FileHandle file = OpenFile(path, FileAccess::Write, FileCreation::CreateAlways);
    ASSERT_NE(file, kInvalidFile);
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr));
    CloseFile(file);
  }

  std::vector<uint8_t> Get(const char* path) {
    FileHandle file = OpenFile(path, FileAccess::Read, FileCreation::OpenExisting);
    // Sizes the buffer from the file size and reads it whole; Get is only used on files written
    // earlier in the same test.
    std::vector<uint8_t> bytes(static_cast<size_t>(GetFileSize(file)));
    uint32_t done = 0;
    ReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
    CloseFile(file);
    return bytes;
  }

  std::string folder_;
};

TEST_F(GraphicFileTest, GraphicsLoadFromFilesByNameAndFromOpenFiles) {
  std::vector<uint32_t> values = Pattern(5, 4, 16);
  Put("C:\\art.bmp", MakeBitmapFile(5, 4, 16, values));
  Graphic named(TXT("C:\\art.bmp"));
  EXPECT_EQ(PixelValues(named), values);

  // An open file is read from where it stands, with or without a file
  // header, and only as far as the image goes.
  std::vector<uint8_t> packed = MakeBitmapFile(5, 4, 16, values, {}, false);
  std::vector<uint8_t> content{'x', 'y'};
  content.insert(content.end(), packed.begin(), packed.end());
  content.push_back('z');
  Put("C:\\packed.bin", content);
  FileHandle file = OpenFile("C:\\packed.bin", FileAccess::Read, FileCreation::OpenExisting);
  // The open-file constructor starts at the current position, 2, rather than at the start of the
  // file.
  ASSERT_EQ(SeekFile(file, 2, FileOrigin::Begin), 2);
  Graphic opened(file);
  EXPECT_EQ(PixelValues(opened), values);
  uint8_t next = 0;
  // After loading, the position stands just past the image, so the next byte read is the trailing
  // 'z'.
  ASSERT_TRUE(ReadFile(file, &next, 1, nullptr));
  EXPECT_EQ(next, 'z');
  CloseFile(file);

  Graphic missing(TXT("C:\\missing.bmp"));
  EXPECT_EQ(missing.valid, 1);
  EXPECT_EQ(missing.GetWidth(), 0);
}

TEST_F(GraphicFileTest, AnOpenFileShorterThanItsHeaderClaimsIsReadAsFarAsItGoes) {
  // A 2 × 2 file whose header claims 30000 × 30000 pixels of 32 bits.
  std::vector<uint8_t> bytes = MakeBitmapFile(2, 2, 32, {1, 2, 3, 4});
  // Writes 0x7530 (30000) little-endian into both width and height. At 32 bits per pixel that
  // claims 30000 × 30000 × 4 = 3.6 billion bytes, while the file holds only four pixels.
  for (size_t offset : {14 + 4, 14 + 8}) {
    bytes[offset] = 0x30;
    bytes[offset + 1] = 0x75;
  }
  Put("C:\\huge.bmp", bytes);
  FileHandle file = OpenFile("C:\\huge.bmp", FileAccess::Read, FileCreation::OpenExisting);
  Graphic graphic(file);
  CloseFile(file);
  // No graphic of 3.6 GB made for 16 bytes of pixels.
  EXPECT_EQ(graphic.valid, 1);
  EXPECT_EQ(graphic.GetWidth(), 0);
}

// ============================================================================
// Saving
// ============================================================================

TEST_F(GraphicFileTest, ATwentyFourBitGraphicSavesAsAFileOfKnownBytes) {
  Graphic graphic(3, 2, 24);
  SetPixelValues(graphic, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112});
  FileHandle file = OpenFile("C:\\saved.bmp", FileAccess::Write, FileCreation::CreateAlways);
  ASSERT_TRUE(graphic.Save(file));
  CloseFile(file);
  std::vector<uint8_t> bytes = Get("C:\\saved.bmp");
  ASSERT_EQ(bytes.size(), 54u + 2 * 12);
  // The header reads as: "BM", file size 78, four reserved zero bytes, pixel offset 54,
  // information size 40, width 3, height 2, one plane, 24 bits, no compression and image size 24.
  // The remaining header bytes are zero.
  std::vector<uint8_t> expected = {'B', 'M', 78, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0,
                                   0,   40,  0,  0, 0, 3, 0, 0, 0,  2, 0,  0, 0,
                                   1,   0,   24, 0, 0, 0, 0, 0, 24, 0, 0,  0};
  expected.resize(54, 0);
  // The bottom row first, each padded to 12 bytes.
  for (uint8_t b : {0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0,  //
                    0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0}) {
    expected.push_back(b);
  }
  EXPECT_EQ(bytes, expected);
  // 54 header bytes plus two rows of 12 bytes gives 78, matching the file written above.
  EXPECT_EQ(graphic.GetBitmapSize(true), 78u);
}

TEST_F(GraphicFileTest, SavedGraphicsAndChildrenLoadBackAsTheyWere) {
  for (int32_t depth : {1, 2, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    std::vector<PaletteQuad> palette = Grey16();
    // Palettes are passed only at depths 1 to 4; at depth 8 the graphic gets its own blank
    // palette, and that is compared after loading too.
    Graphic root(13, 5, depth, depth <= 4 ? palette.data() : nullptr);
    SetPixelValues(root, Pattern(13, 5, depth));
    // A child whose packed pixels start in the middle of a byte.
    Rect area{3, 1, 12, 4};
    Graphic child(&root, &area);
    for (Graphic* graphic : {&root, &child}) {
      FileHandle file = OpenFile("C:\\round.bmp", FileAccess::Write, FileCreation::CreateAlways);
      ASSERT_TRUE(graphic->Save(file));
      CloseFile(file);
      std::vector<uint8_t> bytes = Get("C:\\round.bmp");
      // The saved byte count must equal what GetBitmapSize(true) predicts, for children as well as
      // roots.
      EXPECT_EQ(bytes.size(), graphic->GetBitmapSize(true));
      Graphic loaded(bytes.data(), static_cast<uint32_t>(bytes.size()));
      EXPECT_EQ(loaded.GetBitDepth(), depth);
      EXPECT_EQ(PixelValues(loaded), PixelValues(*graphic));
      if (depth <= 8) {
        EXPECT_EQ(loaded.GetPaletteColor(1), graphic->GetPaletteColor(1));
      }
    }
  }
}

TEST_F(GraphicFileTest, SavingWritesTransparentPixelsInTheirColourAndKeepsTheTransparency) {
  Graphic graphic(4, 1, 16);
  Color key = MakeColor(0, 0, 248);
  // Pixels 0 and 2 hold the value of the key colour. 0x1234 and 0x0421 are ordinary 15-bit values.
  SetPixelValues(graphic, {graphic.ColorToValue(key), 0x1234, graphic.ColorToValue(key), 0x0421});
  graphic.SetTransparency(key);
  // Drawing prepares the masks, which blacken the transparent pixels.
  Graphic target(4, 1, 32);
  graphic.DrawTo(&target, 0, 0);
  FileHandle file = OpenFile("C:\\keyed.bmp", FileAccess::Write, FileCreation::CreateAlways);
  ASSERT_TRUE(graphic.Save(file));
  CloseFile(file);
  std::vector<uint8_t> bytes = Get("C:\\keyed.bmp");
  Graphic loaded(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The transparent pixel loads back as the key colour, not black, even though drawing ran first.
  EXPECT_EQ(loaded.GetPixelColor(0, 0), key);
  EXPECT_EQ(loaded.GetPixelValue(1, 0), 0x1234u);
  EXPECT_EQ(graphic.GetTransparency(), key);

  // A save that cannot write keeps the transparency too.
  FileHandle readOnly = OpenFile("C:\\keyed.bmp", FileAccess::Read, FileCreation::OpenExisting);
  EXPECT_FALSE(graphic.Save(readOnly));
  CloseFile(readOnly);
  EXPECT_EQ(graphic.GetTransparency(), key);
}

TEST(GraphicSaving, BitmapSizesCountHeadersPaletteAndPaddedRows) {
  struct Case {
    int32_t width, height, depth;
    uint32_t withHeader;
  } cases[] = {{10, 1, 1, 54 + 8 + 4}, {3, 2, 24, 54 + 24},     {5, 5, 8, 54 + 1024 + 5 * 8},
               {1, 1, 32, 58},         {7, 3, 16, 54 + 3 * 16}, {9, 2, 4, 54 + 64 + 2 * 8}};
  for (const Case& c : cases) {
    Graphic graphic(c.width, c.height, c.depth);
    EXPECT_EQ(graphic.GetBitmapSize(true), c.withHeader);
    // Without the file header the size is always 14 bytes less.
    EXPECT_EQ(graphic.GetBitmapSize(false), c.withHeader - 14);
  }
}

// ============================================================================
// Translucency and selection
// ============================================================================

TEST(GraphicTranslucency, SettingTheSameTranslucencyKeepsTheOpacityMap) {
  Graphic graphic(3, 2, 16);
  ASSERT_TRUE(graphic.SetTranslucency(kTranslucencyMap, 128));
  Translucency* t = graphic.GetTranslucency();
  // Map mode allocates one opacity byte per pixel, here 3 × 2, filled with the given opacity.
  ASSERT_NE(t->opacityMap, nullptr);
  EXPECT_EQ(t->mapWidth, 3);
  EXPECT_EQ(t->mapHeight, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t->opacityMap[i], 128);
  t->opacityMap[0] = 7;
  uint8_t* map = t->opacityMap;
  // Asking again for the same mode and opacity keeps the existing map, pointer and contents, so
  // the edit to entry 0 survives.
  ASSERT_TRUE(graphic.SetTranslucency(kTranslucencyMap, 128));
  EXPECT_EQ(t->opacityMap, map);
  EXPECT_EQ(t->opacityMap[0], 7);

  ASSERT_TRUE(graphic.SetTranslucency(kTranslucencyUniform, 40));
  EXPECT_TRUE(graphic.IsTranslucent());
  // Switching to uniform drops the map and keeps only the single opacity.
  EXPECT_EQ(t->opacityMap, nullptr);
  EXPECT_EQ(t->opacity, 40);
  // Mode 3 is not accepted and the call answers false.
  EXPECT_FALSE(graphic.SetTranslucency(3, 40));
  ASSERT_TRUE(graphic.SetTranslucency(kTranslucencyNone, 128));
  EXPECT_FALSE(graphic.IsTranslucent());
}

TEST(GraphicTranslucency, OpacityFromAGraphicIsTheMeanOfEachPixelsChannels) {
  Graphic graphic(4, 3, 8);
  Rect area{1, 1, 3, 3};
  Graphic child(&graphic, &area);
  Graphic source(2, 2, 24);
  // The source channel means truncate: 0x000000 gives 0 and 0xFFFFFF gives 255. 0x030609 gives (3
  // + 6 + 9) / 3 = 6, and 0x0A0000 gives 10 / 3 = 3.
  SetPixelValues(source, {0x000000, 0xFFFFFF, 0x030609, 0x0A0000});
  ASSERT_TRUE(child.SetOpacityFromGraphic(&source));
  // The map belongs to the root, which is 4 × 3. The child's 2 × 2 values land at columns 1 to 2
  // of rows 1 to 2, and every other entry reads 128.
  const Translucency* t = graphic.GetTranslucency();
  EXPECT_EQ(t->mode, kTranslucencyMap);
  std::vector<uint8_t> map(t->opacityMap, t->opacityMap + 12);
  EXPECT_EQ(map, (std::vector<uint8_t>{128, 128, 128, 128,  //
                                       128, 0, 255, 128,    //
                                       128, 6, 3, 128}));
  Graphic wrong(3, 2, 24);
  // A source whose size differs from the child's is rejected.
  EXPECT_FALSE(child.SetOpacityFromGraphic(&wrong));
}

TEST(GraphicSelection, AChildsSelectionIsItsPartOfTheRootsBytes) {
  Graphic root(4, 3, 8);
  EXPECT_FALSE(root.HasSelection());
  // Fills the root's selection by hand with one byte per pixel, numbered 1 to 12 row by row. The
  // block tag is the one this test gives it.
  root.m.NotChild.selection = static_cast<uint8_t*>(MEM_ALLOC(12, "m.NotChild.cbSelection"));
  root.m.NotChild.cbSelection = 12;
  for (uint8_t i = 0; i < 12; ++i) root.m.NotChild.selection[i] = i + 1;
  Rect area{1, 1, 3, 3};
  Graphic child(&root, &area);
  EXPECT_TRUE(child.HasSelection());
  uint32_t size = 0;
  // The child's 2 × 2 area starts at root index 5, so it covers indices 5, 6, 9 and 10, which hold
  // 6, 7, 10 and 11. The returned copy is a new tracked block tagged "*pcbSelection" and is
  // released with FreeSelection.
  uint8_t* selection = child.GetSelection(&size);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::vector<uint8_t>(selection, selection + 4), (std::vector<uint8_t>{6, 7, 10, 11}));
  MemBlockInfo info;
  ASSERT_TRUE(MemGetBlockInfo(selection, &info));
  EXPECT_STREQ(info.typeTag, "*pcbSelection");
  child.FreeSelection(selection);
}

// ============================================================================
// Palette
// ============================================================================

TEST(GraphicPalette, SettingEntriesKeepsPixelsAndSettingsAndRebuildsOnlyOnAChange) {
  std::vector<PaletteQuad> grey = Grey16();
  Graphic graphic(5, 2, 4, grey.data());
  SetPixelValues(graphic, Pattern(5, 2, 4));
  std::vector<uint32_t> values = PixelValues(graphic);
  Rect area{1, 0, 4, 2};
  Graphic child(&graphic, &area);
  graphic.SetTransparency(MakeColor(16, 16, 16));
  graphic.SetTranslucency(kTranslucencyMap, 128);
  uint8_t* map = graphic.GetTranslucency()->opacityMap;
  Bitmap* bitmap = graphic.m.NotChild.bitmap;

  PaletteColor same{32, 32, 32, 0};
  // Entry 2 of Grey16 is already 32,32,32. The call counts one entry but leaves the bitmap pointer
  // unchanged, because nothing changed.
  EXPECT_EQ(graphic.SetPaletteEntries(2, 1, &same), 1);
  EXPECT_EQ(graphic.m.NotChild.bitmap, bitmap);

  PaletteColor changed[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  // Palette calls through a child act on the root's palette. Starting at 14, only entries 14 and
  // 15 exist, so 2 of the 3 are set.
  EXPECT_EQ(child.SetPaletteEntries(14, 3, changed), 2);  // limited to 16 entries
  EXPECT_EQ(graphic.GetPaletteColor(14), MakeColor(1, 2, 3));
  EXPECT_EQ(graphic.GetPaletteColor(15), MakeColor(4, 5, 6));
  // The real change keeps the pixel values, the transparency, the opacity map pointer and the
  // child's view of the pixels.
  EXPECT_EQ(PixelValues(graphic), values);
  EXPECT_EQ(graphic.GetTransparency(), MakeColor(16, 16, 16));
  EXPECT_EQ(graphic.GetTranslucency()->opacityMap, map);
  EXPECT_EQ(child.GetPixelValue(0, 0), values[1]);
  PaletteColor out[16];
  EXPECT_EQ(graphic.GetPaletteEntries(14, 5, out), 2);
  EXPECT_EQ(out[1].blue, 6);

  // A 16-bit graphic has no palette to set. While a device context is held, setting is refused as
  // well.
  EXPECT_EQ(Graphic(2, 2, 16).SetPaletteEntries(0, 1, changed), 0);
  graphic.GetDC();
  EXPECT_EQ(graphic.SetPaletteEntries(0, 1, changed), 0);
  graphic.ReleaseDC();
}

TEST(GraphicPalette, PixelsHiddenByTheMasksKeepTheirColourThroughANewPalette) {
  std::vector<PaletteQuad> palette(256);
  // Index 1 is blue, since quads store blue first, and it becomes the transparency key below.
  palette[1] = {255, 0, 0, 0};  // blue: the key
  palette[2] = {0, 255, 0, 0};
  Graphic graphic(3, 1, 8, palette.data());
  SetPixelValues(graphic, {1, 2, 1});
  graphic.SetTransparency(MakeColor(0, 0, 255));
  Graphic target(3, 1, 8);
  // Drawing builds the masks. The new palette entry afterwards must not turn the key pixels'
  // values into anything other than 1.
  graphic.DrawTo(&target, 0, 0);
  PaletteColor grey{9, 9, 9, 0};
  ASSERT_EQ(graphic.SetPaletteEntries(200, 1, &grey), 1);
  EXPECT_EQ(PixelValues(graphic), (std::vector<uint32_t>{1, 2, 1}));
}

// ============================================================================
// Children and device contexts
// ============================================================================

TEST(GraphicChildren, ChildrenShareTheRootsPixelsWithinTheirRectangle) {
  Graphic root(6, 4, 8);
  // The rectangle runs past the root's right and bottom edges, so the child is clipped to x 4 to 6
  // and y 2 to 4, which is 2 × 2.
  Rect outside{4, 2, 10, 9};
  Graphic child(&root, &outside);
  Rect r;
  ASSERT_TRUE(child.GetRectInParent(&r));
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.right, 6);  // limited to the root
  EXPECT_EQ(r.bottom, 4);
  EXPECT_EQ(child.GetWidth(), 2);
  child.SetPixelValue(1, 1, 42);
  // Child pixel (1,1) is root pixel (4 + 1, 2 + 1), which is (5,3).
  EXPECT_EQ(root.GetPixelValue(5, 3), 42u);

  // A child of a child is a child of the root.
  Rect inner{1, 0, 2, 2};
  // The grandchild's origin (1,0) in the child is (5,2) in the root. Its parent is reported as the
  // root, and its pixel (0,1) is the 42 written above.
  Graphic grandchild(&child, &inner);
  EXPECT_EQ(grandchild.GetParent(), &root);
  ASSERT_TRUE(grandchild.GetRectInParent(&r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(grandchild.GetPixelValue(0, 1), 42u);
  EXPECT_EQ(grandchild.GetBitDepth(), 8);

  // With no rectangle the child covers the whole root, and it is still a child.
  Graphic whole(&root);
  EXPECT_EQ(whole.GetWidth(), 6);
  EXPECT_TRUE(whole.IsChild());
  EXPECT_FALSE(root.IsChild());
}

TEST(GraphicChildren, ARootAsksForItsParentOrPlaceInVain) {
  TraceLines trace;
  Graphic root(2, 2, 8);
  // Sentinel values show that the failing GetRectInParent leaves its output untouched.
  Rect r{9, 9, 9, 9};
  EXPECT_EQ(root.GetParent(), nullptr);
  EXPECT_FALSE(root.GetRectInParent(&r));
  EXPECT_EQ(r.left, 9);
  std::string address = TracedAddress(&root);
  EXPECT_EQ(trace.Lines(),
            (std::vector<std::string>{
                "Graphic::GetParent called on non-child graphic (" + address + ")",
                "Graphic::GetRectInParent called on non-child graphic (" + address + ")"}));
}

TEST(GraphicChildren, DeletingARootDeletesTheChildrenItStillHas) {
  TraceLines trace;
  auto* root = MEM_NEW(Graphic, "GRAPHIC", 4, 4, 8, static_cast<const PaletteQuad*>(nullptr));
  // A null rectangle makes a whole-root child, as in the previous test.
  auto* kept = MEM_NEW(Graphic, "GRAPHIC", root, nullptr);
  auto* gone = MEM_NEW(Graphic, "GRAPHIC", root, nullptr);
  MEM_DELETE(gone);  // leaves its slot free
  auto* reuses = MEM_NEW(Graphic, "GRAPHIC", root, nullptr);
  // The freed slot is reused, so the new child sits at index 1, just after kept.
  EXPECT_EQ(root->m.NotChild.children[1], reuses);
  std::string rootAddress = TracedAddress(root);
  std::string keptAddress = TracedAddress(kept), reusesAddress = TracedAddress(reuses);
  // The root frees each child it still has, tracing a warning per child in slot order. kept's
  // block then no longer exists for the memory tracker.
  MEM_DELETE(root);
  EXPECT_EQ(trace.Lines(),
            (std::vector<std::string>{"Warning: freeing child graphic " + keptAddress +
                                          " when parent " + rootAddress + " destroyed",
                                      "Warning: freeing child graphic " + reusesAddress +
                                          " when parent " + rootAddress + " destroyed"}));
  MemBlockInfo info;
  EXPECT_FALSE(MemGetBlockInfo(kept, &info));
}

TEST(GraphicContext, TheDeviceContextIsCountedAndClosedWithTheGraphic) {
  TraceLines trace;
  auto* graphic = MEM_NEW(Graphic, "GRAPHIC", 3, 3, 16, static_cast<const PaletteQuad*>(nullptr));
  Rect area{1, 1, 2, 2};
  Graphic* child = MEM_NEW(Graphic, "GRAPHIC", graphic, &area);
  DeviceContext* dc = graphic->GetDC();
  ASSERT_NE(dc, nullptr);
  // Root and child share one device context, counted once per GetDC.
  EXPECT_EQ(child->GetDC(), dc);
  EXPECT_EQ(graphic->m.NotChild.dcCount, 2);
  // Device coordinates are the root's, so (1,1) is the child's (0,0). At depth 16, red 248 becomes
  // 31 << 10, which is 0x7C00.
  SetDevicePixel(dc, 1, 1, MakeColor(248, 0, 0));
  EXPECT_EQ(child->GetPixelValue(0, 0), 0x7C00u);
  child->ReleaseDC();
  // One GetDC is still outstanding after the child's release, so the bitmap stays selected into
  // the context.
  EXPECT_EQ(GetSelectedBitmap(dc), graphic->m.NotChild.bitmap);
  MEM_DELETE(child);
  std::string address = TracedAddress(graphic);
  // The root's GetDC was never released, so destruction traces that the context was still open.
  MEM_DELETE(graphic);
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"Warning: freeing graphic " + address +
                                                     " while HDC still open"}));
}

// ============================================================================
// Invalid graphics
// ============================================================================

TEST(GraphicValidity, AnInvalidGraphicTracesEveryOperationAndAnswersItsFailureValue) {
  alignas(Graphic) unsigned char storage[sizeof(Graphic)];
  // Builds the graphic in local storage and runs its destructor by hand. The destructor leaves
  // valid at 0, which the following calls rely on.
  Graphic* graphic = new (storage) Graphic(2, 2, 8);
  graphic->~Graphic();
  EXPECT_EQ(graphic->valid, 0);
  TraceLines trace;
  Rect rect{5, 5, 5, 5};
  PaletteColor entry{};
  Graphic other(2, 2, 8);
  // Each case calls one method on the destroyed graphic and answers true when it returned that
  // method's failure value. The draw calls return nothing and count as answered once they return.
  struct Case {
    const char* name;
    std::function<bool()> failed;
  } cases[] = {
      {"Graphic::IsChild", [&] { return !graphic->IsChild(); }},
      {"Graphic::GetParent", [&] { return graphic->GetParent() == nullptr; }},
      {"Graphic::GetRect", [&] { return !graphic->GetRect(&rect) && rect.left == 5; }},
      {"Graphic::GetRectInParent", [&] { return !graphic->GetRectInParent(&rect); }},
      {"Graphic::GetWidth", [&] { return graphic->GetWidth() == 0; }},
      {"Graphic::GetHeight", [&] { return graphic->GetHeight() == 0; }},
      {"Graphic::GetTransparency", [&] { return graphic->GetTransparency() == kColorNone; }},
      {"Graphic::SetTransparency", [&] { return graphic->SetTransparency(0) == kColorNone; }},
      {"Graphic::IsTranslucent", [&] { return !graphic->IsTranslucent(); }},
      {"Graphic::GetTranslucency", [&] { return graphic->GetTranslucency() == nullptr; }},
      {"Graphic::SetTranslucency", [&] { return !graphic->SetTranslucency(1, 5); }},
      {"Graphic::ColorToValue", [&] { return graphic->ColorToValue(0xFFFFFF) == 0; }},
      {"Graphic::ValueToColor", [&] { return graphic->ValueToColor(1) == kColorNone; }},
      {"Graphic::GetDC", [&] { return graphic->GetDC() == nullptr; }},
      {"Graphic::GetPaletteEntries", [&] { return graphic->GetPaletteEntries(0, 1, &entry) == 0; }},
      {"Graphic::SetPaletteEntries", [&] { return graphic->SetPaletteEntries(0, 1, &entry) == 0; }},
      {"Graphic::GetPaletteColor", [&] { return graphic->GetPaletteColor(0) == kColorNone; }},
      {"Graphic::Save", [&] { return !graphic->Save(kInvalidFile); }},
      {"Graphic::DrawTo",
       [&] {
         graphic->DrawTo(&other, 0, 0);
         return true;
       }},
      {"Graphic::StretchTo",
       [&] {
         graphic->StretchTo(&other, 0, 0, 4, 4);
         return true;
       }},
      {"Graphic::TileTo",
       [&] {
         graphic->TileTo(&other, 0, 0, 4, 4);
         return true;
       }},
  };
  // Every case must emit exactly one trace line: its own name followed by this suffix.
  std::string suffix = " called on invalid graphic (" + TracedAddress(graphic) + ")";
  for (const Case& c : cases) {
    trace.Clear();
    EXPECT_TRUE(c.failed()) << c.name;
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{c.name + suffix});
  }
  trace.Clear();
  // GetBitDepth is the exception: it answers 0 without tracing.
  EXPECT_EQ(graphic->GetBitDepth(), 0);
  EXPECT_TRUE(trace.Lines().empty());
}

TEST(GraphicValidity, DestroyingAGraphicTwiceIsReported) {
  alignas(Graphic) unsigned char storage[sizeof(Graphic)];
  Graphic* graphic = new (storage) Graphic(2, 2, 8);
  graphic->~Graphic();
  TraceLines trace;
  // The second destructor call finds valid already 0 and only traces.
  graphic->~Graphic();
  EXPECT_EQ(trace.Lines(),
            (std::vector<std::string>{"Graphic " + TracedAddress(graphic) + " destroyed twice"}));
}

// ============================================================================
// The debugging window
// ============================================================================

// Runs from a timer while ShowGraphic's loop waits: clicks a pixel, reads
// the caption back and closes the window.
struct ShowDriver {
  int32_t step = 0;
  std::string caption;
};
ShowDriver g_driver;

MessageResult DriverProcedure(WindowHandle window, uint32_t message, MessageWord word,
                              MessageLong value) {
  // Only timer messages drive the steps; every other message gets the default handling.
  if (message != kMessageTimer) return DefaultWindowProcedure(window, message, word, value);
  WindowHandle shown = FindTopLevelWindow(u"GraphicShowClass");
  // Until ShowGraphic's window exists, ticks do nothing and step does not advance.
  if (!shown) return 0;
  if (g_driver.step == 0) {
    InjectClick(shown, 2, 1);
  } else {
    char text[128] = {};
    GetWindowText(shown, text, sizeof text);
    g_driver.caption = text;
    PostWindowMessage(shown, kMessageCommand, kCommandCancel, 0);
    StopWindowTimer(window, 1);
  }
  ++g_driver.step;
  return 0;
}

TEST(GraphicShow, AClickShowsThePixelInTheCaptionAndCommandTwoCloses) {
  (void)kHeadless;
  WindowClass description;
  description.name = u"ShowDriver";
  description.procedure = DriverProcedure;
  ASSERT_TRUE(RegisterWindowClass(description));
  // A 1 × 1 popup exists only to own the 10 ms timer whose ticks call DriverProcedure while
  // ShowGraphic blocks.
  WindowHandle driver =
      CreateWindowOfClass(u"ShowDriver", u"", kStylePopup, 0, 0, 1, 1, {}, 0, nullptr);
  StartWindowTimer(driver, 1, 10);

  std::vector<PaletteQuad> palette(16);
  palette[3] = {30, 20, 10, 0};
  Graphic indexed(4, 3, 4, palette.data());
  indexed.SetPixelValue(2, 1, 3);
  // ShowGraphic runs its own loop and returns only once the driver has closed the window. By then
  // the caption holds the clicked pixel: index 3 and palette colour 10,20,30.
  indexed.ShowGraphic(TXT("Pieces"));
  EXPECT_EQ(g_driver.caption, "I=3, RGB=10,20,30 - X=2,Y=1");
  EXPECT_FALSE(FindTopLevelWindow(u"GraphicShowClass"));

  // The driver stopped the timer at its last step, so the state is reset and the timer started
  // again for the 24-bit run. That run's caption omits the index part.
  g_driver = {};
  StartWindowTimer(driver, 1, 10);
  Graphic deep(4, 3, 24);
  deep.SetPixelColor(2, 1, MakeColor(200, 100, 50));
  deep.ShowGraphic(TXT("Deep"));
  EXPECT_EQ(g_driver.caption, "RGB=200,100,50 - X=2,Y=1");
  DestroyWindow(driver);
}

}  // namespace
