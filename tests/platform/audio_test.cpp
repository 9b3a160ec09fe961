/*
 * Tests the wave output layer, where a device is chosen by SelectWaveOutput or the VORLAN_AUDIO
 * variable. Each test opens the device with a format and a completion callback, feeds it blocks
 * through WriteWaveOutput, and closes it. Completions records every block the callback hands back
 * along with the reporting thread, and lets a test wait for a given number of reports. The capture
 * device writes a WAV file whose header CapturedSamples checks field by field. The tests cover
 * block order, play-out on close, appending across opens, one open at a time, the null and SDL
 * devices, and the inputs each call refuses.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace {

// Blocks the device reported, in order, with the thread that reported each.
class Completions {
 public:
  // Called with the context passed at open; it appends under the mutex and wakes every waiter,
  // since the reports come from a thread other than the test's.
  static void Done(void* context, const uint8_t* block) {
    auto* self = static_cast<Completions*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->blocks_.push_back(block);
    self->threads_.push_back(GetCurrentThreadId());
    self->changed_.notify_all();
  }

  // Waits for count reports. The limit only keeps a broken device from
  // hanging the run; the blocks take a few tens of milliseconds.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With a predicate, wait_for is immune to spurious wakeups and returns false only if the count
    // is still short after 30 seconds.
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return blocks_.size() >= count; });
  }

  std::vector<const uint8_t*> Blocks() {
    // Returns a copy taken under the lock, so the test reads a consistent snapshot while the
    // device may still be reporting.
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_;
  }
  std::vector<uint32_t> Threads() {
    std::lock_guard<std::mutex> guard(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<const uint8_t*> blocks_;
  std::vector<uint32_t> threads_;
};

// 22050 samples per second, two channels, 8 bits: a frame is 2 bytes, so a 1024-byte block holds
// 512 frames.
constexpr WaveFormat kStereo8{22050, 2, 8};

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  // Little-endian reads; the top byte is widened to uint32_t before the shift by 24 so a byte of
  // 0x80 or more does not shift into an int's sign bit.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The samples of a capture file, after checking every field of its header.
std::vector<uint8_t> CapturedSamples(const std::string& path, const WaveFormat& format) {
  std::vector<uint8_t> file = ReadWhole(path);
  if (file.size() < kWaveFileHeaderSize) {
    ADD_FAILURE() << path << " holds no header";
    return {};
  }
  // Everything after the header counts as samples, so the data chunk size must match the file's
  // tail exactly.
  uint32_t dataBytes = static_cast<uint32_t>(file.size() - kWaveFileHeaderSize);
  // For kStereo8 a frame is 2 * 8 / 8 = 2 bytes and the byte rate 44100; for {11025, 1, 16} the
  // frame is 2 bytes and the rate 22050.
  uint32_t frameBytes = format.channels * format.bitsPerSample / 8u;
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes, the tag and the size field itself; the format
  // chunk that follows is 16 bytes of PCM, tag 1.
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(file, 16), 16u);
  EXPECT_EQ(Le16(file, 20), 1);
  EXPECT_EQ(Le16(file, 22), format.channels);
  EXPECT_EQ(Le32(file, 24), format.samplesPerSecond);
  EXPECT_EQ(Le32(file, 28), format.samplesPerSecond * frameBytes);
  EXPECT_EQ(Le16(file, 32), frameBytes);
  EXPECT_EQ(Le16(file, 34), format.bitsPerSample);
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(Le32(file, 40), dataBytes);
  return {file.begin() + kWaveFileHeaderSize, file.end()};
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/audio_test_XXXXXX";
    // mkdtemp rewrites the X's in place, which is why the pattern is a writable array; the
    // rewritten array then names the folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The device choice is cleared before the folder goes, so a later test's first open chooses
    // again instead of writing into a removed path.
    SelectWaveOutput(nullptr);
    std::filesystem::remove_all(folder_);
  }

  // A capture file of this test's own, selected for the next opens.
  std::string SelectCapture(const char* name) {
    std::string path = folder_ + "/" + name;
    EXPECT_TRUE(SelectWaveOutput(("capture:" + path).c_str()));
    return path;
  }

  static std::vector<uint8_t> Block(uint8_t first, size_t size = 1024) {
    std::vector<uint8_t> block(size);
    // Byte i is first + i modulo 256, so blocks differ in content; e.g. Block(50, 512) ends with
    // 50 + 511 = 561, stored as 49.
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(first + i);
    return block;
  }

  std::string folder_;
};

TEST_F(AudioTest, CaptureWritesEveryBlockInOrderAndReportsItFromItsOwnThread) {
  std::string path = SelectCapture("played.wav");
  Completions completions;
  WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
  ASSERT_NE(output, nullptr);
  std::vector<uint8_t> a = Block(1), b = Block(50, 512), c = Block(99);
  ASSERT_TRUE(WriteWaveOutput(output, a.data(), 1024));
  ASSERT_TRUE(WriteWaveOutput(output, b.data(), 512));
  ASSERT_TRUE(WriteWaveOutput(output, c.data(), 1024));
  ASSERT_TRUE(completions.WaitFor(3));
  // The callback must hand back the very pointers written, in write order.
  EXPECT_EQ(completions.Blocks(), (std::vector<const uint8_t*>{a.data(), b.data(), c.data()}));
  for (uint32_t thread : completions.Threads()) EXPECT_NE(thread, GetCurrentThreadId());

  // The header is right while the device is still open.
  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  // Reading before the close shows the header's sizes are already kept current as blocks arrive.
  EXPECT_EQ(CapturedSamples(path, kStereo8), expected);
  CloseWaveOutput(output);
  EXPECT_EQ(CapturedSamples(path, kStereo8), expected);
}

TEST_F(AudioTest, ClosingPlaysOutWhatIsQueued) {
  std::string path = SelectCapture("queued.wav");
  Completions completions;
  WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
  ASSERT_NE(output, nullptr);
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> expected;
  for (uint8_t i = 0; i < 6; ++i) {
    blocks.push_back(Block(static_cast<uint8_t>(i * 40)));
    expected.insert(expected.end(), blocks.back().begin(), blocks.back().end());
  }
  for (const auto& block : blocks) ASSERT_TRUE(WriteWaveOutput(output, block.data(), 1024));
  // Closed right after queueing six blocks, without waiting for any report; the file must still
  // hold all 6144 bytes in order.
  CloseWaveOutput(output);
  EXPECT_EQ(CapturedSamples(path, kStereo8), expected);
}

TEST_F(AudioTest, LaterOpensOfARunAddToTheCaptureWhenTheFormatMatches) {
  std::string path = SelectCapture("appended.wav");
  Completions completions;
  std::vector<uint8_t> first = Block(7, 256), second = Block(200, 256);
  for (const auto* block : {&first, &second}) {
    // Each pass opens, writes 256 bytes and closes; with the same file and format the second pass
    // appends rather than starting the file over.
    WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(WriteWaveOutput(output, block->data(), 256));
    CloseWaveOutput(output);
  }
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(CapturedSamples(path, kStereo8), both);

  // Another format cannot join the file; another file starts afresh.
  EXPECT_EQ(OpenWaveOutput(WaveFormat{22050, 1, 8}, Completions::Done, &completions), nullptr);
  std::string other = SelectCapture("mono.wav");
  // Once a new file is selected, 16-bit mono at 11025 is accepted there, and the first file keeps
  // its 512 bytes.
  WaveOutput* mono = OpenWaveOutput(WaveFormat{11025, 1, 16}, Completions::Done, &completions);
  ASSERT_NE(mono, nullptr);
  std::vector<uint8_t> samples = Block(3, 10);
  ASSERT_TRUE(WriteWaveOutput(mono, samples.data(), 10));
  CloseWaveOutput(mono);
  EXPECT_EQ(CapturedSamples(other, WaveFormat{11025, 1, 16}), samples);
  EXPECT_EQ(CapturedSamples(path, kStereo8), both);
}

TEST_F(AudioTest, OneDeviceAtATimeOnACaptureFile) {
  SelectCapture("busy.wav");
  Completions completions;
  WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
  ASSERT_NE(output, nullptr);
  // A second open while the first is still live returns nullptr.
  EXPECT_EQ(OpenWaveOutput(kStereo8, Completions::Done, &completions), nullptr);
  CloseWaveOutput(output);
}

TEST_F(AudioTest, NullDeviceHandsBlocksBackAtThePaceOfPlaying) {
  ASSERT_TRUE(SelectWaveOutput("null"));
  Completions completions;
  // 400 bytes of 16-bit stereo are 100 frames, about 2.3 ms at 44100, so the paced reports arrive
  // quickly.
  WaveOutput* output = OpenWaveOutput(WaveFormat{44100, 2, 16}, Completions::Done, &completions);
  ASSERT_NE(output, nullptr);
  std::vector<uint8_t> a = Block(0, 400), b = Block(0, 400);
  ASSERT_TRUE(WriteWaveOutput(output, a.data(), 400));
  ASSERT_TRUE(WriteWaveOutput(output, b.data(), 400));
  ASSERT_TRUE(completions.WaitFor(2));
  EXPECT_EQ(completions.Blocks(), (std::vector<const uint8_t*>{a.data(), b.data()}));
  CloseWaveOutput(output);
}

TEST_F(AudioTest, TheEnvironmentChoosesTheDeviceAtTheFirstOpen) {
  std::string path = folder_ + "/from-environment.wav";
  // The variable is read at the first open after the choice is cleared and is unset right
  // afterwards; the device opened from it keeps writing to that path.
  setenv("VORLAN_AUDIO", ("capture:" + path).c_str(), 1);
  SelectWaveOutput(nullptr);
  Completions completions;
  WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
  unsetenv("VORLAN_AUDIO");
  ASSERT_NE(output, nullptr);
  std::vector<uint8_t> block = Block(9, 64);
  ASSERT_TRUE(WriteWaveOutput(output, block.data(), 64));
  CloseWaveOutput(output);
  EXPECT_EQ(CapturedSamples(path, kStereo8), block);
}

TEST_F(AudioTest, RefusesWhatNoDeviceCanPlay) {
  // Names must match exactly, so an empty name, a capture prefix without a path, an unknown name,
  // the wrong case and capture without its colon are all refused.
  for (const char* device : {"", "capture:", "speaker", "Null", "capture"}) {
    EXPECT_FALSE(SelectWaveOutput(device)) << device;
  }
  SelectCapture("refused.wav");
  Completions completions;
  // Refused formats: zero or three channels, 12- or 24-bit samples, and rates of 999 and 192001.
  const WaveFormat refused[] = {
      {22050, 0, 8}, {22050, 3, 8}, {22050, 2, 12}, {22050, 2, 24}, {999, 1, 8}, {192001, 1, 8},
  };
  for (const WaveFormat& format : refused) {
    EXPECT_EQ(OpenWaveOutput(format, Completions::Done, &completions), nullptr)
        << format.samplesPerSecond << " " << format.channels << " " << format.bitsPerSample;
  }
  // An open without a callback is refused as well.
  EXPECT_EQ(OpenWaveOutput(kStereo8, nullptr, nullptr), nullptr);

  WaveOutput* output = OpenWaveOutput(WaveFormat{22050, 2, 16}, Completions::Done, &completions);
  ASSERT_NE(output, nullptr);
  std::vector<uint8_t> block = Block(0, 8);
  // A 16-bit stereo frame is 4 bytes, so 6 bytes is not whole; a zero length, a null block and a
  // null device are refused too.
  EXPECT_FALSE(WriteWaveOutput(output, block.data(), 6));  // a frame and a half
  EXPECT_FALSE(WriteWaveOutput(output, block.data(), 0));
  EXPECT_FALSE(WriteWaveOutput(output, nullptr, 8));
  EXPECT_FALSE(WriteWaveOutput(nullptr, block.data(), 8));
  CloseWaveOutput(output);
  CloseWaveOutput(nullptr);
}

#ifdef VORLAN_HAVE_SDL
// SDL's dummy driver plays into nothing in real time through SDL's own
// audio thread, which is all the sound card path needs to be exercised.
TEST_F(AudioTest, SoundCardPathReportsBlocksFromSdlsThread) {
  // The driver is set before the device is selected; 1023 bytes is not a whole 2-byte frame and
  // must be refused while earlier blocks are playing.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(SelectWaveOutput("sdl"));
  Completions completions;
  WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
  ASSERT_NE(output, nullptr);
  std::vector<uint8_t> a = Block(0), b = Block(1, 2048);
  ASSERT_TRUE(WriteWaveOutput(output, a.data(), 1024));
  ASSERT_TRUE(WriteWaveOutput(output, b.data(), 2048));
  EXPECT_FALSE(WriteWaveOutput(output, a.data(), 1023));
  ASSERT_TRUE(completions.WaitFor(2));
  EXPECT_EQ(completions.Blocks(), (std::vector<const uint8_t*>{a.data(), b.data()}));
  EXPECT_NE(completions.Threads()[0], GetCurrentThreadId());
  CloseWaveOutput(output);
  unsetenv("SDL_AUDIODRIVER");
}

TEST_F(AudioTest, NoSoundCardMeansNoDeviceUntilOneIsSelectedAnew) {
  // With an unknown driver the open fails, and the failure sticks: switching to the dummy driver
  // alone does not bring a device back until SelectWaveOutput is called again.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ASSERT_TRUE(SelectWaveOutput("sdl"));
  Completions completions;
  EXPECT_EQ(OpenWaveOutput(kStereo8, Completions::Done, &completions), nullptr);
  // A card that turns up later is not looked for at every sound...
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(OpenWaveOutput(kStereo8, Completions::Done, &completions), nullptr);
  // ...but a new choice of device looks again.
  ASSERT_TRUE(SelectWaveOutput("sdl"));
  WaveOutput* output = OpenWaveOutput(kStereo8, Completions::Done, &completions);
  EXPECT_NE(output, nullptr);
  CloseWaveOutput(output);
  unsetenv("SDL_AUDIODRIVER");
}
#endif

}  // namespace
