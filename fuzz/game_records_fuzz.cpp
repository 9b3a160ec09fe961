// The game's two stored records, "SavedGame" and "Settings", read back from
// whatever bytes the registry holds: the input is stored as both values and
// read through the program's own reads. A record that is accepted must
// describe a position the board can draw and settings the options page can
// show; anything else must be refused, never half-believed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/registry.h"
#include "game/flow/game_record.h"
#include "game/ui/main.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SelectDefaultRegistryStore(":memory:");
  if (!ready) std::abort();
  if (size > 4096) return 0;
  const string path(kVorlanRegistryPath);
  RegKey(path, string(kSavedGameValueName)).WriteBinary(data, static_cast<uint32_t>(size));
  RegKey(path, string(kSettingsValueName)).WriteBinary(data, static_cast<uint32_t>(size));

  GameRecord record{};
  if (LoadGameRecord(&record)) {
    if (record.active != 1 || !IsReachableShape(record.position)) std::abort();
  }
  SettingsRecord settings = DefaultSettings();
  if (ReadSettings(&settings)) {
    if (settings.strength < 0 || settings.strength > 2) std::abort();
    if ((settings.side1Computer | settings.side2Computer | settings.sound) & ~1) std::abort();
  }
  // The decoders alone, on the bytes as they came.
  DecodeGameRecord(data, static_cast<uint32_t>(size), &record);
  DecodeSettings(data, static_cast<uint32_t>(size), &settings);
  return 0;
}
