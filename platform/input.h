#pragma once
// Input made by a program rather than a person: tests and the gallery drive
// windows with it on any backend. Injected input takes the user's path: it
// goes to the window that has captured the mouse, else to the top-most
// visible window under the point (inside its window region; none when the
// point misses every window), as a posted message in that window's client
// coordinates. Disabled windows get none. The calling thread's messages
// still have to be dispatched.

#include <cstdint>

#include "platform/input_state.h"
#include "platform/window.h"

// A mouse message (move, button down or up) at a point in the window's
// client coordinates; the message may reach another window (one on top, a
// child, the captured one). False when the window is gone.
bool InjectMouse(WindowHandle window, uint32_t message, int32_t x, int32_t y);
// Left button down and up at one client point.
bool InjectClick(WindowHandle window, int32_t x, int32_t y);

// A key press to the focused window (else the active one): key down, the
// character (when not 0) and key up. Shift and Control stay down between
// InjectKeyDown and InjectKeyUp of those keys.
void InjectKey(uint32_t virtualKey, char16_t character);
void InjectKeyDown(uint32_t virtualKey);
void InjectKeyUp(uint32_t virtualKey);
void InjectCharacter(char16_t character);

// Dispatches the calling thread's waiting messages (paint included) until
// none is left; answers how many ran. A test's way of letting input land.
int32_t DispatchPendingMessages();
