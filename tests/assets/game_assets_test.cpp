/*
 * Runs the whole asset generator and checks its output. Every expected file must be present, pass
 * CheckGameAssets, and come out byte for byte the same on a second run. Files caches one run in a
 * function-local static and drops that run's problems. Tests that spoil files copy that vector
 * first, so the cache stays intact for later cases.
 */
#include "assets/game_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/bitmap_file.h"
#include "assets/game_layout.h"
#include "assets/wave_file.h"

namespace {

// Generating takes seconds; every case shares one run.
const std::vector<GeneratedFile>& Files() {
  static const std::vector<GeneratedFile> files = [] {
    std::vector<GeneratedFile> made;
    Problems problems;
    GenerateGameAssets(&made, &problems);
    return made;
  }();
  return files;
}

// Returns a pointer into files, which stays valid only while the vector is not resized.
GeneratedFile* Find(std::vector<GeneratedFile>& files, const std::string& name) {
  for (GeneratedFile& file : files)
    if (file.name == name) return &file;
  return nullptr;
}

std::string Join(const Problems& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

TEST(GenerateGameAssets, MakesEveryFilePassingItsOwnChecksTheSameEveryTime) {
  std::vector<GeneratedFile> files;
  Problems problems;
  EXPECT_TRUE(GenerateGameAssets(&files, &problems)) << Join(problems);
  EXPECT_TRUE(problems.empty()) << Join(problems);
  // 11 sheets, the logo, 16 sounds, 4 icon pictures.
  EXPECT_EQ(files.size(), 32u);
  EXPECT_NE(Find(files, "COMPRESSED-103.bmp"), nullptr);
  EXPECT_NE(Find(files, "4999-5000.psp"), nullptr);
  EXPECT_NE(Find(files, "4999-5003.wav"), nullptr);
  EXPECT_NE(Find(files, "icon-16.png"), nullptr);
  // Files() holds a separate run, so matching it byte for byte shows generation does not vary
  // between runs.
  const std::vector<GeneratedFile>& first = Files();
  ASSERT_EQ(files.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(files[i].name, first[i].name);
    EXPECT_TRUE(files[i].bytes == first[i].bytes) << first[i].name << " differs between runs";
  }
}

TEST(CheckGameAssets, CatchesBrokenFiles) {
  struct Case {
    const char* what;
    const char* file;
    void (*spoil)(std::vector<uint8_t>& bytes);
  };
  // Captureless lambdas convert to the plain function pointer spoil. Each one decodes or edits the
  // bytes of a single file so that one check should fail.
  const Case cases[] = {
      {"a marker painted out of the board", "COMPRESSED-103.bmp",
       [](std::vector<uint8_t>& bytes) {
         IndexedPicture board;
         std::string error;
         DecodeBitmap(bytes, &board, &error);
         Point p = PositionAnchor(7);
         for (int dy = 0; dy < 2; ++dy)
           for (int dx = 0; dx < 2; ++dx) board.At(p.x + dx, p.y + dy) = board.At(p.x - 1, p.y);
         bytes = EncodeBitmap(board);
       }},
      {"a piece frame spilling over its border", "COMPRESSED-107.bmp",
       [](std::vector<uint8_t>& bytes) {
         IndexedPicture pieces;
         std::string error;
         DecodeBitmap(bytes, &pieces, &error);
         pieces.At(54, 27) = pieces.At(27, 27);
         bytes = EncodeBitmap(pieces);
       }},
      {"a sound that starts with a click", "COMPRESSED-125.wav",
       [](std::vector<uint8_t>& bytes) { bytes[44] = 250; }},
      {"a logo cut short", "4999-5000.psp",
       [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() / 2); }},
      {"a sheet missing", "COMPRESSED-111.bmp", [](std::vector<uint8_t>& bytes) { bytes.clear(); }},
  };
  EXPECT_TRUE(CheckGameAssets(Files()).empty()) << Join(CheckGameAssets(Files()));
  for (const Case& c : cases) {
    // A fresh copy per case, so each case spoils only its own file.
    std::vector<GeneratedFile> files = Files();
    GeneratedFile* file = Find(files, c.file);
    ASSERT_NE(file, nullptr) << c.file;
    c.spoil(file->bytes);
    EXPECT_FALSE(CheckGameAssets(files).empty()) << c.what;
  }
}

}  // namespace
