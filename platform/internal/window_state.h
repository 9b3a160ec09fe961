#pragma once
// The window service's private state, shared by its sources:
//
//   window_table.cpp  handles, classes, creation and destruction, relations,
//                     window words, text and geometry
//   window_queue.cpp  each thread's queue: posting, sending, taking messages,
//                     and what happens when a thread ends
//   window_timer.cpp  timers
//   window_paint.cpp  invalid areas, painting, window contexts, redraw and
//                     window regions
//   window_input.cpp  showing, stacking, activation, focus, capture, enabling,
//                     the cursor and the keys
//   screen.cpp        what the backends call: pictures and input delivery
//
// Locking rule: everything in State is guarded by State::mutex. A function
// named ...Locked expects it held and never drops it; every other function
// takes it itself. Procedures and the backend are always called without it,
// so they may post, send, create and destroy freely, and an exception leaving
// a procedure passes through untouched.

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/internal/window_instance.h"
#include "platform/region.h"
#include "platform/window.h"

struct Bitmap;

namespace window_detail {

// --- Handles -----------------------------------------------------------------

// A handle is the slot index + 1 (20 bits), the slot's generation (22 bits)
// and the process id (22 bits, the kernel's limit for process ids).
constexpr uint64_t kIndexBits = 20;
constexpr uint64_t kGenerationBits = 22;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
constexpr uint64_t kGenerationMask = (uint64_t{1} << kGenerationBits) - 1;
static_assert(kIndexBits + kGenerationBits == instance_detail::kWindowProcessShift,
              "the process id sits above the slot and its generation");

inline bool IsLocal(WindowHandle window) {
  return instance_detail::ProcessOfWindow(window) == static_cast<uint64_t>(getpid());
}

// --- Records -----------------------------------------------------------------

struct Queue;

struct RegionDeleter {
  void operator()(Region* region) const { DeleteRegion(region); }
};
using RegionPointer = std::unique_ptr<Region, RegionDeleter>;

struct WindowRecord {
  WindowHandle handle;
  std::u16string className;
  std::string classKey;  // the folded name that other processes look for
  WindowProcedure procedure = nullptr;
  uint32_t style = 0;
  uint32_t controlId = 0;
  WindowHandle parent;
  WindowHandle owner;
  std::vector<WindowHandle> children;
  std::vector<intptr_t> words;
  std::u16string text;
  Rect rect;  // relative to the parent's client area, or the screen
  uint32_t threadId = 0;
  std::shared_ptr<Queue> queue;
  bool destroying = false;
  // On the screen.
  bool visible = false;
  bool redraw = true;
  bool topMost = false;
  bool erase = false;
  RegionPointer update;             // invalid area, client coordinates; null when valid
  RegionPointer shape;              // window region, window coordinates; null for the rectangle
  std::shared_ptr<Bitmap> surface;  // top-level windows: the picture
  uint32_t classCursor = 0;
};

struct Timer {
  WindowHandle window;
  uint32_t id = 0;
  uint32_t period = 0;
  uint64_t due = 0;  // GetMonotonicMilliseconds
};

// A message sent from another thread, waiting on the sender's stack until
// the owning thread has run the procedure.
struct PendingSend {
  WindowHandle window;
  uint32_t message = 0;
  MessageWord word = 0;
  MessageLong value = 0;
  MessageResult result = 0;
  uint32_t error = kErrorSuccess;
  bool done = false;
  std::shared_ptr<Queue> sender;
};

struct Queue {
  uint32_t threadId = 0;
  std::deque<Message> posted;
  std::deque<PendingSend*> sends;
  std::vector<Timer> timers;
  bool quitPending = false;
  int32_t quitCode = 0;
  bool alive = true;
  MessageQueueHook* hook = nullptr;
  std::condition_variable wake;
};

struct ClassRecord {
  WindowClass description;
};

struct Slot {
  uint32_t generation = 0;
  std::unique_ptr<WindowRecord> record;
};

struct State {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::deque<uint32_t> freeSlots;  // oldest first, so generations spread
  std::vector<ClassRecord> classes;
  std::vector<WindowHandle> topLevel;  // creation order
  std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
  uint32_t firstGeneration = 0;
  // On the screen.
  std::vector<WindowHandle> zOrder;  // top-level windows, front first
  WindowHandle capture;
  WindowHandle focus;
  WindowHandle active;
  Point cursor;
  std::array<bool, 256> keys{};  // virtual keys down, as the input said
  uint32_t systemCursor = 0;     // the system cursor shown
};

// Made at the first use and never destroyed: other threads may still post
// while the process ends.
State& Global();

// --- window_table.cpp --------------------------------------------------------

// The record of a window of this process; null for a stale or foreign
// handle. FindOrFail also sets kErrorInvalidHandle then.
WindowRecord* FindLocked(WindowHandle window);
WindowRecord* FindOrFail(WindowHandle window);

// The top-level window a window lies in; null for a child whose parent is
// gone (it is being destroyed and is on no screen).
WindowRecord* TopLevelOfLocked(WindowRecord* record);
// The screen position of the window's client origin; false when it is gone.
bool OriginLocked(WindowHandle window, Point* origin);
// The client origin within the top-level window's picture.
Point SurfaceOriginLocked(const WindowRecord* record);

// Takes a window out of the lists, the queue and its slot.
void UnlinkLocked(WindowRecord& record);

// --- window_queue.cpp --------------------------------------------------------

// The calling thread's queue, made at the first use.
const std::shared_ptr<Queue>& CurrentQueueLocked();
void WakeLocked(Queue& queue);
// Answers the waiting senders (all of them for a null window) with
// kErrorInvalidHandle.
void FailSendsLocked(Queue& queue, WindowHandle window);
// Drops what is queued for a window that goes: posted messages, sends, timers.
void ForgetWindowLocked(Queue& queue, WindowHandle window);

// The window's procedure, called without the lock; 0 when the window is gone.
MessageResult CallProcedure(WindowHandle window, uint32_t message, MessageWord word,
                            MessageLong value);
// Sent to a window of this thread, posted to one of another thread, so a
// backend thread never runs a window procedure.
void Notify(WindowHandle window, uint32_t message, MessageWord word, MessageLong value);

// --- window_timer.cpp --------------------------------------------------------

// A due timer's message (the earliest due first), restarting its period when
// removed; false when none is due.
bool TakeTimerLocked(Queue& queue, bool remove, Message* message);
// How long until the next timer is due: 0 when one is, kWaitForever when the
// queue has none.
uint32_t TimeToNextTimerLocked(const Queue& queue);
void DropTimersLocked(Queue& queue, WindowHandle window);

// --- window_paint.cpp --------------------------------------------------------

// Shown, and so are all its parents.
bool VisibleLocked(const WindowRecord* record);
// Drawing shows: redraw is on for it and all its parents.
bool RedrawLocked(const WindowRecord* record);
// Adds a rectangle (client coordinates) to the invalid area of the window
// and of the children under it.
void InvalidateLocked(WindowRecord& record, const Rect& rect, bool erase);
// The first window of the queue's thread that needs painting, parents before
// their children; null when none does.
WindowHandle FindPaintLocked(const Queue& queue);
// Shows every visible top-level window's picture again (the listener that
// graphics calls when a realised palette changed the display's colours).
void DisplayPaletteChanged();

// --- window_input.cpp --------------------------------------------------------

// Top-most windows stay in front of the others.
void InsertInZOrderLocked(WindowHandle window, bool topMost);
// Who becomes active when the active window goes: its owner when that can
// take input and is shown, else the front-most such top-level window.
WindowHandle SuccessorLocked(const WindowRecord& leaving);
// The top-most visible window under a screen point, down to the deepest child.
WindowHandle WindowFromPointLocked(Point screen);
// Input reaches a window only while it and its parents are enabled.
bool AcceptsInputLocked(const WindowRecord* record);

// Makes the window's top-level window the active one (null: none) and tells
// both windows; the activation kind is one of kActivation*.
void ChangeActive(WindowHandle window, uint16_t how);

}  // namespace window_detail
