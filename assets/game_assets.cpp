/*
 * Builds every game file in memory and then checks the whole list. GenerateGameAssets makes the
 * art with MakeGameArt and encodes each sheet as a bitmap, then encodes the logo and reads it
 * back, then adds the sound and icon files. It stops early, with only the files made so far, if
 * the art or the logo cannot be made. CheckGameAssets never looks at the generator's pictures: it
 * finds each expected file by name in the list and decodes it from its bytes. So it gives the same
 * verdict on files made here and on files unpacked from elsewhere.
 */
#include "assets/game_assets.h"

#include <algorithm>
#include <cmath>

#include "assets/bitmap_file.h"
#include "assets/game_sheets.h"
#include "assets/game_sounds.h"
#include "assets/icon_art.h"
#include "assets/logo_art.h"
#include "assets/png_file.h"
#include "assets/wave_file.h"

namespace {

// Linear search by exact name. With duplicate names the first one wins, and nullptr means the file
// is absent.
const GeneratedFile* Find(const std::vector<GeneratedFile>& files, const std::string& name) {
  for (const GeneratedFile& file : files)
    if (file.name == name) return &file;
  return nullptr;
}

// Lays out four bytes per pixel in r, g, b, a order, row by row. Each channel is clamped to 0…1
// and rounded, so 0.5 becomes lround(127.5) = 128.
RgbaImage ToRgbaImage(const Picture& picture) {
  RgbaImage image;
  image.width = picture.Width();
  image.height = picture.Height();
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const Rgba& p = picture.At(x, y);
      for (float v : {p.r, p.g, p.b, p.a})
        image.pixels.push_back(static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)));
    }
  return image;
}

}  // namespace

// Id 103 gives "COMPRESSED-103.bmp".
std::string SheetFileName(uint16_t id) {
  return "COMPRESSED-" + std::to_string(id) + ".bmp";
}

// Type 0 stands for the compressed group, so (0, 118) gives "COMPRESSED-118.wav" and (4999, 5001)
// gives "4999-5001.wav".
std::string SoundFileName(uint16_t type, uint16_t id) {
  return (type == 0 ? std::string("COMPRESSED") : std::to_string(type)) + "-" + std::to_string(id) +
         ".wav";
}

std::string IconFileName(int32_t size) {
  return "icon-" + std::to_string(size) + ".png";
}

std::string LogoFileName() {
  return "4999-5000.psp";
}

bool GenerateGameAssets(std::vector<GeneratedFile>* files, Problems* problems) {
  files->clear();
  GameArt art;
  std::string error;
  // The typeface, a text that overflows or the palette design can fail here, and then no file is
  // produced at all.
  if (!MakeGameArt(&art, &error)) {
    problems->push_back(error);
    return false;
  }
  for (const GameSheet& sheet : art.sheets)
    files->push_back({SheetFileName(sheet.layout->id), EncodeBitmap(sheet.picture)});
  IndexedPicture logo;
  if (!MakeLogo(&logo, &error)) {
    problems->push_back(error);
    return false;
  }
  files->push_back({LogoFileName(), EncodeLogo(logo)});
  // A failed decode adds nothing here, because CheckGameAssets decodes the same bytes below and
  // reports that error itself. This step only catches bytes that decode but differ from the
  // painted pixels or palette.
  IndexedPicture readBack;
  if (DecodeLogo(files->back().bytes, &readBack, &error) &&
      (readBack.pixels != logo.pixels || readBack.palette != logo.palette))
    problems->push_back(LogoFileName() + ": does not read back as it was painted");
  for (const SoundSpec& spec : kGameSounds)
    files->push_back({SoundFileName(spec.type, spec.id), EncodeWave(MakeSound(spec))});
  for (int32_t size : kIconSizes) {
    std::vector<uint8_t> png = EncodePng(ToRgbaImage(PaintIcon(size)));
    // The empty file is still appended, so the list always holds one entry per icon size.
    if (png.empty()) problems->push_back(IconFileName(size) + ": could not be encoded");
    files->push_back({IconFileName(size), std::move(png)});
  }
  Problems found = CheckGameAssets(*files);
  problems->insert(problems->end(), found.begin(), found.end());
  // Success means the vector is empty, including any entries the caller had in it before the call.
  return problems->empty();
}

Problems CheckGameAssets(const std::vector<GeneratedFile>& files) {
  Problems problems;
  std::vector<IndexedPicture> sheets;
  sheets.reserve(kGameSheets.size());
  // A sheet that is missing or fails to decode is reported and left out of `sheets`. That
  // shortfall is what disables the palette merge check below.
  for (const SheetLayout* layout : kGameSheets) {
    std::string name = SheetFileName(layout->id);
    const GeneratedFile* file = Find(files, name);
    IndexedPicture sheet;
    std::string error;
    if (!file) {
      problems.push_back(name + ": missing");
      continue;
    }
    if (!DecodeBitmap(file->bytes, &sheet, &error)) {
      problems.push_back(name + ": " + error);
      continue;
    }
    // Every sheet gets the sheet and frame checks; only the board also gets CheckBoard.
    for (const Problems& found : {CheckSheet(*layout, sheet), CheckFrames(*layout, sheet),
                                  layout->id == kBoardSheet.id ? CheckBoard(sheet) : Problems{}})
      problems.insert(problems.end(), found.begin(), found.end());
    if (layout->id == kBoardSheet.id) {
      // The game merges the board after its markers are painted over.
      MarkerLayout ignored;
      // Its success flag and error are deliberately not recorded. The call is there so that the
      // board kept for the merge check is the board as the game holds it when merging.
      ScanMarkers(sheet, &ignored, &error);
    }
    sheets.push_back(std::move(sheet));
  }
  if (sheets.size() == kGameSheets.size()) {
    std::vector<const IndexedPicture*> merged;
    for (const IndexedPicture& sheet : sheets) merged.push_back(&sheet);
    // 18 is the number of system colours an 8-bit screen keeps, which the merged sheets must leave
    // free.
    Problems found = CheckPaletteMerge(merged, 18);
    problems.insert(problems.end(), found.begin(), found.end());
  }
  if (const GeneratedFile* file = Find(files, LogoFileName())) {
    IndexedPicture logo;
    std::string error;
    if (!DecodeLogo(file->bytes, &logo, &error))
      problems.push_back(LogoFileName() + ": " + error);
    else if (logo.width != kLogoBandWidth || logo.height != kLogoBandHeight * kLogoBands)
      problems.push_back(LogoFileName() + ": not " + std::to_string(kLogoBands) + " bands of " +
                         std::to_string(kLogoBandWidth) + " × " + std::to_string(kLogoBandHeight));
  } else {
    problems.push_back(LogoFileName() + ": missing");
  }
  for (const SoundSpec& spec : kGameSounds) {
    std::string name = SoundFileName(spec.type, spec.id);
    const GeneratedFile* file = Find(files, name);
    if (!file) {
      problems.push_back(name + ": missing");
      continue;
    }
    Problems found = CheckWave(name, file->bytes, spec.minimumSeconds, spec.maximumSeconds);
    problems.insert(problems.end(), found.begin(), found.end());
  }
  return problems;
}
