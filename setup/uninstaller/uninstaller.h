#pragma once
// uninstaller.dll, the maker's uninstaller: a shared library that lies in the
// maker folder of each target, beside the uninstall logs of the maker's
// products, and removes a product from the target it lies on.
//
//   Uninstall            what the desktop's uninstall command runs
//                        (rundll32 "...\uninstaller.dll",Uninstall Vorlan):
//                        the product's log is undone on the uninstaller's own
//                        target. A copy that lies in the file system of the
//                        handheld plugged in (VORLAN_DEVICE) works on that
//                        handheld, through the device connection; any other
//                        copy works on this desktop.
//   GetUninstallVersion  answers its version, "2", so that a setup keeps it
//                        rather than put an older one in its place.
//   ChainAppHook         runs on the handheld: calls a hook library's
//                        function with a product's name, for the uninstall of
//                        a log that names a hook.
//
// The last two are called as a function of a library on the handheld is
// (CeExtensionFunction of device/ce_rapi.h): each frees its input block and
// answers its output in a block of its own.

#include <cstdint>

inline constexpr char kUninstallFunction[] = "Uninstall";
inline constexpr char kUninstallVersionFunction[] = "GetUninstallVersion";
inline constexpr char kChainAppHookFunction[] = "ChainAppHook";
inline constexpr char16_t kUninstallerVersion[] = u"2";

// How long the uninstaller of a handheld waits for the device to answer.
constexpr uint32_t kUninstallConnectMilliseconds = 10000;

extern "C" {
// commandLine: the product's name.
void Uninstall(uintptr_t window, uintptr_t instance, const char* commandLine, int32_t show);
// Input: an empty text. Output: kUninstallerVersion with its terminator.
int32_t GetUninstallVersion(uint32_t inputSize, uint8_t* input, uint32_t* outputSize,
                            uint8_t** output, void* stream);
// Input: three texts, each with its terminator: the hook library's path on
// the handheld, the function's name and the product's name. Answers 0 when
// there is no hook to call, no such function, or the hook agrees, and
// kHookRefused (sl_uninst.h) when it answers false.
int32_t ChainAppHook(uint32_t inputSize, uint8_t* input, uint32_t* outputSize, uint8_t** output,
                     void* stream);
}
