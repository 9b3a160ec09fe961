#pragma once
// Text for the art: a DejaVu face read through FreeType and rendered one line
// at a time into a coverage mask, which the painter then colours, outlines
// or shades. Glyphs are placed on whole pixels with their hinted advances,
// so the same text gives the same pixels every time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/raster.h"

// The folder the Debian DejaVu packages install their files into.
constexpr const char kDejaVuFolder[] = "/usr/share/fonts/truetype/dejavu/";

enum class Hinting {
  Light,  // anti-aliased, fitted to the pixel grid vertically only: smooth letters
  Full,   // anti-aliased and fitted both ways: sharper stems at small sizes
  Mono,   // one bit a pixel, fully fitted: crisp letters at the smallest sizes
};

// One rendered line. Row `baseline` is the line the letters stand on;
// coverage holds 0 (none) to 255 (full) per pixel, rows of `width`.
struct TextMask {
  int32_t width = 0;
  int32_t height = 0;
  int32_t baseline = 0;
  std::vector<uint8_t> coverage;
  uint8_t At(int32_t x, int32_t y) const {
    return x < 0 || y < 0 || x >= width || y >= height
               ? 0
               : coverage[static_cast<size_t>(y) * width + x];
  }
};

class Typeface {
 public:
  // A face from the DejaVu folder by file name ("DejaVuSans-Bold.ttf"); null
  // with a message when it cannot be read.
  static std::unique_ptr<Typeface> Open(const std::string& fileName, std::string* error);
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  // The line of UTF-8 text at `pixels` pixels to the em (fractions allowed:
  // the outlines are scaled exactly, then fitted); `tracking` pixels
  // are added after every letter but the last; `embolden` thickens the
  // strokes sideways by that many pixels without widening the letters'
  // advances, a weight between the regular and the bold face. The mask is
  // cut to the ink horizontally and spans ascent to descent vertically.
  TextMask Render(std::string_view text, float pixels, Hinting hinting, int32_t tracking = 0,
                  float embolden = 0) const;

 private:
  struct State;
  explicit Typeface(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A mask grown by one pixel in every direction (the 8 neighbours), for the
// outline drawn under a text.
TextMask Dilate(const TextMask& mask);

// Lays a mask over a picture in a colour, its (0, 0) at (x, y).
void DrawMask(Picture& picture, const TextMask& mask, int32_t x, int32_t y, Rgb colour,
              float opacity = 1.0f);

// UTF-8 to code points; malformed bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
