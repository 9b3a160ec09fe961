#include "engine/cea_main.h"

#include <atomic>
#include <mutex>

#include "engine/cea_window.h"
#include "foundation/tl_memory.h"
#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/window.h"

namespace {

std::atomic<DisplayPaletteHook> g_paletteHook{nullptr};

DISPLAY* MakeDisplay() {
  DISPLAY* display = MEM_NEW(DISPLAY, "DISPLAY");
  if (!display) return nullptr;
  Rect screen = GetScreenBounds();
  *display = {screen.Width(), screen.Height(), GetDisplayDepth(), nullptr};
  MEM_TARE(display);
  return display;
}

// ---------------------------------------------------------------------------
// The clock. Readings may come from any thread (a loader thread notes the
// time too), so the running total is kept under a lock.

struct Clock {
  std::mutex lock;
  EngineClockCounter counter = nullptr;  // null: the platform's counter
  uint64_t frequency = 0;                // 0: the tick count instead
  bool started = false;
  uint64_t previous = 0;
  uint64_t milliseconds = 0;
  // Counts × 1000 not yet worth a whole millisecond (below frequency).
  uint64_t remainder = 0;
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

// A platform without a performance counter has a frequency of 0: the clock
// then follows the tick count.
uint64_t ReadCounterLocked(const Clock& clock) {
  if (clock.frequency == 0) return GetTickCount();
  return clock.counter ? clock.counter() : GetPerformanceCount();
}

void StartLocked(Clock& clock) {
  if (!clock.counter) clock.frequency = GetPerformanceFrequency();
  clock.previous = ReadCounterLocked(clock);
  clock.milliseconds = 0;
  clock.remainder = 0;
  clock.started = true;
}

}  // namespace

uint32_t EngineClock() {
  Clock& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  if (!clock.started) StartLocked(clock);
  uint64_t now = ReadCounterLocked(clock);
  if (clock.frequency == 0) {
    // The tick count is in milliseconds already; it wraps at 32 bits.
    clock.milliseconds += static_cast<uint32_t>(now - clock.previous);
  } else {
    // Counts since the last reading, times 1000, plus what was carried:
    // split as 128 bits so a long pause cannot overflow the product.
    unsigned __int128 scaled =
        static_cast<unsigned __int128>(now - clock.previous) * 1000u + clock.remainder;
    clock.milliseconds += static_cast<uint64_t>(scaled / clock.frequency);
    clock.remainder = static_cast<uint64_t>(scaled % clock.frequency);
  }
  clock.previous = now;
  return static_cast<uint32_t>(clock.milliseconds);
}

void SetEngineClockCounter(EngineClockCounter counter, uint64_t frequency) {
  Clock& clock = TheClock();
  std::lock_guard<std::mutex> guard(clock.lock);
  bool own = counter && frequency > 0;
  clock.counter = own ? counter : nullptr;
  clock.frequency = own ? frequency : 0;
  if (!own) {
    StartLocked(clock);
    return;
  }
  clock.previous = ReadCounterLocked(clock);
  clock.milliseconds = 0;
  clock.remainder = 0;
  clock.started = true;
}

// ---------------------------------------------------------------------------

int32_t InitAnimation(ResourceModule module, uint32_t flags) {
  (void)module;  // classes are the process's own here; no module owns them
  static std::mutex initLock;
  static bool done = false;
  std::lock_guard<std::mutex> guard(initLock);
  if (done) return 1;

  WindowClass description;
  description.procedure = AnimWindow::WindowProcedure;
  description.styles = kClassStyleGlobal | kClassStyleDoubleClicks | kClassStyleHorizontalRedraw |
                       kClassStyleVerticalRedraw;
  description.windowWords = 1;
  description.name = kAnimWindowClass;
  description.cursor = kCursorArrow;
  if (!RegisterWindowClass(description)) return 0;
  description.name = kAnimWindowNoCursorClass;
  description.cursor = 0;
  if (!RegisterWindowClass(description)) {
    UnregisterWindowClass(kAnimWindowClass);
    return 0;
  }

  {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> clockGuard(clock.lock);
    if (!clock.started) StartLocked(clock);
  }

  DISPLAY* display = GetDisplay();
  if (flags & kAnimationUse8Bits) display->depth = 8;
  done = true;
  return 1;
}

DISPLAY* GetDisplay() {
  // Without memory for it the engine still needs a display to ask.
  static DISPLAY fallback{0, 0, 16, nullptr};
  static DISPLAY* display = MakeDisplay();
  return display ? display : &fallback;
}

void SetDisplayPaletteGroup(PaletteGroup* group) {
  DISPLAY* display = GetDisplay();
  if (display->paletteGroup == group) return;
  display->paletteGroup = group;
  AnimWindow::RebuildAllBuffers();
  if (DisplayPaletteHook hook = g_paletteHook.load()) hook();
}

DisplayPaletteHook SetDisplayPaletteHook(DisplayPaletteHook hook) {
  return g_paletteHook.exchange(hook);
}

void RunUntilWindowCloses(WindowHandle window) {
  Message message;
  while (WindowExists(window)) {
    if (!GetNextMessage(&message)) {
      PostQuit(static_cast<int32_t>(message.word));
      break;
    }
    DispatchWindowMessage(message);
  }
}
