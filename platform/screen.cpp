// The screen: the choice of backend, and what the backends call on the
// window service: reading a window's picture and delivering the desktop's
// input, which is routed as the user's input is.

#include "platform/screen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/internal/window_state.h"
#include "platform/internal/window_surface.h"
#include "platform/region.h"
#include "platform/trace.h"

using namespace window_detail;

namespace {

// True when either an X11 or a Wayland display variable is set and non-empty.
bool DisplayPresent() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

ScreenBackend* Choose() {
  const char* wanted = std::getenv("VORLAN_BACKEND");
  // If VORLAN_BACKEND is set, only "sdl" asks for SDL and any other value gives headless; if it is
  // unset or empty, SDL is tried when a display is present.
  bool sdl = wanted && *wanted ? std::strcmp(wanted, "sdl") == 0 : DisplayPresent();
  if (wanted && *wanted && std::strcmp(wanted, "sdl") != 0 &&
      std::strcmp(wanted, "headless") != 0) {
    WriteTrace("VORLAN_BACKEND is neither sdl nor headless: using headless\n");
  }
#ifdef VORLAN_HAVE_SDL
  if (sdl) {
    if (ScreenBackend* backend = CreateSdlBackend()) return backend;
    WriteTrace("The sdl backend could not start: using headless\n");
  }
#else
  // The trace appears only when SDL was requested explicitly, not when it was merely implied by a
  // display.
  if (sdl && wanted && *wanted) WriteTrace("Built without SDL2: using the headless backend\n");
#endif
  return CreateHeadlessBackend();
}

bool IsButtonDown(uint32_t message) {
  return message == kMessageLeftButtonDown || message == kMessageRightButtonDown ||
         message == kMessageMiddleButtonDown;
}

}  // namespace

ScreenBackend* GetScreenBackend() {
  // Made once and never destroyed: windows may still go away while the
  // process ends.
  static ScreenBackend* backend = Choose();
  return backend;
}

bool ReadWindowPicture(WindowHandle window, const Rect& area, uint32_t* pixels, int32_t pitch) {
  // The surface is held by shared_ptr and the shape is copied under the lock, so pixels can be
  // read after the lock is released.
  std::shared_ptr<Bitmap> surface;
  Point origin;
  Region* shape = nullptr;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record || !pixels) return false;
    WindowRecord* top = TopLevelOfLocked(record);
    if (!top || !top->surface) return false;
    surface = top->surface;
    origin = SurfaceOriginLocked(record);
    if (top->shape) {
      shape = CreateEmptyRegion();
      CombineRegions(shape, top->shape.get(), nullptr, RegionOperation::kCopy);
    }
    // The area is in the window's own coordinates: it must be non-empty and lie within the
    // window's size, and pitch, counted in pixels, must cover its width.
    if (area.left < 0 || area.top < 0 || area.right > record->rect.Width() ||
        area.bottom > record->rect.Height() || area.right <= area.left || area.bottom <= area.top ||
        pitch < area.Width()) {
      if (shape) DeleteRegion(shape);
      return false;
    }
  }
  // Area (0,0,10,5) with origin (3,4) becomes surface rectangle (3,4,13,9).
  Rect inSurface{area.left + origin.x, area.top + origin.y, area.right + origin.x,
                 area.bottom + origin.y};
  bool read = graphics_detail::ReadColors(surface.get(), inSurface, pixels, pitch);
  if (read && shape) {
    for (int32_t y = inSurface.top; y < inSurface.bottom; ++y) {
      uint32_t* row = pixels + static_cast<size_t>(y - inSurface.top) * pitch;
      for (int32_t x = inSurface.left; x < inSurface.right; ++x) {
        // Pixels outside the top-level window's shape keep their color but get alpha 0. The shape
        // is tested at surface coordinates.
        if (!RegionContainsPoint(shape, x, y)) row[x - inSurface.left] &= 0x00FFFFFF;
      }
    }
  }
  if (shape) DeleteRegion(shape);
  return read;
}

void DeliverMouse(uint32_t message, Point screen, uint32_t keys) {
  uint32_t cursor = 0;
  WindowHandle target;
  Point client;
  bool activate = false;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.cursor = screen;
    // A capturing window takes every mouse message. Otherwise the window under the point gets it,
    // and only if it accepts input.
    WindowRecord* record = FindLocked(state.capture);
    if (!record) {
      record = FindLocked(WindowFromPointLocked(screen));
      if (!record || !AcceptsInputLocked(record)) return;
      WindowRecord* top = TopLevelOfLocked(record);
      // A press activates the clicked window's top-level only when it is not already active and
      // accepts input. With capture set, nothing is activated.
      activate =
          IsButtonDown(message) && top && top->handle != state.active && AcceptsInputLocked(top);
    }
    target = record->handle;
    Point origin;
    OriginLocked(target, &origin);
    client = {screen.x - origin.x, screen.y - origin.y};
    cursor = record->classCursor;
  }
  // Activation and posting happen after the lock is released, and activation is requested before
  // the button message is posted.
  if (cursor && message == kMessageMouseMove) SetSystemCursor(cursor);
  if (activate) ChangeActive(target, kActivationByClick);
  PostWindowMessage(target, message, keys, MakePointParameter(client.x, client.y));
}

void DeliverKey(uint32_t message, uint32_t virtualKey, uint32_t data) {
  WindowHandle target;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Key state is updated for every key in range, even when no window receives the message.
    if (virtualKey < state.keys.size() && message == kMessageKeyDown) state.keys[virtualKey] = true;
    if (virtualKey < state.keys.size() && message == kMessageKeyUp) state.keys[virtualKey] = false;
    WindowRecord* record = FindLocked(state.focus);
    // Keys go to the focus window, else to the active one.
    if (!record) record = FindLocked(state.active);
    if (!record || !AcceptsInputLocked(record)) return;
    target = record->handle;
  }
  PostWindowMessage(target, message, virtualKey, static_cast<MessageLong>(data));
}

void DeliverCloseRequest(WindowHandle window) {
  RequestWindowClose(window);
}

void DeliverWindowMoved(WindowHandle window, Point screen) {
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindLocked(window);
    // Only top-level windows follow the desktop. An unchanged position sends no move notification,
    // and the size is kept.
    if (!record || (record->style & kStyleChild)) return;
    Rect& rect = record->rect;
    if (rect.left == screen.x && rect.top == screen.y) return;
    rect = {screen.x, screen.y, screen.x + rect.Width(), screen.y + rect.Height()};
  }
  Notify(window, kMessageMove, 0, MakePointParameter(screen.x, screen.y));
}

void DeliverActivation(WindowHandle window, bool active) {
  if (active) {
    ChangeActive(window, kActivationActive);
  } else if (GetActiveWindow() == window) {
    ChangeActive({}, kActivationInactive);
  }
}

void DeliverExposure(WindowHandle window, const Rect& area) {
  InvalidateRectangle(window, &area, false);
}
