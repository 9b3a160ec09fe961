// vorlan-asset-gen: makes every file the game's resources are built from,
// checks them, and writes them into a folder. Run by the build.
//
//   vorlan-asset-gen FOLDER
//
// Files whose contents are unchanged are not rewritten, so that the steps
// after it (packing, the resource compiler) only run when something changed.
// Any failed check is printed and fails the run, and with it the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/game_assets.h"

namespace fs = std::filesystem;

namespace {

bool WriteIfChanged(const fs::path& path, const std::vector<uint8_t>& bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
      if (old == bytes) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlan-asset-gen FOLDER\n");
    return 2;
  }
  fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "vorlan-asset-gen: cannot make %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  std::vector<GeneratedFile> files;
  Problems problems;
  bool good = GenerateGameAssets(&files, &problems);
  for (const std::string& problem : problems)
    std::fprintf(stderr, "vorlan-asset-gen: %s\n", problem.c_str());
  // Files that failed a check are written all the same, to be looked at;
  // the failure still stops the build.
  for (const GeneratedFile& file : files) {
    if (!WriteIfChanged(folder / file.name, file.bytes)) {
      std::fprintf(stderr, "vorlan-asset-gen: cannot write %s\n", (folder / file.name).c_str());
      return 1;
    }
  }
  return good ? 0 : 1;
}
