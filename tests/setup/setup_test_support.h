#pragma once
// A scratch home for the setup's tests: its own data folder
// (XDG_DATA_HOME), registry (VORLAN_REGISTRY) and drive C (VORLAN_DRIVE_C),
// set in the environment so that the libraries a test loads (each with its
// own copy of the platform layer) find the same ones; simulated handhelds
// plugged in through VORLAN_DEVICE; and what a test compares before and
// after: a folder's tree and a registry's keys and values.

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
#include "foundation/tl_dialog.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace setup_test {

namespace fs = std::filesystem;

struct ScratchHome {
  std::string folder;    // everything below lives here
  std::string data;      // XDG_DATA_HOME
  std::string driveC;    // VORLAN_DRIVE_C
  std::string registry;  // VORLAN_REGISTRY
};

inline ScratchHome MakeScratchHome(const char* name) {
  std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  EXPECT_NE(mkdtemp(buffer.data()), nullptr);
  ScratchHome home;
  home.folder = buffer.data();
  home.data = home.folder + "/data";
  home.driveC = home.folder + "/c";
  home.registry = home.folder + "/registry.db";
  fs::create_directories(home.data);
  fs::create_directories(home.driveC);
  setenv("XDG_DATA_HOME", home.data.c_str(), 1);
  setenv("VORLAN_DRIVE_C", home.driveC.c_str(), 1);
  setenv("VORLAN_REGISTRY", home.registry.c_str(), 1);
  unsetenv(kDeviceVariable);
  SetDriveFolder('C', nullptr);
  EXPECT_TRUE(SelectDefaultRegistryStore(home.registry.c_str()));
  return home;
}

inline void RemoveScratchHome(const ScratchHome& home) {
  unsetenv(kDeviceVariable);
  std::error_code error;
  fs::remove_all(home.folder, error);
}

// The folder the test program lies in, where the build puts the libraries it
// loads.
inline std::string ProgramFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A new file each time: a library loaded from the old one keeps its bytes.
inline void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::error_code error;
  fs::remove(path, error);
  std::ofstream(path, std::ios::binary) << text;
}

// A handheld in folder, plugged in. helper: a library beside the test
// program that becomes the device's zzrapi.dll.
inline std::string PlugDevice(const std::string& folder, DeviceSettings settings,
                              const char* helper = nullptr) {
  std::vector<uint8_t> bytes;
  if (helper) bytes = ReadBytes(ProgramFolder() + "/" + helper);
  std::string reason;
  EXPECT_TRUE(CreateDevice(folder, settings, helper ? &bytes : nullptr, &reason)) << reason;
  setenv(kDeviceVariable, folder.c_str(), 1);
  return folder;
}

// Every file and folder below root, "name/" for a folder, sorted.
inline std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  if (!fs::exists(root, error)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    std::string name = fs::relative(entry.path(), root).generic_string();
    names.push_back(entry.is_directory() ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every key ("HKLM\Software") and value ("HKLM\Software: Name = text") of a
// registry, sorted; root keys of a store or of the default registry.
inline void DumpKey(RegistryKey key, const std::string& name, std::vector<std::string>* lines) {
  lines->push_back(name);
  for (uint32_t index = 0;; ++index) {
    char16_t value[256];
    uint32_t length = 256, size = 0;
    RegistryValueType type;
    if (EnumerateRegistryValue(key, index, value, &length, &type, nullptr, &size) != kErrorSuccess)
      break;
    std::vector<uint8_t> data(size);
    QueryRegistryValue(key, value, &type, data.data(), &size);
    std::string shown;
    if (type == RegistryValueType::String && size >= 2) {
      std::u16string text(size / 2, 0);
      std::memcpy(text.data(), data.data(), size / 2 * 2);
      while (!text.empty() && text.back() == 0) text.pop_back();
      shown = "\"" + Utf16ToUtf8(text) + "\"";
    } else {
      shown = "(" + std::to_string(static_cast<uint32_t>(type)) + ", " + std::to_string(size) +
              " bytes)";
    }
    lines->push_back(name + ": " + Utf16ToUtf8(value) + " = " + shown);
  }
  for (uint32_t index = 0;; ++index) {
    char16_t subkey[256];
    uint32_t length = 256;
    if (EnumerateRegistryKey(key, index, subkey, &length) != kErrorSuccess) break;
    RegistryKey child;
    if (OpenRegistryKey(key, subkey, &child) != kErrorSuccess) continue;
    DumpKey(child, name + "\\" + Utf16ToUtf8(subkey), lines);
    CloseRegistryKey(child);
  }
}

inline std::vector<std::string> DumpRegistry(RegistryStore* store = nullptr) {
  std::vector<std::string> lines;
  struct Root {
    RegistryKey key;
    RegistryRoot root;
    const char* name;
  } roots[] = {{kRegistryClassesRoot, RegistryRoot::ClassesRoot, "HKCR"},
               {kRegistryCurrentUser, RegistryRoot::CurrentUser, "HKCU"},
               {kRegistryLocalMachine, RegistryRoot::LocalMachine, "HKLM"}};
  for (const Root& root : roots)
    DumpKey(store ? GetRegistryStoreRoot(store, root.root) : root.key, root.name, &lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline std::vector<std::string> DumpDeviceRegistry(const std::string& device) {
  RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(device).c_str());
  std::vector<std::string> lines = DumpRegistry(store);
  CloseRegistryStore(store);
  return lines;
}

inline bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Trace lines, collected while a test runs.
inline std::vector<std::string>& Traced() {
  static std::vector<std::string> lines;
  return lines;
}

inline void CollectTrace(const char* text) {
  Traced().emplace_back(text);
}

}  // namespace setup_test

namespace setup_test {

// A ZIP archive of stored entries with every size in the local headers, as
// the payload is made; entries in the order given, then a central directory
// header the reader stops at.
struct Member {
  std::string name;
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> StoredArchive(const std::vector<Member>& members) {
  std::vector<uint8_t> out;
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  for (const Member& member : members) {
    put32(0x04034B50);
    put16(10);
    put16(0);
    put16(0);
    put16(0);
    put16(0x21);
    put32(0);
    put32(static_cast<uint32_t>(member.data.size()));
    put32(static_cast<uint32_t>(member.data.size()));
    put16(static_cast<uint32_t>(member.name.size()));
    put16(0);
    out.insert(out.end(), member.name.begin(), member.name.end());
    out.insert(out.end(), member.data.begin(), member.data.end());
  }
  put32(0x02014B50);
  for (int k = 0; k < 42; ++k) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> Filler(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t k = 0; k < size; ++k) {
    seed = seed * 1103515245u + 12345u;
    // Text-like bytes: packed blocks shrink them, as they do programs.
    bytes[k] = static_cast<uint8_t>("abcdefgh \n"[(seed >> 16) % 10]);
  }
  return bytes;
}

}  // namespace setup_test
