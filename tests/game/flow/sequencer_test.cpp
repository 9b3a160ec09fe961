/*
 * Tests the game flow, first ApplyMove on single positions and then whole games on the board
 * through GameTest, which opens the program headless on a private registry. Each board test sets
 * who plays with StoreSettings and may seed a saved game with StoreGame. It then calls Open and
 * advances with RunUntil or RunToPersonTurn, injecting drags and button presses along the way.
 * Restart reopens on the same registry, the way a new process would.
 */
#include "game/flow/sequencer.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/game/game_test_support.h"
#include "tests/support/random_games.h"

namespace {

// A from of 0 places a piece from the hand, and from 0 with to 0 is a pass, as the cases below
// show.
MOVE Move(uint32_t from, uint32_t to, uint32_t take1 = 0, uint32_t take2 = 0) {
  MOVE move{};
  move.from = from;
  move.to = to;
  move.takeBack1 = take1;
  move.takeBack2 = take2;
  return move;
}

TEST(ApplyMove, ChangesOnlyTheMoverAndPassesTheTurn) {
  struct Case {
    const char* name;
    BoardPosition before;
    MOVE move;
    BoardPosition after;
  };
  // Side 1 holds 1, 2, 3, 5, 6, 7 and 17; side 2 holds 9 and 10.
  const BoardPosition row{0x200EE, 0x600, 1, 8, 13};
  // In row, side 1 has seven pieces on the board and eight in hand, while side 2 has two and
  // thirteen. Placing at 4 and taking back 17 and 1 turns 0x200EE into 0xFC, and hand1 goes from 8
  // to 9. Raising 7 to 20 and taking back 3 gives 0x120066; the hand gains only the one take-back.
  const Case cases[] = {
      {"placement", {0, 0, 1, 15, 15}, Move(0, 1), {0x2, 0, 2, 14, 15}},
      {"placement by side 2", {0x2, 0, 2, 14, 15}, Move(0, 6), {0x2, 0x40, 1, 14, 14}},
      {"raise keeps the hand", {0x1FFFE, 0, 1, 0, 15}, Move(16, 17), {0x2FFFE, 0, 2, 0, 15}},
      // Two take-backs after a placement: one piece more in hand than before.
      {"placement with two take-backs", row, Move(0, 4, 17, 1), {0xFC, 0x600, 2, 9, 13}},
      {"raise with one take-back", row, Move(7, 20, 3), {0x120066, 0x600, 2, 9, 13}},
      {"pass", row, Move(0, 0), {0x200EE, 0x600, 2, 8, 13}},
      {"pass by side 2", {0x200EE, 0x600, 2, 8, 0}, Move(0, 0), {0x200EE, 0x600, 1, 8, 0}},
  };
  for (const Case& c : cases) {
    BoardPosition position = c.before;
    ApplyMove(position, c.move);
    EXPECT_EQ(position.mask1, c.after.mask1) << c.name;
    EXPECT_EQ(position.mask2, c.after.mask2) << c.name;
    EXPECT_EQ(position.side, c.after.side) << c.name;
    EXPECT_EQ(position.hand1, c.after.hand1) << c.name;
    EXPECT_EQ(position.hand2, c.after.hand2) << c.name;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The game flow on the board, driven frame by frame.

namespace {

class SequencerTest : public GameTest {};

TEST_F(SequencerTest, ComputerAgainstComputerPlaysToTheEnd) {
  StoreSettings(1, 1, kStrengthLow);
  Open();
  // The loop counts position changes, not frames. Requiring moves > 0 means an inactive game
  // before any play cannot end the loop.
  int32_t moves = 0;
  BoardPosition last = Game().position;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (!SamePositionForTest(last, Game().position)) {
          ++moves;
          last = Game().position;
        }
        return Game().active == 0 && moves > 0;
      },
      40000));
  const BoardPosition& end = Game().position;
  int32_t winner = WinnerOf(end.mask1, end.mask2);
  EXPECT_NE(winner, 0);
  EXPECT_GE(moves, 15) << "a game fills at least half a pyramid";
  EXPECT_EQ(GetBannerMessage(kPromptBanner), kBannerIWin);
  EXPECT_NE(GetPulseFlags() & kPulseNew, 0u);
  // The last hop lands before the board is compared.
  RunUntil([] { return Board()->GetCurrentFrame() >= Board()->GetScriptEnd(); });
  EXPECT_TRUE(BoardShows(end));
  GameRecord stored{};
  EXPECT_FALSE(LoadGameRecord(&stored)) << "an ended game is stored as ended";
}

TEST_F(SequencerTest, FirstGameStartsAfterTheLogoHasFaded) {
  StoreSettings(0, 0);
  Open();
  int32_t start = Board()->GetCurrentFrame();
  ASSERT_TRUE(RunToPersonTurn());
  // Both sides are people here, so the first person turn comes no sooner than kFirstGameDelay
  // frames after opening.
  EXPECT_GE(Board()->GetCurrentFrame() - start, kFirstGameDelay);
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerBlacksTurn);

  // A later new game does not wait.
  Press(kButtonNew);
  start = Board()->GetCurrentFrame();
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_LT(Board()->GetCurrentFrame() - start, kFirstGameDelay);
}

// A position of real play where the side to move has no move and nobody
// has won.
BoardPosition PositionThatMustPass() {
  // A fixed seed makes the search through random games repeatable.
  std::mt19937 random(20261212);
  BoardPosition found{};
  LegalMoveList list{};
  // The callback returns true to keep playing. It returns false, stopping the search, at the first
  // position with no winner where the side to move has no move but the other side has one.
  PlayRandomGames(random, 200, RandomGameEnd::kAtWinner, [&](const BoardPosition& position, int) {
    if (WinnerOf(position.mask1, position.mask2)) return true;
    GenerateMoves(list, position);
    if (list.count != 0) return true;
    BoardPosition other = position;
    other.side = position.side == 1 ? 2 : 1;
    GenerateMoves(list, other);
    if (list.count == 0) return true;
    found = position;
    return false;
  });
  // The one list is reused by every GenerateMoves call, so it is released once here.
  ReleaseMoveList(list);
  // If no game yields such a position, found keeps side 0, which the test asserts against.
  return found;
}

TEST_F(SequencerTest, SideWithoutMovesPassesAndTheOtherMoves) {
  const BoardPosition stuck = PositionThatMustPass();
  ASSERT_NE(stuck.side, 0) << "no such position found";
  StoreSettings(0, 0);
  StoreGame(stuck);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  // After opening, the stuck side has passed: the masks are unchanged, the other side is to move,
  // and the pass banner names the stuck side, where side 1 is Black.
  EXPECT_EQ(Game().position.side, stuck.side == 1 ? 2 : 1);
  EXPECT_EQ(Game().position.mask1, stuck.mask1);
  EXPECT_EQ(Game().position.mask2, stuck.mask2);
  EXPECT_EQ(GetTimedBannerMessage(), stuck.side == 1 ? kBannerBlackPasses : kBannerWhitePasses);
  EXPECT_EQ(GetBannerMessage(kTurnBanner), stuck.side == 1 ? kBannerWhitesTurn : kBannerBlacksTurn);
}

TEST_F(SequencerTest, GameInProgressComesBackAfterARestart) {
  StoreSettings(0, 0);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  // Side 1 places from its tray on position 6, then side 2 places on 11.
  Drag(TrayPoint(1), Anchor(6));
  ASSERT_TRUE(RunToPersonTurn());
  Drag(TrayPoint(2), Anchor(11));
  ASSERT_TRUE(RunToPersonTurn());
  const BoardPosition before = Game().position;
  ASSERT_EQ(before.mask1, PositionBit(6));
  ASSERT_EQ(before.mask2, PositionBit(11));
  ASSERT_EQ(before.side, 1);

  Restart();
  // The game is already active before any frame is played after reopening.
  EXPECT_EQ(Game().active, 1);
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_TRUE(SamePositionForTest(Game().position, before));
  EXPECT_TRUE(BoardShows(before));
  // Each tray shows 15 less its one placed piece.
  EXPECT_EQ(GetTrayCount(1), 14);
  EXPECT_EQ(GetTrayCount(2), 14);
}

TEST_F(SequencerTest, EndedGameGivesANewGameNextTime) {
  StoreSettings(0, 0);
  // Because it is stored with active 0, the mid-game position is discarded and play begins at the
  // start position.
  StoreGame(BoardPosition{0x2000E, 0x60, 2, 11, 13}, 0);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_TRUE(SamePositionForTest(Game().position, BoardPosition{0, 0, 1, 15, 15}));
  EXPECT_EQ(GetTrayCount(1), 15);
  EXPECT_EQ(GetTrayCount(2), 15);
}

TEST_F(SequencerTest, StaleComputerMoveIsDropped) {
  StoreSettings(0, 1, kStrengthLow);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  // A move for another position arrives as a search would post it.
  auto* move = MEM_NEW(MOVE, "MOVE");
  // The image, side 2 to move on an empty board, does not match the current position, where side 1
  // is to move. So the move to 1 is dropped and mask2 stays empty.
  move->image = BoardPosition{0, 0, 2, 15, 15};
  move->to = 1;
  PostWindowMessage(MainWindow(), kMessageCommand, MakeWordParameter(kCommandComputerMove, 0),
                    reinterpret_cast<MessageLong>(move));
  DispatchPendingMessages();
  EXPECT_EQ(Game().position.mask2, 0u);
  EXPECT_EQ(Game().position.side, 1);
}

}  // namespace
