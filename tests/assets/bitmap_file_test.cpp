/*
 * Checks the indexed bitmap codec. EncodeBitmap must write a 14-byte file header, a 40-byte info
 * header, a 256-entry palette and bottom-up rows padded to four bytes. DecodeBitmap must read that
 * layout back in either row order and refuse files outside it. Sample builds a picture whose every
 * pixel and palette entry follows from its position, so single file bytes can be checked against
 * it. Little32 reads the little-endian header fields.
 */
#include "assets/bitmap_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

IndexedPicture Sample(int width, int height) {
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < 256; ++i)
    picture.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.pixels.push_back(static_cast<uint8_t>(x * 3 + y * 7));
  return picture;
}

uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at) {
  // The top byte is widened to uint32_t before its shift, because a byte of 128 or more shifted as
  // a promoted int would reach the sign bit.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(EncodeBitmap, WritesTheLayoutTheGamesLoaderReads) {
  IndexedPicture picture = Sample(385, 3);  // rows of 385 pixels are stored in 388 bytes
  std::vector<uint8_t> file = EncodeBitmap(picture);
  // 1078 is 14 + 40 + 256 * 4, the two headers plus the palette; three rows of 388 bytes follow,
  // 2242 bytes in all.
  ASSERT_EQ(file.size(), 1078u + 388u * 3u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Little32(file, 2), file.size());
  EXPECT_EQ(Little32(file, 10), 1078u);  // the pixels right after the palette
  EXPECT_EQ(Little32(file, 14), 40u);
  EXPECT_EQ(Little32(file, 18), 385u);
  EXPECT_EQ(Little32(file, 22), 3u);  // positive: bottom-up
  // Offset 28 is the low byte of the bits-per-pixel field.
  EXPECT_EQ(file[28], 8);
  EXPECT_EQ(Little32(file, 30), 0u);  // no compression
  EXPECT_EQ(Little32(file, 46), 256u);
  // Palette entries as blue, green, red, 0.
  EXPECT_EQ(file[54 + 4 * 10 + 0], 7);
  // Sample set entry 10 to red 10, green 245, blue 7.
  EXPECT_EQ(file[54 + 4 * 10 + 1], 245);
  EXPECT_EQ(file[54 + 4 * 10 + 2], 10);
  EXPECT_EQ(file[54 + 4 * 10 + 3], 0);
  // The first stored row is the picture's last, padded with zeros.
  EXPECT_EQ(file[1078 + 1], picture.At(1, 2));
  // Bytes 385 to 387 of each stored row are padding.
  EXPECT_EQ(file[1078 + 385], 0);
  EXPECT_EQ(file[1078 + 387], 0);
  // Offset 388 * 2 starts the third stored row, which holds the picture's first row.
  EXPECT_EQ(file[1078 + 388 * 2], picture.At(0, 0));
}

TEST(DecodeBitmap, ReadsBackWhatWasWrittenInEitherRowOrder) {
  IndexedPicture picture = Sample(106, 5);
  IndexedPicture read;
  std::string error;
  std::vector<uint8_t> file = EncodeBitmap(picture);
  ASSERT_TRUE(DecodeBitmap(file, &read, &error)) << error;
  EXPECT_EQ(read.width, 106);
  EXPECT_EQ(read.height, 5);
  EXPECT_EQ(read.pixels, picture.pixels);
  EXPECT_EQ(read.palette, picture.palette);

  // Top-down: a negative height and the rows in the other order.
  std::vector<uint8_t> topDown(file.begin(), file.begin() + 1078);
  // -5 overwrites the height field at offset 22. The size field at offset 2 still holds, since the
  // rebuilt file has as many bytes as the encoded one.
  int32_t height = -5;
  std::memcpy(&topDown[22], &height, 4);
  for (int y = 0; y < 5; ++y) {
    topDown.insert(topDown.end(), picture.pixels.begin() + y * 106,
                   picture.pixels.begin() + (y + 1) * 106);
    // Two zero bytes pad each 106-byte row to 108, a multiple of four.
    topDown.insert(topDown.end(), {0, 0});
  }
  ASSERT_TRUE(DecodeBitmap(topDown, &read, &error)) << error;
  EXPECT_EQ(read.pixels, picture.pixels);
}

TEST(DecodeBitmap, RefusesWhatTheGameCouldNotRead) {
  std::vector<uint8_t> good = EncodeBitmap(Sample(8, 4));
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Each case spoils one byte of a valid 8 by 4 file: the signature, the bit depth, the
  // compression field (1 is run-length), the info header's size, or the width's low byte, which
  // here holds the whole width of 8.
  const Case cases[] = {{"not BM", 0, 'X'},
                        {"24 bits", 28, 24},
                        {"run-length", 30, 1},
                        {"a 12-byte header", 14, 12},
                        {"zero width", 18, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    IndexedPicture read;
    std::string error;
    EXPECT_FALSE(DecodeBitmap(bad, &read, &error)) << c.what;
  }
  // Rows of 8 pixels need no padding, so dropping the last byte leaves the last row one pixel
  // short.
  std::vector<uint8_t> shortRows(good.begin(), good.end() - 1);
  IndexedPicture read;
  std::string error;
  EXPECT_FALSE(DecodeBitmap(shortRows, &read, &error));
  // 60 bytes end inside the palette, which starts at byte 54.
  EXPECT_FALSE(DecodeBitmap(std::vector<uint8_t>(good.begin(), good.begin() + 60), &read, &error));
}

}  // namespace
