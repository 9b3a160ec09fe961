#pragma once
// Writes layered PSP image files, the format the engine's image reader takes
// (engine/cea_psp.h), from plain pixel arrays, so that the asset generator
// can make its layered art and the tests can build exactly the file a case
// needs.
//
// A file is a 36-byte header and a chain of blocks: the image attributes, an
// optional colour palette, the layer start block with one layer block per
// layer, and an optional selection. Every layer stores its pixels as
// channels of one byte per pixel, rows of the layer's saved rectangle without
// padding: one composite channel of palette indices for an 8-bit image, or
// any of the red, green and blue channels for a 24-bit one, followed by its
// masks. Every channel is compressed with the image's one compression kind.
//
// The writer checks only what it needs to lay the file out (every channel
// has the size of its rectangle); it happily writes files the reader will
// refuse, such as a 24-bit layer without its blue channel, because tests
// need them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/graphics.h"

// How every channel of the file is stored. Other values may be given: the
// writer then stores the bytes as they are and declares that value.
enum class PspCompression : uint16_t { None = 0, RunLength = 1, Deflate = 2 };

struct PspLayer {
  std::string name;
  // Where the layer lies in the image, and the area whose pixels are
  // stored, relative to imageRect's corner.
  Rect imageRect;
  Rect savedRect;
  // Channels of savedRect's size; an empty one is not written. An 8-bit
  // image uses composite, a 24-bit one red, green and blue.
  std::vector<uint8_t> composite;
  std::vector<uint8_t> red;
  std::vector<uint8_t> green;
  std::vector<uint8_t> blue;
  // A transparency mask covers savedRect; a user mask covers maskRect
  // (relative to imageRect's corner) when maskRect's right edge is not 0,
  // else savedRect. 0 is transparent, 255 opaque.
  std::vector<uint8_t> transparencyMask;
  std::vector<uint8_t> userMask;
  Rect maskRect;
};

struct PspImage {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitDepth = 24;
  PspCompression compression = PspCompression::None;
  // Written as a palette block when not empty (any number of entries).
  std::vector<PaletteQuad> palette;
  std::vector<PspLayer> layers;
  // Written as a selection block when selection is not empty: one byte per
  // pixel of selectionRect, which is in image coordinates.
  Rect selectionRect;
  std::vector<uint8_t> selection;
};

// A layer covering the whole image of width × height, its rectangles set.
PspLayer MakePspLayer(int32_t width, int32_t height, std::string name = "Layer");

// Appends the file to out. False, with a one-line reason in error, when a
// channel's size does not match its rectangle or a rectangle is negative.
bool WritePspImage(const PspImage& image, std::vector<uint8_t>* out, std::string* error);

// The channel encoders, for tests and benchmarks that need the raw bytes.
std::vector<uint8_t> EncodePspRunLength(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodePspDeflate(const uint8_t* data, size_t size);
