// The animated window.
//
//   The record's life ........ Busy, FromWindow, the window table, Create, Destroy
//   Window procedure ......... WindowProcedure, HandleSize, buffers
//   Painting ................. Invalidate, Paint, GrowRegion, DrawLayer, update lock
//   Frame rate ............... SetFrameRate, measured rate, frame-rate and status objects
//   Frame script ............. scheduling, cancelling, RunTo, the real-time loops
//   Hooks and user slots
//   Depth slots .............. registration of objects, walking them

#include "engine/cea_window.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/cea_main.h"
#include "engine/cea_palette.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "foundation/tl_string.h"
#include "platform/font.h"

namespace {

// Keeps one animated window's record: three layers (background; middle, adding static objects;
// front, adding moving objects) are rebuilt only inside two dirty regions and copied to the
// screen, while a frame script of object changes and owner callbacks plays at once or in real time
// against the engine clock. Objects sit in doubly linked lists grouped into depth slots, and
// message hooks can claim window messages before the default procedure. Calls that may reach owner
// code run under Busy and recheck IsAlive, since the owner may destroy the window; the last Busy
// then frees the record. A process-wide record table lets RebuildAllBuffers reach every window.
constexpr uint32_t kEventStep = 16;
constexpr uint32_t kHookStep = 4;
constexpr uint32_t kUserSlotStep = 4;
constexpr uint32_t kWindowTableStep = 4;
constexpr double kDefaultFrameRate = 40;
// Destroy and ClearRecord set both the paint nesting and the update lock this high, so Paint
// returns at once and PaintNow stays locked for a record that is gone.
constexpr int32_t kLocksAfterDestruction = 999;
// Lower depth is nearer the front, because GetFrontObject takes the shallowest slot first, so the
// frame-rate read-out is drawn over the status line where both sit at the bottom-left of the
// client area.
constexpr int32_t kFrameRateDepth = 1;
constexpr int32_t kStatusDepth = 2;
constexpr Color kWhite = MakeColor(255, 255, 255);
constexpr Color kBlack = MakeColor(0, 0, 0);

// a is earlier than b on the engine clock, which wraps at 32 bits.
bool Before(uint32_t a, uint32_t b) {
  // Taking the difference as signed keeps the order right across wrap-around: a = 0xFFFFFFF0 and b
  // = 0x10 give a - b = 0xFFFFFFE0, which is -32 as int32_t, so a is before b. This holds while
  // the two are less than 2^31 ms apart.
  return static_cast<int32_t>(a - b) < 0;
}

// ---------------------------------------------------------------------------
// The process-wide table of windows, so that a new display palette reaches
// every window. It lives to the end of the process.

struct WindowTable {
  std::mutex lock;
  AnimWindow** windows = nullptr;
  uint32_t capacity = 0;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

// Reuses the first slot that Leave emptied before growing the table; it answers false only when
// growing fails, and Create then fails.
bool Enter(AnimWindow* window) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (uint32_t i = 0; i < table.capacity; ++i) {
    if (!table.windows[i]) {
      table.windows[i] = window;
      return true;
    }
  }
  AnimWindow** before = table.windows;
  uint32_t used = table.capacity;
  // used is the old capacity, so the new record goes into the first slot past the old ones.
  if (!MEM_GROW(table.windows, table.capacity, used + 1, kWindowTableStep)) return false;
  if (table.windows != before) MEM_TARE(table.windows);
  table.windows[used] = window;
  return true;
}

// Whether the address is a record of this process's table: a window of
// another class may keep anything in its first word.
bool Listed(const AnimWindow* window) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (uint32_t i = 0; i < table.capacity; ++i) {
    if (table.windows[i] == window) return true;
  }
  return false;
}

// Leaves a hole rather than compacting; Enter fills the hole next time.
void Leave(AnimWindow* window) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (uint32_t i = 0; i < table.capacity; ++i) {
    if (table.windows[i] == window) table.windows[i] = nullptr;
  }
}

// The last window found on this thread and its record. A destruction on any
// thread moves the generation on, which empties every thread's cache.
std::atomic<uint64_t> g_recordGeneration{0};
thread_local WindowHandle t_cachedWindow;
thread_local AnimWindow* t_cachedRecord = nullptr;
thread_local uint64_t t_cachedGeneration = 0;

uint32_t HookClassOf(uint32_t message) {
  if (message >= kMessageFirstMouse && message <= kMessageLastMouse) return kHookMouse;
  if (message >= kMessageFirstKey && message <= kMessageLastKey) return kHookKeyboard;
  return 0;
}

}  // namespace

// ===========================================================================
// The record's life

// Keeps the record's memory while a call that may reach the owner's code is
// on the stack; the last one out frees a record whose window was destroyed
// meanwhile.
class AnimWindow::Busy {
 public:
  explicit Busy(AnimWindow* window) : window_(window) { ++window_->busy_; }
  ~Busy() {
    // freeWhenIdle_ is set by ClearRecord at the end of Destroy, so a record destroyed while
    // nested calls are on the stack is deleted by the outermost Busy and never under a caller
    // still using it.
    if (--window_->busy_ == 0 && window_->freeWhenIdle_) MEM_DELETE(window_);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  AnimWindow* window_;
};

AnimWindow* AnimWindow::FromWindow(WindowHandle window) {
  if (!window) return nullptr;
  // A cache hit needs the same window and no destruction anywhere since the entry was stored, so
  // repeated messages skip the table lock.
  uint64_t generation = g_recordGeneration.load();
  if (t_cachedRecord && t_cachedWindow == window && t_cachedGeneration == generation) {
    return t_cachedRecord;
  }
  auto* record = reinterpret_cast<AnimWindow*>(GetWindowWord(window, 0));
  // Listed runs before magic_ is read, so a word kept by some other class is never dereferenced
  // unless it is one of this process's records.
  if (!record || !Listed(record) || record->magic_ != kAnimWindowMagic) return nullptr;
  t_cachedWindow = window;
  t_cachedRecord = record;
  t_cachedGeneration = generation;
  return record;
}

// The record enters the table and the window word before SetFrameRate and HandleSize run, so
// FromWindow can find it during those calls. On false the caller runs Destroy, which checks each
// pointer before freeing it.
bool AnimWindow::Create(WindowHandle window) {
  magic_ = kAnimWindowMagic;
  window_ = window;
  regionA_ = MEM_NEW(DIRTYREGION, "DIRTYREGION");
  regionB_ = MEM_NEW(DIRTYREGION, "DIRTYREGION");
  frameTimes_ = static_cast<uint32_t*>(
      MEM_ALLOC(sizeof(uint32_t) * cfTIMING_WINDOW, "sizeof(DWORD) * cfTIMING_WINDOW"));
  if (!regionA_ || !regionB_ || !frameTimes_) return false;
  // Zeros mark ring entries that GetMeasuredFrameRate treats as not yet recorded.
  std::fill_n(frameTimes_, cfTIMING_WINDOW, 0u);
  if (!Enter(this)) return false;
  SetWindowWord(window, 0, reinterpret_cast<intptr_t>(this));
  SetFrameRate(kDefaultFrameRate);
  HandleSize();
  return true;
}

// Stops painting and the timer first, and tells the owner with kAnimWindowDestroyed while
// everything still exists. Only then are objects and tables freed; the record leaves the table and
// the generation moves on before the buffers and regions go.
void AnimWindow::Destroy() {
  if (magic_ != kAnimWindowMagic) {
    DebugTrace("AnimWindow freed more than once");
    return;
  }
  // Keeps the record itself until this method ends even if the owner's destroyed callback
  // re-enters; its release after ClearRecord frees the record when no other call is on the stack.
  Busy busy(this);
  paintNesting_ = kLocksAfterDestruction;
  updateLock_ = kLocksAfterDestruction;
  StopWindowTimer(window_, kFrameTimerId);
  Call(kAnimWindowDestroyed, 0, 0);

  if (frameRateObject_) MEM_DELETE(frameRateObject_);
  frameRateObject_ = nullptr;
  if (statusObject_) MEM_DELETE(statusObject_);
  statusObject_ = nullptr;
  // Each pass unlinks the back object, so the loop ends once every slot is empty.
  while (ANIMOBJECT* object = GetBackObject()) {
    Unregister(object);
    // Already out of the window: its destruction must not come back here.
    object->window_ = nullptr;
    MEM_DELETE(object);
  }
  if (depthSlots_) MEM_FREE(depthSlots_);
  if (hooks_) MEM_FREE(hooks_);
  if (events_) MEM_FREE(events_);

  Leave(this);
  magic_ = kAnimWindowDeadMagic;
  g_recordGeneration.fetch_add(1);
  // The word is cleared only if it still points here, so a word the window's class has since
  // reused is left alone.
  if (FromWindowWord() == this) SetWindowWord(window_, 0, 0);
  DeleteBuffers();
  if (regionA_) MEM_DELETE(regionA_);
  if (regionB_) MEM_DELETE(regionB_);
  if (userSlots_) MEM_FREE(userSlots_);
  if (frameTimes_) MEM_FREE(frameTimes_);

  // Cleared, as a record that is gone: what still holds it sees no buffers,
  // no script and locks that never open.
  ClearRecord();
}

// Resets every field to an empty state; setting freeWhenIdle_ is what makes the last Busy delete
// the record.
void AnimWindow::ClearRecord() {
  magic_ = kAnimWindowDeadMagic;
  window_ = WindowHandle{};
  client_ = Rect{};
  background_ = middle_ = front_ = nullptr;
  regionA_ = regionB_ = nullptr;
  paintNesting_ = kLocksAfterDestruction;
  updateLock_ = kLocksAfterDestruction;
  callback_ = nullptr;
  framePeriod_ = 0;
  frameTimes_ = nullptr;
  timeIndex_ = 0;
  frameRateObject_ = statusObject_ = nullptr;
  events_ = nullptr;
  eventCount_ = eventCapacity_ = 0;
  currentFrame_ = scriptEnd_ = 0;
  hooks_ = nullptr;
  hookCount_ = 0;
  userSlots_ = nullptr;
  userSlotCount_ = 0;
  depthSlots_ = nullptr;
  depthSlotCount_ = 0;
  resynchronise_ = 0;
  freeWhenIdle_ = 1;
}

AnimWindow* AnimWindow::FromWindowWord() const {
  return reinterpret_cast<AnimWindow*>(GetWindowWord(window_, 0));
}

// Recreates the three layers of every listed window at its current client size; HandleSize hands
// each owner its new background to draw.
void AnimWindow::RebuildAllBuffers() {
  // A copy of the table, so that the owners' callbacks run without its lock.
  AnimWindow** windows = nullptr;
  uint32_t count = 0;
  {
    WindowTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // count never passes capacity, since only the non-null entries are copied.
    if (table.capacity == 0) return;
    windows = static_cast<AnimWindow**>(
        MEM_ALLOC(sizeof(AnimWindow*) * table.capacity, "sizeof(AnimWindow*) * cWindows"));
    if (!windows) return;
    for (uint32_t i = 0; i < table.capacity; ++i) {
      if (table.windows[i]) windows[count++] = table.windows[i];
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    AnimWindow* window = windows[i];
    // A window that went while an earlier owner was called back has left
    // the table; only those still in it are rebuilt.
    if (!Listed(window)) continue;
    Busy busy(window);
    window->DeleteBuffers();
    window->HandleSize();
  }
  MEM_FREE(windows);
}

// ===========================================================================
// Window procedure

MessageResult AnimWindow::WindowProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                          MessageLong value) {
  // The record is made on the create message, and returning -1 fails the window's creation. The
  // Busy scope ends before the default procedure runs, so a record that a failed Create left to
  // Destroy is freed by then.
  if (message == kMessageCreate) {
    AnimWindow* record = MEM_NEW(AnimWindow, "ANIMWINDOW");
    if (!record) return -1;
    {
      Busy busy(record);
      if (!record->Create(window)) {
        record->Destroy();
        return -1;
      }
      // The first paint is forced at once, so the new window shows its layers before any frame
      // runs.
      InvalidateRectangle(window, nullptr, false);
      UpdateWindow(window);
    }
    return DefaultWindowProcedure(window, message, word, value);
  }

  AnimWindow* record = FromWindow(window);
  // A window without a valid record goes straight to the default procedure.
  if (!record) return DefaultWindowProcedure(window, message, word, value);
  Busy busy(record);

  MessageResult result = 0;
  bool answered = false;
  switch (message) {
    case kMessageSize:
      record->HandleSize();
      break;
    case kMessagePaint: {
      PaintInfo paint;
      if (DeviceContext* dc = BeginPaint(window, &paint)) {
        // The platform's update rectangle goes into the middle region, which needs only the front
        // rebuild and the copy to the screen.
        record->Invalidate(&paint.paint, Recompose::FromMiddle);
        // The platform's paint always paints, whatever the update lock says.
        record->Paint(dc);
        EndPaint(window, &paint);
      }
      answered = true;
      break;
    }
    case kMessageEraseBackground:
      // Nothing is erased: the paint that follows covers everything.
      record->Invalidate(nullptr, Recompose::FromMiddle);
      result = 1;
      answered = true;
      break;
    default:
      break;
  }
  // A message handled above may have reached the owner and destroyed the window; hooks and the
  // default procedure are then skipped.
  if (!record->IsAlive()) return result;

  MessageResult hooked = 0;
  // A hook that answers nonzero claims the message, even over the paint and erase handling;
  // otherwise a size message and any message not answered here still reach the default procedure.
  if (record->DispatchHooks(message, word, value, &hooked)) {
    result = hooked;
  } else if (!answered) {
    result = DefaultWindowProcedure(window, message, word, value);
  }
  // Destroy runs after the hooks and the default procedure, so hooks still see kMessageDestroy
  // with a live record.
  if (message == kMessageDestroy && record->IsAlive()) record->Destroy();
  return result;
}

// Buffers are recreated only when the client grows in either dimension: going from 800x600 to
// 640x480 keeps the larger buffers, while 800x600 to 900x600 rebuilds all three. client_ is
// updated in both cases, so invalidation and growth clip to the new size.
void AnimWindow::HandleSize() {
  Rect client;
  if (!GetClientRectangle(window_, &client)) return;
  bool grew = client.Width() > client_.Width() || client.Height() > client_.Height();
  client_ = client;
  if (grew) DeleteBuffers();
  if (!background_ || !middle_ || !front_) {
    DISPLAY* display = GetDisplay();
    PaletteGroup* group = display->paletteGroup;
    // The display's palette group is held open while the layers are created, and closed afterwards
    // only if this call opened it.
    bool opened = group && group->Open();
    Graphic** buffers[] = {&background_, &middle_, &front_};
    for (Graphic** buffer : buffers) {
      if (!*buffer) {
        *buffer =
            MEM_NEW(Graphic, "GRAPHIC", client.Width(), client.Height(), display->depth, group);
      }
    }
    if (opened) group->Close();
    // The owner gets the new background layer to draw into; with no callback, Call just answers 1.
    Call(kAnimWindowBackground, reinterpret_cast<intptr_t>(background_), 0);
    if (!IsAlive()) return;
  }
  // All of the client is rebuilt from the background, since the owner may have redrawn it.
  Invalidate(nullptr, Recompose::FromBackground);
}

void AnimWindow::DeleteBuffers() {
  Graphic** buffers[] = {&background_, &middle_, &front_};
  for (Graphic** buffer : buffers) {
    if (*buffer) MEM_DELETE(*buffer);
    *buffer = nullptr;
  }
}

// ===========================================================================
// Painting

void AnimWindow::Invalidate(const Rect* rect, Recompose which) {
  // regionA_ collects areas whose background or static objects changed and must be rebuilt from
  // the background; regionB_ collects areas where only moving objects or the screen need
  // redrawing. A null rect means the whole client, and any other rect is clipped to it first.
  DIRTYREGION* region = which == Recompose::FromBackground ? regionA_ : regionB_;
  if (!region) return;
  region->Add(rect ? IntersectRectangles(*rect, client_) : client_);
}

const DIRTYREGION* AnimWindow::GetRegion(Recompose which) const {
  return which == Recompose::FromBackground ? regionA_ : regionB_;
}

// The fill is clipped to the client, but the whole client is queued for rebuilding even when the
// clipped area is empty.
void AnimWindow::FillBackground(Color color, const Rect* rect) {
  if (!background_) return;
  Rect area = rect ? IntersectRectangles(*rect, client_) : client_;
  if (!IsRectangleEmpty(area)) {
    if (DeviceContext* dc = background_->GetDC()) {
      FillRectangle(dc, area, color);
      background_->ReleaseDC();
    }
  }
  Invalidate(nullptr, Recompose::FromBackground);
}

void AnimWindow::BeginUpdate() {
  ++updateLock_;
}

// An end without a matching begin is ignored, so the lock never goes below zero; the outermost end
// paints at once.
void AnimWindow::EndUpdate() {
  if (updateLock_ <= 0) return;
  if (--updateLock_ == 0) PaintNow();
}

// Paints outside the platform's paint cycle through the window's device context; it is skipped
// while an update lock is held or after Destroy.
void AnimWindow::PaintNow() {
  if (updateLock_ > 0 || !IsAlive()) return;
  WindowHandle window = window_;
  DeviceContext* dc = GetWindowDC(window);
  if (!dc) return;
  Paint(dc);
  ReleaseWindowDC(window, dc);
}

// Without a callback every call answers 1, which RunFrameDue takes as leave to go on.
intptr_t AnimWindow::Call(int32_t code, intptr_t value, intptr_t parameter) {
  return callback_ ? callback_(this, code, value, parameter) : 1;
}

// Ticks every object, then rebuilds in two passes: areas in regionA_ are copied from background to
// middle, get the static objects drawn on top and join regionB_; areas in regionB_ are copied from
// middle to front, get the moving objects and go to the device context. Each finished paint adds
// its clock time to the ring that GetMeasuredFrameRate reads.
void AnimWindow::Paint(DeviceContext* dc) {
  // The nesting count keeps a paint started by an object's tick or an owner callback from running
  // inside this one.
  if (paintNesting_ > 0) return;
  Busy busy(this);
  ++paintNesting_;

  Palette* previousPalette = nullptr;
  bool paletteSelected = false;
  DISPLAY* display = GetDisplay();
  // A palette is selected and realised only on displays of 8 bits or less, and the previous one is
  // put back afterwards.
  if (display->depth <= 8 && display->paletteGroup) {
    if (Palette* palette = display->paletteGroup->GetPaletteHandle()) {
      previousPalette = SelectPalette(dc, palette);
      RealizePalette(dc);
      paletteSelected = true;
    }
  }

  Call(kAnimWindowBeforeTick, 0, 0);
  for (ANIMOBJECT* object = IsAlive() ? GetFrontObject() : nullptr; object;) {
    // The next object is taken before the tick, since the tick may unlink or delete the object it
    // is sent to.
    ANIMOBJECT* behind = GetObjectBehind(object);
    object->Send(ANIM_TICK, 0);
    object = IsAlive() ? behind : nullptr;
  }
  if (IsAlive()) Call(kAnimWindowAfterTick, 0, 0);

  if (IsAlive()) {
    // Without all three layers nothing is copied or drawn, but both regions are still emptied.
    bool composing = background_ && middle_ && front_;
    GrowRegion(*regionA_, true);
    if (!regionA_->IsEmpty()) {
      if (composing) {
        for (uint32_t i = 0; i < regionA_->count; ++i) {
          const Rect& r = regionA_->rects[i];
          background_->DrawTo(middle_, r.left, r.top, r.left, r.top, r.Width(), r.Height());
        }
        DrawLayer(middle_, *regionA_, true);
      }
      // Areas rebuilt in the middle layer also change what the front layer and screen show, so
      // they move into regionB_ before it is grown.
      for (uint32_t i = 0; i < regionA_->count; ++i) regionB_->Add(regionA_->rects[i]);
      regionA_->Clear();
    }
    GrowRegion(*regionB_, false);
    if (!regionB_->IsEmpty()) {
      if (composing) {
        for (uint32_t i = 0; i < regionB_->count; ++i) {
          const Rect& r = regionB_->rects[i];
          middle_->DrawTo(front_, r.left, r.top, r.left, r.top, r.Width(), r.Height());
        }
        DrawLayer(front_, *regionB_, false);
        for (uint32_t i = 0; i < regionB_->count; ++i) {
          const Rect& r = regionB_->rects[i];
          front_->DrawTo(dc, r.left, r.top, r.left, r.top, r.Width(), r.Height());
        }
      }
      regionB_->Clear();
    }
  }

  if (paletteSelected) SelectPalette(dc, previousPalette);
  if (!IsAlive()) return;
  Call(kAnimWindowPainted, 0, 0);
  if (!IsAlive()) return;
  frameTimes_[timeIndex_] = EngineClock();
  // Once the ring has filled, timeIndex_ points at its oldest entry.
  timeIndex_ = (timeIndex_ + 1) % cfTIMING_WINDOW;
  --paintNesting_;
}

// Grows the region over the layer's objects that reach above or below a
// rectangle they overlap, until none does.
void AnimWindow::GrowRegion(DIRTYREGION& region, bool staticLayer) {
  // Each growth restarts the scan from the back, since the added area can make objects already
  // passed overlap the region.
  bool grown = true;
  while (grown) {
    grown = false;
    for (ANIMOBJECT* object = GetBackObject(); object && !grown;
         object = GetObjectInFront(object)) {
      // Objects of the other layer and those flagged kObjectNoGrowth never enlarge the region, and
      // parts outside the client are ignored.
      if (object->IsStatic() != staticLayer || (object->flags_ & kObjectNoGrowth)) continue;
      Rect area = IntersectRectangles(object->rect_, client_);
      if (IsRectangleEmpty(area)) continue;
      for (uint32_t i = 0; i < region.count; ++i) {
        const Rect& r = region.rects[i];
        // With a region rectangle from top 10 to bottom 20, an overlapping object spanning 5 to 25
        // adds its clipped rectangle; one spanning 12 to 18 adds nothing, however wide it is.
        if (RectanglesOverlap(area, r) && (area.top < r.top || area.bottom > r.bottom)) {
          region.Add(area);
          grown = true;
          break;
        }
      }
    }
  }
}

// Draws the layer's objects back to front, each clipped to the bounding box
// of its overlaps with the region.
void AnimWindow::DrawLayer(Graphic* buffer, const DIRTYREGION& region, bool staticLayer) {
  // Going from the back object forward draws nearer objects over farther ones. With region
  // rectangles (10,10,20,20) and (50,50,60,60) and an object covering both, the clip is their
  // bounding box (10,10,60,60), so the object also repaints the gap between them.
  for (ANIMOBJECT* object = GetBackObject(); object; object = GetObjectInFront(object)) {
    if (object->IsStatic() != staticLayer) continue;
    Rect clip{};
    for (uint32_t i = 0; i < region.count; ++i) {
      clip = UniteRectangles(clip, IntersectRectangles(object->rect_, region.rects[i]));
    }
    if (IsRectangleEmpty(clip)) continue;
    object->Draw(buffer, &clip);
  }
}

// ===========================================================================
// Frame rate

void AnimWindow::SetFrameRate(double framesPerSecond) {
  // A rate that is zero, negative or NaN falls back to 40. The period is whole milliseconds,
  // truncated: 40 gives 25 and 30 gives 33, and a rate so small that the period passes 32 bits is
  // capped at UINT32_MAX.
  if (!(framesPerSecond > 0)) framesPerSecond = kDefaultFrameRate;
  double period = 1000.0 / framesPerSecond;
  framePeriod_ = period >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(period);
  StartWindowTimer(window_, kFrameTimerId, FrameTimerInterval(framePeriod_));
}

// Derived back from the truncated period, so it can differ from the rate that was set: 60 gives a
// period of 16 and reads back as 62.
int32_t AnimWindow::GetFrameRate() const {
  return framePeriod_ ? static_cast<int32_t>(1000 / framePeriod_) : 0;
}

// For periods of 120 ms or more the regular timer fires 100 ms early, and shorter periods tick
// every 20 ms: a 200 ms period ticks at 100, a 25 ms one at 20.
uint32_t AnimWindow::FrameTimerInterval(uint32_t period) {
  return period >= 120 ? period - 100 : 20;
}

// Averages the spacing of recent paints in whole milliseconds. Once the ring has filled, the
// oldest entry sits at timeIndex_ and the span covers cfTIMING_WINDOW paints; before that, slots 0
// up to timeIndex_ are used. For example, four paints with the first at 1000 and now 1100 give 25
// ms, or 40 frames a second. A ring of zeros or a zero average answers 0.
double AnimWindow::GetMeasuredFrameRate() const {
  if (!frameTimes_) return 0;
  bool recorded = false;
  for (uint32_t i = 0; i < cfTIMING_WINDOW; ++i) recorded |= frameTimes_[i] != 0;
  if (!recorded) return 0;
  uint32_t now = EngineClock();
  uint32_t average;
  if (frameTimes_[cfTIMING_WINDOW - 1] != 0 || timeIndex_ == 0) {
    average = (now - frameTimes_[timeIndex_]) / cfTIMING_WINDOW;
  } else {
    average = (now - frameTimes_[0]) / timeIndex_;
  }
  return average ? 1000.0 / average : 0;
}

namespace {

// The frame-rate read-out: white, with the measured rate in black.
intptr_t FrameRateCallback(ANIMOBJECT* object, uint32_t message, intptr_t parameter) {
  AnimWindow* window = object->GetWindow();
  switch (message) {
    case ANIM_CREATE: {
      // Sizing the box once from a wide sample reading keeps it from changing size as the rate
      // changes; the box sits at the bottom-left of the client.
      sformat widest(TXT(" %.1lf FPS "), 998.4);
      TextExtent extent;
      if (!window || !GetTextExtent(GetSystemFont(), widest.Text(), -1, &extent)) return 1;
      const Rect& client = window->GetClientRect();
      object->SetRect(
          {client.left, client.bottom - extent.height, client.left + extent.width, client.bottom});
      return 1;
    }
    case ANIM_TICK:
      // Invalidated on each tick, so the read-out is redrawn every frame with the latest rate.
      object->Invalidate();
      return 1;
    case ANIM_DRAW: {
      auto* info = reinterpret_cast<const DRAWINFO*>(parameter);
      if (!window || !info || !info->destination) return 1;
      DeviceContext* dc = info->destination->GetDC();
      if (!dc) return 1;
      // The clip is filled white and the text drawn transparently within it; colour and mode are
      // restored before the context is released.
      FillRectangle(dc, info->clip, kWhite);
      sformat text(TXT(" %.1lf FPS "), window->GetMeasuredFrameRate());
      Color previousColor = SetTextColor(dc, kBlack);
      int32_t previousMode = SetBackgroundMode(dc, kBackgroundTransparent);
      Rect box = info->object;
      IntersectClipRectangle(dc, info->clip);
      DrawText(dc, text.Text(), -1, &box,
               kTextCenter | kTextVerticalCenter | kTextSingleLine | kTextNoPrefix);
      SelectClipRegion(dc, nullptr);
      SetBackgroundMode(dc, previousMode);
      SetTextColor(dc, previousColor);
      info->destination->ReleaseDC();
      return 1;
    }
    default:
      return 1;
  }
}

// The status line; user datum 0 holds its text.
intptr_t StatusCallback(ANIMOBJECT* object, uint32_t message, intptr_t parameter) {
  AnimWindow* window = object->GetWindow();
  // Read before the switch, so ANIM_DESTROY frees the string the object holds.
  auto* text = reinterpret_cast<string*>(object->GetUserData(0));
  switch (message) {
    case ANIM_CREATE: {
      TextExtent extent;
      // Only the sample's height is used; the line spans the client's full width along its bottom
      // edge.
      if (!window || !GetTextExtent(GetSystemFont(), "X!'g", -1, &extent)) return 1;
      const Rect& client = window->GetClientRect();
      object->SetRect({client.left, client.bottom - extent.height, client.right, client.bottom});
      return 1;
    }
    case ANIM_DESTROY:
      if (text) MEM_DELETE(text);
      object->SetUserData(0, 0);
      return 1;
    case ANIM_DRAW: {
      auto* info = reinterpret_cast<const DRAWINFO*>(parameter);
      if (!info || !info->destination) return 1;
      DeviceContext* dc = info->destination->GetDC();
      if (!dc) return 1;
      FillRectangle(dc, info->clip, kWhite);
      if (text) {
        Color previousColor = SetTextColor(dc, kBlack);
        int32_t previousMode = SetBackgroundMode(dc, kBackgroundTransparent);
        Rect box = info->object;
        IntersectClipRectangle(dc, info->clip);
        DrawText(dc, text->Text(), -1, &box,
                 kTextRight | kTextVerticalCenter | kTextSingleLine | kTextNoPrefix);
        SelectClipRegion(dc, nullptr);
        SetBackgroundMode(dc, previousMode);
        SetTextColor(dc, previousColor);
      }
      info->destination->ReleaseDC();
      return 1;
    }
    default:
      return 1;
  }
}

}  // namespace

// Turning it on twice, or off twice, does nothing.
void AnimWindow::ShowFrameRate(bool on) {
  if (on && !frameRateObject_) {
    frameRateObject_ = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", this,
                               static_cast<AnimObjectCallback>(FrameRateCallback), kFrameRateDepth);
  } else if (!on && frameRateObject_) {
    MEM_DELETE(frameRateObject_);
    frameRateObject_ = nullptr;
  }
}

// A null or empty text removes the status line. Otherwise the copy is made first, and the old
// string is freed only after the new one is stored, so a failure leaves the previous text showing.
void AnimWindow::SetStatusText(const TCHAR* text) {
  if (!text || !*text) {
    if (statusObject_) MEM_DELETE(statusObject_);
    statusObject_ = nullptr;
    return;
  }
  string* copy = MEM_NEW(string, "string", text);
  if (!copy) return;
  if (!statusObject_) {
    statusObject_ = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", this,
                            static_cast<AnimObjectCallback>(StatusCallback), kStatusDepth);
    if (!statusObject_) {
      MEM_DELETE(copy);
      return;
    }
  }
  auto* old = reinterpret_cast<string*>(statusObject_->GetUserData(0));
  if (!statusObject_->SetUserData(0, reinterpret_cast<intptr_t>(copy))) {
    MEM_DELETE(copy);
    return;
  }
  if (old) MEM_DELETE(old);
  statusObject_->Invalidate();
}

// ===========================================================================
// Frame script

ScriptEvent* AnimWindow::NewEvent(int32_t frame) {
  // Compaction shifts events, so it runs only when no RunTo is walking the array by index; during
  // a run the array grows instead.
  if (eventCount_ == eventCapacity_ && scriptRunning_ == 0) CompactScript();
  if (eventCount_ == eventCapacity_ &&
      !MEM_GROW(events_, eventCapacity_, eventCount_ + 1, kEventStep)) {
    return nullptr;
  }
  ScriptEvent* event = &events_[eventCount_++];
  *event = ScriptEvent{};
  event->inUse = 1;
  event->frame = frame;
  // Computed in 64 bits so that a frame of INT32_MAX does not overflow; scriptEnd_ is one past the
  // last scheduled frame, capped at INT32_MAX.
  int64_t end = static_cast<int64_t>(frame) + 1;
  if (end > scriptEnd_) scriptEnd_ = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
  return event;
}

// Answers the frame on success and -1 when the object is null, the window is gone or the array
// cannot grow. A frame already passed plays on the next run, since RunFrameDue takes every due
// event.
int32_t AnimWindow::ScheduleObject(int32_t frame, ANIMOBJECT* object, Graphic* graphic,
                                   const Rect& rect) {
  if (!object || !IsAlive()) return -1;
  ScriptEvent* event = NewEvent(frame);
  if (!event) return -1;
  event->object = object;
  event->change.graphic = graphic;
  event->change.rect = rect;
  return frame;
}

// A callback event has no object; at its frame the owner gets kAnimWindowEvent with this value and
// parameter.
int32_t AnimWindow::ScheduleEvent(int32_t frame, intptr_t value, intptr_t parameter) {
  if (!IsAlive()) return -1;
  ScriptEvent* event = NewEvent(frame);
  if (!event) return -1;
  event->call.value = value;
  event->call.parameter = parameter;
  return frame;
}

namespace {

template <class Match>
int32_t CancelMatching(ScriptEvent* events, uint32_t count, Match match) {
  int32_t cancelled = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i].inUse && match(events[i])) {
      events[i].inUse = 0;
      ++cancelled;
    }
  }
  return cancelled;
}

}  // namespace

// Cancelling only clears inUse, and the entries stay until CompactScript. Each cancel answers how
// many pending events it matched.
int32_t AnimWindow::CancelObject(const ANIMOBJECT* object) {
  return CancelMatching(events_, eventCount_,
                        [object](const ScriptEvent& e) { return e.object && e.object == object; });
}

// Only object events match, and a null graphic matches those that set no graphic.
int32_t AnimWindow::CancelGraphic(const Graphic* graphic) {
  return CancelMatching(events_, eventCount_, [graphic](const ScriptEvent& e) {
    return e.object && e.change.graphic == graphic;
  });
}

int32_t AnimWindow::CancelEvent(intptr_t value, intptr_t parameter) {
  return CancelMatching(events_, eventCount_, [value, parameter](const ScriptEvent& e) {
    // A parameter of 0 matches every callback event with this value, whatever its parameter.
    return !e.object && e.call.value == value && (parameter == 0 || e.call.parameter == parameter);
  });
}

// Matches both kinds of event, but only those of exactly this frame, not earlier ones that are
// already due.
int32_t AnimWindow::CancelFrame(int32_t frame) {
  return CancelMatching(events_, eventCount_,
                        [frame](const ScriptEvent& e) { return e.frame == frame; });
}

// Drops the finished and cancelled events, keeping the others in the order
// they were scheduled: steps of one frame play in that order.
void AnimWindow::CompactScript() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < eventCount_; ++i) {
    if (events_[i].inUse) events_[kept++] = events_[i];
  }
  eventCount_ = kept;
}

// Plays the events due at frame (those of earlier frames too): first every
// object event, then every callback event; events the callbacks add for this
// frame play in another round. Answers false when the window went.
bool AnimWindow::RunFrameDue(int32_t frame, bool* stopped) {
  for (bool again = true; again && !*stopped;) {
    again = false;
    for (uint32_t i = 0; i < eventCount_; ++i) {
      ScriptEvent& event = events_[i];
      if (!event.inUse || !event.object || event.frame > frame) continue;
      event.inUse = 0;
      ANIMOBJECT* object = event.object;
      Graphic* graphic = event.change.graphic;
      Rect rect = event.change.rect;
      // An object the script changes is no longer static, so from now on it is drawn in the moving
      // layer.
      object->SetFlags(object->GetFlags() & ~kObjectStatic);
      if (!IsRectangleEmpty(rect)) object->SetRect(rect);
      // A non-empty rect moves the object, and the graphic is set when one is given or when the
      // rect is empty; so an empty rect with a null graphic clears the graphic, while a move with
      // a null graphic keeps it.
      if (graphic || IsRectangleEmpty(rect)) object->SetGraphic(graphic);
    }
    for (uint32_t i = 0; i < eventCount_ && !*stopped; ++i) {
      if (!events_[i].inUse || events_[i].object || events_[i].frame > frame) continue;
      events_[i].inUse = 0;
      // Value and parameter are copied before the call, because the callback may schedule events
      // and grow events_, moving the array.
      intptr_t value = events_[i].call.value;
      intptr_t parameter = events_[i].call.parameter;
      intptr_t result = Call(kAnimWindowEvent, value, parameter);
      if (!IsAlive()) return false;
      // A zero answer from the owner stops the run after this event; events still due stay
      // pending.
      if (result == 0) *stopped = true;
    }
    // Another round runs only while some event is still due, which happens when a callback added
    // one for this or an earlier frame.
    for (uint32_t i = 0; i < eventCount_ && !*stopped && !again; ++i) {
      again = events_[i].inUse && events_[i].frame <= frame;
    }
  }
  return true;
}

// Plays frames from currentFrame_ through target, moving currentFrame_ past each; a target already
// passed only paints. Answers 1 when every frame ran and the window lives, and 0 when the owner
// stopped the script or destroyed the window.
int32_t AnimWindow::RunTo(int32_t target) {
  Busy busy(this);
  if (!IsAlive()) return 0;
  bool stopped = false;
  // scriptRunning_ counts nested runs, since callbacks may call RunTo again; only the outermost
  // run compacts.
  ++scriptRunning_;
  while (currentFrame_ <= target && !stopped) {
    int32_t frame = currentFrame_;
    if (!RunFrameDue(frame, &stopped)) return 0;
    currentFrame_ = frame + 1;
    // scriptEnd_ stays at least currentFrame_, so frames that were played count as reached for
    // RunToScriptEnd.
    scriptEnd_ = std::max(scriptEnd_, currentFrame_);
  }
  if (--scriptRunning_ == 0) CompactScript();
  if (stopped) return 0;
  // Under an update lock the paint is left to the outermost EndUpdate.
  if (updateLock_ == 0) PaintNow();
  return IsAlive() ? 1 : 0;
}

int32_t AnimWindow::RunFrame() {
  Busy busy(this);
  if (!IsAlive()) return 0;
  // The lock makes RunTo skip its own paint, and EndUpdate paints once when this is the outermost
  // lock.
  BeginUpdate();
  int32_t result = RunTo(currentFrame_);
  if (!IsAlive()) return 0;
  EndUpdate();
  return IsAlive() ? result : 0;
}

int32_t AnimWindow::RunToScriptEnd() {
  Busy busy(this);
  if (!IsAlive()) return 0;
  // Nothing is scheduled past the current frame: success without a paint.
  if (currentFrame_ >= scriptEnd_) return 1;
  BeginUpdate();
  int32_t result = RunTo(scriptEnd_ - 1);
  if (!IsAlive()) return 0;
  EndUpdate();
  return IsAlive() ? result : 0;
}

int32_t AnimWindow::RunFrames(int32_t count) {
  return RunInRealTime(count, false);
}

int32_t AnimWindow::RunScript() {
  return RunInRealTime(-1, true);
}

// The real-time loop of RunFrames and RunScript: each pass runs the frame
// that is due (and, when the loop has fallen behind, the following ones
// without painting), paints once, then handles messages until the next
// deadline.
int32_t AnimWindow::RunInRealTime(int32_t count, bool toScriptEnd) {
  Busy busy(this);
  if (!IsAlive()) return 0;
  // Outside the loop the frame timer ticks at its regular interval again.
  struct RegularTimer {
    AnimWindow* window;
    ~RegularTimer() {
      if (window->IsAlive()) {
        StartWindowTimer(window->window_, kFrameTimerId, FrameTimerInterval(window->framePeriod_));
      }
    }
  } regularTimer{this};
  // Only RunScript ends at the script's end; RunFrames ends on its count, on the owner's zero
  // answer, on a destroyed window or on a quit message.
  auto finished = [this, toScriptEnd] { return toScriptEnd && currentFrame_ >= scriptEnd_; };
  uint32_t deadline = EngineClock();
  for (;;) {
    if (finished()) return 1;
    uint32_t now = EngineClock();
    BeginUpdate();
    // Each pass moves the deadline one period on from the previous one, which keeps a steady pace;
    // resynchronise_ restarts it from now and drops the missed frames.
    deadline = (resynchronise_ ? now : deadline) + framePeriod_;
    int32_t ran = 0;
    int32_t running = RunTo(currentFrame_);
    while (running && IsAlive()) {
      ++ran;
      // Catching up: with a 25 ms period, a deadline of 1000 and now 1060, the pass runs the
      // frames due at 1025, 1050 and 1075, stops because 1075 is not before now, and paints once
      // with ran at 3. A zero period or resynchronise_ never catches up.
      if (!Before(deadline, now) || framePeriod_ == 0 || resynchronise_ || finished()) break;
      deadline += framePeriod_;
      running = RunTo(currentFrame_);
    }
    if (!IsAlive()) return 0;
    resynchronise_ = 0;
    EndUpdate();
    if (!IsAlive() || !running) return 0;
    // Messages are then handled, which may paint or run owner code, until the clock reaches the
    // deadline.
    while (Before(now, deadline)) {
      // The frame timer is moved to the deadline, so that the loop wakes
      // when the frame is due instead of at the next of its regular ticks.
      StartWindowTimer(window_, kFrameTimerId, deadline - now);
      Message message;
      if (!GetNextMessage(&message)) {
        // The quit is for the caller's loop as well.
        PostQuit(static_cast<int32_t>(message.word));
        return 0;
      }
      DispatchWindowMessage(message);
      if (!IsAlive()) return 0;
      now = EngineClock();
    }
    // Frames run while catching up count too: RunFrames(5) ends after passes of 3 and 2 frames,
    // and a count of 0 still runs one pass.
    if (count != -1) {
      if (ran >= count) return 1;
      count -= ran;
    }
  }
}

// ===========================================================================
// Hooks and user slots

bool AnimWindow::AddMessageHook(AnimWindowHook function, uint32_t classes) {
  // classes holds the message kinds in its low 16 bits and a priority in its high 16, where 0
  // means kHookDefaultPriority. Adding a hook that is already present counts one more reference
  // and widens its kinds, keeping its place and priority; kinds of 0 drop one reference instead.
  if (!function) return false;
  uint16_t kinds = static_cast<uint16_t>(classes & 0xFFFF);
  if (kinds == 0) {
    RemoveMessageHook(function);
    return true;
  }
  uint16_t priority = static_cast<uint16_t>(classes >> 16);
  if (priority == 0) priority = kHookDefaultPriority;
  for (uint32_t i = 0; i < hookCount_; ++i) {
    if (hooks_[i].function == function) {
      ++hooks_[i].count;
      hooks_[i].classes |= kinds;
      return true;
    }
  }
  // Before the first hook of the same or a larger priority number, else
  // after the last hook.
  uint32_t place = hookCount_;
  uint32_t afterLast = 0;
  for (uint32_t i = 0; i < hookCount_; ++i) {
    if (!hooks_[i].function) continue;
    afterLast = i + 1;
    // Lower priority numbers dispatch first, and a new hook goes ahead of existing ones with the
    // same number. For priorities [10, 30, empty] and a new 20, place is 1 and the first free slot
    // is 2, so 30 moves to 2 and the new hook takes 1.
    if (place == hookCount_ && hooks_[i].priority >= priority) place = i;
  }
  if (place == hookCount_) place = afterLast;
  uint32_t free = place;
  while (free < hookCount_ && hooks_[free].function) ++free;
  // The table grows only when no cleared slot lies at or after place; cleared slots before it stay
  // as holes that dispatch skips.
  if (free == hookCount_ && !MEM_GROW(hooks_, hookCount_, hookCount_ + 1, kHookStep)) return false;
  for (uint32_t i = free; i > place; --i) hooks_[i] = hooks_[i - 1];
  hooks_[place] = MessageHook{function, kinds, priority, 1};
  return true;
}

void AnimWindow::RemoveMessageHook(AnimWindowHook function) {
  for (uint32_t i = 0; i < hookCount_; ++i) {
    if (hooks_[i].function != function) continue;
    // Cleared in place: a dispatch walking the table meanwhile keeps its way.
    if (--hooks_[i].count <= 0) hooks_[i] = MessageHook{};
    return;
  }
}

bool AnimWindow::DispatchHooks(uint32_t message, MessageWord word, MessageLong value,
                               MessageResult* result) {
  // Hooks run in table order until one answers nonzero, which becomes the message's result; a hook
  // that throws ends dispatch with result 0 and the message claimed, so the default procedure does
  // not run.
  uint32_t kind = HookClassOf(message);
  // The check on each pass stops dispatch once a hook has destroyed the window.
  for (uint32_t i = 0; i < hookCount_ && IsAlive(); ++i) {
    // A copy is called, since the hook may add or remove hooks and so move or clear the table.
    MessageHook hook = hooks_[i];
    if (!hook.function) continue;
    if (hook.classes != kHookAll && !(hook.classes & kind)) continue;
    intptr_t answer = 0;
    try {
      answer = hook.function(this, window_, message, word, value);
    } catch (...) {
      DebugTrace("AnimWindow hook 0x%08lX raised an exception on message 0x%04lX",
                 reinterpret_cast<void*>(hook.function), message);
      *result = 0;
      return true;
    }
    if (answer) {
      *result = answer;
      return true;
    }
  }
  return false;
}

bool AnimWindow::SetUserSlot(uint32_t index, void* pointer) {
  // UINT32_MAX is refused because index + 1 would wrap to 0; only the requested slot is written.
  if (index == UINT32_MAX) return false;
  if (!MEM_GROW(userSlots_, userSlotCount_, index + 1, kUserSlotStep)) return false;
  userSlots_[index] = pointer;
  return true;
}

void* AnimWindow::GetUserSlot(uint32_t index) const {
  // An index past the end reads as null rather than failing.
  return index < userSlotCount_ ? userSlots_[index] : nullptr;
}

// A new callback gets kAnimWindowBackground at once, so it can draw the existing background
// without waiting for a resize.
void AnimWindow::SetCallback(AnimWindowCallback callback) {
  Busy busy(this);
  callback_ = callback;
  if (background_) Call(kAnimWindowBackground, reinterpret_cast<intptr_t>(background_), 0);
}

// ===========================================================================
// Depth slots

DepthSlot* AnimWindow::FindSlot(int32_t depth) {
  // A slot whose objects have all gone keeps its depth, so FindSlot can hand it back for reuse.
  for (uint32_t i = 0; i < depthSlotCount_; ++i) {
    if (depthSlots_[i].depth == depth) return &depthSlots_[i];
  }
  return nullptr;
}

// A new slot before the first deeper one; the slots from there move up one
// place as far as the next empty slot, which the array grows by when there is
// none.
DepthSlot* AnimWindow::InsertSlot(int32_t depth) {
  // Slots stay sorted by ascending depth, which GetObjectBehind and GetObjectInFront rely on. With
  // depths [1, 5, 8], 8 empty, inserting 3: place is 1 and the empty slot is 2, so 5 moves over
  // the empty one and 3 takes slot 1, without growing.
  uint32_t place = 0;
  while (place < depthSlotCount_ && depthSlots_[place].depth < depth) ++place;
  uint32_t empty = place;
  while (empty < depthSlotCount_ && depthSlots_[empty].first) ++empty;
  if (empty == depthSlotCount_ && !MEM_GROW(depthSlots_, depthSlotCount_, depthSlotCount_ + 1, 1)) {
    return nullptr;
  }
  for (uint32_t i = empty; i > place; --i) depthSlots_[i] = depthSlots_[i - 1];
  depthSlots_[place] = DepthSlot{depth, nullptr, nullptr};
  return &depthSlots_[place];
}

// Appends the object at the back of its depth's slot, making it the farthest object of that depth,
// and invalidates it so it gets drawn.
bool AnimWindow::Register(ANIMOBJECT* object) {
  DepthSlot* slot = FindSlot(object->depth_);
  if (!slot) slot = InsertSlot(object->depth_);
  if (!slot) return false;
  object->next_ = nullptr;
  object->previous_ = slot->last;
  if (slot->last) {
    slot->last->next_ = object;
  } else {
    slot->first = object;
  }
  slot->last = object;
  object->Invalidate();
  return true;
}

void AnimWindow::Unregister(ANIMOBJECT* object) {
  DepthSlot* slot = FindSlot(object->depth_);
  // An object with no previous_ that is not its slot's first is not in the list, so a second
  // Unregister does nothing.
  if (!slot || (!object->previous_ && slot->first != object)) return;
  object->Invalidate();
  if (object->previous_) {
    object->previous_->next_ = object->next_;
  } else {
    slot->first = object->next_;
  }
  if (object->next_) {
    object->next_->previous_ = object->previous_;
  } else {
    slot->last = object->previous_;
  }
  object->next_ = nullptr;
  object->previous_ = nullptr;
}

// Puts object just in front of other in other's slot; it neither changes object->depth_ nor
// unlinks object first, and the walks across slots compare depth_.
void AnimWindow::LinkBefore(ANIMOBJECT* object, ANIMOBJECT* other) {
  DepthSlot* slot = FindSlot(other->depth_);
  if (!slot) return;
  object->next_ = other;
  object->previous_ = other->previous_;
  if (other->previous_) {
    other->previous_->next_ = object;
  } else {
    slot->first = object;
  }
  other->previous_ = object;
}

// Puts object just behind other, with the same terms as LinkBefore.
void AnimWindow::LinkAfter(ANIMOBJECT* object, ANIMOBJECT* other) {
  DepthSlot* slot = FindSlot(other->depth_);
  if (!slot) return;
  object->previous_ = other;
  object->next_ = other->next_;
  if (other->next_) {
    other->next_->previous_ = object;
  } else {
    slot->last = object;
  }
  other->next_ = object;
}

// The front object is the first one of the shallowest non-empty slot.
ANIMOBJECT* AnimWindow::GetFrontObject() const {
  for (uint32_t i = 0; i < depthSlotCount_; ++i) {
    if (depthSlots_[i].first) return depthSlots_[i].first;
  }
  return nullptr;
}

ANIMOBJECT* AnimWindow::GetBackObject() const {
  for (uint32_t i = depthSlotCount_; i-- > 0;) {
    if (depthSlots_[i].last) return depthSlots_[i].last;
  }
  return nullptr;
}

// Behind an object comes the next one in its slot, then the first of the nearest deeper non-empty
// slot; Paint ticks in this order.
ANIMOBJECT* AnimWindow::GetObjectBehind(const ANIMOBJECT* object) const {
  if (!object) return nullptr;
  if (object->next_) return object->next_;
  for (uint32_t i = 0; i < depthSlotCount_; ++i) {
    if (depthSlots_[i].depth <= object->depth_) continue;
    if (depthSlots_[i].first) return depthSlots_[i].first;
  }
  return nullptr;
}

// The reverse walk: the previous object in the slot, then the last of the nearest shallower
// non-empty slot; GrowRegion and DrawLayer walk this way from GetBackObject.
ANIMOBJECT* AnimWindow::GetObjectInFront(const ANIMOBJECT* object) const {
  if (!object) return nullptr;
  if (object->previous_) return object->previous_;
  for (uint32_t i = depthSlotCount_; i-- > 0;) {
    if (depthSlots_[i].depth >= object->depth_) continue;
    if (depthSlots_[i].last) return depthSlots_[i].last;
  }
  return nullptr;
}
