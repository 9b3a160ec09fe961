/*
 * Keeps one process-wide mask of mouse buttons held down, which every injected mouse message reads
 * and updates. InjectMouse turns a client point into screen coordinates, sets or clears the button
 * of a down or up message, adds Shift and Control from the key state, and hands the result to
 * DeliverMouse. Key injection passes straight to DeliverKey. DispatchPendingMessages drains the
 * calling thread's queue one message at a time.
 */
#include "platform/input.h"

#include <atomic>

#include "platform/screen.h"

namespace {

std::atomic<uint32_t>& MouseButtons() {
  static std::atomic<uint32_t> buttons{0};
  return buttons;
}

uint32_t ButtonOf(uint32_t message) {
  switch (message) {
    case kMessageLeftButtonDown:
    case kMessageLeftButtonUp:
      return kMouseKeyLeft;
    case kMessageRightButtonDown:
    case kMessageRightButtonUp:
      return kMouseKeyRight;
    case kMessageMiddleButtonDown:
    case kMessageMiddleButtonUp:
      return kMouseKeyMiddle;
    default:
      return 0;
  }
}

}  // namespace

bool InjectMouse(WindowHandle window, uint32_t message, int32_t x, int32_t y) {
  Point screen{x, y};
  // A failed conversion returns before the button mask is touched, so a gone window leaves the
  // held buttons as they were.
  if (!ClientToScreen(window, &screen)) return false;
  uint32_t button = ButtonOf(message);
  if (message == kMessageLeftButtonDown || message == kMessageRightButtonDown ||
      message == kMessageMiddleButtonDown) {
    // Left down, then right down, gives 0x0003; a later left up leaves 0x0002.
    MouseButtons() |= button;
  } else if (button) {
    // Only up messages reach here with a non-zero button; moves give 0 and leave the mask alone.
    MouseButtons() &= ~button;
  }
  // The mask is read after the update, so a down message already carries its own button and an up
  // message no longer does.
  uint32_t keys = MouseButtons();
  if (IsKeyDown(kKeyShift)) keys |= kMouseKeyShift;
  if (IsKeyDown(kKeyControl)) keys |= kMouseKeyControl;
  DeliverMouse(message, screen, keys);
  return true;
}

// The up message is sent only when the down message succeeded.
bool InjectClick(WindowHandle window, int32_t x, int32_t y) {
  return InjectMouse(window, kMessageLeftButtonDown, x, y) &&
         InjectMouse(window, kMessageLeftButtonUp, x, y);
}

void InjectKeyDown(uint32_t virtualKey) {
  DeliverKey(kMessageKeyDown, virtualKey, 1);
}

void InjectKeyUp(uint32_t virtualKey) {
  DeliverKey(kMessageKeyUp, virtualKey, 0xC0000001u);
}

void InjectCharacter(char16_t character) {
  DeliverKey(kMessageCharacter, character, 1);
}

void InjectKey(uint32_t virtualKey, char16_t character) {
  InjectKeyDown(virtualKey);
  if (character) InjectCharacter(character);
  InjectKeyUp(virtualKey);
}

int32_t DispatchPendingMessages() {
  int32_t count = 0;
  Message message;
  // A window that never validates would be painted for ever: give up then.
  while (count < 100000 && PeekNextMessage(&message, false)) {
    // A quit message is peeked but not removed: it stays queued for the caller's own loop and is
    // not counted.
    if (message.message == kMessageQuit) break;
    // This second peek removes the message the first one only looked at.
    PeekNextMessage(&message, true);
    DispatchWindowMessage(message);
    ++count;
  }
  return count;
}
