#pragma once
// The palette step: every painted picture of one program is reduced to one
// master palette, so that merging all of them into one palette group never
// runs out of colours.
//
// A master palette is laid out as the engine's palette groups expect: black
// at index 0 and white at 255 (every group pins them, so they are free), the
// fixed colours the art needs exactly (the key blue, text colours) next, then
// the colours chosen from the art itself, and finally reserved entries that
// the art never uses (the board's layout markers). The chosen colours come
// from a weighted median cut of all the pictures' pixels, refined by a few
// rounds of nearest-colour averaging; a picture's weight says how much of the
// palette its details deserve.
//
// Reducing a picture maps each pixel to the nearest art colour, optionally
// after adding an ordered-dither offset: ordered dither keeps still parts of
// animated sheets still from frame to frame, which error diffusion would not.
// Cleared pixels (alpha below one half) become the key; no other pixel can
// ever become the key colour.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/raster.h"

struct Colour8 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour8&) const = default;
};
constexpr Colour8 kBlack{0, 0, 0};
constexpr Colour8 kWhite{255, 255, 255};
constexpr Colour8 kKeyBlue{0, 0, 255};

using ColourTable = std::array<Colour8, 256>;

// An 8-bit palette picture.
struct IndexedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, width bytes each
  ColourTable palette{};
  uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  Colour8 ColourAt(int32_t x, int32_t y) const { return palette[At(x, y)]; }
};

struct MasterPalette {
  ColourTable entries{};
  std::vector<uint8_t> artIndices;  // what reduced pixels may use, black and white included
  int32_t keyIndex = -1;            // the index cleared pixels take, -1 for none
};

struct PaletteSample {
  const Picture* picture = nullptr;
  float weight = 1.0f;  // per pixel
};

struct PaletteDesign {
  std::vector<Colour8> fixed;     // art colours kept exactly (black and white are implied)
  bool withKey = false;           // the key blue at index 1, used only for cleared pixels
  std::vector<Colour8> reserved;  // entries placed at the end, below white, never used by art
  int32_t chosenCount = 0;        // colours to choose from the samples
};

// Fails (false, with a message) when the fixed, reserved and chosen colours
// do not fit in 254 entries.
bool DesignPalette(const std::vector<PaletteSample>& samples, const PaletteDesign& design,
                   MasterPalette* palette, std::string* error);

// `dither` is the amplitude of the ordered-dither offset in 0-255 units;
// 0 maps every pixel to its nearest colour. The dither pattern starts anew
// in every frame of frameWidth × frameHeight (0: the whole picture), so that
// what stays still between two frames keeps the same pixels.
IndexedPicture Reduce(const Picture& picture, const MasterPalette& palette, float dither = 0,
                      int32_t frameWidth = 0, int32_t frameHeight = 0);

// The colour of a reduced pixel back as a painted colour.
Rgba ToRgba(Colour8 colour);
