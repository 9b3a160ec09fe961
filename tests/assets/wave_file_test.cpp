#include "assets/wave_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(EncodeWave, WritesTheFormatChunkAndTheDataRightAfterIt) {
  std::vector<uint8_t> samples = {128, 200, 60, 128, 129};
  std::vector<uint8_t> file = EncodeWave(samples);
  ASSERT_EQ(file.size(), 44u + samples.size());
  const uint8_t header[44] = {'R', 'I', 'F',  'F',  41,  0,   0,    0,    'W', 'A', 'V',
                              'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                              1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,   1,
                              0,   8,   0,    'd',  'a', 't', 'a',  5,    0,   0,   0};
  EXPECT_EQ(std::memcmp(file.data(), header, 44), 0);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), samples);
}

TEST(DecodeWave, WalksTheChunksAsTheGameDoes) {
  std::vector<uint8_t> samples(300, 128);
  WaveSound sound;
  std::string error;
  ASSERT_TRUE(DecodeWave(EncodeWave(samples), &sound, &error)) << error;
  EXPECT_TRUE(sound.plainLayout);
  EXPECT_EQ(sound.rate, 22050u);
  EXPECT_EQ(sound.samples.size(), 300u);

  // A chunk of odd length before the data: the game walks on without
  // padding, so the file still reads, but not in the plain layout.
  std::vector<uint8_t> file = EncodeWave(samples);
  const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
  file.insert(file.begin() + 36, std::begin(list), std::end(list));
  ASSERT_TRUE(DecodeWave(file, &sound, &error)) << error;
  EXPECT_FALSE(sound.plainLayout);

  // A 17-byte format chunk is ignored, and then there is no format.
  std::vector<uint8_t> odd = EncodeWave(samples);
  odd[16] = 17;
  EXPECT_FALSE(DecodeWave(odd, &sound, &error));
  // A data chunk longer than the file ends the walk without data.
  std::vector<uint8_t> cut = EncodeWave(samples);
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(DecodeWave(cut, &sound, &error));
  EXPECT_FALSE(DecodeWave(std::vector<uint8_t>(11, 'R'), &sound, &error));
}

}  // namespace
