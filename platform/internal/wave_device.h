#pragma once
// What a wave output device implements (see platform/audio.h for the
// meaning of each call), and the factories audio.cpp chooses among. The
// devices live under platform/backends/.

#include <cstdint>

#include "platform/audio.h"

struct WaveOutput {
  virtual ~WaveOutput() = default;
  virtual bool Write(const uint8_t* block, uint32_t size) = 0;
  // Plays out what is queued and stops the device's thread; the object is
  // deleted afterwards.
  virtual void Close() = 0;
};

// The bytes of one sample frame of a valid format.
inline uint32_t WaveFrameBytes(const WaveFormat& format) {
  return format.channels * (format.bitsPerSample / 8u);
}

// Plays into nothing at the pace of a sound card; with a capture path, also
// appends what it plays to that WAVE file (backends/headless/paced_audio.cpp).
WaveOutput* OpenPacedWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context,
                                const char* capturePath);

// The sound card through SDL2 audio, or null (backends/sdl/sdl_audio.cpp;
// exists when the layer is built with SDL2).
WaveOutput* OpenSdlWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context);
