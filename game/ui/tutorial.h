#pragma once
// The tutorial: thirteen steps on the real board that teach the game.
//
// Each step is one row of data: a text shown in a box at the bottom of the
// screen, which hand tray is shown, up to three stages of board set-up and
// demonstration (pieces flying in or off, a move, take-backs, the formation
// sound), and whether the button that leads on pulses once the step is
// ready. A step either waits for "Next" or asks the person for a move and
// checks it (steps 2, 4, 7 and 10).
//
// Nothing waits here either: a step's stages, its text and its readiness
// are timed events 5-8 of the board's script, which the sequencer hands to
// HandleTutorialEvent, and a person's move comes back through the game
// flow's tutorial hook (AfterTutorialMove) instead of starting a turn. While
// a step's demonstration plays, Back, Next and Done are disabled.
//
// The tutorial runs by itself on the first start (no game to return to; its
// Done starts a new game) and from the Help button (the game in progress is
// kept and brought back, with the same side to move, by Done). The game
// flow's tutorial mode is the tutorial's on/off state. Everything runs on
// the window's thread.

#include <array>
#include <cstdint>

#include "game/ui/aux_control.h"

// One row of the step table, 18 signed 32-bit fields. A mask of -1 leaves
// the board as it is; a stage, move or take-back stage of -1 means none.
struct TutorialStep {
  int32_t text;  // string id, English; Esperanto at text + 1
  int32_t tray;  // 0 none, 1 side 1's, 2 side 2's
  int32_t spaced;
  int32_t stageCount;  // 0-3
  std::array<int32_t, 3> black;
  std::array<int32_t, 3> white;
  int32_t moveStage;
  int32_t moveFrom;
  int32_t moveTo;
  int32_t takeBackStage;
  int32_t takeBack1;
  int32_t takeBack2;
  int32_t formationSoundStage;
  int32_t pulse;  // Next (or Done on the last step) pulses when ready
};
static_assert(sizeof(TutorialStep) == 18 * 4);

constexpr int32_t kTutorialStepCount = 13;
extern const std::array<TutorialStep, kTutorialStepCount> kTutorialSteps;

// The text box: depth, font (string 60, "-11") and options (word-wrapped).
constexpr int32_t kTutorialTextDepth = 50;
constexpr uint32_t kTutorialFontString = 60;
constexpr uint32_t kTutorialTextOptions = 9;

// Switches the tutorial on at step 0 (nothing when it is on already): stops
// the turn, flies the game's pieces off and the trays away, keeping the
// position when withGame is set, and creates the text box.
void StartTutorial(bool withGame);
// Switches it off, brings the kept game back and restarts its turn, or
// starts a new game when there was none.
void EndTutorial();
bool IsTutorialRunning();
int32_t GetTutorialStep();

// Next (1030) and Back (1004): the following or previous step when there is
// one.
void TutorialNext();
void TutorialBack();

// The step's operations, as the timed events 5-8 call them.
void GoToStep(int32_t step);
void RunStage(int32_t stage);
void StepReady(int32_t ready);
void ShowStepText();

// Events 5-8: false for any other type. Events that arrive after the
// tutorial has ended are dropped.
bool HandleTutorialEvent(int32_t type, intptr_t parameter);

// The game flow's tutorial hook: a person's move has been committed at frame.
void AfterTutorialMove(int32_t frame);

// The text box while the tutorial shows one, else null.
ANIMTEXT* GetTutorialTextBox();
// Frees the text box and its font (the main window's destruction).
void FreeTutorialText();
