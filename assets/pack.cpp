// vorlan-asset-pack: packs generated files into packed blocks (engine/zz.h),
// the form the game's "COMPRESSED" and 4999 resources hold. Run by the build
// after the generator.
//
//   vorlan-asset-pack FOLDER FILE...
//
// Each FILE becomes FOLDER/NAME.zz. Every block is unpacked again and
// compared with its file before it is written, so a block that would not
// give back its file byte for byte fails the build. Unchanged blocks are not
// rewritten.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/zz.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadWholeFile(const fs::path& path, Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteIfChanged(const fs::path& path, const Bytes& bytes) {
  Bytes old;
  if (ReadWholeFile(path, &old) && old == bytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The packed block of the bytes, checked by unpacking it; empty on failure.
Bytes PackChecked(const Bytes& input) {
  uint8_t* block = nullptr;
  uint32_t blockSize = 0;
  if (!PackBlock(input.data(), static_cast<uint32_t>(input.size()), &block, &blockSize)) return {};
  Bytes packed(block, block + blockSize);
  ReleaseBlock(block);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!UnpackBlock(packed.data(), static_cast<uint32_t>(packed.size()), &data, &size)) return {};
  bool same = Bytes(data, data + size) == input;
  ReleaseBlock(data);
  return same ? packed : Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vorlan-asset-pack FOLDER FILE...\n");
    return 2;
  }
  fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "vorlan-asset-pack: cannot make %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    fs::path file = argv[i];
    Bytes input;
    if (!ReadWholeFile(file, &input)) {
      std::fprintf(stderr, "vorlan-asset-pack: cannot read %s\n", file.c_str());
      return 1;
    }
    Bytes packed = PackChecked(input);
    if (packed.empty()) {
      std::fprintf(stderr, "vorlan-asset-pack: %s does not pack and unpack to itself\n",
                   file.c_str());
      return 1;
    }
    fs::path out = folder / (file.filename().string() + ".zz");
    if (!WriteIfChanged(out, packed)) {
      std::fprintf(stderr, "vorlan-asset-pack: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
