// The asset files' readers over arbitrary bytes: the 8-bit bitmap, WAVE and
// PSP readers that the generator's checks and vorlan-assets use, and the
// checks themselves on whatever the readers accept. Every input either
// fails cleanly or reads within its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/bitmap_file.h"
#include "assets/checks.h"
#include "assets/logo_art.h"
#include "assets/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  IndexedPicture picture;
  if (DecodeBitmap(bytes, &picture, &error)) {
    for (const SheetLayout* layout : kGameSheets) {
      CheckSheet(*layout, picture);
      if (picture.width == layout->width && picture.height == layout->height)
        CheckFrames(*layout, picture);
    }
    if (picture.width == kBoardSheet.width && picture.height == kBoardSheet.height)
      CheckBoard(picture);
    CheckPaletteMerge({&picture}, 18);
  }
  WaveSound sound;
  DecodeWave(bytes, &sound, &error);
  CheckWave("input", bytes, 0.1, 1.9);
  IndexedPicture logo;
  DecodeLogo(bytes, &logo, &error);
  return 0;
}
