// Graphic drawing: clipping, opaque and transparent copies at every depth,
// drawing across depths and into device contexts, blending, stretching and
// tiling, each checked pixel by pixel against a plain reference.

#include "engine/cea_draw.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/cea_graphic.h"
#include "engine/cea_palette.h"
#include "engine_test_support.h"

namespace {

// Every depth the drawing code handles, including the palette depths 1, 2, 4 and 8.
constexpr int32_t kDepths[] = {1, 2, 4, 8, 16, 24, 32};

// The bits a pixel value may use: 15 for the 5-5-5 layout of 16 bits, the low 24 for 24 and 32
// bits, and 2^depth - 1 otherwise, so 0xF for depth 4.
uint32_t MaskOf(int32_t depth) {
  return depth >= 24 ? 0x00FFFFFF : depth == 16 ? 0x7FFF : (1u << depth) - 1;
}

// A palette whose entries all differ: black, then entry i is (i, 255 - i,
// i * 7). Palette art holds black, as every palette group gives it.
std::vector<PaletteQuad> DistinctPalette() {
  // Entry 0 stays value-initialized; entries 1 to 255 differ from each other in their second byte
  // (255 - i).
  std::vector<PaletteQuad> palette(256);
  for (int i = 1; i < 256; ++i) {
    palette[i] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i), 0};
  }
  return palette;
}

// A graphic of the given depth filled with pseudo-random valid pixel values; only palette depths
// get the palette.
std::unique_ptr<Graphic> Patterned(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
  std::vector<PaletteQuad> palette = DistinctPalette();
  auto graphic =
      std::make_unique<Graphic>(width, height, depth, depth <= 8 ? palette.data() : nullptr);
  uint32_t state = seed;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // A linear congruential step that wraps in 32 bits. The same seed always gives the same
      // picture, and different seeds make source and destination differ.
      state = state * 1103515245u + 12345u;
      graphic->SetPixelValue(x, y, (state >> 8) & MaskOf(depth));
    }
  }
  return graphic;
}

// The destination as a plain copy would leave it: each pixel of the
// clipped source rectangle at its place, unless keep says it is transparent.
std::vector<uint32_t> Expected(const Graphic& source, const Graphic& destination, int32_t x,
                               int32_t y, int32_t sourceX, int32_t sourceY, int32_t width,
                               int32_t height,
                               const std::function<bool(uint32_t)>& transparent = nullptr) {
  // The reference starts from the destination's present pixels, because a copy leaves everything
  // outside its rectangle as it was.
  std::vector<uint32_t> result = PixelValues(destination);
  for (int32_t j = 0; j < height; ++j) {
    for (int32_t i = 0; i < width; ++i) {
      int32_t sx = sourceX + i, sy = sourceY + j, dx = x + i, dy = y + j;
      // Clipping is done pixel by pixel here, independent of ClipPlacement, so the two ways of
      // cutting check each other.
      if (sx < 0 || sy < 0 || sx >= source.GetWidth() || sy >= source.GetHeight()) continue;
      if (dx < 0 || dy < 0 || dx >= destination.GetWidth() || dy >= destination.GetHeight()) {
        continue;
      }
      uint32_t value = source.GetPixelValue(sx, sy);
      // Transparency is judged on the raw source value, before any colour conversion.
      if (transparent && transparent(value)) continue;
      result[static_cast<size_t>(dy) * destination.GetWidth() + dx] = value;
    }
  }
  return result;
}

// ============================================================================
// Clipping
// ============================================================================

TEST(DrawClipping, PlacementsAreCutToBothGraphics) {
  // Each placement is cut against a 100 by 100 source and a 50 by 50 destination. Fields run x, y,
  // sourceX, sourceY, width, height.
  struct Case {
    const char* what;
    Placement in;
    bool drawn;
    Placement out;
  } cases[] = {
      {"inside", {2, 3, 1, 1, 4, 5}, true, {2, 3, 1, 1, 4, 5}},
      {"negative destination, extent to the edge",
       {-10, -10, 0, 0, 100, 100},
       true,
       {0, 0, 10, 10, 50, 50}},
      {"negative source", {5, 5, -3, -2, 10, 10}, true, {8, 7, 0, 0, 7, 8}},
      {"past the destination's right edge", {45, 0, 0, 0, 20, 5}, true, {45, 0, 0, 0, 5, 5}},
      {"source position past its edge", {0, 0, 100, 0, 5, 5}, false, {}},
      {"destination position past its edge", {50, 0, 0, 0, 5, 5}, false, {}},
      {"negative extent", {0, 0, 0, 0, -1, 5}, false, {}},
      {"shortened to nothing", {-5, 0, 0, 0, 5, 5}, false, {}},
      {"far out", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Placement p = c.in;
    // Example for negative source: sourceX -3 moves x from 5 to 8 and shortens width from 10 to 7;
    // sourceY -2 gives y 7 and height 8.
    ASSERT_EQ(ClipPlacement(p, 100, 100, 50, 50), c.drawn);
    // An undrawn placement's fields are not checked, since nothing is drawn from them.
    if (!c.drawn) continue;
    EXPECT_EQ(p.x, c.out.x);
    EXPECT_EQ(p.y, c.out.y);
    EXPECT_EQ(p.sourceX, c.out.sourceX);
    EXPECT_EQ(p.sourceY, c.out.sourceY);
    EXPECT_EQ(p.width, c.out.width);
    EXPECT_EQ(p.height, c.out.height);
  }
  Placement edge{0, 0, 30, 40, kToEdge, kToEdge};
  // kToEdge resolves to what lies between the source position and the source's edge: 100 - 30 = 70
  // and 50 - 40 = 10.
  ResolveExtent(edge, 100, 50);
  EXPECT_EQ(edge.width, 70);
  EXPECT_EQ(edge.height, 10);
}

TEST(DrawClipping, ADrawFromBeyondTheTopLeftFillsTheDestinationWithTheMiddle) {
  auto source = Patterned(100, 100, 16, 1);
  Graphic destination(50, 50, 16);
  source->DrawTo(&destination, -10, -10, 0, 0, kToEdge, kToEdge);
  // The reference is built on a fresh blank graphic, because destination has already been drawn;
  // both start as newly made 50 by 50 graphics.
  EXPECT_EQ(PixelValues(destination),
            Expected(*source, Graphic(50, 50, 16), -10, -10, 0, 0, 100, 100));
  // A destination 10 to the left and above the source's origin shifts by 10, so corner (0,0) shows
  // source pixel (10,10).
  EXPECT_EQ(destination.GetPixelValue(0, 0), source->GetPixelValue(10, 10));
  EXPECT_EQ(destination.GetPixelValue(49, 49), source->GetPixelValue(59, 59));
}

// ============================================================================
// Copies between graphics of one depth
// ============================================================================

TEST(DrawSameDepth, OpaqueCopiesMoveExactlyTheClippedRectangle) {
  for (int32_t depth : kDepths) {
    SCOPED_TRACE(depth);
    auto source = Patterned(9, 6, depth, 2);
    struct Case {
      int32_t x, y, sourceX, sourceY, width, height;
    } cases[] = {{2, 1, 1, 1, 4, 3},
                 {-1, 3, 0, 0, kToEdge, kToEdge},
                 {5, -2, -1, 2, 8, 8},
                 {0, 0, 8, 5, 1, 1},
                 {3, 3, 0, 0, 0, 4}};
    for (const Case& c : cases) {
      auto destination = Patterned(11, 7, depth, 3);
      // The reference needs real extents, so kToEdge is resolved against the 9 by 6 source here.
      int32_t width = c.width == kToEdge ? 9 - c.sourceX : c.width;
      int32_t height = c.height == kToEdge ? 6 - c.sourceY : c.height;
      std::vector<uint32_t> expected =
          Expected(*source, *destination, c.x, c.y, c.sourceX, c.sourceY, width, height);
      source->DrawTo(destination.get(), c.x, c.y, c.sourceX, c.sourceY, c.width, c.height);
      EXPECT_EQ(PixelValues(*destination), expected) << c.x << "," << c.y;
    }
  }
}

TEST(DrawSameDepth, TransparentPixelsLeaveTheDestinationAsItWas) {
  for (int32_t depth : kDepths) {
    SCOPED_TRACE(depth);
    auto source = Patterned(9, 6, depth, 4);
    // The key is the colour of a pixel of the pattern, so that some pixels
    // are transparent; black pixels stay opaque.
    uint32_t keyValue = source->GetPixelValue(3, 2);
    Color key = source->ValueToColor(keyValue);
    // Copying the key's value to a second pixel ensures at least two transparent pixels in the
    // row.
    source->SetPixelValue(4, 2, keyValue);
    source->SetPixelColor(5, 2, MakeColor(0, 0, 0));
    source->SetTransparency(key);
    // The black pixel at (5,2) lands at (6,3) after the offset of (1,1).
    uint32_t blackValue = source->GetPixelValue(5, 2);
    auto destination = Patterned(11, 7, depth, 5);
    auto isKey = [&](uint32_t value) { return value == keyValue; };
    std::vector<uint32_t> expected = Expected(*source, *destination, 1, 1, 0, 0, 9, 6, isKey);
    source->DrawTo(destination.get(), 1, 1);
    EXPECT_EQ(PixelValues(*destination), expected);
    EXPECT_EQ(destination->GetPixelValue(6, 3), blackValue);
    // A second draw uses the same run table.
    GraphicRun* runs = source->m.NotChild.runs;
    auto again = Patterned(11, 7, depth, 5);
    source->DrawTo(again.get(), 1, 1);
    EXPECT_EQ(PixelValues(*again), expected);
    EXPECT_EQ(source->m.NotChild.runs, runs);
    // The table has more than five rows; the source has six.
    EXPECT_GT(source->m.NotChild.rowCount, 5u);
  }
}

TEST(DrawSameDepth, ANewTransparentColourGivesTheOldOnesPixelsTheirColourBack) {
  std::vector<PaletteQuad> palette = DistinctPalette();
  Graphic source(4, 1, 8, palette.data());
  // Values 1, 2, 1, 3: with the colour of 1 transparent, positions 0 and 2 keep the destination's
  // 9.
  SetPixelValues(source, {1, 2, 1, 3});
  Color one = source.ValueToColor(1), two = source.ValueToColor(2);
  source.SetTransparency(one);
  Graphic first(4, 1, 8, palette.data());
  SetPixelValues(first, {9, 9, 9, 9});
  source.DrawTo(&first, 0, 0);
  EXPECT_EQ(PixelValues(first), (std::vector<uint32_t>{9, 2, 9, 3}));

  // Changing the key to the colour of 2 makes the pixels of value 1 opaque again, and they still
  // hold their colour.
  source.SetTransparency(two);
  Graphic second(4, 1, 8, palette.data());
  SetPixelValues(second, {9, 9, 9, 9});
  source.DrawTo(&second, 0, 0);
  EXPECT_EQ(PixelValues(second), (std::vector<uint32_t>{1, 9, 1, 3}));
  EXPECT_EQ(source.GetPixelColor(0, 0), one);

  // kColorNone turns transparency off, so every pixel is copied.
  source.SetTransparency(kColorNone);
  Graphic third(4, 1, 8, palette.data());
  source.DrawTo(&third, 0, 0);
  EXPECT_EQ(PixelValues(third), (std::vector<uint32_t>{1, 2, 1, 3}));
}

TEST(DrawSameDepth, ChildrenDrawFromAndIntoTheirOwnRectangles) {
  auto root = Patterned(8, 8, 16, 6);
  Rect sourceArea{2, 2, 6, 5};
  // A child graphic views the rectangle (2,2)-(6,5) of root, 4 by 3 pixels; the destination child
  // views (3,3)-(6,9) of target, 3 by 6.
  Graphic source(root.get(), &sourceArea);
  Graphic target(10, 10, 16);
  Rect targetArea{3, 3, 6, 9};
  Graphic destination(&target, &targetArea);
  // Everything that would fall outside the child destination is cut.
  source.DrawTo(&destination, -1, 1);
  // Trace: x = -1 cuts the child source's first column, leaving 3 columns from root x 3 to 5. y =
  // 1 puts its 3 rows at child rows 1 to 3, which are target rows 4 to 6 at target columns 3 to 5.
  // All other target pixels stay 0.
  std::vector<uint32_t> expected(100, 0);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      expected[(4 + y) * 10 + 3 + x] = root->GetPixelValue(2 + 1 + x, 2 + y);
    }
  }
  EXPECT_EQ(PixelValues(target), expected);
}

// ============================================================================
// Across depths and into device contexts
// ============================================================================

TEST(DrawAcrossDepths, PaletteArtDrawsIntoTrueColourThroughTheMask) {
  for (int32_t depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    // An 8-bit palette source drawn into 16, 24 and 32 bits, with one of its values as the
    // transparent colour.
    auto source = Patterned(7, 5, 8, 7);
    uint32_t keyValue = source->GetPixelValue(1, 1);
    source->SetTransparency(source->ValueToColor(keyValue));
    auto destination = Patterned(9, 6, depth, 8);
    std::vector<uint32_t> expected = PixelValues(*destination);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        uint32_t value = source->GetPixelValue(x + 1, y);
        if (value == keyValue || y + 1 >= 6) continue;
        // Palette art converts each pixel to its colour and then to the destination's value for
        // that colour.
        expected[(y + 1) * 9 + x + 3] = destination->ColorToValue(source->ValueToColor(value));
      }
    }
    // Source columns 1 to 5 land at destination x 3 to 7, and source rows 0 to 4 land at y 1 to 5.
    source->DrawTo(destination.get(), 3, 1, 1, 0, 5, 5);
    EXPECT_EQ(PixelValues(*destination), expected);
    // This path builds a mask bitmap for the transparent pixels.
    EXPECT_NE(source->m.NotChild.maskBitmap, nullptr);
  }
}

TEST(DrawAcrossDepths, TrueColourDrawsIntoADeviceContextWithItsSourceClipped) {
  Graphic source(4, 3, 24);
  // The twelve values fill the 4 by 3 source row by row; each reads as 0xRRGGBB, which the
  // expected MakeColor values match.
  SetPixelValues(source, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0x0000FF, 0x00FF00, 0xFF0000,
                          0x0000FF, 0x111111, 0x222222, 0x333333, 0x444444});
  source.SetTransparency(MakeColor(0, 0, 255));  // the pixels of value 0x0000FF
  Bitmap* bitmap = CreateBitmap(6, 5, 32, nullptr);
  DeviceContext* dc = CreateMemoryDC(nullptr);
  Bitmap* previous = SelectBitmap(dc, bitmap);
  FillRectangle(dc, {0, 0, 6, 5}, MakeColor(1, 1, 1));
  // A negative source position moves the destination as well.
  source.DrawTo(dc, 1, 1, -1, 0, kToEdge, kToEdge);
  auto pixel = [&](int32_t x, int32_t y) { return GetDevicePixel(dc, x, y); };
  EXPECT_EQ(pixel(1, 1), MakeColor(1, 1, 1));
  EXPECT_EQ(pixel(2, 1), MakeColor(0x10, 0x20, 0x30));
  EXPECT_EQ(pixel(5, 1), MakeColor(0xA0, 0xB0, 0xC0));
  EXPECT_EQ(pixel(2, 2), MakeColor(1, 1, 1));  // transparent
  EXPECT_EQ(pixel(3, 2), MakeColor(0, 0xFF, 0));
  EXPECT_EQ(pixel(4, 2), MakeColor(0xFF, 0, 0));
  // The second 0x0000FF pixel of row 1 is transparent too, so (5,2) keeps the fill.
  EXPECT_EQ(pixel(5, 2), MakeColor(1, 1, 1));
  EXPECT_EQ(pixel(5, 3), MakeColor(0x44, 0x44, 0x44));
  // The caller's colours survive the mask's use of them.
  EXPECT_EQ(GetTextColor(dc), 0u);
  // The original bitmap is selected back before the DC and the bitmap are deleted, so the bitmap
  // is no longer selected when it goes.
  SelectBitmap(dc, previous);
  DeleteMemoryDC(dc);
  DeleteBitmap(bitmap);
}

// ============================================================================
// Blending
// ============================================================================

struct BlendCase {
  // Opacity from 0 to 255, the colour under, the colour drawn over it, and the result expected.
  int32_t opacity;
  Color under, over, expected;
};

TEST(DrawBlending, EachChannelMovesByTheOpacityTowardsTheSource) {
  // 24 and 32 bits: d + a (s - d) / 256, truncated towards zero.
  BlendCase deep[] = {
      {128, MakeColor(100, 255, 0), MakeColor(200, 0, 255), MakeColor(150, 128, 127)},
      {255, MakeColor(9, 9, 9), MakeColor(1, 2, 3), MakeColor(1, 2, 3)},  // 255 counts as 256
      {1, MakeColor(0, 255, 100), MakeColor(255, 0, 100), MakeColor(0, 255, 100)},
      {0, MakeColor(0, 0, 0), MakeColor(255, 255, 255), MakeColor(0, 0, 0)},
  };
  for (int32_t depth : {24, 32}) {
    for (const BlendCase& c : deep) {
      // The source is always 24 bits; only the destination's depth changes the arithmetic.
      Graphic source(1, 1, 24), destination(1, 1, depth);
      source.SetPixelColor(0, 0, c.over);
      destination.SetPixelColor(0, 0, c.under);
      source.SetTranslucency(kTranslucencyUniform, c.opacity);
      source.DrawTo(&destination, 0, 0);
      EXPECT_EQ(destination.GetPixelColor(0, 0), c.expected) << depth << " " << c.opacity;
    }
  }
  // 16 bits: 5-bit channels, d + (a (s - d) >> 8), rounded down.
  BlendCase high[] = {
      {128, MakeColor(248, 0, 80), MakeColor(0, 248, 80), MakeColor(15 << 3, 15 << 3, 80)},
      {255, MakeColor(248, 248, 248), MakeColor(8, 16, 24), MakeColor(8, 16, 24)},
      {64, MakeColor(0, 0, 0), MakeColor(248, 8, 0), MakeColor(7 << 3, 0, 0)},
  };
  for (const BlendCase& c : high) {
    Graphic source(1, 1, 24), destination(1, 1, 16);
    source.SetPixelColor(0, 0, c.over);
    destination.SetPixelColor(0, 0, c.under);
    source.SetTranslucency(kTranslucencyUniform, c.opacity);
    source.DrawTo(&destination, 0, 0);
    EXPECT_EQ(destination.GetPixelColor(0, 0), c.expected) << c.opacity;
  }
}

TEST(DrawBlending, EverySourceDepthBlendsItsColoursThroughAnOpacityMap) {
  // Every source depth from 4 bits up is blended into each true-colour depth, one opacity per
  // source pixel.
  for (int32_t sourceDepth : {4, 8, 16, 24, 32}) {
    for (int32_t depth : {16, 24, 32}) {
      SCOPED_TRACE(testing::Message() << sourceDepth << " into " << depth);
      auto source = Patterned(3, 2, sourceDepth, 9);
      ASSERT_TRUE(source->SetTranslucency(kTranslucencyMap));
      uint8_t opacities[6] = {0, 255, 128, 60, 200, 1};
      // The map holds one byte per source pixel in row-major order; this 3 by 2 source takes six.
      std::copy(opacities, opacities + 6, source->GetTranslucency()->opacityMap);
      auto destination = Patterned(4, 3, depth, 10);
      std::vector<uint32_t> expected = PixelValues(*destination);
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
          int32_t a = opacities[y * 3 + x];
          // Opacity 0 leaves the pixel untouched and 255 counts as 256, as in the uniform cases.
          if (a == 0) continue;
          if (a == 255) a = 256;
          Color s = source->GetPixelColor(x, y), d = destination->GetPixelColor(x + 1, y + 1);
          uint32_t value;
          // At 16 bits the channels are cut to 5 bits, mixed with the rounding-down shift and
          // packed 5-5-5. Deeper destinations mix 8-bit channels with truncating division and pack
          // 0xRRGGBB.
          if (depth == 16) {
            auto mix = [a](int dd, int ss) { return dd + ((a * (ss - dd)) >> 8); };
            value = (mix(ColorRed(d) >> 3, ColorRed(s) >> 3) << 10) |
                    (mix(ColorGreen(d) >> 3, ColorGreen(s) >> 3) << 5) |
                    mix(ColorBlue(d) >> 3, ColorBlue(s) >> 3);
          } else {
            auto mix = [a](int dd, int ss) { return dd + (a * (ss - dd)) / 256; };
            value = (mix(ColorRed(d), ColorRed(s)) << 16) |
                    (mix(ColorGreen(d), ColorGreen(s)) << 8) | mix(ColorBlue(d), ColorBlue(s));
          }
          // The source is drawn at (1,1), so pixel (x,y) lands one column and one row further on.
          expected[(y + 1) * 4 + x + 1] = value;
        }
      }
      source->DrawTo(destination.get(), 1, 1);
      EXPECT_EQ(PixelValues(*destination), expected);
    }
  }
}

TEST(DrawBlending, TransparentPixelsAreNotBlended) {
  Graphic source(2, 1, 24);
  SetPixelValues(source, {0x0000FF, 0xFF0000});
  source.SetTransparency(MakeColor(0, 0, 255));
  source.SetTranslucency(kTranslucencyUniform, 255);
  Graphic destination(2, 1, 24);
  SetPixelValues(destination, {0x123456, 0x123456});
  source.DrawTo(&destination, 0, 0);
  // Full opacity still skips the keyed blue pixel, while the red one replaces the destination.
  EXPECT_EQ(PixelValues(destination), (std::vector<uint32_t>{0x123456, 0xFF0000}));
}

TEST(DrawBlending, EightBitDestinationsNeedTheirGroupsColourLookUp) {
  Graphic source(1, 1, 24);
  source.SetPixelColor(0, 0, MakeColor(130, 120, 60));
  source.SetTranslucency(kTranslucencyUniform, 255);

  // Without a group nothing is drawn.
  Graphic alone(1, 1, 8);
  alone.SetPixelValue(0, 0, 5);
  source.DrawTo(&alone, 0, 0);
  // Blending into 8 bits needs a palette group; without one the pixel keeps its old value 5.
  EXPECT_EQ(alone.GetPixelValue(0, 0), 5u);

  // A uniform group maps the colour to its cell.
  PaletteGroup uniform;
  ASSERT_TRUE(uniform.Open());
  uniform.Add(PaletteKind::Uniform);
  uniform.Close();
  Graphic cells(1, 1, 8, &uniform);
  source.DrawTo(&cells, 0, 0);
  EXPECT_EQ(cells.GetPixelValue(0, 0), 158u);

  // Any other group answers through its inverse table, once it has one.
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.AddSpecific(7, MakeColor(128, 128, 64));
  group.Close();
  Graphic indexed(1, 1, 8, &group);
  source.DrawTo(&indexed, 0, 0);
  // Before BuildInverseTable the pixel reads 0; once the table exists the same draw gives entry 7.
  EXPECT_EQ(indexed.GetPixelValue(0, 0), 0u);
  ASSERT_TRUE(group.BuildInverseTable());
  source.DrawTo(&indexed, 0, 0);
  EXPECT_EQ(indexed.GetPixelValue(0, 0), 7u);
}

// ============================================================================
// Stretching and tiling
// ============================================================================

TEST(DrawStretching, StretchingRepeatsTheNearestPixels) {
  Graphic source(2, 2, 16);
  SetPixelValues(source, {1, 2, 3, 4});
  Graphic destination(5, 5, 16);
  // A 2 by 2 source stretched to 4 by 4 at (1,1) turns each pixel into a 2 by 2 block; row and
  // column 0 keep their zeros.
  source.StretchTo(&destination, 1, 1, 4, 4);
  EXPECT_EQ(PixelValues(destination), (std::vector<uint32_t>{0, 0, 0, 0, 0,  //
                                                             0, 1, 1, 2, 2,  //
                                                             0, 1, 1, 2, 2,  //
                                                             0, 3, 3, 4, 4,  //
                                                             0, 3, 3, 4, 4}));
  // With a transparent colour the AND and OR pair leaves those pixels alone.
  source.SetTransparency(source.ValueToColor(4));
  Graphic keyed(4, 4, 16);
  SetPixelValues(keyed, std::vector<uint32_t>(16, 9));
  source.StretchTo(&keyed, 0, 0, 4, 4);
  // Value 4 is transparent, so its block at the lower right keeps the destination's 9.
  EXPECT_EQ(PixelValues(keyed), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2,  //
                                                       3, 3, 9, 9, 3, 3, 9, 9}));
}

TEST(DrawStretching, AStretchIntoAChildStaysInsideIt) {
  Graphic source(1, 1, 16);
  source.SetPixelValue(0, 0, 7);
  Graphic target(4, 4, 16);
  Rect area{1, 1, 3, 3};
  Graphic child(&target, &area);
  // An 8 by 8 stretch from (-1,-1) would cover the whole target, but only the child's 2 by 2
  // rectangle (1,1)-(3,3) receives the 7.
  source.StretchTo(&child, -1, -1, 8, 8);
  EXPECT_EQ(PixelValues(target), (std::vector<uint32_t>{0, 0, 0, 0, 0, 7, 7, 0,  //
                                                        0, 7, 7, 0, 0, 0, 0, 0}));
}

TEST(DrawTiling, TilesStartAtTheOffsetAndCoverTheRectangle) {
  auto source = Patterned(3, 2, 8, 11);
  struct Case {
    int32_t x, y, width, height, offsetX, offsetY;
  } cases[] = {{1, 1, 6, 3, 0, 0},
               {1, 1, 6, 3, 1, 0},
               {0, 0, 8, 5, -1, -1},
               {2, 1, kToEdge, kToEdge, 7, 3},
               {-2, -1, 5, 5, 0, 0}};
  for (const Case& c : cases) {
    Graphic destination(8, 5, 8);
    // The destination rectangle is tiled from the whole 3 by 2 source, the offset choosing which
    // source pixel falls at its top-left corner.
    source->TileTo(&destination, c.x, c.y, c.width, c.height, 0, 0, kToEdge, kToEdge, c.offsetX,
                   c.offsetY);
    int32_t width = c.width == kToEdge ? 8 - c.x : c.width;
    int32_t height = c.height == kToEdge ? 5 - c.y : c.height;
    std::vector<uint32_t> expected(40, 0);
    // Rows and columns outside the 8 by 5 destination are dropped, as in the case at (-2,-1);
    // everything outside the rectangle stays 0.
    for (int32_t y = std::max(c.y, 0); y < std::min(c.y + height, 5); ++y) {
      for (int32_t x = std::max(c.x, 0); x < std::min(c.x + width, 8); ++x) {
        // Adding the modulus and taking the remainder again keeps the index non-negative: offsetX
        // -1 at the first column gives ((-1 % 3) + 3) % 3 = 2, and offsetX 7 acts as 1.
        int32_t i = ((x - c.x + c.offsetX) % 3 + 3) % 3, j = ((y - c.y + c.offsetY) % 2 + 2) % 2;
        expected[y * 8 + x] = source->GetPixelValue(i, j);
      }
    }
    EXPECT_EQ(PixelValues(destination), expected) << c.x << "," << c.offsetX;
  }
}

TEST(DrawTiling, TilingADeviceContextStopsAtItsEdge) {
  Graphic source(2, 1, 32);
  SetPixelValues(source, {0x0000AA, 0x00BB00});
  Bitmap* bitmap = CreateBitmap(5, 2, 32, nullptr);
  DeviceContext* dc = CreateMemoryDC(nullptr);
  Bitmap* previous = SelectBitmap(dc, bitmap);
  // kToEdge reaches the edge of the 5 by 2 bitmap. Offset 1 puts source pixel 1 (green) at even x
  // and pixel 0 (blue) at odd x, and the one-row source repeats down both rows.
  source.TileTo(dc, 0, 0, kToEdge, kToEdge, 0, 0, kToEdge, kToEdge, 1, 0);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(GetDevicePixel(dc, x, y), x % 2 ? MakeColor(0, 0, 0xAA) : MakeColor(0, 0xBB, 0));
    }
  }
  SelectBitmap(dc, previous);
  DeleteMemoryDC(dc);
  DeleteBitmap(bitmap);
}

}  // namespace
