// vorlan-uninstall: the products registered for uninstall on this desktop.
//
//   vorlan-uninstall          lists them, one name a line
//   vorlan-uninstall NAME     runs NAME's uninstall command
//
// A product's uninstall command (its "UninstallString") has the form
// rundll32 "path",Export arguments: the library at path (a path on drive C)
// is loaded and its export called with the arguments, as the desktop's
// rundll32 would. The product counts as uninstalled when its registration is
// gone afterwards. An unknown product or a bad argument gets one line on
// standard error and exit status 2; an uninstall that does not finish,
// status 1.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/module.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "setup/toolkit/sl_internal.h"
#include "setup/toolkit/sl_uninst.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitInvalid = 2;
constexpr const char* kProgram = "vorlan-uninstall";
constexpr const char* kUsage = "usage: vorlan-uninstall [NAME]";
constexpr char kCommandValue[] = "UninstallString";

int Refuse(const std::string& what, int status = kExitInvalid) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return status;
}

int List() {
  SeedShellFolders();
  RegistryKey products;
  if (OpenRegistryKey(kRegistryLocalMachine, kDesktopUninstallKey, &products) != kErrorSuccess)
    return 0;
  for (uint32_t index = 0;; ++index) {
    char name[kRegistryLongestKeyName + 1];
    uint32_t length = sizeof(name);
    if (EnumerateRegistryKey(products, index, name, &length) != kErrorSuccess) break;
    std::printf("%s\n", name);
  }
  CloseRegistryKey(products);
  return 0;
}

bool IsRegistered(const std::string& key) {
  return RegistryKeyExists(nullptr, RegistryRoot::LocalMachine, key.c_str());
}

int Run(const std::string& name) {
  if (name.empty() || name.find('\\') != std::string::npos)
    return Refuse("no product is called \"" + name + "\"");
  std::string key = std::string(kDesktopUninstallKey) + "\\" + name;
  string command =
      ReadRegistryString(nullptr, RegistryRoot::LocalMachine, key.c_str(), kCommandValue);
  if (!IsRegistered(key)) return Refuse("no product is called \"" + name + "\"");
  string library, function, arguments;
  if (!ParseUninstallCommand(command, &library, &function, &arguments))
    return Refuse(name + ": its uninstall command is not understood: " + command.Narrow(),
                  kExitFailed);
  if (!IsDesktopPath(library))
    return Refuse(name + ": its uninstaller " + library.Narrow() + " does not lie on drive C",
                  kExitFailed);
  DynamicModule* module = LoadModule(library.Narrow());
  if (!module)
    return Refuse(name + ": its uninstaller " + library.Narrow() + " cannot be loaded",
                  kExitFailed);
  auto call = reinterpret_cast<RundllFunction>(FindModuleFunction(module, function.Narrow()));
  if (!call) {
    UnloadModule(module);
    return Refuse(name + ": its uninstaller has no " + function.Narrow(), kExitFailed);
  }
  call(0, 0, arguments.Narrow(), kShowNormal);
  UnloadModule(module);
  if (IsRegistered(key)) return Refuse(name + " was not uninstalled", kExitFailed);
  std::printf("%s has been uninstalled.\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QuietTraceUnlessAsked();
  if (argc == 1) return List();
  std::string argument = argv[1];
  if (argument == "--help" || argument == "-h") {
    std::printf("%s\n", kUsage);
    return 0;
  }
  if (argc > 2 || argument.rfind("-", 0) == 0) return Refuse(kUsage);
  return Run(argument);
}
