#pragma once
// The input as the layer has seen it: which keys are down and where the mouse
// is, and the numbers the system gives keys and the mouse keys. The state
// follows every key and mouse message the layer routes, from the desktop or
// injected (input.h), before any window has taken it.

#include <cstdint>

#include "platform/geometry.h"

// The word parameter of mouse messages: which buttons and keys are down.
constexpr uint32_t kMouseKeyLeft = 0x0001;
constexpr uint32_t kMouseKeyRight = 0x0002;
constexpr uint32_t kMouseKeyShift = 0x0004;
constexpr uint32_t kMouseKeyControl = 0x0008;
constexpr uint32_t kMouseKeyMiddle = 0x0010;

// Virtual-key numbers of the keys the programs look at.
constexpr uint32_t kKeyBackspace = 8;
constexpr uint32_t kKeyTab = 9;
constexpr uint32_t kKeyReturn = 13;
constexpr uint32_t kKeyShift = 16;
constexpr uint32_t kKeyControl = 17;
constexpr uint32_t kKeyEscape = 27;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyPageUp = 33;
constexpr uint32_t kKeyPageDown = 34;
constexpr uint32_t kKeyEnd = 35;
constexpr uint32_t kKeyHome = 36;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kKeyInsert = 45;
constexpr uint32_t kKeyDelete = 46;

// Whether a key is down now, as the key messages so far say.
bool IsKeyDown(uint32_t virtualKey);
// Where the mouse is on the screen, as the last mouse message said; (0, 0)
// before the first.
Point GetCursorPosition();
