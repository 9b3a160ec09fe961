#include "game/ui/sounds.h"

#include <array>

#include "engine/cea_sound.h"
#include "engine/zz.h"
#include "foundation/tl_memory.h"
#include "game/ui/main.h"
#include "platform/resource.h"

namespace {

// Entry i comes from the "COMPRESSED" resource 118 + i.
constexpr uint16_t kFirstSoundResource = 118;

std::array<SOUND*, kGameSoundCount> soundTable{};

SOUND* LoadCompressedSound(ResourceModule module, uint16_t id) {
  SOUND* sound = LoadPackedResource(module, kCompressedResourceType, id,
                                    [](const uint8_t* data, uint32_t size) -> SOUND* {
                                      return MEM_NEW(SOUND, "SOUND", data, size);
                                    });
  // A block that is no sound gives an empty one; the entry stays empty.
  if (sound && !sound->IsLoaded()) {
    MEM_DELETE(sound);
    sound = nullptr;
  }
  return sound;
}

void CancelSoundEvents(AnimWindow* window) {
  if (!window) return;
  window->CancelEvent(kEventPlaySound, 0);
  window->CancelEvent(kEventStopSound, 0);
}

}  // namespace

bool LoadSounds() {
  return LoadSoundsFrom(GetProgramResourceModule());
}

bool LoadSoundsFrom(ResourceModule module) {
  for (int32_t entry = 0; entry < kGameSoundCount; ++entry) {
    if (soundTable[entry]) continue;
    soundTable[entry] =
        LoadCompressedSound(module, static_cast<uint16_t>(kFirstSoundResource + entry));
  }
  SetBoardSoundTable(soundTable.data());
  return true;
}

void FreeSounds() {
  // The script may still hold events that carry these sounds: they go first.
  // The display forgets its window before the main window forgets the
  // board's, so both are asked.
  AnimWindow* display = GetBoardWindow();
  CancelSoundEvents(display);
  if (BoardWindow() != display) CancelSoundEvents(BoardWindow());
  SetBoardSoundTable(nullptr);
  for (SOUND*& sound : soundTable) {
    SOUND* doomed = sound;
    sound = nullptr;
    if (doomed) MEM_DELETE(doomed);
  }
}

void PlaySound(GameSound entry) {
  PlaySoundEvent(GetBoardSound(entry));
}

void StopSound(GameSound entry) {
  StopSoundEvent(GetBoardSound(entry));
}

void PlaySoundEvent(SOUND* sound) {
  if (sound && GameSettings().sound) sound->Play(false);
}

void StopSoundEvent(SOUND* sound) {
  if (sound) sound->Stop();
}
