#pragma once
// A simulated handheld is a host folder holding
//   fs/          the device's file system: the device's "\" is this folder;
//   registry.db  the device's registry, a store of the platform registry.
// The device's own settings (its processor, how long it takes to answer a
// connection) are values of its registry under HKLM\Simulator, and its
// shell's special folders are where the handheld's shell keeps them, under
// HKLM\System\Explorer\Shell Folders, so that the registry tool shows them.
//
// The environment variable VORLAN_DEVICE names the folder of the device
// that is plugged in: the device connection library answers for it, and the
// libraries that run "on" the device find their file system through it.
//
// This is the part of the device that the connection library, its helper
// libraries and the vorlan-device tool share.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"

inline constexpr char kDeviceVariable[] = "VORLAN_DEVICE";
inline constexpr char16_t kDeviceSettingsKey[] = u"Simulator";
inline constexpr char16_t kShellFoldersKey[] = u"System\\Explorer\\Shell Folders";
// Where the maker's helpers and uninstaller live on a new device.
inline constexpr char16_t kDeviceMakerFolder[] = u"\\Program Files\\Qualen Software";
inline constexpr char16_t kDeviceHelperName[] = u"zzrapi.dll";

// A device whose answer time is this never answers.
constexpr uint32_t kAnswerNever = 0xFFFFFFFF;

struct DeviceSettings {
  uint16_t processorArchitecture;  // kCeProcessor... of device/ce_rapi.h
  uint32_t answerMilliseconds;     // from CeRapiInitEx to the answer
};
DeviceSettings DefaultDeviceSettings();

// "arm", "mips", "shx", "ppc" and "unknown", as the setup names the
// processors; false for any other name.
bool ProcessorArchitectureFromName(const std::string& name, uint16_t* architecture);
const char* ProcessorArchitectureName(uint16_t architecture);

// The folder VORLAN_DEVICE names; empty when none is plugged in.
std::string PluggedDeviceFolder();
FileRoot DeviceFileRoot(const std::string& folder);
std::string DeviceRegistryFile(const std::string& folder);
// A folder with both a file system and a registry.
bool IsDeviceFolder(const std::string& folder);

// Makes a new device in folder, which may exist but must not hold a device:
// the handheld's standard folders, its registry with the settings and the
// special folders, and, when helper holds the bytes of the helper library,
// the helper in the maker folder. False with a one-line reason.
bool CreateDevice(const std::string& folder, const DeviceSettings& settings,
                  const std::vector<uint8_t>* helper, std::string* reason);

// The settings in an open device registry; missing values keep the defaults.
DeviceSettings ReadDeviceSettings(RegistryStore* store);
bool WriteDeviceSettings(RegistryStore* store, const DeviceSettings& settings);

// The path of a special folder (kCeFolder...), empty when the device has
// none of that kind.
std::u16string DeviceSpecialFolder(RegistryStore* store, int32_t folder);

// A shortcut file as the handheld's shell writes it: the length of the
// target in decimal, "#", then the target, in 8-bit text.
std::string ShortcutText(const std::u16string& target);
// The target of a shortcut file's bytes; false when they are not one.
bool ParseShortcutText(const uint8_t* data, size_t size, std::u16string* target);

// The input of a helper function called through CeRapiInvoke: count UTF-16
// texts, each with its terminator, one after another. False when the block
// does not hold them all.
bool SplitInvokeTexts(const uint8_t* input, uint32_t size, size_t count,
                      std::vector<std::u16string>* texts);

// Starts a program of the device (its path on the device, a shortcut
// followed) with the device's file system as its drive C and the device's
// registry as its own. Returns the process id, or 0 with the last error set.
uint32_t StartDeviceProgram(const std::string& folder, const std::u16string& path,
                            const std::vector<std::string>& arguments);
