#pragma once
// Time sources: a millisecond tick count for coarse timing, a high-resolution
// counter for measuring frame times, and the monotonic milliseconds that the
// window timers are scheduled on.

#include <cstdint>

// Milliseconds since the process started; wraps after about 49 days, so
// compare tick counts by subtracting them.
uint32_t GetTickCount();

// A monotonic counter and the number of its counts per second.
uint64_t GetPerformanceCount();
uint64_t GetPerformanceFrequency();

// Milliseconds on the monotonic clock from an arbitrary start; never wraps.
uint64_t GetMonotonicMilliseconds();

// Suspends the calling thread for at least the given milliseconds.
void SleepMilliseconds(uint32_t milliseconds);

// --- For tests ---------------------------------------------------------------

// Timer tests step time instead of sleeping, so that a loaded machine cannot
// make an expiry come early or late. While the clock is held,
// GetMonotonicMilliseconds stands still except when AdvanceHeldClock moves
// it; releasing lets it run on from where it stands, never back. Tick counts
// and the performance counter keep real time. Advancing wakes nobody: a test
// that holds the clock takes its messages with PeekNextMessage.
void HoldClock();
void AdvanceHeldClock(uint32_t milliseconds);
void ReleaseHeldClock();
