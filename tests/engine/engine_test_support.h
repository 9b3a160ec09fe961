#pragma once
// Helpers shared by the engine's tests: trace lines caught while a test
// runs, small bitmap files built by hand, and whole-graphic pixel access.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/cea_graphic.h"
#include "foundation/tl_dialog.h"

// Collects the debug trace (without line feeds) while it lives.
class TraceLines {
 public:
  TraceLines() {
    Store().clear();
    previous_ = SetDebugTraceSink(&Collect);
  }
  ~TraceLines() { SetDebugTraceSink(previous_); }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;

  const std::vector<std::string>& Lines() const { return Store(); }
  void Clear() { Store().clear(); }

 private:
  static std::vector<std::string>& Store() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Collect(const char* text) {
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    Store().push_back(line);
  }
  DebugTraceSink previous_ = nullptr;
};

// An address as the trace lines print it.
inline std::string TracedAddress(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

// Every pixel value, row by row.
inline std::vector<uint32_t> PixelValues(const Graphic& graphic) {
  std::vector<uint32_t> values;
  for (int32_t y = 0; y < graphic.GetHeight(); ++y) {
    for (int32_t x = 0; x < graphic.GetWidth(); ++x) values.push_back(graphic.GetPixelValue(x, y));
  }
  return values;
}

inline void SetPixelValues(Graphic& graphic, const std::vector<uint32_t>& values) {
  size_t n = 0;
  for (int32_t y = 0; y < graphic.GetHeight(); ++y) {
    for (int32_t x = 0; x < graphic.GetWidth() && n < values.size(); ++x) {
      graphic.SetPixelValue(x, y, values[n++]);
    }
  }
}

inline void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A bitmap file (or, without the file header, a packed bitmap) holding the
// given pixel values row by row from the top; palette entries for 8 bits or
// less (the rest black).
inline std::vector<uint8_t> MakeBitmapFile(int32_t width, int32_t height, int32_t depth,
                                           const std::vector<uint32_t>& values,
                                           const std::vector<PaletteQuad>& palette = {},
                                           bool fileHeader = true, bool bottomUp = true) {
  int32_t pitch = BitmapPitch(width, depth);
  uint32_t paletteBytes = depth <= 8 ? 4u << depth : 0;
  std::vector<uint8_t> out;
  if (fileHeader) {
    out.push_back('B');
    out.push_back('M');
    PutLittle(out, 54 + paletteBytes + static_cast<uint32_t>(pitch) * height, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 54 + paletteBytes, 4);
  }
  PutLittle(out, 40, 4);
  PutLittle(out, static_cast<uint32_t>(width), 4);
  PutLittle(out, static_cast<uint32_t>(bottomUp ? height : -height), 4);
  PutLittle(out, 1, 2);
  PutLittle(out, static_cast<uint32_t>(depth), 2);
  PutLittle(out, 0, 4);
  PutLittle(out, static_cast<uint32_t>(pitch) * height, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, depth <= 8 ? 1u << depth : 0, 4);
  PutLittle(out, 0, 4);
  for (uint32_t i = 0; i < paletteBytes / 4; ++i) {
    PaletteQuad quad = i < palette.size() ? palette[i] : PaletteQuad{};
    out.insert(out.end(), {quad.blue, quad.green, quad.red, 0});
  }
  for (int32_t row = 0; row < height; ++row) {
    int32_t y = bottomUp ? height - 1 - row : row;
    std::vector<uint8_t> bytes(static_cast<size_t>(pitch), 0);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t value = values[static_cast<size_t>(y) * width + x];
      if (depth < 8) {
        int32_t bit = x * depth;
        bytes[bit / 8] |= static_cast<uint8_t>(value << (8 - depth - bit % 8));
      } else {
        for (int i = 0; i < depth / 8; ++i) bytes[x * depth / 8 + i] = (value >> (8 * i)) & 0xFF;
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}
