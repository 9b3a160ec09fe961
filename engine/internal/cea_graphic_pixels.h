#pragma once
// Pixel access of Graphic's roots, shared by the two sources of the module
// (cea_graphic.cpp and cea_draw.cpp) so that the drawing loops get it
// inline. The caller keeps (x, y) inside the root.

#include <cstdint>

#include "engine/cea_graphic.h"

inline uint32_t Graphic::ReadValue(int32_t x, int32_t y) const {
  const NotChildPart& r = m.NotChild;
  const uint8_t* row = r.bits + static_cast<size_t>(y) * r.cbPitch;
  switch (r.depth) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2:
      return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4:
      return (row[x >> 1] >> (4 - 4 * (x & 1))) & 15;
    case 8:
      return row[x];
    case 16:
      return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    case 24:
      return static_cast<uint32_t>(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
    default:
      return static_cast<uint32_t>(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
  }
}

inline void Graphic::WriteValue(int32_t x, int32_t y, uint32_t value) {
  NotChildPart& r = m.NotChild;
  uint8_t* row = r.bits + static_cast<size_t>(y) * r.cbPitch;
  switch (r.depth) {
    case 1: {
      int shift = 7 - (x & 7);
      row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1 << shift)) | ((value & 1) << shift));
      break;
    }
    case 2: {
      int shift = 6 - 2 * (x & 3);
      row[x >> 2] = static_cast<uint8_t>((row[x >> 2] & ~(3 << shift)) | ((value & 3) << shift));
      break;
    }
    case 4: {
      int shift = 4 - 4 * (x & 1);
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(15 << shift)) | ((value & 15) << shift));
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>(value);
      break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    default:
      // The top byte of a 32-bit pixel is not ours.
      row[4 * x] = static_cast<uint8_t>(value);
      row[4 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[4 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
  }
}
