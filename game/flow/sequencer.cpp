/*
 * Holds the program's one game and moves it from turn to turn through timed events on the board
 * window's script. StartTurn stores the game and schedules the event of the side to move.
 * PersonTurn, or ComputerTurn once its search request is taken after the next frame, regenerates
 * the legal moves and then opens the turn, ends the game or passes. CommitMove applies the move
 * and calls StartTurn again. NewGame, RestoreGame, EndGame and StopTurn start, resume, close and
 * interrupt this cycle.
 */
#include "game/flow/sequencer.h"

#include "engine/cea_sound.h"
#include "foundation/tl_memory.h"
#include "game/opponent/titan.h"
#include "game/ui/display.h"
#include "game/ui/human.h"
#include "game/ui/main.h"
#include "game/ui/sounds.h"
#include "game/ui/tutorial.h"

namespace {

GameRecord g_game{};
bool g_tutorialMode = false;
TutorialMoveHook g_tutorialMoveHook = nullptr;
bool g_newGameSeen = false;  // a NewGame has run since start-up

// Empty board, side 1 to move, all 15 pieces of each side in hand: a shape IsReachableShape
// accepts.
constexpr BoardPosition kStartingPosition{0, 0, 1, 15, 15};

bool BothPeople() {
  return !IsComputerSide(1) && !IsComputerSide(2);
}

bool ExactlyOneComputer() {
  return IsComputerSide(1) != IsComputerSide(2);
}

AnimWindow* Window() {
  return GetBoardWindow();
}

int32_t ScriptEnd() {
  AnimWindow* window = Window();
  return window ? window->GetScriptEnd() : 0;
}

int32_t& HandOf(BoardPosition& position, int32_t side) {
  return side == 1 ? position.hand1 : position.hand2;
}

// Event 0; the tutorial begins its exercises so without a game.
void PersonTurn() {
  GameRecord& game = g_game;
  if (!game.active && !g_tutorialMode) return;
  EnableBoardButton(kButtonNew, true);
  game.awaitingPerson = 1;
  EndDrag();
  game.moveInProgress = MOVE{};
  // The list is regenerated for the position as it stands, replacing whatever it held before.
  GenerateMoves(game.gameList, game.position);
  const int32_t side = game.position.side;
  if (game.gameList.count != 0) {
    if (g_tutorialMode) return;
    if (BothPeople()) {
      ShowBanner(kTurnBanner, side == 1 ? kBannerBlacksTurn : kBannerWhitesTurn);
    } else {
      ShowBanner(kTurnBanner, kBannerYourTurn);
    }
    int32_t timed = GetTimedBannerMessage();
    // A pass banner naming the side now to move is cleared, for example kBannerBlackPasses when
    // side 1 has moves again; kBannerYouPass is cleared on any person's turn that has moves.
    if (timed == kBannerYouPass || (timed == kBannerBlackPasses && side == 1) ||
        (timed == kBannerWhitePasses && side == 2)) {
      ShowBanner(kTimedBanner, kBannerNone);
    }
    return;
  }
  // With no legal move, a winner ends the game; otherwise the side passes with an empty MOVE,
  // which CommitMove turns into a change of side and a new turn.
  if (int32_t winner = WinnerOf(game.position.mask1, game.position.mask2)) {
    EndGame(winner);
    return;
  }
  if (BothPeople()) {
    ShowBanner(kTimedBanner, side == 1 ? kBannerBlackPasses : kBannerWhitePasses);
  } else {
    ShowBanner(kTimedBanner, kBannerYouPass);
  }
  CommitMove(MOVE{});
}

// The computer's turn, once the frame showing the previous move is drawn.
void ComputerTurn() {
  GameRecord& game = g_game;
  if (!game.active) return;
  game.awaitingPerson = 0;
  ShowBanner(kTurnBanner, kBannerThinking);
  ShowBanner(kPromptBanner, kBannerNone);
  GenerateMoves(game.gameList, game.position);
  if (game.gameList.count != 0) {
    if (GetTimedBannerMessage() == kBannerIPass) ShowBanner(kTimedBanner, kBannerNone);
    // The search gets the parent of the board window; without a board window it gets an empty
    // handle.
    WindowHandle main = Window() ? GetParentWindow(Window()->GetWindowHandle()) : WindowHandle();
    StartSearch(main, game.position, game.gameList, GameSettings().strength);
    return;
  }
  if (int32_t winner = WinnerOf(game.position.mask1, game.position.mask2)) {
    EndGame(winner);
    return;
  }
  ShowBanner(kTimedBanner, kBannerIPass);
  CommitMove(MOVE{});
}

bool SamePosition(const BoardPosition& a, const BoardPosition& b) {
  return a.mask1 == b.mask1 && a.mask2 == b.mask2 && a.side == b.side && a.hand1 == b.hand1 &&
         a.hand2 == b.hand2;
}

// The computer's move from the script end: the tray gives up the piece, the
// piece hops, and the take-backs hop home one after the other.
void AnimateComputerMove(const MOVE& move) {
  BoardPosition position = g_game.position;
  const int32_t side = position.side;
  int32_t hand = HandOf(position, side);
  int32_t frame = ScriptEnd();
  // A move from 0 comes out of the tray, and the tray count drops one frame before the hop: a hand
  // of 5 shows 4 at frame f, and the piece moves from f + 1.
  if (move.from == 0) {
    --hand;
    ScheduleTrayCount(side, hand, frame);
    ScheduleSound(frame, kSoundTrayTick);
    ++frame;
  }
  frame = AnimateMove(side, static_cast<int32_t>(move.from), static_cast<int32_t>(move.to), frame);
  if (move.takeBack1 == 0) return;
  ScheduleSound(frame, kSoundFormation);
  // Each take-back hops to position 0, and the tray shows one more piece at the frame that hop
  // returns; only the local copy of the hand changes, and CommitMove applies the move afterwards.
  for (uint32_t takeBack : {move.takeBack1, move.takeBack2}) {
    if (takeBack == 0) break;
    frame = AnimateMove(side, static_cast<int32_t>(takeBack), 0, frame);
    ScheduleTrayCount(side, ++hand, frame);
  }
}

}  // namespace

void ApplyMove(BoardPosition& position, const MOVE& move) {
  PositionMask& own = position.side == 1 ? position.mask1 : position.mask2;
  int32_t& hand = position.side == 1 ? position.hand1 : position.hand2;
  // A from of 0 with a nonzero to places a piece from the hand. For side 1 with 3 in hand, from 0,
  // to 5, takeBack1 7 leaves 2 after the placement, sets bit 5, clears bit 7 and brings the hand
  // back to 3.
  if (move.from != 0) {
    own &= ~PositionBit(move.from);
  } else if (move.to != 0) {
    --hand;
  }
  if (move.to != 0) own |= PositionBit(move.to);
  if (move.takeBack1 != 0) {
    own &= ~PositionBit(move.takeBack1);
    ++hand;
  }
  if (move.takeBack2 != 0) {
    own &= ~PositionBit(move.takeBack2);
    ++hand;
  }
  position.side = position.side == 1 ? 2 : 1;
}

GameRecord& Game() {
  return g_game;
}

void SetTutorialMode(bool on) {
  g_tutorialMode = on;
}

bool IsTutorialMode() {
  return g_tutorialMode;
}

void SetTutorialMoveHook(TutorialMoveHook hook) {
  g_tutorialMoveHook = hook;
}

intptr_t DispatchTimedEvent(intptr_t type, intptr_t parameter) {
  switch (type) {
    case kEventPersonTurn:
      PersonTurn();
      break;
    case kEventComputerTurn:
      // Only raises the request; ComputerTurn runs from SequencerAfterFrame once the next frame is
      // drawn.
      RaiseSearchRequest();
      break;
    case kEventDeleteObject:
    case kEventDepthObject:
      HandleDisplayEvent(static_cast<int32_t>(type), parameter);
      break;
    case kEventPlaySound:
      PlaySoundEvent(reinterpret_cast<SOUND*>(parameter));
      break;
    case kEventStopSound:
      StopSoundEvent(reinterpret_cast<SOUND*>(parameter));
      break;
    case kEventTutorialStep:
    case kEventTutorialStage:
    case kEventTutorialReady:
    case kEventTutorialText:
      HandleTutorialEvent(static_cast<int32_t>(type), parameter);
      break;
    default:
      // 4 only marks an applied move.
      break;
  }
  return 1;
}

void BeginPersonTurn() {
  PersonTurn();
}

void SequencerAfterFrame() {
  if (TakeSearchRequest()) ComputerTurn();
}

void StartTurn(int32_t frame) {
  GameRecord& game = g_game;
  game.moveInProgress = MOVE{};
  game.awaitingPerson = 0;
  // Without a game (before the first, after the last) there is no side to
  // move: the options page restarting "the turn" must not invent one.
  if (!game.active) return;
  if (frame == -1) frame = ScriptEnd();
  if (AnimWindow* window = Window()) {
    int32_t side = game.position.side;
    // The side's player is read at this moment, so a setting changed since the last turn takes
    // effect here.
    window->ScheduleEvent(frame, IsComputerSide(side) ? kEventComputerTurn : kEventPersonTurn, 0);
  }
  // Stored even without a board window.
  SaveGameRecord(game);
}

void NewGame() {
  GameRecord& game = g_game;
  // Stopping the search and dropping any pending request first keeps a computer turn of the old
  // game from starting after the board is reset.
  StopSearch();
  TakeSearchRequest();
  game.active = 0;
  game.awaitingPerson = 0;
  ShowDoneButton(false);
  AnimWindow* window = Window();
  if (!window) return;
  window->CancelEvent(kEventPersonTurn, 0);
  window->CancelEvent(kEventComputerTurn, 0);
  // If the script cannot be run to its end, the game stays inactive.
  if (!window->RunToScriptEnd()) return;
  RemoveBanners();

  int32_t start = window->GetScriptEnd();
  EnableBoardButton(kButtonNew, false);
  if (!g_newGameSeen) start += kFirstGameDelay;
  g_newGameSeen = true;
  int32_t cleared = TraysAway(0, ClearBoard(0, 0, start));

  game.position = kStartingPosition;
  game.moveInProgress = MOVE{};
  game.active = 1;
  game.awaitingPerson = 0;

  // When clearing took frames, the trays come back 10 frames after it ends; with nothing to clear,
  // they come back at start. The first turn is scheduled at the frame TraysBack returns.
  int32_t refill = cleared != start ? cleared + 10 : cleared;
  StartTurn(TraysBack(0, refill, true, game.position.hand1, game.position.hand2));
}

void CommitMove(const MOVE& move) {
  GameRecord& game = g_game;
  ApplyMove(game.position, move);
  int32_t frame = -1;
  // The frame ScheduleEvent gives the marker event goes to the tutorial hook; without a window the
  // hook gets -1.
  if (AnimWindow* window = Window())
    frame = window->ScheduleEvent(ScriptEnd(), kEventMoveApplied, 0);
  if (g_tutorialMode) {
    if (g_tutorialMoveHook) g_tutorialMoveHook(frame);
    return;
  }
  StartTurn(-1);
}

void EndGame(int32_t winner) {
  GameRecord& game = g_game;
  SetPulse(kPulseNew, true);
  if (IsComputerSide(winner)) {
    ShowBanner(kPromptBanner, kBannerIWin);
    PlaySound(kSoundComputerWins);
  } else {
    int32_t message = winner == 1 ? kBannerBlackWins : kBannerWhiteWins;
    if (ExactlyOneComputer()) message = kBannerYouWin;
    ShowBanner(kPromptBanner, message);
    PlaySound(kSoundPersonWins);
  }
  ShowBanner(kTurnBanner, kBannerNone);
  ShowBanner(kTimedBanner, kBannerNone);
  EndDrag();
  // Stored as inactive, so LoadGameRecord then finds no game to resume.
  game.active = 0;
  game.awaitingPerson = 0;
  ShowDoneButton(false);
  SaveGameRecord(game);
}

void StopTurn() {
  GameRecord& game = g_game;
  StopSearch();
  TakeSearchRequest();
  // The drag ends only during a person's turn; the dropped request means no ComputerTurn follows
  // until StartTurn schedules one.
  if (game.awaitingPerson) {
    EndDrag();
    game.awaitingPerson = 0;
  }
  game.moveInProgress = MOVE{};
}

void HandleComputerMove(MOVE* move) {
  if (!move) return;
  GameRecord& game = g_game;
  // A result of a search that was stopped, or made for a position the game
  // has since left (a new game, the options page), is stale even when the
  // move happens to be legal now.
  bool current =
      game.active && IsComputerSide(game.position.side) && SamePosition(move->image, game.position);
  if (current) {
    GenerateMoves(game.gameList, game.position);
    // Legality is judged against a list generated for the current position.
    if (IsLegalMove(game.gameList, *move)) {
      AnimateComputerMove(*move);
      CommitMove(*move);
    }
  }
  // Freed on every path past the null check, whether the move was stale or played.
  MEM_DELETE(move);
}

bool RestoreGame() {
  // Loading into a copy leaves g_game as it was when no game is stored; only the active flag and
  // the position are taken over, and StartTurn clears the rest of the turn.
  GameRecord stored = g_game;
  if (!LoadGameRecord(&stored)) return false;
  GameRecord& game = g_game;
  int32_t frame =
      DropIn(stored.position.mask1, stored.position.mask2, ClearBoard(0, 0, ScriptEnd()));
  game.active = 1;
  game.position = stored.position;
  TraysBack(0, frame, false, game.position.hand1, game.position.hand2);
  StartTurn(-1);
  return true;
}

void ReleaseGame() {
  StopSearch();
  TakeSearchRequest();
  ReleaseMoveList(g_game.gameList);
}

void ResetGameFlow() {
  StopSearch();
  TakeSearchRequest();
  // Freed before g_game is reset, so the list's storage is released rather than overwritten by the
  // empty record.
  ReleaseMoveList(g_game.gameList);
  g_game = GameRecord{};
  g_tutorialMode = false;
  g_newGameSeen = false;
}
