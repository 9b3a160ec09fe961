#pragma once
// Starting and stopping SDL's subsystems, one thread at a time.
//
// SDL counts who started each subsystem, keeps its hints and hands out audio
// device numbers in plain variables, without a lock. The layer starts video
// on the thread that first uses the screen and audio on whichever thread
// opens the sound card (the mixer's), and either may happen while the other
// does: every start, stop, hint and audio device open or close of the layer
// goes through here, under one lock. SDL is never let install handlers for
// an interrupt or a termination request: it would turn them into an event
// the layer has no use for, and the program would not end.

#include <SDL.h>

#include <cstdint>
#include <span>

struct SdlHint {
  const char* name;
  const char* value;
};

// Sets the hints, then starts the subsystem (SDL_INIT_*); false with SDL's
// error set when it cannot. Each successful start needs one stop.
bool StartSdlSubsystem(uint32_t subsystem, std::span<const SdlHint> hints = {});
void StopSdlSubsystem(uint32_t subsystem);

// Starts the audio subsystem and opens the default device; 0 when either
// fails (the subsystem is then stopped again). SDL calls the callback of
// wanted from a thread of its own, which must never start or stop a
// subsystem itself.
SDL_AudioDeviceID OpenSdlAudio(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained);
// Closes the device, once its thread has left the callback for good, and
// stops the audio subsystem.
void CloseSdlAudio(SDL_AudioDeviceID device);
