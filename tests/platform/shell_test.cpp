// The desktop shell: its folders seeded on first use, link files, and the
// menu entries and icons of links under the Programs folder.
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/resource.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
  // Creates the missing folders first, so a file can be written anywhere under the test folder.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::u16string ReadValue(const char* keyPath, const char16_t* name) {
  RegistryKey key;
  if (OpenRegistryKey(kRegistryLocalMachine, keyPath, &key) != kErrorSuccess) return u"<no key>";
  char16_t text[512] = {};
  // One char16_t less than the buffer, so the zeroed last element always ends the text. The two
  // sentinels are distinct, so a failure shows whether the key or the value was missing.
  uint32_t size = sizeof(text) - 2;
  RegistryValueType type;
  uint32_t result = QueryRegistryValue(key, name, &type, text, &size);
  CloseRegistryKey(key);
  return result == kErrorSuccess ? std::u16string(text) : u"<missing>";
}

template <class T>
void Put(std::string* bytes, size_t at, T value) {
  // Copies the value's bytes at a byte offset in host order, with no alignment needed; the caller
  // keeps at + sizeof(T) within the string.
  std::memcpy(bytes->data() + at, &value, sizeof(value));
}

// The 8-byte PNG signature followed by 16 filler bytes, 24 bytes in all. It is compared byte for
// byte after extraction and is never decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "sixteen bytes..!";

// A program file as the resource compiler leaves one: bytes of code, among
// them the blob's signature where no blob is, then the blob with a group
// icon (one 32 x 32 PNG image) in it.
std::string ProgramWithIcon() {
  using namespace resource_format;
  // The blob is 96 bytes: a header holding its own size, the entry count 2 and the total 96, then
  // two 20-byte entries at 16 and 36. The last two numbers of each entry match where its data is
  // put: 56 and 12 for the group (its count, then one image entry) and 72 and 24 for the PNG.
  std::string blob(96, '\0');
  Put(&blob, 0, BlobHeader{kBlobSignature, kBlobVersion, sizeof(BlobHeader), 2, 96});
  Put(&blob, 16, BlobEntry{kResourceTypeGroupIcon, 500, 0, 0, 56, 12});
  Put(&blob, 36, BlobEntry{kResourceTypeIcon, 1, 0, 0, 72, 24});
  Put<uint16_t>(&blob, 56, 1);
  // The image entry's last field is 1, the id of the icon entry above.
  Put(&blob, 60, GroupIconEntry{32, 32, static_cast<uint16_t>(IconImageFormat::Png), 1});
  blob.replace(72, kPng.size(), kPng);
  std::string code =
      "\x7f"
      "ELF code cmp $0x53455256: VRES\x01\x00\x10\x00 and more";
  // The blob is neither at the start nor at the end of the file: 13 filler bytes come before it
  // and "trailing" after it.
  return code + std::string(13, '\x90') + blob + "trailing";
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shell_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    data_ = folder_ + "/data";
    // Points the desktop data folder into the temporary folder, so menu entries and icons land
    // where the test can look and TearDown removes them.
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    ASSERT_TRUE(SetDriveFolder('C', (folder_ + "/c").c_str()));
    ASSERT_TRUE(SelectDefaultRegistryStore((folder_ + "/registry.db").c_str()));
  }
  void TearDown() override {
    // Undoes SetUp's redirections before the folder they point into is removed.
    SelectDefaultRegistryStore(nullptr);
    SetDriveFolder('C', nullptr);
    fs::remove_all(folder_);
  }

  // The host path of a path on drive C.
  fs::path Drive(const std::string& path) const { return fs::path(folder_) / "c" / path; }
  fs::path Applications() const { return fs::path(data_) / "applications"; }

  std::string folder_;
  std::string data_;
};

TEST_F(ShellTest, AFreshDesktopGetsItsFoldersAndKeys) {
  ASSERT_TRUE(SeedShellFolders());
  EXPECT_EQ(ReadValue(kDesktopVersionKey, u"ProgramFilesDir"), u"C:\\Program Files");
  EXPECT_EQ(ReadValue(kDesktopShellFoldersKey, u"Common Programs"),
            u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
  EXPECT_EQ(ReadValue(kDesktopShellFoldersKey, u"Common Startup"),
            u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup");
  EXPECT_TRUE(fs::is_directory(Drive("Program Files")));
  EXPECT_TRUE(
      fs::is_directory(Drive("Documents and Settings/All Users/Start Menu/Programs/Games")));
  EXPECT_TRUE(
      fs::is_directory(Drive("Documents and Settings/All Users/Start Menu/Programs/Startup")));
  RegistryKey key;
  ASSERT_EQ(OpenRegistryKey(kRegistryLocalMachine, kDesktopUninstallKey, &key), kErrorSuccess);
  CloseRegistryKey(key);
  // Seeding also makes the Uninstall key and the current user's Software key.
  ASSERT_EQ(OpenRegistryKey(kRegistryCurrentUser, "Software", &key), kErrorSuccess);
  CloseRegistryKey(key);
}

// A value that is there stays, whoever wrote it and whatever it says.
TEST_F(ShellTest, SeedingNeverOverwrites) {
  RegistryKey key;
  ASSERT_EQ(CreateRegistryKey(kRegistryLocalMachine, kDesktopVersionKey, &key), kErrorSuccess);
  // 16 bytes is 7 UTF-16 units of "C:\Apps" plus the terminator.
  SetRegistryValue(key, u"ProgramFilesDir", RegistryValueType::String, u"C:\\Apps", 16);
  CloseRegistryKey(key);
  ASSERT_TRUE(SeedShellFolders());
  // Seeds twice to show that a second seeding keeps the existing value as well.
  ASSERT_TRUE(SeedShellFolders());
  EXPECT_EQ(ReadValue(kDesktopVersionKey, u"ProgramFilesDir"), u"C:\\Apps");
  // The program files folder is made from the value found, not from the default.
  EXPECT_TRUE(fs::is_directory(Drive("Apps")));
  EXPECT_FALSE(fs::exists(Drive("Program Files")));
}

TEST(ShellLinkFile, TheBytesOfALinkAndWhatIsNotOne) {
  ShellLink link;
  link.target = u"C:\\Program Files\\Vorlan\\vorlan.exe";
  link.showCommand = 3;
  link.description = u"Vorlan \u0109";
  std::string bytes;
  ASSERT_TRUE(FormatShellLink(link, &bytes));
  // The texts follow the header as UTF-16 without terminators: 34 units of target plus 8 of
  // description, which is 2 × 42 = 84 bytes.
  ASSERT_EQ(bytes.size(), sizeof(ShellLinkHeader) + 2 * (link.target.size() + 8));
  // After the signature, the header holds 16-bit little-endian values: version 1, show command 3,
  // target length 34 (0x22) and description length 8.
  EXPECT_EQ(bytes.substr(0, 12), std::string("VLNK\1\0\3\0\x22\0\x08\0", 12));
  ShellLink read;
  ASSERT_TRUE(ParseShellLink(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &read));
  EXPECT_EQ(read.target, link.target);
  EXPECT_EQ(read.showCommand, 3);
  EXPECT_EQ(read.description, link.description);

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a header cut short", bytes.substr(0, 11)},
      {"a text cut short", bytes.substr(0, bytes.size() - 1)},
      {"bytes after the texts", bytes + "x"},
      {"another signature", "VLNX" + bytes.substr(4)},
      {"another version", bytes.substr(0, 4) + "\2" + bytes.substr(5)},
      {"an empty target", std::string("VLNK\1\0\1\0\0\0\0\0", 12)},
      {"a NUL in the target", bytes.substr(0, 12) + std::string(2, '\0') + bytes.substr(14)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_FALSE(ParseShellLink(reinterpret_cast<const uint8_t*>(test.bytes.data()),
                                test.bytes.size(), &read));
  }
  link.target.clear();
  // A link with no target cannot be formatted.
  EXPECT_FALSE(FormatShellLink(link, &bytes));
}

// A link in the Games group is a menu entry of the desktop with the
// target's icon; deleting it takes both away, and the folders made for them.
TEST_F(ShellTest, ALinkUnderProgramsIsAMenuEntry) {
  ASSERT_TRUE(SeedShellFolders());
  WriteText(Drive("Program Files/Vorlan/vorlan.exe"), ProgramWithIcon());
  // Another program's file under icons must survive the delete below, which removes only what was
  // made for this link.
  WriteText(fs::path(data_) / "icons/keep.txt", "another program's");
  const char* path =
      "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Games\\Vorlan.lnk";
  ShellLink link;
  link.target = u"C:\\Program Files\\Vorlan\\vorlan.exe";
  link.description = link.target;
  ASSERT_TRUE(WriteShellLink(path, link));

  ShellLink read;
  ASSERT_TRUE(ReadShellLink(path, &read));
  EXPECT_EQ(read.target, link.target);
  // The entry name is built from the group folder and the link's name.
  EXPECT_EQ(GetShellLinkEntryName(Widen(path).c_str()), "vorlan-Games-Vorlan.desktop");
  std::string target = Drive("Program Files/Vorlan/vorlan.exe").string();
  std::string entry = ReadText(Applications() / "vorlan-Games-Vorlan.desktop");
  for (std::string line :
       {std::string("[Desktop Entry]\n"), std::string("\nType=Application\n"),
        std::string("\nName=Vorlan\n"), "\nExec=\"" + target + "\"\n",
        std::string("\nIcon=vorlan-Games-Vorlan\n"), std::string("\nCategories=Game;\n"),
        "\nX-Vorlan-Link=" +
            Drive("Documents and Settings/All Users/Start Menu/Programs/Games/Vorlan.lnk")
                .string() +
            "\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
  // The PNG goes into the 32x32 size folder, the size the group icon names.
  fs::path icon = fs::path(data_) / "icons/hicolor/32x32/apps/vorlan-Games-Vorlan.png";
  EXPECT_EQ(ReadText(icon), kPng);

  ASSERT_TRUE(DeleteShellLink(path));
  EXPECT_EQ(GetFileAttributes(path), kFileInvalidAttributes);
  // The applications and hicolor folders go too, because nothing else is in them.
  EXPECT_FALSE(fs::exists(Applications()));
  EXPECT_FALSE(fs::exists(fs::path(data_) / "icons/hicolor"));
  EXPECT_EQ(ReadText(fs::path(data_) / "icons/keep.txt"), "another program's");
  EXPECT_FALSE(DeleteShellLink(path));
  // A second delete finds no link and says so with the file-not-found error.
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
}

// An entry of that name that does not name the link is another's: it stays.
TEST_F(ShellTest, AnotherProgramsEntryIsLeftAlone) {
  ASSERT_TRUE(SeedShellFolders());
  const char* path =
      "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Games\\Vorlan.lnk";
  ShellLink link;
  link.target = u"C:\\vorlan.exe";
  ASSERT_TRUE(WriteShellLink(path, link));
  // X-Vorlan-Link names a link elsewhere, so this entry is not the one made for this link.
  std::string foreign = "[Desktop Entry]\nName=Vorlan\nX-Vorlan-Link=/elsewhere/Vorlan.lnk\n";
  WriteText(Applications() / "vorlan-Games-Vorlan.desktop", foreign);
  ASSERT_TRUE(DeleteShellLink(path));
  EXPECT_EQ(ReadText(Applications() / "vorlan-Games-Vorlan.desktop"), foreign);
}

TEST_F(ShellTest, WhatAMenuEntrySaysForOtherLinks) {
  ASSERT_TRUE(SeedShellFolders());
  ShellLink link;
  link.target = u"C:\\Pro$gram 100%\\a`b.exe";
  ASSERT_TRUE(CreateFolder("C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Tools"));
  ASSERT_TRUE(WriteShellLink(
      "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Tools\\A b.lnk", link));
  std::string entry = ReadText(Applications() / "vorlan-Tools-A_b.desktop");
  std::string host = Drive("").string();
  // Backslashes become '/', while '$' and '`' are escaped inside the quoted Exec argument and that
  // backslash is escaped again, which gives two in the file; '%' is doubled.
  EXPECT_NE(entry.find("\nExec=\"" + host + "Pro\\\\$gram 100%%/a\\\\`b.exe\"\n"),
            std::string::npos)
      << entry;
  // The menu name keeps the space, while the file name above has '_' in its place.
  EXPECT_NE(entry.find("\nName=A b\n"), std::string::npos);
  // No Categories line for the Tools folder. No Icon line either: the target file is never written
  // in this test.
  EXPECT_EQ(entry.find("Categories"), std::string::npos);
  EXPECT_EQ(entry.find("Icon="), std::string::npos);

  // Outside the Programs folder a link is a file and nothing more.
  ASSERT_TRUE(CreateFolder("C:\\Desktop"));
  ASSERT_TRUE(WriteShellLink("C:\\Desktop\\Vorlan.lnk", link));
  EXPECT_EQ(fs::directory_iterator(Applications())->path().filename(), "vorlan-Tools-A_b.desktop");
  // A link outside the Programs folder has no entry name.
  EXPECT_EQ(GetShellLinkEntryName(u"C:\\Desktop\\Vorlan.lnk"), "");
}

// The handheld's full-screen requests are kept per window, last one of each
// kind, and forgotten with the window.
TEST(ShellLayout, RequestsAreRecordedPerWindow) {
  WindowHandle first =
      CreateWindowOfClass(kStaticClassName, u"", kStylePopup, 0, 0, 10, 10, {}, 0, nullptr);
  WindowHandle second =
      CreateWindowOfClass(kStaticClassName, u"", kStylePopup, 0, 0, 10, 10, {}, 0, nullptr);
  ASSERT_TRUE(first && second);
  ShellLayoutRecord record;
  EXPECT_FALSE(GetShellLayoutRecord(first, &record));

  EXPECT_TRUE(InitFullScreenDialog(first, kFullScreenDoneButton | kFullScreenSize));
  EXPECT_TRUE(SetShellBars(first, kShellHideTaskBar));
  EXPECT_TRUE(SetShellBars(first, kShellShowTaskBar | kShellHideInputButton));
  EXPECT_TRUE(InitFullScreenDialog(second, kFullScreenNoMenuBar));
  ASSERT_TRUE(GetShellLayoutRecord(first, &record));
  EXPECT_EQ(record.dialogFlags, kFullScreenDoneButton | kFullScreenSize);
  EXPECT_EQ(record.bars, kShellShowTaskBar | kShellHideInputButton);
  // Three requests were made on the first window: one dialog request and two bar requests, of
  // which only the last is kept.
  EXPECT_EQ(record.requests, 3);
  ASSERT_TRUE(GetShellLayoutRecord(second, &record));
  EXPECT_EQ(record.dialogFlags, kFullScreenNoMenuBar);
  // The second window never set its bars, so they read back as 0.
  EXPECT_EQ(record.bars, 0u);

  DestroyWindow(first);
  EXPECT_FALSE(GetShellLayoutRecord(first, &record));
  // Once its window is destroyed, a record cannot be set again.
  EXPECT_FALSE(SetShellBars(first, kShellShowTaskBar));
  DestroyWindow(second);
}

}  // namespace
