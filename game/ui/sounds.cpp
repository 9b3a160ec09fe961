#include "game/ui/sounds.h"

#include "engine/cea_sound.h"
#include "game/ui/main.h"

bool LoadSounds() {
  return true;
}

void FreeSounds() {
  if (AnimWindow* window = GetBoardWindow()) {
    window->CancelEvent(kEventPlaySound, 0);
    window->CancelEvent(kEventStopSound, 0);
  }
  SetBoardSoundTable(nullptr);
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
