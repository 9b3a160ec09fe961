// The board display.
//
//   State ..................... the window, the board objects, buttons, banners
//   Events and sounds ......... HandleDisplayEvent, the sound table
//   Board objects ............. BuildBoardObjects, FreeBoardObjects, background
//   Buttons ................... the sets, pulsing, the draw callback
//   Banners
//   BeforeFrame
//   Pieces and trays
//   Paths ..................... HopPath, FlingPath
//   Movements ................. AnimateMove, ClearBoard, DropIn, TraysAway, TraysBack

#include "game/ui/display.h"

#include <algorithm>
#include <cmath>

#include "common/language.h"
#include "engine/cea_main.h"
#include "foundation/tl_memory.h"
#include "platform/resource.h"

namespace {

// ===========================================================================
// State

AnimWindow* boardWindow = nullptr;
// Kept beside boardWindow so LiveWindow can tell whether the window still exists: only a live
// window maps its handle back to the same AnimWindow.
WindowHandle boardHandle;

// The flame's image steps through FlameFrames in BeforeFrame. flamePlaced records whether it has
// been moved to kFlamePlace, which happens once, when it first gets an image.
ANIMOBJECT* flame = nullptr;
int32_t flameCounter = 0;
bool flamePlaced = false;

// Entry 0 is never filled, since sides are 1 and 2; BoardObjectCallback nulls an entry when the
// window deletes that tray.
std::array<ANIMOBJECT*, 3> trays{};  // by side
// What each tray will show once the steps scheduled so far have played: the
// TrayFrames index of the last scheduled change (-1: nothing) and its frame.
struct TrayPlan {
  int32_t frameIndex = -1;
  int32_t frame = -1;
};
// Reset for each side by BuildBoardObjects and written only by ScheduleTrayFrame, after the window
// accepted a step; entry 0 is unused.
std::array<TrayPlan, 3> trayPlans{};

// Indexed by BannerKind. message is an even BannerFrames index, and english says whether its +1
// variant is shown, so a language change can be spotted and the variant swapped.
struct BannerState {
  ANIMOBJECT* object = nullptr;
  int32_t message = kBannerNone;
  bool english = false;  // the variant it shows
};
std::array<BannerState, 3> banners{};
// timedMessage is set whenever a timed banner is asked for, even if its object could not be made,
// and is cleared with the banner. timedExpiry is an EngineClock time, compared by signed
// difference in BeforeFrame.
int32_t timedMessage = kBannerNone;
uint32_t timedExpiry = 0;

// Indexed by board-button slot; the slot is also the button's user value, which is how DrawButton
// finds its record. counter cycles 0 to 9; frame is 0 at rest, 1 to 10 while pulsing and 11 to 20
// while pressed, as BeforeFrame sets it.
struct ButtonRecord {
  ANIMBUTTON* button = nullptr;
  int32_t counter = 0;
  int32_t frame = 0;  // of ButtonFrames
};
std::array<ButtonRecord, kBoardButtonCount> buttons{};

struct ButtonPlace {
  uint16_t command;
  int32_t captionFrame;
  Point topLeft;
};
// One entry per slot: the command the button sends as its id, the first of its two ButtonLabels
// captions (the next is the English one) and its top-left corner. Two slots send kCommandDone from
// different places.
constexpr std::array<ButtonPlace, kBoardButtonCount> kButtonPlaces = {{
    {kCommandNew, 0, {-6, -3}},
    {kCommandMenu, 12, {38, -3}},
    {kCommandHelp, 2, {142, -3}},
    {kCommandExit, 4, {186, -3}},
    {kCommandDone, 6, {90, 237}},
    {kCommandBack, 8, {46, -3}},
    {kCommandNext, 10, {90, -3}},
    {kCommandDone, 6, {134, -3}},
}};
// Every button is 60 by 40 pixels from its corner, so those at x -6 or y -3 lie partly off the
// board.
constexpr int32_t kButtonWidth = 60;
constexpr int32_t kButtonHeight = 40;
// ShowButtonSet shows Next for tutorial steps 0 to 11 and hides it from step 12 on.
constexpr int32_t kLastTutorialStepWithNext = 11;

// The bits kPulseNew, kPulseNext and kPulseDone choose which of three buttons pulse; a click
// clears them all in NoteButtonCommand.
uint32_t pulseFlags = 0;
// Set between a pressed and a released or clicked notification seen by NoteButtonCommand; while it
// is set, no button pulses.
bool heldMark = false;
// The language the buttons' captions were last drawn in.
uint16_t captionLanguage = kLanguageEnglish;

// Indexed by GameSound and not owned; GetBoardSound answers null while it is unset.
SOUND* const* soundTable = nullptr;

// The 52 counter values give FlameFrames indices 0 to 25.
constexpr int32_t kFlameCycle = 52;  // a new image every second frame

// The window while it lives; null once it has gone (or before it is set).
AnimWindow* LiveWindow() {
  if (!boardWindow) return nullptr;
  // Once the handle no longer leads back to the window, the pointer is dropped for good, so later
  // calls answer null without asking again.
  if (AnimWindow::FromWindow(boardHandle) != boardWindow) {
    boardWindow = nullptr;
    return nullptr;
  }
  return boardWindow;
}

bool IsEnglish() {
  return GetLanguageId() == kLanguageEnglish;
}

Rect CentredOn(Point anchor, const Graphic* graphic) {
  // A null graphic gives an empty rectangle at the anchor. With an odd size the extra pixel goes
  // right and below: width 7 at x 100 spans 97 to 104.
  int32_t width = graphic ? graphic->GetWidth() : 0;
  int32_t height = graphic ? graphic->GetHeight() : 0;
  Rect rect{anchor.x - width / 2, anchor.y - height / 2, 0, 0};
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
  return rect;
}

Rect MovedTo(const Rect& rect, Point topLeft) {
  return {topLeft.x, topLeft.y, topLeft.x + rect.Width(), topLeft.y + rect.Height()};
}

bool InWindow(AnimWindow* window, const ANIMOBJECT* object) {
  // Walks the objects front to back to check that a pointer carried by a scheduled event still
  // names one of the window's objects before it is used.
  for (ANIMOBJECT* other = window->GetFrontObject(); other;
       other = window->GetObjectBehind(other)) {
    if (other == object) return true;
  }
  return false;
}

// The board's own objects forget themselves when the window takes them
// along; while hidden they draw nothing.
intptr_t BoardObjectCallback(ANIMOBJECT* object, uint32_t message, intptr_t) {
  // Every message but ANIM_DESTROY is answered 1. On ANIM_DESTROY every reference to the object in
  // flame, trays and banners is nulled, so none is left pointing at it.
  if (message != ANIM_DESTROY) return 1;
  if (flame == object) flame = nullptr;
  for (ANIMOBJECT*& tray : trays) {
    if (tray == object) tray = nullptr;
  }
  for (BannerState& banner : banners) {
    if (banner.object == object) banner = {};
  }
  return 1;
}

ANIMOBJECT* NewBoardObject(AnimWindow* window, int32_t depth) {
  // Made with no graphic, so it shows nothing until one is set; the callback is attached only if
  // allocation succeeded.
  ANIMOBJECT* object =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, static_cast<Graphic*>(nullptr), depth);
  if (object) object->SetCallback(&BoardObjectCallback);
  return object;
}

void DeleteBoardObject(ANIMOBJECT*& object) {
  // The reference is cleared before the delete, so it never names an object being torn down.
  ANIMOBJECT* doomed = object;
  object = nullptr;
  if (doomed) MEM_DELETE(doomed);
}

// Which sides a tray operation's "which" selects.
bool Selected(int32_t which, int32_t side) {
  // which 0 selects both sides; 1 or 2 selects just that side.
  return which == 0 || which == side;
}

int32_t ScriptFrame(AnimWindow* window, int32_t frame) {
  // Frame -1 stands for the script's current end, so steps are appended after everything already
  // scheduled.
  return frame == -1 ? window->GetScriptEnd() : frame;
}

}  // namespace

// ===========================================================================
// Events and sounds

bool HandleDisplayEvent(int32_t type, intptr_t parameter) {
  // Handles the two event kinds this file schedules and answers false for any other. The pointers
  // were taken when the events were scheduled and may have outlived their objects, hence the
  // InWindow checks.
  AnimWindow* window = LiveWindow();
  if (type == kEventDeleteObject) {
    auto* object = reinterpret_cast<ANIMOBJECT*>(parameter);
    // Answered true even when nothing was deleted, so the event counts as handled; an object the
    // window already took is no longer in its list and is skipped.
    if (window && object && InWindow(window, object)) MEM_DELETE(object);
    return true;
  }
  if (type == kEventDepthObject) {
    // The record, made by AnimateMove, belongs to the event: it is deleted here whether or not the
    // depth could be applied, and a null record is just consumed.
    auto* record = reinterpret_cast<SEQ_DEPTHOBJECT_DATA*>(parameter);
    if (!record) return true;
    if (window && record->object && InWindow(window, record->object)) {
      record->object->SetDepth(record->depth);
    }
    MEM_DELETE(record);
    return true;
  }
  return false;
}

void SetBoardSoundTable(SOUND* const* table) {
  soundTable = table;
}

SOUND* GetBoardSound(GameSound sound) {
  // A missing table or a sound out of range gives null instead of reading outside the table.
  if (!soundTable || sound < 0 || sound >= kGameSoundCount) return nullptr;
  return soundTable[sound];
}

int32_t ScheduleSound(int32_t frame, GameSound sound) {
  // Both schedulers answer -1 without a live window and otherwise return what ScheduleEvent
  // returns; the sound's pointer is looked up when scheduled, not when played.
  AnimWindow* window = LiveWindow();
  if (!window) return -1;
  return window->ScheduleEvent(frame, kEventPlaySound,
                               reinterpret_cast<intptr_t>(GetBoardSound(sound)));
}

int32_t ScheduleSoundStop(int32_t frame, GameSound sound) {
  AnimWindow* window = LiveWindow();
  if (!window) return -1;
  return window->ScheduleEvent(frame, kEventStopSound,
                               reinterpret_cast<intptr_t>(GetBoardSound(sound)));
}

// ===========================================================================
// Board objects

void BuildBoardObjects(AnimWindow* window) {
  if (!window) return;
  // Records the window and its handle for LiveWindow, then makes the flame and the two trays
  // without graphics. Each tray's rectangle is its anchor sized by its first tilt frame, the same
  // rectangle TrayRect gives; plans are reset.
  boardWindow = window;
  boardHandle = window->GetWindowHandle();
  flame = NewBoardObject(window, kFlameDepth);
  flameCounter = 0;
  flamePlaced = false;
  for (int32_t side = 1; side <= 2; ++side) {
    trays[side] = NewBoardObject(window, kTrayDepth);
    trayPlans[side] = {};
    const Graphic* tilt = TrayFrames[side][kFirstTiltFrame];
    if (trays[side] && tilt) {
      Point corner = TrayAnchor[side - 1];
      trays[side]->SetRect(
          {corner.x, corner.y, corner.x + tilt->GetWidth(), corner.y + tilt->GetHeight()});
    }
  }
  timedMessage = kBannerNone;
}

void FreeBoardObjects() {
  // Each reference is cleared before its object is deleted; objects the window already took were
  // nulled by BoardObjectCallback and are skipped.
  for (int32_t side = 2; side >= 1; --side) DeleteBoardObject(trays[side]);
  DeleteBoardObject(flame);
  for (ButtonRecord& record : buttons) {
    ANIMBUTTON* button = record.button;
    record = {};
    if (button) MEM_DELETE(button);
  }
  for (BannerState& banner : banners) {
    ANIMOBJECT* object = banner.object;
    banner = {};
    if (object) MEM_DELETE(object);
  }
  timedMessage = kBannerNone;
  // Dropping the window last makes every later call see no live window until BuildBoardObjects
  // runs again.
  boardWindow = nullptr;
  boardHandle = {};
}

AnimWindow* GetBoardWindow() {
  return LiveWindow();
}

void PaintBoardBackground(AnimWindow* window, Graphic* background, bool logoRunning) {
  if (!window) return;
  // The board image is copied into the background only while the logo is not running; the window
  // is invalidated either way so it recomposes from the background.
  if (!logoRunning && BoardImage && background) BoardImage->DrawTo(background, 0, 0);
  window->Invalidate(nullptr, Recompose::FromBackground);
}

// ===========================================================================
// Buttons

namespace {

bool ButtonPulses(int32_t slot) {
  // Only these three slots can pulse, each by its own flag.
  switch (slot) {
    case kButtonNew:
      return (pulseFlags & kPulseNew) != 0;
    case kButtonNext:
      return (pulseFlags & kPulseNext) != 0;
    case kButtonTutorialDone:
      return (pulseFlags & kPulseDone) != 0;
    default:
      return false;
  }
}

// Draws a graphic at (x, y) of the destination, only inside clip.
void DrawClipped(Graphic* graphic, Graphic* destination, int32_t x, int32_t y, const Rect& clip) {
  if (!graphic || !destination) return;
  // Only the part inside clip is drawn; its source offset is where that part begins in the
  // graphic. Example: a graphic at x -6 with the clip starting at 0 is drawn from its column 6 at
  // x 0.
  Rect where{x, y, x + graphic->GetWidth(), y + graphic->GetHeight()};
  Rect part = IntersectRectangles(where, clip);
  if (IsRectangleEmpty(part)) return;
  graphic->DrawTo(destination, part.left, part.top, part.left - x, part.top - y, part.Width(),
                  part.Height());
}

intptr_t DrawButton(ANIMCONTROL* control, uint32_t message, intptr_t parameter) {
  // The slot is the user value CreateButton set; a value outside the table makes the control
  // refuse hit tests and draw nothing.
  int32_t slot = static_cast<int32_t>(control->GetUserValue());
  if (slot < 0 || slot >= kBoardButtonCount) return 0;
  const ButtonRecord& record = buttons[slot];
  // The frame BeforeFrame chose for the slot, clamped so it stays inside ButtonFrames.
  Graphic* image = ButtonFrames[std::clamp(record.frame, 0, kButtonFrameCount - 1)];
  Rect rect = control->GetRect();
  if (message == ANIM_HITTEST) {
    Point point{PointParameterX(parameter), PointParameterY(parameter)};
    // A hit needs an opaque pixel of the current frame under the point, relative to the button's
    // corner, so transparent corners of the image do not take the stylus.
    return IsOpaqueAt(image, point.x - rect.left, point.y - rect.top) ? 1 : 0;
  }
  if (message != ANIM_DRAW) return 1;
  const DRAWINFO* info = reinterpret_cast<const DRAWINFO*>(parameter);
  DrawClipped(image, info->destination, rect.left, rect.top, info->clip);
  // captionFrame + 1 picks the English caption. While pressed, the centred caption moves one pixel
  // right and down.
  Graphic* caption = ButtonLabels[kButtonPlaces[slot].captionFrame + (IsEnglish() ? 1 : 0)];
  if (caption) {
    bool down = record.button && record.button->IsPressed();
    int32_t x = rect.left + (rect.Width() - caption->GetWidth()) / 2 + (down ? 1 : 0);
    int32_t y = rect.top + (rect.Height() - caption->GetHeight()) / 2 + (down ? 1 : 0);
    DrawClipped(caption, info->destination, x, y, info->clip);
  }
  return 1;
}

void CreateButton(AnimWindow* window, int32_t slot) {
  // A slot that already has a button keeps it, with its state.
  if (buttons[slot].button) return;
  const ButtonPlace& place = kButtonPlaces[slot];
  ANIMBUTTON* button = MEM_NEW(ANIMBUTTON, "ANIMBUTTON", window, place.command, kButtonDepth);
  if (!button) return;
  // A button whose object could not be made is deleted and the slot stays empty.
  if (!button->GetObject()) {
    MEM_DELETE(button);
    return;
  }
  button->SetUserValue(slot);
  button->SetDrawCallback(&DrawButton);
  button->SetRect({place.topLeft.x, place.topLeft.y, place.topLeft.x + kButtonWidth,
                   place.topLeft.y + kButtonHeight});
  // Both targets are the parent window's procedure, so the parent gets command 273 with the
  // button's command as id for presses, releases and clicks.
  WindowHandle owner = GetParentWindow(window->GetWindowHandle());
  if (owner) {
    WindowProcedure procedure = GetWindowProcedure(owner);
    button->SetClickTarget(procedure, owner);
    button->SetPressTarget(procedure, owner);
  }
  // Stored last, with counter and frame 0, so the record never names a half-set-up button.
  buttons[slot] = {button, 0, 0};
}

void DestroyButton(int32_t slot) {
  // The record is cleared before the delete, so BeforeFrame and DrawButton never reach the button
  // being deleted.
  ANIMBUTTON* button = buttons[slot].button;
  buttons[slot] = {};
  if (button) MEM_DELETE(button);
}

void ShowButton(AnimWindow* window, int32_t slot, bool show) {
  if (show) {
    // Showing creates the button and hiding destroys it, so a hidden button keeps no state.
    CreateButton(window, slot);
  } else {
    DestroyButton(slot);
  }
}

}  // namespace

void ShowButtonSet(bool main, int32_t tutorialStep) {
  // The main set and the tutorial set exclude each other. In the tutorial, Done is always shown,
  // Back from step 1 and Next up to step 11: step 0 shows Done and Next, step 12 Done and Back.
  // The kButtonDone slot is left as it is.
  AnimWindow* window = LiveWindow();
  if (!window) return;
  for (int32_t slot : {kButtonNew, kButtonMenu, kButtonHelp, kButtonExit}) {
    ShowButton(window, slot, main);
  }
  ShowButton(window, kButtonTutorialDone, !main);
  ShowButton(window, kButtonBack, !main && tutorialStep != 0);
  ShowButton(window, kButtonNext, !main && tutorialStep <= kLastTutorialStepWithNext);
}

void ShowDoneButton(bool on) {
  AnimWindow* window = LiveWindow();
  if (!window) return;
  ShowButton(window, kButtonDone, on);
  // Showing Done removes the timed banner; hiding it leaves banners alone.
  if (on) ShowBanner(kTimedBanner, kBannerNone);
}

ANIMBUTTON* GetBoardButton(BoardButton button) {
  if (button < 0 || button >= kBoardButtonCount) return nullptr;
  return buttons[button].button;
}

void EnableBoardButton(BoardButton button, bool enable) {
  if (ANIMBUTTON* control = GetBoardButton(button)) control->SetEnabled(enable);
}

void EnableBoardButtons(bool enable) {
  for (ButtonRecord& record : buttons) {
    if (record.button) record.button->SetEnabled(enable);
  }
}

void SetPulse(uint32_t flags, bool on) {
  if (on) {
    pulseFlags |= flags;
  } else {
    pulseFlags &= ~flags;
  }
}

uint32_t GetPulseFlags() {
  return pulseFlags;
}

void NoteButtonCommand(uint16_t notification) {
  // pressed sets heldMark, released clears it, and a click clears it and stops all pulsing; other
  // values are ignored.
  switch (notification) {
    case kButtonNotifyPressed:
      heldMark = true;
      break;
    case kButtonNotifyReleased:
      heldMark = false;
      break;
    case kButtonNotifyClicked:
      heldMark = false;
      pulseFlags = 0;
      break;
    default:
      break;
  }
}

// ===========================================================================
// Banners

namespace {

bool IsBannerMessage(int32_t message) {
  // A message is an even BannerFrames index whose pair, message + 1, is also in the table. With 6
  // frames, 0, 2 and 4 would pass; 1 (odd) and 6 (no pair) would not.
  return message >= 0 && message + 1 < kBannerFrameCount && message % 2 == 0;
}

void ShowBannerVariant(BannerKind kind, bool english) {
  BannerState& banner = banners[kind];
  // The two variants may differ in size, so the object is re-centred on the kind's anchor each
  // time its graphic changes.
  if (!banner.object) return;
  Graphic* graphic = BannerFrames[banner.message + (english ? 1 : 0)];
  banner.english = english;
  banner.object->SetGraphic(graphic);
  banner.object->SetRect(CentredOn(BannerAnchor[kind], graphic));
}

}  // namespace

void ShowBanner(BannerKind kind, int32_t message) {
  AnimWindow* window = LiveWindow();
  if (kind < kTurnBanner || kind > kTimedBanner) return;
  BannerState& banner = banners[kind];
  // Removing a banner, or asking for one with no live window, deletes its object; for the timed
  // banner the timed message is cleared too.
  if (message == kBannerNone || !window) {
    ANIMOBJECT* object = banner.object;
    banner = {};
    if (object) MEM_DELETE(object);
    if (kind == kTimedBanner) timedMessage = kBannerNone;
    return;
  }
  // An invalid message leaves the current banner as it is.
  if (!IsBannerMessage(message)) return;
  if (!banner.object) banner.object = NewBoardObject(window, kBannerDepth);
  // Each new timed message restarts the full kTimedBannerMilliseconds, even if its object could
  // not be made.
  if (kind == kTimedBanner) {
    timedMessage = message;
    timedExpiry = EngineClock() + kTimedBannerMilliseconds;
  }
  if (!banner.object) return;
  banner.message = message;
  ShowBannerVariant(kind, IsEnglish());
}

int32_t GetBannerMessage(BannerKind kind) {
  // A kind with no object reports kBannerNone, whatever its record held.
  if (kind < kTurnBanner || kind > kTimedBanner || !banners[kind].object) return kBannerNone;
  return banners[kind].message;
}

int32_t GetTimedBannerMessage() {
  return timedMessage;
}

void RemoveBanners() {
  for (BannerKind kind : {kTurnBanner, kPromptBanner, kTimedBanner}) ShowBanner(kind, kBannerNone);
}

void RefreshBoardLanguage() {
  // Noting the language here keeps BeforeFrame from redrawing the captions again for the same
  // change.
  captionLanguage = GetLanguageId();
  bool english = IsEnglish();
  for (int32_t kind = kTurnBanner; kind <= kTimedBanner; ++kind) {
    if (banners[kind].object && banners[kind].english != english) {
      ShowBannerVariant(static_cast<BannerKind>(kind), english);
    }
  }
  for (ButtonRecord& record : buttons) {
    if (record.button) record.button->Redraw();
  }
}

// ===========================================================================
// BeforeFrame

void BeforeFrame() {
  if (!LiveWindow()) return;

  // One pressed button, or heldMark set by NoteButtonCommand, stops every button from pulsing.
  bool anyHeld = heldMark;
  for (const ButtonRecord& record : buttons) {
    if (record.button && record.button->IsPressed()) anyHeld = true;
  }
  for (int32_t slot = 0; slot < kBoardButtonCount; ++slot) {
    ButtonRecord& record = buttons[slot];
    if (!record.button) continue;
    int32_t frame = 0;
    // A disabled button shows frame 0 even while pressed.
    if (!record.button->IsEnabled()) {
      frame = 0;
    } else if (record.button->IsPressed()) {
      // The counter runs on instead of being reset, so a cycle may start mid-way: with counter 9 a
      // press gives counter 0 and frame 11.
      record.counter = (record.counter + 1) % 10;
      frame = 11 + record.counter;
    } else if (ButtonPulses(slot) && !anyHeld) {
      record.counter = (record.counter + 1) % 10;
      frame = 1 + record.counter;
    }
    // A button is redrawn only when its frame changes.
    if (frame != record.frame) {
      record.frame = frame;
      record.button->Redraw();
    }
  }

  if (flame) {
    // Halving the counter 0 to 51 gives FlameFrames 0 to 25, each held two frames.
    flameCounter = (flameCounter + 1) % kFlameCycle;
    Graphic* image = FlameFrames[flameCounter / 2];
    if (image && flame->GetGraphic() != image) {
      flame->SetGraphic(image);
      // The flame is moved once, when it first gets an image; later images keep its position.
      if (!flamePlaced) {
        flame->MoveTo(kFlamePlace.x, kFlamePlace.y);
        flamePlaced = true;
      }
    }
  }

  // The signed difference stays right across a clock wrap: it turns positive only after the expiry
  // time has passed.
  if (banners[kTimedBanner].object && static_cast<int32_t>(EngineClock() - timedExpiry) > 0) {
    ShowBanner(kTimedBanner, kBannerNone);
  }

  // The language may change elsewhere, so each frame any banner showing the other variant is
  // swapped, and captions are redrawn once per change.
  bool english = IsEnglish();
  for (int32_t kind = kTurnBanner; kind <= kTimedBanner; ++kind) {
    if (banners[kind].object && banners[kind].english != english) {
      ShowBannerVariant(static_cast<BannerKind>(kind), english);
    }
  }
  if (GetLanguageId() != captionLanguage) {
    captionLanguage = GetLanguageId();
    for (ButtonRecord& record : buttons) {
      if (record.button) record.button->Redraw();
    }
  }
}

// ===========================================================================
// Pieces and trays

int32_t PositionOf(const ANIMOBJECT* object) {
  // Only objects with PieceTag and a position from 1 to TopPosition count; any other object, an
  // untagged piece or a piece on its way to the hand gives 0.
  if (!object || object->GetUserData(kPieceTagWord) != PieceTag) return 0;
  intptr_t position = object->GetUserData(kPiecePositionWord);
  return position >= 1 && position <= TopPosition ? static_cast<int32_t>(position) : 0;
}

ANIMOBJECT* PieceAt(int32_t position) {
  AnimWindow* window = LiveWindow();
  if (!window || position < 1 || position > TopPosition) return nullptr;
  // Front to back, so of two objects with the same position the front one is found.
  for (ANIMOBJECT* object = window->GetFrontObject(); object;
       object = window->GetObjectBehind(object)) {
    if (PositionOf(object) == position) return object;
  }
  return nullptr;
}

namespace {

// A new piece object tagged with its position (0 for a piece on its way to
// the hand), or null.
ANIMOBJECT* NewPiece(AnimWindow* window, int32_t position, int32_t depth) {
  ANIMOBJECT* object =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, static_cast<Graphic*>(nullptr), depth);
  if (!object) return nullptr;
  // A piece that cannot be tagged is deleted, so no piece object is left without its tag.
  if (!object->SetUserData(kPieceTagWord, PieceTag) ||
      !object->SetUserData(kPiecePositionWord, position)) {
    MEM_DELETE(object);
    return nullptr;
  }
  return object;
}

// A piece whose end is scheduled stops being the piece of its position at
// once, so that nothing finds it, moves it or schedules its end again.
void Untag(ANIMOBJECT* object) {
  // Only the position word is cleared; PositionOf then answers 0 for it.
  object->SetUserData(kPiecePositionWord, 0);
}

Graphic* PieceImage(int32_t side, int32_t sizeIndex) {
  // A side other than 1 or 2 gives null; sizes outside the table clamp to its first or last frame.
  if (side < 1 || side > 2) return nullptr;
  return PieceFrames[side][std::clamp(sizeIndex, 0, kPieceFrameCount - 1)];
}

int32_t TrayFrameIndex(int32_t side, const Graphic* graphic) {
  if (!graphic) return -1;
  // Matches by graphic pointer; a graphic that is not one of the side's tray frames gives -1.
  for (int32_t k = 0; k < kTrayFrameCount; ++k) {
    if (TrayFrames[side][k] == graphic) return k;
  }
  return -1;
}

// The TrayFrames index the tray shows once the scheduled steps have played.
int32_t PlannedTrayFrame(AnimWindow* window, int32_t side) {
  const TrayPlan& plan = trayPlans[side];
  // The plan holds while its frame is still to come or current; after that the object already
  // shows it, so its graphic is read. Example: a plan for frame 120 is used at frames 118 and 120,
  // the graphic at 121.
  if (plan.frame >= 0 && plan.frame >= window->GetCurrentFrame()) return plan.frameIndex;
  return trays[side] ? TrayFrameIndex(side, trays[side]->GetGraphic()) : -1;
}

Rect TrayRect(int32_t side) {
  Point corner = TrayAnchor[side - 1];
  const Graphic* tilt = TrayFrames[side][kFirstTiltFrame];
  int32_t width = tilt ? tilt->GetWidth() : 0;
  int32_t height = tilt ? tilt->GetHeight() : 0;
  // A missing tilt frame gives an empty rectangle at the anchor.
  return {corner.x, corner.y, corner.x + width, corner.y + height};
}

// Schedules the tray to show a frame (-1: nothing).
bool ScheduleTrayFrame(AnimWindow* window, int32_t side, int32_t frameIndex, int32_t frame) {
  if (!trays[side]) return false;
  Graphic* graphic = frameIndex >= 0 ? TrayFrames[side][frameIndex] : nullptr;
  // An empty rectangle with no graphic hides the object; a rectangle with no
  // graphic would only move it.
  Rect rect = graphic ? TrayRect(side) : Rect{};
  // The plan is recorded only when the window accepted the step, so a failed step leaves the
  // previous plan in force.
  if (window->ScheduleObject(frame, trays[side], graphic, rect) < 0) return false;
  trayPlans[side] = {frameIndex, frame};
  return true;
}

bool ValidSide(int32_t side) {
  return side == 1 || side == 2;
}

}  // namespace

ANIMOBJECT* PlacePiece(int32_t position, int32_t side) {
  AnimWindow* window = LiveWindow();
  if (!window || !ValidSide(side) || position < 1 || position > TopPosition) return nullptr;
  if (ANIMOBJECT* existing = PieceAt(position)) return existing;
  PiecePlacement placement = PositionPlacement(position);
  ANIMOBJECT* object = NewPiece(window, position, placement.depth);
  if (!object) return nullptr;
  Graphic* image = PieceImage(side, placement.sizeIndex);
  object->SetGraphic(image);
  object->SetRect(CentredOn(placement.anchor, image));
  return object;
}

ANIMOBJECT* GetTrayObject(int32_t side) {
  return ValidSide(side) && LiveWindow() ? trays[side] : nullptr;
}

void ShowTrayCount(int32_t side, int32_t count) {
  if (!ValidSide(side) || !LiveWindow() || !trays[side]) return;
  // Counts 0 to 15 map onto the frames ending at kEmptyTrayFrame: count 0 shows kEmptyTrayFrame,
  // count 3 kEmptyTrayFrame - 3. The change is immediate and leaves trayPlans alone, so a pending
  // plan wins in GetTrayCount until its frame passes.
  int32_t index = kEmptyTrayFrame - std::clamp(count, 0, 15);
  trays[side]->SetGraphic(TrayFrames[side][index]);
  trays[side]->SetRect(TrayRect(side));
}

int32_t ScheduleTrayCount(int32_t side, int32_t count, int32_t frame) {
  AnimWindow* window = LiveWindow();
  if (!window || !ValidSide(side)) return -1;
  // Answers the frame the step was scheduled for, which resolves -1 to the script's end, or -1 on
  // failure.
  frame = ScriptFrame(window, frame);
  int32_t index = kEmptyTrayFrame - std::clamp(count, 0, 15);
  return ScheduleTrayFrame(window, side, index, frame) ? frame : -1;
}

int32_t GetTrayCount(int32_t side) {
  AnimWindow* window = LiveWindow();
  if (!window || !ValidSide(side)) return -1;
  // Uses the planned frame, so steps already scheduled are counted; a hidden tray or a frame past
  // kEmptyTrayFrame gives -1.
  int32_t index = PlannedTrayFrame(window, side);
  return index >= 0 && index <= kEmptyTrayFrame ? kEmptyTrayFrame - index : -1;
}

// ===========================================================================
// Paths

namespace {

// The n points of a segment from a to b into out, speeding up or slowing
// down. The ends are a and b by construction; they are set as such, since
// ((b - a) - k) / k² × k² need not give back b - a - k exactly in floating
// point, and a piece must not come to rest a pixel off its place.
void Segment(int32_t a, int32_t b, int32_t n, bool accelerating, int32_t* out) {
  // n 0 writes nothing; n 1 writes just b.
  if (n <= 0) return;
  if (n == 1) {
    out[0] = b;
    return;
  }
  int32_t k = n - 1;
  // z bends a line of one pixel per point so that a + k + z·k² lands on b. Example: a 0, b 10, n 4
  // gives k 3, z 7/9 and points 0, 1, 5, 10 when speeding up; mirrored, 0, 5, 9, 10 when slowing
  // down.
  double z = (static_cast<double>(b - a) - k) / (static_cast<double>(k) * k);
  for (int32_t i = 0; i <= k; ++i) {
    int32_t y = static_cast<int32_t>(a + i + z * (static_cast<double>(i) * i));
    if (accelerating) {
      out[i] = y;
    } else {
      // Slowing down mirrors the accelerating curve end for end, so the large steps come first.
      out[k - i] = b + a - y;
    }
  }
  out[0] = a;
  out[k] = b;
}

}  // namespace

HopPoints HopPath(Point from, Point to) {
  HopPoints hop{};
  int32_t hi = std::max(from.y, to.y);
  int32_t lo = std::min(from.y, to.y);
  // The apex lies above the smaller y by a quarter of the vertical gap, held to 40 to 100 pixels,
  // so even a level hop rises 40 and total is never zero.
  int32_t rise = std::clamp((hi - lo) / 4, 40, 100);
  int32_t apex = lo - rise;
  int32_t total = (hi - apex) + (lo - apex);
  // Travel between 100 and 400 pixels maps to 0-100; the ratio is held at
  // 100 so that the count stays within 8-15 (total × 100 / 300 alone would
  // reach 133 just below 400).
  int32_t e = total <= 100 ? 0 : total >= 400 ? 100 : std::min(total * 100 / 300, 100);
  // Example: y 200 to y 100 gives rise 40, apex 60, total 140 + 40 = 180, e 60, count 12, up 9 and
  // down 3. count is 8 to 15, so count - 1 is never zero.
  int32_t count = e * 7 / 100 + 8;
  // up and down split the points in proportion to the two legs' heights; up belongs to the leg at
  // the larger y.
  int32_t up = count * (hi - apex) / total;
  int32_t down = count - up;
  hop.count = count;
  for (int32_t i = 0; i < count; ++i) {
    hop.points[i].x = from.x + (to.x - from.x) * i / (count - 1);
  }
  std::array<int32_t, kMaxHopPoints> ys{};
  // Each leg slows towards the apex and speeds up away from it; the apex is written twice, ending
  // one leg and starting the other, and split is the first point of the second leg, where
  // AnimateMove changes the depth.
  if (from.y == hi) {
    Segment(hi, apex, up, false, ys.data());
    Segment(apex, lo, down, true, ys.data() + up);
    hop.split = up;
  } else {
    Segment(lo, apex, down, false, ys.data());
    Segment(apex, hi, up, true, ys.data() + down);
    hop.split = down;
  }
  for (int32_t i = 0; i < count; ++i) hop.points[i].y = ys[i];
  return hop;
}

FlingPoints FlingPath(const Rect& start) {
  FlingPoints fling{};
  // The origin is 20 pixels below TrayAnchor[1], the corner TrayRect uses for side 2.
  Point origin{TrayAnchor[1].x, TrayAnchor[1].y + 20};
  Point centre{start.left + start.Width() / 2, start.top + start.Height() / 2};
  // A centre on the origin has no direction and gives an empty path.
  if (centre.x == origin.x && centre.y == origin.y) return fling;
  double angle = std::atan2(static_cast<double>(centre.y - origin.y),
                            static_cast<double>(centre.x - origin.x));
  // Starting speed is 35 pixels per frame along the direction, truncated to whole pixels; gravity
  // adds 5 to vy after each step. Example: straight right of the origin, steps move 35 right and
  // 0, 5, 10 and on down.
  int32_t vx = static_cast<int32_t>(35 * std::cos(angle));
  int32_t vy = static_cast<int32_t>(35 * std::sin(angle));
  Rect rect = start;
  fling.points[fling.count++] = {rect.left, rect.top};
  // The first point is the start; points are added until the rectangle is wholly off the board on
  // some side.
  while (rect.left < kBoardWidth && rect.right > 0 && rect.bottom > 0 &&
         rect.top <= kBoardHeight - 1) {
    // With one slot left the path ends at the board's far corner, so the table never overflows.
    if (fling.count == kMaxFlingPoints - 1) {
      fling.points[fling.count++] = {kBoardWidth, kBoardHeight};
      break;
    }
    rect = MovedTo(rect, {rect.left + vx, rect.top + vy});
    vy += 5;
    fling.points[fling.count++] = {rect.left, rect.top};
  }
  return fling;
}

// ===========================================================================
// Movements

int32_t AnimateMove(int32_t side, int32_t from, int32_t to, int32_t frame) {
  AnimWindow* window = LiveWindow();
  // Position 0 is the side's hand, placed by PlacementOf. Invalid input returns frame as given, so
  // -1 stays -1.
  if (!window || !ValidSide(side) || from < 0 || from > TopPosition || to < 0 || to > TopPosition) {
    return frame;
  }
  int32_t f = ScriptFrame(window, frame);
  if (from != 0) {
    if (ANIMOBJECT* resting = PieceAt(from)) {
      // The resting piece is untagged now and deleted on the first frame, when the moving copy
      // takes its first point.
      Untag(resting);
      window->ScheduleEvent(f, kEventDeleteObject, reinterpret_cast<intptr_t>(resting));
    }
  }
  PiecePlacement start = PlacementOf(side, from);
  PiecePlacement end = PlacementOf(side, to);
  HopPoints hop = HopPath(start.anchor, end.anchor);
  // The moving object is tagged with to at once, so PieceAt(to) finds it before it lands. It takes
  // one hop point per frame, its size index stepping linearly from start to end.
  ANIMOBJECT* object = NewPiece(window, to, start.depth);
  if (object) {
    for (int32_t k = 0; k < hop.count; ++k) {
      int32_t size = start.sizeIndex + (end.sizeIndex - start.sizeIndex) * k / (hop.count - 1);
      Graphic* image = PieceImage(side, size);
      window->ScheduleObject(f + k, object, image, CentredOn(hop.points[k], image));
    }
    // The depth changes at the hop's split. Once scheduled the record belongs to the event; it is
    // deleted here if scheduling failed.
    auto* record = MEM_NEW(SEQ_DEPTHOBJECT_DATA, "SEQ_DEPTHOBJECT_DATA",
                           SEQ_DEPTHOBJECT_DATA{object, end.depth});
    if (record && window->ScheduleEvent(f + hop.split, kEventDepthObject,
                                        reinterpret_cast<intptr_t>(record)) < 0) {
      MEM_DELETE(record);
    }
  }
  // A landing on the board sounds on the last point; a piece going to the hand sounds as it
  // leaves, ticks the tray on its last point and is deleted the frame after.
  if (to != 0) {
    ScheduleSound(f + hop.count - 1, kSoundPieceLands);
  } else {
    if (object) {
      window->ScheduleEvent(f + hop.count, kEventDeleteObject, reinterpret_cast<intptr_t>(object));
    }
    ScheduleSound(f, kSoundPieceLeaves);
    ScheduleSound(f + hop.count - 1, kSoundTrayTick);
  }
  return f + hop.count;
}

int32_t ClearBoard(PositionMask keep1, PositionMask keep2, int32_t frame) {
  AnimWindow* window = LiveWindow();
  if (!window) return frame;
  int32_t f = ScriptFrame(window, frame);
  // Pieces kept by either mask stay; all other tagged pieces leave, up to 64 of them.
  PositionMask keep = keep1 | keep2;
  struct Leaving {
    ANIMOBJECT* object;
    int32_t position;
  };
  std::array<Leaving, 64> leaving{};
  int32_t count = 0;
  // Ends as the lowest level among leaving pieces, so delays count from it.
  int32_t lowest = 3;
  for (ANIMOBJECT* object = window->GetFrontObject(); object && count < 64;
       object = window->GetObjectBehind(object)) {
    int32_t position = PositionOf(object);
    if (position == 0 || (keep & PositionBit(position))) continue;
    leaving[count++] = {object, position};
    lowest = std::min(lowest, PositionLevel[position]);
  }
  int32_t result = f;
  std::array<bool, 4> levelSounded{};
  for (int32_t i = 0; i < count; ++i) {
    ANIMOBJECT* object = leaving[i].object;
    int32_t p = leaving[i].position;
    int32_t level = PositionLevel[p];
    // Within a level odd rows add 2 and odd columns 1, giving 0 to 3; each level above the lowest
    // adds 3. Example: one level up, row 3, column 4 starts 3 + 2 = 5 frames after f.
    int32_t delay = (level - lowest) * 3 + (((PositionRow[p] & 1) * 2) | (PositionColumn[p] & 1));
    int32_t start = f + delay;
    FlingPoints path = FlingPath(object->GetRect());
    for (int32_t k = 0; k < path.count; ++k) {
      // The rectangle is read before any step plays, so every point keeps the piece's size and
      // only its corner moves.
      window->ScheduleObject(start + k, object, nullptr,
                             MovedTo(object->GetRect(), path.points[k]));
    }
    window->ScheduleEvent(start + path.count + 1, kEventDeleteObject,
                          reinterpret_cast<intptr_t>(object));
    // Untagged now, so later calls neither find nor move it; it is deleted one frame after its
    // last point.
    Untag(object);
    // One flying-off sound per level, at the start of its first piece met front to back.
    if (!levelSounded[level]) {
      levelSounded[level] = true;
      ScheduleSound(start, kSoundLayerFliesOff);
    }
    // The frame after the latest deletion.
    result = std::max(result, start + path.count + 2);
  }
  return result;
}

int32_t DropIn(PositionMask mask1, PositionMask mask2, int32_t frame) {
  AnimWindow* window = LiveWindow();
  if (!window) return frame;
  int32_t f = ScriptFrame(window, frame);
  struct Arriving {
    int32_t position;
    int32_t side;
    int32_t delay;
    FlingPoints path;  // reversed: from off the screen to the place
  };
  std::array<Arriving, 31> arriving;
  int32_t count = 0;
  int32_t lowest = 3;
  for (int32_t p = 1; p <= TopPosition; ++p) {
    // A position in both masks goes to side 1; occupied positions are skipped.
    int32_t side = (mask1 & PositionBit(p)) ? 1 : (mask2 & PositionBit(p)) ? 2 : 0;
    if (side == 0 || PieceAt(p)) continue;
    arriving[count++] = {p, side, 0, {}};
    lowest = std::min(lowest, PositionLevel[p]);
  }
  int32_t end = f;
  for (int32_t i = 0; i < count; ++i) {
    Arriving& piece = arriving[i];
    int32_t p = piece.position;
    // Each level above the lowest waits 6 frames, plus 0 to 3 by row and column parity as in
    // ClearBoard.
    piece.delay =
        (PositionLevel[p] - lowest) * 6 + (((PositionRow[p] & 1) * 2) | (PositionColumn[p] & 1));
    PiecePlacement placement = PositionPlacement(p);
    // The path a piece would take flying off its place, read backwards, so it comes in from off
    // the board and ends on its place.
    FlingPoints out =
        FlingPath(CentredOn(placement.anchor, PieceImage(piece.side, placement.sizeIndex)));
    piece.path.count = out.count;
    for (int32_t k = 0; k < out.count; ++k) piece.path.points[k] = out.points[out.count - 1 - k];
    end = std::max(end, f + piece.delay + piece.path.count + 1);
  }
  for (int32_t i = 0; i < count; ++i) {
    const Arriving& piece = arriving[i];
    // PlacePiece puts and tags the piece in place at once; it is then moved to the first path
    // point to wait off the board. With an empty path it simply appears.
    ANIMOBJECT* object = PlacePiece(piece.position, piece.side);
    if (!object || piece.path.count == 0) continue;
    Rect rect = object->GetRect();
    object->MoveTo(piece.path.points[0].x, piece.path.points[0].y);
    // Starts count back from end: the last point plays at end - delay - 1, so every start is at
    // least f + 1.
    int32_t start = end - piece.delay - piece.path.count;
    for (int32_t k = 0; k < piece.path.count; ++k) {
      window->ScheduleObject(start + k, object, nullptr, MovedTo(rect, piece.path.points[k]));
    }
    ScheduleSound(start + piece.path.count - 1, kSoundPieceLands);
  }
  return end;
}

int32_t TraysAway(int32_t which, int32_t frame) {
  AnimWindow* window = LiveWindow();
  if (!window) return frame;
  int32_t f = ScriptFrame(window, frame);
  std::array<int32_t, 3> shown{-1, -1, -1};  // TrayFrames index, -1: nothing
  std::array<int32_t, 3> counts{};
  for (int32_t side = 1; side <= 2; ++side) {
    if (!Selected(which, side) || !trays[side]) continue;
    // Trays with steps pending go on from what they will show; a hidden tray (-1) is left out of
    // the rest.
    shown[side] = PlannedTrayFrame(window, side);
    counts[side] =
        shown[side] >= 0 && shown[side] <= kEmptyTrayFrame ? kEmptyTrayFrame - shown[side] : 0;
  }
  // Counts go down together: at step i each tray holding more than i shows i, and f advances only
  // on steps that changed something. Example: counts 3 and 1 take three frames, the last bringing
  // both to 0.
  for (int32_t i = 14; i >= 0; --i) {
    bool any = false;
    for (int32_t side = 1; side <= 2; ++side) {
      if (shown[side] < 0 || counts[side] <= i) continue;
      ScheduleTrayFrame(window, side, kEmptyTrayFrame - i, f);
      ScheduleSound(f, kSoundTrayTick);
      any = true;
    }
    if (any) ++f;
  }
  // A tray that shows nothing is away already; one caught tilting goes on
  // from where it is.
  int32_t tiltStart = -1;
  // Eight tilt frames follow from kFirstTiltFrame, skipping those a tray is already at or past;
  // step 8 hides every tray still shown.
  for (int32_t j = 0; j <= 8; ++j) {
    bool any = false;
    int32_t target = j < 8 ? kFirstTiltFrame + j : -1;
    for (int32_t side = 1; side <= 2; ++side) {
      if (shown[side] < 0) continue;
      if (j < 8 && shown[side] >= target) continue;
      ScheduleTrayFrame(window, side, target, f);
      any = true;
    }
    if (!any) continue;
    if (tiltStart < 0) tiltStart = f;
    ++f;
  }
  // The slide sound runs from the first tilt step to the end, where the landing sound starts.
  if (tiltStart >= 0) {
    ScheduleSound(tiltStart, kSoundTraySlide);
    ScheduleSoundStop(f, kSoundTraySlide);
    ScheduleSound(f, kSoundTrayLanded);
  }
  return f;
}

int32_t TraysBack(int32_t which, int32_t frame, bool fromEmpty, int32_t hand1, int32_t hand2) {
  AnimWindow* window = LiveWindow();
  if (!window) return frame;
  int32_t f = ScriptFrame(window, frame);
  std::array<bool, 3> selected{false, Selected(which, 1) && trays[1],
                               Selected(which, 2) && trays[2]};
  std::array<int32_t, 3> shown{-1, -1, -1};
  std::array<int32_t, 3> hands{0, hand1, hand2};
  for (int32_t side = 1; side <= 2; ++side) {
    // fromEmpty treats each tray as hidden, so all eight tilt frames play; otherwise the planned
    // frame says where to go on from.
    if (selected[side] && !fromEmpty) shown[side] = PlannedTrayFrame(window, side);
  }
  int32_t tiltStart = -1;
  // The tilt plays backwards to kFirstTiltFrame; a tray already at or before a frame skips it, and
  // shown follows each step.
  for (int32_t i = 7; i >= 0; --i) {
    bool any = false;
    for (int32_t side = 1; side <= 2; ++side) {
      if (!selected[side]) continue;
      if (shown[side] >= 0 && shown[side] <= kFirstTiltFrame + i) continue;
      ScheduleTrayFrame(window, side, kFirstTiltFrame + i, f);
      shown[side] = kFirstTiltFrame + i;
      any = true;
    }
    if (!any) continue;
    if (tiltStart < 0) tiltStart = f;
    ++f;
  }
  if (tiltStart >= 0) {
    ScheduleSound(tiltStart, kSoundTraySlide);
    ScheduleSoundStop(f, kSoundTraySlide);
    ScheduleSound(f, kSoundTrayLanded);
  }
  // Counts then rise one per step: step j fills trays holding fewer than j whose hand has at least
  // j. Example: an empty tray with hand 2 ticks to 1, then 2, and f stops advancing once no tray
  // changes.
  for (int32_t j = 1; j <= 15; ++j) {
    bool any = false;
    for (int32_t side = 1; side <= 2; ++side) {
      if (!selected[side]) continue;
      int32_t count =
          shown[side] >= 0 && shown[side] <= kEmptyTrayFrame ? kEmptyTrayFrame - shown[side] : 0;
      if (count >= j || hands[side] < j) continue;
      ScheduleTrayFrame(window, side, kEmptyTrayFrame - j, f);
      ScheduleSound(f, kSoundTrayTick);
      shown[side] = kEmptyTrayFrame - j;
      any = true;
    }
    if (any) ++f;
  }
  return f;
}
