// Window timers. A timer belongs to its window's thread: its queue hands out
// kMessageTimer once nothing else is waiting (see window_queue.cpp), and
// expiries that pass meanwhile are merged into that one message. Timers run
// on the monotonic milliseconds of clock.h, which tests may hold and step.

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/internal/window_state.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/window.h"

using namespace window_detail;

namespace window_detail {

bool TakeTimerLocked(Queue& queue, bool remove, Message* message) {
  uint64_t now = GetMonotonicMilliseconds();
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.due <= now && (!due || timer.due < due->due)) due = &timer;
  }
  if (!due) return false;
  *message = Message{};
  message->window = due->window;
  message->message = kMessageTimer;
  message->word = due->id;
  message->time = GetTickCount();
  // Counted from now, not from when it was due: the missed expiries merge.
  if (remove) due->due = now + due->period;
  return true;
}

uint32_t TimeToNextTimerLocked(const Queue& queue) {
  if (queue.timers.empty()) return kWaitForever;
  uint64_t next = UINT64_MAX;
  for (const Timer& timer : queue.timers) next = std::min(next, timer.due);
  uint64_t now = GetMonotonicMilliseconds();
  if (next <= now) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(next - now, kWaitForever - 1));
}

void DropTimersLocked(Queue& queue, WindowHandle window) {
  std::erase_if(queue.timers, [window](const Timer& t) { return t.window == window; });
}

}  // namespace window_detail

uint32_t StartWindowTimer(WindowHandle window, uint32_t id, uint32_t periodMilliseconds) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  if (id == 0) {
    WriteTrace("StartWindowTimer called with timer id 0\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return 0;
  }
  uint32_t period = std::max<uint32_t>(1, periodMilliseconds);
  Queue& queue = *record->queue;
  uint64_t due = GetMonotonicMilliseconds() + period;
  for (Timer& timer : queue.timers) {
    if (timer.window == window && timer.id == id) {
      timer.period = period;
      timer.due = due;
      WakeLocked(queue);
      return id;
    }
  }
  queue.timers.push_back({window, id, period, due});
  WakeLocked(queue);
  return id;
}

bool StopWindowTimer(WindowHandle window, uint32_t id) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  std::vector<Timer>& timers = record->queue->timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == id) {
      timers.erase(it);
      return true;
    }
  }
  SetLastErrorCode(kErrorInvalidParameter);
  return false;
}
