#pragma once
// 8-bit palette bitmap files as the game's loader reads them: the 14-byte
// file header, the 40-byte information header (8 bits, no compression, all
// 256 colours), the whole 1,024-byte palette and then the pixel rows,
// bottom row first, each padded with zeros to a multiple of 4 bytes. The
// loader takes the rows to start right after the palette whatever the file
// header says, so nothing may come between them.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/palette.h"

constexpr uint32_t kBitmapFileHeaderSize = 14;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t kBitmapPaletteSize = 256 * 4;
constexpr uint32_t kBitmapPixelOffset =
    kBitmapFileHeaderSize + kBitmapInfoHeaderSize + kBitmapPaletteSize;  // 1078

// Bytes per stored row of an 8-bit picture of this width.
constexpr uint32_t BitmapRowSize(uint32_t width) {
  return (width * 8 + 31) / 32 * 4;
}

std::vector<uint8_t> EncodeBitmap(const IndexedPicture& picture);

// Reads a file in exactly the layout EncodeBitmap writes (a height of
// either sign); false with a message for anything else.
bool DecodeBitmap(const std::vector<uint8_t>& bytes, IndexedPicture* picture, std::string* error);
