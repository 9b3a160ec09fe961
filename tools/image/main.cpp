// vorlan-image: what the engine makes of an image file, for artists and for
// checking the art.
//
//   vorlan-image info FILE
//   vorlan-image convert IN OUT.bmp [--frame N]
//   vorlan-image pack IN OUT
//   vorlan-image unpack IN OUT
//
// info and convert load the file as the programs do: through a Graphic, a
// layered PSP file through a Sprite whose frames are its layers. convert
// writes one frame with Graphic::Save; graphics of fewer than 8 bits are
// widened to 8 first, since the bitmap writer takes 8 bits and more. pack and
// unpack run the packed-block format.
//
// A file that is not what the command needs gets one line on standard error
// and exit status 2; a failure to write the output gets status 1. Files are
// read whole, and only up to kLargestFile bytes.

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cea_graphic.h"
#include "engine/cea_sprite.h"
#include "engine/zz.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/file.h"

namespace {

constexpr int kExitInvalid = 2;
constexpr int kExitWriteFailed = 1;
constexpr const char* kProgram = "vorlan-image";
constexpr uintmax_t kLargestFile = 64u << 20;
constexpr char kPspSignature[] = "Paint Shop Pro Image File";

int Refuse(const std::string& what, const std::string& detail = "") {
  if (detail.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  } else {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), detail.c_str());
  }
  return kExitInvalid;
}

int WriteFailed(const std::string& path) {
  std::fprintf(stderr, "%s: %s: cannot write\n", kProgram, path.c_str());
  return kExitWriteFailed;
}

// Reads the whole file; an empty reason means success.
std::string ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "is a folder";
  uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return "cannot read: " + error.message();
  if (size > kLargestFile) return "larger than 64 MiB";
  std::ifstream in(path, std::ios::binary);
  bytes->resize(static_cast<size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) {
    return "cannot read";
  }
  return "";
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, uint32_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), size);
  out.close();
  return static_cast<bool>(out);
}

bool IsPsp(const std::vector<uint8_t>& bytes) {
  return bytes.size() > 25 && std::memcmp(bytes.data(), kPspSignature, 25) == 0;
}

// The file loaded as the programs load art: a sprite of one frame for a
// plain image, of one frame per layer for a layered PSP file. Null, with the
// reason, when nothing could be read.
Sprite* LoadImage(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  *reason = ReadWholeFile(path, bytes);
  if (!reason->empty()) return nullptr;
  Sprite* sprite = MEM_NEW(Sprite, "SPRITE", bytes->data(), static_cast<uint32_t>(bytes->size()), 1,
                           1, kSpriteNoLimit);
  if (!sprite) {
    *reason = "out of memory";
    return nullptr;
  }
  Graphic* first = sprite->GetFrame(0);
  if (!first || first->GetWidth() == 0 || first->GetHeight() == 0) {
    MEM_DELETE(sprite);
    *reason = IsPsp(*bytes) ? "not a PSP image the engine can read"
                            : "neither a PSP image nor a bitmap the engine can read";
    return nullptr;
  }
  return sprite;
}

std::string ColorText(Color color) {
  if (color == kColorNone) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "RGB(%u, %u, %u)", ColorRed(color), ColorGreen(color),
                ColorBlue(color));
  return text;
}

std::string TranslucencyText(Graphic* graphic) {
  Translucency* translucency = graphic->GetTranslucency();
  if (!translucency || translucency->mode == kTranslucencyNone) return "none";
  if (translucency->mode == kTranslucencyUniform) {
    return "uniform, opacity " + std::to_string(translucency->opacity);
  }
  return "per pixel";
}

// The smallest rectangle around the selected (non-zero) bytes of a
// selection of the given width.
std::string SelectionText(const Graphic* source, int32_t width) {
  const Graphic::NotChildPart& root = source->m.NotChild;
  if (!root.selection || width <= 0) return "none";
  int64_t left = INT64_MAX, top = INT64_MAX, right = -1, bottom = -1;
  for (uint32_t i = 0; i < root.cbSelection; ++i) {
    if (!root.selection[i]) continue;
    int64_t x = i % width, y = i / width;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
  if (right < 0) return "empty";
  char text[80];
  std::snprintf(text, sizeof text, "%" PRId64 " x %" PRId64 " at (%" PRId64 ", %" PRId64 ")",
                right - left, bottom - top, left, top);
  return text;
}

int RunInfo(int count, char** arguments) {
  if (count != 1) return Refuse("usage: info FILE");
  std::vector<uint8_t> bytes;
  std::string reason;
  Sprite* sprite = LoadImage(arguments[0], &bytes, &reason);
  if (!sprite) return Refuse(arguments[0], reason);
  Graphic* first = sprite->GetFrame(0);
  int32_t depth = first->GetBitDepth();
  std::printf("format: %s\n", IsPsp(bytes) ? "PSP image" : "bitmap");
  std::printf("size: %d x %d\n", first->GetWidth(), first->GetHeight());
  std::printf("bits per pixel: %d\n", depth);
  std::printf("palette size: %d\n", depth <= 8 ? 1 << depth : 0);
  std::printf("%s: %u\n", IsPsp(bytes) ? "layers" : "frames", sprite->GetFrameCount());
  std::printf("selection: %s\n", SelectionText(sprite->source, first->GetWidth()).c_str());
  for (uint32_t i = 0; i < sprite->GetFrameCount(); ++i) {
    Graphic* frame = sprite->GetFrame(static_cast<int32_t>(i));
    std::printf("frame %u: transparent colour %s, translucency %s\n", i,
                ColorText(frame->GetTransparency()).c_str(), TranslucencyText(frame).c_str());
  }
  MEM_DELETE(sprite);
  return 0;
}

// Graphic::Save writes 8 bits and more; a graphic of fewer bits is copied
// into an 8-bit one with the same palette entries first.
Graphic* WidenForSaving(Graphic* frame) {
  int32_t depth = frame->GetBitDepth();
  if (depth >= 8) return nullptr;
  PaletteQuad palette[256];
  for (int32_t i = 0; i < (1 << depth); ++i) {
    Color color = frame->GetPaletteColor(i);
    palette[i] = {ColorBlue(color), ColorGreen(color), ColorRed(color), 0};
  }
  Graphic* wide = MEM_NEW(Graphic, "GRAPHIC", frame->GetWidth(), frame->GetHeight(), 8,
                          static_cast<const PaletteQuad*>(palette));
  if (!wide) return nullptr;
  for (int32_t y = 0; y < frame->GetHeight(); ++y) {
    for (int32_t x = 0; x < frame->GetWidth(); ++x) {
      wide->SetPixelValue(x, y, frame->GetPixelValue(x, y));
    }
  }
  return wide;
}

// Graphic::Save writes to a file of the platform's, whose paths name drives;
// drive C is made to stand for the output's folder for the time of the call.
bool SaveBitmap(Graphic* graphic, const std::string& path) {
  std::filesystem::path host = std::filesystem::absolute(path);
  std::string folder = host.parent_path().string();
  std::string name = "\\" + host.filename().string();
  std::string previous = GetDriveFolder('C');
  if (!SetDriveFolder('C', folder.c_str())) return false;
  FileHandle file = OpenFile(name.c_str(), FileAccess::Write, FileCreation::CreateAlways);
  bool saved = file != kInvalidFile && graphic->Save(file);
  if (file != kInvalidFile && !CloseFile(file)) saved = false;
  SetDriveFolder('C', previous.c_str());
  if (!saved) {
    std::error_code ignored;
    std::filesystem::remove(host, ignored);
  }
  return saved;
}

bool ParseFrame(const char* text, uint32_t* frame) {
  if (*text == '\0') return false;
  uint64_t value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value > UINT32_MAX) return false;
  }
  *frame = static_cast<uint32_t>(value);
  return true;
}

int RunConvert(int count, char** arguments) {
  constexpr const char* kUsage = "usage: convert IN OUT.bmp [--frame N]";
  uint32_t frameIndex = 0;
  if (count == 4) {
    if (std::strcmp(arguments[2], "--frame") != 0) return Refuse(kUsage);
    if (!ParseFrame(arguments[3], &frameIndex)) return Refuse("not a frame number", arguments[3]);
  } else if (count != 2) {
    return Refuse(kUsage);
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  Sprite* sprite = LoadImage(arguments[0], &bytes, &reason);
  if (!sprite) return Refuse(arguments[0], reason);
  if (frameIndex >= sprite->GetFrameCount()) {
    uint32_t frames = sprite->GetFrameCount();
    MEM_DELETE(sprite);
    return Refuse(arguments[0], "has no frame " + std::to_string(frameIndex) + " (it has " +
                                    std::to_string(frames) + ")");
  }
  Graphic* frame = sprite->GetFrame(static_cast<int32_t>(frameIndex));
  Graphic* wide = WidenForSaving(frame);
  bool saved = SaveBitmap(wide ? wide : frame, arguments[1]);
  MEM_DELETE(wide);
  MEM_DELETE(sprite);
  return saved ? 0 : WriteFailed(arguments[1]);
}

int RunPack(int count, char** arguments) {
  if (count != 2) return Refuse("usage: pack IN OUT");
  std::vector<uint8_t> bytes;
  std::string reason = ReadWholeFile(arguments[0], &bytes);
  if (!reason.empty()) return Refuse(arguments[0], reason);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  if (!PackBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), &block, &size)) {
    return Refuse(arguments[0], "cannot be packed");
  }
  bool written = WriteWholeFile(arguments[1], block, size);
  ReleaseBlock(block);
  return written ? 0 : WriteFailed(arguments[1]);
}

int RunUnpack(int count, char** arguments) {
  if (count != 2) return Refuse("usage: unpack IN OUT");
  std::vector<uint8_t> bytes;
  std::string reason = ReadWholeFile(arguments[0], &bytes);
  if (!reason.empty()) return Refuse(arguments[0], reason);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!UnpackBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), &data, &size)) {
    return Refuse(arguments[0], "not a packed block");
  }
  bool written = WriteWholeFile(arguments[1], data, size);
  ReleaseBlock(data);
  return written ? 0 : WriteFailed(arguments[1]);
}

struct Command {
  const char* name;
  const char* arguments;
  int (*run)(int count, char** arguments);
};

const Command kCommands[] = {
    {"info", "FILE", RunInfo},
    {"convert", "IN OUT.bmp [--frame N]", RunConvert},
    {"pack", "IN OUT", RunPack},
    {"unpack", "IN OUT", RunUnpack},
};

int Usage() {
  std::fprintf(stderr, "%s: usage:", kProgram);
  const char* separator = " ";
  for (const Command& command : kCommands) {
    std::fprintf(stderr, "%s%s %s", separator, command.name, command.arguments);
    separator = " | ";
  }
  std::fprintf(stderr, "\n");
  return kExitInvalid;
}

// The engine's warnings are for programmers; the tool says what it found in
// its own words.
void Quiet(const char*) {}

}  // namespace

int main(int argc, char** argv) {
  SetDebugTraceSink(Quiet);
  if (argc < 2) return Usage();
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  }
  return Usage();
}
