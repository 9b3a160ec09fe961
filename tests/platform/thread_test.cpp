/*
 * Tests the thread layer: auto- and manual-reset events, thread start, end, exit code and handle
 * closing, thread ids, and a re-entrant critical section. Where the order of two threads matters,
 * the tests sleep briefly so the other thread is already waiting, and each cross-thread wait has a
 * timeout so a fault ends in a failed expectation instead of a hung run. Thread bodies are
 * captureless lambdas passed as plain function pointers, so anything they share with the test is
 * either passed through the void* parameter or kept in a static.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/error.h"

namespace {

// Tests that keep their event in event_ leave the closing to TearDown; tests that make events
// inside a loop close each one themselves.
class EventTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (event_) CloseEventHandle(event_);
  }
  EventHandle event_;
};

TEST_F(EventTest, AutomaticEventIsTakenByOneWaitManualStaysSet) {
  struct Case {
    EventReset reset;
    WaitResult secondWait;
  };
  // The two cases differ only in the second wait: an automatic event is used up by the first wait
  // that succeeds, while a manual one stays signalled until ClearEvent.
  for (Case c : {Case{EventReset::Automatic, WaitResult::TimedOut},
                 Case{EventReset::Manual, WaitResult::Signalled}}) {
    EventHandle event = CreateEventHandle(c.reset, false);
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForEvent(event, 0), WaitResult::TimedOut);
    // A set with no waiter is kept for the next wait.
    ASSERT_TRUE(SignalEvent(event));
    EXPECT_EQ(WaitForEvent(event, 0), WaitResult::Signalled);
    EXPECT_EQ(WaitForEvent(event, 0), c.secondWait);
    ASSERT_TRUE(ClearEvent(event));
    EXPECT_EQ(WaitForEvent(event, 0), WaitResult::TimedOut);
    EXPECT_TRUE(CloseEventHandle(event));
  }
}

TEST_F(EventTest, InitiallySetEventSignalsFirstWait) {
  event_ = CreateEventHandle(EventReset::Automatic, true);
  EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::Signalled);
  EXPECT_EQ(WaitForEvent(event_, 0), WaitResult::TimedOut);
}

TEST_F(EventTest, WaitTimesOutAfterItsTime) {
  event_ = CreateEventHandle(EventReset::Automatic, false);
  uint32_t start = GetTickCount();
  EXPECT_EQ(WaitForEvent(event_, 60), WaitResult::TimedOut);
  // 59 rather than 60 leaves one millisecond for the tick count's rounding.
  EXPECT_GE(GetTickCount() - start, 59u);
}

// Shared by both waiter threads, so the count of woken waiters is atomic.
struct Waiters {
  EventHandle event;
  std::atomic<int> woken{0};
};

uint32_t WaitOnce(void* parameter) {
  auto* waiters = static_cast<Waiters*>(parameter);
  // The 3000 ms limit means a waiter that is never woken still ends, so a wrong wakeup count fails
  // the test instead of hanging it.
  if (WaitForEvent(waiters->event, 3000) == WaitResult::Signalled) ++waiters->woken;
  return 0;
}

TEST_F(EventTest, AutomaticSetWakesOneWaiterManualWakesAll) {
  for (EventReset reset : {EventReset::Automatic, EventReset::Manual}) {
    Waiters waiters;
    waiters.event = CreateEventHandle(reset, false);
    ThreadHandle first = StartThread(WaitOnce, &waiters);
    ThreadHandle second = StartThread(WaitOnce, &waiters);
    // Gives both threads time to be blocked in their wait before the signal.
    SleepMilliseconds(20);
    SignalEvent(waiters.event);
    if (reset == EventReset::Automatic) {
      // Polls up to 5 s for the first wakeup, then waits 50 ms more so that a second, wrongly
      // woken waiter would have raised the count above 1.
      for (int i = 0; i < 500 && waiters.woken.load() == 0; ++i) SleepMilliseconds(10);
      SleepMilliseconds(50);
      EXPECT_EQ(waiters.woken.load(), 1);
      SignalEvent(waiters.event);  // lets the other one go
    }
    EXPECT_EQ(WaitForThreadEnd(first, 5000), WaitResult::Signalled);
    EXPECT_EQ(WaitForThreadEnd(second, 5000), WaitResult::Signalled);
    EXPECT_EQ(waiters.woken.load(), 2);
    CloseThreadHandle(first);
    CloseThreadHandle(second);
    CloseEventHandle(waiters.event);
  }
}

// The waiter's infinite wait can only end here by the handle being closed; it reports 1 when that
// wait ends in Failed.
TEST_F(EventTest, ClosedHandleIsRefusedAndReleasesItsWaiters) {
  Waiters waiters;
  waiters.event = CreateEventHandle(EventReset::Manual, false);
  ThreadHandle waiter = StartThread(
      [](void* parameter) -> uint32_t {
        auto* w = static_cast<Waiters*>(parameter);
        return WaitForEvent(w->event, kWaitForever) == WaitResult::Failed ? 1 : 0;
      },
      &waiters);
  SleepMilliseconds(50);
  ASSERT_TRUE(CloseEventHandle(waiters.event));
  ASSERT_EQ(WaitForThreadEnd(waiter, 5000), WaitResult::Signalled);
  uint32_t code = 0;
  ASSERT_TRUE(HasThreadEnded(waiter, &code));
  EXPECT_EQ(code, 1u);
  CloseThreadHandle(waiter);

  SetLastErrorCode(kErrorSuccess);
  EXPECT_FALSE(SignalEvent(waiters.event));
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidHandle);
  EXPECT_EQ(WaitForEvent(waiters.event, 0), WaitResult::Failed);
  EXPECT_FALSE(CloseEventHandle(waiters.event));
  // A new event in the freed slot does not answer to the old handle.
  event_ = CreateEventHandle(EventReset::Manual, true);
  EXPECT_NE(event_, waiters.event);
  EXPECT_EQ(WaitForEvent(waiters.event, 0), WaitResult::Failed);
}

TEST(ThreadTest, ThreadEndIsSeenWithoutBlockingAndKeepsItsResult) {
  EventHandle release = CreateEventHandle(EventReset::Manual, false);
  ThreadHandle thread = StartThread(
      [](void* parameter) -> uint32_t {
        WaitForEvent(*static_cast<EventHandle*>(parameter), kWaitForever);
        return 42;
      },
      &release, ThreadPriority::AboveNormal);
  ASSERT_TRUE(thread);
  uint32_t code = 0;
  // A thread that is still running is not an error: the call returns false but leaves the last
  // error at success.
  EXPECT_FALSE(HasThreadEnded(thread, &code));
  EXPECT_EQ(GetLastErrorCode(), kErrorSuccess);
  EXPECT_EQ(WaitForThreadEnd(thread, 20), WaitResult::TimedOut);
  SignalEvent(release);
  EXPECT_EQ(WaitForThreadEnd(thread, 5000), WaitResult::Signalled);
  // An ended thread stays signalled.
  EXPECT_EQ(WaitForThreadEnd(thread, 0), WaitResult::Signalled);
  ASSERT_TRUE(HasThreadEnded(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseThreadHandle(thread));
  // Once closed, the handle is refused, and the failure sets the invalid-handle error.
  EXPECT_FALSE(HasThreadEnded(thread, &code));
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidHandle);
  CloseEventHandle(release);
}

TEST(ThreadTest, ClosedHandleLetsTheThreadRunOn) {
  // Static because the captureless lambda cannot capture it.
  static std::atomic<bool> ran{false};
  EventHandle done = CreateEventHandle(EventReset::Manual, false);
  ThreadHandle thread = StartThread(
      [](void* parameter) -> uint32_t {
        SleepMilliseconds(30);
        ran = true;
        SignalEvent(*static_cast<EventHandle*>(parameter));
        return 0;
      },
      &done, ThreadPriority::Lowest);
  // Closed at once, while the thread is still in its 30 ms sleep; the done event then shows that
  // it ran to the end anyway.
  ASSERT_TRUE(CloseThreadHandle(thread));
  EXPECT_EQ(WaitForEvent(done, 5000), WaitResult::Signalled);
  EXPECT_TRUE(ran);
  CloseEventHandle(done);
}

TEST(ThreadTest, ThreadIdsDifferBetweenThreads) {
  static uint32_t other = 0;
  ThreadHandle thread = StartThread(
      [](void*) -> uint32_t {
        other = GetCurrentThreadId();
        return 0;
      },
      nullptr);
  ASSERT_EQ(WaitForThreadEnd(thread, 5000), WaitResult::Signalled);
  CloseThreadHandle(thread);
  EXPECT_NE(GetCurrentThreadId(), 0u);
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(CriticalSectionTest, OwnerReentersOthersWaitUntilFullyLeft) {
  static CriticalSection section;
  // Returns whether a fresh thread's TryEnter succeeded, read from its exit code (1 for entered).
  // If the thread has not ended within 5 s, entered stays 0 and the answer is false.
  auto tryFromOtherThread = [] {
    ThreadHandle thread = StartThread(
        [](void*) -> uint32_t {
          if (!section.TryEnter()) return 0;
          section.Leave();
          return 1;
        },
        nullptr);
    WaitForThreadEnd(thread, 5000);
    uint32_t entered = 0;
    HasThreadEnded(thread, &entered);
    CloseThreadHandle(thread);
    return entered == 1;
  };
  section.Enter();
  {
    CriticalSectionLock again(section);  // re-entry on the same thread
    EXPECT_FALSE(tryFromOtherThread());
  }
  // Leaving the lock's scope undoes only the re-entry; the outer Enter still holds the section, so
  // the other thread is still refused until the Leave below.
  EXPECT_FALSE(tryFromOtherThread());
  section.Leave();
  EXPECT_TRUE(tryFromOtherThread());
}

}  // namespace
