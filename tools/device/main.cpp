// vorlan-device: makes and looks into simulated handhelds (device/device.h).
//
//   vorlan-device create DIR [--arch arm|mips|shx|ppc|unknown] [--helper]
//                            [--answer-ms N]
//       a new device in DIR; with --helper the maker's helper zzrapi.dll lies
//       in its maker folder; --answer-ms sets how long it takes to answer a
//       connection ("never" for a device that never answers)
//   vorlan-device ls DIR [PATH]        the entries of a folder of the device
//   vorlan-device cat DIR PATH         a file of the device, to standard output
//   vorlan-device reg DIR [KEY]        keys and values of the device registry
//                                      (KEY as HKLM\Software\Apps; all of it
//                                      without one)
//   vorlan-device run DIR PROGRAM [ARGUMENT...]
//       starts a program installed on the device, with the device's file
//       system and registry as its own, and ends with its exit status
//   vorlan-device uninstall DIR NAME
//       removes the product NAME from the device as the device's own
//       uninstall does: the uninstaller its "Software\Apps" entry names
//       (IsvFile) is loaded from the device, with the device plugged in
//       (VORLAN_DEVICE), and its Uninstall called for the product; the
//       product counts as removed when its entry is gone
//
// DIR is a host folder; PATH, KEY and PROGRAM are the device's. Bad input gets
// one line on standard error and exit status 2; an uninstall that does not
// finish, status 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/ce_rapi.h"
#include "device/device.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "setup/toolkit/sl_internal.h"
#include "setup/toolkit/sl_uninst.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitInvalid = 2;
constexpr const char* kProgram = "vorlan-device";
constexpr const char* kUsage =
    "usage: vorlan-device create|ls|cat|reg|run|uninstall DIR ... (see the README's tools table)";

int Refuse(const std::string& what, int status = kExitInvalid) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return status;
}

bool ParseMilliseconds(const std::string& text, uint32_t* milliseconds) {
  if (text == "never") {
    *milliseconds = kAnswerNever;
    return true;
  }
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  *milliseconds = value;
  return true;
}

int Create(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Refuse(kUsage);
  DeviceSettings settings = DefaultDeviceSettings();
  bool helper = false;
  for (size_t k = 1; k < arguments.size(); ++k) {
    const std::string& option = arguments[k];
    bool hasValue = k + 1 < arguments.size();
    if (option == "--helper") {
      helper = true;
    } else if (option == "--arch" && hasValue) {
      if (!ProcessorArchitectureFromName(arguments[++k], &settings.processorArchitecture))
        return Refuse("unknown processor " + arguments[k] + " (arm, mips, shx, ppc or unknown)");
    } else if (option == "--answer-ms" && hasValue) {
      if (!ParseMilliseconds(arguments[++k], &settings.answerMilliseconds))
        return Refuse("--answer-ms wants milliseconds or \"never\", not " + arguments[k]);
    } else {
      return Refuse("unknown option " + option);
    }
  }
  std::vector<uint8_t> helperBytes;
  if (helper) {
    std::string path = GetProgramFolder() + "/libzzrapi.so";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return Refuse("the helper library " + path + " is missing", kExitFailed);
    helperBytes.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(helperBytes.data()),
            static_cast<std::streamsize>(helperBytes.size()));
  }
  std::string reason;
  if (!CreateDevice(arguments[0], settings, helper ? &helperBytes : nullptr, &reason))
    return Refuse(reason);
  return 0;
}

int List(const std::string& folder, const std::string& path) {
  FileRoot root = DeviceFileRoot(folder);
  std::u16string wide = Utf8ToUtf16(path);
  uint32_t attributes = GetFileAttributes(root, wide.c_str());
  if (attributes == kFileInvalidAttributes) return Refuse(path + ": no such file or folder");
  if (attributes & kFileAttributeDirectory) {
    // A second backslash at the front would make "\\*" another machine's.
    bool endsInSeparator = !wide.empty() && (wide.back() == u'\\' || wide.back() == u'/');
    wide += endsInSeparator ? u"*" : u"\\*";
  }
  FileFound found;
  FileSearch* search = FindFirstFile(root, wide.c_str(), &found);
  if (!search) return 0;  // an empty folder
  do {
    if (found.attributes & kFileAttributeDirectory) {
      std::printf("%10s  %s\n", "<folder>", Utf16ToUtf8(found.name).c_str());
    } else {
      std::printf("%10llu  %s\n", static_cast<unsigned long long>(found.size),
                  Utf16ToUtf8(found.name).c_str());
    }
  } while (FindNextFile(search, &found));
  CloseFileSearch(search);
  return 0;
}

int Cat(const std::string& folder, const std::string& path) {
  std::u16string wide = Utf8ToUtf16(path);
  FileHandle file =
      OpenFile(DeviceFileRoot(folder), wide.c_str(), FileAccess::Read, FileCreation::OpenExisting);
  if (file == kInvalidFile) return Refuse(path + ": no such file");
  char buffer[65536];
  uint32_t done = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &done) && done > 0)
    std::fwrite(buffer, 1, done, stdout);
  CloseFile(file);
  return 0;
}

// --- Registry --------------------------------------------------------------------

struct Root {
  const char* name;
  const char* longName;
  RegistryRoot root;
};
constexpr Root kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    {"HKCU", "HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
};

std::string ValueText(RegistryValueType type, const std::vector<uint8_t>& data) {
  if ((type == RegistryValueType::String || type == RegistryValueType::ExpandString) &&
      data.size() % 2 == 0) {
    std::u16string text(data.size() / 2, u'\0');
    if (!data.empty()) std::memcpy(text.data(), data.data(), data.size());
    while (!text.empty() && text.back() == 0) text.pop_back();
    return "\"" + Utf16ToUtf8(text) + "\"";
  }
  if (type == RegistryValueType::Number && data.size() == 4) {
    uint32_t value = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                     uint32_t{data[3]} << 24;
    char text[32];
    std::snprintf(text, sizeof(text), "%u (0x%08X)", value, value);
    return text;
  }
  std::string hex = "type " + std::to_string(static_cast<uint32_t>(type)) + ":";
  for (uint8_t byte : data) {
    char text[4];
    std::snprintf(text, sizeof(text), " %02X", byte);
    hex += text;
  }
  return hex;
}

void PrintKey(RegistryKey key, const std::string& name, int depth) {
  std::printf("[%s]\n", name.c_str());
  for (uint32_t index = 0;; ++index) {
    std::vector<char16_t> valueName(kRegistryLongestValueName + 1);
    uint32_t length = kRegistryLongestValueName + 1;
    uint32_t size = 0;
    RegistryValueType type;
    if (EnumerateRegistryValue(key, index, valueName.data(), &length, &type, nullptr, &size) !=
        kErrorSuccess)
      break;
    std::vector<uint8_t> data(size);
    uint32_t room = size;
    QueryRegistryValue(key, valueName.data(), &type, data.data(), &room);
    std::string shown = length ? Utf16ToUtf8(valueName.data()) : "(default)";
    std::printf("  %s = %s\n", shown.c_str(), ValueText(type, data).c_str());
  }
  if (depth > 64) return;
  for (uint32_t index = 0;; ++index) {
    char16_t subkey[kRegistryLongestKeyName + 1];
    uint32_t length = kRegistryLongestKeyName + 1;
    if (EnumerateRegistryKey(key, index, subkey, &length) != kErrorSuccess) break;
    RegistryKey child;
    if (OpenRegistryKey(key, subkey, &child) != kErrorSuccess) continue;
    PrintKey(child, name + "\\" + Utf16ToUtf8(subkey), depth + 1);
    CloseRegistryKey(child);
  }
}

int Registry(const std::string& folder, const std::string& path) {
  RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(folder).c_str());
  if (!store) return Refuse(folder + ": the registry cannot be opened", kExitFailed);
  int status = 0;
  if (path.empty()) {
    for (const Root& root : kRoots) PrintKey(GetRegistryStoreRoot(store, root.root), root.name, 0);
  } else {
    std::string rootName = path.substr(0, path.find('\\'));
    std::string below = rootName.size() < path.size() ? path.substr(rootName.size() + 1) : "";
    const Root* found = nullptr;
    for (const Root& root : kRoots)
      if (rootName == root.name || rootName == root.longName) found = &root;
    RegistryKey key;
    if (!found) {
      status = Refuse(path + ": a key starts with HKLM, HKCU or HKCR");
    } else if (OpenRegistryKey(GetRegistryStoreRoot(store, found->root), Utf8ToUtf16(below).c_str(),
                               &key) != kErrorSuccess) {
      status = Refuse(path + ": no such key");
    } else {
      PrintKey(key, below.empty() ? found->name : std::string(found->name) + "\\" + below, 0);
      CloseRegistryKey(key);
    }
  }
  CloseRegistryStore(store);
  return status;
}

int Run(const std::string& folder, const std::vector<std::string>& arguments) {
  std::u16string program = Utf8ToUtf16(arguments[0]);
  uint32_t process = StartDeviceProgram(
      folder, program, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  if (!process) return Refuse(arguments[0] + ": cannot be started on the device");
  return WaitForProgram(process);
}

// The uninstaller the product's "Software\Apps" entry names; false when the
// device has no such entry.
bool FindUninstaller(const std::string& folder, const std::string& name, std::u16string* path) {
  RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(folder).c_str());
  if (!store) return false;
  RegistryKey key;
  std::u16string entry = Utf8ToUtf16(std::string(kDeviceAppsKey) + "\\" + name);
  bool found = OpenRegistryKey(GetRegistryStoreRoot(store, RegistryRoot::LocalMachine),
                               entry.c_str(), &key) == kErrorSuccess;
  path->clear();
  if (found) {
    char16_t text[kCeMaxPath + 1] = {};
    uint32_t size = sizeof(text) - sizeof(char16_t);
    RegistryValueType type;
    if (QueryRegistryValue(key, u"IsvFile", &type, text, &size) == kErrorSuccess &&
        type == RegistryValueType::String)
      *path = text;
    CloseRegistryKey(key);
  }
  CloseRegistryStore(store);
  return found;
}

int Uninstall(const std::string& folder, const std::string& name) {
  std::u16string uninstaller;
  if (name.empty() || name.find('\\') != std::string::npos ||
      !FindUninstaller(folder, name, &uninstaller))
    return Refuse("no product is called \"" + name + "\" on the device");
  std::string shown = Utf16ToUtf8(uninstaller);
  if (!IsDevicePath(string(uninstaller.c_str())))
    return Refuse(name + ": its uninstaller " + shown + " does not lie on the device", kExitFailed);
  // The uninstaller serves the device it lies on, the one plugged in. Its
  // trace lines are the developer's, not the user's.
  setenv(kDeviceVariable, folder.c_str(), 1);
  QuietTraceUnlessAsked();
  DynamicModule* module = LoadModule(DeviceFileRoot(folder), uninstaller.c_str());
  if (!module)
    return Refuse(name + ": its uninstaller " + shown + " cannot be loaded", kExitFailed);
  auto call = reinterpret_cast<RundllFunction>(FindModuleFunction(module, "Uninstall"));
  if (!call) {
    UnloadModule(module);
    return Refuse(name + ": its uninstaller has no Uninstall", kExitFailed);
  }
  call(0, 0, name.c_str(), kShowNormal);
  UnloadModule(module);
  std::u16string left;
  if (FindUninstaller(folder, name, &left))
    return Refuse(name + " was not uninstalled", kExitFailed);
  std::printf("%s has been uninstalled from the device.\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Refuse(kUsage);
  std::string command = argv[1];
  std::vector<std::string> arguments(argv + 2, argv + argc);
  if (command == "create") return Create(arguments);

  const std::string& folder = arguments[0];
  if (command != "ls" && command != "cat" && command != "reg" && command != "run" &&
      command != "uninstall")
    return Refuse("unknown command " + command);
  if (!IsDeviceFolder(folder)) return Refuse(folder + ": not a device");
  if (command == "ls" && arguments.size() <= 2)
    return List(folder, arguments.size() == 2 ? arguments[1] : "\\");
  if (command == "cat" && arguments.size() == 2) return Cat(folder, arguments[1]);
  if (command == "reg" && arguments.size() <= 2)
    return Registry(folder, arguments.size() == 2 ? arguments[1] : "");
  if (command == "uninstall" && arguments.size() == 2) return Uninstall(folder, arguments[1]);
  if (command == "run" && arguments.size() >= 2)
    return Run(folder, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  return Refuse(kUsage);
}
