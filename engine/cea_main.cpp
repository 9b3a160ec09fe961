/*
 * Keeps one display record for the process, made on first use from the screen's bounds and depth.
 * The engine can swap the display's palette group and be told of it through a hook, and it can run
 * windows' messages until one closes.
 */
#include "engine/cea_main.h"

#include <atomic>

#include "foundation/tl_memory.h"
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

}  // namespace

DISPLAY* GetDisplay() {
  // Without memory for it the engine still needs a display to ask.
  static DISPLAY fallback{0, 0, 16, nullptr};
  // The first call makes the record once; if that allocation fails, every call answers the
  // fallback.
  static DISPLAY* display = MakeDisplay();
  return display ? display : &fallback;
}

void SetDisplayPaletteGroup(PaletteGroup* group) {
  DISPLAY* display = GetDisplay();
  // Setting the group already set does not call the hook.
  if (display->paletteGroup == group) return;
  display->paletteGroup = group;
  if (DisplayPaletteHook hook = g_paletteHook.load()) hook();
}

DisplayPaletteHook SetDisplayPaletteHook(DisplayPaletteHook hook) {
  // Answers the previous hook so that a caller can put it back.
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
