// vorlan-zip driven from the command line: archives made by the host's zip
// come out byte for byte; bad archives and escaping names get one line and
// status 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

class ZipToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place; folder_ also receives run.out and run.err of each run.
    char pattern[] = "/tmp/zip_tool_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  ProgramRun Tool(const std::vector<std::string>& arguments) {
    // The tool's path is VORLAN_ZIP; its output files go into folder_.
    return RunProgram(VORLAN_ZIP, arguments, folder_);
  }

  void Write(const fs::path& path, const std::string& content) {
    // Parent folders are made first, as the tree's files sit up to three folders deep.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // A tree like the setup's payload: programs, texts, an empty file, nested
  // folders, a name with spaces.
  void MakeTree(const fs::path& root) {
    // A fixed seed makes the tree the same in every run.
    std::mt19937 random(3);
    std::string program(300000, '\0');
    for (size_t k = 0; k < program.size(); ++k)
      program[k] = static_cast<char>(k % 7 ? random() % 16 : random());
    Write(root / "arm/vorlan.exe", program);
    // 70000 bytes taken from offset 1000 of the program.
    Write(root / "arm/uninstaller.dll", program.substr(1000, 70000));
    std::string text;
    // Each line holds k * k % 977, e.g. k = 40 gives 1600 % 977 = 623, so numbers repeat in an
    // irregular order.
    for (int k = 0; k < 4000; ++k) text += "line " + std::to_string(k * k % 977) + "\n";
    Write(root / "native/Read Me.txt", text);
    // The empty file checks an entry with no data.
    Write(root / "native/empty.txt", "");
    Write(root / "skin/deep/er/still.bin", std::string(70000, 'z'));
  }

  static void ExpectSameTree(const fs::path& expected, const fs::path& actual) {
    size_t files = 0;
    // Walks the expected tree only: each of its folders must exist in actual and each file must
    // match byte for byte.
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
      fs::path relative = fs::relative(entry.path(), expected);
      if (entry.is_directory()) {
        EXPECT_TRUE(fs::is_directory(actual / relative)) << relative;
        continue;
      }
      ++files;
      EXPECT_EQ(ReadWholeFile((actual / relative).string()), ReadWholeFile(entry.path().string()))
          << relative;
    }
    // MakeTree writes five files; a smaller count would mean the walk missed some.
    EXPECT_EQ(files, 5u);
  }

  std::string folder_;
};

TEST_F(ZipToolTest, ArchivesOfTheHostsZipComeOutByteForByte) {
  MakeTree(folder_ + "/tree");
  for (const char* level : {"-0", "-1", "-6", "-9"}) {
    SCOPED_TRACE(level);
    std::string archive = folder_ + "/payload" + level + ".zip";
    // -X leaves out extra file attributes, -r recurses, and the level runs from stored (-0) to the
    // strongest compression (-9).
    std::string command =
        "cd '" + folder_ + "/tree' && zip -q -r -X " + level + " '" + archive + "' arm native skin";
    // A failure here means the host's zip could not make the archive, before vorlan-zip is run at
    // all.
    ASSERT_EQ(std::system(command.c_str()), 0) << "the host's zip is needed";
    std::string out = folder_ + "/out" + level;
    // Each level extracts into its own folder, so one level's files cannot stand in for another's.
    ProgramRun run = Tool({"extract", archive, out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectSameTree(folder_ + "/tree", out);
  }
}

TEST_F(ZipToolTest, ListingShowsMethodSizesTimeAndName) {
  // Columns are method, compressed size, uncompressed size, time and name; a folder entry is
  // stored with size 0.
  ProgramRun run = Tool({"list", UNZIPPER_TEST_DATA "/small.zip"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "stored             0          0 2001-06-15 13:45:30 arm/\n"
            "deflated          22       1401 2001-06-15 13:45:30 arm/readme.txt\n"
            "stored            29         29 2001-06-15 13:45:30 skin.txt\n");
}

// A local header for a stored entry, enough for the reader.
std::string StoredEntry(const std::string& name, const std::string& data) {
  // Fields follow the ZIP local header in little-endian order: version 20, then flags, method (0,
  // stored), time and date, all 0.
  std::string header = "PK\x03\x04";
  auto put16 = [&header](uint32_t value) {
    header += static_cast<char>(value & 0xFF);
    header += static_cast<char>(value >> 8 & 0xFF);
  };
  put16(20), put16(0), put16(0), put16(0), put16(0);
  put16(0), put16(0);  // CRC, not checked
  // Compressed and uncompressed size are both the data size, written as a low half and a zero high
  // half, so data must stay under 65536 bytes.
  for (int k = 0; k < 2; ++k) put16(static_cast<uint32_t>(data.size())), put16(0);
  // Name length, then extra field length 0; the name and the data follow directly.
  put16(static_cast<uint32_t>(name.size())), put16(0);
  return header + name + data;
}

TEST_F(ZipToolTest, BadInputGetsOneLineAndStatusTwo) {
  Write(folder_ + "/text.zip", "this is no archive");
  // The first 100 bytes of a valid archive: it starts well and stops short.
  Write(folder_ + "/cut.zip", ReadWholeFile(UNZIPPER_TEST_DATA "/small.zip").substr(0, 100));
  // The good entry comes first, so its absence afterwards shows names are checked before anything
  // is written.
  Write(folder_ + "/escape.zip",
        StoredEntry("fine.txt", "fine") + StoredEntry("../escaped.txt", "escaped"));
  // A drive letter leads out of the target folder as surely as "..", and must be refused the same
  // way.
  Write(folder_ + "/drive.zip", StoredEntry("C:/escaped.txt", "escaped"));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"an unknown command", {"unpack", folder_ + "/text.zip"}},
      {"extract without a folder", {"extract", folder_ + "/text.zip"}},
      {"a missing file", {"list", folder_ + "/missing.zip"}},
      {"not an archive", {"list", folder_ + "/text.zip"}},
      {"cut short", {"extract", folder_ + "/cut.zip", folder_ + "/cut"}},
      {"a name that climbs out", {"extract", folder_ + "/escape.zip", folder_ + "/inside"}},
      {"a name with a drive", {"extract", folder_ + "/drive.zip", folder_ + "/inside"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ProgramRun run = Tool(test.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(IsOneErrorLine(run, "vorlan-zip")) << run.err;
  }
  // Nothing of the escaping archive was written, not even its good entry.
  EXPECT_FALSE(fs::exists(folder_ + "/escaped.txt"));
  EXPECT_FALSE(fs::exists(folder_ + "/inside/fine.txt"));
}

}  // namespace
