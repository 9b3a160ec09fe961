#pragma once
// The animated window: a window whose picture is composed from three
// off-screen graphics and a set of animation objects, and which advances in
// numbered frames at a set rate.
//
// The owner paints the background (when the window asks through its
// callback, code 1). Static objects are composed over the background into the
// middle buffer, moving objects over the middle buffer into the front buffer,
// and the front buffer is copied to the screen; only the dirty rectangles are
// recomposed (region A: from the background up, region B: from the middle
// buffer up). The buffers are in the display's depth and PaletteGroup and
// keep their size when the window shrinks.
//
// The frame script holds changes of objects and calls back into the owner,
// each for a frame number. Running a frame plays its object events (move,
// show a graphic), then its callback events (code 5, whose result 0 stops the
// run), then paints. The run loops play frames in real time by the engine
// clock: when they fall behind they run frames without painting until they
// have caught up, and between frames they handle the thread's messages, the
// frame timer (id 1099) guaranteeing a wake-up: while a loop waits, the timer
// is set to expire at the frame's deadline, and it goes back to its regular
// interval when the loop returns. An event whose frame has
// already been played (scheduled into the past, or left over when a callback
// stopped its frame) is played with the next frame, never dropped.
//
// Message hooks see every message of the window (or its mouse or keyboard
// messages) in priority order before the default processing; the first hook
// that answers non-zero ends the dispatch and its answer is the window's.
//
// The record is made when the window is created (tag "ANIMWINDOW") and kept in
// its first window word with the magic 0x416E696D; the window's destruction
// frees everything the record owns (objects, buffers, regions, script) and
// marks it with the complement of the magic. Code that may be running inside
// the window when it goes (a run loop, a frame, a paint) keeps the record's
// memory alive until it returns, so it can see that the window is gone. An
// AnimWindow belongs to the thread that created its window; nothing is locked,
// except the process-wide list of windows.

#include <cstdint>

#include "engine/cea_dirty.h"
#include "engine/cea_graphic.h"
#include "engine/cea_object.h"
#include "foundation/tchar.h"
#include "platform/geometry.h"
#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/window.h"

class AnimWindow;

// The window classes. "AnimWindow" shows the arrow cursor, the other none.
constexpr char16_t kAnimWindowClass[] = u"AnimWindow";
constexpr char16_t kAnimWindowNoCursorClass[] = u"AnimWindowNoCursor";

constexpr uint32_t kAnimWindowMagic = 0x416E696D;      // 'Anim'
constexpr uint32_t kAnimWindowDeadMagic = 0xBE919692;  // its complement
constexpr uint32_t cfTIMING_WINDOW = 30;               // paints the measured rate averages
constexpr uint32_t kFrameTimerId = 1099;

// Callback codes.
constexpr int32_t kAnimWindowDestroyed = 0;
constexpr int32_t kAnimWindowBackground = 1;  // value: the background Graphic*
constexpr int32_t kAnimWindowBeforeTick = 2;
constexpr int32_t kAnimWindowAfterTick = 3;
constexpr int32_t kAnimWindowPainted = 4;
constexpr int32_t kAnimWindowEvent = 5;  // value and parameter of the event; 0 stops the run

using AnimWindowCallback = intptr_t (*)(AnimWindow* window, int32_t code, intptr_t value,
                                        intptr_t parameter);

// A hook answers non-zero to end the dispatch of the message.
using AnimWindowHook = intptr_t (*)(AnimWindow* window, WindowHandle handle, uint32_t message,
                                    MessageWord word, MessageLong value);

// Message classes of a hook (low word of AddMessageHook's second argument);
// the high word is the priority, smaller first, 0 meaning 100.
constexpr uint32_t kHookMouse = 0x0001;     // kMessageFirstMouse ... kMessageLastMouse
constexpr uint32_t kHookKeyboard = 0x0002;  // kMessageFirstKey ... kMessageLastKey
constexpr uint32_t kHookAll = 0xFFFF;
constexpr uint32_t kHookDefaultPriority = 100;
constexpr uint32_t HookClasses(uint32_t classes, uint32_t priority) {
  return (classes & 0xFFFF) | ((priority & 0xFFFF) << 16);
}

// Which region Invalidate adds to.
enum class Recompose {
  FromBackground,  // region A: static objects are composed again as well
  FromMiddle,      // region B: only moving objects are
};

// One step of the frame script. An object event (object not null) moves the
// object to rect unless it is empty and shows graphic (null hides) when one
// is given or rect is empty; a callback event hands value and parameter to
// the callback with code 5.
struct ScriptEvent {
  int32_t inUse;
  int32_t frame;
  ANIMOBJECT* object;
  union {
    struct {
      Graphic* graphic;
      Rect rect;
    } change;
    struct {
      intptr_t value;
      intptr_t parameter;
    } call;
  };
};

struct MessageHook {
  AnimWindowHook function;  // null: a free record
  uint16_t classes;
  uint16_t priority;
  int32_t count;  // registrations
};

// The objects of one depth, front (first) to back (last).
struct DepthSlot {
  int32_t depth;
  ANIMOBJECT* first;
  ANIMOBJECT* last;
};

class AnimWindow {
 public:
  // Made by the window procedure when the window is created.
  AnimWindow() = default;
  AnimWindow(const AnimWindow&) = delete;
  AnimWindow& operator=(const AnimWindow&) = delete;

  // The class procedure of both window classes.
  static MessageResult WindowProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                       MessageLong value);
  // The record of a window of these classes, or null.
  static AnimWindow* FromWindow(WindowHandle window);
  // Deletes every window's buffers and makes them again in the display's
  // depth and group, calling each owner back (code 1) to paint its background.
  static void RebuildAllBuffers();

  // What the window's destruction does; a second call traces "AnimWindow
  // freed more than once". Called by the window procedure.
  void Destroy();
  // Until the window's destruction.
  bool IsAlive() const { return magic_ == kAnimWindowMagic; }

  // --- Owner -----------------------------------------------------------------------
  // Stores the callback and, when the background exists, calls it (code 1).
  void SetCallback(AnimWindowCallback callback);
  AnimWindowCallback GetCallback() const { return callback_; }
  // Pointers the owner keeps by index; setting grows the table to the index +
  // 1 (false when it cannot), reading beyond it answers null.
  bool SetUserSlot(uint32_t index, void* pointer);
  void* GetUserSlot(uint32_t index) const;

  WindowHandle GetWindowHandle() const { return window_; }
  const Rect& GetClientRect() const { return client_; }
  Graphic* GetBackground() const { return background_; }
  Graphic* GetMiddleBuffer() const { return middle_; }
  Graphic* GetFrontBuffer() const { return front_; }

  // --- Painting ---------------------------------------------------------------------
  // The end that brings the lock back to 0 paints at once.
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdateLocked() const { return updateLock_ > 0; }
  // Adds the rectangle (null: the whole client area), clipped to the client
  // area, to a region.
  void Invalidate(const Rect* rect, Recompose which);
  // Fills the rectangle of the background (null: all of it) with the colour
  // and marks the whole client area for recomposing.
  void FillBackground(Color color, const Rect* rect = nullptr);
  const DIRTYREGION* GetRegion(Recompose which) const;

  // --- Frame rate -------------------------------------------------------------------
  // 0 (or less) means 40; the period is 1000 / rate whole milliseconds.
  void SetFrameRate(double framesPerSecond);
  int32_t GetFrameRate() const;  // 1000 / period, 0 for a period of 0
  uint32_t GetFramePeriod() const { return framePeriod_; }
  // The frame timer's interval for a period: period - 100 from 120 ms on,
  // else 20 ms.
  static uint32_t FrameTimerInterval(uint32_t period);
  // From the times of the last paints; 0 before the first.
  double GetMeasuredFrameRate() const;
  // A frame-rate read-out at the bottom left (an object of depth 1).
  void ShowFrameRate(bool on);
  // A status line at the bottom (depth 2); an empty or null text removes it.
  void SetStatusText(const TCHAR* text);

  // --- Frame script -----------------------------------------------------------------
  // Answer the frame, or -1 when the script cannot grow. The script end
  // becomes at least frame + 1.
  int32_t ScheduleObject(int32_t frame, ANIMOBJECT* object, Graphic* graphic, const Rect& rect);
  int32_t ScheduleEvent(int32_t frame, intptr_t value, intptr_t parameter);
  // Each answers how many pending events it removed. CancelEvent matches the
  // parameter too unless it is 0.
  int32_t CancelObject(const ANIMOBJECT* object);
  int32_t CancelGraphic(const Graphic* graphic);
  int32_t CancelEvent(intptr_t value, intptr_t parameter);
  int32_t CancelFrame(int32_t frame);
  int32_t GetCurrentFrame() const { return currentFrame_; }
  int32_t GetScriptEnd() const { return scriptEnd_; }
  // The next run loop takes its deadline from the present instead of
  // catching up.
  void Resynchronise() { resynchronise_ = 1; }

  // The run operations answer 1, or 0 when a callback stopped them or the
  // window is gone (then the record must not be used again).
  // Runs the current frame and paints.
  int32_t RunFrame();
  // Plays every pending frame up to the script end at once, painting once.
  int32_t RunToScriptEnd();
  // Runs count frames (-1: until stopped or the window is gone) in real time.
  int32_t RunFrames(int32_t count);
  // Runs in real time until the script end.
  int32_t RunScript();

  // --- Hooks ------------------------------------------------------------------------
  // classes: HookClasses(classes, priority). A function already registered
  // counts one more registration and takes the new classes too; classes 0
  // removes one registration. False when the table cannot grow.
  bool AddMessageHook(AnimWindowHook function, uint32_t classes);
  void RemoveMessageHook(AnimWindowHook function);

  // --- Objects ----------------------------------------------------------------------
  // Front to back (tick order): the front-most object and the one behind an
  // object; null at the end.
  ANIMOBJECT* GetFrontObject() const;
  ANIMOBJECT* GetObjectBehind(const ANIMOBJECT* object) const;
  // Back to front (drawing order).
  ANIMOBJECT* GetBackObject() const;
  ANIMOBJECT* GetObjectInFront(const ANIMOBJECT* object) const;

 private:
  friend class ANIMOBJECT;
  class Busy;

  bool Create(WindowHandle window);
  AnimWindow* FromWindowWord() const;
  void ClearRecord();
  void HandleSize();
  void DeleteBuffers();
  void Paint(DeviceContext* dc);
  void PaintNow();
  intptr_t Call(int32_t code, intptr_t value, intptr_t parameter);
  bool DispatchHooks(uint32_t message, MessageWord word, MessageLong value, MessageResult* result);
  void DrawLayer(Graphic* buffer, const DIRTYREGION& region, bool staticLayer);
  void GrowRegion(DIRTYREGION& region, bool staticLayer);
  int32_t RunTo(int32_t target);
  bool RunFrameDue(int32_t frame, bool* stopped);
  int32_t RunInRealTime(int32_t count, bool toScriptEnd);
  ScriptEvent* NewEvent(int32_t frame);
  void CompactScript();

  // Depth slots (cea_object's registration).
  bool Register(ANIMOBJECT* object);
  void Unregister(ANIMOBJECT* object);
  DepthSlot* FindSlot(int32_t depth);
  DepthSlot* InsertSlot(int32_t depth);
  void LinkBefore(ANIMOBJECT* object, ANIMOBJECT* other);
  void LinkAfter(ANIMOBJECT* object, ANIMOBJECT* other);

  // --- The record -------------------------------------------------------------------
  uint32_t magic_ = 0;
  WindowHandle window_;
  Rect client_;
  Graphic* background_ = nullptr;
  Graphic* middle_ = nullptr;
  Graphic* front_ = nullptr;
  DIRTYREGION* regionA_ = nullptr;
  DIRTYREGION* regionB_ = nullptr;
  int32_t paintNesting_ = 0;
  int32_t updateLock_ = 0;
  AnimWindowCallback callback_ = nullptr;
  uint32_t framePeriod_ = 0;
  uint32_t* frameTimes_ = nullptr;
  uint32_t timeIndex_ = 0;
  ANIMOBJECT* frameRateObject_ = nullptr;
  ANIMOBJECT* statusObject_ = nullptr;
  ScriptEvent* events_ = nullptr;
  uint32_t eventCount_ = 0;     // events scheduled, in scheduling order
  uint32_t eventCapacity_ = 0;  // ours: the array's room
  int32_t currentFrame_ = 0;
  int32_t scriptEnd_ = 0;
  MessageHook* hooks_ = nullptr;
  uint32_t hookCount_ = 0;
  void** userSlots_ = nullptr;
  uint32_t userSlotCount_ = 0;
  DepthSlot* depthSlots_ = nullptr;
  uint32_t depthSlotCount_ = 0;
  int32_t resynchronise_ = 0;
  // Ours: how many calls on the stack use the record; the window's
  // destruction leaves the freeing to the last of them.
  int32_t busy_ = 0;
  int32_t freeWhenIdle_ = 0;
  // Ours: frames being run; the script is compacted only when none is.
  int32_t scriptRunning_ = 0;
};
