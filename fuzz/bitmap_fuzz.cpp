// Bitmap parsing through Graphic's memory constructor, and what the engine
// then does with the result: pixel reads, the run table and mask of a
// transparent colour (made, undone and made again), copies into graphics of
// another size and depth, blending and a new palette. Whatever the bytes
// claim, nothing may read or write outside a buffer, and a bitmap whose
// pixels are not all there makes an empty graphic rather than a large one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/cea_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  Graphic graphic(data, static_cast<uint32_t>(size), MakeColor(0, 0, 0));
  if (!graphic.valid) std::abort();
  int32_t width = graphic.GetWidth(), height = graphic.GetHeight();
  if (width == 0) return 0;
  // Bitmap pixels the data did not hold could only have come from a huge
  // blank. (A layered image may well expand beyond its bytes.)
  bool layered = size > 25 && std::memcmp(data, "Paint Shop Pro Image File", 25) == 0;
  if (!layered && static_cast<uint64_t>(graphic.m.NotChild.cbPitch) * height > size) std::abort();

  graphic.GetPixelColor(width - 1, height - 1);
  Graphic same(9, 7, graphic.GetBitDepth());
  Graphic deep(9, 7, 16);
  graphic.DrawTo(&same, -2, 3, 1, -1, kToEdge, kToEdge);
  graphic.DrawTo(&deep, 4, -1);
  Rect inner{1, 1, width - 1, height - 1};
  Graphic child(&graphic, &inner);
  child.DrawTo(&same, 0, 0);

  // Another transparent colour: the pixels the first one hid come back.
  graphic.SetTransparency(graphic.GetPixelColor(0, 0));
  graphic.DrawTo(&same, 0, 0);
  graphic.SetTranslucency(kTranslucencyMap, 100);
  graphic.DrawTo(&deep, 1, 1);
  graphic.StretchTo(&deep, 0, 0, 5, 3);
  graphic.TileTo(&same, 0, 0, kToEdge, kToEdge, 0, 0, 3, 2, 1, 1);
  PaletteColor grey{128, 128, 128, 0};
  graphic.SetPaletteEntries(0, 1, &grey);
  graphic.SetTransparency(kColorNone);
  graphic.DrawTo(&same, 0, 0);
  return 0;
}
