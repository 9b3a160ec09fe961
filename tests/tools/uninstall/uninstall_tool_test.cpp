// vorlan-uninstall run as a user would: the list of products, an uninstall
// of what vorlan-install put on the desktop, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell.h"
#include "run_program.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

class UninstallToolTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = MakeScratchHome("uninstall_tool_test"); }
  void TearDown() override { RemoveScratchHome(home_); }

  // Runs either tool in the scratch home, then reopens the registry store so this process sees
  // what the tool wrote.
  ProgramRun Run(const char* tool, const std::vector<std::string>& arguments) {
    ProgramRun run = RunProgram(tool, arguments, home_.folder);
    SelectDefaultRegistryStore(home_.registry.c_str());
    return run;
  }

  // Makes an uninstall entry for the product holding only an UninstallString with the given
  // command.
  void Register(const char* product, const char* command) {
    RegistryKey key;
    std::string path = std::string(kDesktopUninstallKey) + "\\" + product;
    // A failed ASSERT only returns from Register; the test itself goes on.
    ASSERT_EQ(CreateRegistryKey(kRegistryLocalMachine, path.c_str(), &key), kErrorSuccess);
    std::u16string text = Widen(command);
    // The size is in bytes and counts the terminator: a 3-character command gives (3 + 1) * 2 = 8.
    SetRegistryValue(key, u"UninstallString", RegistryValueType::String, text.c_str(),
                     static_cast<uint32_t>((text.size() + 1) * 2));
    CloseRegistryKey(key);
  }

  // One list of drive C files, data files prefixed "data/" and registry lines, so a single
  // comparison covers all three.
  std::vector<std::string> State() {
    std::vector<std::string> state = Tree(home_.driveC);
    for (const std::string& name : Tree(home_.data)) state.push_back("data/" + name);
    for (const std::string& line : DumpRegistry()) state.push_back(line);
    return state;
  }

  ScratchHome home_;
};

// The list shows the desktop's products; the uninstall leaves the desktop
// as it was before the install, the desktop's own shell folders and keys
// included.
TEST_F(UninstallToolTest, WhatVorlanInstallMadeGoesAgain) {
  // Before the install there is nothing to list, and the empty list still exits 0.
  ProgramRun list = Run(VORLAN_UNINSTALL_TOOL, {});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "");
  std::vector<std::string> before = State();
  ASSERT_FALSE(before.empty());

  ASSERT_EQ(Run(VORLAN_INSTALL_TOOL, {}).status, 0);
  // A second entry shows that the uninstall removes only its own product's key.
  Register("Other", "rundll32 \"C:\\Other\\other.dll\",Uninstall Other");
  list = Run(VORLAN_UNINSTALL_TOOL, {});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "Other\nVorlan\n");

  ProgramRun run = Run(VORLAN_UNINSTALL_TOOL, {"Vorlan"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Vorlan has been uninstalled.\n");
  EXPECT_EQ(run.err, "");
  RegistryKey other;
  ASSERT_EQ(OpenRegistryKey(kRegistryLocalMachine,
                            (std::string(kDesktopUninstallKey) + "\\Other").c_str(), &other),
            kErrorSuccess);
  // Other is removed by hand so that State can match the snapshot taken before any install.
  CloseRegistryKey(other);
  DeleteRegistryKey(kRegistryLocalMachine, (std::string(kDesktopUninstallKey) + "\\Other").c_str());
  EXPECT_EQ(State(), before);
}

TEST_F(UninstallToolTest, WhatCannotBeUninstalled) {
  SeedShellFolders();
  Register("Garbled", "uninstall everything");
  Register("Elsewhere", "rundll32 \"D:\\uninstaller.dll\",Uninstall Elsewhere");
  Register("Missing", "rundll32 \"C:\\Gone\\uninstaller.dll\",Uninstall Missing");
  // Unlike Missing, the library named in the NoExport command exists on drive C.
  WriteText(home_.driveC + "/Lib/stub.dll", ReadText(STUB_LIBRARY));
  Register("NoExport", "rundll32 \"C:\\Lib\\stub.dll\",Uninstall NoExport");
  // Status 2 for bad usage (an unknown product, a name with a backslash, two names, an option);
  // status 1 for a registered product whose command cannot be carried out.
  struct Case {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"Unknown"}, 2}, {{"Two\\Keys"}, 2}, {{"a", "b"}, 2},  {{"--all"}, 2},
      {{"Garbled"}, 1}, {{"Elsewhere"}, 1}, {{"Missing"}, 1}, {{"NoExport"}, 1},
  };
  for (const Case& test : cases) {
    // Traced by the first argument, which tells the cases apart.
    SCOPED_TRACE(test.arguments.front());
    ProgramRun run = Run(VORLAN_UNINSTALL_TOOL, test.arguments);
    EXPECT_EQ(run.status, test.status);
    EXPECT_TRUE(IsOneErrorLine(run, "vorlan-uninstall")) << run.err;
  }
}

}  // namespace
