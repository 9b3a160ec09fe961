// The device connection library as the setup meets it: loaded by the name
// rapi.dll, its functions found by name, talking to a simulated handheld
// made for each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/ce_rapi.h"
#include "device/device.h"
#include "engine/zz.h"
#include "platform/crossing.h"
#include "platform/encoding.h"
#include "platform/module.h"
#include "platform/process.h"

namespace {

// Every function of the library, found by name.
struct Rapi {
// Each entry of the function list becomes one pointer field of that entry's own function type,
// null until LoadRapi fills it; the same list drives the lookup in LoadRapi, so the fields and the
// lookups always match.
#define VORLAN_RAPI_MEMBER(result, name, parameters, arguments) name##Function name = nullptr;
  VORLAN_RAPI_FUNCTIONS(VORLAN_RAPI_MEMBER)
#undef VORLAN_RAPI_MEMBER
};

// Shared by every test in the program. LoadRapi treats a non-null value as already loaded and
// returns at once.
DynamicModule* library = nullptr;
// Filled by LoadRapi. The tests reach the library only through these pointers, never by linking to
// it.
Rapi rapi;

// Loads the library by the name the setup uses, then resolves each listed function by its exported
// name. The first missing name fails the current test, because ASSERT_NE returns from this void
// function.
void LoadRapi() {
  if (library) return;
  library = LoadModule("rapi.dll");
  ASSERT_NE(library, nullptr);
// For each entry: look the function up by its stringified name, cast it to its declared type, and
// name it in the failure message.
#define VORLAN_RAPI_FIND(result, name, parameters, arguments)                       \
  rapi.name = reinterpret_cast<name##Function>(FindModuleFunction(library, #name)); \
  ASSERT_NE(rapi.name, nullptr) << #name;
  VORLAN_RAPI_FUNCTIONS(VORLAN_RAPI_FIND)
#undef VORLAN_RAPI_FIND
}

// The folder holding the running test binary, found by reading the /proc/self/exe link. The helper
// library built beside the tests is read from here, so this needs a Linux-style proc file system.
std::string ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Opening at the end makes tellg the file's size, and seekg(0) goes back to read it all in one
// call. If the file cannot be opened, tellg gives -1, max clamps it to 0, and the result is empty;
// MakeDevice checks for that.
std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A handheld for one test, plugged in through VORLAN_DEVICE.
class RapiTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder from mkdtemp, which replaces the XXXXXX in pattern in place. The
  // device path inside it goes into the environment variable before any connection is made, so the
  // library looks for this test's device. The device folder itself exists only after MakeDevice.
  void SetUp() override {
    LoadRapi();
    char pattern[] = "/tmp/ce_rapi_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    device_ = folder_ + "/device";
    setenv(kDeviceVariable, device_.c_str(), 1);
  }
  // Ends the connection before the folder is deleted. The result is ignored because a test may
  // have ended the connection itself or never made one. Unsetting the variable and removing the
  // folder mean no later test sees this device.
  void TearDown() override {
    rapi.CeRapiUninit();
    unsetenv(kDeviceVariable);
    std::filesystem::remove_all(folder_);
  }

  // The helper file is read and checked even when withHelper is false, so it must sit beside the
  // test binary for every test. With withHelper false, CreateDevice gets a null pointer and
  // installs no helper.
  void MakeDevice(DeviceSettings settings = DefaultDeviceSettings(), bool withHelper = true) {
    std::vector<uint8_t> helper = ReadHost(ProgramFolder() + "/libzzrapi.so");
    ASSERT_FALSE(helper.empty());
    std::string reason;
    ASSERT_TRUE(CreateDevice(device_, settings, withHelper ? &helper : nullptr, &reason)) << reason;
  }

  // Initialises and waits for the answer as long as it takes.
  void Connect() {
    // The first field must be sizeof(RAPIINIT); WithoutADeviceNothingEverAnswers shows that a size
    // of 8 is refused. The call fills in the event used below.
    RAPIINIT init{sizeof(RAPIINIT), 0, -1};
    ASSERT_EQ(rapi.CeRapiInitEx(&init), kCeResultOk);
    // kWaitForever lets a device with an answer time slow the test without failing it. A device
    // that never answers would block here forever, so tests of that case wait with a short timeout
    // instead.
    ASSERT_EQ(WaitForCrossingEvent(CrossingEvent{init.heRapiInit}, kWaitForever),
              WaitResult::Signalled);
  }

  // The device's files live in its fs folder, so a relative host path written with / maps straight
  // onto a device path.
  std::string Host(const std::string& relative) { return device_ + "/fs/" + relative; }

  // Creates or truncates the file, writes every byte and closes it. The result is true only if the
  // open, a full-length write and the close all succeed. The handle is closed even after a failed
  // write, so no handle is left open.
  bool Write(const char16_t* path, const std::string& content) {
    CeHandle file = rapi.CeCreateFile(path, kCeGenericWrite, 0, nullptr, kCeCreateAlways, 0, 0);
    if (file == kCeInvalidHandle) return false;
    uint32_t done = 0;
    bool written = rapi.CeWriteFile(file, content.data(), static_cast<uint32_t>(content.size()),
                                    &done, nullptr) &&
                   done == content.size();
    return rapi.CeCloseHandle(file) && written;
  }

  // Returns the file's content, or "(missing)" when it cannot be opened. The buffer is sized from
  // the low part of the file size only, and the result is cut to the bytes the read reports.
  std::string Read(const char16_t* path) {
    CeHandle file = rapi.CeCreateFile(path, kCeGenericRead, 0, nullptr, kCeOpenExisting, 0, 0);
    if (file == kCeInvalidHandle) return "(missing)";
    uint32_t high = 0;
    std::string content(rapi.CeGetFileSize(file, &high), '\0');
    uint32_t done = 0;
    EXPECT_TRUE(rapi.CeReadFile(file, content.data(), static_cast<uint32_t>(content.size()), &done,
                                nullptr));
    rapi.CeCloseHandle(file);
    return content.substr(0, done);
  }

  // Calls a helper with texts, each with its terminator, in one local block.
  int32_t Invoke(const char16_t* dll, const char16_t* function,
                 const std::vector<std::u16string>& texts, std::u16string* output = nullptr) {
    // Texts are joined end to end, each followed by one zero unit. For example, {u"a", u"bc"}
    // gives a, 0, b, c, 0: five units, so size is 10 bytes. An empty list still sends a single
    // zero unit, so the block is never empty.
    std::u16string joined;
    for (const std::u16string& text : texts) joined += text + u'\0';
    if (joined.empty()) joined.push_back(u'\0');
    uint32_t size = static_cast<uint32_t>(joined.size() * 2);
    // The input is a local block because it is handed to the library with the call, and it is not
    // freed here afterwards.
    auto* input = static_cast<uint8_t*>(AllocateLocalBlock(size));
    std::memcpy(input, joined.data(), size);
    uint32_t outputSize = 0;
    uint8_t* out = nullptr;
    int32_t result = rapi.CeRapiInvoke(dll, function, size, input, &outputSize, &out, nullptr, 0);
    // outputSize counts bytes, so it is halved to get UTF-16 units. Trailing zero units are
    // stripped, so a reply of 1 plus its terminator compares equal to u"1".
    if (output) {
      output->assign(reinterpret_cast<const char16_t*>(out), outputSize / 2);
      while (!output->empty() && output->back() == 0) output->pop_back();
    }
    // The output block is freed whether or not the caller wanted the text. out stays null if the
    // library never writes it.
    FreeLocalBlock(out);
    return result;
  }

  std::string folder_;
  std::string device_;
};

// --- The connection ------------------------------------------------------------

TEST_F(RapiTest, ADeviceThatAnswersAtOnceIsThereWhenInitialisationReturns) {
  // With default settings the device answers at once, so the event is already signalled when
  // CeRapiInitEx returns and a zero wait is enough.
  MakeDevice();
  RAPIINIT init{sizeof(RAPIINIT), 0, -1};
  ASSERT_EQ(rapi.CeRapiInitEx(&init), kCeResultOk);
  EXPECT_EQ(init.hrRapiInit, kCeResultOk);
  EXPECT_EQ(WaitForCrossingEvent(CrossingEvent{init.heRapiInit}, 0), WaitResult::Signalled);
  // A new device always has \Windows, so reading its attributes proves the connection is working.
  EXPECT_NE(rapi.CeGetFileAttributes(u"\\Windows"), kCeInvalidAttributes);
  // A second initialisation while the first holds is refused, and leaves it.
  RAPIINIT again{sizeof(RAPIINIT), 0, 0};
  EXPECT_NE(rapi.CeRapiInitEx(&again), kCeResultOk);
  EXPECT_NE(rapi.CeGetFileAttributes(u"\\Windows"), kCeInvalidAttributes);
  // Each initialisation allows only one uninitialisation; the second has nothing left to end.
  EXPECT_EQ(rapi.CeRapiUninit(), kCeResultOk);
  EXPECT_NE(rapi.CeRapiUninit(), kCeResultOk);
}

TEST_F(RapiTest, ADeviceWithAnAnswerTimeAnswersAfterIt) {
  // The second setting is the answer time in milliseconds. Connect waits for it without a limit,
  // and the folder is then reported as a directory.
  MakeDevice(DeviceSettings{kCeProcessorArm, 40});
  Connect();
  EXPECT_EQ(rapi.CeGetFileAttributes(u"\\Windows"), kCeAttributeDirectory);
}

// In both cases initialisation itself reports success, but the event never becomes signalled
// within the short wait. Calls made meanwhile fail with the not-connected error.
TEST_F(RapiTest, WithoutADeviceNothingEverAnswers) {
  struct Case {
    const char* name;
    bool make;
    DeviceSettings settings;
  } cases[] = {
      {"nothing plugged in", false, {}},
      {"a device that never answers", true, {kCeProcessorArm, kAnswerNever}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The first case makes no device, so the variable points at a device folder that does not
    // exist.
    if (test.make) MakeDevice(test.settings);
    RAPIINIT init{sizeof(RAPIINIT), 0, -1};
    ASSERT_EQ(rapi.CeRapiInitEx(&init), kCeResultOk);
    EXPECT_EQ(WaitForCrossingEvent(CrossingEvent{init.heRapiInit}, 20), WaitResult::TimedOut);
    EXPECT_EQ(rapi.CeGetFileAttributes(u"\\Windows"), kCeInvalidAttributes);
    EXPECT_EQ(rapi.CeGetLastError(), kCeErrorDeviceNotConnected);
    EXPECT_EQ(rapi.CeRapiUninit(), kCeResultOk);
    // The blocking initialisation has nothing to wait for.
    EXPECT_NE(rapi.CeRapiInit(), kCeResultOk);
  }
  // A size other than sizeof(RAPIINIT) is refused with the invalid-argument result before any
  // connection is started.
  RAPIINIT wrongSize{8, 0, 0};
  EXPECT_EQ(rapi.CeRapiInitEx(&wrongSize), kCeResultInvalidArgument);
}

// --- Files -------------------------------------------------------------------------

TEST_F(RapiTest, FilesAreWrittenAndReadInsideTheDevice) {
  MakeDevice();
  Connect();
  // Making the same directory a second time fails and sets the already-exists error.
  ASSERT_TRUE(rapi.CeCreateDirectory(u"\\Program Files\\Vorlan", nullptr));
  EXPECT_FALSE(rapi.CeCreateDirectory(u"\\Program Files\\Vorlan", nullptr));
  EXPECT_EQ(rapi.CeGetLastError(), kErrorAlreadyExists);
  // Device paths ignore case: the file is written in lower case and read back in upper case. The
  // host file keeps the case of the folder as first made and the name as first written.
  ASSERT_TRUE(Write(u"\\program files\\vorlan\\Vorlan.exe", "0123456789"));
  EXPECT_TRUE(std::filesystem::exists(Host("Program Files/Vorlan/Vorlan.exe")));
  EXPECT_EQ(Read(u"\\PROGRAM FILES\\VORLAN\\VORLAN.EXE"), "0123456789");

  CeHandle file =
      rapi.CeCreateFile(u"\\Program Files\\Vorlan\\Vorlan.exe", kCeGenericRead | kCeGenericWrite, 0,
                        nullptr, kCeOpenExisting, 0, 0);
  ASSERT_NE(file, kCeInvalidHandle);
  // Seeking -3 from the end of the ten-byte file lands at 7. Seeking 4 from the start and then
  // setting the end there cuts the content to 0123.
  EXPECT_EQ(rapi.CeSetFilePointer(file, -3, nullptr, kCeFileEnd), 7u);
  int32_t high = 0;
  EXPECT_EQ(rapi.CeSetFilePointer(file, 4, &high, kCeFileBegin), 4u);
  ASSERT_TRUE(rapi.CeSetEndOfFile(file));
  // sizeHigh starts at 1, so the check proves the call overwrites it with 0.
  uint32_t sizeHigh = 1;
  EXPECT_EQ(rapi.CeGetFileSize(file, &sizeHigh), 4u);
  EXPECT_EQ(sizeHigh, 0u);
  // Only the last-write time is set. The low parts are compared after dividing by ten, so a
  // difference in the last decimal digit still passes.
  FILETIME written{0x12345678, 0x01C00000};
  ASSERT_TRUE(rapi.CeSetFileTime(file, nullptr, nullptr, &written));
  FILETIME creation{}, access{}, write{};
  ASSERT_TRUE(rapi.CeGetFileTime(file, &creation, &access, &write));
  EXPECT_EQ(write.dwHighDateTime, written.dwHighDateTime);
  EXPECT_EQ(write.dwLowDateTime / 10, written.dwLowDateTime / 10);
  EXPECT_TRUE(rapi.CeCloseHandle(file));
  // A handle can be closed only once; the second close fails with the invalid-handle error.
  EXPECT_FALSE(rapi.CeCloseHandle(file));
  EXPECT_EQ(rapi.CeGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(Read(u"\\Program Files\\Vorlan\\Vorlan.exe"), "0123");

  // A read-only file is overwritten once its attributes are cleared.
  ASSERT_TRUE(
      rapi.CeSetFileAttributes(u"\\Program Files\\Vorlan\\Vorlan.exe", kCeAttributeReadOnly));
  // While the read-only attribute is set, Write cannot open the file for writing. Setting the
  // attributes to 0 allows the write again.
  EXPECT_EQ(rapi.CeGetFileAttributes(u"\\Program Files\\Vorlan\\Vorlan.exe"), kCeAttributeReadOnly);
  EXPECT_FALSE(Write(u"\\Program Files\\Vorlan\\Vorlan.exe", "new"));
  ASSERT_TRUE(rapi.CeSetFileAttributes(u"\\Program Files\\Vorlan\\Vorlan.exe", 0));
  EXPECT_TRUE(Write(u"\\Program Files\\Vorlan\\Vorlan.exe", "new"));

  // With 1 as the last argument, an existing target makes the copy fail, as the second call shows.
  ASSERT_TRUE(rapi.CeCopyFile(u"\\Program Files\\Vorlan\\Vorlan.exe", u"\\Temp\\copy.exe", 1));
  EXPECT_FALSE(rapi.CeCopyFile(u"\\Program Files\\Vorlan\\Vorlan.exe", u"\\Temp\\copy.exe", 1));
  ASSERT_TRUE(rapi.CeMoveFile(u"\\Temp\\copy.exe", u"\\Temp\\moved.exe"));
  EXPECT_EQ(Read(u"\\Temp\\moved.exe"), "new");
  EXPECT_TRUE(rapi.CeDeleteFile(u"\\Temp\\moved.exe"));
  EXPECT_EQ(rapi.CeGetFileAttributes(u"\\Temp\\moved.exe"), kCeInvalidAttributes);
  // The folder still holds Vorlan.exe, so removing it fails with the not-empty error.
  EXPECT_FALSE(rapi.CeRemoveDirectory(u"\\Program Files\\Vorlan"));
  EXPECT_EQ(rapi.CeGetLastError(), kErrorDirectoryNotEmpty);
}

// The paths try to climb above the device root, climb out from a subfolder, use a drive letter, or
// use a network share. Every write must fail, and no file may appear in the test folder or the
// device folder.
TEST_F(RapiTest, PathsNeverLeaveTheDevice) {
  MakeDevice();
  Connect();
  for (const char16_t* path : {u"\\..\\outside.txt", u"\\Temp\\..\\..\\outside.txt",
                               u"C:\\outside.txt", u"\\\\server\\share\\outside.txt"}) {
    EXPECT_FALSE(Write(path, "escaped")) << Utf16ToUtf8(path);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/outside.txt"));
  EXPECT_FALSE(std::filesystem::exists(device_ + "/outside.txt"));
  EXPECT_FALSE(rapi.CeCreateDirectory(u"\\..\\made", nullptr));
  EXPECT_FALSE(std::filesystem::exists(device_ + "/made"));
}

TEST_F(RapiTest, FoldersAreListedOneByOneAndAllAtOnce) {
  MakeDevice();
  Connect();
  ASSERT_TRUE(Write(u"\\My Documents\\b.txt", "bb"));
  ASSERT_TRUE(Write(u"\\My Documents\\a.txt", "a"));
  ASSERT_TRUE(rapi.CeCreateDirectory(u"\\My Documents\\c", nullptr));

  CE_FIND_DATA found;
  // Listing is sorted by name, not by creation: b.txt was written first, yet a.txt comes first,
  // with its size of one byte.
  CeHandle search = rapi.CeFindFirstFile(u"\\My Documents\\*.*", &found);
  ASSERT_NE(search, kCeInvalidHandle);
  std::vector<std::string> names{Utf16ToUtf8(found.cFileName)};
  EXPECT_EQ(found.nFileSizeLow, 1u);
  while (rapi.CeFindNextFile(search, &found)) names.push_back(Utf16ToUtf8(found.cFileName));
  // The end of a listing is reported as a failed CeFindNextFile that sets the no-more-files error.
  EXPECT_EQ(rapi.CeGetLastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(rapi.CeFindClose(search));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c"}));

  uint32_t count = 0;
  CE_FIND_DATA* all = nullptr;
  // CeFindAllFiles returns one array that the caller frees with CeRapiFreeBuffer. *.txt matches
  // the two files, so all[1] is b.txt with its two bytes.
  ASSERT_TRUE(rapi.CeFindAllFiles(u"\\My Documents\\*.txt", 0, &count, &all));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Utf16ToUtf8(all[1].cFileName), "b.txt");
  EXPECT_EQ(all[1].nFileSizeLow, 2u);
  EXPECT_EQ(rapi.CeRapiFreeBuffer(all), kCeResultOk);
  // kCeFindFoldersOnly leaves only the folder c, marked as a directory.
  ASSERT_TRUE(rapi.CeFindAllFiles(u"\\My Documents\\*", kCeFindFoldersOnly, &count, &all));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(all[0].dwFileAttributes, kCeAttributeDirectory);
  rapi.CeRapiFreeBuffer(all);
  // No match is still a success, with a count of 0 and a null array. A folder that does not exist
  // makes the call fail.
  ASSERT_TRUE(rapi.CeFindAllFiles(u"\\My Documents\\*.none", 0, &count, &all));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(all, nullptr);
  EXPECT_FALSE(rapi.CeFindAllFiles(u"\\Missing\\*", 0, &count, &all));

  // CeFindFirstFile, unlike CeFindAllFiles, treats no match as a failure and sets the
  // file-not-found error.
  EXPECT_EQ(rapi.CeFindFirstFile(u"\\My Documents\\*.none", &found), kCeInvalidHandle);
  EXPECT_EQ(rapi.CeGetLastError(), kErrorFileNotFound);
}

TEST_F(RapiTest, TheStoreAndTheTemporaryFolder) {
  MakeDevice(DefaultDeviceSettings(), false);
  Connect();
  STORE_INFORMATION before{}, after{};
  ASSERT_TRUE(rapi.CeGetStoreInformation(&before));
  ASSERT_TRUE(Write(u"\\Temp\\thousand.bin", std::string(1000, 'x')));
  ASSERT_TRUE(rapi.CeGetStoreInformation(&after));
  EXPECT_EQ(before.dwStoreSize, after.dwStoreSize);
  // The free space drops by exactly the 1000 bytes written, while the total store size stays the
  // same.
  EXPECT_EQ(before.dwFreeSize - after.dwFreeSize, 1000u);

  char16_t path[kCeMaxPath];
  EXPECT_EQ(rapi.CeGetTempPath(kCeMaxPath, path), 6u);
  EXPECT_EQ(std::u16string(path), u"\\Temp\\");
  EXPECT_EQ(rapi.CeGetTempPath(3, path), 7u);
}

// --- Registry ----------------------------------------------------------------------

TEST_F(RapiTest, TheDevicesOwnRegistry) {
  MakeDevice();
  Connect();
  CeKey key = 0;
  uint32_t disposition = 0;
  // Creating a key that does not exist reports a new key. The second create, with the path in
  // different case, opens the same key.
  ASSERT_EQ(rapi.CeRegCreateKeyEx(kCeLocalMachine, u"SOFTWARE\\Qualen\\NLS", 0, nullptr, 0, 0,
                                  nullptr, &key, &disposition),
            0);
  EXPECT_EQ(disposition, kCeCreatedNewKey);
  std::u16string language = u"EO";
  // Value sizes are in bytes and include the terminator: EO is 2 units plus 1, times 2, which is 6
  // bytes.
  ASSERT_EQ(rapi.CeRegSetValueEx(key, u"Lang-Vorlan CE", 0, kCeRegistryString,
                                 reinterpret_cast<const uint8_t*>(language.c_str()),
                                 static_cast<uint32_t>((language.size() + 1) * 2)),
            0);
  uint8_t number[4] = {1, 0, 0, 0};
  ASSERT_EQ(rapi.CeRegSetValueEx(key, u"Opt-Vorlan CE", 0, kCeRegistryNumber, number, 4), 0);
  EXPECT_EQ(rapi.CeRegCloseKey(key), 0);
  // A key can be closed only once; the second close returns non-zero.
  EXPECT_NE(rapi.CeRegCloseKey(key), 0);

  ASSERT_EQ(rapi.CeRegCreateKeyEx(kCeLocalMachine, u"Software\\Qualen\\NLS", 0, nullptr, 0, 0,
                                  nullptr, &key, &disposition),
            0);
  EXPECT_EQ(disposition, kCeOpenedExistingKey);
  rapi.CeRegCloseKey(key);

  ASSERT_EQ(rapi.CeRegOpenKeyEx(kCeLocalMachine, u"software\\qualen\\nls", 0, 0, &key), 0);
  uint32_t type = 0;
  char16_t text[8];
  // A 2-byte buffer is too small for the 6-byte value. The call returns the more-data error and
  // sets size to the 6 bytes needed. Value names ignore case, like key paths.
  uint32_t size = 2;
  EXPECT_EQ(rapi.CeRegQueryValueEx(key, u"LANG-VORLAN CE", nullptr, &type,
                                   reinterpret_cast<uint8_t*>(text), &size),
            static_cast<int32_t>(kErrorMoreData));
  EXPECT_EQ(size, 6u);
  size = sizeof(text);
  ASSERT_EQ(rapi.CeRegQueryValueEx(key, u"Lang-Vorlan CE", nullptr, &type,
                                   reinterpret_cast<uint8_t*>(text), &size),
            0);
  EXPECT_EQ(type, kCeRegistryString);
  EXPECT_EQ(std::u16string(text), u"EO");

  // subkeys and values start at 9, so the checks prove the call writes them. The longest value
  // name is Lang-Vorlan CE, which is 14 units.
  uint32_t subkeys = 9, values = 9, longestName = 0;
  ASSERT_EQ(rapi.CeRegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                   &values, &longestName, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(longestName, 14u);
  char16_t name[32];
  uint32_t nameLength = 32;
  // Index 1 is Opt-Vorlan CE, the second of the two values. Once it is deleted, index 1 lies past
  // the end and the call returns the no-more-items error.
  ASSERT_EQ(rapi.CeRegEnumValue(key, 1, name, &nameLength, nullptr, &type, nullptr, nullptr), 0);
  EXPECT_EQ(std::u16string(name), u"Opt-Vorlan CE");
  EXPECT_EQ(type, kCeRegistryNumber);
  EXPECT_EQ(rapi.CeRegDeleteValue(key, u"Opt-Vorlan CE"), 0);
  nameLength = 32;
  EXPECT_EQ(rapi.CeRegEnumValue(key, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
            static_cast<int32_t>(kErrorNoMoreItems));
  rapi.CeRegCloseKey(key);

  ASSERT_EQ(rapi.CeRegOpenKeyEx(kCeLocalMachine, u"Software", 0, 0, &key), 0);
  nameLength = 32;
  std::vector<std::string> subkeyNames;
  // nameLength is reset to 32 before each call because the call replaces it with the name's
  // length. The loop stops at the first non-zero result. Apps comes from the device as made, and
  // Qualen from this test.
  for (uint32_t index = 0;
       rapi.CeRegEnumKeyEx(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) == 0;
       ++index, nameLength = 32)
    subkeyNames.push_back(Utf16ToUtf8(name));
  EXPECT_EQ(subkeyNames, (std::vector<std::string>{"Apps", "Qualen"}));
  rapi.CeRegCloseKey(key);

  // As on the handheld, a key goes with what lies below it.
  EXPECT_EQ(rapi.CeRegDeleteKey(kCeLocalMachine, u"Software\\Qualen"), 0);
  EXPECT_EQ(rapi.CeRegOpenKeyEx(kCeLocalMachine, u"Software\\Qualen\\NLS", 0, 0, &key),
            static_cast<int32_t>(kErrorFileNotFound));
  // This path is not in a new device's registry.
  EXPECT_EQ(rapi.CeRegOpenKeyEx(kCeLocalMachine, u"PMail\\Attachments", 0, 0, &key),
            static_cast<int32_t>(kErrorFileNotFound));
  // A root value the device does not know fails with the invalid-handle error rather than
  // not-found.
  EXPECT_EQ(rapi.CeRegOpenKeyEx(0x1234, u"Software", 0, 0, &key),
            static_cast<int32_t>(kErrorInvalidHandle));
}

// --- The machine -------------------------------------------------------------------

TEST_F(RapiTest, TheProcessorIsTheDevicesSetting) {
  // The settings are rewritten in the device's registry file while connected, and each
  // CeGetSystemInfo reports the new architecture at once, 0 included. The structure is first
  // filled with 0xFE, so the checks prove the architecture and wReserved are written.
  MakeDevice();
  Connect();
  RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(device_).c_str());
  ASSERT_NE(store, nullptr);
  for (uint16_t architecture :
       {kCeProcessorArm, kCeProcessorMips, kCeProcessorShx, kCeProcessorPowerPc, uint16_t{0}}) {
    ASSERT_TRUE(WriteDeviceSettings(store, DeviceSettings{architecture, 0}));
    SYSTEM_INFO info;
    std::memset(&info, 0xFE, sizeof(info));
    rapi.CeGetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, architecture);
    EXPECT_EQ(info.wReserved, 0);
  }
  CloseRegistryStore(store);
}

TEST_F(RapiTest, ScreenMemoryPowerAndVersion) {
  MakeDevice();
  Connect();
  EXPECT_EQ(rapi.CeGetSystemMetrics(0), 240);
  EXPECT_EQ(rapi.CeGetSystemMetrics(1), 320);
  EXPECT_EQ(rapi.CeGetDesktopDeviceCaps(12), 16);
  MEMORYSTATUS memory{};
  rapi.CeGlobalMemoryStatus(&memory);
  EXPECT_EQ(memory.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(memory.dwTotalPhys, memory.dwAvailPhys);
  SYSTEM_POWER_STATUS_EX power{};
  EXPECT_TRUE(rapi.CeGetSystemPowerStatusEx(&power, 1));
  EXPECT_EQ(power.ACLineStatus, 1);
  CEOSVERSIONINFO version{};
  // CeGetVersionEx fails until the size field holds the structure's size.
  EXPECT_FALSE(rapi.CeGetVersionEx(&version));
  version.dwOSVersionInfoSize = sizeof(version);
  EXPECT_TRUE(rapi.CeGetVersionEx(&version));
  EXPECT_EQ(version.dwMajorVersion, 3u);
  // Any password is accepted.
  EXPECT_TRUE(rapi.CeCheckPassword(const_cast<char16_t*>(u"anything")));
  // text starts as x, so the check proves CeGetWindowText writes an empty string when asked about
  // window 0.
  char16_t text[8] = u"x";
  EXPECT_EQ(rapi.CeGetWindow(0, 0), 0u);
  EXPECT_EQ(rapi.CeGetWindowText(0, text, 8), 0);
  EXPECT_EQ(text[0], 0);
}

TEST_F(RapiTest, SpecialFoldersAndShortcuts) {
  MakeDevice();
  Connect();
  char16_t path[kCeMaxPath];
  // The return is the length without the terminator: \Windows\Start Menu\Programs is 28
  // characters. A 10-character buffer, or an unknown folder number such as 42, gives 0.
  EXPECT_EQ(rapi.CeGetSpecialFolderPath(kCeFolderPrograms, kCeMaxPath, path), 28u);
  EXPECT_EQ(std::u16string(path), u"\\Windows\\Start Menu\\Programs");
  EXPECT_GT(rapi.CeGetSpecialFolderPath(kCeFolderStartup, kCeMaxPath, path), 0u);
  EXPECT_EQ(std::u16string(path), u"\\Windows\\StartUp");
  EXPECT_EQ(rapi.CeGetSpecialFolderPath(kCeFolderPrograms, 10, path), 0u);
  EXPECT_EQ(rapi.CeGetSpecialFolderPath(42, kCeMaxPath, path), 0u);

  char16_t shortcut[] = u"\\Windows\\Start Menu\\Programs\\Games\\Vorlan.lnk";
  char16_t target[] = u"\"\\Program Files\\Vorlan\\vorlan.exe\"";
  // An older shortcut is written first to show that CeSHCreateShortcut replaces it. The file holds
  // the target's length, a #, and the target; the quoted path is 34 characters.
  ASSERT_TRUE(Write(shortcut, "an older shortcut"));
  EXPECT_NE(rapi.CeSHCreateShortcut(shortcut, target), 0u);
  std::ifstream file(Host("Windows/Start Menu/Programs/Games/Vorlan.lnk"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
            "34#\"\\Program Files\\Vorlan\\vorlan.exe\"");
  char16_t back[kCeMaxPath];
  ASSERT_TRUE(rapi.CeSHGetShortcutTarget(shortcut, back, kCeMaxPath));
  EXPECT_EQ(std::u16string(back), target);
  // Five characters cannot hold the 34-character target, so reading it back fails.
  EXPECT_FALSE(rapi.CeSHGetShortcutTarget(shortcut, back, 5));
}

TEST_F(RapiTest, ProgramsOfTheDeviceRunWithItsFilesAndRegistry) {
  MakeDevice();
  Connect();
  // The program is a shell script that writes its first argument into Temp through VORLAN_DRIVE_C.
  // Reading \Temp\ran.txt through the library then shows that the argument arrived and that the
  // script saw the device's files.
  ASSERT_TRUE(Write(u"\\Program Files\\probe.exe",
                    "#!/bin/sh\necho \"$1\" > \"$VORLAN_DRIVE_C/Temp/ran.txt\"\n"));
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(rapi.CeCreateProcess(u"\\Program Files\\probe.exe", u"with an argument", nullptr,
                                   nullptr, 0, 0, nullptr, nullptr, nullptr, &process));
  EXPECT_EQ(WaitForProgram(process.dwProcessId), 0);
  EXPECT_EQ(Read(u"\\Temp\\ran.txt"), "with an argument\n");
  // A program that does not exist is not started.
  EXPECT_FALSE(rapi.CeCreateProcess(u"\\Program Files\\none.exe", nullptr, nullptr, nullptr, 0, 0,
                                    nullptr, nullptr, nullptr, &process));
}

TEST_F(RapiTest, TheDeviceKeepsNoDatabases) {
  MakeDevice();
  Connect();
  // Finding the first database fails with the no-more-items error. Finding all succeeds with a
  // count of 0; count starts at 7 to prove it is written. Creating a database is not implemented.
  EXPECT_EQ(rapi.CeFindFirstDatabase(0), kCeInvalidHandle);
  EXPECT_EQ(rapi.CeGetLastError(), kErrorNoMoreItems);
  uint16_t count = 7;
  CEDB_FIND_DATA* found = nullptr;
  EXPECT_TRUE(rapi.CeFindAllDatabases(0, 0, &count, &found));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rapi.CeCreateDatabaseEx(nullptr, nullptr), 0u);
  EXPECT_EQ(rapi.CeGetLastError(), kErrorCallNotImplemented);
}

// --- Helpers on the device -----------------------------------------------------------

constexpr char16_t kHelper[] = u"\\Program Files\\Qualen Software\\zzrapi.dll";

TEST_F(RapiTest, TheHelperAnswersItsVersion) {
  MakeDevice();
  Connect();
  std::u16string version;
  // The helper placed by MakeDevice at kHelper answers with its version as UTF-16 text.
  EXPECT_EQ(Invoke(kHelper, u"GetZZRAPIVersion", {u""}, &version), 0);
  EXPECT_EQ(version, u"1");
}

// The setup's compressed transfer: a packed block written to a temporary
// file, then expanded into place by the helper, which removes the file.
TEST_F(RapiTest, TheHelperExpandsPackedFilesIntoPlace) {
  MakeDevice();
  Connect();
  // The numbers repeat every 97 lines, giving about 100000 bytes of repetitive text to pack.
  std::string original;
  for (int k = 0; original.size() < 100000; ++k)
    original += "line " + std::to_string(k % 97) + "\n";
  uint8_t* block = nullptr;
  uint32_t blockSize = 0;
  ASSERT_TRUE(
      PackBlock(original.data(), static_cast<uint32_t>(original.size()), &block, &blockSize));
  // The packed block goes to a temporary file at the device root; the helper deletes it after
  // expanding.
  std::u16string temporary = u"\\This File Is Safe To Delete (#1234)";
  ASSERT_TRUE(Write(temporary.c_str(), std::string(block, block + blockSize)));
  ReleaseBlock(block);
  ASSERT_TRUE(rapi.CeCreateDirectory(u"\\Program Files\\Vorlan", nullptr));
  // The destination already exists and is read-only, so the helper must replace a read-only file.
  ASSERT_TRUE(Write(u"\\Program Files\\Vorlan\\vorlan.exe", "old"));
  ASSERT_TRUE(
      rapi.CeSetFileAttributes(u"\\Program Files\\Vorlan\\vorlan.exe", kCeAttributeReadOnly));

  // The packed file comes first, then the destination.
  EXPECT_EQ(Invoke(kHelper, u"DecompressFile", {temporary, u"\\Program Files\\Vorlan\\vorlan.exe"}),
            0);
  EXPECT_EQ(Read(u"\\Program Files\\Vorlan\\vorlan.exe"), original);
  EXPECT_EQ(rapi.CeGetFileAttributes(temporary.c_str()), kCeInvalidAttributes);
}

TEST_F(RapiTest, TheHelperRefusesWhatItCannotExpand) {
  MakeDevice();
  Connect();
  // A file that is not a valid packed block, used as the damaged input.
  ASSERT_TRUE(Write(u"\\Temp\\bad.zz", "\x10\0\0\0not packed at all"));
  ASSERT_TRUE(Write(u"\\Temp\\dest.txt", "kept"));
  struct Case {
    const char* name;
    std::vector<std::u16string> texts;
  } cases[] = {
      {"a damaged block", {u"\\Temp\\bad.zz", u"\\Temp\\dest.txt"}},
      {"a missing file", {u"\\Temp\\missing.zz", u"\\Temp\\dest.txt"}},
      {"one text only", {u"\\Temp\\bad.zz"}},
      {"a path out of the device", {u"\\..\\..\\bad.zz", u"\\Temp\\dest.txt"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_NE(Invoke(kHelper, u"DecompressFile", test.texts), 0);
    // Every refusal leaves the destination's content as it was.
    EXPECT_EQ(Read(u"\\Temp\\dest.txt"), "kept");
  }
  // After the failures the damaged input file is still there; only a successful expansion removes
  // it.
  EXPECT_NE(rapi.CeGetFileAttributes(u"\\Temp\\bad.zz"), kCeInvalidAttributes);
}

TEST_F(RapiTest, InvokingWhatIsNotThereFailsAndStillFreesTheInput) {
  MakeDevice(DefaultDeviceSettings(), false);
  Connect();
  // With no helper installed, the call fails. The helper is then copied in by hand: an unknown
  // function name fails, and the known one answers. Each Invoke hands over a fresh input block.
  EXPECT_NE(Invoke(kHelper, u"GetZZRAPIVersion", {u""}), 0);
  ASSERT_TRUE(rapi.CeCreateDirectory(u"\\Program Files\\Qualen Software", nullptr));
  std::vector<uint8_t> helper = ReadHost(ProgramFolder() + "/libzzrapi.so");
  ASSERT_TRUE(Write(kHelper, std::string(helper.begin(), helper.end())));
  EXPECT_NE(Invoke(kHelper, u"NoSuchFunction", {u""}), 0);
  std::u16string version;
  EXPECT_EQ(Invoke(kHelper, u"GetZZRAPIVersion", {u""}, &version), 0);
  EXPECT_EQ(version, u"1");
}

}  // namespace
