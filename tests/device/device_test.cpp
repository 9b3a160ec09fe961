/*
 * Tests the host side of a simulated handheld and the small text formats around it. CreateDevice
 * builds a device folder with an fs tree, a registry file read through OpenRegistryStore, and,
 * when given, a helper copied into a maker folder; making a device again over the same folder is
 * refused. Separate tests cover processor names, the shortcut format of a length, a # and the
 * target, and the splitting of invoke input into terminated texts. The last test starts a device
 * program by path and through a shortcut and checks the environment it sees.
 */
#include "device/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/ce_rapi.h"
#include "platform/process.h"

namespace {

// Each test works in its own temporary folder, removed with everything in it afterwards. The
// device is made in the handheld subfolder, which does not exist until CreateDevice runs.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/device_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Device() const { return folder_ + "/handheld"; }

  std::string folder_;
};

TEST_F(DeviceTest, ANewDeviceHasTheHandheldsFoldersAndRegistry) {
  DeviceSettings settings{kCeProcessorMips, 250};
  // The helper's content is just three bytes here, and the device's copy must hold exactly those
  // bytes.
  std::vector<uint8_t> helper = {'E', 'L', 'F'};
  std::string reason;
  ASSERT_TRUE(CreateDevice(Device(), settings, &helper, &reason)) << reason;
  EXPECT_TRUE(IsDeviceFolder(Device()));
  for (const char* folder : {"Windows/Start Menu/Programs/Games", "Windows/StartUp", "My Documents",
                             "Temp", "Program Files/Qualen Software"}) {
    EXPECT_TRUE(std::filesystem::is_directory(Device() + "/fs/" + folder)) << folder;
  }
  std::ifstream copied(Device() + "/fs/Program Files/Qualen Software/zzrapi.dll");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "ELF");

  RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(Device()).c_str());
  ASSERT_NE(store, nullptr);
  // The settings stored at creation come back from the registry. Special folders are also read
  // from it, and folder number 99 gives an empty string.
  DeviceSettings read = ReadDeviceSettings(store);
  EXPECT_EQ(read.processorArchitecture, kCeProcessorMips);
  EXPECT_EQ(read.answerMilliseconds, 250u);
  EXPECT_EQ(DeviceSpecialFolder(store, kCeFolderPrograms), u"\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(DeviceSpecialFolder(store, kCeFolderStartup), u"\\Windows\\StartUp");
  EXPECT_EQ(DeviceSpecialFolder(store, 99), u"");
  // kAnswerNever survives being written and read back.
  ASSERT_TRUE(WriteDeviceSettings(store, DeviceSettings{kCeProcessorArm, kAnswerNever}));
  EXPECT_EQ(ReadDeviceSettings(store).answerMilliseconds, kAnswerNever);
  CloseRegistryStore(store);

  // Creating a device again over an existing one fails, with a reason that names the folder.
  EXPECT_FALSE(CreateDevice(Device(), settings, nullptr, &reason));
  EXPECT_EQ(reason, Device() + " already holds a device");
}

TEST_F(DeviceTest, WithoutTheHelperTheMakerFolderIsNotMade) {
  std::string reason;
  ASSERT_TRUE(CreateDevice(Device(), DefaultDeviceSettings(), nullptr, &reason)) << reason;
  EXPECT_FALSE(std::filesystem::exists(Device() + "/fs/Program Files/Qualen Software"));
  // The parent test folder and an empty path are not device folders.
  EXPECT_FALSE(IsDeviceFolder(folder_));
  EXPECT_FALSE(IsDeviceFolder(""));
}

// Names are lower case and map both ways, with unknown mapping to 0xFFFF. The number 0 is also
// named unknown. ARM in capitals and x86 are refused.
TEST(DeviceNamesTest, ProcessorsByName) {
  struct Case {
    const char* name;
    uint16_t architecture;
  } cases[] = {{"arm", 5}, {"mips", 1}, {"shx", 4}, {"ppc", 3}, {"unknown", 0xFFFF}};
  for (const Case& test : cases) {
    uint16_t architecture = 0;
    ASSERT_TRUE(ProcessorArchitectureFromName(test.name, &architecture)) << test.name;
    EXPECT_EQ(architecture, test.architecture);
    EXPECT_STREQ(ProcessorArchitectureName(test.architecture), test.name);
  }
  uint16_t architecture = 0;
  EXPECT_FALSE(ProcessorArchitectureFromName("ARM", &architecture));
  EXPECT_FALSE(ProcessorArchitectureFromName("x86", &architecture));
  EXPECT_STREQ(ProcessorArchitectureName(0), "unknown");
}

TEST(DeviceNamesTest, ShortcutsKeepTheirTarget) {
  std::u16string target = u"\"\\Program Files\\Vorlan\\vorlan.exe\"";
  std::string text = ShortcutText(target);
  EXPECT_EQ(text, "34#\"\\Program Files\\Vorlan\\vorlan.exe\"");
  std::u16string back;
  ASSERT_TRUE(ParseShortcutText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &back));
  EXPECT_EQ(back, target);

  // The number before # is the target's length in characters. Text after that many characters is
  // ignored, and too few characters fail. A missing number, a missing #, empty text, or a number
  // too large also fail.
  struct Case {
    const char* text;
    bool valid;
    const char16_t* target;
  } cases[] = {
      {"3#abc", true, u"abc"},  {"3#abcdef", true, u"abc"},  // the length bounds the target
      {"0#", true, u""},        {"4#abc", false, nullptr},   // shorter than it says
      {"#abc", false, nullptr}, {"3abc", false, nullptr},
      {"", false, nullptr},     {"9999999999#x", false, nullptr},
  };
  for (const Case& test : cases) {
    std::u16string found;
    bool valid = ParseShortcutText(reinterpret_cast<const uint8_t*>(test.text),
                                   std::char_traits<char>::length(test.text), &found);
    EXPECT_EQ(valid, test.valid) << test.text;
    if (test.valid) {
      EXPECT_EQ(found, test.target) << test.text;
    }
  }
}

// With a count of 2, the input must hold at least two zero-terminated texts made of whole UTF-16
// units. An unterminated second text, a single text, an odd trailing byte, or no input fail. Texts
// beyond the second are ignored, as the last check shows.
TEST(DeviceNamesTest, InvokeInputHoldsTextsWithTheirTerminators) {
  auto bytes = [](const std::u16string& units) {
    std::vector<uint8_t> out(units.size() * 2);
    std::memcpy(out.data(), units.data(), out.size());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    bool valid;
  } cases[] = {
      {"two texts", bytes(std::u16string(u"\\tmp\0\\dest\0", 11)), true},
      {"two empty texts", bytes(std::u16string(u"\0\0", 2)), true},
      {"the second unterminated", bytes(std::u16string(u"\\tmp\0\\dest", 10)), false},
      {"one text", bytes(std::u16string(u"\\tmp\0", 5)), false},
      {"an odd byte left over",
       [&] {
         auto odd = bytes(std::u16string(u"a\0b", 3));
         odd.push_back(0);
         return odd;
       }(),
       false},
      {"nothing", {}, false},
  };
  for (const Case& test : cases) {
    std::vector<std::u16string> texts;
    EXPECT_EQ(
        SplitInvokeTexts(test.input.data(), static_cast<uint32_t>(test.input.size()), 2, &texts),
        test.valid)
        << test.name;
  }
  std::vector<std::u16string> texts;
  std::vector<uint8_t> input = bytes(std::u16string(u"\\tmp\0\\dest\0extra", 17));
  ASSERT_TRUE(SplitInvokeTexts(input.data(), static_cast<uint32_t>(input.size()), 2, &texts));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"\\tmp", u"\\dest"}));
}

// A program of the device, reached through a shortcut, sees the device's
// file system and registry as its own.
TEST_F(DeviceTest, ProgramsRunWithTheDevicesFileSystemAndRegistry) {
  // The script prints the device's file folder and registry file, as it sees them through
  // VORLAN_DRIVE_C and VORLAN_REGISTRY, followed by its first argument. It is started once by a
  // path in different case and once through a shortcut whose name also differs in case; both runs
  // must see the same values.
  std::string reason;
  ASSERT_TRUE(CreateDevice(Device(), DefaultDeviceSettings(), nullptr, &reason)) << reason;
  std::string program = Device() + "/fs/Program Files/probe.exe";
  std::ofstream(program)
      << "#!/bin/sh\n"
         "echo \"$VORLAN_DRIVE_C $VORLAN_REGISTRY $1\" > \"$VORLAN_DRIVE_C/seen.txt\"\n";
  // owner_all makes the script executable, which it must be to start.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::ofstream(Device() + "/fs/Windows/Start Menu/Programs/Probe.lnk")
      << ShortcutText(u"\"\\Program Files\\probe.exe\"");

  for (const char16_t* path :
       {u"\\PROGRAM FILES\\PROBE.EXE", u"\\Windows\\Start Menu\\Programs\\probe.lnk"}) {
    // The output file is removed before each run, so a file from the previous run cannot pass the
    // check.
    std::filesystem::remove(Device() + "/fs/seen.txt");
    uint32_t process = StartDeviceProgram(Device(), path, {"play"});
    ASSERT_NE(process, 0u);
    EXPECT_EQ(WaitForProgram(process), 0);
    std::ifstream seen(Device() + "/fs/seen.txt");
    std::string line;
    std::getline(seen, line);
    EXPECT_EQ(line, Device() + "/fs " + Device() + "/registry.db play");
  }
  // A program that does not exist, or a path leading out of the device, starts nothing and returns
  // 0.
  EXPECT_EQ(StartDeviceProgram(Device(), u"\\missing.exe", {}), 0u);
  EXPECT_EQ(StartDeviceProgram(Device(), u"\\..\\escape.exe", {}), 0u);
}

}  // namespace
