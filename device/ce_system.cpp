// The device as a machine: its processor and screen, its memory and power,
// its version, its shell's folders and shortcuts, its windows (it shows
// none to the desktop) and its programs.
#include <algorithm>
#include <cstring>

#include "device/device.h"
#include "device/internal/ce_device.h"
#include "platform/encoding.h"

namespace {

// A colour handheld of the game's time: a 240 x 320 screen of 16 bits.
constexpr int32_t kScreenWidth = 240;
constexpr int32_t kScreenHeight = 320;
constexpr int32_t kScreenBits = 16;
constexpr uint32_t kMemory = 32u << 20;
constexpr uint32_t kVersionMajor = 3;
constexpr uint32_t kVersionBuild = 11171;
constexpr uint32_t kPlatformHandheld = 3;
constexpr uint32_t kErrorInvalidWindow = 1400;

// Metrics and device capabilities asked by index.
constexpr int32_t kMetricScreenWidth = 0;
constexpr int32_t kMetricScreenHeight = 1;
constexpr int32_t kCapsHorizontalSize = 8;
constexpr int32_t kCapsVerticalSize = 10;
constexpr int32_t kCapsBitsPerPixel = 12;
constexpr int32_t kCapsPlanes = 14;
constexpr int32_t kCapsPixelsPerInchX = 88;
constexpr int32_t kCapsPixelsPerInchY = 90;

// Copies a text and its terminator into room units; the length copied, or
// 0 when it does not fit.
uint32_t CopyText(const std::u16string& text, char16_t* to, uint32_t room) {
  if (!to || text.size() + 1 > room) return 0;
  std::copy(text.begin(), text.end(), to);
  to[text.size()] = 0;
  return static_cast<uint32_t>(text.size());
}

}  // namespace

VORLAN_DEVICE_EXPORT void CeGetSystemInfo(SYSTEM_INFO* info) {
  DeviceCall call;
  if (!info) return;
  if (!call.Ready()) return;
  uint16_t architecture = ReadDeviceSettings(call.device.registry).processorArchitecture;
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = architecture;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = 0x10000;
  info->lpMaximumApplicationAddress = 0x7FFFFFFF;
  info->dwActiveProcessorMask = 1;
  info->dwNumberOfProcessors = 1;
  info->dwAllocationGranularity = 0x10000;
}

VORLAN_DEVICE_EXPORT int32_t CeGetSystemMetrics(int32_t index) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (index == kMetricScreenWidth) return kScreenWidth;
  if (index == kMetricScreenHeight) return kScreenHeight;
  return 0;
}

VORLAN_DEVICE_EXPORT int32_t CeGetDesktopDeviceCaps(int32_t index) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  switch (index) {
    case kCapsHorizontalSize:
      return kScreenWidth;
    case kCapsVerticalSize:
      return kScreenHeight;
    case kCapsBitsPerPixel:
      return kScreenBits;
    case kCapsPlanes:
      return 1;
    case kCapsPixelsPerInchX:
    case kCapsPixelsPerInchY:
      return 96;
  }
  return 0;
}

VORLAN_DEVICE_EXPORT void CeGlobalMemoryStatus(MEMORYSTATUS* status) {
  DeviceCall call;
  if (!status || !call.Ready()) return;
  *status =
      MEMORYSTATUS{sizeof(MEMORYSTATUS), 40, kMemory, kMemory / 5 * 3, 0, 0, kMemory, kMemory / 2};
}

VORLAN_DEVICE_EXPORT int32_t CeGetSystemPowerStatusEx(SYSTEM_POWER_STATUS_EX* status,
                                                      int32_t update) {
  (void)update;
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!status) return call.Fail(kErrorInvalidParameter, 0);
  // In the cradle: on mains, the battery full and charging.
  *status = SYSTEM_POWER_STATUS_EX{1, 0x08 | 0x01, 100, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                                   0, 0x01,        100, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  return 1;
}

VORLAN_DEVICE_EXPORT int32_t CeGetVersionEx(CEOSVERSIONINFO* version) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!version || version->dwOSVersionInfoSize != sizeof(CEOSVERSIONINFO))
    return call.Fail(kErrorInvalidParameter, 0);
  *version = CEOSVERSIONINFO{sizeof(CEOSVERSIONINFO), kVersionMajor,     0,
                             kVersionBuild,           kPlatformHandheld, {}};
  return 1;
}

// The handheld has no password set, so every password is right.
VORLAN_DEVICE_EXPORT int32_t CeCheckPassword(char16_t* password) {
  (void)password;
  DeviceCall call;
  return call.Ready() ? 1 : 0;
}

VORLAN_DEVICE_EXPORT CeWindow CeGetWindow(CeWindow window, uint32_t relation) {
  (void)window, (void)relation;
  DeviceCall call;
  return call.Ready() ? call.Fail(kErrorInvalidWindow, CeWindow{0}) : 0;
}

VORLAN_DEVICE_EXPORT int32_t CeGetWindowLong(CeWindow window, int32_t index) {
  (void)window, (void)index;
  DeviceCall call;
  return call.Ready() ? call.Fail(kErrorInvalidWindow, 0) : 0;
}

VORLAN_DEVICE_EXPORT int32_t CeGetWindowText(CeWindow window, char16_t* text, int32_t room) {
  (void)window;
  DeviceCall call;
  if (text && room > 0) text[0] = 0;
  return call.Ready() ? call.Fail(kErrorInvalidWindow, 0) : 0;
}

VORLAN_DEVICE_EXPORT int32_t CeGetClassName(CeWindow window, char16_t* name, int32_t room) {
  (void)window;
  DeviceCall call;
  if (name && room > 0) name[0] = 0;
  return call.Ready() ? call.Fail(kErrorInvalidWindow, 0) : 0;
}

// The length of the folder's path without its terminator, or 0 when the
// device has no such folder or the room is too small.
VORLAN_DEVICE_EXPORT uint32_t CeGetSpecialFolderPath(int32_t folder, uint32_t room,
                                                     char16_t* path) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  std::u16string found = DeviceSpecialFolder(call.device.registry, folder);
  if (found.empty()) return call.Fail(kErrorFileNotFound, 0u);
  uint32_t copied = CopyText(found, path, room);
  return copied ? call.Fail(kErrorSuccess, copied) : call.Fail(kCeErrorInsufficientBuffer, 0u);
}

// A shortcut replaces any file at its path; nonzero on success.
VORLAN_DEVICE_EXPORT uint32_t CeSHCreateShortcut(char16_t* shortcut, char16_t* target) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!shortcut || !target) return call.Fail(kErrorInvalidParameter, 0u);
  FileHandle file =
      OpenFile(call.device.root, shortcut, FileAccess::Write, FileCreation::CreateAlways);
  if (file == kInvalidFile) return call.Note(0u);
  std::string text = ShortcutText(target);
  bool written = WriteFile(file, text.data(), static_cast<uint32_t>(text.size()), nullptr);
  written = CloseFile(file) && written;
  return call.Note(written ? 1u : 0u);
}

VORLAN_DEVICE_EXPORT int32_t CeSHGetShortcutTarget(char16_t* shortcut, char16_t* target,
                                                   int32_t room) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!shortcut || !target || room <= 0) return call.Fail(kErrorInvalidParameter, 0);
  FileHandle file =
      OpenFile(call.device.root, shortcut, FileAccess::Read, FileCreation::OpenExisting);
  if (file == kInvalidFile) return call.Note(0);
  uint8_t bytes[1024];
  uint32_t done = 0;
  bool read = ReadFile(file, bytes, sizeof(bytes), &done);
  CloseFile(file);
  std::u16string found;
  if (!read || !ParseShortcutText(bytes, done, &found)) return call.Fail(kCeErrorInvalidData, 0);
  if (!CopyText(found, target, static_cast<uint32_t>(room)))
    return call.Fail(kCeErrorInsufficientBuffer, 0);
  return 1;
}

// Runs a program of the device on this machine, with the device's file
// system and registry as its own. The handles are the process id; nobody
// waits for the program.
VORLAN_DEVICE_EXPORT int32_t CeCreateProcess(const char16_t* application,
                                             const char16_t* commandLine, void* processSecurity,
                                             void* threadSecurity, int32_t inheritHandles,
                                             uint32_t creationFlags, void* environment,
                                             char16_t* currentFolder, void* startup,
                                             PROCESS_INFORMATION* process) {
  (void)processSecurity, (void)threadSecurity, (void)inheritHandles, (void)creationFlags;
  (void)environment, (void)currentFolder, (void)startup;
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!application) return call.Fail(kErrorInvalidParameter, 0);
  std::vector<std::string> arguments;
  if (commandLine && *commandLine) arguments.push_back(Utf16ToUtf8(commandLine));
  uint32_t id = StartDeviceProgram(call.device.folder, application, arguments);
  if (!id) return call.Note(0);
  if (process) *process = PROCESS_INFORMATION{id, id, id, id};
  return 1;
}
