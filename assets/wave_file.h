#pragma once
// RIFF WAVE files as the game's sounds are stored: "RIFF", the size, "WAVE",
// a 16-byte "fmt " chunk (PCM, one channel, 22,050 samples a second, 8 bits)
// and directly after it the "data" chunk of unsigned samples (128 is
// silence). Nothing else: the game's reader walks chunks without padding
// them to even lengths, so no other chunk may come before the data.

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kWaveRate = 22050;

std::vector<uint8_t> EncodeWave(const std::vector<uint8_t>& samples);

struct WaveSound {
  uint16_t format = 0;  // 1: PCM
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  std::vector<uint8_t> samples;  // the data chunk's bytes
  bool plainLayout = false;      // exactly the layout EncodeWave writes
};

// Walks the chunks as the game does: a format chunk of 16 or at least 18
// bytes, the data chunk ending the walk. False with a message when the
// file is not RIFF WAVE or lacks a format or data.
bool DecodeWave(const std::vector<uint8_t>& bytes, WaveSound* sound, std::string* error);
