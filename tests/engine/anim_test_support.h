#pragma once
// Helpers of the animation tests: an engine clock the test moves itself, an
// animated window on the headless backend, plain coloured graphics and the
// trace lines a test provoked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cea_graphic.h"
#include "engine/cea_main.h"
#include "engine/cea_window.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/window.h"

// The engine clock, counting whole milliseconds that the test sets. Each
// reading moves it on by the step, so that a run loop waiting for a deadline
// always gets there, however few messages arrive.
class TestClock {
 public:
  TestClock() {
    Now() = 0;
    Step() = 0;
    SetEngineClockCounter(&Read, 1000);
  }
  ~TestClock() { SetEngineClockCounter(nullptr, 0); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void Set(uint64_t milliseconds) { Now() = milliseconds; }
  void Advance(uint64_t milliseconds) { Now() += milliseconds; }
  void SetStep(uint64_t milliseconds) { Step() = milliseconds; }
  uint64_t Get() const { return Now(); }

 private:
  static uint64_t& Now() {
    static uint64_t now = 0;
    return now;
  }
  static uint64_t& Step() {
    static uint64_t step = 0;
    return step;
  }
  static uint64_t Read() {
    uint64_t now = Now();
    Now() += Step();
    return now;
  }
};

// Collects the debug trace (without line feeds) while it lives.
class CaughtTrace {
 public:
  CaughtTrace() {
    Lines().clear();
    previous_ = SetDebugTraceSink(&Collect);
  }
  ~CaughtTrace() { SetDebugTraceSink(previous_); }
  CaughtTrace(const CaughtTrace&) = delete;
  CaughtTrace& operator=(const CaughtTrace&) = delete;

  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Collect(const char* text) {
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    Lines().push_back(line);
  }
  DebugTraceSink previous_ = nullptr;
};

// The engine on the headless backend, started once for the test program.
inline void StartAnimationEngine() {
  setenv("VORLAN_BACKEND", "headless", 1);
  ASSERT_EQ(InitAnimation(GetProgramResourceModule(), 0), 1);
}

// A top-level animated window of the client size; hidden unless asked, so
// that no platform paint comes between the test's own steps.
inline AnimWindow* MakeAnimWindow(int32_t width, int32_t height, bool visible = false) {
  WindowHandle window = CreateWindowOfClass(kAnimWindowClass, u"test", visible ? kStyleVisible : 0,
                                            0, 0, width, height, {}, 0, nullptr);
  return AnimWindow::FromWindow(window);
}

// A graphic of the display's depth filled with one colour (tag "GRAPHIC").
inline Graphic* MakeSolidGraphic(int32_t width, int32_t height, Color color) {
  Graphic* graphic =
      MEM_NEW(Graphic, "GRAPHIC", width, height, 0, static_cast<PaletteGroup*>(nullptr));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) graphic->SetPixelColor(x, y, color);
  }
  return graphic;
}

// The colours used in pictures: exact in 16-bit 5-5-5 pixels.
constexpr Color kTestRed = MakeColor(248, 0, 0);
constexpr Color kTestGreen = MakeColor(0, 248, 0);
constexpr Color kTestBlue = MakeColor(0, 0, 248);
constexpr Color kTestGrey = MakeColor(128, 128, 128);
constexpr Color kTestBlack = MakeColor(0, 0, 0);
