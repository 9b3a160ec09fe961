/*
 * Implements thread and event handles over two process-wide HandleTables, each mapping a 32-bit
 * handle to a shared Waitable record. StartThread and CreateEventHandle add a record. Every other
 * call looks the handle up, copies the shared_ptr out under the table lock and then works on the
 * record under the record's own mutex, so closing a handle never frees a record that a caller is
 * still using. A started thread also holds its record and marks it signalled when its function
 * returns. Wait serves both kinds of record and consumes the signal only for automatic events.
 */
#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace {

// Handles index a table of shared records. A slot's low bits are its index,
// its high bits a generation, so a closed handle never names a new object.
constexpr uint32_t kIndexBits = 16;
// kIndexMask (65535) both extracts the index part and caps the table, so a handle's low 16 bits
// hold index + 1, which is never 0.
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

// The state a thread or an event shares with its waiters. A thread is
// "signalled" once it has ended, as a manual event would be.
struct Waitable {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
  // Wait clears signalled only when this is false; threads keep true, so every waiter of an ended
  // thread sees the end.
  bool manual = true;
  // Set only by CloseEventHandle; a waiter it wakes that then finds signalled false reports
  // Failed.
  bool closed = false;
  uint32_t exitCode = 0;
};

// Tag only makes the thread table and the event table distinct types.
template <class Tag>
class HandleTable {
 public:
  // Reuses the oldest freed slot or appends one, then bumps that slot's 16-bit generation,
  // skipping 0. Example: the first Add uses slot 0 with generation 1 and returns (1 << 16) | 1 =
  // 65537. Returns 0 once 65535 slots are in use and none is free.
  uint32_t Add(std::shared_ptr<Waitable> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kIndexMask) return 0;
      slots_.push_back({});
      index = static_cast<uint32_t>(slots_.size() - 1);
    }
    Slot& slot = slots_[index];
    slot.generation = (slot.generation + 1) & ((1u << (32 - kIndexBits)) - 1);
    if (slot.generation == 0) slot.generation = 1;
    slot.object = std::move(object);
    return (slot.generation << kIndexBits) | (index + 1);
  }

  std::shared_ptr<Waitable> Find(uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = Locate(value);
    return slot ? slot->object : nullptr;
  }

  // The record is handed back so the caller can still wake its waiters; the index goes to the
  // front of free_ while Add takes from the back.
  std::shared_ptr<Waitable> Remove(uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = Locate(value);
    if (!slot) return nullptr;
    std::shared_ptr<Waitable> object = std::move(slot->object);
    slot->object = nullptr;
    free_.insert(free_.begin(), (value & kIndexMask) - 1);
    return object;
  }

 private:
  struct Slot {
    uint32_t generation = 0;
    std::shared_ptr<Waitable> object;
  };

  // A handle matches only with an index in range, a slot that holds a record and an equal
  // generation.
  Slot* Locate(uint32_t value) {
    uint32_t index = value & kIndexMask;
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& slot = slots_[index - 1];
    if (!slot.object || slot.generation != (value >> kIndexBits)) return nullptr;
    return &slot;
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;  // reused oldest first, so generations spread
};

struct ThreadTag {};
struct EventTag {};

// Allocated once and never freed, so the table stays usable from detached threads during static
// destruction.
HandleTable<ThreadTag>& Threads() {
  static HandleTable<ThreadTag>* table = new HandleTable<ThreadTag>;
  return *table;
}

HandleTable<EventTag>& Events() {
  static HandleTable<EventTag>* table = new HandleTable<EventTag>;
  return *table;
}

std::shared_ptr<Waitable> Lookup(uint32_t value, bool thread) {
  std::shared_ptr<Waitable> object = thread ? Threads().Find(value) : Events().Find(value);
  if (!object) SetLastErrorCode(kErrorInvalidHandle);
  return object;
}

// A zero timeout only tests the state. An automatic event clears itself under the same lock that
// the predicate ran under, so only one waiter takes each signal.
WaitResult Wait(Waitable& object, uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(object.mutex);
  auto ready = [&object] { return object.signalled || object.closed; };
  if (milliseconds == kWaitForever) {
    object.changed.wait(lock, ready);
  } else if (!object.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WaitResult::TimedOut;
  }
  if (!object.signalled) {
    SetLastErrorCode(kErrorInvalidHandle);
    return WaitResult::Failed;
  }
  if (!object.manual) object.signalled = false;
  return WaitResult::Signalled;
}

int NiceValue(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Lowest:
      return 10;
    case ThreadPriority::BelowNormal:
      return 5;
    case ThreadPriority::Normal:
      return 0;
    case ThreadPriority::AboveNormal:
      return -5;
    case ThreadPriority::Highest:
      return -10;
  }
  return 0;
}

std::atomic<uint32_t> nextThreadId{1};

}  // namespace

// The handle is registered before the thread starts, so a thread that ends at once still finds its
// record. If std::thread fails, the handle is taken back. The lambda keeps the record alive past
// CloseThreadHandle.
ThreadHandle StartThread(ThreadFunction function, void* parameter, ThreadPriority priority) {
  if (!function) {
    SetLastErrorCode(kErrorInvalidParameter);
    return {};
  }
  auto state = std::make_shared<Waitable>();
  uint32_t value = Threads().Add(state);
  if (!value) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return {};
  }
  try {
    std::thread([state, function, parameter, priority] {
      // Per-thread nice values apply to the calling thread only on Linux;
      // raising priority without privileges fails and is left at that.
      if (priority != ThreadPriority::Normal) {
        // On Linux a thread id given as the PRIO_PROCESS target changes only this thread; the
        // result is ignored.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NiceValue(priority));
      }
      uint32_t exitCode = function(parameter);
      // The exit code is stored before signalled is set, under the mutex, so no reader sees
      // signalled with a stale code.
      std::lock_guard<std::mutex> lock(state->mutex);
      state->exitCode = exitCode;
      state->signalled = true;
      state->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    Threads().Remove(value);
    SetLastErrorCode(kErrorNotEnoughMemory);
    return {};
  }
  return {value};
}

bool CloseThreadHandle(ThreadHandle thread) {
  if (!Threads().Remove(thread.value)) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  return true;
}

WaitResult WaitForThreadEnd(ThreadHandle thread, uint32_t milliseconds) {
  std::shared_ptr<Waitable> state = Lookup(thread.value, true);
  if (!state) return WaitResult::Failed;
  return Wait(*state, milliseconds);
}

bool HasThreadEnded(ThreadHandle thread, uint32_t* exitCode) {
  std::shared_ptr<Waitable> state = Lookup(thread.value, true);
  if (!state) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  if (!state->signalled) {
    SetLastErrorCode(kErrorSuccess);
    return false;
  }
  if (exitCode) *exitCode = state->exitCode;
  return true;
}

uint32_t GetCurrentThreadId() {
  // Each thread draws its number from the shared counter on its first call and keeps it for its
  // whole life.
  thread_local uint32_t id = nextThreadId.fetch_add(1);
  return id;
}

EventHandle CreateEventHandle(EventReset reset, bool initiallySet) {
  auto event = std::make_shared<Waitable>();
  event->manual = reset == EventReset::Manual;
  event->signalled = initiallySet;
  uint32_t value = Events().Add(std::move(event));
  if (!value) SetLastErrorCode(kErrorNotEnoughMemory);
  return {value};
}

// With no waiter, an automatic event's flag stays set for the next Wait.
bool SignalEvent(EventHandle handle) {
  std::shared_ptr<Waitable> event = Lookup(handle.value, false);
  if (!event) return false;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->signalled = true;
  if (event->manual) {
    event->changed.notify_all();
  } else {
    event->changed.notify_one();
  }
  return true;
}

bool ClearEvent(EventHandle handle) {
  std::shared_ptr<Waitable> event = Lookup(handle.value, false);
  if (!event) return false;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->signalled = false;
  return true;
}

WaitResult WaitForEvent(EventHandle handle, uint32_t milliseconds) {
  std::shared_ptr<Waitable> event = Lookup(handle.value, false);
  if (!event) return WaitResult::Failed;
  return Wait(*event, milliseconds);
}

bool CloseEventHandle(EventHandle handle) {
  // Leaving the table first stops new lookups; waiters that are already blocked are then woken and
  // see closed.
  std::shared_ptr<Waitable> event = Events().Remove(handle.value);
  if (!event) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  std::lock_guard<std::mutex> lock(event->mutex);
  event->closed = true;
  event->changed.notify_all();
  return true;
}
