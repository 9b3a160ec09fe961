/*
 * Makes and reads a device kept in a host folder, whose files live under "<folder>/fs" and whose
 * registry is "<folder>/registry.db". CreateDevice refuses a folder holding either, then makes the
 * standard folders, writes the settings, shell folder paths and a few empty keys into a fresh
 * store, and can copy a helper program in. ReadDeviceSettings and DeviceSpecialFolder later read
 * those registry values back, falling back to defaults or an empty path. Shortcuts are stored as a
 * decimal length, '#' and Windows-1252 text. StartDeviceProgram follows such a shortcut and runs
 * the host file, passing the device's drive and registry through environment variables.
 */
#include "device/device.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/ce_rapi.h"
#include "platform/encoding.h"
#include "platform/process.h"

namespace {

// Value names under kDeviceSettingsKey, one per field of DeviceSettings.
constexpr char16_t kArchitectureValue[] = u"ProcessorArchitecture";
constexpr char16_t kAnswerValue[] = u"AnswerMilliseconds";

struct ProcessorName {
  const char* name;
  uint16_t architecture;
};
// Searched both ways, first match winning; "unknown" is both an entry and the fallback name for an
// unlisted number.
constexpr ProcessorName kProcessorNames[] = {
    {"arm", kCeProcessorArm},     {"mips", kCeProcessorMips},       {"shx", kCeProcessorShx},
    {"ppc", kCeProcessorPowerPc}, {"unknown", kCeProcessorUnknown},
};

// The folders of a new handheld, shallowest first.
constexpr const char16_t* kStandardFolders[] = {
    u"\\Windows",
    u"\\Windows\\Start Menu",
    u"\\Windows\\Start Menu\\Programs",
    u"\\Windows\\Start Menu\\Programs\\Games",
    u"\\Windows\\StartUp",
    u"\\My Documents",
    u"\\Program Files",
    u"\\Temp",
};

struct SpecialFolder {
  int32_t id;
  const char16_t* value;  // under kShellFoldersKey
  const char16_t* path;   // on a new device
};
// Each id ties a value name to the path written at creation; DeviceSpecialFolder reads the value
// back, so a changed registry value wins over the path here.
constexpr SpecialFolder kSpecialFolders[] = {
    {kCeFolderPrograms, u"Programs", u"\\Windows\\Start Menu\\Programs"},
    {kCeFolderPersonal, u"My Documents", u"\\My Documents"},
    {kCeFolderStartup, u"StartUp", u"\\Windows\\StartUp"},
    {kCeFolderStartMenu, u"Start Menu", u"\\Windows\\Start Menu"},
};

bool SetString(RegistryKey key, const char16_t* name, const std::u16string& text) {
  // The size includes the terminator: u"abc" is stored as (3 + 1) * 2 = 8 bytes.
  return SetRegistryValue(key, name, RegistryValueType::String, text.c_str(),
                          static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))) ==
         kErrorSuccess;
}

bool SetNumber(RegistryKey key, const char16_t* name, uint32_t value) {
  uint8_t bytes[4];
  // Little-endian whatever the host: 0x12345678 is stored as 78 56 34 12.
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
  return SetRegistryValue(key, name, RegistryValueType::Number, bytes, 4) == kErrorSuccess;
}

bool GetNumber(RegistryKey key, const char16_t* name, uint32_t* value) {
  uint8_t bytes[4];
  uint32_t size = sizeof(bytes);
  RegistryValueType type;
  // Only a Number of exactly 4 bytes is accepted; on any failure *value is left untouched.
  if (QueryRegistryValue(key, name, &type, bytes, &size) != kErrorSuccess ||
      type != RegistryValueType::Number || size != 4)
    return false;
  *value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
  return true;
}

bool EndsWithoutCase(const std::u16string& text, const char16_t* ending) {
  size_t length = std::char_traits<char16_t>::length(ending);
  if (text.size() < length) return false;
  for (size_t k = 0; k < length; ++k) {
    char16_t a = text[text.size() - length + k], b = ending[k];
    // Only the text is folded, and only A to Z, so the ending must be given in lower case:
    // "Game.LNK" matches u".lnk".
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

bool ReadWholeFile(const FileRoot& root, const std::u16string& path, uint32_t most,
                   std::vector<uint8_t>* bytes) {
  FileHandle file = OpenFile(root, path.c_str(), FileAccess::Read, FileCreation::OpenExisting);
  if (file == kInvalidFile) return false;
  int64_t size = GetFileSize(file);
  // A file larger than most is refused rather than cut short, and a short read also fails; the
  // file is closed either way.
  bool read = size >= 0 && size <= most;
  if (read) {
    bytes->resize(static_cast<size_t>(size));
    uint32_t done = 0;
    read = ReadFile(file, bytes->data(), static_cast<uint32_t>(size), &done) && done == size;
  }
  CloseFile(file);
  return read;
}

}  // namespace

DeviceSettings DefaultDeviceSettings() {
  // The same values ReadDeviceSettings starts from before reading the registry.
  return DeviceSettings{kCeProcessorArm, 0};
}

bool ProcessorArchitectureFromName(const std::string& name, uint16_t* architecture) {
  for (const ProcessorName& processor : kProcessorNames) {
    if (name == processor.name) {
      *architecture = processor.architecture;
      return true;
    }
  }
  return false;
}

const char* ProcessorArchitectureName(uint16_t architecture) {
  for (const ProcessorName& processor : kProcessorNames)
    if (processor.architecture == architecture) return processor.name;
  return "unknown";
}

std::string PluggedDeviceFolder() {
  const char* folder = std::getenv(kDeviceVariable);
  // Empty when the variable is unset; IsDeviceFolder rejects an empty folder.
  return folder ? folder : "";
}

FileRoot DeviceFileRoot(const std::string& folder) {
  return FileRoot{folder + "/fs"};
}

std::string DeviceRegistryFile(const std::string& folder) {
  return folder + "/registry.db";
}

bool IsDeviceFolder(const std::string& folder) {
  std::error_code error;
  // The error_code overloads do not throw, so a filesystem error reads as "not a device".
  return !folder.empty() && std::filesystem::is_directory(folder + "/fs", error) &&
         std::filesystem::is_regular_file(DeviceRegistryFile(folder), error);
}

bool CreateDevice(const std::string& folder, const DeviceSettings& settings,
                  const std::vector<uint8_t>* helper, std::string* reason) {
  std::error_code error;
  if (std::filesystem::exists(folder + "/fs", error) ||
      std::filesystem::exists(DeviceRegistryFile(folder), error)) {
    *reason = folder + " already holds a device";
    return false;
  }
  // create_directories answers false without an error when the folder already exists, so only a
  // set error counts as failure.
  if (!std::filesystem::create_directories(folder + "/fs", error) && error) {
    *reason = "cannot make " + folder + "/fs: " + error.message();
    return false;
  }
  FileRoot root = DeviceFileRoot(folder);
  // Shallowest first, so each parent is made before its children.
  for (const char16_t* path : kStandardFolders) {
    if (!CreateFolder(root, path)) {
      *reason = "cannot make the folder " + Utf16ToUtf8(path);
      return false;
    }
  }

  RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(folder).c_str());
  if (!store) {
    *reason = "cannot make the registry " + DeviceRegistryFile(folder);
    return false;
  }
  RegistryKey machine = GetRegistryStoreRoot(store, RegistryRoot::LocalMachine);
  RegistryKey user = GetRegistryStoreRoot(store, RegistryRoot::CurrentUser);
  RegistryKey shell = kRegistryNoKey, key = kRegistryNoKey;
  // Each step runs only while every earlier one succeeded, but the keys and the store are still
  // closed before the result is judged.
  bool written = WriteDeviceSettings(store, settings) &&
                 CreateRegistryKey(machine, kShellFoldersKey, &shell) == kErrorSuccess;
  for (const SpecialFolder& special : kSpecialFolders)
    written = written && SetString(shell, special.value, special.path);
  CloseRegistryKey(shell);
  for (const char16_t* path : {u"Software\\Apps"}) {
    written = written && CreateRegistryKey(machine, path, &key) == kErrorSuccess;
    CloseRegistryKey(key);
  }
  written = written && CreateRegistryKey(user, u"Software", &key) == kErrorSuccess;
  CloseRegistryKey(key);
  CloseRegistryStore(store);
  if (!written) {
    *reason = "cannot write the registry " + DeviceRegistryFile(folder);
    return false;
  }

  // Anything made before a failed helper copy is left in the folder, so a later CreateDevice on it
  // reports that it already holds a device.
  if (helper) {
    std::u16string path = std::u16string(kDeviceMakerFolder) + u"\\" + kDeviceHelperName;
    FileHandle file = kInvalidFile;
    if (CreateFolder(root, kDeviceMakerFolder))
      file = OpenFile(root, path.c_str(), FileAccess::Write, FileCreation::CreateAlways);
    bool copied = file != kInvalidFile &&
                  WriteFile(file, helper->data(), static_cast<uint32_t>(helper->size()), nullptr);
    // A failed close also fails the copy.
    if (file != kInvalidFile) copied = CloseFile(file) && copied;
    if (!copied) {
      *reason = "cannot write the helper " + Utf16ToUtf8(path);
      return false;
    }
  }
  return true;
}

DeviceSettings ReadDeviceSettings(RegistryStore* store) {
  DeviceSettings settings = DefaultDeviceSettings();
  RegistryKey key;
  // A missing settings key yields the defaults; each value is then read on its own, so one bad
  // value keeps only its default.
  if (OpenRegistryKey(GetRegistryStoreRoot(store, RegistryRoot::LocalMachine), kDeviceSettingsKey,
                      &key) != kErrorSuccess)
    return settings;
  uint32_t value;
  if (GetNumber(key, kArchitectureValue, &value))
    settings.processorArchitecture = static_cast<uint16_t>(value);
  if (GetNumber(key, kAnswerValue, &value)) settings.answerMilliseconds = value;
  CloseRegistryKey(key);
  return settings;
}

bool WriteDeviceSettings(RegistryStore* store, const DeviceSettings& settings) {
  RegistryKey key;
  // Creating also opens an existing key, so both values are overwritten.
  if (CreateRegistryKey(GetRegistryStoreRoot(store, RegistryRoot::LocalMachine), kDeviceSettingsKey,
                        &key) != kErrorSuccess)
    return false;
  bool written = SetNumber(key, kArchitectureValue, settings.processorArchitecture) &&
                 SetNumber(key, kAnswerValue, settings.answerMilliseconds);
  CloseRegistryKey(key);
  return written;
}

std::u16string DeviceSpecialFolder(RegistryStore* store, int32_t folder) {
  const SpecialFolder* special = nullptr;
  for (const SpecialFolder& candidate : kSpecialFolders)
    if (candidate.id == folder) special = &candidate;
  RegistryKey key;
  // An unknown folder id or a missing shell key yields an empty string, which callers treat as no
  // such folder.
  if (!special || OpenRegistryKey(GetRegistryStoreRoot(store, RegistryRoot::LocalMachine),
                                  kShellFoldersKey, &key) != kErrorSuccess)
    return std::u16string();
  char16_t path[kCeMaxPath] = {};
  // One unit less than the zeroed buffer, so the path always ends with a terminator even when the
  // value fills the room.
  uint32_t size = sizeof(path) - sizeof(char16_t);
  RegistryValueType type;
  uint32_t result = QueryRegistryValue(key, special->value, &type, path, &size);
  CloseRegistryKey(key);
  if (result != kErrorSuccess || type != RegistryValueType::String) return std::u16string();
  return std::u16string(path);
}

std::string ShortcutText(const std::u16string& target) {
  // The length counts UTF-16 units of the target: u"\\Windows\\a.exe" becomes "14#\Windows\a.exe".
  return std::to_string(target.size()) + "#" + Utf16ToWindows1252(target);
}

bool ParseShortcutText(const uint8_t* data, size_t size, std::u16string* target) {
  size_t at = 0;
  uint64_t length = 0;
  // At most 9 digits are read, so the length cannot overflow; a tenth digit then fails the '#'
  // check.
  while (at < size && at < 9 && data[at] >= '0' && data[at] <= '9')
    length = length * 10 + (data[at++] - '0');
  // At least one digit and a '#' are required; text past the stated length is ignored. For example
  // "3#abcX" gives "abc", while "9#abc" fails.
  if (at == 0 || at >= size || data[at] != '#') return false;
  ++at;
  if (length > size - at) return false;
  *target = Windows1252ToUtf16(std::string_view(reinterpret_cast<const char*>(data + at), length));
  return true;
}

bool SplitInvokeTexts(const uint8_t* input, uint32_t size, size_t count,
                      std::vector<std::u16string>* texts) {
  texts->clear();
  // An odd trailing byte is dropped. Units are copied out with memcpy in host byte order, so the
  // input need not be aligned.
  uint32_t units = input ? size / 2 : 0;
  std::u16string current;
  // Stops once count texts are found; a last text without its zero unit is discarded. For example
  // u"a\0b\0" with a count of 2 gives {"a", "b"}, but with a count of 3 it fails.
  for (uint32_t k = 0; k < units && texts->size() < count; ++k) {
    char16_t unit;
    std::memcpy(&unit, input + 2 * k, sizeof(unit));
    if (unit == 0) {
      texts->push_back(current);
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  return texts->size() == count;
}

uint32_t StartDeviceProgram(const std::string& folder, const std::u16string& path,
                            const std::vector<std::string>& arguments) {
  FileRoot root = DeviceFileRoot(folder);
  std::u16string program = path;
  // Only one level of shortcut is followed; its target is not checked for ".lnk" again.
  if (EndsWithoutCase(program, u".lnk")) {
    std::vector<uint8_t> bytes;
    // An unreadable, unparsable or over-4096-byte shortcut is reported as file not found.
    if (!ReadWholeFile(root, program, 4096, &bytes) ||
        !ParseShortcutText(bytes.data(), bytes.size(), &program)) {
      SetLastErrorCode(kErrorFileNotFound);
      return 0;
    }
    // Quotes around the whole target are stripped: u"\"\\a.exe\"" becomes u"\\a.exe".
    if (program.size() >= 2 && program.front() == u'"' && program.back() == u'"')
      program = program.substr(1, program.size() - 2);
  }
  std::string host;
  // A path that cannot be translated returns 0 without setting an error here.
  if (!TranslatePath(root, program.c_str(), &host)) return 0;
  return StartProgram(
      host, arguments,
      {{"VORLAN_DRIVE_C", folder + "/fs"}, {"VORLAN_REGISTRY", DeviceRegistryFile(folder)}});
}
