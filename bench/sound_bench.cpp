// Mixing as the mixer thread does it: eight voices (five mono, three stereo,
// all looping so that none ends) into one 1,024-byte stereo buffer, which
// holds 23 ms of sound. The peer is a bare loop that adds eight mono arrays
// and scales the sum, the least any mixer must do; the ratio follows the
// table. Loading is measured too: one second of 16-bit stereo at 44,100 per
// second converted to the mixer's format, the work a sound costs once, when
// the game starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_report.h"
#include "engine/cea_sound.h"

namespace {

std::vector<uint8_t> Tone(size_t bytes, double step) {
  std::vector<uint8_t> samples(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    samples[i] =
        static_cast<uint8_t>(128 + std::lround(100 * std::sin(step * static_cast<double>(i))));
  }
  return samples;
}

void MixEightVoices(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> sounds;
  SoundMixer mixer;
  for (int i = 0; i < 8; ++i) {
    bool stereo = i % 3 == 2;
    sounds.push_back(Tone(3000 + 777 * static_cast<size_t>(i), 0.01 * (i + 1)));
    SOUNDVOICE voice{};
    voice.stereo = stereo;
    voice.samples = sounds.back().data();
    voice.length = static_cast<uint32_t>(sounds.back().size() & ~size_t{1});
    voice.loop = 1;
    mixer.AddVoice(voice);
  }
  uint8_t buffer[kSoundBufferBytes];
  for (auto _ : state) {
    mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Forced);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSoundBufferBytes / 2);
}
BENCHMARK(MixEightVoices);

void BareSumOfEight(benchmark::State& state) {
  constexpr uint32_t kFrames = kSoundBufferBytes / 2;
  std::vector<std::vector<uint8_t>> sounds;
  for (int i = 0; i < 8; ++i) sounds.push_back(Tone(kFrames, 0.01 * (i + 1)));
  std::vector<int32_t> sum(kFrames);
  uint8_t buffer[kSoundBufferBytes];
  for (auto _ : state) {
    std::fill(sum.begin(), sum.end(), 0);
    for (const auto& sound : sounds) {
      for (uint32_t i = 0; i < kFrames; ++i) sum[i] += sound[i] - 128;
    }
    int32_t peak = 1;
    for (int32_t s : sum) peak = std::max(peak, std::abs(s));
    for (uint32_t i = 0; i < kFrames; ++i) {
      auto out = static_cast<uint8_t>(sum[i] * 100 / peak + 128);
      buffer[2 * i] = out;
      buffer[2 * i + 1] = out;
    }
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BareSumOfEight);

void LoadOneSecondOf44100Stereo(benchmark::State& state) {
  std::vector<uint8_t> block{'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W',  'A', 'V',
                             'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,    1,   0,
                             2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,    0,   4,
                             0,   16,  0,    'd',  'a', 't', 'a',  0x10, 0xB1, 2,   0};
  for (uint32_t i = 0; i < 44100; ++i) {
    auto value =
        static_cast<int16_t>(std::lround(16000 * std::sin(2 * 3.14159265 * 440 * i / 44100)));
    for (int channel = 0; channel < 2; ++channel) {
      block.push_back(static_cast<uint8_t>(value));
      block.push_back(static_cast<uint8_t>(value >> 8));
    }
  }
  for (auto _ : state) {
    SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
    benchmark::DoNotOptimize(sound.GetSamples());
  }
}
BENCHMARK(LoadOneSecondOf44100Stereo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& report) {
    report.PrintRatio("eight voices mixed / bare sum of eight", "MixEightVoices", "BareSumOfEight");
  });
}
