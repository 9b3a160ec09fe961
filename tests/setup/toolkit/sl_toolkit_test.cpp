// The toolkit's operations on the desktop of a scratch home and on simulated
// handhelds reached through the device library beside this program.
#include "setup/toolkit/sl_toolkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/shell.h"
#include "setup/toolkit/sl_internal.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

// One call of the progress callback. The defaulted == lets whole sequences of reports be compared
// with EXPECT_EQ.
struct Report {
  int32_t kind;
  int32_t percent;
  std::string path;
  bool operator==(const Report&) const = default;
};

// A function-local static, so the vector exists before the first callback. SetUp clears it for
// each test.
std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}

// The callback given to SetProgressCallback. Every test registers it with 1008, so each call must
// hand that value back unchanged. The path is narrowed so reports compare as std::string.
void Record(int32_t kind, int32_t percent, const string& path, int32_t value) {
  EXPECT_EQ(value, 1008);
  Reports().push_back({kind, percent, path.Narrow()});
}

// Renders each entry as "kind path", with " | value" added for deleteval. kinds is indexed by
// entry.kind, so its order has to follow the kind values.
std::vector<std::string> Described(const UninstallLog& log) {
  std::vector<std::string> lines;
  for (const LogEntry& entry : log.Entries()) {
    static const char* kinds[] = {"deletedir", "deletefile", "deletekey", "deleteval", "apphook"};
    std::string line = std::string(kinds[entry.kind]) + " " + entry.path.Narrow();
    if (entry.kind == deleteval) line += " | " + std::string(entry.value.Narrow());
    lines.push_back(line);
  }
  return lines;
}

// The fixture provides a scratch home whose drive C maps to home_.driveC. It also holds at most
// one device toolkit and its connection, released in TearDown.
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeScratchHome("sl_toolkit_test");
    Traced().clear();
    Reports().clear();
    previous_ = SetDebugTraceSink(CollectTrace);
  }
  void TearDown() override {
    // The toolkit is deleted before the connection it was built on is closed. STUB_HOOK_LOG is
    // unset so later tests do not append to a file inside a removed home.
    if (device_) MEM_DELETE(device_);
    if (connection_) CloseRapi(connection_);
    SetDebugTraceSink(previous_);
    unsetenv("STUB_HOOK_LOG");
    RemoveScratchHome(home_);
  }

  // Host maps a path on drive C, and DeviceHost a path on the handheld, to host files. Both take
  // forward-slash relative paths.
  std::string Host(const std::string& path) const { return home_.driveC + "/" + path; }
  std::string DeviceHost(const std::string& path) const { return folder_ + "/fs/" + path; }

  // A handheld with the settings, plugged in and connected; helper: a
  // library beside this program that lies on it as zzrapi.dll.
  SetupToolkit* Device(DeviceSettings settings = DeviceSettings{kCeProcessorArm, 0},
                       const char* helper = nullptr) {
    // Call this at most once per test: TearDown frees only the last toolkit and connection. The
    // toolkit is made with MEM_NEW so that MEM_DELETE can free it.
    folder_ = PlugDevice(home_.folder + "/device", settings, helper);
    connection_ = ConnectRapi(2000);
    EXPECT_NE(connection_, nullptr);
    device_ = MEM_NEW(SetupToolkit, "SETUPTOOLKIT", nullptr, kTargetDevice, connection_);
    return device_;
  }

  // The files of the device's root other than its standard folders: the
  // packed files a failed expansion leaves.
  std::vector<std::string> DeviceTemporaries() {
    // Keeps only names that begin with the prefix, so the packed files a failed expansion leaves
    // can be counted.
    std::vector<std::string> found;
    for (const std::string& name : Tree(folder_ + "/fs"))
      if (name.rfind("This File Is Safe To Delete", 0) == 0) found.push_back(name);
    return found;
  }

  ScratchHome home_;
  std::string folder_;
  RapiConnection* connection_ = nullptr;
  SetupToolkit* device_ = nullptr;
  DebugTraceSink previous_ = nullptr;
};

TEST_F(ToolkitTest, DesktopFoldersComeFromTheShellsValues) {
  // A desktop toolkit takes its folders from the scratch home's shell values. Index 5 names no
  // folder and gives an empty string, the processor is "native", and there is no helper, so the
  // version is 0.
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  EXPECT_STREQ(desktop.GetFolder(FOLDER_ROOT).Narrow(), "C:\\");
  EXPECT_STREQ(desktop.GetFolder(FOLDER_PROGRAMFILES).Narrow(), "C:\\Program Files");
  EXPECT_STREQ(desktop.GetFolder(FOLDER_MAKER).Narrow(), "C:\\Program Files\\Qualen Software");
  EXPECT_STREQ(desktop.GetFolder(FOLDER_PROGRAMS).Narrow(),
               "C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
  EXPECT_STREQ(desktop.GetFolder(FOLDER_STARTUP).Narrow(),
               "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup");
  EXPECT_STREQ(desktop.GetFolder(5).Narrow(), "");
  EXPECT_STREQ(desktop.ProcessorKind().Narrow(), "native");
  EXPECT_EQ(desktop.HelperVersion(), 0);
}

// The shell never overwrites a value that is there; a value that does not
// name a place on drive C counts as none, and an empty one leaves paths to
// start at the drive's root.
TEST_F(ToolkitTest, DesktopFolderValuesAreTakenAsTheyAreWhenSound) {
  struct Case {
    const char* value;
    const char* programFiles;
    const char* maker;
  } cases[] = {
      {"C:\\Apps\\", "C:\\Apps", "C:\\Apps\\Qualen Software"},
      {"D:\\Elsewhere", "", "\\Qualen Software"},
      {"C:\\..\\..\\etc", "", "\\Qualen Software"},
      {"", "", "\\Qualen Software"},
  };
  // Each case overwrites ProgramFilesDir and then builds a fresh toolkit, so the toolkit sees the
  // new value. A trailing backslash is dropped. A value on another drive, or one that climbs out
  // of C, gives an empty folder, and the maker folder then hangs off an empty root.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    RegistryKey key;
    ASSERT_EQ(CreateRegistryKey(kRegistryLocalMachine, kDesktopVersionKey, &key), kErrorSuccess);
    std::u16string value = Widen(test.value);
    // The size is in bytes and includes the terminator: "C:\Apps\" is 8 UTF-16 units, so (8 + 1) *
    // 2 = 18.
    SetRegistryValue(key, u"ProgramFilesDir", RegistryValueType::String, value.c_str(),
                     static_cast<uint32_t>((value.size() + 1) * 2));
    CloseRegistryKey(key);
    SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
    EXPECT_STREQ(desktop.GetFolder(FOLDER_PROGRAMFILES).Narrow(), test.programFiles);
    EXPECT_STREQ(desktop.GetFolder(FOLDER_MAKER).Narrow(), test.maker);
  }
}

TEST_F(ToolkitTest, DeviceFoldersAndProcessor) {
  SetupToolkit* device = Device(DeviceSettings{kCeProcessorArm, 0});
  EXPECT_STREQ(device->GetFolder(FOLDER_ROOT).Narrow(), "\\");
  EXPECT_STREQ(device->GetFolder(FOLDER_PROGRAMFILES).Narrow(), "\\Program Files");
  EXPECT_STREQ(device->GetFolder(FOLDER_MAKER).Narrow(), "\\Program Files\\Qualen Software");
  EXPECT_STREQ(device->GetFolder(FOLDER_PROGRAMS).Narrow(), "\\Windows\\Start Menu\\Programs");
  EXPECT_STREQ(device->GetFolder(FOLDER_STARTUP).Narrow(), "\\Windows\\StartUp");

  struct Case {
    const char* topDir;  // null: missing
    const char* programFiles;
  } folders[] = {
      {"", "\\Program Files"}, {"Storage Card", "\\Storage Card"}, {"..\\..", "\\Program Files"}};
  // TopDir is rewritten before each fresh toolkit. An empty value keeps the default, "Storage
  // Card" becomes the programs folder, and a climbing value falls back to the default.
  for (const Case& test : folders) {
    SCOPED_TRACE(test.topDir);
    ASSERT_TRUE(CreateRegistryKeyOn(connection_, RegistryRoot::LocalMachine, "PMail\\Attachments"));
    ASSERT_TRUE(WriteRegistryString(connection_, RegistryRoot::LocalMachine, "PMail\\Attachments",
                                    "TopDir", test.topDir));
    SetupToolkit fresh(nullptr, kTargetDevice, connection_);
    EXPECT_STREQ(fresh.GetFolder(FOLDER_PROGRAMFILES).Narrow(), test.programFiles);
  }

  struct Processor {
    uint16_t architecture;
    const char* kind;
  } processors[] = {{kCeProcessorArm, "arm"}, {kCeProcessorMips, "mips"},
                    {kCeProcessorShx, "shx"}, {kCeProcessorPowerPc, "ppc"},
                    {0, "unknown"},           {kCeProcessorUnknown, "unknown"}};
  for (const Processor& test : processors) {
    SCOPED_TRACE(test.kind);
    // The architecture is rewritten straight into the device's registry file, and a fresh toolkit
    // reads it. Both 0 and kCeProcessorUnknown map to "unknown".
    RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(folder_).c_str());
    ASSERT_TRUE(WriteDeviceSettings(store, DeviceSettings{test.architecture, 0}));
    CloseRegistryStore(store);
    SetupToolkit fresh(nullptr, kTargetDevice, connection_);
    EXPECT_STREQ(fresh.ProcessorKind().Narrow(), test.kind);
  }
}

// Folders that are there already are logged as well; only the missing ones
// are made, each after the log file names it.
TEST_F(ToolkitTest, AFolderChainThatPartlyExists) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  // The maker folder holds the log: made by openjournal, it is entered and
  // the file written straight away.
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  // Right after openjournal, the log's only entry is the maker folder, and the file on disk
  // already holds the same.
  std::vector<std::string> logged = {"deletedir C:\\Program Files\\Qualen Software"};
  EXPECT_EQ(Described(desktop.Log()), logged);
  UninstallLog onDisk;
  ASSERT_TRUE(ReadLogFile(nullptr, desktop.LogPath(), &onDisk));
  EXPECT_EQ(Described(onDisk), logged);
  // With AboveOnly, every folder above the last component is made, but file.dat itself is not.
  // Program Files is logged although it existed, and the entries follow the chain from the top
  // down.
  ASSERT_TRUE(desktop.createfolders("C:\\Program Files\\Vorlan\\Data\\file.dat",
                                    Including::AboveOnly, Creation::Create));
  logged = {"deletedir C:\\Program Files\\Qualen Software", "deletedir C:\\Program Files",
            "deletedir C:\\Program Files\\Vorlan", "deletedir C:\\Program Files\\Vorlan\\Data"};
  EXPECT_EQ(Described(desktop.Log()), logged);
  EXPECT_TRUE(fs::is_directory(Host("Program Files/Vorlan/Data")));
  EXPECT_FALSE(fs::exists(Host("Program Files/Vorlan/Data/file.dat")));
  ASSERT_TRUE(ReadLogFile(nullptr, desktop.LogPath(), &onDisk));
  EXPECT_EQ(Described(onDisk), logged);
  // The log is clean after a Create run, because it was saved before the folders were made.
  EXPECT_FALSE(desktop.LogIsDirty());

  // Only logging: nothing is made, and the file waits for the next save.
  ASSERT_TRUE(desktop.createfolders("C:\\Later\\Folder", Including::Itself, Creation::LogOnly));
  EXPECT_FALSE(fs::exists(Host("Later")));
  EXPECT_TRUE(desktop.LogIsDirty());
  EXPECT_EQ(desktop.Log().Count(), 6u);
  // A path that climbs above the drive's root is refused.
  EXPECT_FALSE(desktop.createfolders("C:\\..\\outside", Including::Itself, Creation::Create));
}

TEST_F(ToolkitTest, TheGamesValuesAreRecordedWithTheirKeyChainAndNothingIsWritten) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  std::vector<std::string> before = DumpRegistry();
  // The value is only recorded for removal: the registry dump is unchanged. The key chain is
  // logged from the top down before the value.
  desktop.deletevalonuninstall(RegistryRoot::CurrentUser, "Software\\Qualen\\Vorlan", "Settings");
  EXPECT_EQ(Described(desktop.Log()),
            (std::vector<std::string>{
                "deletedir C:\\Program Files\\Qualen Software", "deletekey HKCU\\Software",
                "deletekey HKCU\\Software\\Qualen", "deletekey HKCU\\Software\\Qualen\\Vorlan",
                "deleteval HKCU\\Software\\Qualen\\Vorlan | Settings"}));
  EXPECT_EQ(DumpRegistry(), before);
  EXPECT_TRUE(desktop.LogIsDirty());
  // Recording the same value again adds nothing, so the count stays at 5.
  desktop.deletevalonuninstall(RegistryRoot::CurrentUser, "Software\\Qualen\\Vorlan", "Settings");
  EXPECT_EQ(desktop.Log().Count(), 5u);
}

TEST_F(ToolkitTest, StringsAreWrittenAfterTheirKeysAndValueAreLogged) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  // The value is written, and the file on disk lists each key of its chain before the value. The
  // log keeps the spelling passed to setstring.
  ASSERT_TRUE(desktop.setstring(RegistryRoot::LocalMachine, "SOFTWARE\\Qualen\\NLS",
                                "Lang-Vorlan CE", "EO"));
  std::vector<std::string> registry = DumpRegistry();
  EXPECT_NE(std::find(registry.begin(), registry.end(),
                      "HKLM\\Software\\Qualen\\NLS: Lang-Vorlan CE = \"EO\""),
            registry.end());
  UninstallLog onDisk;
  ASSERT_TRUE(ReadLogFile(nullptr, desktop.LogPath(), &onDisk));
  EXPECT_EQ(Described(onDisk),
            (std::vector<std::string>{
                "deletedir C:\\Program Files\\Qualen Software", "deletekey HKLM\\SOFTWARE",
                "deletekey HKLM\\SOFTWARE\\Qualen", "deletekey HKLM\\SOFTWARE\\Qualen\\NLS",
                "deleteval HKLM\\SOFTWARE\\Qualen\\NLS | Lang-Vorlan CE"}));
  // A value that cannot be written is a failure, not a success.
  EXPECT_FALSE(desktop.setstring(RegistryRoot::LocalMachine, "SOFTWARE\\Qualen\\NLS",
                                 std::string(20000, 'v').c_str(), "x"));
}

TEST_F(ToolkitTest, TheLanguageChoiceIsRecordedOnTheDesktopAndCopiedToTheHandheld) {
  RegistryKey key;
  ASSERT_EQ(CreateRegistryKey(kRegistryLocalMachine, "Software\\Qualen\\NLS", &key), kErrorSuccess);
  // The sizes count the terminator in UTF-16: "EO" is (2 + 1) * 2 = 6 bytes and "EN,EO" is (5 + 1)
  // * 2 = 12.
  SetRegistryValue(key, u"Lang-Vorlan CE", RegistryValueType::String, u"EO", 6);
  SetRegistryValue(key, u"Opt-Vorlan CE", RegistryValueType::String, u"EN,EO", 12);
  CloseRegistryKey(key);

  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  std::vector<std::string> before = DumpRegistry();
  // On the desktop the choice already lies in the registry, so nothing changes and both values are
  // only logged for removal.
  ASSERT_TRUE(desktop.registerlanguage("Vorlan CE"));
  EXPECT_EQ(DumpRegistry(), before);
  EXPECT_TRUE(desktop.Log().Has(deleteval, "HKLM\\SOFTWARE\\Qualen\\NLS", "Lang-Vorlan CE"));
  EXPECT_TRUE(desktop.Log().Has(deleteval, "HKLM\\SOFTWARE\\Qualen\\NLS", "Opt-Vorlan CE"));

  SetupToolkit* device = Device();
  ASSERT_TRUE(device->openjournal("Vorlan"));
  // On the handheld, both desktop values must then appear in the device's registry.
  ASSERT_TRUE(device->registerlanguage("Vorlan CE"));
  std::vector<std::string> copied = DumpDeviceRegistry(folder_);
  for (const char* line : {"HKLM\\Software\\Qualen\\NLS: Lang-Vorlan CE = \"EO\"",
                           "HKLM\\Software\\Qualen\\NLS: Opt-Vorlan CE = \"EN,EO\""})
    EXPECT_NE(std::find(copied.begin(), copied.end(), line), copied.end()) << line;
}

// Progress for a 100000-byte file from 5 to 95: 5, then after each piece of
// 32768 bytes, then 95 at the end.
TEST_F(ToolkitTest, WritingReportsItsProgressPieceByPiece) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  desktop.SetProgressCallback(Record, 1008);
  std::vector<uint8_t> data = Filler(100000);
  ASSERT_TRUE(desktop.writefile("C:\\file.bin", data.data(), 100000, 5, 95));
  std::vector<Report> expected;
  // With 32768-byte pieces, the step is 5 + 90 * written / 100000, cut toward zero: 32768 gives
  // 34, 65536 gives 63, and 98304 gives 93. The final 95 is reported at the end.
  for (int32_t percent : {5, 34, 63, 93, 95})
    expected.push_back({STATUS_INSTALLING, percent, "C:\\file.bin"});
  EXPECT_EQ(Reports(), expected);
  EXPECT_EQ(ReadBytes(Host("file.bin")), data);

  Reports().clear();
  // A start of -1 turns reporting off entirely, but the file is still written whole.
  ASSERT_TRUE(desktop.writefile("C:\\quiet.bin", data.data(), 100000, -1, 95));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(ReadBytes(Host("quiet.bin")), data);
}

// A read-only file in the way is replaced; a folder in the way is a failure
// with the trace line that names the file.
TEST_F(ToolkitTest, WhatIsInTheWayOfAFile) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  WriteText(Host("locked.txt"), "old and locked");
  // The existing file is made read-only, so the write must replace it anyway.
  chmod(Host("locked.txt").c_str(), 0444);
  ASSERT_TRUE(desktop.writefile("C:\\locked.txt", "new", 3, -1, -1));
  EXPECT_EQ(ReadText(Host("locked.txt")), "new");

  fs::create_directories(Host("folder.txt"));
  EXPECT_FALSE(desktop.writefile("C:\\folder.txt", "new", 3, -1, -1));
  // The earlier successful write traced nothing, so the folder's failure is the only line.
  EXPECT_EQ(Traced(),
            (std::vector<std::string>{"setuplib: writefile failed to create C:\\folder.txt\n"}));
  // A path that climbs out of drive C fails, and nothing is written beside the scratch home.
  EXPECT_FALSE(desktop.writefile("C:\\..\\outside.txt", "new", 3, -1, -1));
  EXPECT_FALSE(fs::exists(home_.folder + "/outside.txt"));
}

TEST_F(ToolkitTest, AnEntryIsFoundBySlashesOrBackslashesAndLoggedBeforeItIsWritten) {
  std::vector<uint8_t> game = Filler(70000, 3);
  std::vector<uint8_t> bytes = StoredArchive({{"native/vorlan.exe", game}});
  ZIPFILE payload(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  // Backslashes, a leading backslash, a different case and forward slashes all find the one stored
  // entry. Installing the same target three times logs its file only once, leaving four entries.
  for (const char* name : {"native\\vorlan.exe", "\\NATIVE\\vorlan.exe", "native/vorlan.exe"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(
        desktop.installfile("C:\\Program Files\\Vorlan\\vorlan.exe", &payload, name, 5, 95));
    EXPECT_EQ(ReadBytes(Host("Program Files/Vorlan/vorlan.exe")), game);
  }
  EXPECT_EQ(Described(desktop.Log()),
            (std::vector<std::string>{"deletedir C:\\Program Files\\Qualen Software",
                                      "deletedir C:\\Program Files",
                                      "deletedir C:\\Program Files\\Vorlan",
                                      "deletefile C:\\Program Files\\Vorlan\\vorlan.exe"}));
  Traced().clear();
  // The error code is cleared first, so the file-not-found code can only come from the failed
  // lookup. The log count stays at 4.
  SetLastErrorCode(0);
  EXPECT_FALSE(
      desktop.installfile("C:\\Program Files\\Vorlan\\x.exe", &payload, "mips\\vorlan.exe", 5, 95));
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
  EXPECT_EQ(Traced(),
            (std::vector<std::string>{"setuplib: installfile failed to find mips\\vorlan.exe\n"}));
  EXPECT_EQ(desktop.Log().Count(), 4u);
}

// When the log cannot be saved, the change it would cover is not made.
TEST_F(ToolkitTest, NoChangeWithoutALogThatCoversIt) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  std::string log = Host("Program Files/Qualen Software/Uninstall Log for Vorlan.txt");
  // A folder now stands where the log file was, so saving the log fails.
  fs::remove(log);
  fs::create_directories(log);
  // Both changes are refused before they are made: no folder is created, and the key setstring
  // would write does not exist afterwards.
  EXPECT_FALSE(desktop.createfolders("C:\\Games\\Vorlan", Including::Itself, Creation::Create));
  EXPECT_FALSE(fs::exists(Host("Games")));
  EXPECT_FALSE(desktop.setstring(RegistryRoot::CurrentUser, "Software\\Qualen", "X", "y"));
  RegistryKey key;
  EXPECT_NE(OpenRegistryKey(kRegistryCurrentUser, "Software\\Qualen", &key), kErrorSuccess);
  // Rewriting fails the same way, and the log stays dirty.
  EXPECT_FALSE(desktop.RewriteLog());
  EXPECT_TRUE(desktop.LogIsDirty());
}

TEST_F(ToolkitTest, AShortcutReplacesWhatIsThere) {
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  ASSERT_TRUE(desktop.openjournal("Vorlan"));
  std::string link =
      "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Games\\Vorlan.lnk";
  WriteText(Host("Documents and Settings/All Users/Start Menu/Programs/Games/Vorlan.lnk"), "old");
  chmod(Host("Documents and Settings/All Users/Start Menu/Programs/Games/Vorlan.lnk").c_str(),
        0444);
  // The read-only link already there is replaced. The description equals the target, and the show
  // command is 1.
  ASSERT_TRUE(desktop.linkfile(link.c_str(), "C:\\Program Files\\Vorlan\\vorlan.exe"));
  ShellLink read;
  ASSERT_TRUE(ReadShellLink(link.c_str(), &read));
  EXPECT_EQ(read.target, u"C:\\Program Files\\Vorlan\\vorlan.exe");
  EXPECT_EQ(read.description, read.target);
  EXPECT_EQ(read.showCommand, 1);
  EXPECT_TRUE(desktop.Log().Has(deletefile, link.c_str()));

  SetupToolkit* device = Device();
  ASSERT_TRUE(device->openjournal("Vorlan"));
  WriteText(DeviceHost("Windows/Start Menu/Programs/Games/Vorlan.lnk"), "old");
  ASSERT_TRUE(device->linkfile("\\Windows\\Start Menu\\Programs\\Games\\Vorlan.lnk",
                               "\\Program Files\\Vorlan\\vorlan.exe"));
  std::string quoted = "\"\\Program Files\\Vorlan\\vorlan.exe\"";
  // On the handheld the link is text: the length of the quoted target, "#", then the quoted
  // target. Here the quoted target is 34 characters, so the file starts "34#".
  EXPECT_EQ(ReadText(DeviceHost("Windows/Start Menu/Programs/Games/Vorlan.lnk")),
            std::to_string(quoted.size()) + "#" + quoted);
  // The creation fails, and the last trace line names the link that could not be made.
  EXPECT_FALSE(desktop.linkfile("C:\\Elsewhere\\x.lnk", "D:\\x.exe"));
  EXPECT_EQ(Traced().back(), "setuplib: linkfile failed to create C:\\Elsewhere\\x.lnk\n");
}

// Files up to 5120 bytes go plainly; larger ones go packed when the helper
// answers, and are expanded in place on the device.
TEST_F(ToolkitTest, LargerFilesGoPackedToAHandheldWhoseHelperAnswers) {
  // libzzrapi.so answers version 1. 5120 bytes goes plainly, while 5121 and 100000 go packed. Each
  // time the device copy must match and no packed file may be left behind.
  SetupToolkit* device = Device(DeviceSettings{kCeProcessorArm, 0}, "libzzrapi.so");
  EXPECT_EQ(device->HelperVersion(), 1);
  for (uint32_t size : {5120u, 5121u, 100000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data = Filler(size, size);
    ASSERT_TRUE(device->writefile("\\Program Files\\file.bin", data.data(), size, 5, 95));
    EXPECT_EQ(ReadBytes(DeviceHost("Program Files/file.bin")), data);
    EXPECT_TRUE(DeviceTemporaries().empty());
  }
}

// A helper that cannot expand: the file goes again plainly, the packed one
// stays where it was put, and the helper is not used again.
TEST_F(ToolkitTest, AFailedExpansionFallsBackToAPlainTransfer) {
  // This library answers its version, but its DecompressFile always fails. The small file never
  // tries packing. The large one leaves one packed file, is sent again plainly, and sets the
  // helper version to 0. A third write adds no packed file.
  SetupToolkit* device = Device(DeviceSettings{kCeProcessorArm, 0}, "libstub_v1.so");
  std::vector<uint8_t> small = Filler(5120, 1), large = Filler(5121, 2);
  ASSERT_TRUE(device->writefile("\\small.bin", small.data(), 5120, 5, 95));
  EXPECT_TRUE(DeviceTemporaries().empty());
  ASSERT_TRUE(device->writefile("\\large.bin", large.data(), 5121, 5, 95));
  EXPECT_EQ(ReadBytes(DeviceHost("large.bin")), large);
  EXPECT_EQ(DeviceTemporaries().size(), 1u);
  EXPECT_EQ(device->HelperVersion(), 0);
  ASSERT_TRUE(device->writefile("\\again.bin", large.data(), 5121, 5, 95));
  EXPECT_EQ(DeviceTemporaries().size(), 1u);
}

// A helper that answers "0", or none at all: every file goes plainly, and
// the helper is asked once.
TEST_F(ToolkitTest, AHelperAnsweringZeroIsAskedOnce) {
  std::string questions = home_.folder + "/questions.txt";
  // The variable is set before Device, so each version question the library is asked adds a line
  // to questions.txt.
  setenv("STUB_HOOK_LOG", questions.c_str(), 1);
  SetupToolkit* device = Device(DeviceSettings{kCeProcessorArm, 0}, "libstub_v0.so");
  std::vector<uint8_t> large = Filler(9000);
  for (const char* path : {"\\one.bin", "\\two.bin"})
    ASSERT_TRUE(device->writefile(path, large.data(), 9000, 5, 95));
  EXPECT_TRUE(DeviceTemporaries().empty());
  // Two 9000-byte writes leave one line, so the helper was asked only once, and its "0" means
  // nothing went packed.
  EXPECT_EQ(ReadText(questions), "GetZZRAPIVersion\n");
}

TEST_F(ToolkitTest, WithoutAHelperFilesGoPlainly) {
  // With no helper on the device, the version is 0 and a 9000-byte file is sent plainly.
  SetupToolkit* device = Device();
  EXPECT_EQ(device->HelperVersion(), 0);
  std::vector<uint8_t> large = Filler(9000);
  ASSERT_TRUE(device->writefile("\\one.bin", large.data(), 9000, 5, 95));
  EXPECT_EQ(ReadBytes(DeviceHost("one.bin")), large);
}

// An uninstaller that answers a version above 1 stays; one that answers 1,
// or nothing, is replaced by the payload's.
TEST_F(ToolkitTest, FinalizeKeepsANewerUninstaller) {
  std::vector<uint8_t> ours = Filler(4000, 9);
  std::vector<uint8_t> bytes = StoredArchive({{"native/uninstaller.dll", ours}});
  ZIPFILE payload(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  struct Case {
    const char* present;  // a library beside this program, or null
    bool kept;
  } cases[] = {{"libstub_v2.so", true}, {"libstub_v1.so", false}, {nullptr, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.present ? test.present : "none");
    // Each case removes the uninstaller and the log first, so every run starts from the same
    // state.
    std::string uninstaller = Host("Program Files/Qualen Software/uninstaller.dll");
    fs::remove(uninstaller);
    fs::remove(Host("Program Files/Qualen Software/Uninstall Log for Vorlan.txt"));
    std::vector<uint8_t> present;
    if (test.present) {
      present = ReadBytes(ProgramFolder() + "/" + test.present);
      // The library's bytes are written through a string built from the byte range, so zero bytes
      // are kept.
      WriteText(uninstaller, std::string(present.begin(), present.end()));
    }
    SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
    desktop.SetProgressCallback(Record, 1008);
    ASSERT_TRUE(desktop.openjournal("Vorlan"));
    desktop.deletevalonuninstall(RegistryRoot::CurrentUser, "Software\\Qualen\\Vorlan", "Settings");
    Reports().clear();
    // The library built to answer 2 is kept, while the one answering 1, or no file at all, is
    // replaced by the payload's copy. The progress runs from saving at 0 to finishing at 100.
    ASSERT_TRUE(desktop.finalize(&payload, "native\\uninstaller.dll", 2, 95, 100));
    EXPECT_EQ(ReadBytes(uninstaller), test.kept ? present : ours);
    EXPECT_FALSE(desktop.LogIsDirty());
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().front(), (Report{STATUS_SAVINGUNINSTALL, 0, ""}));
    EXPECT_EQ(Reports().back(), (Report{STATUS_FINISHING, 100, ""}));
    // The uninstaller itself is not logged for deletion, and the uninstall key named after the
    // game is created.
    EXPECT_FALSE(
        desktop.Log().Has(deletefile, "C:\\Program Files\\Qualen Software\\uninstaller.dll"));
    RegistryKey key;
    EXPECT_EQ(OpenRegistryKey(kRegistryLocalMachine,
                              (std::string(kDesktopUninstallKey) + "\\Vorlan").c_str(), &key),
              kErrorSuccess);
    CloseRegistryKey(key);
  }
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  Traced().clear();
  // A name missing from the payload makes finalize fail, with a single trace line naming the
  // entry.
  EXPECT_FALSE(desktop.finalize(&payload, "arm\\uninstaller.dll", 2, 95, 100));
  EXPECT_EQ(
      Traced(),
      (std::vector<std::string>{"setuplib: could not find arm\\uninstaller.dll for finalize\n"}));
}

TEST_F(ToolkitTest, InvokeCallsALibraryOfTheTarget) {
  // The library answering version 1 is copied to C:\Lib\stub.dll on the scratch drive.
  WriteText(Host("Lib/stub.dll"), ReadText(ProgramFolder() + "/libstub_v1.so"));
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  string output;
  EXPECT_TRUE(desktop.Invoke("C:\\Lib\\stub.dll", "GetUninstallVersion", "", &output));
  EXPECT_STREQ(output.Narrow(), "1");
  EXPECT_FALSE(desktop.Invoke("C:\\Lib\\stub.dll", "NoSuchFunction", "", &output));
  EXPECT_FALSE(desktop.Invoke("C:\\Lib\\missing.dll", "GetUninstallVersion", "", &output));
  // The checks above cover an unknown function and a missing library, and each returns false.
  // Output is checked only after the last call, and must be empty.
  EXPECT_STREQ(output.Narrow(), "");
}

}  // namespace
