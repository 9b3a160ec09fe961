#pragma once
// The display as the engine sees it: the screen's size, the depth graphics
// are made in when they ask for depth 0, and the PaletteGroup whose palette
// the windows show on a palette display. The record is made once per process
// (by the engine's start-up, or by the first graphic that needs it) and
// lives to the end of the process.

#include <cstdint>

#include "platform/window.h"

class PaletteGroup;

struct DISPLAY {
  int32_t screenWidth;
  int32_t screenHeight;
  int32_t depth;               // the platform's bits per pixel, or 8 when asked for 8-bit operation
  PaletteGroup* paletteGroup;  // null until a group is made the display's
};

// The record, made at the first call from the platform's screen and depth.
DISPLAY* GetDisplay();

// Makes group the display's group (null for none) and, when it changed, calls
// the hook so that the windows rebuild their buffers in the new palette.
void SetDisplayPaletteGroup(PaletteGroup* group);
using DisplayPaletteHook = void (*)();
// Answers the hook installed before.
DisplayPaletteHook SetDisplayPaletteHook(DisplayPaletteHook hook);

// Runs the calling thread's messages until the window is gone, as the
// engine's debugging windows do; a quit met meanwhile is passed on to the
// loop outside.
void RunUntilWindowCloses(WindowHandle window);
