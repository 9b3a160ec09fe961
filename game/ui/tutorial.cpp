// The tutorial.
//
//   The step table
//   State
//   Starting and ending ....... StartTutorial, EndTutorial, Next and Back
//   Steps ..................... GoToStep, RunStage, StepReady, ShowStepText
//   Events and the move hook

#include "game/ui/tutorial.h"

#include <algorithm>

#include "common/language.h"
#include "engine/cea_window.h"
#include "foundation/tl_memory.h"
#include "foundation/tl_string.h"
#include "game/flow/sequencer.h"
#include "game/ui/display.h"
#include "game/ui/graphics.h"
#include "game/ui/sounds.h"
#include "platform/font.h"

// ===========================================================================
// The step table

namespace {

constexpr int32_t kNone = -1;
constexpr std::array<int32_t, 3> kUnchanged{kNone, kNone, kNone};

// Step 1's pyramid without its top, then with it.
constexpr int32_t kStep1Black = 0x1AC65C96;
constexpr int32_t kStep1White = 0x2539A368;
constexpr int32_t kStep1WhiteTop = 0x6539A368;

}  // namespace

// text, tray, spaced, stages, black masks, white masks, move stage, from, to,
// take-back stage, take-backs, formation-sound stage, pulse
// clang-format off
const std::array<TutorialStep, kTutorialStepCount> kTutorialSteps = {{
    {34, 0, 1, 0, kUnchanged, kUnchanged, kNone, 0, 0, kNone, 0, 0, kNone, 1},
    {36, 0, 1, 3, {kStep1Black, kStep1Black, 0}, {kStep1White, kStep1WhiteTop, 0}, kNone, 0, 0, kNone, 0, 0, kNone, 1},
    {38, 1, 1, 0, kUnchanged, kUnchanged, kNone, 0, 0, kNone, 0, 0, kNone, 0},
    // The black mask of stage 0 and the destination are the person's move's.
    {40, 2, 0, 2, {0, kNone, kNone}, {0, kNone, kNone}, 1, 0, 10, kNone, 0, 0, kNone, 1},
    {42, 1, 0, 1, {0x840, kNone, kNone}, {0x480, kNone, kNone}, kNone, 0, 0, kNone, 0, 0, kNone, 0},
    {44, 0, 0, 1, kUnchanged, kUnchanged, kNone, 0, 0, kNone, 0, 0, kNone, 1},
    {46, 0, 0, 1, {0, kNone, kNone}, {0, kNone, kNone}, kNone, 0, 0, kNone, 0, 0, kNone, 1},
    {48, 0, 0, 1, {0x9002, kNone, kNone}, {0x10800, kNone, kNone}, kNone, 0, 0, kNone, 0, 0, kNone, 0},
    {50, 0, 0, 1, {0x2009000, kNone, kNone}, {0x10800, kNone, kNone}, kNone, 0, 0, kNone, 0, 0, kNone, 1},
    {52, 0, 1, 1, {0x4C, kNone, kNone}, {0x2300, kNone, kNone}, kNone, 0, 0, kNone, 0, 0, kNone, 1},
    {54, 1, 0, 2, {0x4C, kNone, kNone}, {0x2300, kNone, kNone}, 1, 0, 7, kNone, 0, 0, 1, 0},
    {56, 0, 1, 3, {0x1808A, kNone, kNone}, {0x2700, kNone, kNone}, 1, 0, 11, 2, 1, 16, 1, 1},
    {58, 0, 1, 0, kUnchanged, kUnchanged, kNone, 0, 0, kNone, 0, 0, kNone, 1},
}};
// clang-format on

// ===========================================================================
// State

namespace {

constexpr int32_t kLastStep = kTutorialStepCount - 1;
constexpr int32_t kFirstSpacing = 40;  // frames after stage 0 of a spaced step
constexpr int32_t kLaterSpacing = 50;  // after the later stages

// The steps whose exercise is a person's move.
constexpr int32_t kPlaceStep = 2;
constexpr int32_t kComputerStep = 3;
constexpr int32_t kPyramidStep = 4;
constexpr int32_t kRaiseStep = 7;
constexpr int32_t kTakeBackStep = 10;

constexpr uint32_t kPyramidTarget = 21;  // step 4: on top of the four in the middle
constexpr uint32_t kCornerPiece = 1;     // step 7: the piece raised out of the corner
constexpr uint32_t kSquareCorner = 7;    // step 10: the placement that completes the square

struct TutorialState {
  int32_t step = 0;
  bool withGame = false;
  BoardPosition kept{};
  // Step 3's stage-0 black mask and its demonstration's destination.
  int32_t personMask = 0;
  int32_t demonstrationTo = 10;
  ANIMTEXT* textBox = nullptr;
  Font* font = nullptr;
};

TutorialState state;

AnimWindow* Window() {
  return GetBoardWindow();
}

int32_t ScriptEnd() {
  AnimWindow* window = Window();
  return window ? window->GetScriptEnd() : 0;
}

int32_t CurrentFrame() {
  AnimWindow* window = Window();
  return window ? window->GetCurrentFrame() : 0;
}

void Schedule(int32_t frame, TimedEvent type, intptr_t parameter) {
  if (AnimWindow* window = Window()) window->ScheduleEvent(frame, type, parameter);
}

// The row of the current step, with what step 3 learns when it begins.
TutorialStep CurrentRow() {
  TutorialStep row = kTutorialSteps[static_cast<size_t>(std::clamp(state.step, 0, kLastStep))];
  if (state.step == kComputerStep) {
    row.black[0] = state.personMask;
    row.moveTo = state.demonstrationTo;
  }
  return row;
}

void CancelTutorialEvents() {
  AnimWindow* window = Window();
  if (!window) return;
  for (TimedEvent type :
       {kEventTutorialStep, kEventTutorialStage, kEventTutorialReady, kEventTutorialText}) {
    window->CancelEvent(type, 0);
  }
}

void CreateTextBox() {
  if (state.textBox) return;
  AnimWindow* window = Window();
  if (!window) return;
  ANIMTEXT* box = MEM_NEW(ANIMTEXT, "ANIMTEXT", window, 0, kTutorialTextDepth);
  if (!box) return;
  if (!box->GetObject()) {
    MEM_DELETE(box);
    return;
  }
  string specification{StringId(kTutorialFontString)};
  state.font = CreateFontFromSpec(specification.Text());
  box->SetFont(state.font);
  box->SetColor(kControlColorFace, kColorNone);
  box->SetColor(kControlColorText, MakeColor(255, 255, 255));
  box->SetOptions(kTutorialTextOptions);
  state.textBox = box;
}

void SetPosition(PositionMask black, PositionMask white, int32_t side, int32_t hand) {
  BoardPosition& position = Game().position;
  position.mask1 = black;
  position.mask2 = white;
  position.side = side;
  (side == 1 ? position.hand1 : position.hand2) = hand;
}

// The game list of a position whose side to move holds hand pieces.
void GenerateWithHand(int32_t hand) {
  BoardPosition& position = Game().position;
  int32_t& own = position.side == 1 ? position.hand1 : position.hand2;
  int32_t kept = own;
  own = hand;
  GenerateMoves(Game().gameList, position);
  own = kept;
}

void EnableStepButtons(bool enable) {
  EnableBoardButton(kButtonBack, enable);
  EnableBoardButton(kButtonNext, enable);
  EnableBoardButton(kButtonTutorialDone, enable);
}

}  // namespace

// ===========================================================================
// Starting and ending

void StartTutorial(bool withGame) {
  if (IsTutorialMode()) return;
  SetTutorialMode(true);
  SetTutorialMoveHook(&AfterTutorialMove);
  state.step = 0;
  state.withGame = withGame;
  state.personMask = 0;
  state.demonstrationTo = 10;

  StopTurn();
  AnimWindow* window = Window();
  if (!window) return;
  window->CancelEvent(kEventPersonTurn, 0);
  window->CancelEvent(kEventComputerTurn, 0);
  if (!window->RunToScriptEnd()) return;
  // A person half-way through taking back pieces leaves the move unmade.
  ShowDoneButton(false);

  int32_t start = window->GetScriptEnd();
  if (withGame) {
    TraysAway(0, ClearBoard(0, 0, start));
    state.kept = Game().position;
  }
  RemoveBanners();
  CreateTextBox();
  // The tutorial's buttons wait for step 0 to be ready.
  EnableStepButtons(false);
  Schedule(ScriptEnd(), kEventTutorialStep, 0);
}

void EndTutorial() {
  if (!IsTutorialMode()) return;
  CancelTutorialEvents();
  ShowButtonSet(true);
  SetTutorialMode(false);
  SetTutorialMoveHook(nullptr);
  FreeTutorialText();

  int32_t start = ScriptEnd();
  PositionMask black = state.withGame ? state.kept.mask1 : 0;
  PositionMask white = state.withGame ? state.kept.mask2 : 0;
  int32_t end = DropIn(black, white, ClearBoard(0, 0, start));
  if (!state.withGame) {
    NewGame();
    return;
  }
  Game().position = state.kept;
  TraysBack(0, end, false, state.kept.hand1, state.kept.hand2);
  StartTurn(-1);
}

bool IsTutorialRunning() {
  return IsTutorialMode();
}

int32_t GetTutorialStep() {
  return state.step;
}

void TutorialNext() {
  if (IsTutorialMode() && state.step < kLastStep) GoToStep(state.step + 1);
}

void TutorialBack() {
  if (IsTutorialMode() && state.step > 0) GoToStep(state.step - 1);
}

// ===========================================================================
// Steps

void GoToStep(int32_t step) {
  if (step < 0 || step > kLastStep) return;
  BoardPosition& position = Game().position;
  switch (step) {
    case kPlaceStep:
      SetPosition(0, 0, 1, 8);
      break;
    case kComputerStep:
      state.personMask = static_cast<int32_t>(position.mask1);
      state.demonstrationTo = (position.mask1 & PositionBit(10)) ? 11 : 10;
      position.side = 2;
      position.hand2 = 8;
      break;
    case kPyramidStep:
      SetPosition(0x840, 0x480, 1, 7);
      break;
    case kRaiseStep:
      SetPosition(0x9002, 0x10800, 1, 0);
      break;
    case kTakeBackStep:
      // The list must hold the placement on 7, which needs a piece in hand;
      // the hand is empty once that piece is on its way.
      SetPosition(0x4C, 0x2300, 1, 0);
      GenerateWithHand(1);
      break;
    default:
      break;
  }
  state.step = step;
  ShowButtonSet(false, step);
  // Buttons made anew are enabled; the step is busy until it is ready.
  EnableStepButtons(false);
  Schedule(CurrentFrame(), kEventTutorialReady, 0);

  const TutorialStep row = CurrentRow();
  if (row.tray == 0) {
    TraysAway(0, -1);
  } else {
    TraysAway(row.tray == 1 ? 2 : 1, -1);
  }
  Schedule(ScriptEnd(), kEventTutorialText, 0);
  if (row.tray != 0) TraysBack(row.tray, -1, false, position.hand1, position.hand2);

  if (row.stageCount > 0) {
    RunStage(0);
  } else {
    Schedule(CurrentFrame(), kEventTutorialReady, 0);
    Schedule(ClearBoard(0, 0, -1), kEventTutorialReady, 1);
  }
}

void RunStage(int32_t stage) {
  const TutorialStep row = CurrentRow();
  if (stage < 0 || stage >= row.stageCount || stage > 2) return;
  const size_t k = static_cast<size_t>(stage);
  int32_t t = ScriptEnd();
  const int32_t mover = row.tray == 2 ? 2 : 1;
  if (stage == row.moveStage) t = AnimateMove(mover, row.moveFrom, row.moveTo, t);
  if (row.black[k] != kNone) {
    if (row.black[k] == 0) {
      t = ClearBoard(0, 0, t);
    } else {
      auto black = static_cast<PositionMask>(row.black[k]);
      auto white = static_cast<PositionMask>(std::max(row.white[k], 0));
      t = DropIn(black, white, ClearBoard(black, white, t));
    }
  }
  if (stage == row.formationSoundStage) ScheduleSound(t, kSoundFormation);
  if (stage == row.takeBackStage) {
    int32_t first = AnimateMove(mover, row.takeBack1, 0, t);
    int32_t second = AnimateMove(mover, row.takeBack2, 0, t);
    t = std::max(first, second);
  }
  if (stage + 1 < row.stageCount) {
    int32_t spacing = row.spaced ? (stage == 0 ? kFirstSpacing : kLaterSpacing) : 0;
    Schedule(t + spacing, kEventTutorialStage, stage + 1);
  } else {
    Schedule(t, kEventTutorialReady, 1);
  }
}

void StepReady(int32_t ready) {
  SetPulse(kPulseNext | kPulseDone, false);
  EnableStepButtons(ready == 1);
  if (ready == 1 && CurrentRow().pulse) {
    SetPulse(GetBoardButton(kButtonNext) ? kPulseNext : kPulseDone, true);
  }
  if (ready != 1) {
    StopTurn();
    return;
  }
  switch (state.step) {
    case kPlaceStep:
    case kPyramidStep:
    case kRaiseStep:
      BeginPersonTurn();
      break;
    case kTakeBackStep: {
      GameRecord& game = Game();
      game.awaitingPerson = 1;
      game.moveInProgress = MOVE{};
      game.moveInProgress.from = 0;
      game.moveInProgress.to = kSquareCorner;
      game.position.hand1 = 1;
      break;
    }
    default:
      StopTurn();
      break;
  }
}

void ShowStepText() {
  if (!state.textBox) return;
  Rect box{TrayAnchor[0].x - 1, BannerAnchor[0].y - 8, TrayAnchor[1].x + 106, TrayAnchor[0].y + 62};
  const TutorialStep row = CurrentRow();
  if (row.tray == 1) {
    // Beside side 1's tray. Our tray is drawn wider than the space the
    // texts' lines leave it, so the box keeps its width but starts clear
    // of the tray, where the screen has room to spare.
    const int32_t width = TrayAnchor[1].x + 106 - (TrayAnchor[1].x - 8);
    const Graphic* tray = TrayFrames[1][kFirstTiltFrame];
    const int32_t trayRight = TrayAnchor[0].x + (tray ? tray->GetWidth() : 0);
    box.left = std::max(TrayAnchor[1].x - 8, trayRight + 2);
    box.right = std::min(box.left + width, kBoardWidth - 2);
  }
  if (row.tray == 2) box.right = TrayAnchor[1].x + 8;
  state.textBox->SetRect(box);
  state.textBox->SetText(string{StringId(static_cast<uint32_t>(row.text))});
}

// ===========================================================================
// Events and the move hook

bool HandleTutorialEvent(int32_t type, intptr_t parameter) {
  switch (type) {
    case kEventTutorialStep:
    case kEventTutorialStage:
    case kEventTutorialReady:
    case kEventTutorialText:
      break;
    default:
      return false;
  }
  if (!IsTutorialMode()) return true;
  const auto value = static_cast<int32_t>(parameter);
  switch (type) {
    case kEventTutorialStep:
      GoToStep(value);
      break;
    case kEventTutorialStage:
      RunStage(value);
      break;
    case kEventTutorialReady:
      StepReady(value);
      break;
    default:
      ShowStepText();
      break;
  }
  return true;
}

void AfterTutorialMove(int32_t) {
  if (!IsTutorialMode()) return;
  const MOVE& move = Game().moveInProgress;
  switch (state.step) {
    case kPlaceStep:
      GoToStep(kComputerStep);
      break;
    case kPyramidStep:
      GoToStep(move.to == kPyramidTarget ? kPyramidStep + 1 : kPyramidStep);
      break;
    case kRaiseStep:
      GoToStep(move.from == kCornerPiece ? kRaiseStep + 1 : kRaiseStep);
      break;
    case kTakeBackStep:
      if (move.takeBack2 != 0) GoToStep(kTakeBackStep + 1);
      break;
    default:
      break;
  }
}

ANIMTEXT* GetTutorialTextBox() {
  return state.textBox;
}

void FreeTutorialText() {
  ANIMTEXT* box = state.textBox;
  Font* font = state.font;
  state.textBox = nullptr;
  state.font = nullptr;
  if (box) MEM_DELETE(box);
  if (font) DeleteFont(font);
}
