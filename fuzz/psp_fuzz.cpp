// PSP image files through the Graphic constructor from memory, on its own and
// with a Sprite taking the layers: any input gives a graphic (empty or not)
// whose every pixel, opacity and selection byte can be read, and frames that
// all have the image's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/cea_graphic.h"
#include "engine/cea_sprite.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

uint32_t Field(const uint8_t* data, size_t size, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width && at + i < size; ++i) value |= uint32_t{data[at + i]} << (8 * i);
  return value;
}

// Touches every pixel, opacity and selection byte, so that the sanitizer
// sees any of them lying outside what the graphic owns.
uint32_t ReadEverything(Graphic* graphic) {
  uint32_t sum = 0;
  int32_t width = graphic->GetWidth();
  int32_t height = graphic->GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) sum += graphic->GetPixelValue(x, y);
  }
  if (Translucency* translucency = graphic->GetTranslucency();
      translucency && translucency->opacityMap) {
    Check(translucency->mapWidth == width && translucency->mapHeight == height);
    for (int32_t i = 0; i < width * height; ++i) sum += translucency->opacityMap[i];
  }
  uint32_t selectionSize = 0;
  if (uint8_t* selection = graphic->GetSelection(&selectionSize)) {
    for (uint32_t i = 0; i < selectionSize; ++i) sum += selection[i];
    graphic->FreeSelection(selection);
  }
  return sum;
}

void Quiet(const char*) {}

// Any misuse the memory manager reports is a find, except freeing a null
// address, which changes nothing.
MemReportAnswer Report(const char*, const char* text) {
  if (std::strstr(text, "Address: 0x00000000\n")) return MemReportAnswer::Continue;
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DebugTraceSink kPrevious = SetDebugTraceSink(Quiet);
  static const MemReportBoxFunction kPreviousBox = MemSetReportBox(Report);
  (void)kPrevious;
  (void)kPreviousBox;
  if (size > 1 << 16) return 0;
  // Files claiming images of more than a few million pixels are refused or
  // read as they should be; making such graphics only slows the search.
  uint64_t width = Field(data, size, 50, 4);
  uint64_t height = Field(data, size, 54, 4);
  uint64_t layers = Field(data, size, 86, 2);
  if (width * height * (layers ? layers : 1) > (1u << 22)) return 0;

  // An exact copy, so that a read one byte past the input is caught.
  std::vector<uint8_t> bytes(data, data + size);
  volatile uint32_t sink = 0;

  Graphic graphic(bytes.data(), static_cast<uint32_t>(size));
  sink = sink + ReadEverything(&graphic);

  Sprite sprite(bytes.data(), static_cast<uint32_t>(size), 1, 1, kSpriteNoLimit);
  for (uint32_t i = 0; i < sprite.GetFrameCount(); ++i) {
    Graphic* frame = sprite.GetFrame(static_cast<int32_t>(i));
    Check(frame != nullptr);
    if (sprite.GetFrameCount() > 1) {
      Check(frame->GetWidth() == static_cast<int32_t>(width) &&
            frame->GetHeight() == static_cast<int32_t>(height));
    }
    sink = sink + ReadEverything(frame);
  }
  return 0;
}
