/*
 * Checks two groups of crossing primitives. Local blocks come back zero-filled and 16-byte
 * aligned, and each reports its requested size. FreeLocalBlock accepts a block or null, but
 * refuses an address inside other memory with an invalid-parameter error. Crossing events are
 * checked as auto-resetting signals, including a wake from another thread and failure once closed.
 */
#include "platform/crossing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/error.h"

namespace {

TEST(CrossingTest, LocalBlocksAreZeroedAndKnowTheirSize) {
  // The sizes cover an empty block, one byte and a large block. Each is filled with 0xAB before
  // freeing, so stale contents would show if a later block were handed out uncleared.
  for (uint32_t size : {0u, 1u, 1040u, 1u << 20}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<uint8_t*>(AllocateLocalBlock(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(GetLocalBlockSize(block), size);
    for (uint32_t k = 0; k < size; ++k) ASSERT_EQ(block[k], 0) << k;
    if (size) std::memset(block, 0xAB, size);
    EXPECT_TRUE(FreeLocalBlock(block));
  }
  EXPECT_TRUE(FreeLocalBlock(nullptr));
  EXPECT_EQ(GetLocalBlockSize(nullptr), 0u);
}

TEST(CrossingTest, AnAddressThatIsNoBlockIsRefused) {
  alignas(16) uint8_t notABlock[64] = {};
  EXPECT_FALSE(FreeLocalBlock(notABlock + 32));
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidParameter);
}

// The event is automatic: one wait takes a signal (however many were given)
// and the next wait waits again.
TEST(CrossingTest, EventsWakeOneWaitPerSignal) {
  CrossingEvent event = CreateCrossingEvent();
  ASSERT_TRUE(event);
  // A zero timeout only polls: an unsignalled event reports TimedOut at once instead of blocking.
  EXPECT_EQ(WaitForCrossingEvent(event, 0), WaitResult::TimedOut);
  ASSERT_TRUE(SignalCrossingEvent(event));
  ASSERT_TRUE(SignalCrossingEvent(event));
  EXPECT_EQ(WaitForCrossingEvent(event, 0), WaitResult::Signalled);
  EXPECT_EQ(WaitForCrossingEvent(event, 10), WaitResult::TimedOut);

  std::thread signaller([event] { SignalCrossingEvent(event); });
  EXPECT_EQ(WaitForCrossingEvent(event, kWaitForever), WaitResult::Signalled);
  signaller.join();
  EXPECT_TRUE(CloseCrossingEvent(event));
  EXPECT_EQ(WaitForCrossingEvent(event, 0), WaitResult::Failed);
  EXPECT_FALSE(SignalCrossingEvent(CrossingEvent{}));
}

}  // namespace
