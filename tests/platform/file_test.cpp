/*
 * Tests how drive-letter paths map onto host folders, and how the file calls built on that mapping
 * behave. The fixture makes a fresh temporary folder and points drives C and D at subfolders of
 * it; it undoes both afterwards. Put and Get write and read whole files through the same API under
 * test. The cases cover translation, refusal of escaping paths and links, case-insensitive lookup,
 * code-page names, handle I/O, creation modes, attributes, folders, move, copy, wildcard search,
 * the drive-folder sources, and a FileRoot that resolves rootless paths under its own host folder.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives C and D stand for two folders of a fresh temporary folder.
class FileTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place, so pattern holds the created name afterwards. D is given
  // in lower case with a trailing slash to show both are accepted.
  void SetUp() override {
    char pattern[] = "/tmp/file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(SetDriveFolder('C', (folder_ + "/c").c_str()));
    ASSERT_TRUE(SetDriveFolder('d', (folder_ + "/d/").c_str()));
  }
  // Clearing both mappings undoes SetUp, so later tests do not keep pointing at a deleted folder.
  void TearDown() override {
    SetDriveFolder('C', nullptr);
    SetDriveFolder('D', nullptr);
    std::filesystem::remove_all(folder_);
  }

  // Joins with '/', giving the host form that TranslatePath is expected to produce.
  std::string Host(const std::string& relative) { return folder_ + "/" + relative; }

  void Put(const char* path, const std::string& content) {
    // CreateAlways empties an existing file, so Put replaces whatever was there. WriteFile accepts
    // a null count pointer.
    FileHandle file = OpenFile(path, FileAccess::Write, FileCreation::CreateAlways);
    ASSERT_NE(file, kInvalidFile) << path;
    ASSERT_TRUE(WriteFile(file, content.data(), static_cast<uint32_t>(content.size()), nullptr));
    ASSERT_TRUE(CloseFile(file));
  }

  std::string Get(const char* path) {
    // A file that cannot be opened reads as the marker string, which CreationDispositions compares
    // against. The buffer is sized from GetFileSize before the single read.
    FileHandle file = OpenFile(path, FileAccess::Read, FileCreation::OpenExisting);
    if (file == kInvalidFile) return "(missing)";
    std::string content(static_cast<size_t>(GetFileSize(file)), '\0');
    uint32_t done = 0;
    EXPECT_TRUE(ReadFile(file, content.data(), static_cast<uint32_t>(content.size()), &done));
    EXPECT_EQ(done, content.size());
    CloseFile(file);
    return content;
  }

  std::string folder_;
};

TEST_F(FileTest, SystemPathsTranslateIntoTheirDriveFolders) {
  struct Case {
    const char* path;
    const char* host;  // below the temporary folder
  } cases[] = {
      {"C:\\Program Files\\Vorlan\\vorlan.exe", "c/Program Files/Vorlan/vorlan.exe"},
      {"\\Qualen Software\\Uninstall Log for Vorlan.txt",
       "c/Qualen Software/Uninstall Log for Vorlan.txt"},
      {"Games\\Vorlan.lnk", "c/Games/Vorlan.lnk"},
      {"d:/games//a", "d/games/a"},
      {"C:\\a\\..\\b", "c/b"},
      {"C:\\a\\.\\b\\", "c/a/b"},
      {"C:\\name. ", "c/name"},
      {"C:", "c"},
      {"C:\\", "c"},
  };
  // A rooted path without a drive and a relative path both resolve against C. '.' and '..'
  // collapse, doubled and trailing separators go, trailing dots and spaces leave a name, and a
  // bare drive maps to its folder.
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(TranslatePath(c.path, &host)) << c.path;
    EXPECT_EQ(host, Host(c.host)) << c.path;
    // A successful translation resets the last error to success.
    EXPECT_EQ(GetLastErrorCode(), kErrorSuccess);
  }
  // The drive's folder is made when a path first needs it.
  EXPECT_TRUE(std::filesystem::is_directory(Host("c")));
}

TEST_F(FileTest, PathsThatWouldLeaveTheirDriveOrAreMalformedAreRefused) {
  struct Case {
    const char* path;
    uint32_t error;
  } cases[] = {
      {"C:\\..", kErrorAccessDenied},
      {"C:\\a\\..\\..\\etc\\passwd", kErrorAccessDenied},
      {"\\..\\x", kErrorAccessDenied},
      {"..\\x", kErrorAccessDenied},
      {"d:/a/b/../../../c", kErrorAccessDenied},
      {"\\\\server\\share\\file", kErrorInvalidName},
      {"C:\\a:stream", kErrorInvalidName},
      {"C:\\a*b", kErrorInvalidName},
      {"C:\\what?", kErrorInvalidName},
      {"C:\\a\x01", kErrorInvalidName},
      {"1:\\x", kErrorInvalidName},
      {"C:\\...", kErrorInvalidName},
  };
  // Climbing above the drive root gives access-denied. Syntax problems give invalid-name instead:
  // a UNC prefix, a colon after the drive, wildcard or control characters, a non-letter drive, or
  // a name made only of dots.
  for (const Case& c : cases) {
    std::string host = "untouched";
    EXPECT_FALSE(TranslatePath(c.path, &host)) << c.path;
    EXPECT_EQ(GetLastErrorCode(), c.error) << c.path;
    // A refused translation leaves the output string as it was.
    EXPECT_EQ(host, "untouched");
    // Every call that takes a path refuses it the same way.
    EXPECT_EQ(OpenFile(c.path, FileAccess::Write, FileCreation::CreateAlways), kInvalidFile);
    EXPECT_EQ(GetLastErrorCode(), c.error) << c.path;
    EXPECT_EQ(GetFileAttributes(c.path), kFileInvalidAttributes);
  }
  // Nothing was created for the escaping cases, which would otherwise land beside the drive
  // folders.
  EXPECT_FALSE(std::filesystem::exists(Host("x")));
}

TEST_F(FileTest, LinksLeadingOutOfTheDriveAreRefused) {
  std::filesystem::create_directories(Host("outside"));
  std::filesystem::create_directories(Host("c/inside"));
  // One link leads out of the drive, one dangles towards a target outside it, and one points to a
  // folder inside the same drive.
  std::filesystem::create_directory_symlink(Host("outside"), Host("c/away"));
  std::filesystem::create_symlink(Host("outside/new.txt"), Host("c/dangling.txt"));
  std::filesystem::create_directory_symlink(Host("c/inside"), Host("c/here"));
  // The dangling link is refused even though its target does not exist yet. The uppercase spelling
  // shows the link is found by case-insensitive lookup before the check.
  for (const char* path : {"C:\\away", "C:\\away\\x.txt", "C:\\AWAY\\x.txt", "C:\\dangling.txt"}) {
    std::string host;
    EXPECT_FALSE(TranslatePath(path, &host)) << path;
    EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied) << path;
    EXPECT_EQ(OpenFile(path, FileAccess::Write, FileCreation::CreateAlways), kInvalidFile) << path;
  }
  FileFound found;
  // Search and move are refused by the same check, so nothing is written into the outside folder.
  EXPECT_EQ(FindFirstFile("C:\\away\\*", &found), nullptr);
  EXPECT_FALSE(MoveFile("C:\\inside", "C:\\away\\inside"));
  EXPECT_TRUE(std::filesystem::is_empty(Host("outside")));
  // A link that stays inside is an ordinary folder.
  Put("C:\\here\\file.txt", "inside");
  EXPECT_EQ(Get("C:\\inside\\file.txt"), "inside");
}

TEST_F(FileTest, ExistingNamesAreFoundWithoutCase) {
  ASSERT_TRUE(CreateFolder("C:\\Program Files"));
  // The second call differs only in case, so it resolves its parent to the existing folder instead
  // of creating another one.
  ASSERT_TRUE(CreateFolder("C:\\PROGRAM FILES\\Vorlan"));  // into the same folder
  Put("C:\\Program Files\\Vorlan\\Vorlan.exe", "game");
  EXPECT_EQ(Get("c:\\program files\\VORLAN\\vorlan.EXE"), "game");
  EXPECT_EQ(GetFileAttributes(u"C:\\PROGRAM FILES"), kFileAttributeDirectory);
  // Writing under another spelling replaces the one file.
  Put("C:\\program files\\vorlan\\VORLAN.EXE", "new");
  std::vector<std::string> names;
  // Listing the host folder directly shows a single entry with the first spelling, so the later
  // write reused the existing name.
  for (const auto& entry : std::filesystem::directory_iterator(Host("c/Program Files/Vorlan")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Vorlan.exe"});
  EXPECT_EQ(Get("C:\\Program Files\\Vorlan\\Vorlan.exe"), "new");
  // An existing folder of another spelling is not made again.
  EXPECT_FALSE(CreateFolder("c:\\program files"));
  // The case-folded match counts as already existing.
  EXPECT_EQ(GetLastErrorCode(), kErrorAlreadyExists);
}

TEST_F(FileTest, EightBitAndUtf16PathsNameTheSameFiles) {
  // The 8-bit path is read as Windows-1252 and stored on the host as UTF-8. That is why the same
  // file is found through a UTF-16 name in another case.
  Put("C:\\Caf\xE9 \x80.txt", "euro");  // 0x80 is the euro sign in the code page
  EXPECT_TRUE(std::filesystem::exists(Host("c/Caf\u00E9 \u20AC.txt")));
  FileHandle file =
      OpenFile(u"C:\\CAF\u00E9 \u20AC.TXT", FileAccess::Read, FileCreation::OpenExisting);
  ASSERT_NE(file, kInvalidFile);
  CloseFile(file);
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  FileHandle file = OpenFile("C:\\data.bin", FileAccess::ReadWrite, FileCreation::CreateAlways);
  ASSERT_NE(file, kInvalidFile);
  // Written in pieces of 32768 bytes, as installation does.
  for (uint32_t offset = 0; offset < data.size(); offset += 32768) {
    // 100000 bytes need four pieces; the last is 100000 - 3 * 32768 = 1696 bytes.
    uint32_t piece = std::min<uint32_t>(32768, static_cast<uint32_t>(data.size()) - offset);
    uint32_t done = 0;
    ASSERT_TRUE(WriteFile(file, data.data() + offset, piece, &done));
    EXPECT_EQ(done, piece);
  }
  EXPECT_EQ(GetFileSize(file), 100000);
  EXPECT_EQ(SeekFile(file, 0, FileOrigin::Begin), 0);
  uint8_t header[2];
  uint32_t done = 0;
  ASSERT_TRUE(ReadFile(file, header, 2, &done));
  EXPECT_EQ(done, 2u);
  // Read ahead, then step back over what was read.
  EXPECT_EQ(SeekFile(file, -2, FileOrigin::Current), 0);
  std::vector<uint8_t> back(data.size());
  ASSERT_TRUE(ReadFile(file, back.data(), static_cast<uint32_t>(back.size()), &done));
  EXPECT_EQ(done, data.size());
  EXPECT_EQ(back, data);
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(file, back.data(), 10, &done));
  EXPECT_EQ(done, 0u);
  // Seeking -10 from the end of 100000 bytes lands at 99990, so a 100-byte read returns only the
  // 10 that are left.
  EXPECT_EQ(SeekFile(file, -10, FileOrigin::End), 99990);
  ASSERT_TRUE(ReadFile(file, back.data(), 100, &done));
  EXPECT_EQ(done, 10u);
  // A position before the start is refused with -1 rather than clamped to 0.
  EXPECT_EQ(SeekFile(file, -1, FileOrigin::Begin), -1);
  ASSERT_TRUE(CloseFile(file));

  EXPECT_FALSE(ReadFile(kInvalidFile, back.data(), 1, &done));
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidHandle);
  // A bad handle gives -1 here, the same value SeekFile returns on failure.
  EXPECT_EQ(GetFileSize(kInvalidFile), -1);
}

TEST_F(FileTest, CreationDispositions) {
  struct Case {
    FileCreation creation;
    bool exists;            // the file is there before the call
    uint32_t error;         // last error after the call
    const char* afterward;  // the file's content afterwards
  } cases[] = {
      {FileCreation::CreateNew, false, kErrorSuccess, ""},
      {FileCreation::CreateNew, true, kErrorFileExists, "old"},
      {FileCreation::CreateAlways, false, kErrorSuccess, ""},
      {FileCreation::CreateAlways, true, kErrorAlreadyExists, ""},
      {FileCreation::OpenExisting, false, kErrorFileNotFound, "(missing)"},
      {FileCreation::OpenExisting, true, kErrorSuccess, "old"},
      {FileCreation::OpenAlways, false, kErrorSuccess, ""},
      {FileCreation::OpenAlways, true, kErrorAlreadyExists, "old"},
      {FileCreation::TruncateExisting, false, kErrorFileNotFound, "(missing)"},
      {FileCreation::TruncateExisting, true, kErrorSuccess, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string path = "C:\\case" + std::to_string(index++);
    if (c.exists) Put(path.c_str(), "old");
    FileHandle file = OpenFile(path.c_str(), FileAccess::Write, c.creation);
    EXPECT_EQ(GetLastErrorCode(), c.error) << path;
    // CreateAlways and OpenAlways open an existing file yet leave kErrorAlreadyExists as the last
    // error, so that code also counts as opened.
    bool opened = c.error == kErrorSuccess || c.error == kErrorAlreadyExists;
    EXPECT_EQ(file != kInvalidFile, opened) << path;
    if (file != kInvalidFile) CloseFile(file);
    // CreateAlways and TruncateExisting empty an existing file, while CreateNew and OpenExisting
    // leave it as it is. A refused open creates nothing.
    EXPECT_EQ(Get(path.c_str()), c.afterward) << path;
  }
  // A missing folder on the way is a missing path, not a missing file.
  EXPECT_EQ(OpenFile("C:\\nowhere\\x", FileAccess::Read, FileCreation::OpenExisting), kInvalidFile);
  EXPECT_EQ(GetLastErrorCode(), kErrorPathNotFound);
  // A folder cannot be opened as a file.
  ASSERT_TRUE(CreateFolder("C:\\folder"));
  EXPECT_EQ(OpenFile("C:\\folder", FileAccess::Read, FileCreation::OpenExisting), kInvalidFile);
  // A folder opened as a file gives access-denied, not not-found.
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);
}

TEST_F(FileTest, ReadOnlyFilesAreProtectedUntilTheirAttributesAreCleared) {
  EXPECT_EQ(GetFileAttributes("C:\\missing"), kFileInvalidAttributes);
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
  // A missing last name gives file-not-found, but a missing folder before it gives path-not-found.
  EXPECT_EQ(GetFileAttributes("C:\\missing\\deeper"), kFileInvalidAttributes);
  EXPECT_EQ(GetLastErrorCode(), kErrorPathNotFound);

  Put("C:\\vorlan.exe", "old game");
  // A plain file reports kFileAttributeNormal, and setting read-only replaces that value rather
  // than adding to it.
  EXPECT_EQ(GetFileAttributes("C:\\vorlan.exe"), kFileAttributeNormal);
  ASSERT_TRUE(SetFileAttributes("C:\\vorlan.exe", kFileAttributeReadOnly));
  EXPECT_EQ(GetFileAttributes("C:\\vorlan.exe"), kFileAttributeReadOnly);

  EXPECT_EQ(OpenFile("C:\\vorlan.exe", FileAccess::Write, FileCreation::CreateAlways),
            kInvalidFile);
  // Read-only blocks a writing open and deletion with access-denied, but not reading.
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);
  EXPECT_FALSE(DeleteFile("C:\\vorlan.exe"));
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);
  EXPECT_EQ(Get("C:\\vorlan.exe"), "old game");  // reading is allowed

  // Installation clears the attributes, then overwrites.
  ASSERT_TRUE(SetFileAttributes("C:\\vorlan.exe", 0));
  Put("C:\\vorlan.exe", "new game");
  EXPECT_EQ(Get("C:\\vorlan.exe"), "new game");
  EXPECT_TRUE(DeleteFile("C:\\vorlan.exe"));
  // A second delete finds nothing and reports file-not-found.
  EXPECT_FALSE(DeleteFile("C:\\vorlan.exe"));
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
}

TEST_F(FileTest, ProgramsAreMadeExecutable) {
  Put("C:\\Vorlan.EXE", "program");
  Put("C:\\readme.txt", "text");
  struct stat status;
  // The host entries are checked with stat. The name ending in .EXE, uppercase here, gets the
  // owner's execute bit; the text file does not.
  ASSERT_EQ(stat(Host("c/Vorlan.EXE").c_str(), &status), 0);
  EXPECT_TRUE(status.st_mode & S_IXUSR);
  ASSERT_EQ(stat(Host("c/readme.txt").c_str(), &status), 0);
  EXPECT_FALSE(status.st_mode & S_IXUSR);
}

TEST_F(FileTest, FoldersAreMadeOneLevelAtATimeAndRemovedOnlyWhenEmpty) {
  // CreateFolder makes one level only: a missing parent gives path-not-found instead of creating
  // the whole chain.
  EXPECT_FALSE(CreateFolder("C:\\Program Files\\Vorlan"));
  EXPECT_EQ(GetLastErrorCode(), kErrorPathNotFound);
  ASSERT_TRUE(CreateFolder("C:\\Program Files"));
  ASSERT_TRUE(CreateFolder(u"C:\\Program Files\\Vorlan"));
  EXPECT_FALSE(CreateFolder("C:\\Program Files"));
  EXPECT_EQ(GetLastErrorCode(), kErrorAlreadyExists);
  Put("C:\\Program Files\\Vorlan\\vorlan.exe", "x");

  // RemoveFolder refuses a folder that is not empty, a file and the drive root, each with its own
  // code. DeleteFile refuses a folder.
  EXPECT_FALSE(RemoveFolder("C:\\Program Files\\Vorlan"));
  EXPECT_EQ(GetLastErrorCode(), kErrorDirectoryNotEmpty);
  EXPECT_FALSE(RemoveFolder("C:\\Program Files\\Vorlan\\vorlan.exe"));
  EXPECT_EQ(GetLastErrorCode(), kErrorNotAFolder);
  EXPECT_FALSE(DeleteFile("C:\\Program Files"));
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);
  EXPECT_FALSE(RemoveFolder("C:\\"));
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);

  ASSERT_TRUE(DeleteFile("C:\\Program Files\\Vorlan\\vorlan.exe"));
  // Removal matches names without case, like the lookups above.
  EXPECT_TRUE(RemoveFolder("C:\\program files\\vorlan"));
  EXPECT_EQ(GetFileAttributes("C:\\Program Files\\Vorlan"), kFileInvalidAttributes);
}

TEST_F(FileTest, MoveAndCopy) {
  Put("C:\\uninstaller.dll", "library");
  Put("C:\\other.dll", "other");
  // A move never replaces.
  EXPECT_FALSE(MoveFile("C:\\uninstaller.dll", "C:\\OTHER.DLL"));
  EXPECT_EQ(GetLastErrorCode(), kErrorAlreadyExists);
  // A destination name with spaces, parentheses and '#' passes the name check, unlike '*', '?' or
  // ':'.
  ASSERT_TRUE(MoveFile("C:\\uninstaller.dll", "C:\\This File Is Safe To Delete (#1234).dll"));
  EXPECT_EQ(Get("C:\\This File Is Safe To Delete (#1234).dll"), "library");
  EXPECT_EQ(GetFileAttributes("C:\\uninstaller.dll"), kFileInvalidAttributes);
  // A new spelling of the same name is a rename.
  ASSERT_TRUE(MoveFile("C:\\other.dll", "C:\\Other.DLL"));
  // The host entry takes the new spelling and the old one is gone, so a change of case alone
  // renames the stored entry.
  EXPECT_TRUE(std::filesystem::exists(Host("c/Other.DLL")));
  EXPECT_FALSE(std::filesystem::exists(Host("c/other.dll")));
  // To another drive, folders included.
  ASSERT_TRUE(CreateFolder("C:\\Games"));
  // Moving a folder to D relocates it into D's host folder, where it is found under another case.
  ASSERT_TRUE(MoveFile("C:\\Games", "D:\\Games"));
  EXPECT_EQ(GetFileAttributes("D:\\games"), kFileAttributeDirectory);

  // The third argument set to true refuses an existing target with file-exists; set to false, the
  // target is overwritten.
  EXPECT_FALSE(CopyFile("C:\\Other.DLL", "C:\\This File Is Safe To Delete (#1234).dll", true));
  EXPECT_EQ(GetLastErrorCode(), kErrorFileExists);
  ASSERT_TRUE(CopyFile("C:\\Other.DLL", "C:\\This File Is Safe To Delete (#1234).dll", false));
  EXPECT_EQ(Get("C:\\This File Is Safe To Delete (#1234).dll"), "other");
  ASSERT_TRUE(SetFileAttributes("C:\\Other.DLL", kFileAttributeReadOnly));
  // The copy carries the source's read-only attribute. That attribute then blocks overwriting the
  // copy, with access-denied.
  ASSERT_TRUE(CopyFile("C:\\Other.DLL", "D:\\copy.dll", true));
  EXPECT_EQ(GetFileAttributes("D:\\copy.dll"), kFileAttributeReadOnly);
  EXPECT_FALSE(CopyFile("C:\\This File Is Safe To Delete (#1234).dll", "D:\\copy.dll", false));
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);
  // Both spellings resolve to one file, so copying it onto itself fails and leaves the content
  // intact.
  EXPECT_FALSE(CopyFile("C:\\Other.DLL", "C:\\other.dll", false));  // onto itself
  EXPECT_EQ(Get("C:\\Other.DLL"), "other");
  EXPECT_FALSE(CopyFile("C:\\absent", "C:\\x", false));
  // A missing source gives file-not-found.
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
}

TEST_F(FileTest, FindFilesWithWildcards) {
  for (const char* name : {"C:\\Games\\a.txt", "C:\\Games\\B.TXT", "C:\\Games\\c.lnk",
                           "C:\\Games\\readme", "C:\\Games\\ab.txt.bak"}) {
    // The folder is created on the first pass only, while its attributes are still invalid.
    if (GetFileAttributes("C:\\Games") == kFileInvalidAttributes) CreateFolder("C:\\Games");
    Put(name, "12345");
  }
  ASSERT_TRUE(CreateFolder("C:\\Games\\Sub"));
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\Games\\*.txt", {"B.TXT", "a.txt"}},
      {"C:\\games\\?.LNK", {"c.lnk"}},
      {"C:\\Games\\*", {"B.TXT", "Sub", "a.txt", "ab.txt.bak", "c.lnk", "readme"}},
      {"C:\\Games\\*.*", {"B.TXT", "Sub", "a.txt", "ab.txt.bak", "c.lnk", "readme"}},
      {"C:\\Games\\*.txt*", {"B.TXT", "a.txt", "ab.txt.bak"}},
      {"C:\\Games\\a*t", {"a.txt"}},
      {"C:\\Games\\READ?E", {"readme"}},
      {"C:\\Games\\?", {}},
      {"C:\\Games\\x*", {}},
  };
  // Expected names are in byte order, uppercase first, so results must come back sorted that way.
  // '*.*' also matches names without a dot, '?' matches exactly one character, and '*.txt' does
  // not match a name that only contains '.txt'.
  for (const Case& c : cases) {
    FileFound found;
    std::vector<std::string> names;
    FileSearch* search = FindFirstFile(c.pattern, &found);
    if (search) {
      do {
        names.push_back(found.narrowName);
        std::u16string wide(found.name);
        // Widening narrowName byte by byte equals name here only because every name in this folder
        // is ASCII.
        EXPECT_EQ(std::string(wide.begin(), wide.end()), found.narrowName);
      } while (FindNextFile(search, &found));
      // A finished search leaves kErrorNoMoreFiles. A pattern matching nothing makes FindFirstFile
      // return null with file-not-found instead.
      EXPECT_EQ(GetLastErrorCode(), kErrorNoMoreFiles);
      CloseFileSearch(search);
    } else {
      EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound) << c.pattern;
    }
    EXPECT_EQ(names, c.names) << c.pattern;
  }
  FileFound found;
  // A pattern without wildcards finds the one entry whatever its case; size is the 5 bytes Put
  // wrote.
  FileSearch* search = FindFirstFile(u"C:\\Games\\b.txt", &found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(found.attributes, kFileAttributeNormal);
  EXPECT_EQ(found.size, 5u);
  CloseFileSearch(search);
  search = FindFirstFile("C:\\Games\\S*", &found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(found.attributes, kFileAttributeDirectory);
  CloseFileSearch(search);
  EXPECT_EQ(FindFirstFile("C:\\Nowhere\\*", &found), nullptr);
  // A missing folder in the pattern gives path-not-found rather than file-not-found.
  EXPECT_EQ(GetLastErrorCode(), kErrorPathNotFound);
  // Wildcards belong in the last name only.
  EXPECT_EQ(FindFirstFile("C:\\G*\\*", &found), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidName);
}

TEST_F(FileTest, DriveFoldersComeFromTheApiTheEnvironmentOrTheDataFolder) {
  // C and D come from SetDriveFolder, E from its drive variable, and once that is unset, from a
  // drives folder under XDG_DATA_HOME. A non-letter drive gives an empty string and cannot be set.
  EXPECT_EQ(GetDriveFolder('c'), Host("c"));
  EXPECT_EQ(GetDriveFolder('D'), Host("d"));  // the trailing slash goes
  setenv("VORLAN_DRIVE_E", "/srv/e-drive", 1);
  EXPECT_EQ(GetDriveFolder('e'), "/srv/e-drive");
  unsetenv("VORLAN_DRIVE_E");
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  EXPECT_EQ(GetDriveFolder('E'), Host("vorlan/drives/e"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(GetDriveFolder('1'), "");
  EXPECT_FALSE(SetDriveFolder('#', "/tmp"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Files under a root folder: a handheld's "\" while the drives stay as they
// are.

class FileRootTest : public FileTest {
 protected:
  // The fixture's drive mappings stay in place, so these tests can also show the drives are
  // untouched. The root's host folder has a trailing slash, which translation drops.
  void SetUp() override {
    FileTest::SetUp();
    std::filesystem::create_directories(Host("device/fs/Program Files"));
    root_.hostFolder = Host("device/fs/");
  }
  // Calls taking root_ translate paths beneath its host folder instead of through drive letters.
  FileRoot root_;
};

TEST_F(FileRootTest, PathsTranslateUnderTheRootWithoutCase) {
  struct Case {
    const char16_t* path;
    const char* host;  // below the temporary folder; null: refused
    uint32_t error;
  } cases[] = {
      {u"\\PROGRAM FILES\\Vorlan\\vorlan.exe", "device/fs/Program Files/Vorlan/vorlan.exe", 0},
      {u"Program Files", "device/fs/Program Files", 0},
      {u"\\", "device/fs", 0},
      {u"\\a\\..\\b", "device/fs/b", 0},
      {u"\\..\\c\\escaped", nullptr, kErrorAccessDenied},
      {u"\\a\\..\\..\\escaped", nullptr, kErrorAccessDenied},
      {u"C:\\Program Files", nullptr, kErrorInvalidName},
      {u"\\\\server\\share", nullptr, kErrorInvalidName},
      {u"\\bad|name", nullptr, kErrorInvalidName},
  };
  // Rooted and relative paths both land under the root, and a lone backslash is the root itself.
  // '..' past the root gives access-denied, while a drive letter, a UNC prefix or '|' gives
  // invalid-name.
  for (const Case& c : cases) {
    std::string host;
    bool translated = TranslatePath(root_, c.path, &host);
    if (c.host) {
      ASSERT_TRUE(translated) << c.host;
      EXPECT_EQ(host, Host(c.host));
    } else {
      EXPECT_FALSE(translated) << host;
      EXPECT_EQ(GetLastErrorCode(), c.error);
    }
  }
  // A link inside the root that leads out of it is refused too.
  std::filesystem::create_directory_symlink(Host("c"), Host("device/fs/out"));
  std::string host;
  // The link is refused because it leaves the root, even though its target is a drive folder.
  EXPECT_FALSE(TranslatePath(root_, u"\\out\\file.txt", &host));
  // The drives were not touched by any of it.
  ASSERT_TRUE(TranslatePath("C:\\Program Files", &host));
  EXPECT_EQ(host, Host("c/Program Files"));
}

TEST_F(FileRootTest, EveryCallWorksUnderTheRoot) {
  // The existing folder is matched despite the lowercase spelling, so the new folder is created
  // inside it.
  ASSERT_TRUE(CreateFolder(root_, u"\\program files\\Qualen Software"));
  EXPECT_TRUE(std::filesystem::is_directory(Host("device/fs/Program Files/Qualen Software")));
  FileHandle file = OpenFile(root_, u"\\Program Files\\Qualen Software\\a.txt", FileAccess::Write,
                             FileCreation::CreateAlways);
  ASSERT_NE(file, kInvalidFile);
  ASSERT_TRUE(WriteFile(file, "abcdef", 6, nullptr));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(GetFileAttributes(root_, u"\\PROGRAM FILES\\QUALEN SOFTWARE\\A.TXT"),
            kFileAttributeNormal);
  ASSERT_TRUE(
      SetFileAttributes(root_, u"\\Program Files\\Qualen Software\\a.txt", kFileAttributeReadOnly));
  EXPECT_FALSE(DeleteFile(root_, u"\\Program Files\\Qualen Software\\a.txt"));
  ASSERT_TRUE(SetFileAttributes(root_, u"\\Program Files\\Qualen Software\\a.txt", 0));
  ASSERT_TRUE(CopyFile(root_, u"\\Program Files\\Qualen Software\\a.txt", u"\\b.txt", true));
  EXPECT_FALSE(CopyFile(root_, u"\\Program Files\\Qualen Software\\a.txt", u"\\b.txt", true));
  ASSERT_TRUE(MoveFile(root_, u"\\b.txt", u"\\Program Files\\c.txt"));
  FileFound found;
  // The listing shows both the new folder and the moved file, in byte order.
  FileSearch* search = FindFirstFile(root_, u"\\Program Files\\*.*", &found);
  ASSERT_NE(search, nullptr);
  std::vector<std::string> names{found.narrowName};
  while (FindNextFile(search, &found)) names.push_back(found.narrowName);
  CloseFileSearch(search);
  EXPECT_EQ(names, (std::vector<std::string>{"Qualen Software", "c.txt"}));
  EXPECT_TRUE(DeleteFile(root_, u"\\Program Files\\Qualen Software\\a.txt"));
  EXPECT_TRUE(RemoveFolder(root_, u"\\Program Files\\Qualen Software"));
  // The root itself cannot be removed.
  EXPECT_FALSE(RemoveFolder(root_, u"\\"));
  // Under a root, a drive path is refused, and nothing appears in C's folder.
  EXPECT_EQ(GetFileAttributes(root_, u"C:\\Program Files"), kFileInvalidAttributes);
  EXPECT_FALSE(std::filesystem::exists(Host("c/Program Files")));
}

TEST_F(FileTest, EndOfFileAndTimes) {
  Put("C:\\t.txt", "0123456789");
  FileHandle file = OpenFile("C:\\t.txt", FileAccess::ReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kInvalidFile);
  // SetEndOfFile cuts the file at the current position, so seeking to 4 keeps the first four
  // bytes.
  ASSERT_EQ(SeekFile(file, 4, FileOrigin::Begin), 4);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file), 4);

  // 1 January 2001, 12:00 UTC, and a second later.
  constexpr uint64_t kNoon = 126227088000000000ull + 12ull * 3600 * 10000000;
  // Creation is passed as 0 and still reads back nonzero, so a zero field does not clear it. The
  // last-write time set here is also reported by a search.
  ASSERT_TRUE(SetFileTimes(file, FileTimes{0, kNoon, kNoon + 10000000}));
  FileTimes times{};
  ASSERT_TRUE(GetFileTimes(file, &times));
  EXPECT_EQ(times.lastAccess, kNoon);
  EXPECT_EQ(times.lastWrite, kNoon + 10000000);
  EXPECT_NE(times.creation, 0u);
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(Get("C:\\t.txt"), "0123");

  FileFound found;
  FileSearch* search = FindFirstFile("C:\\t.txt", &found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(found.lastWriteTime, kNoon + 10000000);
  CloseFileSearch(search);
  // An invalid handle is refused like the other handle calls.
  EXPECT_FALSE(SetEndOfFile(kInvalidFile));
}
