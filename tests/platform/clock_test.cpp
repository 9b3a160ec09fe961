#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, CountersAdvanceWithSleep) {
  EXPECT_EQ(GetPerformanceFrequency(), 1000000000u);
  uint32_t tick = GetTickCount();
  uint64_t count = GetPerformanceCount();
  SleepMilliseconds(30);
  EXPECT_GE(GetTickCount() - tick, 29u);
  EXPECT_GE(GetPerformanceCount() - count, GetPerformanceFrequency() * 29 / 1000);
}

// The held clock moves only when told, and once released it runs on from
// where it stood: a timer scheduled on it is never due before its time.
TEST(ClockTest, HeldClockMovesOnlyWhenAdvancedAndNeverGoesBack) {
  uint64_t before = GetMonotonicMilliseconds();
  HoldClock();
  uint64_t held = GetMonotonicMilliseconds();
  EXPECT_GE(held, before);
  SleepMilliseconds(20);
  EXPECT_EQ(GetMonotonicMilliseconds(), held);
  AdvanceHeldClock(5000);
  EXPECT_EQ(GetMonotonicMilliseconds(), held + 5000);
  HoldClock();  // holding again keeps the value
  EXPECT_EQ(GetMonotonicMilliseconds(), held + 5000);

  ReleaseHeldClock();
  uint64_t released = GetMonotonicMilliseconds();
  EXPECT_GE(released, held + 5000);
  SleepMilliseconds(20);
  EXPECT_GE(GetMonotonicMilliseconds(), released + 19);
  AdvanceHeldClock(1000000);  // only a held clock can be moved
  EXPECT_LT(GetMonotonicMilliseconds(), released + 1000000);
}

}  // namespace
