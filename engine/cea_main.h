#pragma once
// The engine's start-up, its clock and the display as the engine sees it.
//
// InitAnimation runs once per process: it registers the animated window's two
// classes, starts the engine clock and describes the display. The DISPLAY
// record holds the screen's size, the depth graphics are made in when they
// ask for depth 0 (the platform's, or 8 when the program asks for 8-bit
// operation) and the PaletteGroup whose palette the windows show on a
// palette display. It lives to the end of the process; a graphic made before
// the engine starts makes it from the platform alone.
//
// EngineClock counts milliseconds from the platform's performance counter.
// Each reading adds the counts since the previous one, converted to
// milliseconds; the fraction of a millisecond left over is carried to the
// next reading rather than dropped, or else readings closer together than a
// millisecond (a flood of mouse moves during a drag) would add nothing and
// the frame loop would fall slowly behind real time.

#include <cstdint>

#include "platform/resource.h"
#include "platform/window.h"

class PaletteGroup;

struct DISPLAY {
  int32_t screenWidth;
  int32_t screenHeight;
  int32_t depth;               // the platform's bits per pixel, or 8 when asked for 8-bit operation
  PaletteGroup* paletteGroup;  // null until a group is made the display's
};

// Flags of InitAnimation.
constexpr uint32_t kAnimationUse8Bits = 0x0001;

// Registers "AnimWindow" and "AnimWindowNoCursor", starts the clock and makes
// the display record. 0 when a class cannot be registered; after a success,
// later calls answer 1 at once.
int32_t InitAnimation(ResourceModule module, uint32_t flags);

// Milliseconds of the engine clock; compare readings by subtracting them.
uint32_t EngineClock();

// The counter EngineClock reads and its counts per second. Tests install a
// counter of their own; null (or a frequency of 0) puts the platform's
// performance counter back. Either restarts the clock at 0 with no carried
// fraction.
using EngineClockCounter = uint64_t (*)();
void SetEngineClockCounter(EngineClockCounter counter, uint64_t frequency);

// The record, made at the first call from the platform's screen and depth.
DISPLAY* GetDisplay();

// Makes group the display's group (null for none); when that is a change,
// every animated window rebuilds its buffers in the new palette (and its
// owner repaints the background) and the hook, if any, is called.
void SetDisplayPaletteGroup(PaletteGroup* group);
using DisplayPaletteHook = void (*)();
// Answers the hook installed before.
DisplayPaletteHook SetDisplayPaletteHook(DisplayPaletteHook hook);

// Runs the calling thread's messages until the window is gone, as the
// engine's debugging windows do; a quit met meanwhile is passed on to the
// loop outside.
void RunUntilWindowCloses(WindowHandle window);

// Runs the calling thread's messages until the window is gone, as the
// engine's debugging windows do; a quit met meanwhile is passed on to the
// loop outside.
void RunUntilWindowCloses(WindowHandle window);
