#pragma once
// PNG files of RGBA pictures, for the icons and the contact sheet. The bytes
// depend only on the pixels: no time stamp or other varying chunk is written.

#include <cstdint>
#include <string>
#include <vector>

// Rows of width × 4 bytes (red, green, blue, alpha), top row first.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The PNG file of the image; empty when libpng refuses it.
std::vector<uint8_t> EncodePng(const RgbaImage& image);
