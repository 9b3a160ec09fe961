#pragma once
// Controls that live inside an animated window instead of being child
// windows: push buttons, check boxes and radio buttons (ANIMBUTTON) and text
// boxes (ANIMTEXT), both kinds of ANIMCONTROL.
//
// A control owns one animation object of the window (tag "ANIMOBJECT"),
// whose user word 4 points back to the control; so it is drawn, stacked and
// hidden like any object, and the object's callback paints it (through the
// user's draw callback when one is set) and answers hit tests. When the
// window goes first, its objects go with it: the control then forgets its
// object and its window, and destroying it later is still safe.
//
// Buttons take the stylus through two message hooks of the window, shared by
// every button (one for stylus up, one for stylus down and move), which run
// at priority 50, before the game's own stylus hook, and answer non-zero for
// the messages a control took. A stylus down goes to the front-most control
// under the point that accepts the focus and passes its hit test; it gets
// the focus and the capture (the window captures the stylus). A button then
// reports like a standard button: its press target receives command 273 with
// the id and high word 2 when it becomes pressed, 3 when it stops being
// pressed; the click target receives high word 0 when the stylus is lifted
// over it. The long parameter is the control's address. A target may
// destroy the button; the button touches nothing of itself after calling it.
//
// One control of the program has the focus and one the capture at a time.
// Everything runs on the window's thread.

#include <array>
#include <cstdint>

#include "engine/cea_object.h"
#include "foundation/tl_string.h"
#include "platform/geometry.h"
#include "platform/graphics.h"
#include "platform/window.h"

class AnimWindow;

constexpr int32_t kControlButton = 1;
constexpr int32_t kControlText = 2;

// The object's user word that holds its control.
constexpr uint32_t kControlUserWord = 4;

// Button styles. A radio button's group is the upper 16 bits of the style.
constexpr uint32_t kAnimButtonPush = 0x00;
constexpr uint32_t kAnimButtonRadio = 0x10;
constexpr uint32_t kAnimButtonCheckBox = 0x20;

// Text options.
constexpr uint32_t kTextRightAligned = 0x02;
constexpr uint32_t kTextCentred = 0x04;
constexpr uint32_t kTextWrapped = 0x08;  // without it: one line, centred vertically

// Colour table entries; kColorNone stands for "no colour".
constexpr int32_t kControlColorFace = 0;  // a text box's background
constexpr int32_t kControlColorHighlight = 1;
constexpr int32_t kControlColorShadow = 2;
constexpr int32_t kControlColorPressedFace = 3;
constexpr int32_t kControlColorText = 4;
constexpr int32_t kControlColorCount = 5;

// Command notifications of buttons (high word of command 273).
constexpr uint16_t kButtonNotifyClicked = 0;
constexpr uint16_t kButtonNotifyPressed = 2;
constexpr uint16_t kButtonNotifyReleased = 3;

// Hook priority of the buttons' stylus hooks.
constexpr uint32_t kControlHookPriority = 50;

class ANIMCONTROL;

// A user's drawing of a control: ANIM_DRAW with a DRAWINFO* (the object's
// drawing), or ANIM_HITTEST with a packed point, answering 0 to refuse it.
using ControlCallback = intptr_t (*)(ANIMCONTROL* control, uint32_t message, intptr_t parameter);

class ANIMCONTROL {
 public:
  // Makes the object at depth (with callback as its object callback, which
  // must hand what it does not handle to ObjectCallback; null: the module's
  // own). Its rectangle is empty until set.
  ANIMCONTROL(AnimWindow* window, uint32_t id, int32_t depth, int32_t kind,
              AnimObjectCallback callback = nullptr);
  // Releases the focus and the capture if this control holds them, asks for
  // its rectangle to be redrawn and deletes the object.
  virtual ~ANIMCONTROL();
  ANIMCONTROL(const ANIMCONTROL&) = delete;
  ANIMCONTROL& operator=(const ANIMCONTROL&) = delete;

  // The control of an object, or null for an object of no control.
  static ANIMCONTROL* FromObject(const ANIMOBJECT* object);
  // The first control of the window with this id, front to back.
  static ANIMCONTROL* Find(AnimWindow* window, uint32_t id);
  static ANIMCONTROL* GetFocus();
  static ANIMCONTROL* GetCaptured();

  AnimWindow* GetWindow() const { return window_; }
  ANIMOBJECT* GetObject() const { return object_; }
  uint32_t GetId() const { return id_; }
  int32_t GetKind() const { return kind_; }
  uint32_t GetStyle() const { return style_; }
  void SetStyle(uint32_t style);

  // Moves the object.
  void SetRect(const Rect& rect);
  Rect GetRect() const;
  Point GetSize() const;

  void SetText(const TCHAR* text);
  void SetText(const string& text);
  const string& GetText() const { return text_; }
  // Not owned; null is the system font.
  void SetFont(Font* font);
  Font* GetFont() const { return font_; }
  // Entry index of the colour table; the defaults are system colours.
  void SetColor(int32_t index, Color color);
  Color GetColor(int32_t index) const;

  // Disabled controls ignore the stylus.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_ != 0; }
  // A hidden control is neither drawn nor hit.
  void SetVisible(bool visible);
  bool IsVisible() const { return visible_ != 0; }

  void SetDrawCallback(ControlCallback callback);
  void SetAfterDrawCallback(ControlCallback callback);

  // A word the user keeps with the control.
  void SetUserValue(intptr_t value) { userValue_ = value; }
  intptr_t GetUserValue() const { return userValue_; }

  // Asks the window to redraw the control's rectangle.
  void Redraw();

  // The object callback of controls: paint, hit test, the object's end.
  static intptr_t ObjectCallback(ANIMOBJECT* object, uint32_t message, intptr_t parameter);

 protected:
  // The control's own look, used without a draw callback.
  virtual void Paint(const DRAWINFO* info) = 0;
  virtual bool AcceptsFocus() const { return false; }
  // Whether the point (window coordinates) hits the control.
  bool Hits(Point point);
  void TakeFocus();
  static void ReleaseFocusAndCapture();
  // The stylus, for the kinds that take it (answers whether it was taken).
  virtual bool StylusDown(Point point);
  virtual void StylusMove(Point point);
  virtual void StylusUp(Point point);

  static intptr_t StylusDownOrMoveHook(AnimWindow* window, WindowHandle handle, uint32_t message,
                                       MessageWord word, MessageLong value);
  static intptr_t StylusUpHook(AnimWindow* window, WindowHandle handle, uint32_t message,
                               MessageWord word, MessageLong value);

  AnimWindow* window_ = nullptr;
  ANIMOBJECT* object_ = nullptr;
  uint32_t id_ = 0;
  int32_t kind_ = 0;
  uint32_t style_ = 0;
  int32_t enabled_ = 1;
  int32_t visible_ = 1;
  string text_;
  Font* font_ = nullptr;
  std::array<Color, kControlColorCount> colors_{};
  uint32_t colorsSet_ = 0;  // bit i: entry i was set by the user
  ControlCallback drawCallback_ = nullptr;
  ControlCallback afterDrawCallback_ = nullptr;
  int32_t redrawPending_ = 0;
  intptr_t userValue_ = 0;
};

class ANIMBUTTON : public ANIMCONTROL {
 public:
  // Registers the stylus hooks with the window.
  ANIMBUTTON(AnimWindow* window, uint32_t id, int32_t depth, uint32_t style = kAnimButtonPush,
             AnimObjectCallback callback = nullptr);
  ~ANIMBUTTON() override;

  // Window procedures called directly with the window's handle.
  void SetClickTarget(WindowProcedure procedure, WindowHandle window);
  void SetPressTarget(WindowProcedure procedure, WindowHandle window);

  bool IsPressed() const { return pressed_ != 0; }
  bool IsChecked() const { return checked_ != 0; }
  // Checking a radio button clears the others of its group.
  void SetChecked(bool checked);
  // Shown instead of the standard face: down while pressed or checked.
  void SetImages(Graphic* up, Graphic* down);

 protected:
  void Paint(const DRAWINFO* info) override;
  bool AcceptsFocus() const override { return IsEnabled() && IsVisible(); }
  bool StylusDown(Point point) override;
  void StylusMove(Point point) override;
  void StylusUp(Point point) override;

 private:
  void Notify(WindowProcedure procedure, WindowHandle window, uint16_t notification);
  void Click();

  int32_t pressed_ = 0;
  int32_t checked_ = 0;
  WindowProcedure clickProcedure_ = nullptr;
  WindowHandle clickWindow_;
  WindowProcedure pressProcedure_ = nullptr;
  WindowHandle pressWindow_;
  Graphic* upImage_ = nullptr;
  Graphic* downImage_ = nullptr;
};

class ANIMTEXT : public ANIMCONTROL {
 public:
  ANIMTEXT(AnimWindow* window, uint32_t id, int32_t depth, AnimObjectCallback callback = nullptr);

  void SetOptions(uint32_t options);
  uint32_t GetOptions() const { return options_; }

 protected:
  void Paint(const DRAWINFO* info) override;

 private:
  uint32_t options_ = 0;
};
