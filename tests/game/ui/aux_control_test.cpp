// The animated controls driven as a person would: presses, slides and
// releases injected into a visible animated window on the headless backend,
// then the notifications a main window received and the pictures drawn.

#include "game/ui/aux_control.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/tl_memory.h"
#include "platform/drawing.h"
#include "platform/input.h"
#include "tests/engine/anim_test_support.h"

namespace {

using Notification = std::pair<uint16_t, uint16_t>;  // id, high word
// Notifications arrive here in the order they were sent. SetUp clears the list, so each test sees
// only its own.
std::vector<Notification> received;
// A target that destroys the button it hears from, as a main window may.
bool destroyOnClick = false;

// Serves as both the main window's procedure and the click and press target of every button. Only
// command messages are recorded; everything else goes to default handling so that the window can
// be created and destroyed normally.
MessageResult TargetProcedure(WindowHandle window, uint32_t message, MessageWord word,
                              MessageLong value) {
  if (message != kMessageCommand) return DefaultWindowProcedure(window, message, word, value);
  // The low word carries the control's id and the high word the notification, as the expected
  // pairs in Sequence show.
  received.push_back({LowWord(word), HighWord(word)});
  // When destroyOnClick is set, the message value is taken as the sending control and deleted
  // while that control is still delivering its click.
  if (destroyOnClick && HighWord(word) == kButtonNotifyClicked) {
    MEM_DELETE(reinterpret_cast<ANIMCONTROL*>(value));
  }
  return 0;
}

// Gives the animated window a known grey background, so that pixel checks outside a control have a
// colour to compare with. It returns 1 for every code.
intptr_t PaintGrey(AnimWindow* window, int32_t code, intptr_t, intptr_t) {
  if (code == kAnimWindowBackground) window->FillBackground(kTestGrey);
  return 1;
}

class Controls : public ::testing::Test {
 protected:
  // The engine is started once for the whole suite, not once per test.
  static void SetUpTestSuite() { StartAnimationEngine(); }

  // The globals are reset before any window exists, so that creation messages cannot leave stale
  // notifications. The animated board is a visible child of the main window with id 1001, covering
  // all of it.
  void SetUp() override {
    received.clear();
    destroyOnClick = false;
    WindowClass main;
    main.name = u"ControlTestMain";
    main.procedure = &TargetProcedure;
    RegisterWindowClass(main);
    main_ = CreateWindowOfClass(u"ControlTestMain", u"main", kStyleVisible, 0, 0, 120, 80, {}, 0,
                                nullptr);
    WindowHandle child =
        CreateWindowOfClass(kAnimWindowClass, u"board", kStyleChild | kStyleVisible, 0, 0, 120, 80,
                            main_, 1001, nullptr);
    window_ = AnimWindow::FromWindow(child);
    // Every later step uses window_, so the test stops here if the child is not an animated
    // window.
    ASSERT_NE(window_, nullptr);
    window_->SetCallback(&PaintGrey);
    // Creation messages are handled before the test injects any input.
    DispatchPendingMessages();
  }

  // Controls still listed are deleted before the window goes. The final check fails any test that
  // leaves a control holding the capture.
  void TearDown() override {
    for (ANIMCONTROL* control : controls_) MEM_DELETE(control);
    if (WindowExists(main_)) DestroyWindow(main_);
    EXPECT_EQ(ANIMCONTROL::GetCaptured(), nullptr);
  }

  // The button goes into controls_ so that TearDown deletes it. Both targets point at
  // TargetProcedure with main_, so press, release and click notifications all end up in received.
  ANIMBUTTON* Button(uint32_t id, const Rect& rect, uint32_t style = kAnimButtonPush) {
    auto* button = MEM_NEW(ANIMBUTTON, "ANIMBUTTON", window_, id, 10, style);
    button->SetRect(rect);
    button->SetClickTarget(&TargetProcedure, main_);
    button->SetPressTarget(&TargetProcedure, main_);
    controls_.push_back(button);
    return button;
  }

  // Input goes to the animated child's handle, not the main window, and is dispatched at once so
  // that state can be checked straight after each call.
  void Stylus(uint32_t message, int32_t x, int32_t y) {
    InjectMouse(window_->GetWindowHandle(), message, x, y);
    DispatchPendingMessages();
  }
  void Down(int32_t x, int32_t y) { Stylus(kMessageLeftButtonDown, x, y); }
  void Move(int32_t x, int32_t y) { Stylus(kMessageMouseMove, x, y); }
  void Up(int32_t x, int32_t y) { Stylus(kMessageLeftButtonUp, x, y); }

  // One frame is run first, so that any change since the last frame is drawn into the front buffer
  // before it is read.
  Color PixelAt(int32_t x, int32_t y) {
    window_->RunFrame();
    return window_->GetFrontBuffer()->GetPixelColor(x, y);
  }

  WindowHandle main_;
  AnimWindow* window_ = nullptr;
  std::vector<ANIMCONTROL*> controls_;
};

constexpr uint16_t kId = 7;
// The button area used by most tests: (20, 20) and (30, 25) fall inside it, while (70, 20) and
// (100, 70) fall outside.
const Rect kPlace{10, 10, 50, 40};

// Builds the expected list for kId. For example, Sequence({a, b}) gives {{7, a}, {7, b}}.
std::vector<Notification> Sequence(std::initializer_list<uint16_t> highWords) {
  std::vector<Notification> sequence;
  for (uint16_t high : highWords) sequence.push_back({kId, high});
  return sequence;
}

// ---------------------------------------------------------------------------
// Press tracking

TEST_F(Controls, PressingSlidingOffAndBackAndLiftingReportLikeAStandardButton) {
  ANIMBUTTON* button = Button(kId, kPlace);
  // The press takes both the control capture and the window capture, and the press notification is
  // sent at once.
  Down(20, 20);
  EXPECT_TRUE(button->IsPressed());
  EXPECT_EQ(ANIMCONTROL::GetCaptured(), button);
  EXPECT_EQ(GetCapture(), window_->GetWindowHandle());
  EXPECT_EQ(received, Sequence({kButtonNotifyPressed}));

  // Sliding off clears the pressed state.
  Move(100, 70);
  EXPECT_FALSE(button->IsPressed());
  // A second move off the button adds nothing: only one release is reported for leaving.
  Move(90, 60);
  EXPECT_EQ(received, Sequence({kButtonNotifyPressed, kButtonNotifyReleased}));
  // Coming back presses the button again and reports a new press.
  Move(21, 21);
  EXPECT_TRUE(button->IsPressed());
  // Lifting inside reports the release and then the click, and gives up both captures.
  Up(22, 22);
  EXPECT_EQ(received, Sequence({kButtonNotifyPressed, kButtonNotifyReleased, kButtonNotifyPressed,
                                kButtonNotifyReleased, kButtonNotifyClicked}));
  EXPECT_FALSE(button->IsPressed());
  EXPECT_EQ(ANIMCONTROL::GetCaptured(), nullptr);
  EXPECT_FALSE(GetCapture());
  EXPECT_EQ(ANIMCONTROL::GetFocus(), button) << "the focus stays until a tap elsewhere";
}

TEST_F(Controls, LiftingOutsideClicksNothing) {
  ANIMBUTTON* button = Button(kId, kPlace);
  Down(20, 20);
  // The release was already reported when the point slid off, so the lift outside adds no click.
  Move(70, 20);
  Up(70, 20);
  EXPECT_EQ(received, Sequence({kButtonNotifyPressed, kButtonNotifyReleased}));
  EXPECT_FALSE(button->IsPressed());
}

TEST_F(Controls, ADisabledButtonNeitherChangesNorSends) {
  ANIMBUTTON* button = Button(kId, kPlace);
  // A disabled button takes neither focus nor capture, and reports nothing at any step.
  button->SetEnabled(false);
  Down(20, 20);
  Move(21, 21);
  Up(20, 20);
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(button->IsPressed());
  EXPECT_EQ(ANIMCONTROL::GetFocus(), nullptr);
  EXPECT_EQ(ANIMCONTROL::GetCaptured(), nullptr);
}

TEST_F(Controls, AButtonDisabledWhileHeldLetsGoWithoutAClick) {
  ANIMBUTTON* button = Button(kId, kPlace);
  Down(20, 20);
  // The button is disabled while it is held. By the end only the first press and one release are
  // reported, and the capture is freed.
  button->SetEnabled(false);
  Move(21, 21);
  Up(21, 21);
  EXPECT_EQ(received, Sequence({kButtonNotifyPressed, kButtonNotifyReleased}));
  EXPECT_EQ(ANIMCONTROL::GetCaptured(), nullptr);
}

TEST_F(Controls, TappingOutsideEveryControlClearsTheFocus) {
  ANIMBUTTON* button = Button(kId, kPlace);
  // The first tap gives the button the focus. The list is then cleared, so the last check covers
  // only the tap outside.
  Down(20, 20);
  Up(20, 20);
  ASSERT_EQ(ANIMCONTROL::GetFocus(), button);
  received.clear();
  // A press on empty board clears the focus before anything else happens.
  Down(100, 70);
  EXPECT_EQ(ANIMCONTROL::GetFocus(), nullptr);
  Up(100, 70);
  EXPECT_TRUE(received.empty());
}

TEST_F(Controls, HiddenControlsAndRefusedPointsAreNotHit) {
  ANIMBUTTON* hidden = Button(kId, kPlace);
  // A hidden button is not hit, so the tap inside its rectangle sends nothing.
  hidden->SetVisible(false);
  Down(20, 20);
  Up(20, 20);
  EXPECT_TRUE(received.empty());

  // A draw callback that takes only the right half of its button.
  ANIMBUTTON* half = Button(8, {60, 10, 100, 40});
  // For ANIM_HITTEST the callback accepts a point only if it is at least 20 pixels right of the
  // left edge, and it answers 1 to every other message. With the left edge at 60, x = 65 is
  // refused and x = 95 accepted.
  half->SetDrawCallback([](ANIMCONTROL* control, uint32_t message, intptr_t parameter) -> intptr_t {
    if (message != ANIM_HITTEST) return 1;
    return PointParameterX(parameter) >= control->GetRect().left + 20;
  });
  Down(65, 20);
  Up(65, 20);
  EXPECT_TRUE(received.empty());
  Down(95, 20);
  Up(95, 20);
  // The accepted tap gives press, release and click: three notifications.
  EXPECT_EQ(received.size(), 3u);
}

TEST_F(Controls, TheFrontMostControlUnderThePointTakesIt) {
  ANIMBUTTON* back = Button(1, kPlace);
  // Built with 5 where Button passes 10. The test expects this control to take the point where the
  // two overlap.
  auto* front = MEM_NEW(ANIMBUTTON, "ANIMBUTTON", window_, 2, 5);
  controls_.push_back(front);
  front->SetRect({30, 20, 70, 50});
  // Only a click target is set on front, so a hit on it records just one click and no press or
  // release.
  front->SetClickTarget(&TargetProcedure, main_);
  // (40, 30) lies inside both rectangles.
  Down(40, 30);
  Up(40, 30);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, 2);
  EXPECT_EQ(ANIMCONTROL::Find(window_, 1), back);
  EXPECT_EQ(ANIMCONTROL::Find(window_, 2), front);
  EXPECT_EQ(ANIMCONTROL::Find(window_, 3), nullptr);
  // The control's object stores the control pointer under kControlUserWord, and FromObject follows
  // that link back.
  EXPECT_EQ(ANIMCONTROL::FromObject(front->GetObject()), front);
  EXPECT_EQ(front->GetObject()->GetUserData(kControlUserWord), reinterpret_cast<intptr_t>(front));
}

TEST_F(Controls, CheckBoxesToggleAndRadioButtonsClearTheirGroup) {
  ANIMBUTTON* box = Button(1, {0, 0, 20, 20}, kAnimButtonCheckBox);
  // These two radios differ from other only in the value shifted into bit 16 and above, which puts
  // them in one group and other in another.
  ANIMBUTTON* first = Button(2, {20, 0, 40, 20}, kAnimButtonRadio | (1u << 16));
  ANIMBUTTON* second = Button(3, {40, 0, 60, 20}, kAnimButtonRadio | (1u << 16));
  ANIMBUTTON* other = Button(4, {60, 0, 80, 20}, kAnimButtonRadio | (2u << 16));
  // other starts checked, so the last check can show that a different group is left untouched.
  other->SetChecked(true);

  // Two taps on the check box turn it on and then off again.
  Down(5, 5);
  Up(5, 5);
  EXPECT_TRUE(box->IsChecked());
  Down(5, 5);
  Up(5, 5);
  EXPECT_FALSE(box->IsChecked());

  Down(25, 5);
  Up(25, 5);
  EXPECT_TRUE(first->IsChecked());
  // Choosing the second radio unchecks the first one in its group.
  Down(45, 5);
  Up(45, 5);
  EXPECT_TRUE(second->IsChecked());
  EXPECT_FALSE(first->IsChecked());
  EXPECT_TRUE(other->IsChecked()) << "another group is left alone";
}

// ---------------------------------------------------------------------------
// Lifetime

TEST_F(Controls, AClickTargetMayDestroyTheButton) {
  ANIMBUTTON* button = Button(kId, kPlace);
  // The target deletes the button during the click, so it is dropped from controls_ to keep
  // TearDown from deleting it a second time.
  controls_.clear();
  destroyOnClick = true;
  Down(20, 20);
  Up(20, 20);
  // The click reaches the target before the button is gone.
  EXPECT_EQ(received.back(), Notification(kId, kButtonNotifyClicked));
  // After deletion the button can no longer be found, and the focus it held is cleared.
  EXPECT_EQ(ANIMCONTROL::Find(window_, kId), nullptr);
  EXPECT_EQ(ANIMCONTROL::GetFocus(), nullptr);
  (void)button;
  // The hooks went with the last button: the window takes the stylus again.
  received.clear();
  Down(20, 20);
  Up(20, 20);
  EXPECT_TRUE(received.empty());
}

TEST_F(Controls, AControlOutlivesItsWindow) {
  ANIMBUTTON* button = Button(kId, kPlace);
  // The press leaves the button holding the capture when the windows are destroyed.
  Down(20, 20);
  // Destroying the main window also takes its animated child. The button stays allocated but loses
  // its object and window, gives up the capture, and reports an empty rectangle. SetText and
  // Redraw must still be callable on it.
  DestroyWindow(main_);
  EXPECT_EQ(button->GetObject(), nullptr);
  EXPECT_EQ(button->GetWindow(), nullptr);
  EXPECT_EQ(ANIMCONTROL::GetCaptured(), nullptr);
  EXPECT_EQ(button->GetRect().Width(), 0);
  button->SetText(TXT("still here"));
  button->Redraw();
  // TearDown deletes it.
}

// ---------------------------------------------------------------------------
// Paint

TEST_F(Controls, ButtonsPaintTheirFaceOrTheirImages) {
  ANIMBUTTON* button = Button(kId, kPlace);
  button->SetColor(kControlColorFace, kTestRed);
  button->SetColor(kControlColorPressedFace, kTestGreen);
  // (30, 25) is inside the button and shows its face colour. (5, 5) is outside and shows the grey
  // background.
  EXPECT_EQ(PixelAt(30, 25), kTestRed);
  EXPECT_EQ(PixelAt(5, 5), kTestGrey);
  Down(30, 25);
  // While the button is held, it shows the pressed face colour.
  EXPECT_EQ(PixelAt(30, 25), kTestGreen);
  Up(30, 25);
  EXPECT_EQ(PixelAt(30, 25), kTestRed);
  EXPECT_EQ(button->GetColor(kControlColorText), kColorWindowText) << "unset entries are defaults";

  // The images are 40 by 30, the size of kPlace (50 − 10 by 40 − 10), so (12, 12) falls on them.
  Graphic* up = MakeSolidGraphic(40, 30, kTestBlue);
  Graphic* down = MakeSolidGraphic(40, 30, kTestBlack);
  button->SetImages(up, down);
  EXPECT_EQ(PixelAt(12, 12), kTestBlue);
  Down(30, 25);
  EXPECT_EQ(PixelAt(12, 12), kTestBlack);
  Up(30, 25);
  button->SetChecked(true);
  EXPECT_EQ(PixelAt(12, 12), kTestBlack) << "a checked button shows its down image";
  // The button is told to drop the images before the graphics are deleted.
  button->SetImages(nullptr, nullptr);
  MEM_DELETE(up);
  MEM_DELETE(down);
}

// The columns of the rectangle holding at least one pixel of the colour.
std::pair<int32_t, int32_t> ColumnsOf(Graphic* graphic, const Rect& rect, Color colour) {
  // Each column is scanned from the top, stopping at the first match. first keeps the leftmost
  // matching column and last the rightmost. Both stay −1 when the colour is absent.
  int32_t first = -1, last = -1;
  for (int32_t x = rect.left; x < rect.right; ++x) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      if (graphic->GetPixelColor(x, y) != colour) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  return {first, last};
}

// Counts the rows that contain the colour at least once, giving a rough height of the drawn text.
int32_t RowsWith(Graphic* graphic, const Rect& rect, Color colour) {
  int32_t rows = 0;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (graphic->GetPixelColor(x, y) == colour) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST_F(Controls, TextBoxesFillAndPlaceTheirText) {
  const Rect box{4, 4, 116, 76};
  auto* text = MEM_NEW(ANIMTEXT, "ANIMTEXT", window_, 9, 20);
  controls_.push_back(text);
  text->SetRect(box);
  text->SetColor(kControlColorFace, kTestBlue);
  // The text colour is chosen so that it differs from the blue face and the grey background, which
  // lets its pixels be picked out.
  text->SetColor(kControlColorText, MakeColor(248, 248, 248));
  text->SetText(TXT("Pluiru"));
  const Color white = MakeColor(248, 248, 248);

  struct Case {
    uint32_t options;
    const char* name;
  };
  std::vector<std::pair<int32_t, int32_t>> spans;
  // For each alignment a frame is drawn, the box corner is checked to be filled with the face
  // colour, and the columns covered by the text are recorded.
  for (const Case& c :
       {Case{0, "left"}, Case{kTextCentred, "centred"}, Case{kTextRightAligned, "right"}}) {
    text->SetOptions(c.options);
    window_->RunFrame();
    Graphic* front = window_->GetFrontBuffer();
    EXPECT_EQ(front->GetPixelColor(box.left, box.top), kTestBlue) << c.name;
    spans.push_back(ColumnsOf(front, box, white));
    EXPECT_GE(spans.back().first, box.left) << c.name;
  }
  // The left-aligned span sets the reference width. Left text must start within 4 pixels of the
  // left edge, centred text must leave margins within 3 pixels of each other, and right text must
  // end within 5 pixels of the right edge with the same width to within 1 pixel.
  int32_t width = spans[0].second - spans[0].first;
  EXPECT_LT(spans[0].first, box.left + 4);
  EXPECT_NEAR(spans[1].first - box.left, box.right - spans[1].second, 3);
  EXPECT_GT(spans[2].second, box.right - 5);
  EXPECT_NEAR(spans[2].second - spans[2].first, width, 1);

  // Wrapped text breaks at the blanks; one line otherwise.
  text->SetText(TXT("Vi kaj via kontraŭulo aldonos ludpecojn al la tablo"));
  text->SetOptions(kTextWrapped);
  window_->RunFrame();
  int32_t wrappedRows = RowsWith(window_->GetFrontBuffer(), box, white);
  text->SetOptions(0);
  window_->RunFrame();
  int32_t singleRows = RowsWith(window_->GetFrontBuffer(), box, white);
  // The wrapped text must cover more than twice as many rows as the same text on one line.
  EXPECT_GT(wrappedRows, singleRows * 2);

  // Without a background colour the window shows through.
  text->SetColor(kControlColorFace, kColorNone);
  EXPECT_EQ(PixelAt(box.left, box.top), kTestGrey);
}

}  // namespace
