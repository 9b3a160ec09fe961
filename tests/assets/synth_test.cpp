/*
 * Checks the synthesiser: ToPcm8's scaling, silent ends, fade-in and range limits, seeded noise,
 * and the selectivity of BandPass. Peak measures the largest distance of any sample from the 8-bit
 * midpoint 128.
 */
#include "assets/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

int Peak(const std::vector<uint8_t>& samples) {
  int peak = 0;
  for (uint8_t s : samples) peak = std::max(peak, std::abs(s - 128));
  return peak;
}

TEST(ToPcm8, ScalesToThePeakAndStartsAndEndsInSilence) {
  Signal s = Silence(0.2);
  AddTone(s, 0, 0.2, 440, 440, 3.0, {0.02, 10.0});  // loud and sustained
  std::vector<uint8_t> pcm = ToPcm8(s, 100);
  // 0.2 s at 22,050 samples a second is 4410 samples.
  ASSERT_EQ(pcm.size(), 4410u);
  EXPECT_EQ(pcm.front(), 128);
  EXPECT_EQ(pcm.back(), 128);
  EXPECT_EQ(Peak(pcm), 100);
  // Faded in: no step from silence to full level in the first samples.
  for (size_t i = 1; i < 20; ++i) EXPECT_LE(std::abs(pcm[i] - pcm[i - 1]), 12) << i;
}

TEST(ToPcm8, NeverReachesTheExtremesEvenWhenAskedTo) {
  Signal s = Silence(0.1);
  AddNoise(s, 0, 0.1, 1.0, {0.001, 1.0}, 3);
  // A peak of 140 is more than an 8-bit sample can swing from 128, yet every sample must stay
  // within 1 to 254.
  std::vector<uint8_t> pcm = ToPcm8(s, 140);
  for (uint8_t v : pcm) {
    EXPECT_GT(v, 0);
    EXPECT_LT(v, 255);
  }
  // An all-zero signal has no peak to scale to, and must come out as plain silence.
  std::vector<uint8_t> silent = ToPcm8(Silence(0.1), 100);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](uint8_t v) { return v == 128; }));
}

TEST(Synth, NoiseIsTheSameEveryTime) {
  Signal a = Silence(0.05), b = Silence(0.05), c = Silence(0.05);
  AddNoise(a, 0, 0.05, 1.0, {}, 9);
  AddNoise(b, 0, 0.05, 1.0, {}, 9);
  // The last argument seeds the noise: equal seeds give equal signals, different seeds different
  // ones.
  AddNoise(c, 0, 0.05, 1.0, {}, 10);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Synth, BandPassKeepsItsBandAndDropsTheRest) {
  auto level = [](double frequency) {
    Signal s = Silence(0.2);
    AddTone(s, 0, 0.2, frequency, frequency, 1.0, {0.001, 100.0});
    Signal out = BandPass(
        s, [](double) { return 2000.0; }, 2.0);
    float peak = 0;
    // Only the second half is measured, after the filter's response has built up.
    for (size_t i = out.size() / 2; i < out.size(); ++i) peak = std::max(peak, std::abs(out[i]));
    return peak;
  };
  EXPECT_GT(level(2000), 0.8f);
  EXPECT_LT(level(200), 0.1f);
  EXPECT_LT(level(9000), 0.2f);
}

}  // namespace
