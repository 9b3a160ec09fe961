#pragma once
// The logo screen's image (resource 5000, type 4999): 20 bands of the whole
// window's size, 240 × 294, one under the other, shown one band a frame for
// bands 0-12 and every second frame for bands 13-19; band 19 then stays
// while the game loads. So nothing of the undefined window shows behind it.
//
// The maker's emblem, a little pyramid of the game's balls, assembles over
// bands 0-12 (the balls fly in from all sides and land at band 12, when the
// first logo sound gives way to the second); band 13 is the impact's flash,
// and over bands 14-19 the maker's name fades in under a passing light.
// Band 19 is the final still.
//
// The image has a palette group of its own in the game, so it gets its own
// palette: up to 254 colours besides black (0) and white (255, which the
// image reader forces to white anyway).

#include <cstdint>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "assets/raster.h"

constexpr int32_t kLogoBands = 20;
constexpr int32_t kLogoBandWidth = 240;
constexpr int32_t kLogoBandHeight = 294;

// One band as painted.
Picture PaintLogoBand(int32_t band);

// The whole image reduced to its own palette; false with a message when the
// maker's name cannot be set (no font).
bool MakeLogo(IndexedPicture* logo, std::string* error);

// The image as an 8-bit, one-layer PSP file.
std::vector<uint8_t> EncodeLogo(const IndexedPicture& logo);

// Reads an 8-bit one-layer PSP file the way the game's image reader walks
// it: the header, the attributes block first, the palette before the layer
// (entry 255 taken as white whatever the file says), the layer's bitmap
// information of 8 bytes and its composite channel, stored plainly or
// deflated, of exactly width × height bytes. False with a message for
// anything else, such as a file whose pixels would come out black because
// its palette follows the layer.
bool DecodeLogo(const std::vector<uint8_t>& file, IndexedPicture* logo, std::string* error);
