// vorlan-device driven from the command line: a device is made, looked into
// and a program of it run; bad input gets one line and status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

class DeviceToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so pattern holds the real folder name afterwards; a
    // null result stops the test before folder_ is used.
    char pattern[] = "/tmp/device_tool_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The device folder is only named here; the create command in each test is what makes it.
    device_ = folder_ + "/handheld";
  }
  void TearDown() override { fs::remove_all(folder_); }

  ProgramRun Tool(const std::vector<std::string>& arguments) {
    // The scratch passed to RunProgram is folder_, so run.out and run.err are written beside the
    // device, not inside it.
    return RunProgram(VORLAN_DEVICE_TOOL, arguments, folder_);
  }

  std::string folder_;
  std::string device_;
};

TEST_F(DeviceToolTest, ADeviceIsMadeAndLookedInto) {
  // "never" for the answer time reads back below as 4294967295 (0xFFFFFFFF), and shx reads back as
  // ProcessorArchitecture 4.
  ProgramRun made = Tool({"create", device_, "--arch", "shx", "--helper", "--answer-ms", "never"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");

  ProgramRun top = Tool({"ls", device_});
  EXPECT_EQ(top.status, 0);
  // An exact match: a fresh device's root holds these four folders, in this order, each marked
  // <folder>.
  EXPECT_EQ(top.out,
            "  <folder>  My Documents\n  <folder>  Program Files\n  <folder>  Temp\n"
            "  <folder>  Windows\n");
  // The path is given in another case than the folder on disk, so lookups on the device must
  // ignore case.
  ProgramRun maker = Tool({"ls", device_, "\\PROGRAM FILES\\Qualen Software"});
  EXPECT_EQ(maker.status, 0);
  EXPECT_NE(maker.out.find("  zzrapi.dll\n"), std::string::npos) << maker.out;

  ProgramRun settings = Tool({"reg", device_, "HKLM\\Simulator"});
  EXPECT_EQ(settings.status, 0);
  EXPECT_EQ(settings.out,
            "[HKLM\\Simulator]\n  AnswerMilliseconds = 4294967295 (0xFFFFFFFF)\n"
            "  ProcessorArchitecture = 4 (0x00000004)\n");
  ProgramRun all = Tool({"reg", device_});
  EXPECT_NE(all.out.find("[HKLM\\System\\Explorer\\Shell Folders]\n"), std::string::npos);
  EXPECT_NE(all.out.find("  Programs = \"\\Windows\\Start Menu\\Programs\"\n"), std::string::npos);

  // The device's files are a plain folder under fs, so a file written there directly is what cat
  // must find, here again through a path in another case.
  std::ofstream(device_ + "/fs/My Documents/note.txt") << "a note\n";
  ProgramRun note = Tool({"cat", device_, "\\my documents\\NOTE.TXT"});
  EXPECT_EQ(note.status, 0);
  EXPECT_EQ(note.out, "a note\n");
}

TEST_F(DeviceToolTest, AProgramOfTheDeviceRunsWithItsFilesAndRegistry) {
  ASSERT_EQ(Tool({"create", device_}).status, 0);
  std::string program = device_ + "/fs/Program Files/probe.exe";
  // The script exits 9 if VORLAN_REGISTRY is not the device's registry.db, otherwise writes its
  // first argument under VORLAN_DRIVE_C and exits 3; a status of 3 shows the variable was set and
  // the program's status passed through.
  std::ofstream(program) << "#!/bin/sh\n"
                            "test \"$VORLAN_REGISTRY\" = \""
                         << device_
                         << "/registry.db\" || exit 9\n"
                            "echo \"$1\" > \"$VORLAN_DRIVE_C/My Documents/ran.txt\"\nexit 3\n";
  // Without the execute bit the script could not be run.
  fs::permissions(program, fs::perms::owner_all);
  ProgramRun run = Tool({"run", device_, "\\Program Files\\probe.exe", "hello"});
  EXPECT_EQ(run.status, 3);
  // ran.txt appearing under the device's fs folder shows that VORLAN_DRIVE_C pointed there.
  EXPECT_EQ(ReadWholeFile(device_ + "/fs/My Documents/ran.txt"), "hello\n");
}

// What vorlan-install put on the device goes with the device's uninstall,
// and leaves the device as it was.
TEST_F(DeviceToolTest, AProductIsUninstalledFromTheDevice) {
  // These are set in the test process itself and reach every later tool through environ, so the
  // install writes its desktop data, registry and drive C into the scratch folder.
  setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
  setenv("VORLAN_REGISTRY", (folder_ + "/registry.db").c_str(), 1);
  setenv("VORLAN_DRIVE_C", (folder_ + "/c").c_str(), 1);
  ASSERT_EQ(Tool({"create", device_, "--helper"}).status, 0);
  // The snapshot is the full registry dump plus the Program Files listing; the same pair is built
  // again after the uninstall and must match.
  std::string before = Tool({"reg", device_}).out + Tool({"ls", device_, "\\Program Files"}).out;
  // Set only for the install run, which finds the device through it.
  setenv("VORLAN_DEVICE", device_.c_str(), 1);
  ProgramRun installed = RunProgram(VORLAN_INSTALL_TOOL, {"--target", "handheld"}, folder_);
  unsetenv("VORLAN_DEVICE");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // Shows the install really reached the device's registry before the uninstall is tried.
  EXPECT_NE(Tool({"reg", device_, "HKLM\\Software\\Apps\\Vorlan"}).out.find("IsvFile"),
            std::string::npos);

  ProgramRun removed = Tool({"uninstall", device_, "Vorlan"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Vorlan has been uninstalled from the device.\n");
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(Tool({"reg", device_}).out + Tool({"ls", device_, "\\Program Files"}).out, before);
  EXPECT_FALSE(fs::exists(device_ + "/fs/Windows/Start Menu/Programs/Games/Vorlan.lnk"));
  // The Games folder stays although the shortcut in it is gone.
  EXPECT_TRUE(fs::is_directory(device_ + "/fs/Windows/Start Menu/Programs/Games"));

  // After the first uninstall the product is no longer on the device, so asking again is bad
  // input.
  ProgramRun again = Tool({"uninstall", device_, "Vorlan"});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(IsOneErrorLine(again, "vorlan-device")) << again.err;
}

TEST_F(DeviceToolTest, BadInputGetsOneLineAndStatusTwo) {
  // This device is what the "a second device in one folder" case runs into.
  ASSERT_EQ(Tool({"create", device_}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"nothing", {}},
      {"an unknown command", {"erase", device_}},
      {"a second device in one folder", {"create", device_}},
      {"an unknown processor", {"create", folder_ + "/b", "--arch", "x86"}},
      {"a bad answer time", {"create", folder_ + "/b", "--answer-ms", "soon"}},
      {"an unknown option", {"create", folder_ + "/b", "--colour"}},
      {"a folder that is no device", {"ls", folder_}},
      {"a missing path", {"ls", device_, "\\Nowhere"}},
      {"a path out of the device", {"cat", device_, "\\..\\..\\etc\\passwd"}},
      {"a missing key", {"reg", device_, "HKLM\\Nothing"}},
      {"a key without a root", {"reg", device_, "Software"}},
      {"a program that is not there", {"run", device_, "\\missing.exe"}},
      {"run without a program", {"run", device_}},
      {"uninstall without a product", {"uninstall", device_}},
      {"uninstall of a product the device lacks", {"uninstall", device_, "Vorlan"}},
  };
  // Each case runs on its own; SCOPED_TRACE names it in any failure.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ProgramRun run = Tool(test.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(IsOneErrorLine(run, "vorlan-device")) << run.err;
  }
  // Every case aimed at folder_/b failed, and none may leave that folder behind.
  EXPECT_FALSE(fs::exists(folder_ + "/b"));
}

}  // namespace
