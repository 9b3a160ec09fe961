/*
 * Shows a modal message box with an optional drawn icon, word-wrapped text and a row of buttons,
 * then runs its own message loop until a button, Escape or the close box gives an answer.
 * RunMessageBox keeps a BoxState on its stack and hands its address to the box through window word
 * 0. BoxProcedure reads that state back to paint and to handle commands, and Finish records the
 * answer and wakes the loop. The owner is disabled while the box is up, and a quit the loop takes
 * is posted again afterwards. When no observer is set and the screen is not interactive, the box
 * is only traced and its first button is the answer.
 */
#include "platform/messagebox.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/drawing.h"
#include "platform/encoding.h"
#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/screen.h"
#include "platform/trace.h"

namespace {

const char16_t kMessageBoxClassName[] = u"MessageBoxWindow";

constexpr int32_t kMargin = 12;
constexpr int32_t kIconSize = 32;
constexpr int32_t kTextWidth = 360;
constexpr int32_t kButtonWidth = 75;
constexpr int32_t kButtonHeight = 23;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kMinimumWidth = 200;

// Read with acquire ordering in RunMessageBox. When it is set, the box is shown even on a
// non-interactive screen, painted at once and handed to the observer before the loop starts.
std::atomic<MessageBoxObserver> g_observer{nullptr};

struct ButtonSpec {
  uint16_t id;
  const char16_t* label;
};

// Buttons come in left-to-right order for the type's button bits, and any other value gives a lone
// OK. The first entry becomes the default push button and is also the answer given when no box is
// shown.
std::vector<ButtonSpec> ButtonsOf(uint32_t type) {
  switch (type & kMessageBoxButtonMask) {
    case kMessageBoxOkCancel:
      return {{kCommandOk, u"OK"}, {kCommandCancel, u"Cancel"}};
    case kMessageBoxAbortRetryIgnore:
      return {{kCommandAbort, u"&Abort"}, {kCommandRetry, u"&Retry"}, {kCommandIgnore, u"&Ignore"}};
    case kMessageBoxYesNoCancel:
      return {{kCommandYes, u"&Yes"}, {kCommandNo, u"&No"}, {kCommandCancel, u"Cancel"}};
    case kMessageBoxYesNo:
      return {{kCommandYes, u"&Yes"}, {kCommandNo, u"&No"}};
    case kMessageBoxRetryCancel:
      return {{kCommandRetry, u"&Retry"}, {kCommandCancel, u"Cancel"}};
    default:
      return {{kCommandOk, u"OK"}};
  }
}

// What the close box and Escape answer: Cancel when there is one, OK when
// it stands alone, otherwise nothing (the box stays).
int32_t CloseAnswer(uint32_t type) {
  // For example, YesNoCancel answers Cancel, and Ok answers OK. YesNo answers 0, so closing that
  // box does nothing.
  for (const ButtonSpec& button : ButtonsOf(type)) {
    if (button.id == kCommandCancel) return kCommandCancel;
  }
  return (type & kMessageBoxButtonMask) == kMessageBoxOk ? kCommandOk : 0;
}

// textRect is in client coordinates. stripTop is the y where the button strip begins. answer stays
// 0 until Finish sets it.
struct BoxState {
  uint32_t type = 0;
  std::u16string text;
  Rect textRect;
  int32_t stripTop = 0;
  Font* font = nullptr;
  Font* iconFont = nullptr;
  int32_t answer = 0;
  bool ended = false;
};

// This is null whenever word 0 holds 0, as it does again just before the box is destroyed. The
// procedure then falls back to the default handling.
BoxState* StateOf(WindowHandle box) {
  return reinterpret_cast<BoxState*>(GetWindowWord(box, 0));
}

// An answer of 0 is ignored, so a box without a usable close answer stays open, and only the first
// answer counts. The null message makes GetNextMessage return so the loop checks ended again.
void Finish(WindowHandle box, BoxState* state, int32_t answer) {
  if (answer == 0 || state->ended) return;
  state->answer = answer;
  state->ended = true;
  PostWindowMessage(box, kMessageNull, 0, 0);
}

void DrawIcon(DeviceContext* dc, const BoxState* state, int32_t left, int32_t top) {
  uint32_t icon = state->type & kMessageBoxIconMask;
  Rect box{left, top, left + kIconSize, top + kIconSize};
  auto circle = [](double x, double y) {
    double dx = x - 16.0, dy = y - 16.0;
    return dx * dx + dy * dy <= 15.5 * 15.5;
  };
  const char16_t* glyph = nullptr;
  Color glyphColor = kColorHighlight;
  switch (icon) {
    case kMessageBoxIconStop:
      DrawShape(dc, box, MakeColor(0xD0, 0x30, 0x28), circle);
      DrawShape(dc, box, kColorHighlight, [](double x, double y) {
        return NearSegment(x, y, 10.5, 10.5, 21.5, 21.5, 2.0) ||
               NearSegment(x, y, 21.5, 10.5, 10.5, 21.5, 2.0);
      });
      return;
    case kMessageBoxIconQuestion:
      DrawShape(dc, box, MakeColor(0x30, 0x70, 0xD0), circle);
      glyph = u"?";
      break;
    case kMessageBoxIconWarning:
      DrawShape(dc, box, MakeColor(0xF0, 0xC0, 0x20), [](double x, double y) {
        // A triangle with its point up: inside all three edges.
        auto side = [](double ax, double ay, double bx, double by, double px, double py) {
          // This cross product is non-negative on one side of the edge from a to b. A point lies
          // inside when all three edges agree.
          return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        };
        return side(16, 1.5, 31, 29.5, x, y) >= 0 && side(31, 29.5, 1, 29.5, x, y) >= 0 &&
               side(1, 29.5, 16, 1.5, x, y) >= 0;
      });
      glyph = u"!";
      glyphColor = kColorWindowText;
      // The glyph's centre moves 2.5 pixels lower, toward the wide base of the triangle.
      box.top += 5;
      break;
    default:
      DrawShape(dc, box, MakeColor(0x30, 0x70, 0xD0), circle);
      glyph = u"i";
      break;
  }
  Font* previous = SelectFont(dc, state->iconFont);
  SetBackgroundMode(dc, kBackgroundTransparent);
  SetTextColor(dc, glyphColor);
  DrawText(dc, glyph, 1, &box, kTextCenter | kTextVerticalCenter | kTextSingleLine | kTextNoPrefix);
  SelectFont(dc, previous);
}

void PaintBox(WindowHandle box, BoxState* state) {
  PaintInfo paint;
  DeviceContext* dc = BeginPaint(box, &paint);
  if (!dc) return;
  Rect client;
  GetClientRectangle(box, &client);
  // The text area above stripTop is filled with the window colour and the strip below with the
  // face colour, with a one-pixel shadow line on the strip's top edge.
  FillRectangle(dc, Rect{0, 0, client.right, state->stripTop}, kColorWindow);
  FillRectangle(dc, Rect{0, state->stripTop, client.right, client.bottom}, kColorFace);
  FillRectangle(dc, Rect{0, state->stripTop, client.right, state->stripTop + 1}, kColorShadow);
  if (state->type & kMessageBoxIconMask) DrawIcon(dc, state, kMargin, kMargin);
  Font* previous = SelectFont(dc, state->font);
  SetBackgroundMode(dc, kBackgroundTransparent);
  SetTextColor(dc, kColorWindowText);
  Rect text = state->textRect;
  DrawText(dc, state->text.c_str(), static_cast<int32_t>(state->text.size()), &text,
           kTextWordBreak | kTextNoPrefix);
  SelectFont(dc, previous);
  EndPaint(box, &paint);
}

MessageResult BoxProcedure(WindowHandle box, uint32_t message, MessageWord word,
                           MessageLong value) {
  BoxState* state = StateOf(box);
  if (!state) return DefaultWindowProcedure(box, message, word, value);
  switch (message) {
    case kMessagePaint:
      PaintBox(box, state);
      return 0;
    case kMessageEraseBackground:
      // The background is reported as erased because PaintBox fills the whole client area itself.
      return 1;
    case kMessageCommand: {
      uint16_t id = LowWord(word);
      bool isButton = false;
      // Only the ids of this type's buttons end the box with their own id. A Cancel command on a
      // box without a Cancel button maps through CloseAnswer instead.
      for (const ButtonSpec& button : ButtonsOf(state->type)) isButton |= button.id == id;
      if (isButton) {
        Finish(box, state, id);
      } else if (id == kCommandCancel) {
        Finish(box, state, CloseAnswer(state->type));  // Escape on a box without Cancel
      }
      return 0;
    }
    case kMessageClose:
      Finish(box, state, CloseAnswer(state->type));
      return 0;
    default:
      return DefaultWindowProcedure(box, message, word, value);
  }
}

void EnsureBoxClass() {
  static std::once_flag once;
  // The class is registered once per process. The standard controls come first because the box
  // creates children of kButtonClassName.
  std::call_once(once, [] {
    RegisterStandardControls();
    WindowClass description;
    description.name = kMessageBoxClassName;
    description.procedure = BoxProcedure;
    description.windowWords = 1;
    description.cursor = 1;
    RegisterWindowClass(description);
  });
}

// Paints a window and its children now, so that an observer sees the box.
void PaintNow(WindowHandle window) {
  UpdateWindow(window);
  // Children are painted depth first, after their parent.
  for (WindowHandle child = GetFirstChild(window); child; child = GetNextSibling(child)) {
    PaintNow(child);
  }
}

}  // namespace

int32_t RunMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                      uint32_t type) {
  // Null text becomes empty, and a null caption becomes "Error".
  std::u16string body = text ? text : u"";
  std::u16string title = caption ? caption : u"Error";
  std::vector<ButtonSpec> buttons = ButtonsOf(type);
  MessageBoxObserver observer = g_observer.load(std::memory_order_acquire);
  if (!observer && !GetScreenBackend()->IsInteractive()) {
    std::string line = "Message box \"" + Utf16ToUtf8(title) + "\": " + Utf16ToUtf8(body) + "\n";
    WriteTrace(line.c_str());
    return buttons.front().id;
  }
  EnsureBoxClass();

  BoxState state;
  state.type = type;
  state.text = body;
  state.font = GetDefaultGuiFont();
  FontDescription iconFace;
  iconFace.size = -24;
  iconFace.weight = kFontWeightBold;
  iconFace.face = "DejaVu Sans";
  state.iconFont = CreateFont(iconFace);
  // The system font is the fallback. The later deletions compare against GetSystemFont, so that
  // shared font is never deleted.
  if (!state.iconFont) state.iconFont = GetSystemFont();

  // Lay the box out around its text.
  bool hasIcon = (type & kMessageBoxIconMask) != 0;
  // Worked example: with an icon, text starts at 12 + 32 + 12 = 56. Text 16 pixels high gives
  // textTop = 12 + (32 - 16) / 2 = 20. Then contentBottom = max(36, 44) = 44, stripTop = 56,
  // buttonTop = 66 and height = 99. Two buttons give buttonsWidth = 158, so width = max(68 + text
  // width, 182, 200).
  int32_t textLeft = kMargin + (hasIcon ? kIconSize + kMargin : 0);
  Rect measured{0, 0, kTextWidth, 0};
  CalculateTextRectangle(state.font, body.c_str(), static_cast<int32_t>(body.size()), &measured,
                         kTextWordBreak | kTextNoPrefix);
  int32_t textHeight = measured.Height();
  int32_t textTop =
      kMargin + (hasIcon && textHeight < kIconSize ? (kIconSize - textHeight) / 2 : 0);
  state.textRect = Rect{textLeft, textTop, textLeft + measured.Width(), textTop + textHeight};
  int32_t count = static_cast<int32_t>(buttons.size());
  int32_t buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  int32_t width =
      std::max({state.textRect.right + kMargin, buttonsWidth + 2 * kMargin, kMinimumWidth});
  int32_t contentBottom = std::max(state.textRect.bottom, hasIcon ? kMargin + kIconSize : 0);
  state.stripTop = contentBottom + kMargin;
  int32_t buttonTop = state.stripTop + 10;
  int32_t height = buttonTop + kButtonHeight + 10;

  // The box is centred on the owner's window rectangle when it can be read, and otherwise on the
  // work area.
  Rect area = GetScreenBackend()->GetWorkArea();
  Rect ownerRect;
  if (owner && GetWindowRectangle(owner, &ownerRect)) area = ownerRect;
  int32_t x = area.left + (area.Width() - width) / 2;
  int32_t y = area.top + (area.Height() - height) / 2;

  // An owner that was already disabled is left alone, so it stays disabled afterwards.
  bool ownerDisabled = false;
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, false);
    ownerDisabled = true;
  }
  WindowHandle box = CreateWindowOfClass(kMessageBoxClassName, title.c_str(),
                                         kStylePopup | kStyleCaption | kStyleSystemMenu, x, y,
                                         width, height, owner, 0, nullptr);
  // This failure path undoes the owner and font changes and answers 0.
  if (!box) {
    if (ownerDisabled) EnableWindow(owner, true);
    if (state.iconFont != GetSystemFont()) DeleteFont(state.iconFont);
    WriteTrace("RunMessageBox could not create the box\n");
    return 0;
  }
  // The state's address is published only after creation. The box is destroyed before this frame
  // returns whenever it still exists.
  SetWindowWord(box, 0, reinterpret_cast<intptr_t>(&state));
  // Buttons are right-aligned, so the last one ends kMargin pixels from the box's right edge.
  int32_t buttonLeft = width - kMargin - buttonsWidth;
  WindowHandle first;
  for (int32_t i = 0; i < count; ++i) {
    // The first button is the default push button and starts the tab group; it also receives the
    // focus below.
    uint32_t style = kStyleChild | kStyleVisible | kStyleTabStop |
                     (i == 0 ? kButtonDefaultPush | kStyleGroup : kButtonPush);
    WindowHandle button =
        CreateWindowOfClass(kButtonClassName, buttons[static_cast<size_t>(i)].label, style,
                            buttonLeft + i * (kButtonWidth + kButtonGap), buttonTop, kButtonWidth,
                            kButtonHeight, box, buttons[static_cast<size_t>(i)].id, nullptr);
    if (button)
      SendWindowMessage(button, kMessageSetFont, reinterpret_cast<MessageWord>(state.font), 0);
    if (i == 0) first = button;
  }
  ShowWindow(box, kShowNormal);
  if (first) SetFocus(first);
  if (observer) {
    PaintNow(box);
    observer(box, type);
  }
  // The loop ends on an answer, on the box being destroyed some other way, or on a quit message,
  // whose exit code arrives in the word parameter.
  bool quit = false;
  int32_t quitCode = 0;
  while (!state.ended && WindowExists(box)) {
    Message message;
    if (!GetNextMessage(&message)) {
      quit = true;
      quitCode = static_cast<int32_t>(message.word);
      break;
    }
    DispatchWindowMessage(message);
  }
  if (ownerDisabled) EnableWindow(owner, true);
  if (WindowExists(box)) {
    // Word 0 is cleared first, so messages the box receives while being destroyed no longer reach
    // the state.
    SetWindowWord(box, 0, 0);
    DestroyWindow(box);
  }
  if (state.iconFont != GetSystemFont()) DeleteFont(state.iconFont);
  // The quit is posted again so the caller's own message loop also ends.
  if (quit) PostQuit(quitCode);
  // The answer is 0 when the box went away or a quit arrived before any answer.
  return state.answer;
}

int32_t RunMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t type) {
  std::u16string wideText = Widen(text);
  // The narrow caption is decoded as Windows-1252, and a null caption becomes "Error".
  std::u16string wideCaption = caption ? Windows1252ToUtf16(caption) : std::u16string(u"Error");
  return RunMessageBox(owner, wideText.c_str(), wideCaption.c_str(), type);
}

MessageBoxObserver SetMessageBoxObserver(MessageBoxObserver observer) {
  // The previous observer is returned, so a caller can put it back later.
  return g_observer.exchange(observer, std::memory_order_acq_rel);
}
