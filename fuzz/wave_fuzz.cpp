// A RIFF WAVE block of arbitrary bytes: the walk may only hand out samples
// that lie inside the block, and the loader either leaves the sound empty or
// gives samples in the mixer's format whose length follows from the block's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cea_sound.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Low rates are stretched up to 22,050 per second; a bound on the input
  // keeps each run short.
  if (size > 8192) return 0;
  // A block of exactly this size, so that reading past it is caught.
  std::vector<uint8_t> block(data, data + size);
  const uint8_t* begin = block.data();
  uint32_t length = static_cast<uint32_t>(size);

  WaveData wave;
  bool found = ReadWaveData(begin, length, &wave);
  if (found) {
    Check(wave.length > 0);
    Check(wave.samples >= begin && wave.samples + wave.length <= begin + length);
  }

  SOUND sound(begin, length);
  if (!sound.IsLoaded()) return 0;
  Check(found);
  const SoundFormat& format = sound.GetFormat();
  Check(format.formatTag == kWaveFormatPcm && format.bitsPerSample == 8);
  Check(format.samplesPerSecond == kSoundSamplesPerSecond);
  Check(format.channels == 1 || format.channels == 2);
  Check(format.channels == wave.format.channels);
  uint32_t frameBytes = wave.format.channels * (wave.format.bitsPerSample / 8u);
  uint64_t frames = wave.length / frameBytes;
  uint32_t rate = wave.format.samplesPerSecond;
  uint64_t expected = (frames * kSoundSamplesPerSecond + rate / 2) / rate;
  if (rate == kSoundSamplesPerSecond) expected = frames;
  Check(sound.GetSampleLength() == expected * format.channels);
  return 0;
}
