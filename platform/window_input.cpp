// Which window the user sees in front and where input goes: showing and
// hiding, stacking, activation, keyboard focus, mouse capture, enabling, the
// cursor, and the keys and mouse position as the input said.
//
// Contents:
//   Stacking and routing    z-order, the window under a point, who takes input
//   Activation              ChangeActive and the successor of a window that goes
//   Showing and placing     ShowWindow, PlaceWindow, EnableWindow
//   Capture and focus       SetCapture ... SetForegroundWindow
//   Cursor and keys         SetSystemCursor, IsKeyDown, GetCursorPosition

#include <mutex>
#include <utility>
#include <vector>

#include "platform/input_state.h"
#include "platform/internal/window_state.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/window.h"

using namespace window_detail;

// --- Stacking and routing ----------------------------------------------------

namespace {

// Finds the deepest window under a point given in this window's client coordinates. It takes the
// first visible child in list order whose rectangle contains the point and whose shape, if it has
// one, also contains it, then searches inside that child. Rectangles are half-open, so a point on
// the right or bottom edge misses.
WindowHandle ChildFromPointLocked(WindowRecord* record, Point client) {
  for (WindowHandle child : record->children) {
    WindowRecord* childRecord = FindLocked(child);
    if (!childRecord || !childRecord->visible) continue;
    const Rect& r = childRecord->rect;
    if (client.x < r.left || client.x >= r.right || client.y < r.top || client.y >= r.bottom)
      continue;
    // Child rectangles are in the parent's client coordinates. For example, point (50,30) in a
    // child at {40,20,100,80} becomes (10,10) inside that child.
    Point inChild{client.x - r.left, client.y - r.top};
    if (childRecord->shape && !RegionContainsPoint(childRecord->shape.get(), inChild.x, inChild.y))
      continue;
    return ChildFromPointLocked(childRecord, inChild);
  }
  // No child takes the point, so the window itself is the answer.
  return record->handle;
}

}  // namespace

namespace window_detail {

// The front of zOrder is the top of the stack. The window is erased first so it is never listed
// twice. A top-most window goes to the very front. Any other window goes just after the leading
// run of top-most windows.
void InsertInZOrderLocked(WindowHandle window, bool topMost) {
  std::vector<WindowHandle>& order = Global().zOrder;
  std::erase(order, window);
  auto position = order.begin();
  if (!topMost) {
    while (position != order.end()) {
      WindowRecord* record = FindLocked(*position);
      // A missing record also ends the top-most run, so the window is inserted before it.
      if (!record || !record->topMost) break;
      ++position;
    }
  }
  order.insert(position, window);
}

// Scans from the front of zOrder and returns the first visible window that is not being destroyed
// and contains the point, searched down to its deepest child. Returns an empty handle when no
// window matches.
WindowHandle WindowFromPointLocked(Point screen) {
  for (WindowHandle top : Global().zOrder) {
    WindowRecord* record = FindLocked(top);
    if (!record || !record->visible || record->destroying) continue;
    const Rect& r = record->rect;
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom)
      continue;
    Point client{screen.x - r.left, screen.y - r.top};
    if (record->shape && !RegionContainsPoint(record->shape.get(), client.x, client.y)) continue;
    return ChildFromPointLocked(record, client);
  }
  return {};
}

// Input is refused if the window or any ancestor is disabled. The walk stops when a parent handle
// has no record.
bool AcceptsInputLocked(const WindowRecord* record) {
  for (; record; record = FindLocked(record->parent)) {
    if (record->style & kStyleDisabled) return false;
  }
  return true;
}

// --- Activation --------------------------------------------------------------

WindowHandle SuccessorLocked(const WindowRecord& leaving) {
  // A candidate must not be the leaving window or a window it owns, must not be dying, hidden or
  // disabled. The leaving window's owner is tried first, then the frontmost candidate in zOrder.
  // The result is empty if none qualifies.
  auto eligible = [&leaving](const WindowRecord* record) {
    return record && record != &leaving && !record->destroying && record->visible &&
           !(record->style & kStyleDisabled) && record->owner != leaving.handle;
  };
  WindowRecord* owner = FindLocked(leaving.owner);
  if (eligible(owner)) return owner->handle;
  for (WindowHandle top : Global().zOrder) {
    WindowRecord* record = FindLocked(top);
    if (eligible(record)) return top;
  }
  return {};
}

// The state change happens under the lock. The activate messages, the backend call and SetFocus
// come after it is released, because Notify can run window procedures directly and those may call
// back into these functions.
void ChangeActive(WindowHandle window, uint16_t how) {
  WindowHandle previous;
  bool topMost = false;
  bool moveFocus = false;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Activating a child activates its top-level window.
    WindowRecord* record = TopLevelOfLocked(FindLocked(window));
    window = record ? record->handle : WindowHandle{};
    previous = state.active;
    // Asking for the window that is already active sends nothing and leaves the stacking alone.
    if (previous == window) return;
    state.active = window;
    if (record) {
      InsertInZOrderLocked(window, record->topMost);
      topMost = record->topMost;
      WindowRecord* focus = FindLocked(state.focus);
      // Focus moves only when it is not already somewhere inside the new active window. For
      // example, focus on a button of that window stays where it is.
      moveFocus = !focus || TopLevelOfLocked(focus) != record;
    }
  }
  // Notify does nothing for an empty handle, so the first activation sends only the second
  // message.
  Notify(previous, kMessageActivate, MakeWordParameter(kActivationInactive, 0), window.ToWord());
  if (window) {
    GetScreenBackend()->WindowRaised(window, topMost);
    Notify(window, kMessageActivate, MakeWordParameter(how, 0), previous.ToWord());
    // SetFocus sees the window is already active, so it does not call back into ChangeActive.
    if (moveFocus) SetFocus(window);
  }
}

}  // namespace window_detail

// --- Showing and placing -----------------------------------------------------

bool ShowWindow(WindowHandle window, int32_t command) {
  // Every command other than kShowHide shows the window.
  bool show = command != kShowHide;
  bool was, topLevel;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    was = record->visible;
    topLevel = !(record->style & kStyleChild);
  }
  if (was != show) {
    // Sent before the state changes, so the procedure still sees the old visibility.
    SendWindowMessage(window, kMessageShowWindow, show ? 1 : 0, 0);
    bool releaseCapture = false;
    {
      State& state = Global();
      std::lock_guard<std::mutex> lock(state.mutex);
      WindowRecord* record = FindLocked(window);
      // The procedure may have destroyed the window. In that case the old visibility is returned
      // and nothing more is done.
      if (!record) return was;
      record->visible = show;
      // Keeps the visible flag and kStyleVisible in step.
      record->style = show ? record->style | kStyleVisible : record->style & ~kStyleVisible;
      if (show) {
        // A shown window repaints all of itself. A hidden window leaves a hole in its parent,
        // which is invalidated using the window's rectangle in the parent's coordinates.
        InvalidateLocked(*record, {0, 0, record->rect.Width(), record->rect.Height()}, true);
      } else if (WindowRecord* parent = FindLocked(record->parent)) {
        InvalidateLocked(*parent, record->rect, true);
      }
      if (!show) {
        // Walks up from the capture window. Hiding this window releases capture if capture is held
        // by the window itself or by any of its descendants.
        for (WindowRecord* held = FindLocked(state.capture); held;
             held = FindLocked(held->parent)) {
          if (held == record) releaseCapture = true;
        }
      }
    }
    if (topLevel) GetScreenBackend()->WindowShown(window, show);
    // Called after the lock is released, because ReleaseCapture takes the lock itself.
    if (releaseCapture) ReleaseCapture();
  }
  if (topLevel) {
    if (show && command != kShowNoActivate) {
      ChangeActive(window, kActivationActive);
    } else if (!show && GetActiveWindow() == window) {
      WindowHandle successor;
      {
        std::lock_guard<std::mutex> lock(Global().mutex);
        // If the window is gone by now, successor stays empty and ChangeActive leaves no window
        // active.
        if (WindowRecord* record = FindLocked(window)) successor = SuccessorLocked(*record);
      }
      ChangeActive(successor, kActivationActive);
    }
  }
  // The result is the visibility before the call, not whether the call succeeded.
  return was;
}

bool IsWindowVisible(WindowHandle window) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindLocked(window);
  return record && VisibleLocked(record);
}

bool PlaceWindow(WindowHandle window, Stacking stacking, int32_t x, int32_t y, int32_t width,
                 int32_t height, uint32_t flags) {
  Rect rect;
  bool topLevel;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    rect = record->rect;
    topLevel = !(record->style & kStyleChild);
  }
  // Moves only when at least one of kPlaceNoMove and kPlaceNoSize is absent. With only
  // kPlaceNoMove set, the window keeps its left and top and takes the new width and height.
  if ((flags & (kPlaceNoMove | kPlaceNoSize)) != (kPlaceNoMove | kPlaceNoSize)) {
    int32_t newX = flags & kPlaceNoMove ? rect.left : x;
    int32_t newY = flags & kPlaceNoMove ? rect.top : y;
    int32_t newWidth = flags & kPlaceNoSize ? rect.Width() : width;
    int32_t newHeight = flags & kPlaceNoSize ? rect.Height() : height;
    if (!MoveWindow(window, newX, newY, newWidth, newHeight)) return false;
  }
  if (topLevel && !(flags & kPlaceNoZOrder)) {
    bool topMost;
    {
      std::lock_guard<std::mutex> lock(Global().mutex);
      WindowRecord* record = FindLocked(window);
      if (!record) return false;
      // Any other Stacking value keeps the window's top-most flag as it is.
      if (stacking == Stacking::kTopMost) record->topMost = true;
      if (stacking == Stacking::kNotTopMost) record->topMost = false;
      topMost = record->topMost;
      InsertInZOrderLocked(window, topMost);
    }
    GetScreenBackend()->WindowRaised(window, topMost);
  }
  // If both flags are given, the window is shown and then hidden.
  if (flags & kPlaceShowWindow) ShowWindow(window, kShowNoActivate);
  if (flags & kPlaceHideWindow) ShowWindow(window, kShowHide);
  // Checked after any showing or hiding, so a window hidden here is never activated.
  if (topLevel && !(flags & kPlaceNoActivate) && IsWindowVisible(window)) {
    ChangeActive(window, kActivationActive);
  }
  return true;
}

bool EnableWindow(WindowHandle window, bool enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    wasDisabled = (record->style & kStyleDisabled) != 0;
    if (enable) {
      record->style &= ~kStyleDisabled;
    } else {
      record->style |= kStyleDisabled;
    }
  }
  // The message goes out only when the state actually changes, for example when enabling a window
  // that was disabled. The return value is the old disabled state.
  if (wasDisabled == enable) SendWindowMessage(window, kMessageEnable, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindLocked(window);
  return record && !(record->style & kStyleDisabled);
}

// --- Capture and focus -------------------------------------------------------

WindowHandle SetCapture(WindowHandle window) {
  WindowHandle previous, top;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    WindowRecord* record = FindOrFail(window);
    // FindOrFail gave no record, so the capture is left unchanged.
    if (!record) return {};
    // A child cut loose from a destroyed parent is on no screen, so it has
    // nothing to capture the mouse for.
    WindowRecord* topRecord = TopLevelOfLocked(record);
    if (!topRecord) {
      SetLastErrorCode(kErrorInvalidParameter);
      return {};
    }
    previous = state.capture;
    state.capture = window;
    top = topRecord->handle;
  }
  // The previous capture window hears of the change, but not when the same window captures again.
  if (previous && previous != window) {
    Notify(previous, kMessageCaptureChanged, 0, window.ToWord());
  }
  // The backend is told which top-level window holds the mouse.
  GetScreenBackend()->CaptureChanged(top);
  return previous;
}

bool ReleaseCapture() {
  WindowHandle previous;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    previous = state.capture;
    state.capture = {};
  }
  // With no capture to release, no message is sent and the backend is not told. The call still
  // reports success.
  if (previous) {
    Notify(previous, kMessageCaptureChanged, 0, 0);
    GetScreenBackend()->CaptureChanged({});
  }
  return true;
}

WindowHandle GetCapture() {
  std::lock_guard<std::mutex> lock(Global().mutex);
  // A stored handle whose window is gone is reported as no capture.
  return FindLocked(Global().capture) ? Global().capture : WindowHandle{};
}

WindowHandle SetFocus(WindowHandle window) {
  WindowHandle previous;
  WindowHandle top;
  {
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    // An empty handle is allowed and clears the focus.
    if (window && !FindOrFail(window)) return {};
    previous = FindLocked(state.focus) ? state.focus : WindowHandle{};
    if (previous == window) return previous;
    if (window) {
      WindowRecord* topRecord = TopLevelOfLocked(FindLocked(window));
      // Focus going into an inactive top-level window activates that window first. The focus is
      // stored before activation runs, so ChangeActive finds it inside the new active window and
      // does not move it.
      if (topRecord && topRecord->handle != state.active) top = topRecord->handle;
    }
    state.focus = window;
  }
  if (top) ChangeActive(top, kActivationActive);
  {
    // Activation may have moved the focus to the top-level window.
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowHandle now = Global().focus;
    if (now != window) {
      // Whatever window held the focus at this point is the one that gets the kill-focus message.
      previous = now;
      Global().focus = window;
    }
  }
  // Kill-focus goes out before set-focus. Empty handles are skipped, so clearing the focus sends
  // only the first message.
  Notify(previous, kMessageKillFocus, static_cast<MessageWord>(window.value), 0);
  Notify(window, kMessageSetFocus, static_cast<MessageWord>(previous.value), 0);
  return previous;
}

WindowHandle GetFocus() {
  std::lock_guard<std::mutex> lock(Global().mutex);
  return FindLocked(Global().focus) ? Global().focus : WindowHandle{};
}

WindowHandle SetActiveWindow(WindowHandle window) {
  // Read before the handle is checked. An empty handle deactivates without error.
  WindowHandle previous = GetActiveWindow();
  if (window && !WindowExists(window)) {
    SetLastErrorCode(kErrorInvalidHandle);
    return {};
  }
  ChangeActive(window, kActivationActive);
  return previous;
}

WindowHandle GetActiveWindow() {
  std::lock_guard<std::mutex> lock(Global().mutex);
  return FindLocked(Global().active) ? Global().active : WindowHandle{};
}

// Raises the window even when it is already active, because in that case ChangeActive returns
// before touching the stacking.
bool SetForegroundWindow(WindowHandle window) {
  bool topMost;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = TopLevelOfLocked(FindOrFail(window));
    if (!record) return false;
    window = record->handle;
    InsertInZOrderLocked(window, record->topMost);
    topMost = record->topMost;
  }
  GetScreenBackend()->WindowRaised(window, topMost);
  ChangeActive(window, kActivationActive);
  return true;
}

WindowHandle GetForegroundWindow() {
  return GetActiveWindow();
}

WindowHandle WindowFromPoint(Point screen) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  return WindowFromPointLocked(screen);
}

bool RequestWindowClose(WindowHandle window) {
  // Posted rather than sent, so the procedure runs later, when the window's thread takes and
  // dispatches the message.
  return PostWindowMessage(window, kMessageClose, 0, 0);
}

// --- Cursor and keys ---------------------------------------------------------

uint32_t SetSystemCursor(uint32_t cursor) {
  uint32_t previous;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    previous = std::exchange(Global().systemCursor, cursor);
  }
  // The backend is told only when the cursor really changes.
  if (previous != cursor) GetScreenBackend()->CursorChanged(cursor);
  return previous;
}

bool IsKeyDown(uint32_t virtualKey) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  // Any key number outside the table reads as up.
  return virtualKey < Global().keys.size() && Global().keys[virtualKey];
}

Point GetCursorPosition() {
  std::lock_guard<std::mutex> lock(Global().mutex);
  return Global().cursor;
}
