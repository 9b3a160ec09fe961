/*
 * Implements stylus-driven controls drawn as animation objects in an AnimWindow: a base control, a
 * push, check or radio button, and a text label. Each control owns one ANIMOBJECT whose user word
 * points back to it, so object callbacks and message hooks find the control through FromObject.
 * Two file-wide pointers record the focused control and the captured control across all windows.
 * Stylus down and move arrive through StylusDownOrMoveHook and stylus up through StylusUpHook,
 * both routed by those pointers. Buttons report press, release and click by calling a window
 * procedure with a command message, and drawing goes through ObjectCallback to a draw callback or
 * Paint.
 */
#include "game/ui/aux_control.h"

#include "engine/cea_window.h"
#include "foundation/tl_memory.h"
#include "platform/drawing.h"
#include "platform/font.h"

namespace {

// The focused control, shared by every control in every window. The destructor and ANIM_DESTROY
// clear it, so it does not outlive its control.
ANIMCONTROL* focused = nullptr;
// The control that receives stylus moves and the stylus up. TakeFocus sets it together with the
// focus, and clearing it goes with a system ReleaseCapture.
ANIMCONTROL* captured = nullptr;

// GetColor answers these for each colour index that SetColor has not set.
constexpr std::array<Color, kControlColorCount> kDefaultColors = {
    kColorFace, kColorHighlight, kColorShadow, kColorFace, kColorWindowText};

Point PointOf(MessageLong value) {
  return {PointParameterX(value), PointParameterY(value)};
}

// A device context on the destination of a drawing, clipped to the part to
// draw; the clip and font are put back when it goes.
class ClippedContext {
 public:
  // With no destination graphic or no device context, Get answers null and the destructor does
  // nothing. The font falls back to the system font when the control has none.
  ClippedContext(const DRAWINFO* info, Font* font) : graphic_(info->destination) {
    dc_ = graphic_ ? graphic_->GetDC() : nullptr;
    if (!dc_) return;
    IntersectClipRectangle(dc_, info->clip);
    previousFont_ = SelectFont(dc_, font ? font : GetSystemFont());
  }
  ~ClippedContext() {
    if (!dc_) return;
    SelectFont(dc_, previousFont_);
    SelectClipRegion(dc_, nullptr);
    graphic_->ReleaseDC();
  }
  ClippedContext(const ClippedContext&) = delete;
  ClippedContext& operator=(const ClippedContext&) = delete;
  DeviceContext* Get() const { return dc_; }

 private:
  Graphic* graphic_;
  DeviceContext* dc_ = nullptr;
  Font* previousFont_ = nullptr;
};

}  // namespace

// ===========================================================================
// ANIMCONTROL

ANIMCONTROL::ANIMCONTROL(AnimWindow* window, uint32_t id, int32_t depth, int32_t kind,
                         AnimObjectCallback callback)
    : window_(window), id_(id), kind_(kind) {
  if (!window) return;
  // The object's user word holds this control, which is how FromObject, the hooks and
  // ObjectCallback reach it. A callback passed by the caller replaces ObjectCallback.
  object_ = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, callback ? callback : &ObjectCallback, depth);
  if (object_ && !object_->SetUserData(kControlUserWord, reinterpret_cast<intptr_t>(this))) {
    // Without the way back to the control, the object would be a blank
    // rectangle nobody could press; better none at all.
    MEM_DELETE(object_);
    object_ = nullptr;
  }
}

// Drops the global focus and capture first, so no later stylus message is routed to a deleted
// control.
ANIMCONTROL::~ANIMCONTROL() {
  if (focused == this) focused = nullptr;
  if (captured == this) {
    captured = nullptr;
    ReleaseCapture();
  }
  if (object_) {
    // object_ is cleared before the delete, so code reached during the deletion, such as
    // ObjectCallback on ANIM_DESTROY, sees the control without an object.
    ANIMOBJECT* object = object_;
    object_ = nullptr;
    MEM_DELETE(object);
  }
}

ANIMCONTROL* ANIMCONTROL::FromObject(const ANIMOBJECT* object) {
  if (!object) return nullptr;
  return reinterpret_cast<ANIMCONTROL*>(object->GetUserData(kControlUserWord));
}

// Walks the window's objects front to back and answers the frontmost control with that id,
// skipping objects that belong to no control.
ANIMCONTROL* ANIMCONTROL::Find(AnimWindow* window, uint32_t id) {
  if (!window) return nullptr;
  for (ANIMOBJECT* object = window->GetFrontObject(); object;
       object = window->GetObjectBehind(object)) {
    ANIMCONTROL* control = FromObject(object);
    if (control && control->id_ == id) return control;
  }
  return nullptr;
}

ANIMCONTROL* ANIMCONTROL::GetFocus() {
  return focused;
}

ANIMCONTROL* ANIMCONTROL::GetCaptured() {
  return captured;
}

// An unchanged style causes no redraw; SetEnabled, SetVisible and SetOptions follow the same rule.
void ANIMCONTROL::SetStyle(uint32_t style) {
  if (style == style_) return;
  style_ = style;
  Redraw();
}

void ANIMCONTROL::SetRect(const Rect& rect) {
  if (object_) object_->SetRect(rect);
}

Rect ANIMCONTROL::GetRect() const {
  return object_ ? object_->GetRect() : Rect{};
}

Point ANIMCONTROL::GetSize() const {
  Rect rect = GetRect();
  return {rect.Width(), rect.Height()};
}

// A null text becomes empty.
void ANIMCONTROL::SetText(const TCHAR* text) {
  text_ = text ? text : TXT("");
  Redraw();
}

void ANIMCONTROL::SetText(const string& text) {
  text_ = text;
  Redraw();
}

void ANIMCONTROL::SetFont(Font* font) {
  font_ = font;
  Redraw();
}

// Out-of-range indices are ignored. Setting the index's bit in colorsSet_ makes GetColor answer
// this colour instead of the default.
void ANIMCONTROL::SetColor(int32_t index, Color color) {
  if (index < 0 || index >= kControlColorCount) return;
  colors_[index] = color;
  colorsSet_ |= 1u << index;
  Redraw();
}

// Out-of-range indices give kColorNone, which the Paint methods treat as a part not to draw.
Color ANIMCONTROL::GetColor(int32_t index) const {
  if (index < 0 || index >= kControlColorCount) return kColorNone;
  return (colorsSet_ >> index & 1) ? colors_[index] : kDefaultColors[index];
}

void ANIMCONTROL::SetEnabled(bool enabled) {
  if (enabled == IsEnabled()) return;
  enabled_ = enabled ? 1 : 0;
  Redraw();
}

void ANIMCONTROL::SetVisible(bool visible) {
  if (visible == IsVisible()) return;
  visible_ = visible ? 1 : 0;
  Redraw();
}

void ANIMCONTROL::SetDrawCallback(ControlCallback callback) {
  drawCallback_ = callback;
  Redraw();
}

void ANIMCONTROL::SetAfterDrawCallback(ControlCallback callback) {
  afterDrawCallback_ = callback;
  Redraw();
}

// Marks the control dirty and invalidates its object. ANIM_DRAW clears the flag, even for a hidden
// control.
void ANIMCONTROL::Redraw() {
  redrawPending_ = 1;
  if (object_) object_->Invalidate();
}

// Without a control behind the object, hit tests miss and other messages count as handled.
intptr_t ANIMCONTROL::ObjectCallback(ANIMOBJECT* object, uint32_t message, intptr_t parameter) {
  ANIMCONTROL* control = FromObject(object);
  if (!control) return message == ANIM_HITTEST ? 0 : 1;
  switch (message) {
    case ANIM_DRAW: {
      control->redrawPending_ = 0;
      if (!control->IsVisible()) return 1;
      const DRAWINFO* info = reinterpret_cast<const DRAWINFO*>(parameter);
      // A draw callback replaces Paint entirely, and the after-draw callback runs after whichever
      // one drew.
      if (control->drawCallback_) {
        control->drawCallback_(control, ANIM_DRAW, parameter);
      } else {
        control->Paint(info);
      }
      if (control->afterDrawCallback_) control->afterDrawCallback_(control, ANIM_DRAW, parameter);
      return 1;
    }
    // A hit needs a visible control and a point inside the object's rectangle. A draw callback can
    // then narrow the shape by answering 0 to ANIM_HITTEST; without one, the whole rectangle
    // counts.
    case ANIM_HITTEST: {
      if (!control->IsVisible()) return 0;
      Point point = PointOf(parameter);
      if (!RectangleContains(object->GetRect(), point)) return 0;
      if (control->drawCallback_) {
        return control->drawCallback_(control, ANIM_HITTEST, parameter) != 0 ? 1 : 0;
      }
      return 1;
    }
    // Clearing object_ and window_ keeps the destructors from deleting the object again or
    // removing hooks from a window that has gone.
    case ANIM_DESTROY:
      // Either the control deletes its object, or the window is going and
      // takes its objects along; in both cases the control is left alone.
      control->object_ = nullptr;
      control->window_ = nullptr;
      if (captured == control) {
        captured = nullptr;
        ReleaseCapture();
      }
      if (focused == control) focused = nullptr;
      return 1;
    default:
      return 1;
  }
}

// False without an object; otherwise the object's own hit test decides.
bool ANIMCONTROL::Hits(Point point) {
  return object_ && object_->HitTest(point) != 0;
}

// Sets focus and capture together, and the system capture keeps stylus moves and the up coming to
// this window even outside the control. The previous focus is redrawn so its focus frame
// disappears.
void ANIMCONTROL::TakeFocus() {
  ANIMCONTROL* previous = focused;
  focused = this;
  captured = this;
  if (window_) SetCapture(window_->GetWindowHandle());
  if (previous && previous != this) previous->Redraw();
  Redraw();
}

// Releases the system capture only when a control held it, and redraws each former holder once,
// even when one control held both focus and capture.
void ANIMCONTROL::ReleaseFocusAndCapture() {
  ANIMCONTROL* previousFocus = focused;
  ANIMCONTROL* previousCapture = captured;
  focused = nullptr;
  captured = nullptr;
  if (previousCapture) ReleaseCapture();
  if (previousFocus) previousFocus->Redraw();
  if (previousCapture && previousCapture != previousFocus) previousCapture->Redraw();
}

// The base control takes focus on a press, reports the tap as handled, and ignores moves.
bool ANIMCONTROL::StylusDown(Point) {
  TakeFocus();
  return true;
}

void ANIMCONTROL::StylusMove(Point) {}

// Lets go of the capture but keeps the focus, so the control still draws as focused after the tap.
void ANIMCONTROL::StylusUp(Point) {
  if (captured == this) {
    captured = nullptr;
    ReleaseCapture();
  }
}

// A press goes to the frontmost control under the point that accepts focus and whose hit test
// agrees. A tap on no such control drops focus and capture and leaves the message unhandled. Moves
// go only to the captured control, and only when it belongs to this window, because the focus and
// capture pointers are global.
intptr_t ANIMCONTROL::StylusDownOrMoveHook(AnimWindow* window, WindowHandle, uint32_t message,
                                           MessageWord, MessageLong value) {
  Point point = PointOf(value);
  // A quick second tap is a press like the first.
  if (message == kMessageLeftButtonDown || message == kMessageLeftButtonDoubleClick) {
    for (ANIMOBJECT* object = window->GetFrontObject(); object;
         object = window->GetObjectBehind(object)) {
      ANIMCONTROL* control = FromObject(object);
      if (!control || !RectangleContains(object->GetRect(), point)) continue;
      if (!control->AcceptsFocus() || !control->Hits(point)) continue;
      return control->StylusDown(point) ? 1 : 0;
    }
    ReleaseFocusAndCapture();
    return 0;
  }
  if (message == kMessageMouseMove && captured && captured->window_ == window) {
    captured->StylusMove(point);
    return 1;
  }
  return 0;
}

intptr_t ANIMCONTROL::StylusUpHook(AnimWindow* window, WindowHandle, uint32_t message, MessageWord,
                                   MessageLong value) {
  // The up is handled only for this window's captured control, whose StylusUp then releases the
  // capture.
  if (message != kMessageLeftButtonUp || !captured || captured->window_ != window) return 0;
  captured->StylusUp(PointOf(value));
  return 1;
}

// ===========================================================================
// ANIMBUTTON

ANIMBUTTON::ANIMBUTTON(AnimWindow* window, uint32_t id, int32_t depth, uint32_t style,
                       AnimObjectCallback callback)
    : ANIMCONTROL(window, id, depth, kControlButton, callback) {
  // Set after the base constructor, which takes no style; a radio button's group is kept in the
  // upper 16 bits.
  style_ = style;
  if (!window_) return;
  // Hooks are added only when the control has a window.
  window_->AddMessageHook(&StylusUpHook, HookClasses(kHookMouse, kControlHookPriority));
  window_->AddMessageHook(&StylusDownOrMoveHook, HookClasses(kHookMouse, kControlHookPriority));
}

ANIMBUTTON::~ANIMBUTTON() {
  // A window that has gone took its hooks along.
  if (!window_) return;
  window_->RemoveMessageHook(&StylusUpHook);
  window_->RemoveMessageHook(&StylusDownOrMoveHook);
}

// The click target receives kButtonNotifyClicked, and the press target receives pressed and
// released.
void ANIMBUTTON::SetClickTarget(WindowProcedure procedure, WindowHandle window) {
  clickProcedure_ = procedure;
  clickWindow_ = window;
}

void ANIMBUTTON::SetPressTarget(WindowProcedure procedure, WindowHandle window) {
  pressProcedure_ = procedure;
  pressWindow_ = window;
}

// Checking a radio button clears every other radio button of the same group among this window's
// controls, and the kind check picks out buttons before the cast. The others' checked_ is written
// directly, so they neither recurse nor send notifications.
void ANIMBUTTON::SetChecked(bool checked) {
  if (checked && (style_ & kAnimButtonRadio) && window_) {
    uint32_t group = style_ >> 16;
    for (ANIMOBJECT* object = window_->GetFrontObject(); object;
         object = window_->GetObjectBehind(object)) {
      ANIMCONTROL* control = FromObject(object);
      if (!control || control == this || control->GetKind() != kControlButton) continue;
      ANIMBUTTON* other = static_cast<ANIMBUTTON*>(control);
      if (!(other->style_ & kAnimButtonRadio) || (other->style_ >> 16) != group) continue;
      if (other->checked_) {
        other->checked_ = 0;
        other->Redraw();
      }
    }
  }
  // The rest of the group is cleared even when this button was already checked.
  if (checked == IsChecked()) return;
  checked_ = checked ? 1 : 0;
  Redraw();
}

void ANIMBUTTON::SetImages(Graphic* up, Graphic* down) {
  upImage_ = up;
  downImage_ = down;
  Redraw();
}

// Packs the button id and the notification into the word parameter and passes the button itself as
// the long parameter; a null procedure sends nothing.
void ANIMBUTTON::Notify(WindowProcedure procedure, WindowHandle window, uint16_t notification) {
  if (procedure) {
    procedure(window, kMessageCommand, MakeWordParameter(static_cast<uint16_t>(id_), notification),
              reinterpret_cast<MessageLong>(this));
  }
}

bool ANIMBUTTON::StylusDown(Point point) {
  TakeFocus();
  pressed_ = 1;
  Redraw();
  (void)point;
  // The target may destroy the button; nothing of it is used afterwards.
  Notify(pressProcedure_, pressWindow_, kButtonNotifyPressed);
  return true;
}

// While captured, the pressed look follows the stylus. Dragging off sends released, coming back
// sends pressed, and a move that changes nothing sends nothing. A disabled button never counts as
// inside.
void ANIMBUTTON::StylusMove(Point point) {
  bool inside = IsEnabled() && Hits(point);
  if (inside == IsPressed()) return;
  pressed_ = inside ? 1 : 0;
  Redraw();
  Notify(pressProcedure_, pressWindow_, inside ? kButtonNotifyPressed : kButtonNotifyReleased);
}

void ANIMBUTTON::StylusUp(Point point) {
  // Read before pressed_ is cleared, so a release notification goes out only when the stylus was
  // over the button at the up.
  bool wasPressed = IsPressed();
  pressed_ = 0;
  ANIMCONTROL::StylusUp(point);
  Redraw();
  // A disabled button neither toggles nor notifies.
  if (!IsEnabled()) return;
  // A click is an up over the button, even after dragging off and back on.
  bool clicked = Hits(point);
  if (clicked) {
    if (style_ & kAnimButtonCheckBox) SetChecked(!IsChecked());
    if (style_ & kAnimButtonRadio) SetChecked(true);
  }
  // Either target may destroy the button: what the click needs is taken
  // first, and nothing of the button is touched after a target ran.
  uint16_t id = static_cast<uint16_t>(id_);
  MessageLong self = reinterpret_cast<MessageLong>(this);
  WindowProcedure clickProcedure = clickProcedure_;
  WindowHandle clickWindow = clickWindow_;
  // The release goes out before the click, so the press target sees the button up before the click
  // target acts.
  if (wasPressed && pressProcedure_) {
    pressProcedure_(pressWindow_, kMessageCommand, MakeWordParameter(id, kButtonNotifyReleased),
                    self);
  }
  if (clicked && clickProcedure) {
    clickProcedure(clickWindow, kMessageCommand, MakeWordParameter(id, kButtonNotifyClicked), self);
  }
}

void ANIMBUTTON::Paint(const DRAWINFO* info) {
  bool down = IsPressed() || IsChecked();
  if (upImage_ || downImage_) {
    // When down, downImage_ is used if there is one; otherwise upImage_ is used, falling back to
    // downImage_ when only that is set. A button with only a down image therefore always shows it.
    Graphic* image = down && downImage_ ? downImage_ : upImage_ ? upImage_ : downImage_;
    if (object_) object_->DrawGraphic(info, image);
    return;
  }
  ClippedContext context(info, font_);
  DeviceContext* dc = context.Get();
  if (!dc) return;
  Rect rect = info->object;
  // Pressed and checked buttons share the pressed face colour.
  Color face = GetColor(down ? kControlColorPressedFace : kControlColorFace);
  if (face != kColorNone) FillRectangle(dc, rect, face);
  Color light = GetColor(kControlColorHighlight);
  Color dark = GetColor(kControlColorShadow);
  // Swapping highlight and shadow while down makes the frame look sunken; the frame is skipped
  // unless both colours are set.
  if (light != kColorNone && dark != kColorNone) {
    if (down) {
      DrawFrame(dc, rect, dark, light);
    } else {
      DrawFrame(dc, rect, light, dark);
    }
  }
  Color text = GetColor(kControlColorText);
  // A disabled button draws grey text whatever its text colour.
  if (!IsEnabled()) text = kColorGrayText;
  if (text != kColorNone && !text_.IsEmpty()) {
    Rect textRect = InsetRectangle(rect, 2);
    // The caption moves one pixel right and down while down, matching the sunken frame.
    if (down) {
      textRect.left += 1;
      textRect.top += 1;
      textRect.right += 1;
      textRect.bottom += 1;
    }
    SetTextColor(dc, text);
    SetBackgroundMode(dc, kBackgroundTransparent);
    DrawText(dc, text_.Text(), -1, &textRect,
             kTextCenter | kTextVerticalCenter | kTextSingleLine | kTextNoPrefix);
  }
  // Drawn 3 pixels inside the edge, only while this button holds the focus and the caption colour
  // in use is set.
  if (focused == this && text != kColorNone) {
    DrawFocusFrame(dc, InsetRectangle(rect, 3), GetColor(kControlColorText));
  }
}

// ===========================================================================
// ANIMTEXT

ANIMTEXT::ANIMTEXT(AnimWindow* window, uint32_t id, int32_t depth, AnimObjectCallback callback)
    : ANIMCONTROL(window, id, depth, kControlText, callback) {}

void ANIMTEXT::SetOptions(uint32_t options) {
  if (options == options_) return;
  options_ = options;
  Redraw();
}

// Fills the background when its colour is set, then draws the text unless the text or its colour
// is missing.
void ANIMTEXT::Paint(const DRAWINFO* info) {
  ClippedContext context(info, font_);
  DeviceContext* dc = context.Get();
  if (!dc) return;
  Rect rect = info->object;
  Color background = GetColor(kControlColorFace);
  if (background != kColorNone) FillRectangle(dc, rect, background);
  Color text = GetColor(kControlColorText);
  if (text == kColorNone || text_.IsEmpty()) return;
  uint32_t flags = kTextNoPrefix;
  if (options_ & kTextRightAligned) flags |= kTextRight;
  if (options_ & kTextCentred) flags |= kTextCenter;
  // Wrapped text breaks at words; otherwise the text is one line centred vertically. The right and
  // centre options map to the matching alignment flags.
  flags |= (options_ & kTextWrapped) ? kTextWordBreak : (kTextSingleLine | kTextVerticalCenter);
  SetTextColor(dc, text);
  SetBackgroundMode(dc, kBackgroundTransparent);
  DrawText(dc, text_.Text(), -1, &rect, flags);
}
