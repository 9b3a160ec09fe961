// vorlan-assets: the game's art, sounds and resources, read from the game's
// own resources (they are linked into this program) as the game reads them.
//
//   vorlan-assets sheet OUT.png   one picture of everything: the screen mocked
//                                 up at 1x and 3x, the board's anchors, every
//                                 sheet with its frames numbered, the logo,
//                                 the icon
//   vorlan-assets sounds FOLDER   every sound as a WAVE file, one line each on
//                                 standard output: length, peak and RMS (in
//                                 steps from silence, 128)
//   vorlan-assets export FOLDER   every resource as a file named by its type
//                                 and id, packed ones unpacked
//                                 (COMPRESSED-103.bmp, 4999-5000.psp,
//                                 DIALOG-104.txt, STRING-3.txt, ICON-1.png)
//
// Bad input gets one line on standard error and exit status 2; a file that
// cannot be written, status 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/game_sounds.h"
#include "assets/png_file.h"
#include "assets/wave_file.h"
#include "platform/resource.h"
#include "tools/assets/contact_sheet.h"
#include "tools/assets/game_resources.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "vorlan-assets";
constexpr int kExitFailed = 1;
constexpr int kExitInvalid = 2;

int Usage() {
  std::fprintf(stderr, "usage: %s sheet OUT.png | sounds FOLDER | export FOLDER\n", kProgram);
  return kExitInvalid;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return kExitFailed;
}

bool WriteFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return static_cast<bool>(out);
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}

bool WriteFile(const fs::path& path, const std::string& text) {
  return WriteFile(path, text.data(), text.size());
}

// A folder to write into: made if missing; false (with the line printed)
// when the path is something else or cannot be made.
bool PrepareFolder(const fs::path& folder) {
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
    std::fprintf(stderr, "%s: %s is not a folder\n", kProgram, folder.c_str());
    return false;
  }
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot make %s: %s\n", kProgram, folder.c_str(),
                 error.message().c_str());
    return false;
  }
  return true;
}

RgbaImage ToRgbaImage(const Picture& picture) {
  RgbaImage image;
  image.width = picture.Width();
  image.height = picture.Height();
  image.pixels.reserve(static_cast<size_t>(image.width) * image.height * 4);
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const Rgba& p = picture.At(x, y);
      image.pixels.push_back(static_cast<uint8_t>(std::lround(Clamp01(p.r) * 255)));
      image.pixels.push_back(static_cast<uint8_t>(std::lround(Clamp01(p.g) * 255)));
      image.pixels.push_back(static_cast<uint8_t>(std::lround(Clamp01(p.b) * 255)));
      image.pixels.push_back(255);
    }
  return image;
}

int Sheet(const std::vector<GameResource>& resources, const fs::path& out) {
  if (out.extension() != ".png") {
    std::fprintf(stderr, "%s: the contact sheet is a PNG file: name it *.png\n", kProgram);
    return kExitInvalid;
  }
  Picture sheet;
  std::string error;
  if (!MakeContactSheet(resources, &sheet, &error)) return Fail(error);
  std::vector<uint8_t> png = EncodePng(ToRgbaImage(sheet));
  if (png.empty() || !WriteFile(out, png)) return Fail("cannot write " + out.string());
  return 0;
}

int Sounds(const std::vector<GameResource>& resources, const fs::path& folder) {
  if (!PrepareFolder(folder)) return kExitInvalid;
  for (const SoundSpec& spec : kGameSounds) {
    std::string type = spec.type == 0 ? std::string("COMPRESSED") : std::to_string(spec.type);
    const GameResource* resource = FindGameResource(resources, type, spec.id);
    if (!resource) return Fail(type + " " + std::to_string(spec.id) + " is missing");
    WaveSound sound;
    std::string error;
    if (!DecodeWave(resource->bytes, &sound, &error))
      return Fail(resource->FileName() + ": " + error);
    fs::path path = folder / resource->FileName();
    if (!WriteFile(path, resource->bytes)) return Fail("cannot write " + path.string());
    int32_t peak = 0;
    double energy = 0;
    for (uint8_t s : sound.samples) {
      int32_t level = static_cast<int32_t>(s) - 128;
      peak = std::max(peak, std::abs(level));
      energy += static_cast<double>(level) * level;
    }
    double rms = std::sqrt(energy / static_cast<double>(sound.samples.size()));
    double seconds = static_cast<double>(sound.samples.size()) / sound.rate;
    std::printf("%-20s %-24s %6.3f s  peak %3d  RMS %5.1f\n", resource->FileName().c_str(),
                spec.name, seconds, peak, rms);
  }
  return 0;
}

std::string DescribeGroupIcon(const GameResource& group) {
  std::vector<uint64_t> aligned((group.bytes.size() + 7) / 8);
  std::memcpy(aligned.data(), group.bytes.data(), group.bytes.size());
  std::vector<IconImage> images;
  if (!ParseGroupIcon(reinterpret_cast<const uint8_t*>(aligned.data()),
                      static_cast<uint32_t>(group.bytes.size()), &images))
    return "not a group icon\n";
  std::string out;
  for (const IconImage& image : images)
    out += std::to_string(image.width) + " x " + std::to_string(image.height) + "\t" +
           (image.format == IconImageFormat::Png ? "PNG" : "bitmap") + "\tICON-" +
           std::to_string(image.imageId) + "\n";
  return out;
}

int Export(const std::vector<GameResource>& resources, const fs::path& folder) {
  if (!PrepareFolder(folder)) return kExitInvalid;
  for (const GameResource& resource : resources) {
    fs::path path = folder / resource.FileName();
    bool written = resource.type == "STRING"       ? WriteFile(path, DescribeStringBlock(resource))
                   : resource.type == "DIALOG"     ? WriteFile(path, DescribeDialog(resource))
                   : resource.type == "GROUP_ICON" ? WriteFile(path, DescribeGroupIcon(resource))
                                                   : WriteFile(path, resource.bytes);
    if (!written) return Fail("cannot write " + path.string());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::string command = argv[1];
  if (command != "sheet" && command != "sounds" && command != "export") return Usage();
  std::vector<GameResource> resources;
  std::string error;
  if (!ReadGameResources(&resources, &error)) return Fail(error);
  // The options pages on the contact sheet are drawn without a display.
  setenv("VORLAN_BACKEND", "headless", 1);
  if (command == "sheet") return Sheet(resources, argv[2]);
  if (command == "sounds") return Sounds(resources, argv[2]);
  return Export(resources, argv[2]);
}
