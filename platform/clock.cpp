#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Taken when the library is loaded, so tick counts start near 0 and their wrap
// is as far away as it can be.
const uint64_t processStart = MonotonicNanoseconds();

// The test clock. Production never holds it, so the monotonic milliseconds
// are the real ones plus an offset that stays 0.
struct HeldClock {
  std::mutex mutex;  // orders holding, advancing and releasing
  std::atomic<bool> held{false};
  std::atomic<uint64_t> at{0};      // the held value
  std::atomic<uint64_t> offset{0};  // added to the real clock once released
};

HeldClock& TestClock() {
  static HeldClock clock;
  return clock;
}

uint64_t RealMilliseconds() {
  return MonotonicNanoseconds() / 1000000u;
}

}  // namespace

uint32_t GetTickCount() {
  return static_cast<uint32_t>((MonotonicNanoseconds() - processStart) / 1000000u);
}

uint64_t GetPerformanceCount() {
  return MonotonicNanoseconds();
}

uint64_t GetPerformanceFrequency() {
  return 1000000000u;
}

uint64_t GetMonotonicMilliseconds() {
  HeldClock& clock = TestClock();
  if (clock.held.load(std::memory_order_acquire)) return clock.at.load(std::memory_order_acquire);
  return RealMilliseconds() + clock.offset.load(std::memory_order_relaxed);
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void HoldClock() {
  HeldClock& clock = TestClock();
  std::lock_guard<std::mutex> lock(clock.mutex);
  if (clock.held) return;
  clock.at = RealMilliseconds() + clock.offset;
  clock.held.store(true, std::memory_order_release);
}

void AdvanceHeldClock(uint32_t milliseconds) {
  HeldClock& clock = TestClock();
  std::lock_guard<std::mutex> lock(clock.mutex);
  if (clock.held) clock.at += milliseconds;
}

void ReleaseHeldClock() {
  HeldClock& clock = TestClock();
  std::lock_guard<std::mutex> lock(clock.mutex);
  if (!clock.held) return;
  uint64_t real = RealMilliseconds();
  if (clock.at > real + clock.offset) clock.offset = clock.at - real;
  clock.held.store(false, std::memory_order_release);
}
