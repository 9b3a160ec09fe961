/*
 * Checks the engine clock and animation start-up. The clock tests install ReadCounter with
 * SetEngineClockCounter, so each case decides exactly how many counts pass between calls to
 * EngineClock; each test hands the clock back with nullptr and 0 at its end. The start-up tests
 * pick the headless backend through the environment before calling InitAnimation, then inspect the
 * window classes it registered and the display it filled in. The 8-bit case runs in a child
 * process because start-up happens once per process.
 */
#include "engine/cea_main.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/cea_window.h"
#include "platform/graphics.h"
#include "platform/window.h"

namespace {

// Fake counter behind ReadCounter; the tests write it directly between readings.
uint64_t counter = 0;
uint64_t ReadCounter() {
  return counter;
}

struct ClockCase {
  const char* name;
  uint64_t frequency;
  uint64_t step;      // counts between readings
  int32_t readings;   // after the first
  uint32_t expected;  // milliseconds at the end
};

// Readings closer together than a millisecond must add up: the fraction of
// each one is carried to the next.
TEST(EngineClock, CarriesTheFractionOfAMillisecondFromReadingToReading) {
  // Worked case: at 3000 counts a second each one-count step is a third of a millisecond, under a
  // millisecond per reading; carried over, 30 steps give 30 / 3 = 10 ms.
  const ClockCase cases[] = {
      {"nanosecond counter, readings 0.4 ms apart", 1000000000, 400000, 25, 10},
      {"nanosecond counter, readings 1 count apart", 1000000000, 1, 3000000, 3},
      {"a third of a millisecond per count", 3000, 1, 30, 10},
      {"whole milliseconds", 1000, 7, 10, 70},
      {"coarse counter, 2.5 ms per count", 400, 1, 8, 20},
  };
  for (const ClockCase& c : cases) {
    // The first reading after installation answers 0 whatever the counter holds, so time counts
    // from installation.
    counter = 1234567;
    SetEngineClockCounter(ReadCounter, c.frequency);
    EXPECT_EQ(EngineClock(), 0u) << c.name;
    for (int32_t i = 0; i < c.readings; ++i) {
      counter += c.step;
      EngineClock();
    }
    EXPECT_EQ(EngineClock(), c.expected) << c.name;
  }
  SetEngineClockCounter(nullptr, 0);
}

TEST(EngineClock, LongPausesNeitherOverflowNorLoseTime) {
  counter = 0;
  SetEngineClockCounter(ReadCounter, 1000000000);
  // 400 days at once: the counts times 1000 no longer fit 64 bits.
  const uint64_t days = 400ull * 86400000ull;  // milliseconds
  // 400 days is 34,560,000,000 ms, a jump of 3.456e16 nanosecond counts; times 1000 that is
  // 3.456e19, above the 64-bit limit of about 1.8e19. The expectations are cast because the clock
  // answers in 32 bits.
  counter = days * 1000000ull;
  EXPECT_EQ(EngineClock(), static_cast<uint32_t>(days));
  // 1.5 ms: one whole millisecond is reported and half carried, which the next 0.5 ms completes.
  counter += 1500000;
  EXPECT_EQ(EngineClock(), static_cast<uint32_t>(days + 1));
  counter += 500000;
  EXPECT_EQ(EngineClock(), static_cast<uint32_t>(days + 2));
  SetEngineClockCounter(nullptr, 0);
}

TEST(InitAnimation, RegistersTwoClassesOnce) {
  setenv("VORLAN_BACKEND", "headless", 1);
  ASSERT_EQ(InitAnimation(GetProgramResourceModule(), 0), 1);
  EXPECT_EQ(InitAnimation(GetProgramResourceModule(), kAnimationUse8Bits), 1)
      << "later calls answer at once";
  EXPECT_EQ(GetDisplay()->depth, GetDisplayDepth()) << "and change nothing";

  struct Expected {
    const char16_t* name;
    uint32_t cursor;
  };
  for (Expected expected :
       {Expected{kAnimWindowClass, kCursorArrow}, Expected{kAnimWindowNoCursorClass, 0}}) {
    WindowClass description;
    ASSERT_TRUE(CopyWindowClass(expected.name, &description));
    EXPECT_EQ(description.cursor, expected.cursor);
    EXPECT_EQ(description.windowWords, 1);
    EXPECT_EQ(description.procedure, &AnimWindow::WindowProcedure);
    EXPECT_EQ(description.styles, kClassStyleGlobal | kClassStyleDoubleClicks |
                                      kClassStyleHorizontalRedraw | kClassStyleVerticalRedraw);
  }
  Rect screen = GetScreenBounds();
  EXPECT_EQ(GetDisplay()->screenWidth, screen.Width());
  EXPECT_EQ(GetDisplay()->screenHeight, screen.Height());
}

TEST(InitAnimation, EightBitOperationSetsTheDisplayDepth) {
  // Start-up happens once per process: look at it in a fresh process of its
  // own, not a copy of this one.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // The child's exit code carries both checks: 0 only when start-up answered 1 and the depth
  // became 8.
  EXPECT_EXIT(
      {
        setenv("VORLAN_BACKEND", "headless", 1);
        int32_t started = InitAnimation(GetProgramResourceModule(), kAnimationUse8Bits);
        std::exit(started == 1 && GetDisplay()->depth == 8 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
