#include "game/ui/sounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/cea_sound.h"
#include "engine/zz.h"
#include "platform/audio.h"
#include "tests/game/game_test_support.h"
#include "tools/rescomp/rescomp_script.h"

namespace {

class SoundsTest : public GameTest {
 protected:
  void TearDown() override {
    GameTest::TearDown();
    SelectWaveOutput(nullptr);
  }

  // Every voice of the game's sounds has ended (the output plays in real
  // time); false after a generous wait.
  static bool WaitForSilence() {
    for (int32_t tries = 0; tries < 20000; ++tries) {
      bool playing = false;
      for (int32_t entry = 0; entry < kGameSoundCount; ++entry) {
        SOUND* sound = GetBoardSound(static_cast<GameSound>(entry));
        playing |= sound && sound->GetPlayCount() != 0;
      }
      if (!playing) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  static int32_t TotalPlayCount() {
    int32_t total = 0;
    for (int32_t entry = 0; entry < kGameSoundCount; ++entry) {
      SOUND* sound = GetBoardSound(static_cast<GameSound>(entry));
      if (sound) total += sound->GetPlayCount();
    }
    return total;
  }

  std::string CapturePath() const { return folder_ + "/capture.wav"; }
  void Capture() { ASSERT_TRUE(SelectWaveOutput(("capture:" + CapturePath()).c_str())); }

  // The captured samples, 8-bit, and the channel count; empty when nothing
  // was ever played.
  std::vector<uint8_t> ReadCapture(int32_t* channels) const {
    std::ifstream file(CapturePath(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    *channels = 1;
    if (bytes.size() <= kWaveFileHeaderSize) return {};
    *channels = bytes[22];
    EXPECT_EQ(bytes[34], 8) << "the mixer's output is 8-bit";
    return std::vector<uint8_t>(bytes.begin() + kWaveFileHeaderSize, bytes.end());
  }
};

bool IsSilent(const std::vector<uint8_t>& samples) {
  for (uint8_t sample : samples) {
    if (sample != 128) return false;
  }
  return true;
}

TEST_F(SoundsTest, EveryEffectLoadsInTheMixersFormat) {
  StoreSettings(0, 1);
  Open();
  for (int32_t entry = 0; entry < kGameSoundCount; ++entry) {
    SOUND* sound = GetBoardSound(static_cast<GameSound>(entry));
    ASSERT_NE(sound, nullptr) << entry;
    ASSERT_TRUE(sound->IsLoaded()) << entry;
    const SoundFormat& format = sound->GetFormat();
    EXPECT_EQ(format.channels, 1) << entry;
    EXPECT_EQ(format.samplesPerSecond, 22050u) << entry;
    EXPECT_EQ(format.bitsPerSample, 8) << entry;
    double seconds = sound->GetSampleLength() / 22050.0;
    EXPECT_GE(seconds, 0.1) << entry;
    EXPECT_LE(seconds, 1.9) << entry;
  }
}

TEST_F(SoundsTest, MissingOrBrokenResourcesLeaveTheirEntriesEmptyAndTheGameRuns) {
  // Entry 0 as shipped; entry 2's block does not unpack; entry 3 unpacks to
  // no sound; the rest are missing.
  ResourceHandle shipped = FindResource(GetProgramResourceModule(), kCompressedResourceType, 118);
  ASSERT_TRUE(shipped);
  const uint8_t* data = LoadResourceData(shipped);
  std::vector<uint8_t> good(data, data + GetResourceSize(shipped));
  std::vector<uint8_t> broken = {0x40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const char text[] = "RIFF, but no WAVE at all";
  uint8_t* packed = nullptr;
  uint32_t packedSize = 0;
  ASSERT_TRUE(PackBlock(text, sizeof(text), &packed, &packedSize));
  std::vector<uint8_t> notSound(packed, packed + packedSize);
  ReleaseBlock(packed);

  ResourceScript script;
  std::string error;
  ASSERT_TRUE(
      ParseResourceScript("data \"COMPRESSED\" 118 file \"good\"\n"
                          "data \"COMPRESSED\" 120 file \"broken\"\n"
                          "data \"COMPRESSED\" 121 file \"notsound\"\n",
                          &script, &error))
      << error;
  std::vector<uint8_t> blob;
  ASSERT_TRUE(BuildResourceBlob(
      script,
      [&](const std::string& name, std::vector<uint8_t>* bytes) {
        *bytes = name == "good" ? good : name == "broken" ? broken : notSound;
        return true;
      },
      &blob, &error))
      << error;
  ResourceModule module =
      RegisterResourceModule("sounds", blob.data(), static_cast<uint32_t>(blob.size()), false);
  ASSERT_TRUE(module);

  StoreSettings(0, 1, kStrengthLow, 1);
  Open();
  FreeSounds();
  ASSERT_TRUE(LoadSoundsFrom(module));
  UnregisterResourceModule(module);
  ASSERT_NE(GetBoardSound(kSoundButtonClick), nullptr);
  for (int32_t entry = 1; entry < kGameSoundCount; ++entry) {
    EXPECT_EQ(GetBoardSound(static_cast<GameSound>(entry)), nullptr) << entry;
  }
  PlaySound(kSoundComputerWins);
  StopSound(kSoundTraySlide);

  ASSERT_TRUE(RunToPersonTurn());
  Drag(TrayPoint(1), Anchor(6));
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_EQ(Game().position.hand1, 14);
  EXPECT_EQ(Game().position.hand2, 14);
}

TEST_F(SoundsTest, SoundOffIsSilentAndSwitchingItOnLetsLaterScheduledSoundsPlay) {
  Capture();
  StoreSettings(0, 1, kStrengthLow, 0);
  Open();
  // The trays fill with ticks, the person's drag picks up and lands, and the
  // computer's answer is scheduled: all while sound is off.
  ASSERT_TRUE(RunToPersonTurn());
  Drag(TrayPoint(1), Anchor(6));
  PlaySound(kSoundButtonClick);
  ASSERT_TRUE(RunUntil([] { return Game().position.side == 1 && !Game().awaitingPerson; }));
  ASSERT_LT(Board()->GetCurrentFrame(), Board()->GetScriptEnd()) << "the hop is still to come";
  EXPECT_EQ(TotalPlayCount(), 0);
  int32_t channels = 0;
  EXPECT_TRUE(IsSilent(ReadCapture(&channels)));

  // On during the computer's hop: its landing sound plays.
  GameSettings().sound = 1;
  ASSERT_TRUE(RunToPersonTurn());
  ASSERT_TRUE(WaitForSilence());
  Close();
  std::vector<uint8_t> samples = ReadCapture(&channels);
  EXPECT_FALSE(samples.empty());
  EXPECT_FALSE(IsSilent(samples));
}

TEST_F(SoundsTest, FreeingCancelsTheScheduledSoundsFirst) {
  StoreSettings(0, 1, kStrengthLow, 1);
  Open();
  const int32_t now = Board()->GetCurrentFrame();
  ASSERT_GE(ScheduleSound(now + 3, kSoundPersonWins), 0);
  ASSERT_GE(ScheduleSoundStop(now + 4, kSoundPersonWins), 0);
  FreeSounds();
  EXPECT_EQ(Board()->CancelEvent(kEventPlaySound, 0), 0);
  EXPECT_EQ(Board()->CancelEvent(kEventStopSound, 0), 0);
  ASSERT_TRUE(LoadSounds());

  // At the program's end the display has forgotten the window before the
  // sounds go: they still find the script.
  ASSERT_GE(ScheduleSound(now + 3, kSoundTrayTick), 0);
  FreeBoardObjects();
  FreeSounds();
  EXPECT_EQ(Board()->CancelEvent(kEventPlaySound, 0), 0);
  for (int32_t frame = 0; frame < 10; ++frame) Frame();
}

// The whole program's sound, as the capture device records it: a computer
// places the winning piece on the top. Its tray ticks as the piece leaves
// it, the piece's landing sounds at the frame it comes to rest, and the win
// sound comes once.
TEST_F(SoundsTest, CapturedSoundFollowsTheFrames) {
  Capture();
  // Every position below the top is taken; black, played by the computer,
  // holds the last piece.
  PositionMask black = 0;
  for (int32_t p = 1; p <= 14; ++p) black |= PositionBit(p);
  const PositionMask white = ((1u << 30) - 2) & ~black;
  StoreSettings(1, 0, kStrengthLow, 0);
  StoreGame(BoardPosition{black, white, 1, 1, 0});
  Open();
  // The pieces fly in silently. The script's last frame starts the
  // computer's turn; it stays for the paced frames below, or on a busy
  // machine the whole move could be played here, before anything listens.
  ASSERT_TRUE(RunUntil([] { return Board()->GetCurrentFrame() + 1 >= Board()->GetScriptEnd(); }));
  ASSERT_FALSE(IsSearchRunning());
  GameSettings().sound = 1;

  // Which sound each event plays, when, and where the top piece was then.
  struct Played {
    intptr_t sound;
    std::chrono::steady_clock::time_point time;
    bool topAtRest;
  };
  static std::vector<Played> played;
  static AnimWindowCallback game;
  static std::chrono::steady_clock::time_point ended;
  played.clear();
  game = Board()->GetCallback();
  Board()->SetCallback(
      [](AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) -> intptr_t {
        if (code == kAnimWindowEvent && value == kEventPlaySound) {
          ANIMOBJECT* top = PieceAt(TopPosition);
          PiecePlacement place = PositionPlacement(TopPosition);
          bool atRest = false;
          if (top) {
            const Rect& rect = top->GetRect();
            atRest = (rect.left + rect.right) / 2 == place.anchor.x &&
                     (rect.top + rect.bottom) / 2 == place.anchor.y;
          }
          played.push_back({parameter, std::chrono::steady_clock::now(), atRest});
        }
        bool active = Game().active != 0;
        intptr_t result = game(window, code, value, parameter);
        if (active && !Game().active) ended = std::chrono::steady_clock::now();
        return result;
      });
  Board()->Resynchronise();
  Board()->RunFrames(60);
  Board()->SetCallback(game);
  ASSERT_EQ(Game().active, 0) << "the computer has won";
  EXPECT_EQ(GetBannerMessage(kPromptBanner), kBannerIWin);

  const auto tick = reinterpret_cast<intptr_t>(GetBoardSound(kSoundTrayTick));
  const auto lands = reinterpret_cast<intptr_t>(GetBoardSound(kSoundPieceLands));
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].sound, tick);
  EXPECT_EQ(played[1].sound, lands);
  EXPECT_TRUE(played[1].topAtRest) << "the landing sounds as the piece comes to rest";
  EXPECT_FALSE(played[0].topAtRest);
  const uint32_t winLength = GetBoardSound(kSoundComputerWins)->GetSampleLength();
  ASSERT_TRUE(WaitForSilence());
  Close();

  int32_t channels = 0;
  std::vector<uint8_t> samples = ReadCapture(&channels);
  ASSERT_FALSE(samples.empty());
  if (const char* keep = std::getenv("VORLAN_SOUNDS_CAPTURE")) {
    std::filesystem::copy_file(CapturePath(), keep,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Nothing clips: the mixer scales a mix down to its loudest sound.
  for (uint8_t sample : samples) {
    ASSERT_NE(sample, 0);
    ASSERT_NE(sample, 255);
  }
  // The stretches of sound, in samples of one channel; gaps under 10 ms
  // belong to the sound around them.
  struct Stretch {
    size_t start;
    size_t end;
  };
  std::vector<Stretch> stretches;
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  const size_t gap = 22050 / 100;
  for (size_t i = 0; i < frames; ++i) {
    bool loud = false;
    for (int32_t c = 0; c < channels; ++c) {
      int32_t s = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
      loud |= s < 126 || s > 130;
    }
    if (!loud) continue;
    if (!stretches.empty() && i - stretches.back().end <= gap) {
      stretches.back().end = i;
    } else {
      stretches.push_back({i, i});
    }
  }
  // The win joins the landing's stretch when it starts within 10 ms of the
  // landing's end; on a busy machine its frame comes later and it stands
  // apart.
  ASSERT_GE(stretches.size(), 2u) << "the tick, then the landing and the win";
  ASSERT_LE(stretches.size(), 3u) << "the tick, then the landing and the win";
  auto milliseconds = [](size_t samples) { return static_cast<double>(samples) * 1000 / 22050; };
  double heard = milliseconds(stretches[1].start - stretches[0].start);
  double dispatched =
      std::chrono::duration<double, std::milli>(played[1].time - played[0].time).count();
  // The output runs a few buffers of 23 ms behind the frames.
  EXPECT_NEAR(heard, dispatched, 80) << "the landing is heard when the piece lands";
  // The win sound follows the landing by a frame or two and comes once: the
  // last stretch ends with its single playing.
  double winAfterLanding =
      std::chrono::duration<double, std::milli>(ended - played[1].time).count();
  double last = milliseconds(stretches.back().end - stretches[1].start);
  EXPECT_NEAR(last, winAfterLanding + milliseconds(winLength), 120);
}

}  // namespace
