/*
 * Checks that LogoScreen runs the loader while the logo shows and answers the loader's result, or
 * true with no loader, and that it leaves the board window as it found it: same callback, frame
 * rate 20, the same palette group and no objects. A fast engine clock lets the logo's timing pass
 * without waiting. A loader that posts the exit command shows that closing the window during the
 * logo makes LogoScreen fail and leaves no main window. The loaders count their calls in g_loads,
 * which each test resets.
 */
#include "game/ui/logo.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/cea_main.h"
#include "tests/game/game_test_support.h"

namespace {

// An engine clock that moves 60 milliseconds at every reading, so that the
// logo's frames and its two seconds pass without waiting for them.
std::atomic<uint64_t> g_now{0};
// At 60 a reading and 1000 counts a second, the logo's two seconds are used up after 34 readings.
uint64_t FastCounter() {
  return g_now += 60;
}

std::atomic<int32_t> g_loads{0};
std::atomic<bool> g_logoShownDuringLoad{false};

// Records whether the logo is already running during the load; only this loader sets the flag, so
// it is checked once after all cases.
bool SucceedingLoader() {
  ++g_loads;
  g_logoShownDuringLoad = IsLogoRunning();
  return true;
}

bool FailingLoader() {
  ++g_loads;
  return false;
}

// Posts the exit command and still reports success, so the failure that follows comes from the
// closing window and not from the load.
bool ClosingLoader() {
  ++g_loads;
  PostWindowMessage(MainWindow(), kMessageCommand, MakeWordParameter(kCommandExit, 0), 0);
  return true;
}

class LogoTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The counter is installed before each test and removed before GameTest's teardown, so later
    // tests get the real clock back.
    SetEngineClockCounter(&FastCounter, 1000);
    g_loads = 0;
  }
  void TearDown() override {
    SetEngineClockCounter(nullptr, 0);
    GameTest::TearDown();
  }
};

TEST_F(LogoTest, AnswersTheLoadersResultAndGivesTheWindowBack) {
  struct Case {
    const char* name;
    LogoLoader loader;
    bool result;
  };
  // Each case opens a fresh main window and closes it at the end; the callback and palette group
  // are taken before LogoScreen so they can be compared after it.
  for (const Case& c : {Case{"loaded", SucceedingLoader, true},
                        Case{"failed", FailingLoader, false}, Case{"no loader", nullptr, true}}) {
    main_ = OpenMainWindow(GetProgramResourceModule());
    ASSERT_TRUE(main_);
    AnimWindow* board = BoardWindow();
    AnimWindowCallback callback = board->GetCallback();
    PaletteGroup* palette = GetDisplay()->paletteGroup;
    g_loads = 0;
    EXPECT_EQ(LogoScreen(board, c.loader), c.result) << c.name;
    EXPECT_EQ(g_loads, c.loader ? 1 : 0) << c.name;
    EXPECT_FALSE(IsLogoRunning()) << c.name;
    EXPECT_EQ(board->GetCallback(), callback) << c.name;
    EXPECT_EQ(board->GetFrameRate(), 20) << c.name;
    EXPECT_EQ(GetDisplay()->paletteGroup, palette) << c.name;
    // The logo's object is gone with it: the board is empty again.
    EXPECT_EQ(board->GetFrontObject(), nullptr) << c.name;
    Close();
  }
  EXPECT_TRUE(g_logoShownDuringLoad);
}

TEST_F(LogoTest, ClosingTheWindowDuringTheLogoFailsIt) {
  main_ = OpenMainWindow(GetProgramResourceModule());
  ASSERT_TRUE(main_);
  EXPECT_FALSE(LogoScreen(BoardWindow(), ClosingLoader));
  EXPECT_EQ(g_loads, 1);
  EXPECT_FALSE(WindowExists(main_));
  EXPECT_FALSE(IsLogoRunning());
}

}  // namespace
