// SDL's subsystems, started and stopped under one lock (see the header).

#include "platform/backends/sdl/sdl_subsystem.h"

#include <mutex>

namespace {

// A function-local static, so the mutex is built on first use by whichever thread or static
// initializer calls first.
std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}

// Runs under StartLock.
bool StartLocked(uint32_t subsystem, std::span<const SdlHint> hints) {
  // Set on every start, so whichever subsystem starts first already sees it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  for (const SdlHint& hint : hints) SDL_SetHint(hint.name, hint.value);
  return SDL_InitSubSystem(subsystem) == 0;
}

}  // namespace

bool StartSdlSubsystem(uint32_t subsystem, std::span<const SdlHint> hints) {
  std::lock_guard<std::mutex> lock(StartLock());
  return StartLocked(subsystem, hints);
}

void StopSdlSubsystem(uint32_t subsystem) {
  std::lock_guard<std::mutex> lock(StartLock());
  SDL_QuitSubSystem(subsystem);
}

SDL_AudioDeviceID OpenSdlAudio(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained) {
  std::lock_guard<std::mutex> lock(StartLock());
  // Calls StartLocked directly because the lock is already held and std::mutex is not recursive.
  if (!StartLocked(SDL_INIT_AUDIO, {})) return 0;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, obtained, 0);
  // Undoes the start above, so a failed open leaves SDL's count for the audio subsystem where it
  // was.
  if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device;
}

void CloseSdlAudio(SDL_AudioDeviceID device) {
  std::lock_guard<std::mutex> lock(StartLock());
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
