// vorlan-install run as a user would: the status lines it prints, the end
// it reports and its exit status, the language stored, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

class InstallToolTest : public ::testing::Test {
 protected:
  // MakeScratchHome gives each test its own home; RemoveScratchHome removes it after the test.
  void SetUp() override { home_ = MakeScratchHome("install_tool_test"); }
  void TearDown() override { RemoveScratchHome(home_); }

  ProgramRun Install(const std::vector<std::string>& arguments) {
    // The tool's run.out and run.err land in the scratch home's folder.
    ProgramRun run = RunProgram(VORLAN_INSTALL_TOOL, arguments, home_.folder);
    // What the tool wrote, seen afresh.
    SelectDefaultRegistryStore(home_.registry.c_str());
    return run;
  }

  // Maps a path on drive C, written with forward slashes, to the host file under home_.driveC.
  std::string Host(const std::string& path) const { return home_.driveC + "/" + path; }

  ScratchHome home_;
};

// The closing message of a successful install in English, checked at the very end of standard
// output.
const char kSucceeded[] =
    "Vorlan has been installed successfully!\n\nTo play, just click the Vorlan icon in the Games "
    "folder.\n";

TEST_F(InstallToolTest, ADesktopInstallPrintsTheWizardsStatusLines) {
  ProgramRun run = Install({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = Lines(run.out);
  // More than ten lines guards the front() and find checks below against an almost empty output.
  ASSERT_GT(lines.size(), 10u);
  // The first status line is about the uninstall information, at 0%, before any file is installed.
  EXPECT_EQ(lines.front(), "Saving uninstall information: 0% complete");
  for (const char* line :
       {"Installing vorlan.exe: 5% complete", "Installing vorlan.exe: 42% complete",
        "Installing vorlan.exe: 95% complete", "Installing uninstaller.dll: 100% complete",
        "Finishing setup: 100% complete"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  // The last status line is followed directly by the success message, with nothing between them.
  EXPECT_TRUE(EndsWith(run.out, std::string("Finishing setup: 100% complete\n") + kSucceeded));
  // A line is printed when it says something new.
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
  EXPECT_TRUE(fs::exists(Host("Program Files/Vorlan/vorlan.exe")));
  // A desktop install also makes a menu entry in the scratch data folder.
  EXPECT_TRUE(fs::exists(home_.data + "/applications/vorlan-Games-Vorlan.desktop"));
  std::vector<std::string> registry = DumpRegistry();
  // Dump lines read key, a colon, value name, an equals sign and the value; without --language the
  // stored language is EN.
  EXPECT_NE(std::find(registry.begin(), registry.end(),
                      "HKLM\\Software\\Qualen\\NLS: Lang-Vorlan CE = \"EN\""),
            registry.end());
}

// The language chosen is stored for the game, and the install speaks it.
TEST_F(InstallToolTest, AnInstallInEsperanto) {
  ProgramRun run = Install({"--language", "eo"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The status lines are translated too, not only the closing message.
  EXPECT_EQ(Lines(run.out).front(), "Registranta malinstalajn informojn: 0% kompleta");
  EXPECT_TRUE(EndsWith(run.out,
                       "La instalado de Vorlan sukcesis!\n\nPor ludi, nur klaku la Vorlan menueron "
                       "sub la \"Games\" dosieron.\n"));
  std::vector<std::string> registry = DumpRegistry();
  EXPECT_NE(std::find(registry.begin(), registry.end(),
                      "HKLM\\Software\\Qualen\\NLS: Lang-Vorlan CE = \"EO\""),
            registry.end());
}

TEST_F(InstallToolTest, AFailureEndsWithItsReasonAndStatusOne) {
  // A folder where vorlan.exe must be written makes that file's install fail.
  fs::create_directories(Host("Program Files/Vorlan/vorlan.exe"));
  ProgramRun run = Install({"--target", "desktop"});
  // A failed install exits 1 and gives its reason at the end of standard output; the path in it is
  // the Windows form on C:.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(EndsWith(run.out,
                       "An error was encountered while installing Vorlan.\n\nSetup was unable to "
                       "install the file C:\\Program Files\\Vorlan\\vorlan.exe. The disk may be "
                       "full, or an existing copy of the file may be in use.\n\nFor assistance, "
                       "please contact support@qualen-software.example.\n"))
      << run.out;
}

TEST_F(InstallToolTest, BothTargetsWithAHandheldPluggedIn) {
  // PlugDevice makes an ARM device in the scratch folder and returns its folder; the fs paths
  // below lie inside it.
  std::string device = PlugDevice(home_.folder + "/device", DeviceSettings{kCeProcessorArm, 0});
  ProgramRun run = Install({"--target", "both"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(Host("Program Files/Vorlan/vorlan.exe")));
  EXPECT_TRUE(fs::exists(device + "/fs/Program Files/Vorlan/vorlan.exe"));
  // A handheld install also puts the Vorlan shortcut in the device's Games folder.
  EXPECT_TRUE(fs::exists(device + "/fs/Windows/Start Menu/Programs/Games/Vorlan.lnk"));
}

// Without a handheld that answers, nothing is installed: not even the
// language choice is stored.
TEST_F(InstallToolTest, NoHandheldNoInstall) {
  // Both targets that need a handheld must fail alike; each run must leave drive C and the data
  // folder empty before the next one.
  for (const char* target : {"handheld", "both"}) {
    SCOPED_TRACE(target);
    ProgramRun run = Install({"--target", target, "--language", "eo"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsOneErrorLine(run, "vorlan-install")) << run.err;
    // The reason goes to standard error as one line, while standard output stays empty.
    EXPECT_NE(run.err.find("no handheld answers"), std::string::npos);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Tree(home_.driveC), std::vector<std::string>{});
    EXPECT_EQ(Tree(home_.data), std::vector<std::string>{});
  }
  std::vector<std::string> registry = DumpRegistry();
  // Only the three root keys remain, so neither run stored the "EO" choice.
  EXPECT_EQ(registry, (std::vector<std::string>{"HKCR", "HKCU", "HKLM"}));
}

TEST_F(InstallToolTest, BadInputGetsOneLineAndStatusTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"an unknown target", {"--target", "laptop"}},
      {"an unknown language", {"--language", "fr"}},
      {"a target without its value", {"--target"}},
      {"an unknown option", {"--colour", "red"}},
      {"a stray argument", {"desktop"}},
  };
  // Bad input is refused with status 2 before anything is printed on standard output.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ProgramRun run = Install(test.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(IsOneErrorLine(run, "vorlan-install")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // None of the refused runs wrote anything to drive C.
  EXPECT_EQ(Tree(home_.driveC), std::vector<std::string>{});
  // --help is no error: status 0, and the usage starts standard output.
  ProgramRun help = Install({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: vorlan-install", 0), 0u);
}

}  // namespace
