/*
 * Exercises the animation window against a test clock and one global Owner that records every
 * callback the window makes. The fixture starts the engine once per suite. Before each test it
 * resets the owner, builds a 64x48 window, installs OwnerCallback and sets 20 frames a second;
 * TearDown destroys the platform window only if the test has not done so already. Tests drive the
 * window through RunFrame, RunScript, RunFrames and RunToScriptEnd, then compare the events,
 * paints and buffer pixels they see with what was scheduled. Message hooks are free functions
 * sharing file-level state (hookLog, firstAnswer, stallClock, resynchroniseAfterStall) that a test
 * sets before it sends messages.
 */
#include "engine/cea_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "anim_test_support.h"
#include "engine/cea_palette.h"
#include "platform/input.h"
#include "platform/screen.h"

namespace {

// ---------------------------------------------------------------------------
// What the window told its owner.

struct Owner {
  std::vector<int32_t> codes;          // every callback code, in order
  std::vector<intptr_t> events;        // values of code 5, in order
  std::vector<intptr_t> parameters;    // their parameters
  std::vector<int32_t> eventFrames;    // the current frame at each code 5
  // Two neighbouring equal entries mean no paint happened between those events; the falling-behind
  // test counts such pairs.
  std::vector<int32_t> paintsAtEvent;  // paints seen before each code 5
  int32_t paints = 0;
  // Set from the value of the background code, so a test can check it is the window's current
  // background.
  Graphic* background = nullptr;
  Color backgroundColor = kTestGrey;
  // Code 5 answers this unless the value is listed in stopAt.
  std::vector<intptr_t> stopAt;
  // Runs inside the event callback before the stop check, so a test can schedule, post messages or
  // destroy the window from the middle of a frame.
  std::function<void(AnimWindow*, intptr_t)> onEvent;
};
// Global because the window only takes a plain function pointer; SetUp replaces it with a fresh
// Owner for each test.
Owner owner;

// The background case fills with backgroundColor, grey by default, which is why untouched
// front-buffer pixels read kTestGrey. Every code answers 1 except an event whose value is in
// stopAt, which answers 0.
intptr_t OwnerCallback(AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) {
  owner.codes.push_back(code);
  switch (code) {
    case kAnimWindowBackground: {
      owner.background = reinterpret_cast<Graphic*>(value);
      window->FillBackground(owner.backgroundColor);
      break;
    }
    case kAnimWindowPainted:
      ++owner.paints;
      break;
    case kAnimWindowEvent: {
      owner.events.push_back(value);
      owner.parameters.push_back(parameter);
      owner.eventFrames.push_back(window->GetCurrentFrame());
      owner.paintsAtEvent.push_back(owner.paints);
      if (owner.onEvent) owner.onEvent(window, value);
      // The stop is checked after onEvent has run, so a listed value still gets its side effects
      // before the run is told to stop.
      for (intptr_t stop : owner.stopAt) {
        if (stop == value) return 0;
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

int32_t Count(const std::vector<int32_t>& codes, int32_t code) {
  int32_t n = 0;
  for (int32_t c : codes) n += c == code;
  return n;
}

class WindowTest : public ::testing::Test {
 protected:
  // The engine is started once for the whole suite, while each test gets its own window.
  static void SetUpTestSuite() { StartAnimationEngine(); }

  void SetUp() override {
    // The owner is reset before SetCallback, because setting the callback already asks for the
    // background (checked in the resize test).
    owner = Owner{};
    window_ = MakeAnimWindow(64, 48);
    ASSERT_NE(window_, nullptr);
    handle_ = window_->GetWindowHandle();
    window_->SetCallback(OwnerCallback);
    window_->SetFrameRate(20);
  }

  void TearDown() override {
    // Some tests destroy the window themselves, so the handle is checked first to avoid destroying
    // it twice.
    if (WindowExists(handle_)) DestroyWindow(handle_);
  }

  // Moves the current frame to the given one without a paint in between.
  void GoToFrame(int32_t frame) {
    while (window_->GetCurrentFrame() < frame) window_->RunFrame();
    // Clearing codes and paints here makes later counts see only what follows the jump.
    owner.codes.clear();
    owner.paints = 0;
  }

  TestClock clock_;
  AnimWindow* window_ = nullptr;
  WindowHandle handle_;
};

// ---------------------------------------------------------------------------
// The record and the window

TEST_F(WindowTest, TheRecordLivesInTheFirstWindowWordUntilTheWindowGoes) {
  // The window's record pointer is stored in word 0 of the platform window, and FromWindow reads
  // it back.
  EXPECT_EQ(reinterpret_cast<AnimWindow*>(GetWindowWord(handle_, 0)), window_);
  EXPECT_TRUE(window_->IsAlive());
  EXPECT_EQ(AnimWindow::FromWindow(handle_), window_);

  WindowHandle other =
      CreateWindowOfClass(kAnimWindowNoCursorClass, u"", 0, 0, 0, 8, 8, {}, 0, nullptr);
  ASSERT_NE(AnimWindow::FromWindow(other), nullptr);
  EXPECT_NE(AnimWindow::FromWindow(other), window_);
  // Asking about the other window first and then this one must still give this one, so any lookup
  // cache is keyed by the handle asked.
  EXPECT_EQ(AnimWindow::FromWindow(handle_), window_) << "the cache follows the window asked";

  WindowHandle plain = CreateWindowOfClass(kStaticClassName, u"", 0, 0, 0, 8, 8, {}, 0, nullptr);
  // A window of another class has no record, so FromWindow gives null.
  EXPECT_EQ(AnimWindow::FromWindow(plain), nullptr);
  DestroyWindow(plain);

  // The object is left alive on purpose; destroying the window deletes it and reports the
  // destroyed code exactly once.
  auto* object =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, static_cast<AnimObjectCallback>(nullptr), 10);
  (void)object;  // the window deletes it
  DestroyWindow(handle_);
  EXPECT_EQ(Count(owner.codes, kAnimWindowDestroyed), 1);
  EXPECT_EQ(AnimWindow::FromWindow(handle_), nullptr);
  DestroyWindow(other);
}

// The background starts at the client size and the display depth. Shrinking to 40x30 keeps the
// same buffers and asks for no new background, though the client rect follows. Enlarging to 50x60
// rebuilds the buffers, asks the owner once and marks the whole 50x60 area dirty from the
// background.
TEST_F(WindowTest, EnlargingRecreatesTheBuffersAndShrinkingKeepsThem) {
  Graphic* background = window_->GetBackground();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(owner.background, background) << "setting the callback asks for the background";
  EXPECT_EQ(background->GetWidth(), 64);
  EXPECT_EQ(background->GetHeight(), 48);
  EXPECT_EQ(background->GetBitDepth(), GetDisplay()->depth);

  owner.codes.clear();
  MoveWindow(handle_, 0, 0, 40, 30);
  EXPECT_EQ(window_->GetBackground(), background);
  EXPECT_EQ(Count(owner.codes, kAnimWindowBackground), 0);
  EXPECT_EQ(window_->GetClientRect().right, 40);
  window_->RunFrame();

  MoveWindow(handle_, 0, 0, 50, 60);
  EXPECT_EQ(Count(owner.codes, kAnimWindowBackground), 1);
  ASSERT_NE(window_->GetBackground(), nullptr);
  EXPECT_EQ(window_->GetBackground()->GetHeight(), 60);
  EXPECT_EQ(window_->GetFrontBuffer()->GetWidth(), 50);
  const DIRTYREGION* regionA = window_->GetRegion(Recompose::FromBackground);
  ASSERT_EQ(regionA->count, 1u);
  EXPECT_EQ(regionA->rects[0].right, 50);
  EXPECT_EQ(regionA->rects[0].bottom, 60);
}

// Setting a display palette group rebuilds the buffers of every window, so this owner is asked for
// one new background and the second window gets one too. Deleting the group clears the display's
// group and rebuilds again, which brings the count to 2.
TEST_F(WindowTest, ANewDisplayGroupRebuildsEveryWindowsBuffers) {
  AnimWindow* second = MakeAnimWindow(16, 16);
  ASSERT_NE(second, nullptr);
  Graphic* before = window_->GetBackground();
  owner.codes.clear();
  auto* group = MEM_NEW(PaletteGroup, "PALETTEGROUP");
  SetDisplayPaletteGroup(group);
  EXPECT_EQ(GetDisplay()->paletteGroup, group);
  EXPECT_EQ(Count(owner.codes, kAnimWindowBackground), 1);
  EXPECT_NE(owner.background, nullptr);
  EXPECT_EQ(window_->GetBackground(), owner.background);
  (void)before;
  EXPECT_NE(second->GetBackground(), nullptr);

  // The group going away clears the display's and rebuilds again.
  MEM_DELETE(group);
  EXPECT_EQ(GetDisplay()->paletteGroup, nullptr);
  EXPECT_EQ(Count(owner.codes, kAnimWindowBackground), 2);
  EXPECT_NE(window_->GetBackground(), nullptr);
  DestroyWindow(second->GetWindowHandle());
}

TEST_F(WindowTest, UserSlotsGrowOnDemand) {
  int a = 0;
  // Slots never set read as null, including 5 below a set slot 6 and 100 beyond the grown range.
  EXPECT_EQ(window_->GetUserSlot(3), nullptr);
  EXPECT_TRUE(window_->SetUserSlot(6, &a));
  EXPECT_EQ(window_->GetUserSlot(6), &a);
  EXPECT_EQ(window_->GetUserSlot(5), nullptr);
  EXPECT_EQ(window_->GetUserSlot(100), nullptr);
}

// ---------------------------------------------------------------------------
// Painting

TEST_F(WindowTest, APaintAskedForUnderTheLockHappensAtTheMatchingEnd) {
  // Under two nested BeginUpdate calls RunFrame still answers 1 but paints nothing, so pixel (5,5)
  // stays grey. The first EndUpdate keeps the lock held. Only the matching second one paints the
  // red object, and a third, unmatched one changes nothing.
  window_->RunFrame();
  Graphic* red = MakeSolidGraphic(10, 10, kTestRed);
  owner.paints = 0;
  window_->BeginUpdate();
  window_->BeginUpdate();
  auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, red, 10);
  EXPECT_EQ(window_->RunFrame(), 1);
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(5, 5), kTestGrey);
  window_->EndUpdate();
  EXPECT_EQ(owner.paints, 0);
  EXPECT_TRUE(window_->IsUpdateLocked());
  window_->EndUpdate();
  EXPECT_EQ(owner.paints, 1);
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(5, 5), kTestRed);
  window_->EndUpdate();  // an extra end is ignored
  EXPECT_EQ(owner.paints, 1);
  MEM_DELETE(object);
  MEM_DELETE(red);
}

TEST_F(WindowTest, PaintCallsBackAroundTheTickAndReachesTheScreen) {
  ShowWindow(handle_, kShowNormal);
  DispatchPendingMessages();
  owner.codes.clear();
  window_->FillBackground(kTestBlue, nullptr);
  window_->RunFrame();
  // A visible window's frame reports before-tick, after-tick and painted, in that order and with
  // nothing else.
  EXPECT_EQ(owner.codes, (std::vector<int32_t>{kAnimWindowBeforeTick, kAnimWindowAfterTick,
                                               kAnimWindowPainted}));
  uint32_t pixels[4] = {};
  ASSERT_TRUE(ReadWindowPicture(handle_, {10, 10, 12, 12}, pixels, 2));
  EXPECT_EQ(pixels[0], 0xFF0000F8u) << "the front buffer was copied to the window";

  // A platform paint recomposes from the middle buffer, even while locked.
  window_->BeginUpdate();
  Rect part{0, 0, 8, 8};
  // Invalidating the platform window makes it repaint even under the lock, so the painted count
  // reaches 2 together with the earlier frame.
  InvalidateRectangle(handle_, &part, true);
  DispatchPendingMessages();
  EXPECT_EQ(Count(owner.codes, kAnimWindowPainted), 2);
  window_->EndUpdate();
}

// On a palette display the buffers are 8-bit graphics in the display's group,
// whose palette the window shows. The display's depth is fixed for a
// process: the check runs in a fresh one.
TEST(WindowOnPaletteDisplay, BuffersAreInTheDisplaysGroupAndTheWindowShowsItsColours) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // The threadsafe style re-runs the test binary for the child, so the environment set inside
  // reaches only that child. Each failing check exits with its own nonzero code, and only a run
  // passing every check exits 0.
  EXPECT_EXIT(
      {
        setenv("VORLAN_DISPLAY_DEPTH", "8", 1);
        setenv("VORLAN_BACKEND", "headless", 1);
        if (InitAnimation(GetProgramResourceModule(), 0) != 1) std::exit(1);
        auto* group = MEM_NEW(PaletteGroup, "PALETTEGROUP");
        group->Open();
        group->AddSpecific(7, MakeColor(200, 100, 50));
        group->Close();
        SetDisplayPaletteGroup(group);
        AnimWindow* window = MakeAnimWindow(16, 16, true);
        if (!window) std::exit(2);
        Graphic* background = window->GetBackground();
        if (background->GetBitDepth() != 8) std::exit(3);
        if (background->GetPaletteColor(7) != MakeColor(200, 100, 50)) std::exit(4);
        background->SetPixelValue(3, 3, 7);
        window->Invalidate(nullptr, Recompose::FromBackground);
        window->RunFrame();
        uint32_t pixel = 0;
        if (!ReadWindowPicture(window->GetWindowHandle(), {3, 3, 4, 4}, &pixel, 1)) std::exit(5);
        std::exit(pixel == 0xFFC86432u ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowTest, FillingTheBackgroundClipsAndDirtiesEverything) {
  window_->RunFrame();
  // The rect {50,40,100,100} is clipped to the 64x48 window, so the dirty rect ends at 64. After a
  // frame, (55,45) is red and (45,45), left of the rect, is still grey.
  Rect part{50, 40, 100, 100};
  window_->FillBackground(kTestRed, &part);
  const DIRTYREGION* regionA = window_->GetRegion(Recompose::FromBackground);
  ASSERT_EQ(regionA->count, 1u);
  EXPECT_EQ(regionA->rects[0].right, 64);
  window_->RunFrame();
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(55, 45), kTestRed);
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(45, 45), kTestGrey);
}

TEST_F(WindowTest, TheFrameRateAndStatusObjectsDrawTheirText) {
  // The rate object is the one GetFrontObject returns; it sits at depth 1 against the bottom-left
  // corner. Its pixels are then counted inside its box, cut to the 64-pixel width.
  window_->ShowFrameRate(true);
  ANIMOBJECT* rate = window_->GetFrontObject();
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->GetDepth(), 1);
  Rect box = rate->GetRect();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 48);
  EXPECT_GT(box.Width(), 20);
  window_->RunFrame();
  Graphic* front = window_->GetFrontBuffer();
  int32_t white = 0, dark = 0;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    for (int32_t x = box.left; x < std::min(box.right, 64); ++x) {
      Color c = front->GetPixelColor(x, y);
      white += c == MakeColor(248, 248, 248);
      dark += ColorRed(c) < 128;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_GT(dark, 0) << "the rate is written in black";
  // It dirties itself at every tick.
  rate->Send(ANIM_TICK);
  EXPECT_FALSE(window_->GetRegion(Recompose::FromMiddle)->IsEmpty());
  window_->ShowFrameRate(false);
  EXPECT_EQ(window_->GetFrontObject(), nullptr);

  // The status object takes depth 2 and spans the full width. Changing its text keeps the same
  // object, and empty text removes it.
  window_->SetStatusText(TXT("Ready"));
  ANIMOBJECT* status = window_->GetFrontObject();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetDepth(), 2);
  EXPECT_EQ(status->GetRect().left, 0);
  EXPECT_EQ(status->GetRect().right, 64);
  window_->SetStatusText(TXT("Loading the art"));
  EXPECT_EQ(window_->GetFrontObject(), status) << "a new text keeps the object";
  window_->RunFrame();
  window_->SetStatusText(TXT(""));
  EXPECT_EQ(window_->GetFrontObject(), nullptr);
}

// ---------------------------------------------------------------------------
// Frame rate

TEST_F(WindowTest, FrameRatesGivePeriodsAndTimers) {
  struct Case {
    double rate;
    uint32_t period;
    uint32_t timer;
    int32_t reported;
  };
  // Each period is 1000 divided by the rate, truncated: 1000/7 gives 142 and 1000/8.4 gives 119. A
  // rate of zero or below falls back to 25 ms, which reports 40. The timer column matches the
  // period less 100 but never below 20: 200 gives 100, 142 gives 42 and 119 gives 20.
  const Case cases[] = {
      {0, 25, 20, 40},   {5, 200, 100, 5}, {20, 50, 20, 20}, {7, 142, 42, 7},
      {8.4, 119, 20, 8}, {-3, 25, 20, 40}, {2000, 0, 20, 0},
  };
  for (const Case& c : cases) {
    window_->SetFrameRate(c.rate);
    EXPECT_EQ(window_->GetFramePeriod(), c.period) << c.rate;
    EXPECT_EQ(AnimWindow::FrameTimerInterval(window_->GetFramePeriod()), c.timer) << c.rate;
    EXPECT_EQ(window_->GetFrameRate(), c.reported) << c.rate;
  }
}

TEST_F(WindowTest, MeasuredFrameRateAveragesTheLastPaints) {
  EXPECT_EQ(window_->GetMeasuredFrameRate(), 0) << "nothing painted yet";
  // Ten paints 50 ms apart give 1000/50 = 20 frames a second.
  clock_.Set(1000);
  for (int i = 0; i < 10; ++i) {
    window_->RunFrame();
    clock_.Advance(50);
  }
  EXPECT_DOUBLE_EQ(window_->GetMeasuredFrameRate(), 20);

  // A full ring averages over all 30 entries: the newest 30 of 45 paints
  // 40 ms apart.
  clock_.Advance(1000);
  for (int i = 0; i < 45; ++i) {
    window_->RunFrame();
    clock_.Advance(40);
  }
  EXPECT_DOUBLE_EQ(window_->GetMeasuredFrameRate(), 25);
}

// The picture composed from dirty rectangles must equal the picture composed
// from scratch: the background, every static object, then every moving
// object, each layer back to front. Objects with transparent pixels move,
// change layer, depth and graphic at random.
TEST_F(WindowTest, PaintsMatchAWholeRecompositionAfterRandomChanges) {
  std::vector<Graphic*> graphics;
  const Color colours[] = {kTestRed, kTestGreen, kTestBlue, kTestBlack};
  for (int i = 0; i < 4; ++i) {
    // The graphics are 6x9, 11x12, 16x15 and 21x18. Every fifth diagonal is set to the
    // transparency colour.
    Graphic* g = MakeSolidGraphic(6 + 5 * i, 9 + 3 * i, colours[i]);
    // A transparent diagonal band, so that what lies behind shows through.
    for (int32_t y = 0; y < g->GetHeight(); ++y) {
      for (int32_t x = 0; x < g->GetWidth(); ++x) {
        if ((x + y) % 5 == 0) g->SetPixelColor(x, y, MakeColor(248, 0, 248));
      }
    }
    g->SetTransparency(MakeColor(248, 0, 248));
    graphics.push_back(g);
  }
  // A background with a pattern, so that a wrong copy shows.
  Graphic* background = window_->GetBackground();
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      background->SetPixelColor(
          x, y, MakeColor(static_cast<uint8_t>(x * 4), 128, static_cast<uint8_t>(y * 5)));
    }
  }
  // The whole window is dirtied from the background so the first frame composes the patterned
  // background.
  window_->Invalidate(nullptr, Recompose::FromBackground);

  std::vector<ANIMOBJECT*> objects;
  uint32_t seed = 7;
  // A linear congruential generator with a fixed seed makes every run apply the same changes; its
  // result is taken from bit 10 upward.
  auto random = [&seed](int32_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 10) % static_cast<uint32_t>(n));
  };
  for (int i = 0; i < 12; ++i) {
    auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, graphics[i % 4], random(5));
    // x falls in -10..59 and y in -10..45, so objects also hang off every edge and clipping is
    // exercised.
    object->MoveTo(random(70) - 10, random(56) - 10);
    if (i % 3 == 0) object->SetFlags(kObjectStatic);
    objects.push_back(object);
  }
  Graphic* reference = MakeSolidGraphic(64, 48, kTestBlack);
  for (int round = 0; round < 150; ++round) {
    // random(4) gives 0..3, and the loop runs down to 0 inclusive, so each round makes 1 to 4
    // changes.
    for (int changes = random(4); changes >= 0; --changes) {
      ANIMOBJECT* object = objects[random(12)];
      // Values 3 to 5 all move the object, and only when it is not static, so moves are the most
      // common change.
      switch (random(6)) {
        case 0:
          object->SetFlags(object->GetFlags() ^ kObjectStatic);
          break;
        case 1:
          object->SetDepth(random(5));
          break;
        case 2:
          object->SetGraphic(graphics[random(4)]);
          break;
        default:
          if (!object->IsStatic()) object->MoveTo(random(70) - 10, random(56) - 10);
          break;
      }
    }
    window_->RunFrame();

    // The reference is rebuilt from scratch every round: the background, then the static objects
    // back to front, then the moving ones.
    background->DrawTo(reference, 0, 0);
    for (bool staticLayer : {true, false}) {
      for (ANIMOBJECT* o = window_->GetBackObject(); o; o = window_->GetObjectInFront(o)) {
        if (o->IsStatic() == staticLayer) o->Draw(reference, nullptr);
      }
    }
    Graphic* front = window_->GetFrontBuffer();
    int32_t wrong = 0;
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        // Raw pixel values are compared, so even a difference hidden by colour conversion counts
        // as wrong.
        wrong += front->GetPixelValue(x, y) != reference->GetPixelValue(x, y);
      }
    }
    ASSERT_EQ(wrong, 0) << "round " << round;
  }
  MEM_DELETE(reference);
  for (ANIMOBJECT* object : objects) MEM_DELETE(object);
  for (Graphic* g : graphics) MEM_DELETE(g);
}

// ---------------------------------------------------------------------------
// The frame script

TEST_F(WindowTest, SchedulingMovesTheScriptEndAndRunScriptPlaysUpToIt) {
  GoToFrame(3);
  EXPECT_EQ(window_->GetScriptEnd(), 3) << "never below the current frame";
  // The parameter holds a whole pointer, as the game's timed events carry
  // records and sounds.
  const intptr_t record = reinterpret_cast<intptr_t>(&owner);
  // Scheduling returns the frame it used, and the script end becomes one past the latest scheduled
  // frame, 11. The earlier event at 6 leaves the end unchanged.
  EXPECT_EQ(window_->ScheduleEvent(10, 42, record), 10);
  EXPECT_EQ(window_->GetScriptEnd(), 11);
  EXPECT_EQ(window_->ScheduleEvent(6, 41, 0), 6);
  EXPECT_EQ(window_->GetScriptEnd(), 11);

  clock_.SetStep(25);
  // RunScript plays frames 3 to 10 and stops at 11. Events arrive in frame order, 41 at 6 before
  // 42 at 10, whatever order they were scheduled in.
  EXPECT_EQ(window_->RunScript(), 1);
  EXPECT_EQ(window_->GetCurrentFrame(), 11);
  EXPECT_EQ(owner.events, (std::vector<intptr_t>{41, 42}));
  EXPECT_EQ(owner.eventFrames, (std::vector<int32_t>{6, 10}));
  EXPECT_EQ(owner.parameters, (std::vector<intptr_t>{0, record}));
  EXPECT_GE(owner.paints, 1);

  // At the end already: nothing runs.
  owner.codes.clear();
  // With the current frame already at the end, neither run makes any callback at all.
  EXPECT_EQ(window_->RunScript(), 1);
  EXPECT_EQ(window_->GetCurrentFrame(), 11);
  EXPECT_TRUE(owner.codes.empty());
  EXPECT_EQ(window_->RunToScriptEnd(), 1);
  EXPECT_TRUE(owner.codes.empty());
}

TEST_F(WindowTest, ACallbackAnsweringZeroStopsTheRunAfterItsFrame) {
  // Events 1 and 2 share frame start+2 and event 3 is at start+5, so the script ends at start+6.
  // Answering 0 to event 1 ends the run after its frame, at start+3, before event 2 is delivered.
  // The next run delivers 2 with frame start+3, then 3 at start+5.
  int32_t start = window_->GetCurrentFrame();
  window_->ScheduleEvent(start + 2, 1, 0);
  window_->ScheduleEvent(start + 2, 2, 0);  // same frame, after the stop
  window_->ScheduleEvent(start + 5, 3, 0);
  owner.stopAt = {1};
  clock_.SetStep(50);
  EXPECT_EQ(window_->RunScript(), 0);
  EXPECT_EQ(owner.events, (std::vector<intptr_t>{1}));
  EXPECT_EQ(window_->GetCurrentFrame(), start + 3);
  EXPECT_EQ(window_->GetScriptEnd(), start + 6);

  // What the stop left of its frame plays with the next one.
  owner.stopAt.clear();
  EXPECT_EQ(window_->RunScript(), 1);
  EXPECT_EQ(owner.events, (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(owner.eventFrames, (std::vector<int32_t>{start + 2, start + 3, start + 5}));
}

TEST_F(WindowTest, RunFrameAndRunToScriptEndPlayWithoutWaiting) {
  int32_t start = window_->GetCurrentFrame();
  for (int32_t i = 0; i < 5; ++i) window_->ScheduleEvent(start + i, 100 + i, 0);
  // One event per frame from start to start+4. RunFrame plays one frame and so delivers only 100.
  EXPECT_EQ(window_->RunFrame(), 1);
  EXPECT_EQ(owner.events, (std::vector<intptr_t>{100}));
  owner.paints = 0;
  // RunToScriptEnd plays the remaining four frames at once and paints once, ending at start+5.
  EXPECT_EQ(window_->RunToScriptEnd(), 1);
  EXPECT_EQ(owner.events, (std::vector<intptr_t>{100, 101, 102, 103, 104}));
  EXPECT_EQ(owner.paints, 1) << "the frames played at once paint once";
  EXPECT_EQ(window_->GetCurrentFrame(), start + 5);

  // An event for a frame already played comes with the next frame.
  window_->ScheduleEvent(start, 99, 0);
  EXPECT_EQ(window_->RunFrame(), 1);
  EXPECT_EQ(owner.events.back(), 99);

  // Scheduling from a callback for the frame being played plays it too.
  owner.onEvent = [](AnimWindow* window, intptr_t value) {
    if (value == 7) window->ScheduleEvent(window->GetCurrentFrame(), 8, 0);
  };
  window_->ScheduleEvent(window_->GetCurrentFrame(), 7, 0);
  EXPECT_EQ(window_->RunFrame(), 1);
  EXPECT_EQ(owner.events.back(), 8);
}

// Each scheduled entry names an object, a graphic and a rect. A rect with no graphic moves the
// object and keeps its graphic. A graphic with an empty rect swaps the graphic, and the size
// follows: 20 + 12 = 32. Both together move to 40. Neither hides the object. Scripting the object
// also clears its static flag.
TEST_F(WindowTest, ObjectEventsMoveShowAndHide) {
  Graphic* red = MakeSolidGraphic(10, 10, kTestRed);
  Graphic* green = MakeSolidGraphic(12, 12, kTestGreen);
  auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, red, 10);
  object->SetFlags(kObjectStatic);
  int32_t f = window_->GetCurrentFrame();
  window_->ScheduleObject(f, object, nullptr, Rect{20, 20, 30, 30});
  window_->ScheduleObject(f + 1, object, green, Rect{});
  window_->ScheduleObject(f + 2, object, green, Rect{40, 0, 45, 5});
  window_->ScheduleObject(f + 3, object, nullptr, Rect{});

  window_->RunFrame();
  EXPECT_FALSE(object->IsStatic()) << "a scripted object is no longer static";
  EXPECT_EQ(object->GetRect().left, 20);
  EXPECT_EQ(object->GetGraphic(), red) << "a move alone keeps the graphic";
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(25, 25), kTestRed);
  window_->RunFrame();
  EXPECT_EQ(object->GetGraphic(), green);
  EXPECT_EQ(object->GetRect().right, 32) << "the new graphic's size";
  window_->RunFrame();
  EXPECT_EQ(object->GetRect().left, 40);
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(25, 25), kTestGrey);
  window_->RunFrame();
  EXPECT_EQ(object->GetGraphic(), nullptr) << "no graphic and no place: hidden";
  EXPECT_EQ(window_->GetFrontBuffer()->GetPixelColor(42, 2), kTestGrey);
  MEM_DELETE(object);
  MEM_DELETE(red);
  MEM_DELETE(green);
}

TEST_F(WindowTest, CancellingByObjectGraphicValueAndFrame) {
  Graphic* red = MakeSolidGraphic(4, 4, kTestRed);
  Graphic* green = MakeSolidGraphic(4, 4, kTestGreen);
  // Each round schedules five callback events and three object entries: at f+1 events (5,1) and
  // (5,2) and a's move to 10; at f+2 a's graphic change, b's move to 20 and event (6,3); at f+3
  // event (6,4).
  auto* a = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, red, 10);
  auto* b = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, red, 10);
  struct Case {
    const char* name;
    std::function<int32_t(AnimWindow*)> cancel;
    int32_t cancelled;
    std::vector<intptr_t> played;  // parameters of the callback events still played
    bool aMoved;
  };
  // Cancelling a removes its two entries and CancelGraphic(green) removes the same two, since only
  // a's entries use green; neither touches b's red entry. Value 5 with parameter 0 removes both
  // value-5 events, while parameter 2 removes only one. Frame f+1 removes its two events and a's
  // move, 3 in all. In every case b still reaches 20.
  const Case cases[] = {
      {"by object", [a](AnimWindow* w) { return w->CancelObject(a); }, 2, {1, 2, 3, 4}, false},
      {"by graphic",
       [green](AnimWindow* w) { return w->CancelGraphic(green); },
       2,
       {1, 2, 3, 4},
       false},
      {"by value, any parameter",
       [](AnimWindow* w) { return w->CancelEvent(5, 0); },
       2,
       {3, 4},
       true},
      {"by value and parameter",
       [](AnimWindow* w) { return w->CancelEvent(5, 2); },
       1,
       {1, 3, 4},
       true},
      {"by frame",
       [](AnimWindow* w) { return w->CancelFrame(w->GetCurrentFrame() + 1); },
       3,
       {3, 4},
       false},
  };
  for (const Case& c : cases) {
    owner.parameters.clear();
    // The window is reused across cases, so both objects go back to 0 and each round schedules
    // from the frame the last one reached.
    a->MoveTo(0, 0);
    b->MoveTo(0, 0);
    int32_t f = window_->GetCurrentFrame();
    window_->ScheduleEvent(f + 1, 5, 1);
    window_->ScheduleObject(f + 1, a, green, Rect{10, 10, 14, 14});
    window_->ScheduleEvent(f + 1, 5, 2);
    window_->ScheduleObject(f + 2, a, green, Rect{});
    window_->ScheduleObject(f + 2, b, red, Rect{20, 20, 24, 24});
    window_->ScheduleEvent(f + 2, 6, 3);
    window_->ScheduleEvent(f + 3, 6, 4);
    EXPECT_EQ(c.cancel(window_), c.cancelled) << c.name;
    window_->RunToScriptEnd();
    EXPECT_EQ(owner.parameters, c.played) << c.name;
    EXPECT_EQ(a->GetRect().left == 10, c.aMoved) << c.name;
    EXPECT_EQ(b->GetRect().left, 20) << c.name;
  }
  MEM_DELETE(a);
  MEM_DELETE(b);
  MEM_DELETE(red);
  MEM_DELETE(green);
}

// ---------------------------------------------------------------------------
// Real time

// Handling kStallMessage takes a second of the test clock. kPulseMessage
// posts itself again whenever it is handled, so that a run loop waiting for
// its deadline always has a message to handle (and a clock reading to take)
// instead of sleeping until the frame timer.
constexpr uint32_t kStallMessage = kMessageUser + 7;
constexpr uint32_t kPulseMessage = kMessageUser + 8;
// The hook is a plain function, so it reaches the test's clock through this pointer; it is read
// only for the stall message.
TestClock* stallClock = nullptr;
bool resynchroniseAfterStall = false;

// Messages other than the two test messages answer 0 and so go on to the window's normal handling.
intptr_t StallHook(AnimWindow* window, WindowHandle handle, uint32_t message, MessageWord,
                   MessageLong) {
  if (message == kPulseMessage) {
    PostWindowMessage(handle, kPulseMessage, 0, 0);
    return 1;
  }
  if (message != kStallMessage) return 0;
  stallClock->Advance(1000);
  if (resynchroniseAfterStall) window->Resynchronise();
  return 1;
}

TEST_F(WindowTest, FallingBehindRunsFramesWithoutPaintingUntilCaughtUp) {
  window_->AddMessageHook(StallHook, kHookAll);
  stallClock = &clock_;
  clock_.SetStep(10);
  // One pulse is enough: it re-posts itself each time it is handled and stays pending through both
  // rounds.
  PostWindowMessage(handle_, kPulseMessage, 0, 0);
  for (bool resynchronise : {false, true}) {
    owner = Owner{};
    resynchroniseAfterStall = resynchronise;
    int32_t start = window_->GetCurrentFrame();
    // One event per frame for 40 frames; answering 0 to the last one is the only thing that ends
    // RunFrames(-1). Event 2 posts the stall, which moves the clock a second ahead.
    for (int32_t i = 0; i < 40; ++i) window_->ScheduleEvent(start + i, i, 0);
    owner.stopAt = {39};
    owner.onEvent = [](AnimWindow* window, intptr_t value) {
      if (value == 2) PostWindowMessage(window->GetWindowHandle(), kStallMessage, 0, 0);
    };
    EXPECT_EQ(window_->RunFrames(-1), 0) << "stopped by the callback";
    ASSERT_EQ(owner.events.size(), 40u);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(owner.events[i], i) << "every frame, in order";
    int32_t unpainted = 0;
    for (size_t i = 1; i < owner.paintsAtEvent.size(); ++i) {
      unpainted += owner.paintsAtEvent[i] == owner.paintsAtEvent[i - 1];
    }
    // At 20 frames a second a one-second stall leaves about 20 frames to catch up without
    // painting. Resynchronising in the hook drops that debt, so at most 2 event pairs share a
    // paint count.
    if (resynchronise) {
      EXPECT_LE(unpainted, 2) << "after a resynchronisation the loop starts afresh";
    } else {
      EXPECT_GE(unpainted, 15) << "a second behind: about 20 frames without a paint";
    }
  }
}

TEST_F(WindowTest, RunFramesCountsTheFramesItRan) {
  window_->AddMessageHook(StallHook, kHookAll);
  clock_.SetStep(10);
  PostWindowMessage(handle_, kPulseMessage, 0, 0);
  int32_t start = window_->GetCurrentFrame();
  // With the clock stepping 10 ms and a 50 ms period, the window never falls behind: exactly 3
  // frames run and each is painted.
  EXPECT_EQ(window_->RunFrames(3), 1);
  EXPECT_EQ(window_->GetCurrentFrame(), start + 3);
  EXPECT_EQ(owner.paints, 3) << "on time: every frame painted";
}

// ---------------------------------------------------------------------------
// Hooks

std::vector<std::string> hookLog;
// HookFifty returns this value. Anything nonzero makes it the answering hook, and that ends the
// dispatch.
intptr_t firstAnswer = 0;

intptr_t HookFifty(AnimWindow*, WindowHandle, uint32_t message, MessageWord, MessageLong) {
  hookLog.push_back("50:" + std::to_string(message));
  return firstAnswer;
}
intptr_t HookHundred(AnimWindow*, WindowHandle, uint32_t message, MessageWord, MessageLong) {
  hookLog.push_back("100:" + std::to_string(message));
  return 0;
}
intptr_t HookAll(AnimWindow*, WindowHandle, uint32_t message, MessageWord, MessageLong) {
  if (message == kMessageUser) hookLog.push_back("all:user");
  return 0;
}
intptr_t HookThrows(AnimWindow*, WindowHandle, uint32_t message, MessageWord, MessageLong) {
  if (message == kMessageUser + 1) throw std::runtime_error("from a hook");
  return 0;
}

TEST_F(WindowTest, HooksSeeMessagesInPriorityOrderUntilOneAnswers) {
  hookLog.clear();
  firstAnswer = 0;
  // HookHundred is registered with 0 as HookClasses's second value and HookFifty with 50, yet
  // HookFifty logs first. The key-down message reaches neither mouse hook, and HookAll logs only
  // the user message.
  EXPECT_TRUE(window_->AddMessageHook(HookHundred, HookClasses(kHookMouse, 0)));
  EXPECT_TRUE(window_->AddMessageHook(HookFifty, HookClasses(kHookMouse, 50)));
  EXPECT_TRUE(window_->AddMessageHook(HookAll, kHookAll));
  SendWindowMessage(handle_, kMessageLeftButtonDown, 0, MakePointParameter(3, 4));
  SendWindowMessage(handle_, kMessageKeyDown, 13, 0);
  SendWindowMessage(handle_, kMessageUser, 0, 0);
  std::string down = std::to_string(kMessageLeftButtonDown);
  EXPECT_EQ(hookLog, (std::vector<std::string>{"50:" + down, "100:" + down, "all:user"}));

  hookLog.clear();
  firstAnswer = 77;
  // The answer 77 ends the dispatch, so HookHundred is never called for this message.
  EXPECT_EQ(SendWindowMessage(handle_, kMessageLeftButtonDown, 0, 0), 77)
      << "the answering hook's result is the window's";
  EXPECT_EQ(hookLog, (std::vector<std::string>{"50:" + down}));

  // A second registration counts; removing it once keeps the hook. It also
  // takes the new classes.
  firstAnswer = 0;
  // Registering HookFifty again replaces its classes with keyboard ones and adds a count. Removing
  // it once leaves it registered, so it now sees key-up and no mouse messages.
  window_->AddMessageHook(HookFifty, HookClasses(kHookKeyboard, 10));
  window_->RemoveMessageHook(HookFifty);
  hookLog.clear();
  SendWindowMessage(handle_, kMessageKeyUp, 13, 0);
  EXPECT_EQ(hookLog, (std::vector<std::string>{"50:" + std::to_string(kMessageKeyUp)}));
  // Classes 0 removes the hook outright, even though it was registered twice.
  window_->AddMessageHook(HookFifty, 0);  // classes 0 removes
  hookLog.clear();
  SendWindowMessage(handle_, kMessageLeftButtonDown, 0, 0);
  EXPECT_EQ(hookLog, (std::vector<std::string>{"100:" + down}));

  // A new hook goes before the hooks of its priority.
  window_->AddMessageHook(HookFifty, HookClasses(kHookMouse, 100));
  hookLog.clear();
  SendWindowMessage(handle_, kMessageLeftButtonDown, 0, 0);
  EXPECT_EQ(hookLog, (std::vector<std::string>{"50:" + down, "100:" + down}));
}

TEST_F(WindowTest, AHookThatThrowsEndsTheDispatch) {
  hookLog.clear();
  CaughtTrace trace;
  // The throwing hook is added first and HookAll second. For the user+1 message the send answers 0
  // and leaves exactly one caught trace line. The window keeps dispatching afterwards: the plain
  // user message still reaches HookAll.
  window_->AddMessageHook(HookThrows, HookClasses(kHookAll, 1));
  window_->AddMessageHook(HookAll, kHookAll);
  EXPECT_EQ(SendWindowMessage(handle_, kMessageUser + 1, 0, 0), 0);
  EXPECT_EQ(CaughtTrace::Lines().size(), 1u);
  SendWindowMessage(handle_, kMessageUser, 0, 0);
  EXPECT_EQ(hookLog, (std::vector<std::string>{"all:user"}));
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(WindowTest, AWindowDestroyedByItsScriptEndsTheRunAndCountsAsGone) {
  CaughtTrace trace;
  // Event 1 destroys the platform window from inside its callback. The record then reports not
  // alive, holds no background and refuses to schedule by returning -1. Calling Destroy on it a
  // second time leaves one trace line. RunScript answers 0, event 2 never plays and the destroyed
  // code is sent once.
  int32_t start = window_->GetCurrentFrame();
  window_->ScheduleEvent(start + 1, 1, 0);
  window_->ScheduleEvent(start + 2, 2, 0);
  auto* object =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, static_cast<AnimObjectCallback>(nullptr), 10);
  (void)object;
  owner.onEvent = [](AnimWindow* window, intptr_t value) {
    if (value != 1) return;
    DestroyWindow(window->GetWindowHandle());
    EXPECT_FALSE(window->IsAlive());
    EXPECT_EQ(window->GetBackground(), nullptr);
    EXPECT_EQ(window->ScheduleEvent(100, 1, 0), -1);
    window->Destroy();
  };
  clock_.SetStep(50);
  EXPECT_EQ(window_->RunScript(), 0);
  EXPECT_FALSE(WindowExists(handle_));
  EXPECT_EQ(owner.events, (std::vector<intptr_t>{1}));
  EXPECT_EQ(Count(owner.codes, kAnimWindowDestroyed), 1);
  ASSERT_EQ(CaughtTrace::Lines().size(), 1u);
  EXPECT_EQ(CaughtTrace::Lines()[0], "AnimWindow freed more than once");
}

}  // namespace
