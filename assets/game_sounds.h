#pragma once
// The game's sounds: thirteen effects (resources 118-130, entry i of the
// game's sound table is resource 118 + i) and the three sounds of the logo
// screen (resources 5001-5003, type 4999). Each is made by synth.h and
// stored as an 8-bit mono WAVE file at 22,050 samples a second.
//
// Loudness: the game's mixer scales a mix so that its peak equals the
// loudest single sound's, so each effect carries its own level: the events
// that mark the game (a piece landing, a formation, a win) peak near 110
// steps from silence, the frequent small ones (target, tick) much lower.

#include <array>
#include <cstdint>
#include <vector>

struct SoundSpec {
  uint16_t type;  // 0 for "COMPRESSED", else the numeric type
  uint16_t id;
  const char* name;
  double minimumSeconds;
  double maximumSeconds;
};

// Effects: 0.1-1.9 s as the game requires; the logo's sounds: as long as
// their place in the logo animation wants (the first is cut at 0.65 s).
extern const std::array<SoundSpec, 16> kGameSounds;

// The 8-bit samples of one of kGameSounds.
std::vector<uint8_t> MakeSound(const SoundSpec& spec);
