/*
 * Exports the uninstaller library's three C functions. Uninstall undoes a product's log on this
 * desktop or, when the library file itself lies inside the plugged handheld's file folder, on that
 * handheld through a device connection; OwnDevice makes that choice by resolving the library's own
 * path. GetUninstallVersion and ChainAppHook each free their input block and answer in a fresh
 * block made by Answer. ChainAppHook loads a hook library only from the kind of target the
 * uninstaller lies on, and calls the named function with the product name.
 */
#include "setup/uninstaller/uninstaller.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "device/ce_rapi.h"
#include "device/device.h"
#include "foundation/tl_dialog.h"
#include "platform/crossing.h"
#include "platform/encoding.h"
#include "platform/module.h"
#include "setup/toolkit/rapi.h"
#include "setup/toolkit/sl_internal.h"
#include "setup/toolkit/sl_uninst.h"

// Unmangled and visible so the functions can be looked up by name in the shared library.
#define UNINSTALLER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The host file this library was loaded from.
std::filesystem::path OwnFile() {
  Dl_info info{};
  // Uses the address of Uninstall to find the loaded file holding this code; a failure gives an
  // empty path, which OwnDevice treats as the desktop.
  if (!dladdr(reinterpret_cast<void*>(&Uninstall), &info) || !info.dli_fname) return {};
  std::error_code error;
  // Links are resolved so OwnDevice compares real paths; with the error_code overload a failure
  // gives an empty path.
  return std::filesystem::weakly_canonical(info.dli_fname, error);
}

// The folder of the plugged handheld when this copy lies in its file system;
// empty when it lies on the desktop.
std::string OwnDevice() {
  std::string folder = PluggedDeviceFolder();
  if (!IsDeviceFolder(folder)) return "";
  std::error_code error;
  std::filesystem::path files =
      std::filesystem::weakly_canonical(DeviceFileRoot(folder).hostFolder, error);
  std::filesystem::path own = OwnFile();
  if (error || own.empty()) return "";
  // Against a root /dev/files, /dev/files/a.dll gives "a.dll" (the device), while /home/a.dll
  // gives "../../home/a.dll" (the desktop).
  std::string relative = own.lexically_relative(files).generic_string();
  return relative.empty() || relative.rfind("..", 0) == 0 ? "" : folder;
}

// Copies units UTF-16 code units, two bytes each, into a new block that the caller then owns; a
// null out-pointer gives invalid-argument and no block.
int32_t Answer(uint32_t* outputSize, uint8_t** output, const char16_t* text, size_t units) {
  if (!outputSize || !output) return kCeResultInvalidArgument;
  auto* block = static_cast<uint8_t*>(AllocateLocalBlock(static_cast<uint32_t>(units * 2)));
  if (!block) return CeResultFromError(kErrorNotEnoughMemory);
  std::memcpy(block, text, units * 2);
  *output = block;
  *outputSize = static_cast<uint32_t>(units * 2);
  return kCeResultOk;
}

}  // namespace

UNINSTALLER_EXPORT void Uninstall(uintptr_t window, uintptr_t instance, const char* commandLine,
                                  int32_t show) {
  (void)window, (void)instance, (void)show;
  // Surrounding spaces are trimmed, so "  Name  " names the same log as "Name".
  string product = string(commandLine ? commandLine : "").Trimmed();
  if (product.IsEmpty()) {
    DebugTrace("uninstaller: no product named\n");
    return;
  }
  // A desktop copy undoes the log with no connection.
  if (OwnDevice().empty()) {
    if (!uninstallfromlog(nullptr, product))
      DebugTrace("uninstaller: %s could not be uninstalled\n", product);
    return;
  }
  RapiConnection* connection = ConnectRapi(kUninstallConnectMilliseconds);
  if (!connection) {
    DebugTrace("uninstaller: the handheld does not answer\n");
    return;
  }
  if (!uninstallfromlog(connection, product))
    DebugTrace("uninstaller: %s could not be uninstalled\n", product);
  // Closed only after the uninstall, whether it succeeded or not.
  CloseRapi(connection);
}

UNINSTALLER_EXPORT int32_t GetUninstallVersion(uint32_t inputSize, uint8_t* input,
                                               uint32_t* outputSize, uint8_t** output,
                                               void* stream) {
  (void)inputSize, (void)stream;
  // Freed first, as the calling convention requires, whatever follows.
  FreeLocalBlock(input);
  // The length plus one sends the terminator too: u"2" gives two units, four bytes.
  return Answer(outputSize, output, kUninstallerVersion,
                std::char_traits<char16_t>::length(kUninstallerVersion) + 1);
}

UNINSTALLER_EXPORT int32_t ChainAppHook(uint32_t inputSize, uint8_t* input, uint32_t* outputSize,
                                        uint8_t** output, void* stream) {
  (void)stream;
  // Cleared first, so every return, failures included, leaves the caller no block to free.
  if (outputSize) *outputSize = 0;
  if (output) *output = nullptr;
  std::vector<std::u16string> texts;
  // The input is freed whether or not it splits into the three texts.
  bool split = SplitInvokeTexts(input, inputSize, 3, &texts);
  FreeLocalBlock(input);
  if (!split) return kCeResultInvalidArgument;
  const std::u16string& hook = texts[0];
  std::string device = OwnDevice();
  // An empty hook path means the log names no hook: nothing to call, and success.
  if (hook.empty()) return kCeResultOk;
  // A hook is only ever a library of the target the uninstaller serves.
  string path(hook.c_str());
  DynamicModule* module = nullptr;
  // A desktop copy loads only desktop paths, and a device copy only device paths under that
  // device's file root; any other pairing leaves module null and counts as success.
  if (device.empty() && IsDesktopPath(path))
    module = LoadModule(hook.c_str());
  else if (!device.empty() && IsDevicePath(path))
    module = LoadModule(DeviceFileRoot(device), hook.c_str());
  if (!module) return kCeResultOk;
  auto call = reinterpret_cast<UninstallHookFunction>(
      FindModuleFunction(module, Utf16ToUtf8(texts[1]).c_str()));
  // A missing function counts as agreement; only a zero from the hook refuses.
  bool agreed = !call || call(texts[2].c_str()) != 0;
  UnloadModule(module);
  return agreed ? kCeResultOk : kHookRefused;
}
