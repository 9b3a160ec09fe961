// The standard controls. Contents: the state every control keeps and the
// messages they share; drawing; buttons (one painter per kind); static
// texts; lists, list boxes, combo boxes and their drop-down list; the
// placeholder control and registration.

#include "platform/controls.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "platform/encoding.h"
#include "platform/font.h"
#include "platform/input.h"

const char16_t kButtonClassName[] = u"Button";
const char16_t kListBoxClassName[] = u"ListBox";
const char16_t kComboBoxClassName[] = u"ComboBox";

namespace {

// --- Control state and shared messages --------------------------------------

// The drop-down part of a combo box: a top-level window of its own, so that
// it may reach beyond the dialog.
const char16_t kDropListClassName[] = u"ComboDropList";

// The side of a check box square or radio circle in pixels. The label begins 5 pixels to its
// right.
constexpr int32_t kCheckSize = 13;
// The width of the arrow button at the right end of a combo box's field.
constexpr int32_t kComboArrowWidth = 17;
// The most rows a drop-down list shows; a longer list starts at a row that keeps the selection in
// view.
constexpr int32_t kDropListMaximumItems = 8;

// One entry of a list: its text and the value set and read by the item-data messages.
struct ListItem {
  std::u16string text;
  intptr_t data = 0;
};

// Everything a control remembers beside its window text and style; kept in
// window word 0 and deleted with the window.
struct ControlState {
  // Null means the default GUI font; see FontOf.
  Font* font = nullptr;
  uint32_t check = kUnchecked;
  bool pressed = false;   // drawn pushed in
  bool tracking = false;  // the mouse went down on it and is captured
  std::vector<ListItem> items;
  // -1 means no entry is chosen.
  int32_t selection = -1;
  int32_t top = 0;        // first entry shown by a list box
  int32_t hover = -1;     // entry under the mouse in a drop-down list
  // dropList on the combo box and combo on its list point at each other. CloseDropList clears
  // dropList before the list is destroyed.
  WindowHandle dropList;  // a combo box's open drop-down list
  WindowHandle combo;     // the combo box a drop-down list belongs to
};

ControlState* StateOf(WindowHandle window) {
  // Null before kMessageCreate has run and after kMessageDestroy. Each procedure checks for this
  // before it touches the state.
  return reinterpret_cast<ControlState*>(GetWindowWord(window, 0));
}

Font* FontOf(const ControlState* state) {
  return state && state->font ? state->font : GetDefaultGuiFont();
}

std::u16string TextOf(WindowHandle window) {
  int32_t length = GetWindowTextLength(window);
  if (length <= 0) return {};
  // Asks for length + 1 units to leave room for the terminator, then trims to the count actually
  // copied. A negative count gives an empty text.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  int32_t copied = GetWindowText(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return text;
}

Point PointOf(MessageLong value) {
  return {PointParameterX(value), PointParameterY(value)};
}

Rect ClientOf(WindowHandle window) {
  Rect client;
  GetClientRectangle(window, &client);
  return client;
}

void Notify(WindowHandle control, uint16_t notification) {
  // Falls back to the owner, so a top-level control still reaches someone. The word parameter
  // packs the control's id with the notification, and the long parameter carries the control
  // itself.
  WindowHandle parent = GetParentWindow(control);
  if (!parent) parent = GetOwnerWindow(control);
  if (!parent) return;
  SendWindowMessage(parent, kMessageCommand,
                    MakeWordParameter(static_cast<uint16_t>(GetControlId(control)), notification),
                    control.ToWord());
}

// What every control does with the messages they share; true when handled.
bool CommonMessage(WindowHandle window, ControlState* state, uint32_t message, MessageWord word,
                   MessageLong value, MessageResult* result) {
  switch (message) {
    case kMessageCreate:
      // The state is made here, so StateOf is non-null from this message until kMessageDestroy.
      SetWindowWord(window, 0, reinterpret_cast<intptr_t>(new ControlState));
      *result = 0;
      return true;
    case kMessageDestroy:
      // An open drop-down list is a separate top-level window, so it must be destroyed with its
      // combo box rather than left on screen.
      if (state && state->dropList) DestroyWindow(state->dropList);
      // The word is cleared before the delete, so any later message to the window finds no state
      // instead of freed memory.
      SetWindowWord(window, 0, 0);
      delete state;
      *result = 0;
      return true;
    case kMessageSetFont:
      // The font arrives in the word parameter; a nonzero long parameter asks for a redraw.
      if (state) state->font = reinterpret_cast<Font*>(word);
      if (value) InvalidateRectangle(window, nullptr, false);
      *result = 0;
      return true;
    case kMessageGetFont:
      *result = reinterpret_cast<MessageResult>(state ? state->font : nullptr);
      return true;
    case kMessageSetText:
      *result = DefaultWindowProcedure(window, message, word, value);
      InvalidateRectangle(window, nullptr, false);
      return true;
    case kMessageEnable:
    case kMessageSetFocus:
    case kMessageKillFocus:
      InvalidateRectangle(window, nullptr, false);
      *result = 0;
      return true;
    default:
      return false;
  }
}

// --- Drawing ----------------------------------------------------------------

void DrawCheckMark(DeviceContext* dc, const Rect& box, Color color) {
  // The tick is two segments in the box's own coordinates: from (3, 6.5) to (5.5, 9), and on to
  // (10, 3.5).
  DrawShape(dc, box, color, [](double x, double y) {
    return NearSegment(x, y, 3.0, 6.5, 5.5, 9.0, 1.0) ||
           NearSegment(x, y, 5.5, 9.0, 10.0, 3.5, 1.0);
  });
}

void DrawLabel(DeviceContext* dc, WindowHandle window, const ControlState* state, Rect rect,
               uint32_t flags, Color color) {
  // Nothing is drawn for an empty text. The previous font is selected again afterwards, so the
  // caller's device context keeps its font.
  std::u16string text = TextOf(window);
  if (text.empty()) return;
  Font* previous = SelectFont(dc, FontOf(state));
  SetBackgroundMode(dc, kBackgroundTransparent);
  SetTextColor(dc, IsWindowEnabled(window) ? color : kColorGrayText);
  DrawText(dc, text.c_str(), static_cast<int32_t>(text.size()), &rect, flags);
  SelectFont(dc, previous);
}

int32_t LineHeight(const ControlState* state) {
  FontMetrics metrics;
  // Falls back to 13 when the metrics can't be read.
  if (!GetFontMetrics(FontOf(state), &metrics)) return 13;
  return metrics.height;
}

// Answers a paint message with one painter.
using Painter = void (*)(WindowHandle window, DeviceContext* dc, const ControlState* state);
void Paint(WindowHandle window, const ControlState* state, Painter painter) {
  PaintInfo paint;
  DeviceContext* dc = BeginPaint(window, &paint);
  // Nothing is painted if BeginPaint fails, and EndPaint is called only after a successful
  // BeginPaint.
  if (!dc) return;
  painter(window, dc, state);
  EndPaint(window, &paint);
}

// --- Buttons ----------------------------------------------------------------

// The procedure decides; a painter for each kind draws.

// The square or circle of a check box or radio button, on the left.
Rect MarkBox(const Rect& client) {
  // The box is centred vertically: a client 21 pixels high gives a top of (21 - 13) / 2 = 4.
  int32_t top = (client.Height() - kCheckSize) / 2;
  return {0, top, kCheckSize, top + kCheckSize};
}

// Inside the box: a pressed or disabled button shows the face.
Color MarkFill(WindowHandle window, const ControlState* state) {
  return state->pressed || !IsWindowEnabled(window) ? kColorFace : kColorWindow;
}

Color MarkColor(WindowHandle window) {
  return IsWindowEnabled(window) ? kColorWindowText : kColorGrayText;
}

// The text right of the box, with the focus frame around the text alone.
void PaintMarkLabel(WindowHandle window, DeviceContext* dc, const ControlState* state,
                    const Rect& client) {
  Rect label{kCheckSize + 5, 0, client.right, client.bottom};
  DrawLabel(dc, window, state, label, kTextLeft | kTextVerticalCenter | kTextSingleLine,
            kColorWindowText);
  // Only the focused button gets the focus frame, and the frame hugs the measured text rather than
  // the whole label area.
  if (GetFocus() != window) return;
  Rect mark = label;
  CalculateTextRectangle(FontOf(state), TextOf(window).c_str(), -1, &mark, kTextSingleLine);
  int32_t height = mark.Height();
  // Example: a client 20 high and text 13 high give top = (20 - 13) / 2 - 1 = 2 and bottom = 17,
  // one pixel clear of the text above and below.
  mark.top = (client.Height() - height) / 2 - 1;
  mark.bottom = mark.top + height + 2;
  mark.left -= 2;
  mark.right = std::min(mark.right + 2, client.right);
  DrawFocusFrame(dc, mark, kColorDarkShadow);
}

void PaintCheckBox(WindowHandle window, DeviceContext* dc, const ControlState* state,
                   const Rect& client) {
  Rect box = MarkBox(client);
  FillRectangle(dc, box, MarkFill(window, state));
  DrawFrame(dc, box, kColorShadow, kColorShadow);
  if (state->check == kChecked) DrawCheckMark(dc, box, MarkColor(window));
  // The indeterminate state fills the box inset by 3 instead of drawing the tick.
  if (state->check == kIndeterminate) FillRectangle(dc, InsetRectangle(box, 3), kColorShadow);
  PaintMarkLabel(window, dc, state, client);
}

void PaintRadioButton(WindowHandle window, DeviceContext* dc, const ControlState* state,
                      const Rect& client) {
  Rect box = MarkBox(client);
  // A disc centred on (6.5, 6.5), the middle of the 13-pixel box. The radii 6.5, 5.5 and 2.8 give
  // the outline, the fill and the dot.
  auto disc = [](double radius) {
    return [radius](double x, double y) {
      double dx = x - 6.5, dy = y - 6.5;
      return dx * dx + dy * dy <= radius * radius;
    };
  };
  DrawShape(dc, box, kColorShadow, disc(6.5));
  DrawShape(dc, box, MarkFill(window, state), disc(5.5));
  // Any check other than unchecked shows the dot, indeterminate included.
  if (state->check != kUnchecked) DrawShape(dc, box, MarkColor(window), disc(2.8));
  PaintMarkLabel(window, dc, state, client);
}

// A grooved frame with the text set into its top edge.
void PaintGroupBox(WindowHandle window, DeviceContext* dc, const ControlState* state,
                   const Rect& client) {
  // The frame's top edge runs through the middle of the first text line, so the label sits across
  // it.
  int32_t line = LineHeight(state) / 2;
  Rect frame{0, line, client.right, client.bottom};
  DrawFrame(dc, frame, kColorShadow, kColorHighlight);
  DrawFrame(dc, InsetRectangle(frame, 1), kColorHighlight, kColorShadow);
  std::u16string text = TextOf(window);
  if (text.empty()) return;
  // The text is measured first. The face-coloured fill then runs from x 6 to 4 pixels past the end
  // of the text, breaking the groove behind the label, and the text itself starts at x 8.
  Rect label{8, 0, client.right - 8, LineHeight(state)};
  CalculateTextRectangle(FontOf(state), text.c_str(), -1, &label, kTextSingleLine);
  label.right = std::min(label.right + 4, client.right - 4);
  label.left = 6;
  FillRectangle(dc, label, kColorFace);
  label.left = 8;
  DrawLabel(dc, window, state, label, kTextLeft | kTextSingleLine, kColorWindowText);
}

// A raised face, pushed in while pressed; the default button has a dark
// frame around it.
void PaintPushButton(WindowHandle window, DeviceContext* dc, const ControlState* state,
                     const Rect& client, bool isDefault) {
  Rect face = client;
  // The default button gives up one pixel on every side to its dark frame.
  if (isDefault) {
    DrawFrame(dc, face, kColorWindowText, kColorWindowText);
    face = InsetRectangle(face, 1);
  }
  if (state->pressed) {
    DrawFrame(dc, face, kColorDarkShadow, kColorDarkShadow);
    DrawFrame(dc, InsetRectangle(face, 1), kColorShadow, kColorShadow);
  } else {
    DrawRaisedEdge(dc, face);
  }
  Rect label = InsetRectangle(face, 2);
  // Shifting the label one pixel right and down makes the pressed face look pushed in.
  if (state->pressed) {
    label.left += 1;
    label.top += 1;
    label.right += 1;
    label.bottom += 1;
  }
  DrawLabel(dc, window, state, label, kTextCenter | kTextVerticalCenter | kTextSingleLine,
            kColorWindowText);
  if (GetFocus() == window) DrawFocusFrame(dc, InsetRectangle(face, 3), kColorDarkShadow);
}

void PaintButton(WindowHandle window, DeviceContext* dc, const ControlState* state) {
  // The kind comes from the style's type bits. Anything that is not a check box, a radio button or
  // a group box is drawn as a push button.
  uint32_t type = GetWindowStyle(window) & kButtonTypeMask;
  Rect client = ClientOf(window);
  FillRectangle(dc, client, kColorFace);
  switch (type) {
    case kButtonCheckBox:
    case kButtonAutoCheckBox:
    case kButtonThreeState:
    case kButtonAutoThreeState:
      PaintCheckBox(window, dc, state, client);
      break;
    case kButtonRadio:
    case kButtonAutoRadio:
      PaintRadioButton(window, dc, state, client);
      break;
    case kButtonGroupBox:
      PaintGroupBox(window, dc, state, client);
      break;
    default:
      PaintPushButton(window, dc, state, client, type == kButtonDefaultPush);
      break;
  }
}

bool IsButton(WindowHandle window) {
  char16_t name[8] = {};
  // Only a class name six units long is folded and compared, so "button" matches in any ASCII
  // case.
  if (GetWindowClassName(window, name, 8) != 6) return false;
  for (char16_t& c : name) c = FoldAsciiCase(c);
  return std::u16string(name) == u"button";
}

// The radio buttons of one group: from the nearest sibling at or before the
// button with the group style up to the next one with it.
void UncheckGroupSiblings(WindowHandle button) {
  WindowHandle parent = GetParentWindow(button);
  if (!parent) return;
  std::vector<WindowHandle> group;
  bool found = false;
  // Each sibling with the group style starts a new run, and the walk stops at the first such
  // sibling after the button. group therefore ends as the run that contains it. If no sibling
  // before the button has the style, the run begins at the first child.
  for (WindowHandle child = GetFirstChild(parent); child; child = GetNextSibling(child)) {
    if (GetWindowStyle(child) & kStyleGroup) {
      if (found) break;
      group.clear();
    }
    group.push_back(child);
    if (child == button) found = true;
  }
  for (WindowHandle other : group) {
    if (other == button) continue;
    // Skips other classes, whose styles may share the type bits, and every button that is not a
    // radio button.
    if (!IsButton(other)) continue;
    uint32_t type = GetWindowStyle(other) & kButtonTypeMask;
    if (type != kButtonRadio && type != kButtonAutoRadio) continue;
    // Sent as a message because each sibling keeps its own state in its own window word.
    SendWindowMessage(other, kMessageButtonSetCheck, kUnchecked, 0);
  }
}

void ClickButton(WindowHandle window, ControlState* state) {
  uint32_t type = GetWindowStyle(window) & kButtonTypeMask;
  switch (type) {
    case kButtonAutoCheckBox:
      // An indeterminate auto check box goes to unchecked; otherwise the box flips between
      // unchecked and checked.
      state->check = state->check == kUnchecked ? kChecked : kUnchecked;
      InvalidateRectangle(window, nullptr, false);
      break;
    case kButtonAutoThreeState:
      state->check = (state->check + 1) % 3;
      InvalidateRectangle(window, nullptr, false);
      break;
    case kButtonAutoRadio:
      // An auto radio button unchecks the rest of its group even when it was already checked.
      if (state->check != kChecked) {
        state->check = kChecked;
        InvalidateRectangle(window, nullptr, false);
      }
      UncheckGroupSiblings(window);
      break;
    case kButtonGroupBox:
      return;
    default:
      break;
  }
  // Every kind but the group box reaches the notification, including push buttons and the manual
  // check boxes and radio buttons, whose state is not changed here.
  Notify(window, kNotifyButtonClicked);
}

MessageResult ButtonProcedure(WindowHandle window, uint32_t message, MessageWord word,
                              MessageLong value) {
  ControlState* state = StateOf(window);
  MessageResult result = 0;
  if (CommonMessage(window, state, message, word, value, &result)) return result;
  // Without state, before create or after destroy, every other message goes to the default
  // procedure.
  if (!state) return DefaultWindowProcedure(window, message, word, value);
  bool groupBox = (GetWindowStyle(window) & kButtonTypeMask) == kButtonGroupBox;
  switch (message) {
    case kMessagePaint:
      Paint(window, state, PaintButton);
      return 0;
    case kMessageLeftButtonDown:
      if (groupBox) return 0;
      // The capture keeps the moves and the release coming here after the mouse leaves the button.
      state->tracking = true;
      state->pressed = true;
      SetCapture(window);
      if (GetFocus() != window) SetFocus(window);
      InvalidateRectangle(window, nullptr, false);
      return 0;
    case kMessageMouseMove:
      if (state->tracking) {
        bool inside = RectangleContains(ClientOf(window), PointOf(value));
        // While tracking, pressed follows whether the mouse is inside, so dragging out and back
        // pops the face out and in again.
        if (inside != state->pressed) {
          state->pressed = inside;
          InvalidateRectangle(window, nullptr, false);
        }
      }
      return 0;
    case kMessageLeftButtonUp: {
      if (!state->tracking) return 0;
      // A release outside the client area cancels the click.
      bool clicked = RectangleContains(ClientOf(window), PointOf(value));
      // tracking is cleared before ReleaseCapture, so a capture-changed message arising from it
      // finds nothing to undo.
      state->tracking = false;
      state->pressed = false;
      ReleaseCapture();
      InvalidateRectangle(window, nullptr, false);
      if (clicked) ClickButton(window, state);
      return 0;
    }
    // When the capture is taken away mid-press, tracking ends without a click.
    case kMessageCaptureChanged:
      if (state->tracking) {
        state->tracking = false;
        state->pressed = false;
        InvalidateRectangle(window, nullptr, false);
      }
      return 0;
    case kMessageKeyDown:
      if (word == kKeySpace || word == kKeyReturn) {
        if (!groupBox) ClickButton(window, state);
      } else if (word == kKeyEscape) {
        // Escape sends the parent kCommandCancel in place of a click.
        WindowHandle parent = GetParentWindow(window);
        if (parent) {
          SendWindowMessage(parent, kMessageCommand, MakeWordParameter(kCommandCancel, 0), 0);
        }
      }
      return 0;
    case kMessageButtonGetCheck:
      return state->check;
    case kMessageButtonSetCheck:
      if (state->check != static_cast<uint32_t>(word)) {
        state->check =
            static_cast<uint32_t>(word) > kIndeterminate ? kChecked : static_cast<uint32_t>(word);
        InvalidateRectangle(window, nullptr, false);
      }
      return 0;
    case kMessageButtonGetState:
      // The check value is in the low bits, with 0x4 added while pressed and 0x8 while focused.
      return static_cast<MessageResult>(state->check | (state->pressed ? 0x4 : 0) |
                                        (GetFocus() == window ? 0x8 : 0));
    case kMessageButtonSetState:
      if (state->pressed != (word != 0)) {
        state->pressed = word != 0;
        InvalidateRectangle(window, nullptr, false);
      }
      return 0;
    case kMessageButtonSetStyle:
      // Replaces only the low 16 bits of the style and keeps the upper half.
      SetWindowStyle(window, (GetWindowStyle(window) & ~0xFFFFu) | (word & 0xFFFF));
      if (value) InvalidateRectangle(window, nullptr, false);
      return 0;
    case kMessageButtonClick:
      if (IsWindowEnabled(window)) ClickButton(window, state);
      return 0;
    case kMessageGetDialogCode:
      return 0;
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

// --- Static texts -----------------------------------------------------------

void PaintStatic(WindowHandle window, DeviceContext* dc, const ControlState* state) {
  Rect client = ClientOf(window);
  FillRectangle(dc, client, kColorFace);
  uint32_t style = GetWindowStyle(window);
  uint32_t flags = kTextWordBreak;
  // The alignment comes from the style's low five bits; any value other than centre or right is
  // drawn left-aligned.
  switch (style & 0x1F) {
    case kStaticCenter:
      flags |= kTextCenter;
      break;
    case kStaticRight:
      flags |= kTextRight;
      break;
    default:
      break;
  }
  if (style & kStaticNoPrefix) flags |= kTextNoPrefix;
  DrawLabel(dc, window, state, client, flags, kColorWindowText);
}

MessageResult StaticProcedure(WindowHandle window, uint32_t message, MessageWord word,
                              MessageLong value) {
  ControlState* state = StateOf(window);
  MessageResult result = 0;
  if (CommonMessage(window, state, message, word, value, &result)) return result;
  // Everything but painting and the shared messages goes to the default procedure, so a static
  // text does nothing of its own with the mouse or keys.
  if (message != kMessagePaint) return DefaultWindowProcedure(window, message, word, value);
  Paint(window, state, PaintStatic);
  return 0;
}

// --- Lists ------------------------------------------------------------------

// The entries shared by list boxes, combo boxes and drop-down lists.

int32_t ItemHeight(const ControlState* state) {
  // A row is the font's line plus 3 pixels of spacing.
  return LineHeight(state) + 3;
}

// The list messages; the combo box's numbers are mapped to these first.
bool ListMessage(ControlState* state, uint32_t message, MessageWord word, MessageLong value,
                 MessageResult* result) {
  int32_t count = static_cast<int32_t>(state->items.size());
  // The index is read from the word parameter for every message, even those that ignore it. valid
  // covers 0 to count - 1.
  int32_t index = static_cast<int32_t>(static_cast<intptr_t>(word));
  bool valid = index >= 0 && index < count;
  switch (message) {
    case kMessageListAddString: {
      const char16_t* text = reinterpret_cast<const char16_t*>(value);
      state->items.push_back({text ? std::u16string(text) : std::u16string(), 0});
      *result = count;
      return true;
    }
    case kMessageListResetContent:
      state->items.clear();
      state->selection = -1;
      state->top = 0;
      *result = 0;
      return true;
    case kMessageListSetSelection:
      // An index out of range, -1 included, clears the selection and answers kListError.
      state->selection = valid ? index : -1;
      *result = valid ? index : kListError;
      return true;
    case kMessageListGetSelection:
      *result = state->selection;
      return true;
    case kMessageListGetCount:
      *result = count;
      return true;
    case kMessageListGetItemData:
      *result = valid ? state->items[static_cast<size_t>(index)].data : kListError;
      return true;
    case kMessageListSetItemData:
      if (valid) state->items[static_cast<size_t>(index)].data = value;
      *result = valid ? 0 : kListError;
      return true;
    case kMessageListGetTextLength:
      *result =
          valid ? static_cast<MessageResult>(state->items[static_cast<size_t>(index)].text.size())
                : kListError;
      return true;
    case kMessageListGetText: {
      char16_t* buffer = reinterpret_cast<char16_t*>(value);
      if (!valid || !buffer) {
        *result = kListError;
        return true;
      }
      const std::u16string& text = state->items[static_cast<size_t>(index)].text;
      // No length is passed, so the caller's buffer must hold the text's size plus one unit for
      // the terminator.
      std::copy(text.begin(), text.end(), buffer);
      buffer[text.size()] = 0;
      *result = static_cast<MessageResult>(text.size());
      return true;
    }
    default:
      return false;
  }
}

// 0 marks a message that is not a combo list message; the procedure's if test reads it as false.
uint32_t ComboToList(uint32_t message) {
  switch (message) {
    case kMessageComboAddString:
      return kMessageListAddString;
    case kMessageComboGetCount:
      return kMessageListGetCount;
    case kMessageComboGetSelection:
      return kMessageListGetSelection;
    case kMessageComboResetContent:
      return kMessageListResetContent;
    case kMessageComboSetSelection:
      return kMessageListSetSelection;
    case kMessageComboGetItemData:
      return kMessageListGetItemData;
    case kMessageComboSetItemData:
      return kMessageListSetItemData;
    case kMessageComboGetItemText:
      return kMessageListGetText;
    case kMessageComboGetItemTextLength:
      return kMessageListGetTextLength;
    default:
      return 0;
  }
}

// Draws the entries from first on, starting at top, inside area.
void PaintItems(DeviceContext* dc, const ControlState* state, const Rect& area, int32_t first,
                int32_t highlighted, bool enabled) {
  int32_t height = ItemHeight(state);
  Font* previous = SelectFont(dc, FontOf(state));
  SetBackgroundMode(dc, kBackgroundTransparent);
  int32_t y = area.top;
  for (int32_t i = first; i < static_cast<int32_t>(state->items.size()) && y < area.bottom;
       ++i, y += height) {
    // The last visible row is cut off at area.bottom, but its text rectangle keeps the full
    // height, so the text sits where it would in a whole row.
    Rect row{area.left, y, area.right, std::min(y + height, area.bottom)};
    bool selected = i == highlighted;
    // The highlight is shadow-coloured when the control is disabled.
    if (selected) FillRectangle(dc, row, enabled ? kColorSelection : kColorShadow);
    SetTextColor(dc, !enabled ? kColorGrayText : selected ? kColorSelectionText : kColorWindowText);
    Rect text{row.left + 3, row.top, row.right - 2, row.top + height};
    const std::u16string& label = state->items[static_cast<size_t>(i)].text;
    DrawText(dc, label.c_str(), static_cast<int32_t>(label.size()), &text,
             kTextLeft | kTextVerticalCenter | kTextSingleLine | kTextNoPrefix);
  }
  SelectFont(dc, previous);
}

// --- List boxes -------------------------------------------------------------

int32_t VisibleRows(WindowHandle window, const ControlState* state) {
  // The sunken edge takes 2 pixels at the top and 2 at the bottom. The answer is at least 1, so a
  // tiny box still scrolls to the selection.
  return std::max(1, (ClientOf(window).Height() - 4) / ItemHeight(state));
}

void ScrollToSelection(WindowHandle window, ControlState* state) {
  if (state->selection < 0) return;
  int32_t rows = VisibleRows(window, state);
  if (state->selection < state->top) state->top = state->selection;
  // Example: 5 rows, top 0 and selection 7 give top = 7 - 5 + 1 = 3, which shows entries 3 to 7.
  if (state->selection >= state->top + rows) state->top = state->selection - rows + 1;
}

void ChooseListEntry(WindowHandle window, ControlState* state, int32_t index) {
  // Choosing the entry already selected sends no notification.
  if (index == state->selection) return;
  state->selection = index;
  ScrollToSelection(window, state);
  InvalidateRectangle(window, nullptr, false);
  Notify(window, kNotifySelectionChange);
}

// A sunken well holding the entries from the first one shown.
void PaintListBox(WindowHandle window, DeviceContext* dc, const ControlState* state) {
  Rect client = ClientOf(window);
  bool enabled = IsWindowEnabled(window);
  FillRectangle(dc, InsetRectangle(client, 2), enabled ? kColorWindow : kColorFace);
  DrawSunkenEdge(dc, client);
  Rect inside = InsetRectangle(client, 2);
  IntersectClipRectangle(dc, inside);
  PaintItems(dc, state, inside, state->top, state->selection, enabled);
}

MessageResult ListBoxProcedure(WindowHandle window, uint32_t message, MessageWord word,
                               MessageLong value) {
  ControlState* state = StateOf(window);
  MessageResult result = 0;
  if (CommonMessage(window, state, message, word, value, &result)) return result;
  if (!state) return DefaultWindowProcedure(window, message, word, value);
  if (ListMessage(state, message, word, value, &result)) {
    // Messages that can change the entries or the selection scroll and repaint; pure queries leave
    // the box as it is.
    if (message != kMessageListGetSelection && message != kMessageListGetCount &&
        message != kMessageListGetItemData && message != kMessageListGetText &&
        message != kMessageListGetTextLength) {
      ScrollToSelection(window, state);
      InvalidateRectangle(window, nullptr, false);
    }
    return result;
  }
  switch (message) {
    case kMessagePaint:
      Paint(window, state, PaintListBox);
      return 0;
    case kMessageLeftButtonDown: {
      if (GetFocus() != window) SetFocus(window);
      Point point = PointOf(value);
      // The row is counted from below the 2-pixel edge. A y of 0 or 1 would truncate to row 0, so
      // the edge is excluded by the y >= 2 test, as are clicks below the last entry.
      int32_t index = state->top + (point.y - 2) / ItemHeight(state);
      if (point.y >= 2 && index < static_cast<int32_t>(state->items.size())) {
        ChooseListEntry(window, state, index);
      }
      return 0;
    }
    case kMessageKeyDown: {
      int32_t count = static_cast<int32_t>(state->items.size());
      if (count == 0) return 0;
      // With no selection (-1), both Up and Down choose entry 0: max(0, -2) = 0 and min(count - 1,
      // 0) = 0.
      if (word == kKeyUp) ChooseListEntry(window, state, std::max(0, state->selection - 1));
      if (word == kKeyDown)
        ChooseListEntry(window, state, std::min(count - 1, state->selection + 1));
      return 0;
    }
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

// --- Combo boxes ------------------------------------------------------------

int32_t FieldHeight(const ControlState* state) {
  // The field is one row plus 5 pixels for its edges.
  return ItemHeight(state) + 5;
}

void CloseDropList(WindowHandle combo, ControlState* state) {
  WindowHandle list = state->dropList;
  if (!list) return;
  // dropList is cleared before the destroy, so the list's capture-changed handler, which compares
  // it with itself, does nothing.
  state->dropList = {};
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  InvalidateRectangle(combo, nullptr, false);
}

void OpenDropList(WindowHandle combo, ControlState* state) {
  // Nothing opens for an empty combo box or while a list is already open.
  if (state->dropList || state->items.empty()) return;
  Rect screen;
  if (!GetWindowRectangle(combo, &screen)) return;
  int32_t rows =
      std::min<int32_t>(static_cast<int32_t>(state->items.size()), kDropListMaximumItems);
  // The 2 extra pixels are the list's 1-pixel frame at the top and bottom.
  int32_t height = rows * ItemHeight(state) + 2;
  WindowHandle owner = combo;
  while (GetParentWindow(owner)) owner = GetParentWindow(owner);
  WindowHandle list = CreateWindowOfClass(kDropListClassName, u"", kStylePopup, screen.left,
                                          screen.bottom, screen.Width(), height, owner, 0, nullptr);
  if (!list) return;
  // CreateWindowOfClass has delivered kMessageCreate through CommonMessage, which gave the list
  // its own state.
  ControlState* listState = StateOf(list);
  listState->combo = combo;
  listState->font = state->font;
  // The list gets its own copy of the entries and reports back only an index, so entries changed
  // while the list is open don't show in it.
  listState->items = state->items;
  listState->selection = state->selection;
  listState->hover = state->selection;
  // Starts high enough for the selection to sit on the last row: selection 10 with 8 rows gives
  // top 3.
  listState->top = std::max(0, state->selection - rows + 1);
  state->dropList = list;
  // Shown without activation, so the focus stays on the combo box. The capture then sends every
  // mouse event to the list, presses outside it included.
  ShowWindow(list, kShowNoActivate);
  SetCapture(list);
  InvalidateRectangle(combo, nullptr, false);
}

void ChooseComboEntry(WindowHandle combo, ControlState* state, int32_t index) {
  if (index == state->selection) return;
  state->selection = index;
  InvalidateRectangle(combo, nullptr, false);
  Notify(combo, kNotifySelectionChange);
}

void FitComboHeight(WindowHandle window, const ControlState* state) {
  Rect rect;
  // Keeps the height at FieldHeight. The window's screen corner is turned into the parent's client
  // coordinates because MoveWindow takes those.
  if (!GetWindowRectangle(window, &rect)) return;
  Point origin{rect.left, rect.top};
  WindowHandle parent = GetParentWindow(window);
  if (parent) ScreenToClient(parent, &origin);
  if (rect.Height() != FieldHeight(state)) {
    MoveWindow(window, origin.x, origin.y, rect.Width(), FieldHeight(state));
  }
}

// The chosen entry in a sunken field, with the arrow button on the right,
// pushed in while the list is open.
void PaintComboBox(WindowHandle window, DeviceContext* dc, const ControlState* state) {
  Rect client = ClientOf(window);
  bool enabled = IsWindowEnabled(window);
  Rect field = InsetRectangle(client, 2);
  FillRectangle(dc, field, enabled ? kColorWindow : kColorFace);
  DrawSunkenEdge(dc, client);
  Rect arrow{field.right - kComboArrowWidth, field.top, field.right, field.bottom};
  FillRectangle(dc, arrow, kColorFace);
  if (state->dropList) {
    DrawFrame(dc, arrow, kColorShadow, kColorShadow);
  } else {
    DrawRaisedEdge(dc, arrow);
  }
  int32_t cx = (arrow.left + arrow.right) / 2;
  int32_t cy = (arrow.top + arrow.bottom) / 2 - 1;
  Color mark = enabled ? kColorWindowText : kColorGrayText;
  for (int32_t row = 0; row < 4; ++row) {
    FillRectangle(dc, Rect{cx - 3 + row, cy + row, cx + 4 - row, cy + row + 1}, mark);
  }
  if (state->selection >= 0) {
    Rect text{field.left, field.top, arrow.left, field.bottom};
    bool focused = GetFocus() == window;
    // A one-entry state holding the chosen item lets PaintItems draw the field. The entry is
    // highlighted only while the combo box has the focus.
    ControlState shown;
    shown.font = state->font;
    shown.items.push_back(state->items[static_cast<size_t>(state->selection)]);
    Rect row = InsetRectangle(text, 1);
    PaintItems(dc, &shown, row, 0, focused ? 0 : -1, enabled);
  }
}

MessageResult ComboBoxProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                MessageLong value) {
  ControlState* state = StateOf(window);
  MessageResult result = 0;
  if (CommonMessage(window, state, message, word, value, &result)) {
    if (message == kMessageCreate || message == kMessageSetFont)
      FitComboHeight(window, StateOf(window));
    return result;
  }
  if (!state) return DefaultWindowProcedure(window, message, word, value);
  if (uint32_t list = ComboToList(message)) {
    ListMessage(state, list, word, value, &result);
    // Only adds, resets and selection changes repaint; the other item messages change nothing
    // shown.
    if (list == kMessageListSetSelection || list == kMessageListResetContent ||
        list == kMessageListAddString) {
      InvalidateRectangle(window, nullptr, false);
    }
    return result;
  }
  switch (message) {
    case kMessagePaint:
      Paint(window, state, PaintComboBox);
      return 0;
    case kMessageLeftButtonDown:
      if (GetFocus() != window) SetFocus(window);
      // A press toggles the list, though while the list is open its capture normally takes the
      // presses first.
      if (state->dropList) {
        CloseDropList(window, state);
      } else {
        OpenDropList(window, state);
      }
      return 0;
    case kMessageComboShowDropDown:
      if (word) {
        OpenDropList(window, state);
      } else {
        CloseDropList(window, state);
      }
      return 1;
    case kMessageKeyDown: {
      int32_t count = static_cast<int32_t>(state->items.size());
      if (count == 0) return 0;
      // The keys change the selection without opening the list.
      if (word == kKeyUp) ChooseComboEntry(window, state, std::max(0, state->selection - 1));
      if (word == kKeyDown)
        ChooseComboEntry(window, state, std::min(count - 1, state->selection + 1));
      return 0;
    }
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

// --- The drop-down list -----------------------------------------------------

int32_t DropListEntryAt(WindowHandle list, const ControlState* state, Point point) {
  Rect client = ClientOf(list);
  // The 1-pixel frame is excluded, and rows are counted from y 1 just below it.
  if (!RectangleContains(InsetRectangle(client, 1), point)) return -1;
  int32_t index = state->top + (point.y - 1) / ItemHeight(state);
  return index < static_cast<int32_t>(state->items.size()) ? index : -1;
}

// The entries in a dark frame, the one under the mouse highlighted.
void PaintDropList(WindowHandle window, DeviceContext* dc, const ControlState* state) {
  Rect client = ClientOf(window);
  FillRectangle(dc, client, kColorWindow);
  DrawFrame(dc, client, kColorDarkShadow, kColorDarkShadow);
  PaintItems(dc, state, InsetRectangle(client, 1), state->top, state->hover, true);
}

MessageResult DropListProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                MessageLong value) {
  ControlState* state = StateOf(window);
  MessageResult result = 0;
  // kMessageDestroy is kept out of CommonMessage and handled in the switch below.
  if (message != kMessageDestroy && CommonMessage(window, state, message, word, value, &result)) {
    return result;
  }
  if (!state) return DefaultWindowProcedure(window, message, word, value);
  switch (message) {
    case kMessageDestroy:
      SetWindowWord(window, 0, 0);
      delete state;
      return 0;
    case kMessagePaint:
      Paint(window, state, PaintDropList);
      return 0;
    case kMessageMouseMove: {
      int32_t index = DropListEntryAt(window, state, PointOf(value));
      if (index >= 0 && index != state->hover) {
        state->hover = index;
        InvalidateRectangle(window, nullptr, false);
      }
      return 0;
    }
    case kMessageLeftButtonDown:
      // A press outside closes the list without a choice.
      if (DropListEntryAt(window, state, PointOf(value)) < 0) {
        WindowHandle combo = state->combo;
        ControlState* comboState = StateOf(combo);
        // If the combo box no longer has state, the list destroys itself.
        if (comboState) {
          CloseDropList(combo, comboState);
        } else {
          DestroyWindow(window);
        }
      }
      return 0;
    case kMessageLeftButtonUp: {
      int32_t index = DropListEntryAt(window, state, PointOf(value));
      if (index < 0) return 0;
      WindowHandle combo = state->combo;
      ControlState* comboState = StateOf(combo);
      if (!comboState) {
        DestroyWindow(window);
        return 0;
      }
      // The list is closed before the choice is reported. The index is into the copy, which
      // matches the combo box's entries only while those are unchanged.
      CloseDropList(combo, comboState);
      ChooseComboEntry(combo, comboState, index);
      return 0;
    }
    case kMessageCaptureChanged: {
      // Losing the mouse to someone else closes the list.
      ControlState* comboState = StateOf(state->combo);
      // Acts only while the combo box still counts this list as its open one, and CloseDropList
      // clears that first, so a close it started is not handled twice. The close is posted, so the
      // list is not destroyed while it is still handling this message.
      if (comboState && comboState->dropList == window) {
        comboState->dropList = {};
        InvalidateRectangle(state->combo, nullptr, false);
        PostWindowMessage(window, kMessageClose, 0, 0);
      }
      return 0;
    }
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

}  // namespace

// --- Placeholders and registration ------------------------------------------

MessageResult PlaceholderControlProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                          MessageLong value) {
  if (message == kMessagePaint) {
    // Nothing of its own to show: the parent's face shows through.
    PaintInfo paint;
    // BeginPaint and EndPaint are still called, with nothing drawn between them.
    if (BeginPaint(window, &paint)) EndPaint(window, &paint);
    return 0;
  }
  return DefaultWindowProcedure(window, message, word, value);
}

void RegisterStandardControls() {
  static std::once_flag once;
  // call_once registers the classes a single time, even when several threads call at once.
  std::call_once(once, [] {
    struct {
      const char16_t* name;
      WindowProcedure procedure;
    } const classes[] = {
        {kButtonClassName, ButtonProcedure},     {kListBoxClassName, ListBoxProcedure},
        {kComboBoxClassName, ComboBoxProcedure}, {kDropListClassName, DropListProcedure},
        {kStaticClassName, StaticProcedure},
    };
    for (const auto& entry : classes) {
      WindowClass description;
      description.name = entry.name;
      description.procedure = entry.procedure;
      // The one window word holds the ControlState pointer.
      description.windowWords = 1;
      description.cursor = 1;
      // The layer registers "Static" itself without drawing: replace it.
      UnregisterWindowClass(entry.name);
      RegisterWindowClass(description);
    }
  });
}
