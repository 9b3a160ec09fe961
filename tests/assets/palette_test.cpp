/*
 * Checks palette design and colour reduction. DesignPalette builds a 256-entry MasterPalette from
 * weighted pictures and a PaletteDesign. Black comes first, then the optional key, the fixed
 * colours and the chosen colours, with the reserved entries at the top and white last; artIndices
 * lists the entries art may use. Reduce maps a picture onto that palette, sending cleared or thin
 * pixels to the key and dithering the rest, with the option of restarting the pattern in each
 * frame.
 */
#include "assets/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// A picture with a smooth ramp of many colours and a cleared border.
Picture Ramp(int width, int height) {
  Picture picture(width, height);
  for (int y = 1; y + 1 < height; ++y)
    for (int x = 1; x + 1 < width; ++x)
      picture.At(x, y) = {x / float(width), y / float(height), 0.3f, 1.0f};
  return picture;
}

TEST(DesignPalette, LaysOutBlackKeyFixedChosenReservedAndWhite) {
  Picture ramp = Ramp(64, 64);
  PaletteDesign design;
  design.withKey = true;
  design.fixed = {{250, 240, 200}, {40, 10, 4}};
  design.reserved = {{0, 0, 105}, {0, 0, 225}};
  design.chosenCount = 40;
  MasterPalette palette;
  std::string error;
  ASSERT_TRUE(DesignPalette({{&ramp, 1.0f}}, design, &palette, &error)) << error;
  EXPECT_EQ(palette.entries[0], kBlack);
  EXPECT_EQ(palette.entries[1], kKeyBlue);
  EXPECT_EQ(palette.keyIndex, 1);
  EXPECT_EQ(palette.entries[2], (Colour8{250, 240, 200}));
  EXPECT_EQ(palette.entries[3], (Colour8{40, 10, 4}));
  // The two reserved entries fill 253 and 254, just below white.
  EXPECT_EQ(palette.entries[253], (Colour8{0, 0, 105}));
  EXPECT_EQ(palette.entries[254], (Colour8{0, 0, 225}));
  EXPECT_EQ(palette.entries[255], kWhite);
  // Art may use black, white, the fixed and the chosen colours: never the
  // key or the reserved entries.
  EXPECT_LE(palette.artIndices.size(), 2u + 2u + 40u);
  for (uint8_t index : palette.artIndices) {
    EXPECT_NE(index, 1);
    EXPECT_TRUE(index < 253 || index == 255) << int(index);
    Colour8 c = palette.entries[index];
    // No art entry may have zero red and green with some blue, since such colours are the marker
    // blues.
    EXPECT_FALSE(c.r == 0 && c.g == 0 && c.b != 0) << int(index);
  }
}

TEST(DesignPalette, RefusesMoreThanTheEntriesHold) {
  Picture ramp = Ramp(8, 8);
  PaletteDesign design;
  design.withKey = true;
  design.reserved = {{0, 0, 105}};
  design.chosenCount = 253;  // 1 (key) + 253 + 1 (reserved) > 254
  MasterPalette palette;
  std::string error;
  EXPECT_FALSE(DesignPalette({{&ramp, 1.0f}}, design, &palette, &error));
  EXPECT_FALSE(error.empty());
}

TEST(DesignPalette, NeverChoosesAColourThatLooksLikeALayoutMarker) {
  // Every pixel is {0, 0, 0.5}, so its nearest 8-bit colour has zero red and green.
  Picture blues(16, 16, Opaque({0, 0, 0.5f}));
  PaletteDesign design;
  design.chosenCount = 4;
  MasterPalette palette;
  std::string error;
  ASSERT_TRUE(DesignPalette({{&blues, 1.0f}}, design, &palette, &error)) << error;
  for (uint8_t index : palette.artIndices) {
    Colour8 c = palette.entries[index];
    EXPECT_FALSE(c.r == 0 && c.g == 0 && c.b != 0) << int(c.b);
  }
}

TEST(Reduce, ClearedPixelsTakeTheKeyAndNothingElseDoes) {
  Picture picture(4, 1);
  picture.At(0, 0) = {};                        // cleared
  picture.At(1, 0) = Opaque({0, 0, 1.0f});      // painted pure blue
  picture.At(2, 0) = {0.2f, 0.2f, 0.2f, 0.4f};  // too thin to keep
  picture.At(3, 0) = Opaque({0.9f, 0.1f, 0.1f});
  PaletteDesign design;
  design.withKey = true;
  design.fixed = {{230, 26, 26}, {0, 0, 200}};
  MasterPalette palette;
  std::string error;
  ASSERT_TRUE(DesignPalette({}, design, &palette, &error)) << error;
  IndexedPicture reduced = Reduce(picture, palette);
  EXPECT_EQ(reduced.At(0, 0), 1);
  EXPECT_NE(reduced.At(1, 0), 1);
  // Opaque pure blue is not cleared, so it goes to the nearest non-key colour, the fixed {0, 0,
  // 200}.
  EXPECT_EQ(reduced.ColourAt(1, 0), (Colour8{0, 0, 200}));
  EXPECT_EQ(reduced.At(2, 0), 1);
  // 0.9 and 0.1 scale to 229.5 and 25.5, so the fixed {230, 26, 26} is the match.
  EXPECT_EQ(reduced.ColourAt(3, 0), (Colour8{230, 26, 26}));
}

TEST(Reduce, DitherStartsAnewInEveryFrameSoStillPartsStayStill) {
  // Two frames of one gradient side by side, 13 pixels wide (not a multiple
  // of the dither pattern's 8).
  Picture picture(26, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 26; ++x) picture.At(x, y) = Opaque({(x % 13) / 13.0f, 0.4f, y / 5.0f});
  Picture gradient = picture.Crop({0, 0, 13, 5});
  PaletteDesign design;
  design.chosenCount = 6;
  MasterPalette palette;
  std::string error;
  ASSERT_TRUE(DesignPalette({{&gradient, 1.0f}}, design, &palette, &error)) << error;
  // Frames are 13 by 5 and the pattern restarts at x = 13, so both copies must match pixel for
  // pixel.
  IndexedPicture framed = Reduce(picture, palette, 12, 13, 5);
  std::set<uint8_t> used;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) {
      EXPECT_EQ(framed.At(x, y), framed.At(x + 13, y)) << x << ", " << y;
      used.insert(framed.At(x, y));
    }
  // More than three indices in use shows the gradient was dithered and not flattened.
  EXPECT_GT(used.size(), 3u);
  // Without frames the pattern runs on, and the second copy differs.
  IndexedPicture unframed = Reduce(picture, palette, 12);
  bool differs = false;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) differs = differs || unframed.At(x, y) != unframed.At(x + 13, y);
  EXPECT_TRUE(differs);
}

}  // namespace
