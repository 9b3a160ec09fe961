/*
 * Drives the tutorial through the game's real board. The step table test only checks the table;
 * each of the other tests opens a game, presses Help, and waits until a step's Done button is
 * enabled before checking that step's buttons, text and pieces. The walk goes through all thirteen
 * steps, 0 to 12, and performs each exercise. It includes wrong tries that must leave the step
 * unchanged and Back presses that must rebuild the earlier board. Further tests check that leaving
 * the tutorial brings back the interrupted game, with the live position and the stored record both
 * untouched, and that tutorial events arriving afterwards change nothing.
 */
#include "game/ui/tutorial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/font.h"
#include "platform/picture.h"
#include "tests/game/game_test_support.h"

namespace {

// Ors together the bit of each listed position, so Mask({6}) equals PositionBit(6) and an empty
// list gives 0; being constexpr, it can build expected masks in constant expressions.
constexpr PositionMask Mask(std::initializer_list<int32_t> positions) {
  PositionMask mask = 0;
  for (int32_t p : positions) mask |= PositionBit(p);
  return mask;
}

class TutorialTest : public GameTest {
 protected:
  void TearDown() override {
    GameTest::TearDown();
    // Puts the language back to 1033 after the base teardown, so the Esperanto walk cannot leave a
    // later test reading another language's strings.
    SetLanguage(1033);
  }

  // Until the step is ready: its buttons are enabled again.
  bool RunToStep(int32_t step) {
    return RunUntil([step] {
      ANIMBUTTON* done = GetBoardButton(kButtonTutorialDone);
      // All three must hold in the same polled frame; a missing Done button counts as not ready
      // rather than being dereferenced.
      return IsTutorialRunning() && GetTutorialStep() == step && done && done->IsEnabled();
    });
  }

  // The board the step shows once ready, black then white.
  static void ExpectBoard(PositionMask black, PositionMask white, const std::string& where) {
    // Only presence is compared: black and white are merged, so a piece of the wrong colour on an
    // expected position still passes.
    for (int32_t p = 1; p <= TopPosition; ++p) {
      bool occupied = ((black | white) & PositionBit(p)) != 0;
      EXPECT_EQ(PieceAt(p) != nullptr, occupied) << where << ", position " << p;
    }
  }

  // The step's buttons, its text in the current language, and that the
  // text fits its box whole.
  static void ExpectStepShown(int32_t step, const std::string& where) {
    // Back exists on every step but the first and Next on every step but the last, 12; the game's
    // New button must be absent throughout.
    EXPECT_EQ(GetBoardButton(kButtonBack) != nullptr, step > 0) << where;
    EXPECT_EQ(GetBoardButton(kButtonNext) != nullptr, step < 12) << where;
    EXPECT_NE(GetBoardButton(kButtonTutorialDone), nullptr) << where;
    EXPECT_EQ(GetBoardButton(kButtonNew), nullptr) << where;
    ANIMTEXT* box = GetTutorialTextBox();
    ASSERT_NE(box, nullptr) << where;
    // Each step's text is string 34 + 2 * step, so step 0 reads string 34 and step 12 reads string
    // 58; an empty result stops the check before the comparison.
    std::u16string expected = LoadGameString(static_cast<uint32_t>(34 + 2 * step));
    ASSERT_FALSE(expected.empty()) << where;
    EXPECT_EQ(std::u16string(box->GetText().Text()), expected) << where;
    Rect rect = box->GetRect();
    // Starts from the box's own rectangle so the measured extent of the wrapped text can be
    // compared with the box's bottom and right edges; a zero return fails the check.
    Rect needed = rect;
    ASSERT_GT(CalculateTextRectangle(box->GetFont(), box->GetText().Text(), -1, &needed,
                                     kTextWordBreak | kTextNoPrefix),
              0)
        << where;
    EXPECT_LE(needed.bottom, rect.bottom) << where << ": the text runs out of its box";
    EXPECT_LE(needed.right, rect.right) << where << ": a word is wider than the box";
    for (int32_t side = 1; side <= 2; ++side) {
      // A negative tray count marks a tray that is not shown (both read -1 at step 0 in the help
      // test), so only trays on the board are tested for overlap.
      if (GetTrayCount(side) < 0) continue;
      Rect overlap = IntersectRectangles(needed, GetTrayObject(side)->GetRect());
      EXPECT_TRUE(IsRectangleEmpty(overlap)) << where << ": the text runs over tray " << side;
    }
  }

  // With VORLAN_TUTORIAL_SHOTS set, the window's picture of each step.
  static void Shoot(const std::string& name) {
    const char* folder = std::getenv("VORLAN_TUTORIAL_SHOTS");
    // Without the variable nothing is written, so ordinary runs make no files; a failed save is
    // reported but does not stop the walk.
    if (!folder) return;
    std::string path = std::string(folder) + "/" + name + ".png";
    EXPECT_TRUE(SaveWindowPicture(MainWindow(), path.c_str())) << path;
  }

  // Presses a button and waits until the named step is ready, failing with that step's number if
  // it never is.
  void PressAndRunTo(BoardButton button, int32_t step) {
    Press(button);
    ASSERT_TRUE(RunToStep(step)) << "step " << step;
  }

  // The whole tutorial from step 0, with every exercise done and a few
  // wrong tries.
  void Walk(const std::string& language) {
    ASSERT_TRUE(RunToStep(0));
    for (int32_t step = 0; step <= 12; ++step) {
      std::string where = language + " step " + std::to_string(step);
      // The step is awaited again at the top of each pass, so each case below only has to trigger
      // the move to the following step.
      ASSERT_TRUE(RunToStep(step)) << where;
      ExpectStepShown(step, where);
      // Step numbers are padded to two digits, e.g. en-03 and en-12, so the saved pictures sort in
      // step order.
      Shoot(language + "-" + (step < 10 ? "0" : "") + std::to_string(step));
      switch (step) {
        case 2:
          EXPECT_EQ(Game().awaitingPerson, 1);
          // Step 2 waits for a person's move; the drop from tray 1 on position 6 leads to step 3,
          // where the computer's answer is checked.
          Drag(TrayPoint(1), Anchor(6));
          break;
        case 3:
          // The computer answers next to the person's piece.
          ExpectBoard(Mask({6}), Mask({10}), where);
          Press(kButtonNext);
          break;
        case 4:
          ExpectBoard(0x840, 0x480, where);
          Drag(TrayPoint(1), Anchor(1));
          // The drop on 1 is a wrong try: the step must come back with the same board, and only
          // the drop on 21 moves on.
          ASSERT_TRUE(RunToStep(4)) << where << ": a piece beside the square repeats the step";
          ExpectBoard(0x840, 0x480, where + " again");
          Drag(TrayPoint(1), Anchor(21));
          break;
        case 7:
          ExpectBoard(0x9002, 0x10800, where);
          // Only the corner piece can rise: the others snap back.
          Drag(Anchor(12), Anchor(25));
          // One frame lets the rejected drag settle before checking that the step and the wait for
          // the person are unchanged.
          Frame();
          EXPECT_EQ(GetTutorialStep(), 7) << where;
          EXPECT_EQ(Game().awaitingPerson, 1) << where;
          Drag(Anchor(1), Anchor(25));
          break;
        case 8:
          ExpectBoard(0x2009000, 0x10800, where);
          Press(kButtonNext);
          break;
        case 10:
          ExpectBoard(Mask({2, 3, 6, 7}), 0x2300, where);
          Drag(Anchor(2), TrayPoint(1));
          // The first piece taken back must leave position 2 within ten frames; the forty frames
          // after it give the step time to advance if it wrongly would.
          ASSERT_TRUE(RunUntil([] { return PieceAt(2) == nullptr; }, 10));
          for (int32_t frame = 0; frame < 40; ++frame) Frame();
          EXPECT_EQ(GetTutorialStep(), 10) << where << ": one piece taken back is not enough";
          Drag(Anchor(3), TrayPoint(1));
          break;
        case 11:
          ExpectBoard(Mask({3, 7, 11, 15}), 0x2700, where);
          Press(kButtonNext);
          break;
        case 12:
          // Back re-creates the step before.
          PressAndRunTo(kButtonBack, 11);
          ExpectBoard(Mask({3, 7, 11, 15}), 0x2700, where + " back at 11");
          PressAndRunTo(kButtonNext, 12);
          ExpectBoard(0, 0, where);
          break;
        case 5:
          // Back from 5 builds step 4's board again, and the exercise too.
          PressAndRunTo(kButtonBack, 4);
          ExpectBoard(0x840, 0x480, where + " back at 4");
          EXPECT_EQ(Game().awaitingPerson, 1);
          Drag(TrayPoint(1), Anchor(21));
          ASSERT_TRUE(RunToStep(5)) << where;
          Press(kButtonNext);
          break;
        default:
          Press(kButtonNext);
          break;
      }
    }
  }
};

TEST_F(TutorialTest, TheTableHoldsTheStepsMasks) {
  // Spot-checks two steps against explicit position lists; step 1's second white mask must be its
  // first with bit 30 added.
  EXPECT_EQ(kTutorialSteps[1].black[0],
            static_cast<int32_t>(Mask({1, 2, 4, 7, 10, 11, 12, 14, 17, 18, 22, 23, 25, 27, 28})));
  EXPECT_EQ(kTutorialSteps[1].white[0],
            static_cast<int32_t>(Mask({3, 5, 6, 8, 9, 13, 15, 16, 19, 20, 21, 24, 26, 29})));
  EXPECT_EQ(kTutorialSteps[1].white[1], kTutorialSteps[1].white[0] | (1 << 30));
  EXPECT_EQ(kTutorialSteps[11].black[0], static_cast<int32_t>(Mask({1, 3, 7, 15, 16})));
  EXPECT_EQ(kTutorialSteps[11].white[0], static_cast<int32_t>(Mask({8, 9, 10, 13})));
  for (int32_t step = 0; step < kTutorialStepCount; ++step) {
    EXPECT_EQ(kTutorialSteps[step].text, 34 + 2 * step) << step;
  }
}

TEST_F(TutorialTest, WalkThroughEveryStepInEnglish) {
  StoreSettings(0, 1);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  Press(kButtonHelp);
  Walk("en");
  Press(kButtonTutorialDone);
  EXPECT_FALSE(IsTutorialRunning());
  EXPECT_EQ(GetTutorialTextBox(), nullptr);
}

TEST_F(TutorialTest, WalkThroughEveryStepInEsperanto) {
  StoreSettings(0, 1);
  Open();
  // The language is switched and the board refreshed before Help, so every step's text is compared
  // and fitted in the Esperanto wording.
  ASSERT_TRUE(SetLanguage(kLanguageEsperanto));
  RefreshBoardLanguage();
  ASSERT_TRUE(RunToPersonTurn());
  Press(kButtonHelp);
  Walk("eo");
}

TEST_F(TutorialTest, HelpDuringAGameBringsTheSamePositionBack) {
  // Black on 1, 2 and 5, white on 3 and 4, white to move: a person's turn.
  const BoardPosition before{0x26, 0x18, 2, 12, 13};
  StoreSettings(0, 0);
  StoreGame(before);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  GameRecord stored{};
  // The stored record is read once the game is on screen, as the baseline that the tutorial must
  // leave unchanged.
  ASSERT_TRUE(LoadGameRecord(&stored));

  Press(kButtonHelp);
  ASSERT_TRUE(RunToStep(0));
  // Entering the tutorial clears the game's pieces and hides both trays, whose counts read -1.
  ExpectBoard(0, 0, "the game's pieces fly off");
  EXPECT_EQ(GetTrayCount(1), -1);
  EXPECT_EQ(GetTrayCount(2), -1);
  PressAndRunTo(kButtonNext, 1);
  PressAndRunTo(kButtonNext, 2);
  Drag(TrayPoint(1), Anchor(16));
  ASSERT_TRUE(RunToStep(3));
  // The tutorial's moves are no game's: the stored one is untouched.
  GameRecord during{};
  ASSERT_TRUE(LoadGameRecord(&during));
  EXPECT_TRUE(SamePositionForTest(during.position, stored.position));

  Press(kButtonTutorialDone);
  EXPECT_FALSE(IsTutorialRunning());
  ASSERT_TRUE(RunToPersonTurn());
  // The live position, the drawn board, both tray counts, the turn banner and the game's buttons
  // must all return as before, and the tutorial's Done button must be gone.
  EXPECT_TRUE(SamePositionForTest(Game().position, before));
  EXPECT_TRUE(BoardShows(before));
  EXPECT_EQ(GetTrayCount(1), 12);
  EXPECT_EQ(GetTrayCount(2), 13);
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerWhitesTurn);
  for (BoardButton button : {kButtonNew, kButtonMenu, kButtonHelp, kButtonExit}) {
    EXPECT_NE(GetBoardButton(button), nullptr) << button;
  }
  EXPECT_EQ(GetBoardButton(kButtonTutorialDone), nullptr);
  GameRecord after{};
  ASSERT_TRUE(LoadGameRecord(&after));
  EXPECT_TRUE(SamePositionForTest(after.position, stored.position));
  // And the game goes on from there.
  Drag(TrayPoint(2), Anchor(6));
  EXPECT_EQ(Game().position.side, 1);
}

TEST_F(TutorialTest, HelpInTheMiddleOfTakingBackLeavesTheMoveUnmade) {
  // Black's piece on 6 completes the square 1-2-5-6.
  const BoardPosition before{0x26, 0x18, 1, 12, 13};
  StoreSettings(0, 0);
  StoreGame(before);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  Drag(TrayPoint(1), Anchor(6));
  // The drop completes a square, so the game is waiting for a take-back with its Done button
  // shown; Help at this point must drop the unfinished move.
  ASSERT_NE(GetBoardButton(kButtonDone), nullptr);
  Press(kButtonHelp);
  ASSERT_TRUE(RunToStep(0));
  EXPECT_EQ(GetBoardButton(kButtonDone), nullptr) << "the take-back Done goes with the move";
  Press(kButtonTutorialDone);
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_TRUE(SamePositionForTest(Game().position, before));
  EXPECT_TRUE(BoardShows(before));
}

TEST_F(TutorialTest, EventsAfterTheEndAreDropped) {
  StoreSettings(0, 1);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  Press(kButtonHelp);
  ASSERT_TRUE(RunToStep(0));
  Press(kButtonTutorialDone);
  const BoardPosition position = Game().position;
  // Every tutorial event type from step to text is fed with 3 after the end and must report
  // handled while changing nothing; a sound event must return false.
  for (int32_t type = kEventTutorialStep; type <= kEventTutorialText; ++type) {
    EXPECT_TRUE(HandleTutorialEvent(type, 3)) << type;
  }
  EXPECT_FALSE(HandleTutorialEvent(kEventPlaySound, 0));
  EXPECT_FALSE(IsTutorialRunning());
  EXPECT_TRUE(SamePositionForTest(Game().position, position));
  EXPECT_NE(GetBoardButton(kButtonNew), nullptr);
  EXPECT_EQ(GetBoardButton(kButtonNext), nullptr);
}

}  // namespace
