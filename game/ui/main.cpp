#include "game/ui/main.h"

#include "common/registry.h"
#include "foundation/tl_string.h"
#include "game/flow/game_record.h"
#include "game/opponent/titan.h"
#include "platform/instance.h"

#include <string>

const char16_t kSettingsValueName[] = u"Settings";

// ---------------------------------------------------------------------------
// Settings.

namespace {

SettingsRecord g_settings = DefaultSettings();
bool g_firstRun = false;

RegKey SettingsKey() {
  return RegKey(string(kVorlanRegistryPath), string(kSettingsValueName));
}

int32_t ReadField(const uint8_t* bytes, uint32_t index) {
  const uint8_t* field = bytes + 4 * index;
  return static_cast<int32_t>(
      static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
      (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24));
}

bool IsFlag(int32_t value) {
  return value == 0 || value == 1;
}

}  // namespace

SettingsRecord DefaultSettings() {
  return SettingsRecord{0, kStrengthMedium, 0, 1, 1};
}

void EncodeSettings(const SettingsRecord& settings, uint8_t (&bytes)[sizeof(SettingsRecord)]) {
  const int32_t fields[] = {settings.reserved, settings.strength, settings.side1Computer,
                            settings.side2Computer, settings.sound};
  for (uint32_t index = 0; index < 5; ++index) {
    for (uint32_t byte = 0; byte < 4; ++byte) {
      bytes[4 * index + byte] =
          static_cast<uint8_t>(static_cast<uint32_t>(fields[index]) >> (8 * byte));
    }
  }
}

bool DecodeSettings(const uint8_t* bytes, uint32_t size, SettingsRecord* settings) {
  if (!bytes || size < sizeof(SettingsRecord)) return false;
  SettingsRecord read{ReadField(bytes, 0), ReadField(bytes, 1), ReadField(bytes, 2),
                      ReadField(bytes, 3), ReadField(bytes, 4)};
  if (read.strength < kStrengthLow || read.strength > kStrengthHigh) return false;
  if (!IsFlag(read.side1Computer) || !IsFlag(read.side2Computer) || !IsFlag(read.sound)) {
    return false;
  }
  *settings = read;
  return true;
}

bool ReadSettings(SettingsRecord* settings) {
  RegKey key = SettingsKey();
  // The versioned read pads a short value with zeros, which would read as
  // "Low, both sides people, silent": a cut value is a missing one.
  if (key.ValueSize() < 4 + sizeof(SettingsRecord)) return false;
  uint8_t bytes[sizeof(SettingsRecord)];
  if (!key.ReadVersioned(kRegVersion10, bytes, sizeof(bytes))) return false;
  return DecodeSettings(bytes, sizeof(bytes), settings);
}

bool WriteSettings(const SettingsRecord& settings) {
  uint8_t bytes[sizeof(SettingsRecord)];
  EncodeSettings(settings, bytes);
  return SettingsKey().WriteVersioned(kRegVersion10, bytes, sizeof(bytes));
}

SettingsRecord& GameSettings() {
  return g_settings;
}

bool IsFirstRun() {
  return g_firstRun;
}

void LoadSettingsAtStart() {
  g_firstRun = false;
  if (ReadSettings(&g_settings)) return;
  g_firstRun = true;
  g_settings = DefaultSettings();
  WriteSettings(g_settings);
}

bool IsComputerSide(int32_t side) {
  return (side == 1 ? g_settings.side1Computer : g_settings.side2Computer) != 0;
}

// ---------------------------------------------------------------------------
// One running copy.

namespace {

std::u16string WithSuffix(const char16_t* name, const char16_t* suffix) {
  return std::u16string(name) + suffix;
}

}  // namespace

WindowHandle FindPreviousInstance(const char16_t* name) {
  std::u16string mutexName = WithSuffix(name, u" Mutex");
  std::u16string ipcClass = WithSuffix(name, u" IPC");
  NamedMutexHandle mutex = CreateNamedMutex(mutexName.c_str(), true);
  WindowHandle previous;
  WindowHandle ipc = FindTopLevelWindow(ipcClass.c_str());
  if (ipc) {
    previous = WindowHandle::FromWord(GetWindowWord(ipc, 0));
  } else {
    WindowClass description;
    if (CopyWindowClass(kStaticClassName, &description)) {
      description.name = ipcClass;
      description.windowWords = 1;
      description.procedure = DefaultWindowProcedure;
      RegisterWindowClass(description);
      CreateWindowOfClass(ipcClass.c_str(), u"", kStylePopup, -10, -10, 5, 5, WindowHandle(), 0,
                          nullptr);
    }
  }
  if (mutex) {
    ReleaseNamedMutex(mutex);
    CloseNamedMutex(mutex);
  }
  return previous;
}

bool RegisterInstance(const char16_t* name, WindowHandle window) {
  WindowHandle ipc = FindTopLevelWindow(WithSuffix(name, u" IPC").c_str());
  if (!ipc) return false;
  SetWindowWord(ipc, 0, window.ToWord());
  return true;
}

void UnregisterInstance(const char16_t* name) {
  std::u16string ipcClass = WithSuffix(name, u" IPC");
  WindowHandle ipc = FindTopLevelWindow(ipcClass.c_str());
  if (ipc && GetWindowThreadId(ipc) == GetCurrentThreadId()) DestroyWindow(ipc);
}

void BringToFront(WindowHandle window) {
  constexpr uint32_t kKeepPlace = kPlaceNoMove | kPlaceNoSize;
  PlaceWindow(window, Stacking::kTopMost, 0, 0, 0, 0, kKeepPlace);
  PlaceWindow(window, Stacking::kNotTopMost, 0, 0, 0, 0, kKeepPlace);
  SetForegroundWindow(window);
}
