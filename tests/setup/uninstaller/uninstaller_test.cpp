// uninstaller.dll loaded from a target as its callers load it: the desktop's
// uninstall command, the handheld's uninstall, and the setup's questions.
#include "setup/uninstaller/uninstaller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crossing.h"
#include "platform/shell.h"
#include "setup/toolkit/sl_internal.h"
#include "setup/toolkit/sl_toolkit.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

// The maker folder, relative to either drive C's host folder or a device's file root; the
// uninstaller and its log are placed there.
constexpr char kMaker[] = "Program Files/Qualen Software";

class UninstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = MakeScratchHome("uninstaller_test"); }
  void TearDown() override {
    // Closes a connection still open when an assertion ended the test early.
    if (connection_) CloseRapi(connection_);
    RemoveScratchHome(home_);
  }

  // The uninstaller in the maker folder under root (a drive's or a
  // device's host folder), with a product's log beside it.
  void Lay(const std::string& root, const std::string& log) {
    // The log's file name carries the product name, "Vorlan", that the uninstall calls below pass.
    WriteText(root + "/" + kMaker + "/uninstaller.dll", ReadText(UNINSTALLER_LIBRARY));
    WriteText(root + "/" + kMaker + "/Uninstall Log for Vorlan.txt", log);
  }

  RundllFunction Entry(DynamicModule* module) {
    // Looks up the uninstall entry point by kUninstallFunction, with the rundll signature every
    // uninstall call here uses.
    return reinterpret_cast<RundllFunction>(FindModuleFunction(module, kUninstallFunction));
  }

  ScratchHome home_;
  RapiConnection* connection_ = nullptr;
};

TEST_F(UninstallerTest, ItAnswersVersionTwoSoThatASetupKeepsIt) {
  Lay(home_.driveC, "");
  SetupToolkit desktop(nullptr, kTargetDesktop, nullptr);
  string version;
  // Calls the version function through the desktop toolkit's Invoke with an empty argument; the
  // answer is the text "2".
  ASSERT_TRUE(desktop.Invoke("C:\\Program Files\\Qualen Software\\uninstaller.dll",
                             kUninstallVersionFunction, "", &version));
  EXPECT_STREQ(version.Narrow(), "2");
}

TEST_F(UninstallerTest, TheDesktopsUninstallCommandRemovesTheProduct) {
  SeedShellFolders();
  WriteText(home_.driveC + "/Program Files/Vorlan/vorlan.exe", "game");
  // The log names each folder before its contents and the uninstaller's own folder last, yet the
  // tree still ends empty, the loaded uninstaller's folder included.
  Lay(home_.driveC,
      "deletedir { \"C:\\Program Files\\Vorlan\" }\n"
      "deletefile { \"C:\\Program Files\\Vorlan\\vorlan.exe\" }\n"
      "deletedir { \"C:\\Program Files\\Qualen Software\" }\n");
  // registerproduct writes the uninstall key. Its UninstallString is then parsed into library,
  // function and arguments and called the way the desktop would run it.
  ASSERT_TRUE(registerproduct(nullptr, "Vorlan"));
  string command = ReadRegistryString(nullptr, RegistryRoot::LocalMachine,
                                      string(kDesktopUninstallKey) + "\\Vorlan", "UninstallString");
  string library, function, arguments;
  ASSERT_TRUE(ParseUninstallCommand(command, &library, &function, &arguments));
  DynamicModule* module = LoadModule(library.Narrow());
  ASSERT_NE(module, nullptr);
  auto uninstall = reinterpret_cast<RundllFunction>(FindModuleFunction(module, function.Narrow()));
  ASSERT_NE(uninstall, nullptr);
  uninstall(0, 0, arguments.Narrow(), 1);
  UnloadModule(module);
  EXPECT_EQ(Tree(home_.driveC + "/Program Files"), std::vector<std::string>{});
  // The uninstall also removes the product's registration key.
  EXPECT_FALSE(RegistryKeyExists(nullptr, RegistryRoot::LocalMachine,
                                 string(kDesktopUninstallKey) + "\\Vorlan"));
}

// A copy on a handheld works on that handheld, through the device library,
// and runs the hooks a log names there.
TEST_F(UninstallerTest, ACopyOnTheHandheldRemovesTheProductFromIt) {
  // A device with an ARM processor whose files live under its fs folder.
  std::string device = PlugDevice(home_.folder + "/device", DeviceSettings{kCeProcessorArm, 0});
  std::string files = device + "/fs";
  struct Case {
    const char* hook;
    bool removed;
  } cases[] = {{STUB_REFUSING, false}, {STUB_AGREEING, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.hook);
    // Written again each round, since the refusing round leaves them in place.
    WriteText(files + "/Program Files/Vorlan/vorlan.exe", "game");
    WriteText(files + "/Hooks/hook.dll", ReadText(test.hook));
    Lay(files,
        "apphook { \"\\Hooks\\hook.dll\" }\n"
        "deletedir { \"\\Program Files\\Vorlan\" }\n"
        "deletefile { \"\\Program Files\\Vorlan\\vorlan.exe\" }\n"
        "deletedir { \"\\Program Files\\Qualen Software\" }\n");
    connection_ = ConnectRapi(2000);
    ASSERT_NE(connection_, nullptr);
    // On the device, registration records the uninstaller's device path as IsvFile under
    // Software\Apps\Vorlan.
    ASSERT_TRUE(registerproduct(connection_, "Vorlan"));
    string uninstaller = ReadRegistryString(connection_, RegistryRoot::LocalMachine,
                                            "Software\\Apps\\Vorlan", "IsvFile");
    EXPECT_STREQ(uninstaller.Narrow(), "\\Program Files\\Qualen Software\\uninstaller.dll");
    // The test's connection is closed before the uninstaller is loaded from the device's file
    // root.
    CloseRapi(connection_);
    connection_ = nullptr;

    DynamicModule* module = LoadModule(DeviceFileRoot(device), uninstaller.Wide());
    ASSERT_NE(module, nullptr);
    Entry(module)(0, 0, "Vorlan", 1);
    UnloadModule(module);
    EXPECT_EQ(!fs::exists(files + "/Program Files/Vorlan"), test.removed);
    EXPECT_EQ(!fs::exists(files + "/Hooks/hook.dll"), test.removed);
  }
  // After the agreeing round nothing is left under Program Files, the maker folder included.
  EXPECT_EQ(Tree(files + "/Program Files"), std::vector<std::string>{});
  std::vector<std::string> registry = DumpDeviceRegistry(device);
  // The Apps parent key stays while the product's own key is gone.
  EXPECT_NE(std::find(registry.begin(), registry.end(), "HKLM\\Software\\Apps"), registry.end());
  EXPECT_EQ(std::find(registry.begin(), registry.end(), "HKLM\\Software\\Apps\\Vorlan"),
            registry.end());
}

TEST_F(UninstallerTest, ChainAppHookWantsThreeTexts) {
  Lay(home_.driveC, "");
  DynamicModule* module = LoadModule("C:\\Program Files\\Qualen Software\\uninstaller.dll");
  ASSERT_NE(module, nullptr);
  auto chain =
      reinterpret_cast<CeExtensionFunction>(FindModuleFunction(module, kChainAppHookFunction));
  ASSERT_NE(chain, nullptr);
  // Four bytes hold u"a" with its terminator: one text where three are wanted.
  auto* input = static_cast<uint8_t*>(AllocateLocalBlock(4));
  std::memcpy(input, u"a", 4);
  // outputSize 7 and output 1 are marks that show whether the call writes them; the rejected call
  // sets output to null.
  uint32_t outputSize = 7;
  uint8_t* output = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(chain(4, input, &outputSize, &output, nullptr), kCeResultInvalidArgument);
  EXPECT_EQ(output, nullptr);
  // No hook to call is no refusal.
  const char16_t texts[] = u"\0OnUninstallBegin\0Vorlan";
  input = static_cast<uint8_t*>(AllocateLocalBlock(sizeof(texts)));
  std::memcpy(input, texts, sizeof(texts));
  EXPECT_EQ(chain(sizeof(texts), input, &outputSize, &output, nullptr), kCeResultOk);
  UnloadModule(module);
}

}  // namespace
