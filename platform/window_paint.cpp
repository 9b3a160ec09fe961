// Painting: each window's invalid area, the choice of the window to paint,
// the contexts that draw into a top-level window's picture, the redraw
// freeze and the window region. What was drawn is handed to the screen
// backend when a context is released.
//
// Contents:
//   The invalid area        visibility, invalidating, finding the window to paint
//   Drawing areas           what drawing into a window may reach
//   Paint messages          BeginPaint, EndPaint, invalidating and validating
//   Window contexts         GetWindowDC, ReleaseWindowDC, redraw, window regions
//   The display's palette   showing every picture again

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/internal/window_state.h"
#include "platform/internal/window_surface.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "platform/window.h"

using namespace window_detail;

// --- The invalid area --------------------------------------------------------

namespace {

// Depth-first search, parents before their children. A hidden window, or one whose redraw is off,
// hides its whole subtree. Only windows of the given queue that hold an update region count, but
// the children of another queue's window are still searched.
WindowHandle FindPaintInTreeLocked(WindowHandle window, const Queue& queue) {
  WindowRecord* record = FindLocked(window);
  if (!record || !record->visible || !record->redraw) return {};
  if (record->queue.get() == &queue && record->update) return window;
  for (WindowHandle child : record->children) {
    if (WindowHandle found = FindPaintInTreeLocked(child, queue)) return found;
  }
  return {};
}

}  // namespace

namespace window_detail {

// The window is visible only if it and every ancestor are visible.
bool VisibleLocked(const WindowRecord* record) {
  for (; record; record = FindLocked(record->parent)) {
    if (!record->visible) return false;
  }
  return true;
}

bool RedrawLocked(const WindowRecord* record) {
  for (; record; record = FindLocked(record->parent)) {
    if (!record->redraw) return false;
  }
  return true;
}

// The rectangle is in client coordinates and is clipped to the client area first. An empty result
// changes nothing and wakes no queue. The erase request stays set until the update is taken.
void InvalidateLocked(WindowRecord& record, const Rect& rect, bool erase) {
  Rect client{0, 0, record.rect.Width(), record.rect.Height()};
  Rect area = IntersectRectangles(rect, client);
  if (IsRectangleEmpty(area)) return;
  Region* piece = CreateRectangleRegion(area);
  if (record.update) {
    CombineRegions(record.update.get(), record.update.get(), piece, RegionOperation::kOr);
    DeleteRegion(piece);
  } else {
    // With no update region yet, the new piece becomes it, so it must not be deleted here.
    record.update.reset(piece);
  }
  record.erase = record.erase || erase;
  for (WindowHandle child : record.children) {
    WindowRecord* childRecord = FindLocked(child);
    if (!childRecord) continue;
    // Moves the area into each child's coordinates. For example, area {0,0,100,100} and a child at
    // {10,20,60,70} give {-10,-20,90,80}, which the child then clips to {0,0,50,50}. Hidden
    // children are invalidated as well.
    Rect inChild{area.left - childRecord->rect.left, area.top - childRecord->rect.top,
                 area.right - childRecord->rect.left, area.bottom - childRecord->rect.top};
    InvalidateLocked(*childRecord, inChild, erase);
  }
  // Wakes the queue so a waiting thread can take the paint message.
  WakeLocked(*record.queue);
}

WindowHandle FindPaintLocked(const Queue& queue) {
  // Searches top-level windows in the order of the topLevel list.
  for (WindowHandle top : Global().topLevel) {
    if (WindowHandle found = FindPaintInTreeLocked(top, queue)) return found;
  }
  return {};
}

}  // namespace window_detail

// --- Drawing areas -----------------------------------------------------------

namespace {

// What drawing into the window may reach, in picture coordinates: its client
// area within its parents', within the window regions on the way up. Empty
// while the window is hidden or its redraw is off.
Region* VisibleAreaLocked(WindowRecord* record) {
  // The caller owns the returned region and must delete it.
  Region* area = CreateEmptyRegion();
  if (!VisibleLocked(record) || !RedrawLocked(record)) return area;
  Point origin = SurfaceOriginLocked(record);
  SetRegionToRectangle(area, {origin.x, origin.y, origin.x + record->rect.Width(),
                              origin.y + record->rect.Height()});
  // At each level up, the area is cut to that level's client rectangle and to its window region.
  // The region is copied and moved into picture coordinates so the stored shape is left untouched.
  for (WindowRecord* level = record; level; level = FindLocked(level->parent)) {
    Point levelOrigin = SurfaceOriginLocked(level);
    Rect client{levelOrigin.x, levelOrigin.y, levelOrigin.x + level->rect.Width(),
                levelOrigin.y + level->rect.Height()};
    Region* limit = CreateRectangleRegion(client);
    CombineRegions(area, area, limit, RegionOperation::kAnd);
    DeleteRegion(limit);
    if (level->shape) {
      Region* shape = CreateEmptyRegion();
      CombineRegions(shape, level->shape.get(), nullptr, RegionOperation::kCopy);
      OffsetRegion(shape, levelOrigin.x, levelOrigin.y);
      CombineRegions(area, area, shape, RegionOperation::kAnd);
      DeleteRegion(shape);
    }
  }
  return area;
}

std::vector<Rect> RectanglesOf(const Region* region) {
  // The first call, with no buffer, only counts the rectangles. The second call fills them.
  std::vector<Rect> rects(static_cast<size_t>(GetRegionRectangles(region, nullptr, 0)));
  GetRegionRectangles(region, rects.data(), static_cast<int32_t>(rects.size()));
  return rects;
}

}  // namespace

// --- Paint messages ----------------------------------------------------------

DeviceContext* BeginPaint(WindowHandle window, PaintInfo* paint) {
  std::shared_ptr<Bitmap> surface;
  Point origin;
  std::vector<Rect> clip;
  bool erase;
  Rect box;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record || !paint) return nullptr;
    WindowRecord* top = TopLevelOfLocked(record);
    // With no picture to draw into, painting fails and the update region stays, so the window is
    // offered for painting again.
    if (!top || !top->surface) return nullptr;
    surface = top->surface;
    origin = SurfaceOriginLocked(record);
    Region* area = VisibleAreaLocked(record);
    if (record->update) {
      // The box stays in client coordinates. The clip is the visible area cut to the update
      // region, moved into picture coordinates.
      GetRegionBox(record->update.get(), &box);
      Region* update = CreateEmptyRegion();
      CombineRegions(update, record->update.get(), nullptr, RegionOperation::kCopy);
      OffsetRegion(update, origin.x, origin.y);
      CombineRegions(area, area, update, RegionOperation::kAnd);
      DeleteRegion(update);
    } else {
      // With nothing invalid, the clip is empty and drawing reaches nothing.
      SetRegionToRectangle(area, {});
    }
    clip = RectanglesOf(area);
    DeleteRegion(area);
    erase = record->erase;
    // Cleared here, so FindPaintLocked stops choosing this window. Anything invalidated during the
    // paint starts a new update.
    record->update.reset();
    record->erase = false;
  }
  // Created after the lock is released. The context keeps its own reference to the picture.
  DeviceContext* dc =
      graphics_detail::CreateWindowContext(std::move(surface), origin, std::move(clip));
  paint->dc = dc;
  paint->erase = erase;
  paint->paint = box;
  if (erase) {
    // paint->erase stays true when the procedure returns 0, meaning the background still needs
    // erasing.
    paint->erase = SendWindowMessage(window, kMessageEraseBackground,
                                     reinterpret_cast<MessageWord>(dc), 0) == 0;
  }
  return dc;
}

bool EndPaint(WindowHandle window, const PaintInfo* paint) {
  if (!paint) return false;
  // Ending a paint is the same as releasing the context from BeginPaint.
  return ReleaseWindowDC(window, paint->dc);
}

bool InvalidateRectangle(WindowHandle window, const Rect* rect, bool erase) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  // A null rectangle invalidates the whole client area.
  InvalidateLocked(*record, rect ? *rect : Rect{0, 0, record->rect.Width(), record->rect.Height()},
                   erase);
  return true;
}

bool ValidateRectangle(WindowHandle window, const Rect* rect) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  if (!record->update) return true;
  if (!rect) {
    record->update.reset();
    record->erase = false;
    return true;
  }
  Region* piece = CreateRectangleRegion(*rect);
  // Subtracts the rectangle. Only when nothing is left are the region and the erase request
  // dropped.
  if (CombineRegions(record->update.get(), record->update.get(), piece,
                     RegionOperation::kDifference) == kRegionEmpty) {
    record->update.reset();
    record->erase = false;
  }
  DeleteRegion(piece);
  return true;
}

bool GetUpdateRectangle(WindowHandle window, Rect* rect) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record || !rect) return false;
  *rect = {};
  if (!record->update) return false;
  // True only when GetRegionBox reports a region kind above kRegionEmpty.
  return GetRegionBox(record->update.get(), rect) > kRegionEmpty;
}

bool UpdateWindow(WindowHandle window) {
  bool needed;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    // Paints at once only if something is invalid and the window and all its ancestors are visible
    // with redraw on. The update region is cleared later by BeginPaint, not here.
    needed = record->update && VisibleLocked(record) && RedrawLocked(record);
  }
  if (needed) SendWindowMessage(window, kMessagePaint, 0, 0);
  return true;
}

// --- Window contexts ---------------------------------------------------------

DeviceContext* GetWindowDC(WindowHandle window) {
  // Unlike BeginPaint, the clip is the whole visible area and the update region is left as it is.
  std::shared_ptr<Bitmap> surface;
  Point origin;
  std::vector<Rect> clip;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return nullptr;
    WindowRecord* top = TopLevelOfLocked(record);
    if (!top || !top->surface) return nullptr;
    surface = top->surface;
    origin = SurfaceOriginLocked(record);
    Region* area = VisibleAreaLocked(record);
    clip = RectanglesOf(area);
    DeleteRegion(area);
  }
  return graphics_detail::CreateWindowContext(std::move(surface), origin, std::move(clip));
}

bool ReleaseWindowDC(WindowHandle window, DeviceContext* dc) {
  Rect drawn;
  // The context is destroyed before the window is checked, so it is gone even when the window has
  // disappeared.
  if (!graphics_detail::DestroyWindowContext(dc, &drawn)) {
    WriteTrace("ReleaseWindowDC called with a context that is not a window's\n");
    return false;
  }
  WindowHandle top;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = TopLevelOfLocked(FindLocked(window));
    // A hidden or vanished window still reports success, but the backend is not told.
    if (!record || !record->visible) return true;
    top = record->handle;
  }
  // An empty drawn rectangle means nothing reached the picture, so the backend is not told.
  if (drawn.right > drawn.left && drawn.bottom > drawn.top) {
    GetScreenBackend()->PictureChanged(top, drawn);
  }
  return true;
}

bool SetWindowRedraw(WindowHandle window, bool redraw) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  bool was = record->redraw;
  record->redraw = redraw;
  // Turning redraw back on repaints the whole window with erase. Turning it off keeps any pending
  // update.
  if (redraw && !was) {
    InvalidateLocked(*record, {0, 0, record->rect.Width(), record->rect.Height()}, true);
  }
  return true;
}

bool SetWindowRegion(WindowHandle window, Region* region, bool redraw) {
  bool topLevel;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    // The window takes the region, and the previous shape goes with the smart pointer. A null
    // region removes the shape, so hit tests then use the rectangle alone.
    record->shape.reset(region);
    topLevel = !(record->style & kStyleChild);
    if (redraw)
      InvalidateLocked(*record, {0, 0, record->rect.Width(), record->rect.Height()}, true);
  }
  // Only top-level windows have a shape the backend shows.
  if (topLevel) GetScreenBackend()->WindowShapeChanged(window);
  return true;
}

bool GetWindowRegion(WindowHandle window, Region* copy) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record || !copy || !record->shape) return false;
  // Fails for a window with no region.
  return CombineRegions(copy, record->shape.get(), nullptr, RegionOperation::kCopy) != kRegionError;
}

// --- The display's palette ---------------------------------------------------

void window_detail::DisplayPaletteChanged() {
  // The visible top-level windows are collected under the lock. The backend is then told outside
  // the lock that each whole client area changed.
  std::vector<std::pair<WindowHandle, Rect>> shown;
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    for (WindowHandle top : Global().topLevel) {
      WindowRecord* record = FindLocked(top);
      if (record && record->visible) {
        shown.emplace_back(top, Rect{0, 0, record->rect.Width(), record->rect.Height()});
      }
    }
  }
  for (auto& [window, area] : shown) GetScreenBackend()->PictureChanged(window, area);
}
