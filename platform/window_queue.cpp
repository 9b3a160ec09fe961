// Each thread's message queue: posting, sending across threads, taking
// messages, and what happens to a thread's windows when the thread ends.
//
// The order in which a thread's queue hands out its messages is behaviour
// that the programs rely on. Each time the thread asks (GetNextMessage,
// PeekNextMessage):
//   1. Messages other threads sent to this one are served first: their
//      procedures run at once and are never handed out.
//   2. The screen backend's hook moves the input that arrived into the queue
//      as posted messages (and the sends that came meanwhile are served).
//   3. Posted messages, in the order they were posted, window and thread
//      messages alike.
//   4. kMessageQuit, once nothing posted is left.
//   5. kMessagePaint for the first window that needs painting: top-level
//      windows in creation order, parents before their children.
//   6. kMessageTimer for the due timer that was due first.
// With none of these, GetNextMessage waits (in the hook when there is one)
// until something is queued or the next timer is due.

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/internal/window_instance.h"
#include "platform/internal/window_state.h"
#include "platform/thread.h"
#include "platform/window.h"

using namespace window_detail;

namespace {

// The calling thread's queue, made on first use and retired when the thread
// ends: its windows then vanish without messages (their procedures may rely
// on thread-local state that is already gone) and waiting senders fail.
struct QueueOwner {
  std::shared_ptr<Queue> queue;
  ~QueueOwner();
};

thread_local QueueOwner currentQueue;

QueueOwner::~QueueOwner() {
  if (!queue) return;
  std::vector<std::pair<WindowHandle, std::string>> published;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    queue->alive = false;
    FailSendsLocked(*queue, {});
    // Children before parents, so unlinking always finds the parent.
    bool removed = true;
    while (removed) {
      removed = false;
      for (Slot& slot : state.slots) {
        WindowRecord* record = slot.record.get();
        if (!record || record->queue != queue || !record->children.empty()) continue;
        if (!(record->style & kStyleChild))
          published.emplace_back(record->handle, record->classKey);
        UnlinkLocked(*record);
        removed = true;
      }
    }
    state.queues.erase(queue->threadId);
  }
  for (auto& [handle, key] : published) instance_detail::WithdrawTopLevelWindow(handle, key);
  queue.reset();
}

// Runs the messages other threads sent to this one. Called with the lock
// held; drops it around each procedure call.
void ServeSends(std::unique_lock<std::mutex>& lock, Queue& queue) {
  while (!queue.sends.empty()) {
    PendingSend* send = queue.sends.front();
    queue.sends.pop_front();
    WindowRecord* record = FindLocked(send->window);
    if (!record) {
      send->error = kErrorInvalidHandle;
    } else {
      WindowProcedure procedure = record->procedure;
      lock.unlock();
      MessageResult result = 0;
      try {
        result = procedure ? procedure(send->window, send->message, send->word, send->value) : 0;
      } catch (...) {
        lock.lock();
        send->done = true;
        send->error = kErrorGeneralFailure;
        WakeLocked(*send->sender);
        throw;
      }
      lock.lock();
      send->result = result;
    }
    send->done = true;
    WakeLocked(*send->sender);
  }
}

Message QueuedMessage(WindowHandle window, uint32_t message, MessageWord word = 0) {
  Message made;
  made.window = window;
  made.message = message;
  made.word = word;
  made.time = GetTickCount();
  return made;
}

// The heart of GetNextMessage and PeekNextMessage, in the order written at
// the top: true when a message was found (written to *message).
bool TakeMessage(Message* message, bool wait, bool remove) {
  State& state = Global();
  std::unique_lock<std::mutex> lock(state.mutex);
  std::shared_ptr<Queue> keep = CurrentQueueLocked();
  Queue& queue = *keep;
  for (;;) {
    ServeSends(lock, queue);
    if (queue.hook) {
      MessageQueueHook* hook = queue.hook;
      lock.unlock();
      hook->Pump();
      lock.lock();
      ServeSends(lock, queue);
    }
    if (!queue.posted.empty()) {
      *message = queue.posted.front();
      if (remove) queue.posted.pop_front();
      return true;
    }
    if (queue.quitPending) {
      *message = QueuedMessage({}, kMessageQuit,
                               static_cast<MessageWord>(static_cast<intptr_t>(queue.quitCode)));
      if (remove) queue.quitPending = false;
      return true;
    }
    if (WindowHandle paint = FindPaintLocked(queue)) {
      *message = QueuedMessage(paint, kMessagePaint);
      message->position = state.cursor;
      return true;
    }
    if (TakeTimerLocked(queue, remove, message)) return true;
    if (!wait) return false;
    uint32_t timeout = TimeToNextTimerLocked(queue);
    if (queue.hook) {
      MessageQueueHook* hook = queue.hook;
      lock.unlock();
      hook->Wait(timeout);
      lock.lock();
    } else if (timeout == kWaitForever) {
      queue.wake.wait(lock);
    } else {
      queue.wake.wait_for(lock, std::chrono::milliseconds(timeout));
    }
  }
}

}  // namespace

namespace window_detail {

const std::shared_ptr<Queue>& CurrentQueueLocked() {
  if (!currentQueue.queue) {
    currentQueue.queue = std::make_shared<Queue>();
    currentQueue.queue->threadId = GetCurrentThreadId();
    Global().queues[currentQueue.queue->threadId] = currentQueue.queue;
  }
  return currentQueue.queue;
}

void WakeLocked(Queue& queue) {
  queue.wake.notify_all();
  if (queue.hook) queue.hook->Wake();
}

void FailSendsLocked(Queue& queue, WindowHandle window) {
  for (auto it = queue.sends.begin(); it != queue.sends.end();) {
    PendingSend* send = *it;
    if (window && send->window != window) {
      ++it;
      continue;
    }
    send->error = kErrorInvalidHandle;
    send->done = true;
    WakeLocked(*send->sender);
    it = queue.sends.erase(it);
  }
}

void ForgetWindowLocked(Queue& queue, WindowHandle window) {
  DropTimersLocked(queue, window);
  std::erase_if(queue.posted, [window](const Message& m) { return m.window == window; });
  FailSendsLocked(queue, window);
}

MessageResult CallProcedure(WindowHandle window, uint32_t message, MessageWord word,
                            MessageLong value) {
  WindowProcedure procedure;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return 0;
    procedure = record->procedure;
  }
  return procedure ? procedure(window, message, word, value) : 0;
}

void Notify(WindowHandle window, uint32_t message, MessageWord word, MessageLong value) {
  if (!window) return;
  if (GetWindowThreadId(window) == GetCurrentThreadId()) {
    SendWindowMessage(window, message, word, value);
  } else {
    PostWindowMessage(window, message, word, value);
  }
}

}  // namespace window_detail

bool PostWindowMessage(WindowHandle window, uint32_t message, MessageWord word, MessageLong value) {
  if (window && !IsLocal(window)) {
    return instance_detail::RemotePostMessage(window, message, word, value);
  }
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  if (!record->queue->alive) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  record->queue->posted.push_back({window, message, word, value, GetTickCount(), Global().cursor});
  WakeLocked(*record->queue);
  return true;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, MessageWord word, MessageLong value) {
  State& state = Global();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto found = state.queues.find(threadId);
  if (found == state.queues.end() || !found->second->alive) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  found->second->posted.push_back({{}, message, word, value, GetTickCount(), state.cursor});
  WakeLocked(*found->second);
  return true;
}

void PostQuit(int32_t exitCode) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  Queue& queue = *CurrentQueueLocked();
  queue.quitPending = true;
  queue.quitCode = exitCode;
}

MessageResult SendWindowMessage(WindowHandle window, uint32_t message, MessageWord word,
                                MessageLong value) {
  State& state = Global();
  std::unique_lock<std::mutex> lock(state.mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  if (record->threadId == GetCurrentThreadId()) {
    WindowProcedure procedure = record->procedure;
    lock.unlock();
    return procedure ? procedure(window, message, word, value) : 0;
  }
  std::shared_ptr<Queue> target = record->queue;
  if (!target->alive) {
    SetLastErrorCode(kErrorInvalidHandle);
    return 0;
  }
  std::shared_ptr<Queue> mine = CurrentQueueLocked();
  PendingSend send{window, message, word, value, 0, kErrorSuccess, false, mine};
  target->sends.push_back(&send);
  WakeLocked(*target);
  // While waiting, serve what others send here, so two threads sending to
  // each other do not wait for ever. The request lives in this frame, so an
  // exception from a procedure served meanwhile may leave only once the
  // request is taken back or answered; a later one is dropped.
  std::exception_ptr failure;
  while (!send.done) {
    if (!mine->sends.empty()) {
      try {
        ServeSends(lock, *mine);
      } catch (...) {
        if (!failure) failure = std::current_exception();
        if (std::erase(target->sends, &send) != 0) break;
      }
      continue;
    }
    mine->wake.wait(lock);
  }
  if (failure) std::rethrow_exception(failure);
  if (send.error != kErrorSuccess) SetLastErrorCode(send.error);
  return send.result;
}

bool GetNextMessage(Message* message) {
  Message local;
  if (!message) message = &local;
  TakeMessage(message, true, true);
  return message->message != kMessageQuit;
}

bool PeekNextMessage(Message* message, bool remove) {
  Message local;
  return TakeMessage(message ? message : &local, false, remove);
}

MessageResult DispatchWindowMessage(const Message& message) {
  if (!message.window) return 0;
  return CallProcedure(message.window, message.message, message.word, message.value);
}

void SetMessageQueueHook(MessageQueueHook* hook) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  CurrentQueueLocked()->hook = hook;
}
