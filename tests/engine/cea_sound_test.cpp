/*
 * Tests the sound engine through a RIFF/WAVE chunk walker, the loading and conversion of samples
 * into the mixer's 8-bit unsigned 22,050 Hz format, a buffer mixer driven one fill at a time, and
 * the process-wide mixer heard through capture files. Helpers build WAVE blocks byte by byte in
 * little-endian order, so each test controls every header field and offset. Other helpers measure
 * pitch and level in the converted 8-bit samples, with 128 as silence. Mixer tests build
 * SOUNDVOICE records that point into byte vectors the test owns, so those vectors must outlive
 * every fill. The playback fixture picks a capture output before each device opens, then reads the
 * capture back with the same ReadWaveData under test.
 */
#include "engine/cea_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/tl_memory.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/window.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs during static initialization, before any test, so the headless backend is chosen before the
// platform layer is first used; the result is kept only so setenv can be called at namespace
// scope.
const int kHeadless = setenv("VORLAN_BACKEND", "headless", 1);

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Hand-built WAVE blocks.

void Put16(Bytes& out, uint32_t value) {
  // Low byte first; each cast keeps only the low 8 bits of the shifted value.
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(Bytes& out, uint32_t value) {
  // Two 16-bit halves, low half first, so 22050 (0x5622) is written as 22 56 00 00.
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A chunk as it is stored: id, stated size, body, and no padding.
Bytes Chunk(const char* id, const Bytes& body) {
  // Copies exactly four characters of the id; its terminator is not written.
  Bytes out(id, id + 4);
  // The stated size counts the body only, and odd bodies get no pad byte; the walk tests depend on
  // both.
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A "fmt " body of the given length: 16, or 18 and more with the extra size.
Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t length = 16) {
  Bytes out;
  // Integer division, so 2 channels of 16 bits give 4, while 12-bit mono gives 1 and 4-bit mono
  // gives 0.
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  Put16(out, tag);
  Put16(out, channels);
  Put32(out, rate);
  // Average bytes per second is rate times alignment, e.g. 22050 × 1 = 22050, as the load test
  // expects.
  Put32(out, rate * align);
  Put16(out, align);
  Put16(out, bits);
  // For bodies of 18 bytes or more, the extra size is the count beyond 18, so a 40-byte body
  // states 22. A 17-byte body gets no such field, only one zero byte from the resize.
  if (length >= 18) Put16(out, static_cast<uint16_t>(length - 18));
  out.resize(length, 0);
  return out;
}

Bytes Riff(std::initializer_list<Bytes> chunks) {
  // The RIFF size covers "WAVE" plus every chunk appended here.
  Bytes body{'W', 'A', 'V', 'E'};
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes out{'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples) {
  // In this layout, "WAVE" sits at bytes 8 to 11, the format fields start at byte 20 with the
  // alignment at 32, and the samples begin at 44; the tests patch bytes at those offsets.
  return Riff({Chunk("fmt ", Format(tag, channels, rate, bits)), Chunk("data", samples)});
}

// Samples of 16-bit stereo: a function of the time for each channel.
Bytes Stereo16(uint32_t rate, uint32_t frames, const std::function<double(double)>& left,
               const std::function<double(double)>& right) {
  Bytes out;
  // Frames are interleaved left then right, and t is the frame index divided by the rate.
  for (uint32_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    // Inputs in [-1, 1] are scaled to ±32767 and rounded; the int16 then uint16 casts keep the
    // two's-complement bits, so Put16 stores a signed sample.
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(left(t) * 32767))));
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(right(t) * 32767))));
  }
  return out;
}

std::function<double(double)> Sine(double frequency, double amplitude, double phase = 0) {
  // Captures by value so the function outlives its arguments.
  return [=](double t) { return amplitude * std::sin(2 * kPi * frequency * t + phase); };
}

// One channel of 8-bit samples.
Bytes Channel(const SOUND& sound, uint32_t channel) {
  // Treats every sample as one byte and steps by the channel count from the channel index, so
  // channel 1 of stereo takes the odd positions.
  Bytes out;
  uint32_t channels = sound.GetFormat().channels;
  for (uint32_t i = channel; i < sound.GetSampleLength(); i += channels) {
    out.push_back(sound.GetSamples()[i]);
  }
  return out;
}

// The frequency of a tone from its rising passes through the middle: the
// time between the first and the last, each placed between its two samples,
// over the cycles between them. A little hysteresis keeps the noise of 8
// bits from counting twice.
double MeasureFrequency(const Bytes& samples, double rate) {
  // A pass is counted only after a sample at or below 120 has re-armed the detector; this is the
  // hysteresis.
  bool armed = false;
  int32_t passes = 0;
  double first = 0, last = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] <= 120) armed = true;
    if (armed && samples[i - 1] < 128 && samples[i] >= 128) {
      // Linear interpolation between the two samples: 120 followed by 136 gives (i - 1) + 8/16,
      // half a sample before i.
      double at = static_cast<double>(i - 1) +
                  (128.0 - samples[i - 1]) / static_cast<double>(samples[i] - samples[i - 1]);
      if (passes++ == 0) first = at;
      last = at;
      armed = false;
    }
  }
  // The passes span passes - 1 cycles over last - first samples: 441 passes 22,050 samples apart
  // at 22,050 Hz give 440 Hz. Fewer than two passes give 0.
  return passes < 2 ? 0 : (passes - 1) * rate / (last - first);
}

int32_t PeakDeviation(const Bytes& samples, size_t from, size_t to) {
  int32_t peak = 0;
  // The subtraction is done in int, so samples below 128 give a positive distance; the range is
  // clipped to the size.
  for (size_t i = from; i < to && i < samples.size(); ++i) {
    peak = std::max(peak, std::abs(samples[i] - 128));
  }
  return peak;
}

// The tests expect one type tag when samples are kept as loaded and another when conversion wrote
// new ones.
std::string TagOf(const void* block) {
  MemBlockInfo info{};
  // Pointers the allocator does not know give a marker string instead of a tag.
  if (!MemGetBlockInfo(block, &info)) return "(not a block)";
  return info.typeTag;
}

// ---------------------------------------------------------------------------
// The RIFF walk.

struct WalkCase {
  const char* name;
  Bytes block;
  // Whether ReadWaveData is expected to find a format and a data chunk.
  bool found;
};

// The cases pin down the walk: chunks are stepped by their stated size with no pad byte, a 17-byte
// format is passed over, the format must come before a non-empty data chunk, and the data must fit
// in the block.
TEST(ReadWaveDataTest, WalksTheChunksExactlyAsStored) {
  const Bytes samples{1, 2, 3, 4};
  const Bytes fmt16 = Chunk("fmt ", Format(1, 1, 22050, 8, 16));
  const Bytes fmt17 = Chunk("fmt ", Format(1, 1, 22050, 8, 17));
  const Bytes data = Chunk("data", samples);
  const Bytes odd = Chunk("LIST", {9, 9, 9});  // 3 bytes, no pad byte
  Bytes padded = odd;
  padded.push_back(0);
  Bytes truncated = Riff({fmt16, data});
  // Removing one byte leaves the stated data size one past the end of the block.
  truncated.pop_back();  // the data chunk now states more than remains
  Bytes emptyDataAtEnd = Riff({fmt16});
  Bytes tail{'d', 'a', 't', 'a', 0, 0, 0, 0};
  // These 8 bytes lie beyond the size the RIFF header states.
  emptyDataAtEnd.insert(emptyDataAtEnd.end(), tail.begin(), tail.end());
  Bytes notRiff = Riff({fmt16, data});
  // Only the fourth byte of the id is changed.
  notRiff[0] = 'R', notRiff[1] = 'I', notRiff[2] = 'F', notRiff[3] = 'X';
  Bytes notWave = Riff({fmt16, data});
  // Byte 11 is the last letter of "WAVE".
  notWave[11] = 'X';

  const WalkCase cases[] = {
      {"plain", Riff({fmt16, data}), true},
      {"18-byte format", Riff({Chunk("fmt ", Format(1, 1, 22050, 8, 18)), data}), true},
      {"17-byte format is ignored", Riff({fmt17, data}), false},
      {"17-byte format, then a good one", Riff({fmt17, fmt16, data}), true},
      {"odd chunk without padding", Riff({odd, fmt16, data}), true},
      {"odd chunk padded to even", Riff({padded, fmt16, data}), false},
      {"no data", Riff({fmt16}), false},
      {"empty data", Riff({fmt16, Chunk("data", {})}), false},
      {"data before format", Riff({data, fmt16}), false},
      {"data longer than the block", truncated, false},
      {"last 8 bytes not walked", emptyDataAtEnd, false},
      {"not RIFF", notRiff, false},
      {"not WAVE", notWave, false},
      {"too short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, false},
  };
  for (const WalkCase& c : cases) {
    WaveData wave;
    EXPECT_EQ(ReadWaveData(c.block.data(), static_cast<uint32_t>(c.block.size()), &wave), c.found)
        << c.name;
    // Only successful walks filled the fields checked below.
    if (!c.found) continue;
    EXPECT_EQ(Bytes(wave.samples, wave.samples + wave.length), samples) << c.name;
    EXPECT_EQ(wave.format.samplesPerSecond, 22050u) << c.name;
    // Zero both for the 18-byte format, which states no extra bytes, and for 16-byte formats,
    // which have no such field.
    EXPECT_EQ(wave.format.extraSize, 0) << c.name;
  }
  WaveData wave;
  // A null block of length zero is refused.
  EXPECT_FALSE(ReadWaveData(nullptr, 0, &wave));
}

TEST(ReadWaveDataTest, ExtensibleFormatNamesItsSubFormat) {
  Bytes fmt = Format(kWaveFormatExtensible, 2, 44100, 16, 40);
  fmt[16] = 22;  // extra size
  fmt[24] = 1;   // sub-format: PCM
  // The rest of the 16-byte sub-format identifier, which fills body offsets 24 to 39 after the two
  // bytes set above.
  const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::copy(std::begin(tail), std::end(tail), fmt.begin() + 26);
  Bytes block = Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(8, 0))});
  WaveData wave;
  ASSERT_TRUE(ReadWaveData(block.data(), static_cast<uint32_t>(block.size()), &wave));
  EXPECT_EQ(wave.format.formatTag, kWaveFormatExtensible);
  EXPECT_EQ(wave.format.extraSize, 22);
  EXPECT_EQ(wave.subFormat, kWaveFormatPcm);

  // On loading, the sound takes the sub-format as its tag, in place of the extensible tag.
  SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_TRUE(sound.IsLoaded());
  EXPECT_EQ(sound.GetFormat().formatTag, kWaveFormatPcm);
  EXPECT_EQ(sound.GetFormat().channels, 2);
}

// ---------------------------------------------------------------------------
// Loading and conversion.

TEST(SoundLoadTest, MixerFormatIsCopiedAsItIs) {
  // 8-bit mono PCM at 22,050 Hz is already the mixer's format, so the bytes, extremes included,
  // must come back unchanged.
  const Bytes samples{128, 200, 255, 0, 60, 129, 127};
  Bytes block = Wave(kWaveFormatPcm, 1, 22050, 8, samples);
  SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_TRUE(sound.IsLoaded());
  EXPECT_EQ(Bytes(sound.GetSamples(), sound.GetSamples() + sound.GetSampleLength()), samples);
  EXPECT_EQ(TagOf(sound.GetSamples()), "cbSignal");
  const SoundFormat& format = sound.GetFormat();
  EXPECT_EQ(format.formatTag, kWaveFormatPcm);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samplesPerSecond, 22050u);
  EXPECT_EQ(format.averageBytesPerSecond, 22050u);
  EXPECT_EQ(format.blockAlign, 1);
  EXPECT_EQ(format.bitsPerSample, 8);
  // A sound that has not been played has a count of zero.
  EXPECT_EQ(sound.GetPlayCount(), 0);
}

TEST(SoundLoadTest, AStrayByteAfterTheLastFrameIsDropped) {
  // Five bytes of 8-bit stereo are two frames and one byte left over.
  Bytes block = Wave(kWaveFormatPcm, 2, 22050, 8, {10, 20, 30, 40, 50});
  SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_TRUE(sound.IsLoaded());
  EXPECT_EQ(sound.GetSampleLength(), 4u);
}

// Halving the rate halves the frames, and 16-bit levels become 8-bit: half scale is about 64 from
// 128, a quarter about 32.
TEST(SoundLoadTest, SixteenBitStereoAt44100KeepsItsPitchLengthAndLevel) {
  // One second: 440 Hz at half scale on the left, a quarter on the right.
  Bytes samples = Stereo16(44100, 44100, Sine(440, 0.5), Sine(440, 0.25, kPi / 2));
  Bytes block = Wave(kWaveFormatPcm, 2, 44100, 16, samples);
  SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_TRUE(sound.IsLoaded());
  EXPECT_EQ(sound.GetFormat().samplesPerSecond, 22050u);
  EXPECT_EQ(sound.GetFormat().bitsPerSample, 8);
  EXPECT_EQ(sound.GetFormat().channels, 2);
  // 22,050 frames of 2 bytes each.
  EXPECT_EQ(sound.GetFormat().averageBytesPerSecond, 44100u);
  EXPECT_EQ(sound.GetFormat().blockAlign, 2);
  EXPECT_EQ(sound.GetSampleLength(), 2u * 22050);
  EXPECT_EQ(TagOf(sound.GetSamples()), "cbOut");

  Bytes left = Channel(sound, 0), right = Channel(sound, 1);
  EXPECT_NEAR(MeasureFrequency(left, 22050), 440, 0.1);
  EXPECT_NEAR(MeasureFrequency(right, 22050), 440, 0.1);
  // Samples 1000 to 21000 keep clear of both ends of the sound.
  EXPECT_NEAR(PeakDeviation(left, 1000, 21000), 64, 1);
  EXPECT_NEAR(PeakDeviation(right, 1000, 21000), 32, 1);
  // The channels stay apart: the right one is a quarter cycle ahead.
  EXPECT_NEAR(right[1000], 128 + std::lround(32 * std::cos(2 * kPi * 440 * 1000 / 22050.0)), 1);
  EXPECT_NEAR(left[1000], 128 + std::lround(64 * std::sin(2 * kPi * 440 * 1000 / 22050.0)), 1);
}

TEST(SoundLoadTest, WhatTheNewRateCannotHoldIsFilteredOutNotFoldedBack) {
  // 15 kHz lies above 11,025 Hz; dropping every other sample without a
  // low-pass would leave a loud 7,050 Hz alias.
  Bytes samples = Stereo16(44100, 44100, Sine(15000, 0.5), Sine(8000, 0.5));
  Bytes block = Wave(kWaveFormatPcm, 2, 44100, 16, samples);
  SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_TRUE(sound.IsLoaded());
  // A peak of at most one step means the 15 kHz tone is gone, not folded to 7,050 Hz.
  EXPECT_LE(PeakDeviation(Channel(sound, 0), 1000, 21000), 1);
  // Well inside the new band the tone is kept whole.
  EXPECT_NEAR(PeakDeviation(Channel(sound, 1), 1000, 21000), 64, 1);
}

struct RateCase {
  uint32_t rate;
  uint16_t bits;
  double frequency;
  // Frames at the source rate; convertedFrames is the count expected at 22,050 Hz.
  uint32_t frames;
  // E.g. 9600 frames at 96,000 Hz give 2205; 44,101 frames at 44,100 Hz give 22,051, so the odd
  // half frame is kept.
  uint32_t convertedFrames;
};

TEST(SoundLoadTest, OtherRatesAndSizesKeepPitchAndLength) {
  const RateCase cases[] = {
      {8000, 8, 500, 8000, 22050},     {11025, 16, 1000, 11025, 22050},
      {48000, 16, 1000, 48000, 22050}, {22050, 16, 1000, 22050, 22050},
      {44100, 24, 700, 22050, 11025},  {96000, 32, 300, 9600, 2205},
      {44100, 8, 300, 44101, 22051},
  };
  for (const RateCase& c : cases) {
    Bytes samples;
    for (uint32_t i = 0; i < c.frames; ++i) {
      // At 0.6 of full scale, the converted peak should be 0.6 × 128 ≈ 77, as checked below.
      double value = 0.6 * std::sin(2 * kPi * c.frequency * i / c.rate);
      // Full scale for the size: 127 for 8 bits, 32767 for 16, 8388607 for 24.
      int64_t scaled = std::lround(value * ((int64_t{1} << (c.bits - 1)) - 1));
      // 8-bit PCM is unsigned, centred on 128.
      if (c.bits == 8) scaled += 128;
      // Writes bits / 8 bytes, low first; for negative values the right shift of int64 carries the
      // sign into the upper bytes.
      for (uint32_t b = 0; b < c.bits / 8u; ++b)
        samples.push_back(static_cast<uint8_t>(scaled >> (8 * b)));
    }
    Bytes block = Wave(kWaveFormatPcm, 1, c.rate, c.bits, samples);
    SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_TRUE(sound.IsLoaded()) << c.rate;
    EXPECT_EQ(sound.GetSampleLength(), c.convertedFrames) << c.rate;
    Bytes mono = Channel(sound, 0);
    EXPECT_NEAR(MeasureFrequency(mono, 22050), c.frequency, 0.2) << c.rate;
    // The middle 80% avoids the ends of the sound.
    EXPECT_NEAR(PeakDeviation(mono, mono.size() / 10, mono.size() * 9 / 10), 77, 2) << c.rate;
  }
}

struct CodeCase {
  const char* name;
  uint16_t tag;
  uint16_t bits;
  Bytes samples;
  Bytes expected;
};

Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float value : values) {
    uint32_t bits;
    // Takes the float's bit pattern without conversion, then stores it little-endian.
    std::memcpy(&bits, &value, sizeof bits);
    Put32(out, bits);
  }
  return out;
}

// Floats map -1..1 onto 0..255 with 0 at 128, values beyond the range are clamped, and NaN becomes
// silence; the companded cases compare decoded bytes with the expected table.
TEST(SoundLoadTest, DecodesFloatingPointAndCompandedSamples) {
  const CodeCase cases[] = {
      {"float",
       kWaveFormatIeeeFloat,
       32,
       Floats({0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 7.0f}),
       {128, 192, 64, 255, 0, 255}},
      {"float NaN is silence",
       kWaveFormatIeeeFloat,
       32,
       Floats({std::nanf(""), -0.25f}),
       {128, 96}},
      {"mu-law", kWaveFormatMuLaw, 8, {0xFF, 0x7F, 0x80, 0x00, 0x9F}, {128, 128, 253, 3, 160}},
      {"a-law", kWaveFormatALaw, 8, {0xD5, 0x55, 0xAA, 0x2A, 0xA6}, {128, 128, 254, 2, 206}},
  };
  for (const CodeCase& c : cases) {
    Bytes block = Wave(c.tag, 1, 22050, c.bits, c.samples);
    SOUND sound(block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_TRUE(sound.IsLoaded()) << c.name;
    // Every decoded sound reports the PCM tag.
    EXPECT_EQ(sound.GetFormat().formatTag, kWaveFormatPcm) << c.name;
    Bytes got(sound.GetSamples(), sound.GetSamples() + sound.GetSampleLength());
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    // One step of tolerance allows for rounding.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1) << c.name << i;
  }
}

struct RefusedCase {
  const char* name;
  Bytes block;
};

// Each refused block leaves the sound unloaded with null samples, and playing it leaves the count
// at zero.
TEST(SoundLoadTest, WhatCannotBeConvertedLeavesAnEmptySound) {
  Bytes badAlign = Wave(kWaveFormatPcm, 2, 22050, 16, Bytes(8, 0));
  // Offset 32 is the low byte of the alignment field; Format wrote 4 there for 16-bit stereo.
  badAlign[32] = 2;  // block alignment of a mono frame
  const RefusedCase cases[] = {
      {"ADPCM", Wave(2, 1, 22050, 4, Bytes(16, 0))},
      {"three channels", Wave(kWaveFormatPcm, 3, 22050, 8, Bytes(9, 128))},
      {"no channels", Wave(kWaveFormatPcm, 0, 22050, 8, Bytes(9, 128))},
      {"rate 0", Wave(kWaveFormatPcm, 1, 0, 8, Bytes(9, 128))},
      {"rate beyond reason", Wave(kWaveFormatPcm, 1, 4000000000u, 8, Bytes(9, 128))},
      {"12 bits", Wave(kWaveFormatPcm, 1, 22050, 12, Bytes(9, 128))},
      {"mis-stated alignment", badAlign},
      {"less than one frame", Wave(kWaveFormatPcm, 2, 22050, 16, Bytes(3, 0))},
      {"17-byte format", Riff({Chunk("fmt ", Format(1, 1, 22050, 8, 17)), Chunk("data", {1})})},
      {"no data", Riff({Chunk("fmt ", Format(1, 1, 22050, 8))})},
  };
  for (const RefusedCase& c : cases) {
    SOUND sound(c.block.data(), static_cast<uint32_t>(c.block.size()));
    EXPECT_FALSE(sound.IsLoaded()) << c.name;
    EXPECT_EQ(sound.GetSamples(), nullptr) << c.name;
    sound.Play(false);  // does nothing
    EXPECT_EQ(sound.GetPlayCount(), 0) << c.name;
  }
}

TEST(SoundLoadTest, BareSamplesAreConvertedToo) {
  // 16-bit mono at 11,025 Hz, 2 bytes per frame.
  SoundFormat format{kWaveFormatPcm, 1, 11025, 22050, 2, 16, 0};
  Bytes samples;
  // Alternating ±8192; the cast stores -8192 as its two's-complement bits.
  for (int i = 0; i < 1000; ++i) Put16(samples, static_cast<uint16_t>(i % 2 ? 8192 : -8192));
  SOUND sound(format, samples.data(), static_cast<uint32_t>(samples.size()));
  ASSERT_TRUE(sound.IsLoaded());
  // 1000 frames at 11,025 Hz become 2000 at 22,050 Hz.
  EXPECT_EQ(sound.GetSampleLength(), 2000u);
  EXPECT_EQ(sound.GetFormat().samplesPerSecond, 22050u);

  // Zero bytes of samples leave the sound unloaded.
  SOUND empty(format, samples.data(), 0);
  EXPECT_FALSE(empty.IsLoaded());
}

TEST(SoundLoadTest, FromAFileOfTheSystemsPaths) {
  char pattern[] = "/tmp/cea_sound_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The file is stored as Sounds/Click.wav in a fresh temporary folder.
  std::filesystem::create_directories(std::string(pattern) + "/Sounds");
  Bytes block = Wave(kWaveFormatPcm, 1, 22050, 8, {100, 150, 200});
  std::ofstream(std::string(pattern) + "/Sounds/Click.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(block.data()),
             static_cast<std::streamsize>(block.size()));
  // Drive C now stands for the temporary folder.
  ASSERT_TRUE(SetDriveFolder('C', pattern));

  // The name differs in case from the stored one, and the test expects the file to be found
  // anyway.
  SOUND sound(TXT("C:\\SOUNDS\\click.wav"));
  ASSERT_TRUE(sound.IsLoaded());
  EXPECT_EQ(Bytes(sound.GetSamples(), sound.GetSamples() + 3), (Bytes{100, 150, 200}));
  SOUND missing(TXT("C:\\Sounds\\none.wav"));
  EXPECT_FALSE(missing.IsLoaded());

  // Unmaps the drive before the folder is removed.
  SetDriveFolder('C', nullptr);
  std::filesystem::remove_all(pattern);
}

TEST(SoundLoadTest, FromAResourceOfTypeSoundElseWave) {
  ResourceModule program = GetProgramResourceModule();
  SOUND both(program, 5);
  ASSERT_TRUE(both.IsLoaded());
  // Id 5 has resources of both types, and the one of type "SOUND" is expected to be chosen.
  EXPECT_EQ(both.GetSampleLength(), 8u);  // rise.wav, the "SOUND" one
  SOUND waveOnly(program, "click");
  ASSERT_TRUE(waveOnly.IsLoaded());
  EXPECT_EQ(waveOnly.GetSampleLength(), 10u);
  SOUND none(program, 6);
  // Id 6 is expected to have neither type.
  EXPECT_FALSE(none.IsLoaded());
}

// ---------------------------------------------------------------------------
// The filling of one buffer, driven directly.

SOUNDVOICE Voice(const Bytes& samples, bool stereo = false, bool loop = false,
                 int32_t* playCount = nullptr) {
  // The voice points into the caller's vector, which must outlive it. The count, when given, is
  // expected to fall when the voice ends or is stopped.
  SOUNDVOICE voice{};
  voice.stereo = stereo;
  voice.samples = samples.data();
  voice.length = static_cast<uint32_t>(samples.size());
  voice.loop = loop;
  voice.playCount = playCount;
  return voice;
}

Bytes Pattern(size_t count, uint32_t seed) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) {
    // A half-sine envelope brings the pattern to 128 at both ends; with at most ±110 around 128,
    // values stay in 18..238, so a single voice is never clipped.
    double envelope = std::sin(kPi * static_cast<double>(i) / static_cast<double>(count));
    out[i] = static_cast<uint8_t>(128 + std::lround(110 * envelope * std::sin(0.05 * i * seed)));
  }
  return out;
}

// The left (or only) channel of a filled buffer.
Bytes LeftOf(const uint8_t* buffer, bool stereo) {
  Bytes out;
  // A buffer holds kSoundBufferBytes bytes, so a stereo buffer gives half as many left samples.
  for (uint32_t i = 0; i < kSoundBufferBytes; i += stereo ? 2 : 1) out.push_back(buffer[i]);
  return out;
}

TEST(SoundMixerTest, ALoneVoicePlaysAtItsOwnLevelAndEndsOneBufferLater) {
  // 700 samples fill one 512-frame buffer and 188 frames of the next.
  Bytes samples = Pattern(700, 3);
  int32_t playCount = 1;
  SoundMixer mixer;
  ASSERT_TRUE(mixer.AddVoice(Voice(samples, false, false, &playCount)));
  uint8_t buffer[kSoundBufferBytes];
  ASSERT_TRUE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Optional));
  for (uint32_t i = 0; i < 512; ++i) {
    // A mono voice in a stereo buffer is written to both sides at its own level.
    ASSERT_EQ(buffer[2 * i], samples[i]) << i;
    ASSERT_EQ(buffer[2 * i + 1], samples[i]) << i;
  }
  ASSERT_TRUE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Optional));
  for (uint32_t i = 0; i < 512; ++i) {
    ASSERT_EQ(buffer[2 * i], i < 188 ? samples[512 + i] : 128) << i;
  }
  // The last samples have been mixed, yet the voice has not ended.
  EXPECT_EQ(playCount, 1);
  EXPECT_TRUE(mixer.HasVoices());
  // Supplying nothing ends it; nothing is left to write in optional mode.
  std::fill(std::begin(buffer), std::end(buffer), 7);
  // Optional mode returns false and leaves the buffer untouched when no voice supplied anything.
  EXPECT_FALSE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Optional));
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(playCount, 0);
  EXPECT_FALSE(mixer.HasVoices());
  // Forced mode writes silence even with no voices.
  ASSERT_TRUE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Forced));
  EXPECT_TRUE(
      std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 128; }));
}

// The mix is scaled back to the largest single input, so two equal voices equal one. The loop
// fills stereo and then mono, continuing both mixers from the same position.
TEST(SoundMixerTest, TwoIdenticalVoicesGiveTheLevelOfOne) {
  Bytes samples = Pattern(1024, 5);
  uint8_t one[kSoundBufferBytes], two[kSoundBufferBytes];
  SoundMixer single, pair;
  ASSERT_TRUE(single.AddVoice(Voice(samples)));
  ASSERT_TRUE(pair.AddVoice(Voice(samples)));
  ASSERT_TRUE(pair.AddVoice(Voice(samples)));
  for (bool stereo : {true, false}) {
    ASSERT_TRUE(single.FillBuffer(one, stereo, SoundMixer::FillMode::Forced));
    ASSERT_TRUE(pair.FillBuffer(two, stereo, SoundMixer::FillMode::Forced));
    EXPECT_TRUE(std::equal(std::begin(one), std::end(one), std::begin(two)));
  }
}

TEST(SoundMixerTest, AMixIsTurnedDownOnlyAsFarAsItMustBe) {
  // +100 and +50: the sum of 150 is brought back to the larger input, 100.
  Bytes loud(512, 228), soft(512, 178);
  uint8_t buffer[kSoundBufferBytes];
  SoundMixer mixer;
  ASSERT_TRUE(mixer.AddVoice(Voice(loud)));
  ASSERT_TRUE(mixer.AddVoice(Voice(soft)));
  ASSERT_TRUE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Forced));
  EXPECT_EQ(buffer[0], 228);
  EXPECT_EQ(buffer[1023], 228);
  // Inputs that cancel leave silence without turning anything else down.
  SoundMixer cancelling;
  // -20 and +20 sum to 0, so the output is 128.
  Bytes down(512, 108), up(512, 148);
  ASSERT_TRUE(cancelling.AddVoice(Voice(down)));
  ASSERT_TRUE(cancelling.AddVoice(Voice(up)));
  ASSERT_TRUE(cancelling.FillBuffer(buffer, true, SoundMixer::FillMode::Optional));
  EXPECT_EQ(buffer[0], 128);
}

TEST(SoundMixerTest, TheFullestSumIsHeldAtTheTopInsteadOfWrappingRound) {
  // The inputs reach -128, so the largest positive sum scales to +128: one
  // more than an 8-bit sample holds.
  Bytes a{0, 255, 255}, b{128, 255, 128};
  uint8_t buffer[kSoundBufferBytes];
  SoundMixer mixer;
  ASSERT_TRUE(mixer.AddVoice(Voice(a)));
  ASSERT_TRUE(mixer.AddVoice(Voice(b)));
  // Deviations are (-128, 0), (127, 127) and (127, 0); the largest input is 128, so sums of -128,
  // 254 and 127 scale by 128/254 to -64, 128 and 64. The 128 is held at 255.
  ASSERT_TRUE(mixer.FillBuffer(buffer, false, SoundMixer::FillMode::Forced));
  EXPECT_EQ(buffer[0], 128 - 64);
  EXPECT_EQ(buffer[1], 255);
  EXPECT_EQ(buffer[2], 128 + 64);
}

TEST(SoundMixerTest, AShortLoopRepeatsInsideOneBuffer) {
  Bytes samples(100);
  // Values 140 to 239, so each position is recognizable.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(140 + i);
  int32_t playCount = 1;
  SoundMixer mixer;
  ASSERT_TRUE(mixer.AddVoice(Voice(samples, false, true, &playCount)));
  uint8_t buffer[kSoundBufferBytes];
  for (uint32_t pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Optional));
    Bytes left = LeftOf(buffer, true);
    // Each 512-frame buffer wraps the 100-sample loop several times, and the position carries over
    // from buffer to buffer.
    for (uint32_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], samples[(pass * 512 + i) % 100]);
  }
  EXPECT_EQ(playCount, 1);
  // Stops voices by their sample pointer; the count falls to zero.
  mixer.StopVoices(samples.data());
  EXPECT_EQ(playCount, 0);
  EXPECT_FALSE(mixer.HasVoices());
}

TEST(SoundMixerTest, StereoVoicesKeepTheirSidesAndStopOnlyTheirOwn) {
  Bytes stereo{200, 60, 190, 70};  // left loud, right quiet, by turns
  Bytes mono(10, 128);
  int32_t stereoCount = 1, monoCount = 1;
  SoundMixer mixer;
  ASSERT_TRUE(mixer.AddVoice(Voice(stereo, true, true, &stereoCount)));
  ASSERT_TRUE(mixer.AddVoice(Voice(mono, false, true, &monoCount)));
  uint8_t buffer[kSoundBufferBytes];
  ASSERT_TRUE(mixer.FillBuffer(buffer, true, SoundMixer::FillMode::Forced));
  // The silent mono voice adds nothing, so the stereo frames come through on their own sides.
  EXPECT_EQ((Bytes{buffer[0], buffer[1], buffer[2], buffer[3]}), stereo);
  // Only the voice with these samples is stopped.
  mixer.StopVoices(mono.data());
  EXPECT_EQ(monoCount, 0);
  EXPECT_EQ(stereoCount, 1);
  EXPECT_TRUE(mixer.HasVoices());
  // A freed slot is taken again before the table grows.
  ASSERT_TRUE(mixer.AddVoice(Voice(mono, false, true, &monoCount)));
  mixer.StopVoices(stereo.data());
  mixer.StopVoices(mono.data());
  EXPECT_FALSE(mixer.HasVoices());
}

// ---------------------------------------------------------------------------
// The process-wide mixer, heard through a capture file.

// Polls for a condition that the mixer's thread brings about within a few
// buffers; the limit only keeps a fault from hanging the run.
bool WaitUntil(const std::function<bool()>& condition) {
  // Thirty seconds is only an outer limit; each condition is met within a few buffers.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    SleepMilliseconds(1);
  }
  return true;
}

class SoundPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test writes its captures into a new temporary folder, removed in TearDown.
    char pattern[] = "/tmp/cea_sound_play_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The next device opened writes into a capture file of its own.
  std::string NewCapture(const char* name) {
    std::string path = folder_ + "/" + name;
    // The "capture:" prefix followed by a path selects a capture file as the output of the next
    // device opened.
    EXPECT_TRUE(SelectWaveOutput(("capture:" + path).c_str()));
    return path;
  }

  // The left channel of the (stereo) capture so far.
  static Bytes Captured(const std::string& path) {
    // Reads whatever has been written so far; while the file is not yet a WAVE block with samples,
    // an empty result is returned.
    std::ifstream in(path, std::ios::binary);
    Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    WaveData wave;
    if (!ReadWaveData(file.data(), static_cast<uint32_t>(file.size()), &wave)) return {};
    EXPECT_EQ(wave.format.channels, 2);
    EXPECT_EQ(wave.format.samplesPerSecond, 22050u);
    EXPECT_EQ(wave.format.bitsPerSample, 8);
    Bytes left;
    // The i + 1 bound skips a stray final byte.
    for (uint32_t i = 0; i + 1 < wave.length; i += 2) {
      // These tests play only mono sounds, so both sides of each frame must match.
      EXPECT_EQ(wave.samples[i], wave.samples[i + 1]) << "a mono sound in both channels";
      left.push_back(wave.samples[i]);
    }
    return left;
  }

  static SOUND* MonoSound(const Bytes& samples) {
    Bytes block = Wave(kWaveFormatPcm, 1, 22050, 8, samples);
    // Allocated with MEM_NEW so the tests can delete it with MEM_DELETE while its device may still
    // be open.
    return MEM_NEW(SOUND, "SOUND", block.data(), static_cast<uint32_t>(block.size()));
  }

  std::string folder_;
};

TEST_F(SoundPlayTest, TwoIdenticalSoundsStartedTogetherSoundAsOne) {
  const Bytes samples = Pattern(2000, 7);
  std::string alone = NewCapture("alone.wav");
  {
    SOUND* sound = MonoSound(samples);
    sound->Play(false);
    ASSERT_TRUE(WaitUntil([&] { return sound->GetPlayCount() == 0; }));
    MEM_DELETE(sound);  // closes the device: the capture is complete
  }
  std::string together = NewCapture("together.wav");
  {
    SOUND* first = MonoSound(samples);
    SOUND* second = MonoSound(samples);
    {
      // Inside the group, both plays start on the same sample, so the mix equals one sound.
      SoundStartGroup group;
      first->Play(false);
      second->Play(false);
    }
    ASSERT_TRUE(WaitUntil([&] { return first->GetPlayCount() + second->GetPlayCount() == 0; }));
    MEM_DELETE(first);
    MEM_DELETE(second);
  }
  Bytes one = Captured(alone), two = Captured(together);
  // The capture may run on past the sound to the end of its last buffer.
  ASSERT_GE(one.size(), samples.size());
  ASSERT_GE(two.size(), samples.size());
  // The device opened for the sound, so the capture starts with it.
  EXPECT_EQ(Bytes(one.begin(), one.begin() + 2000), samples);
  EXPECT_EQ(Bytes(two.begin(), two.begin() + 2000), samples);
  // After the sound, the capture holds silence to the end of the last buffer.
  EXPECT_TRUE(std::all_of(one.begin() + 2000, one.end(), [](uint8_t b) { return b == 128; }));
  // The capture holds whole 512-frame buffers.
  EXPECT_EQ(one.size() % 512, 0u);
}

TEST_F(SoundPlayTest, AShortLoopingSoundRepeatsUntilStopped) {
  Bytes samples(100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(140 + i);
  std::string path = NewCapture("loop.wav");
  SOUND* sound = MonoSound(samples);
  sound->Play(true);
  EXPECT_TRUE(sound->IsLooping());
  // A buffer reaches the file as soon as the device starts playing it.
  ASSERT_TRUE(WaitUntil([&] { return Captured(path).size() >= 1024; }));
  EXPECT_EQ(sound->GetPlayCount(), 1);
  sound->Stop();
  EXPECT_EQ(sound->GetPlayCount(), 0);
  EXPECT_FALSE(sound->IsLooping());
  MEM_DELETE(sound);

  Bytes left = Captured(path);
  ASSERT_GE(left.size(), 1024u);
  size_t looped = 0;
  while (looped < left.size() && left[looped] == samples[looped % 100]) ++looped;
  EXPECT_GE(looped, 1024u);
  EXPECT_EQ(looped % 512, 0u) << "the loop ends with a buffer";
  EXPECT_TRUE(std::all_of(left.begin() + static_cast<std::ptrdiff_t>(looped), left.end(),
                          [](uint8_t b) { return b == 128; }));
}

TEST_F(SoundPlayTest, EndedAndStoppedVoicesPostTheEndMessage) {
  NewCapture("messages.wav");
  WindowHandle window =
      CreateWindowOfClass(kStaticClassName, u"", kStylePopup, 0, 0, 10, 10, {}, 0, nullptr);
  ASSERT_TRUE(window);
  // Drains this thread's message queue, keeping only sound-end messages until enough arrive or the
  // wait gives up.
  auto takeEndMessages = [&](size_t wanted) {
    std::vector<Message> ended;
    WaitUntil([&] {
      Message message;
      while (PeekNextMessage(&message, true)) {
        if (message.message == kMessageSoundEnded) ended.push_back(message);
      }
      return ended.size() >= wanted;
    });
    return ended;
  };

  SOUND* shortSound = MonoSound(Pattern(300, 2));
  shortSound->SetNotify(window, 1234);
  {
    SoundStartGroup group;  // neither voice can end before both are counted
    shortSound->Play(false);
    shortSound->Play(false);
    // Two voices of the same sound give a count of two.
    EXPECT_EQ(shortSound->GetPlayCount(), 2);
  }
  std::vector<Message> ended = takeEndMessages(2);
  ASSERT_EQ(ended.size(), 2u);
  for (const Message& message : ended) {
    EXPECT_EQ(message.window, window);
    // The message carries the sound's pointer as its word and the notify value as its value.
    EXPECT_EQ(message.word, reinterpret_cast<MessageWord>(shortSound));
    EXPECT_EQ(message.value, 1234);
  }
  EXPECT_EQ(shortSound->GetPlayCount(), 0);

  SOUND* looping = MonoSound(Pattern(50, 4));
  looping->SetNotify(window, -7);
  looping->Play(true);
  looping->Play(true);
  EXPECT_EQ(looping->GetPlayCount(), 2);
  looping->Stop();  // posts at once, one message per voice
  EXPECT_EQ(looping->GetPlayCount(), 0);
  ended = takeEndMessages(2);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].word, reinterpret_cast<MessageWord>(looping));
  EXPECT_EQ(ended[1].value, -7);

  // A window that has gone receives nothing, and nothing breaks.
  DestroyWindow(window);
  // Played after the window was destroyed; the sound must still end and its count reach zero.
  shortSound->Play(false);
  ASSERT_TRUE(WaitUntil([&] { return shortSound->GetPlayCount() == 0; }));
  MEM_DELETE(looping);
  MEM_DELETE(shortSound);
}

TEST_F(SoundPlayTest, SilenceOpensTheDeviceAndGoesAwayByItself) {
  std::string path = NewCapture("silence.wav");
  // Plays silence with no sound of the test's own.
  PlaySilence();
  // Four buffers were queued for it; when its sound ended and was deleted,
  // nothing played, so the device closed and played them out.
  ASSERT_TRUE(WaitUntil([&] { return Captured(path).size() >= 2048; }));
  PlaySilence();  // the device is closed again, so this opens it once more
  ASSERT_TRUE(WaitUntil([&] { return Captured(path).size() >= 4096; }));
  Bytes left = Captured(path);
  // 4096 left samples are two runs of four 512-frame buffers, one run per call.
  EXPECT_EQ(left.size(), 4096u);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](uint8_t b) { return b == 128; }));
}

}  // namespace
