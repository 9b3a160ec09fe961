// The window table: handles and their slots, classes, creation and
// destruction, relations, window words, styles, text and geometry.
//
// Contents:
//   Records and classes   the state, finding records, class names
//   Destruction           unlinking a window, destroying a tree
//   Classes               RegisterWindowClass ... CopyWindowClass
//   Windows               CreateWindowOfClass ... DefaultWindowProcedure
//   Relations and words   parents, children, words, style, id
//   Text                  window text and class names
//   Geometry              rectangles, moving, coordinates, the screen
//   Finding windows       FindTopLevelWindow

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/internal/window_instance.h"
#include "platform/internal/window_state.h"
#include "platform/internal/window_surface.h"
#include "platform/screen.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/window.h"

// Name of the class that Global registers first, with DefaultWindowProcedure as its procedure and
// every other field zero, so it exists before any RegisterWindowClass call.
const char16_t kStaticClassName[] = u"Static";

using namespace window_detail;

// --- Records and classes -----------------------------------------------------

namespace window_detail {

// Builds the one shared State on the first call and hands back the same object afterwards; C++
// runs the initialising lambda once even if threads race here, and the State is reached only
// through this pointer. Every other function that touches window records goes through this.
State& Global() {
  static State* state = [] {
    State* created = new State;
    // The Static class is pushed before anything else can register, so a later RegisterWindowClass
    // of the same name, in any letter case, fails with kErrorAlreadyExists.
    created->classes.push_back({{kStaticClassName, DefaultWindowProcedure, 0, 0, 0, 0}});
    // A new process starts its generations elsewhere, so a handle of an
    // ended process that reused the id is unlikely to match.
    created->firstGeneration = static_cast<uint32_t>(
        (GetPerformanceCount() ^ (static_cast<uint64_t>(getpid()) << 7)) & kGenerationMask);
    // The palette listener is registered inside the one-time initialiser, so DisplayPaletteChanged
    // is hooked up exactly once per process.
    graphics_detail::SetDisplayPaletteListener(DisplayPaletteChanged);
    return created;
  }();
  return *state;
}

// Decodes a handle built in CreateWindowWide: the low kIndexBits hold slot index plus one, the
// next bits the slot's generation, and the bits above them the process id. An index field of 0 is
// never issued, so an empty handle fails here. A handle whose slot was freed and reused carries
// the old generation and is rejected. The caller must hold the state mutex.
WindowRecord* FindLocked(WindowHandle window) {
  State& state = Global();
  if (!IsLocal(window)) return nullptr;
  uint64_t index = window.value & kIndexMask;
  if (index == 0 || index > state.slots.size()) return nullptr;
  Slot& slot = state.slots[index - 1];
  // An empty slot means the window was destroyed; a generation mismatch means the slot now belongs
  // to a newer window.
  if (!slot.record || slot.generation != ((window.value >> kIndexBits) & kGenerationMask)) {
    return nullptr;
  }
  return slot.record.get();
}

// Records kErrorInvalidHandle only on failure; a successful lookup leaves the last error code as
// it was.
WindowRecord* FindOrFail(WindowHandle window) {
  WindowRecord* record = FindLocked(window);
  if (!record) SetLastErrorCode(kErrorInvalidHandle);
  return record;
}

// Climbs parent links while the window has the child style. If a child's parent link is empty or
// stale, FindLocked gives null and so does this, rather than a wrong top-level window.
WindowRecord* TopLevelOfLocked(WindowRecord* record) {
  while (record && (record->style & kStyleChild)) record = FindLocked(record->parent);
  return record;
}

// Adds the window's own offset and the offsets of all its ancestors. The top-level window's rect
// is in screen coordinates, so the sum is the window's screen origin. Example: a top-level at
// (100,50) holding a child at (10,20) gives (110,70) for the child. The loop ends at the top-level
// window because only children have a parent set. Returns false, with kErrorInvalidHandle, when
// the window is not found.
bool OriginLocked(WindowHandle window, Point* origin) {
  *origin = {};
  for (WindowRecord* record = FindOrFail(window); record; record = FindLocked(record->parent)) {
    origin->x += record->rect.left;
    origin->y += record->rect.top;
  }
  return FindLocked(window) != nullptr;
}

// Like OriginLocked but stops before the top-level window, so it gives the offset inside the
// top-level window's surface. With the same example it gives (10,20) for the child and (0,0) for
// the top-level window.
Point SurfaceOriginLocked(const WindowRecord* record) {
  Point origin;
  for (; record && (record->style & kStyleChild); record = FindLocked(record->parent)) {
    origin.x += record->rect.left;
    origin.y += record->rect.top;
  }
  return origin;
}

}  // namespace window_detail

namespace {

// Compares names case-insensitively after Latin-1 case folding. b must be NUL-terminated, and its
// terminator ends the loop before b is read past its end. Names of different length never match: a
// shorter b hits its 0 inside the loop, and a longer b fails the last test.
bool SameClassName(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == 0 || FoldLatin1Case(a[i]) != FoldLatin1Case(b[i])) return false;
  }
  return b[i] == 0;
}

// The folded name as UTF-8, which is what the other processes compare. A
// lone surrogate is kept as it stands, so that distinct names stay distinct.
std::string ClassKey(const std::u16string& name) {
  // Works on a copy so the stored class name keeps its letter case for GetWindowClassName.
  std::u16string folded = name;
  for (char16_t& unit : folded) unit = FoldLatin1Case(unit);
  return Utf16ToUtf8(folded, LoneSurrogate::kKeep);
}

// Linear search through the classes. A null name matches nothing. Registration refuses duplicates,
// so at most one record can match.
ClassRecord* FindClassLocked(const char16_t* name) {
  if (!name) return nullptr;
  for (ClassRecord& record : Global().classes) {
    if (SameClassName(record.description.name, name)) return &record;
  }
  return nullptr;
}

// Starts from '?', so that byte is returned whenever UnitToWindows1252 leaves the output
// unwritten.
char Narrow(char16_t unit) {
  char byte = '?';
  UnitToWindows1252(unit, &byte);
  return byte;
}

// Copies at most capacity - 1 units and always writes a terminator. The return value is the count
// written, terminator excluded. Example: "Hello" with capacity 4 gives "Hel" and returns 3. A null
// buffer or a capacity of 0 or less writes nothing and returns 0.
int32_t CopyOut(const std::u16string& text, char16_t* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return 0;
  int32_t count = std::min<int32_t>(static_cast<int32_t>(text.size()), capacity - 1);
  for (int32_t i = 0; i < count; ++i) buffer[i] = text[i];
  buffer[count] = 0;
  return count;
}

// Same truncation rule as the wide version, narrowing each UTF-16 unit to one byte with Narrow.
int32_t CopyOut(const std::u16string& text, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return 0;
  int32_t count = std::min<int32_t>(static_cast<int32_t>(text.size()), capacity - 1);
  for (int32_t i = 0; i < count; ++i) buffer[i] = Narrow(text[i]);
  buffer[count] = 0;
  return count;
}

void TraceBadWordIndex(const char* operation, int32_t index, size_t words) {
  std::string text = std::string(operation) + " called with word index " + std::to_string(index) +
                     " for a window of " + std::to_string(words) + " words\n";
  WriteTrace(text.c_str());
}

// Reads one field under the mutex. The return type is whatever the lambda returns, and an unknown
// handle gives a value-initialised result (0, null or an empty handle) with kErrorInvalidHandle
// set.
template <class Field>
auto ReadField(WindowHandle window, Field field) -> decltype(field(std::declval<WindowRecord&>())) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return {};
  return field(*record);
}

}  // namespace

// --- Destruction -------------------------------------------------------------

void window_detail::UnlinkLocked(WindowRecord& record) {
  // Removes every trace of the record: its entry in the parent's child list, or in the top-level
  // and z-order lists, any capture, focus or active reference, and its queue's knowledge of it. It
  // then frees the slot and queues the index for reuse. The record is deleted by the reset, so the
  // caller must not touch it afterwards. The caller must hold the mutex.
  State& state = Global();
  auto remove = [&record](std::vector<WindowHandle>& list) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == record.handle) {
        list.erase(it);
        return;
      }
    }
  };
  // If the parent handle is empty or stale, the window is looked for in the top-level lists. A
  // child that was cut loose is in neither list, and the search simply finds nothing.
  if (WindowRecord* parent = FindLocked(record.parent)) {
    remove(parent->children);
  } else {
    remove(state.topLevel);
    remove(state.zOrder);
  }
  if (state.capture == record.handle) state.capture = {};
  if (state.focus == record.handle) state.focus = {};
  if (state.active == record.handle) state.active = {};
  ForgetWindowLocked(*record.queue, record.handle);
  // The slot's generation is left as it is; CreateWindowWide bumps it when the index is handed out
  // again.
  uint64_t index = (record.handle.value & kIndexMask) - 1;
  state.slots[index].record.reset();
  state.freeSlots.push_back(static_cast<uint32_t>(index));
}

namespace {

// Destroys a window after first destroying the top-level windows it owns on the same thread and
// its children. It then sends kMessageDestroy and finally unlinks the window. Window procedures
// and backend calls run with the mutex released, since handlers can call back into functions here
// that take the same std::mutex, which cannot be locked twice by one thread.
void DestroyTree(WindowHandle window) {
  State& state = Global();
  std::vector<WindowHandle> dependants;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    WindowRecord* record = FindLocked(window);
    // The destroying flag makes a second call for the same window, such as one from inside its
    // destroy handler, return at once instead of recursing.
    if (!record || record->destroying) return;
    record->destroying = true;
    // Owned windows of another thread are not destroyed here; the later loop at the end only
    // clears their owner link.
    for (WindowHandle top : state.topLevel) {
      WindowRecord* owned = FindLocked(top);
      if (owned && owned->owner == window && owned->threadId == record->threadId) {
        dependants.push_back(top);
      }
    }
    // Handles are copied while locked because each recursive call below changes the child and
    // top-level lists.
    dependants.insert(dependants.end(), record->children.begin(), record->children.end());
  }
  for (WindowHandle dependant : dependants) DestroyTree(dependant);
  CallProcedure(window, kMessageDestroy, 0, 0);
  // Children created while the window was being destroyed go with it. A
  // child already on its way out (its own destroy handler destroyed this
  // window) is left to finish: waiting for it here would never end.
  for (;;) {
    std::vector<WindowHandle> late;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      WindowRecord* record = FindLocked(window);
      // Nothing is left to do if the record is already gone.
      if (!record) return;
      for (WindowHandle child : record->children) {
        WindowRecord* childRecord = FindLocked(child);
        if (childRecord && !childRecord->destroying) late.push_back(child);
      }
    }
    if (late.empty()) break;
    for (WindowHandle child : late) DestroyTree(child);
  }
  std::string classKey;
  bool topLevel = false;
  WindowHandle successor;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    WindowRecord* record = FindLocked(window);
    if (!record) return;
    topLevel = !(record->style & kStyleChild);
    // The successor is chosen while the window is still in the lists, but ChangeActive runs only
    // after the lock is released.
    if (state.active == window) successor = SuccessorLocked(*record);
    if (record->visible) {
      if (WindowRecord* parent = FindLocked(record->parent)) {
        // A visible child leaves a hole, so the part of its parent it covered is invalidated.
        InvalidateLocked(*parent, record->rect, true);
      }
    }
    // A child still here (one another thread added since, or one finishing
    // its own destruction) is cut loose, not left naming a gone parent.
    for (WindowHandle child : record->children) {
      if (WindowRecord* late = FindLocked(child)) late->parent = {};
    }
    for (WindowHandle top : state.topLevel) {
      if (WindowRecord* owned = FindLocked(top); owned && owned->owner == window) owned->owner = {};
    }
    // Only top-level windows were published to other processes in CreateWindowWide, so only they
    // take a class key to withdraw.
    if (!(record->style & kStyleChild)) classKey = record->classKey;
    UnlinkLocked(*record);
  }
  if (!classKey.empty()) instance_detail::WithdrawTopLevelWindow(window, classKey);
  if (topLevel) GetScreenBackend()->WindowDestroyed(window);
  if (successor) ChangeActive(successor, kActivationActive);
}

}  // namespace

// --- Classes -----------------------------------------------------------------

bool RegisterWindowClass(const WindowClass& description) {
  // Word counts from 0 to 64 are accepted. The name check is case-insensitive, so registering
  // "static" fails because Static already exists.
  State& state = Global();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (description.name.empty() || description.windowWords < 0 || description.windowWords > 64) {
    WriteTrace("RegisterWindowClass called without a name or with a bad word count\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  if (FindClassLocked(description.name.c_str())) {
    SetLastErrorCode(kErrorAlreadyExists);
    return false;
  }
  state.classes.push_back({description});
  return true;
}

// Windows already created keep the name, procedure and cursor that were copied into their records
// at creation, so removing a class does not affect them.
bool UnregisterWindowClass(const char16_t* name) {
  State& state = Global();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto it = state.classes.begin(); it != state.classes.end(); ++it) {
    if (SameClassName(it->description.name, name)) {
      state.classes.erase(it);
      return true;
    }
  }
  SetLastErrorCode(kErrorInvalidParameter);
  return false;
}

// Copies the registered description out; an unknown name or a null output pointer fails with
// kErrorInvalidParameter.
bool CopyWindowClass(const char16_t* name, WindowClass* description) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  ClassRecord* record = FindClassLocked(name);
  if (!record || !description) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  *description = record->description;
  return true;
}

// The narrow name is widened, and the search then follows the same case-insensitive rule.
bool CopyWindowClass(const char* name, WindowClass* description) {
  return CopyWindowClass(Widen(name).c_str(), description);
}

// --- Windows -----------------------------------------------------------------

namespace {

// Builds the record and links it under the lock. It then calls the create handler with the lock
// released, then publishes top-level windows and finally shows the window. A handle exists in the
// lists before kMessageCreate arrives, so the handler can already use it.
WindowHandle CreateWindowWide(const char16_t* className, std::u16string text, uint32_t style,
                              int32_t x, int32_t y, int32_t width, int32_t height,
                              WindowHandle parent, uint32_t controlId, void* creationData) {
  State& state = Global();
  WindowHandle handle;
  std::string classKey;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    ClassRecord* windowClass = FindClassLocked(className);
    if (!windowClass) {
      WriteTrace("CreateWindowOfClass called for a class that is not registered\n");
      SetLastErrorCode(kErrorInvalidParameter);
      return {};
    }
    WindowRecord* parentRecord = nullptr;
    // A parent given without the child style becomes the owner, not the parent (see below). The
    // child style without a parent is refused.
    if (parent) {
      parentRecord = FindLocked(parent);
      if (!parentRecord) {
        SetLastErrorCode(kErrorInvalidHandle);
        return {};
      }
    } else if (style & kStyleChild) {
      SetLastErrorCode(kErrorInvalidParameter);
      return {};
    }
    uint32_t index;
    if (!state.freeSlots.empty()) {
      // Freed indexes are reused in the order they were freed.
      index = state.freeSlots.front();
      state.freeSlots.pop_front();
    } else {
      // The index field holds index + 1, so the slot count cannot go beyond kIndexMask without
      // overflowing into the generation bits.
      if (state.slots.size() >= kIndexMask) {
        SetLastErrorCode(kErrorNotEnoughMemory);
        return {};
      }
      state.slots.push_back({state.firstGeneration, nullptr});
      index = static_cast<uint32_t>(state.slots.size() - 1);
    }
    Slot& slot = state.slots[index];
    // The generation advances on every use of a slot and wraps within kGenerationMask, so a handle
    // kept from the slot's previous window no longer matches.
    slot.generation = (slot.generation + 1) & kGenerationMask;
    // Layout: process id in the top bits, then generation, then index + 1. Example: slot index 4
    // with generation g gives an index field of 5 and g shifted up by kIndexBits.
    handle.value = (static_cast<uint64_t>(getpid()) << (kIndexBits + kGenerationBits)) |
                   (static_cast<uint64_t>(slot.generation) << kIndexBits) | (index + 1);
    auto record = std::make_unique<WindowRecord>();
    record->handle = handle;
    record->className = windowClass->description.name;
    record->classKey = ClassKey(record->className);
    record->procedure = windowClass->description.procedure;
    record->classCursor = windowClass->description.cursor;
    record->style = style;
    record->controlId = controlId;
    // Window words start at zero; the max guards the size_t conversion.
    record->words.assign(static_cast<size_t>(std::max(0, windowClass->description.windowWords)), 0);
    record->text = std::move(text);
    // Negative sizes are clamped to zero. Example: x = 10 with width = -5 gives left 10 and right
    // 10.
    record->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    record->threadId = GetCurrentThreadId();
    record->queue = CurrentQueueLocked();
    // Visibility comes after creation, through ShowWindow.
    record->style &= ~kStyleVisible;
    if (style & kStyleChild) {
      record->parent = parent;
      parentRecord->children.push_back(handle);
    } else {
      record->owner = parent;
      state.topLevel.push_back(handle);
      classKey = record->classKey;
      // Only top-level windows get a surface of their own, sized to their rectangle.
      record->surface = graphics_detail::CreateSurface(record->rect.Width(), record->rect.Height());
      InsertInZOrderLocked(handle, false);
    }
    // The record is placed in the slot last, while still under the lock, so FindLocked sees it
    // only once every field is filled.
    slot.record = std::move(record);
  }
  // The creation data lives on this stack frame and is valid only during the call to the handler.
  WindowCreation creation{creationData, parent, style, x, y, width, height, controlId};
  MessageResult answer =
      CallProcedure(handle, kMessageCreate, 0, reinterpret_cast<MessageLong>(&creation));
  // A create handler that answers -1 refuses the window; it is destroyed and the caller gets an
  // empty handle.
  if (answer == -1) {
    DestroyWindow(handle);
    SetLastErrorCode(kErrorGeneralFailure);
    return {};
  }
  // The handler may have destroyed the window itself, in which case creation also fails.
  if (!WindowExists(handle)) {
    SetLastErrorCode(kErrorGeneralFailure);
    return {};
  }
  // Only top-level windows have a class key set here, so only they are published to other
  // processes and reported to the screen backend.
  if (!classKey.empty()) {
    instance_detail::PublishTopLevelWindow(handle, classKey);
    GetScreenBackend()->WindowCreated(handle);
  }
  if (style & kStyleVisible) ShowWindow(handle, kShowNormal);
  return handle;
}

}  // namespace

WindowHandle CreateWindowOfClass(const char16_t* className, const char16_t* text, uint32_t style,
                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                 WindowHandle parent, uint32_t controlId, void* creationData) {
  // The text is widened into an owned string that the record takes over.
  return CreateWindowWide(className, Widen(text), style, x, y, width, height, parent, controlId,
                          creationData);
}

WindowHandle CreateWindowOfClass(const char* className, const char* text, uint32_t style, int32_t x,
                                 int32_t y, int32_t width, int32_t height, WindowHandle parent,
                                 uint32_t controlId, void* creationData) {
  // Both the class name and the text are widened before the shared path runs.
  return CreateWindowWide(Widen(className).c_str(), Widen(text), style, x, y, width, height, parent,
                          controlId, creationData);
}

// Only the thread that created the window may destroy it. The lock is dropped before DestroyTree,
// which takes it again. Returns true even when a destruction of the same window is already under
// way.
bool DestroyWindow(WindowHandle window) {
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    if (record->threadId != GetCurrentThreadId()) {
      WriteTrace("DestroyWindow called from a thread that does not own the window\n");
      SetLastErrorCode(kErrorAccessDenied);
      return false;
    }
  }
  DestroyTree(window);
  return true;
}

bool WindowExists(WindowHandle window) {
  // An empty handle gives false without setting an error code; a handle from another process is
  // checked through instance_detail.
  if (!window) return false;
  if (!IsLocal(window)) return instance_detail::RemoteWindowExists(window);
  std::lock_guard<std::mutex> lock(Global().mutex);
  return FindLocked(window) != nullptr;
}

uint32_t GetWindowThreadId(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) { return r.threadId; });
}

WindowProcedure GetWindowProcedure(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) { return r.procedure; });
}

// Returns the previous procedure. A null procedure is refused with kErrorInvalidParameter. An
// unknown handle keeps the kErrorInvalidHandle that FindOrFail set.
WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record || !procedure) {
    if (record) SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  WindowProcedure previous = record->procedure;
  record->procedure = procedure;
  return previous;
}

// Handles the few messages that have default behaviour and answers 0 to the rest. For
// kMessageSetText, value points to a NUL-terminated UTF-16 string. For kMessageGetText, word
// carries the buffer capacity.
MessageResult DefaultWindowProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                     MessageLong value) {
  switch (message) {
    case kMessageSetText: {
      std::u16string title;
      {
        std::lock_guard<std::mutex> lock(Global().mutex);
        WindowRecord* record = FindOrFail(window);
        if (!record) return 0;
        // The text is copied into the record, so the caller's buffer need not outlive the message.
        record->text = Widen(reinterpret_cast<const char16_t*>(value));
        // Child windows have no title on screen, so only a top-level window reports the change to
        // the backend, and it does so after the lock is released.
        if (record->style & kStyleChild) return 1;
        title = record->text;
      }
      GetScreenBackend()->WindowTitleChanged(window, title);
      return 1;
    }
    case kMessagePaint: {
      PaintInfo paint;
      // Beginning and ending a paint with no drawing validates the window's dirty region.
      if (BeginPaint(window, &paint)) EndPaint(window, &paint);
      return 0;
    }
    case kMessageGetText:
      return GetWindowText(window, reinterpret_cast<char16_t*>(value), static_cast<int32_t>(word));
    case kMessageGetTextLength:
      return GetWindowTextLength(window);
    case kMessageClose:
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

// --- Relations and words -----------------------------------------------------

WindowHandle GetParentWindow(WindowHandle window) {
  // Only children have a parent set; a top-level window returns its owner through GetOwnerWindow
  // instead.
  return ReadField(window, [](WindowRecord& r) { return r.parent; });
}

WindowHandle GetOwnerWindow(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) { return r.owner; });
}

// Children are kept in creation order, so this is the oldest remaining child.
WindowHandle GetFirstChild(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) {
    return r.children.empty() ? WindowHandle{} : r.children.front();
  });
}

// Siblings are taken from the parent's child list or from the top-level list, both in creation
// order rather than z-order. The last sibling gives an empty handle with no error set. A child
// whose parent is gone is not in the top-level list and also gives an empty handle.
WindowHandle GetNextSibling(WindowHandle window) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return {};
  const std::vector<WindowHandle>* list = &Global().topLevel;
  if (WindowRecord* parent = FindLocked(record->parent)) list = &parent->children;
  for (size_t i = 0; i + 1 < list->size(); ++i) {
    if ((*list)[i] == window) return (*list)[i + 1];
  }
  return {};
}

// Searches direct children only and returns the first match in creation order. No match sets
// kErrorInvalidParameter.
WindowHandle GetChildById(WindowHandle parent, uint32_t controlId) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(parent);
  if (!record) return {};
  for (WindowHandle child : record->children) {
    WindowRecord* childRecord = FindLocked(child);
    if (childRecord && childRecord->controlId == controlId) return child;
  }
  SetLastErrorCode(kErrorInvalidParameter);
  return {};
}

// For another process's window, value starts at 0, so that is the result if the remote call does
// not write it. Locally, success sets kErrorSuccess so that a stored 0 can be told apart from a
// failure. Example: a class with 4 words accepts indexes 0 to 3; index 4 is traced and gives 0.
intptr_t GetWindowWord(WindowHandle window, int32_t index) {
  if (window && !IsLocal(window)) {
    intptr_t value = 0;
    instance_detail::RemoteGetWindowWord(window, index, &value);
    return value;
  }
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  if (index < 0 || static_cast<size_t>(index) >= record->words.size()) {
    TraceBadWordIndex("GetWindowWord", index, record->words.size());
    SetLastErrorCode(kErrorInvalidParameter);
    return 0;
  }
  SetLastErrorCode(kErrorSuccess);
  return record->words[static_cast<size_t>(index)];
}

// Returns the previous value. Handles from other processes fail the local lookup with
// kErrorInvalidHandle.
intptr_t SetWindowWord(WindowHandle window, int32_t index, intptr_t value) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  if (index < 0 || static_cast<size_t>(index) >= record->words.size()) {
    TraceBadWordIndex("SetWindowWord", index, record->words.size());
    SetLastErrorCode(kErrorInvalidParameter);
    return 0;
  }
  SetLastErrorCode(kErrorSuccess);
  intptr_t previous = record->words[static_cast<size_t>(index)];
  record->words[static_cast<size_t>(index)] = value;
  return previous;
}

uint32_t GetWindowStyle(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) { return r.style; });
}

uint32_t SetWindowStyle(WindowHandle window, uint32_t style) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  // Being a child or not is fixed at creation: the window lists depend on it.
  uint32_t previous = record->style;
  // Example: if the window is a child and the new style lacks kStyleChild, the bit is kept; if it
  // is not a child, a new kStyleChild is dropped.
  record->style = (style & ~kStyleChild) | (previous & kStyleChild);
  return previous;
}

uint32_t GetControlId(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) { return r.controlId; });
}

// --- Text --------------------------------------------------------------------

bool SetWindowText(WindowHandle window, const char16_t* text) {
  if (!WindowExists(window)) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  std::u16string copy = Widen(text);
  // The text goes through the window's procedure, which stores it via the default procedure. copy
  // keeps the buffer alive until the send returns.
  return SendWindowMessage(window, kMessageSetText, 0,
                           reinterpret_cast<MessageLong>(copy.c_str())) != 0;
}

bool SetWindowText(WindowHandle window, const char* text) {
  // The narrow text is widened, then widened again by the wide overload before sending.
  return SetWindowText(window, Widen(text).c_str());
}

// Reads the stored text directly rather than sending kMessageGetText, so a procedure's own answer
// to that message is not consulted here.
int32_t GetWindowText(WindowHandle window, char16_t* buffer, int32_t capacity) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  return record ? CopyOut(record->text, buffer, capacity) : 0;
}

int32_t GetWindowText(WindowHandle window, char* buffer, int32_t capacity) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  return record ? CopyOut(record->text, buffer, capacity) : 0;
}

// The length is in UTF-16 units, the same count GetWindowText copies when the buffer is large
// enough.
int32_t GetWindowTextLength(WindowHandle window) {
  return ReadField(window, [](WindowRecord& r) { return static_cast<int32_t>(r.text.size()); });
}

int32_t GetWindowClassName(WindowHandle window, char16_t* buffer, int32_t capacity) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  return record ? CopyOut(record->className, buffer, capacity) : 0;
}

int32_t GetWindowClassName(WindowHandle window, char* buffer, int32_t capacity) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  return record ? CopyOut(record->className, buffer, capacity) : 0;
}

// --- Geometry ----------------------------------------------------------------

bool GetWindowRectangle(WindowHandle window, Rect* screen) {
  // Gives the window's rectangle in screen coordinates. Example: a child at (10,20)-(60,40) inside
  // a top-level window at (100,50) gives (110,70)-(160,90).
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  Point origin;
  if (!record || !screen || !OriginLocked(window, &origin)) return false;
  *screen = {origin.x, origin.y, origin.x + record->rect.Width(), origin.y + record->rect.Height()};
  return true;
}

bool GetClientRectangle(WindowHandle window, Rect* client) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  WindowRecord* record = FindOrFail(window);
  // The client area here is the whole window rectangle moved to the origin, so it is just the
  // width and height.
  if (!record || !client) return false;
  *client = {0, 0, record->rect.Width(), record->rect.Height()};
  return true;
}

// x and y are relative to the parent for a child and to the screen for a top-level window. Record
// changes, surface replacement and invalidation happen under the lock; backend and window messages
// are sent after it is released.
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
  bool moved, sized, topLevel;
  Rect screen;
  width = std::max(0, width);
  height = std::max(0, height);
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    WindowRecord* record = FindOrFail(window);
    if (!record) return false;
    // Both comparisons use the old rectangle and the clamped new size, so a call that repeats the
    // current geometry changes nothing and sends nothing.
    moved = record->rect.left != x || record->rect.top != y;
    sized = record->rect.Width() != width || record->rect.Height() != height;
    Rect old = record->rect;
    record->rect = {x, y, x + width, y + height};
    topLevel = !(record->style & kStyleChild);
    if (topLevel && sized) {
      // The picture keeps what was drawn where the window still reaches.
      std::shared_ptr<Bitmap> surface = graphics_detail::CreateSurface(width, height);
      // If a new surface cannot be made, the old one is kept.
      if (surface) {
        graphics_detail::CopySurface(surface.get(), record->surface.get());
        record->surface = std::move(surface);
      }
    }
    // A size change invalidates the whole new client area of the window itself.
    if (sized) InvalidateLocked(*record, {0, 0, width, height}, true);
    if (!topLevel && record->visible && (moved || sized)) {
      if (WindowRecord* parent = FindLocked(record->parent)) {
        // A moved or resized visible child invalidates both the area it left and the area it now
        // covers in its parent.
        InvalidateLocked(*parent, old, true);
        InvalidateLocked(*parent, record->rect, true);
      }
    }
    screen = record->rect;
  }
  if (topLevel && (moved || sized)) GetScreenBackend()->WindowMoved(window, screen);
  if (moved) SendWindowMessage(window, kMessageMove, 0, MakePointParameter(x, y));
  if (sized) {
    // Width and height are sent as 16-bit halves of one parameter.
    SendWindowMessage(
        window, kMessageSize, 0,
        MakeLongParameter(static_cast<uint16_t>(width), static_cast<uint16_t>(height)));
  }
  return true;
}

bool ClientToScreen(WindowHandle window, Point* point) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  Point origin;
  if (!point || !OriginLocked(window, &origin)) return false;
  // Adds the screen origin from OriginLocked; ScreenToClient below subtracts the same origin, so
  // the two undo each other.
  point->x += origin.x;
  point->y += origin.y;
  return true;
}

bool ScreenToClient(WindowHandle window, Point* point) {
  std::lock_guard<std::mutex> lock(Global().mutex);
  Point origin;
  if (!point || !OriginLocked(window, &origin)) return false;
  point->x -= origin.x;
  point->y -= origin.y;
  return true;
}

Rect GetScreenBounds() {
  return GetScreenBackend()->GetScreenRectangle();
}

Rect GetWorkArea() {
  return GetScreenBackend()->GetWorkArea();
}

// --- Finding windows ---------------------------------------------------------

WindowHandle FindTopLevelWindow(const char16_t* className) {
  // A null name sets kErrorInvalidParameter and searches nothing.
  if (!className) {
    SetLastErrorCode(kErrorInvalidParameter);
    return {};
  }
  {
    std::lock_guard<std::mutex> lock(Global().mutex);
    // Local top-level windows are searched first in creation order, skipping any in the middle of
    // destruction.
    for (WindowHandle top : Global().topLevel) {
      WindowRecord* record = FindLocked(top);
      if (record && !record->destroying && SameClassName(record->className, className)) return top;
    }
  }
  // Other processes are searched by the same folded UTF-8 key that CreateWindowWide published.
  // kErrorFileNotFound is set when no window matches there either.
  WindowHandle remote = instance_detail::FindRemoteTopLevelWindow(ClassKey(className));
  if (!remote) SetLastErrorCode(kErrorFileNotFound);
  return remote;
}

WindowHandle FindTopLevelWindow(const char* className) {
  // A null narrow name is passed on as a null wide name, so it gets the same error code.
  if (!className) return FindTopLevelWindow(static_cast<const char16_t*>(nullptr));
  return FindTopLevelWindow(Widen(className).c_str());
}
