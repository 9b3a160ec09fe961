#pragma once
// The game flow: the game in progress and the turns of its two sides.
//
// Turns never follow one another directly. Every step of the game is a timed
// event in the script of the board's animated window (20 frames per second),
// scheduled at the script end, so that a turn begins only once the
// animations of the move before it have been shown. The window's callback
// hands each timed event to DispatchTimedEvent.
//
// A person's turn (event 0) opens the board to the stylus (human); the
// computer's turn (event 1) raises a search request that the frame loop takes
// after the next frame has been drawn, so that "Thinking…" is on the screen
// before the search starts on its own thread. The search's move comes back as
// the window command 1029 carrying a heap MOVE. A turn's first act is to
// store the game, so that a program killed at any moment resumes at the
// start of the turn that was in progress.
//
// Who plays each side comes from the settings and is read anew at every
// turn. Everything here runs on the window's thread.

#include <cstdint>

#include "game/flow/game_record.h"
#include "game/rules/rules.h"

// Applies move to position for the side to move and hands the turn to the
// other side. The move is not checked: callers apply only moves taken from
// the legal move list or accepted by IsLegalMove. A pass (from, to and both
// take-backs 0) only changes the side.
void ApplyMove(BoardPosition& position, const MOVE& move);

// The one game of the program.
GameRecord& Game();

// Tutorial mode changes a few steps: no banners at a person's turn, and a
// committed move goes to the tutorial's hook instead of starting a turn.
void SetTutorialMode(bool on);
bool IsTutorialMode();
using TutorialMoveHook = void (*)(int32_t frame);
void SetTutorialMoveHook(TutorialMoveHook hook);

// Event 0 at once: a person's turn begins. In tutorial mode it also runs
// without a game in progress, for the tutorial's exercises.
void BeginPersonTurn();

// The window callback's code 5: answers 1 (the run goes on).
intptr_t DispatchTimedEvent(intptr_t type, intptr_t parameter);
// The window callback's after-paint step: starts a requested search.
void SequencerAfterFrame();

// Schedules the turn of the side to move at frame (-1: the script end) and
// stores the game.
void StartTurn(int32_t frame);
// Clears the board and the trays and starts a game from the starting
// position; the first game after start-up begins 80 frames later.
void NewGame();
// Applies a finished move (a person's, the computer's after its animation,
// or a pass) and schedules the next turn behind the animations.
void CommitMove(const MOVE& move);
// Shows the result, ends the game and stores it as ended.
void EndGame(int32_t winner);
// Stops the search, any drag and the move in progress; StartTurn(-1)
// later restarts the turn with the players as the settings then say.
void StopTurn();
// Command 1029: plays and commits the computer's move when it is legal for
// the game as it stands, and frees the record in every case.
void HandleComputerMove(MOVE* move);
// At start-up, once the board is built: brings a stored game back onto the
// board and starts its turn. False when there is none to restore.
bool RestoreGame();
// At program end: stops the search and frees the game list.
void ReleaseGame();
// Makes the next NewGame the first one again (a program start).
void ResetGameFlow();

// The frames the first NewGame after start-up waits for the logo's sounds
// to fade.
constexpr int32_t kFirstGameDelay = 80;
