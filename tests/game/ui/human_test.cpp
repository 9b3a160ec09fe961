/*
 * Drives the person's side of the board through injected stylus presses, moves and releases:
 * placing from the tray, drops that are refused and snap back, the highlight shown while dragging,
 * the take-back phase that a formed square opens, and a hit test that sees through a piece's
 * transparent corner. Each test opens a game with both sides held by people at a fixed position
 * and waits for the person's turn, then reads the game state, tray counts, banners and the board's
 * objects. DrawnInFront and ObjectShowing inspect the drawn pieces and the board's front-to-back
 * object list.
 */
#include "game/ui/human.h"

#include <gtest/gtest.h>

#include "tests/game/game_test_support.h"

namespace {

class HumanTest : public GameTest {
 protected:
  // Both sides people, the game restored from position and waiting.
  void OpenAt(const BoardPosition& position) {
    StoreSettings(0, 0);
    StoreGame(position);
    Open();
    ASSERT_TRUE(RunToPersonTurn());
  }

  // Whether a piece nearer than object is drawn at the point.
  static bool DrawnInFront(Point point, const ANIMOBJECT* object) {
    for (int32_t p = 1; p <= TopPosition; ++p) {
      ANIMOBJECT* piece = PieceAt(p);
      // Empty positions and pieces at the same depth as object or deeper are skipped; the point is
      // moved into the piece's own coordinates before the opacity test.
      if (!piece || piece->GetDepth() >= object->GetDepth()) continue;
      const Rect& rect = piece->GetRect();
      if (RectangleContains(rect, point) &&
          IsOpaqueAt(piece->GetGraphic(), point.x - rect.left, point.y - rect.top)) {
        return true;
      }
    }
    return false;
  }

  // Walks the board's objects from front to back and gives the first that shows graphic, or null
  // when none does, as for a drag image that has been taken away.
  static ANIMOBJECT* ObjectShowing(const Graphic* graphic) {
    for (ANIMOBJECT* object = Board()->GetFrontObject(); object;
         object = Board()->GetObjectBehind(object)) {
      if (object->GetGraphic() == graphic) return object;
    }
    return nullptr;
  }
};

// Black on 1, 2 and 5, white on 3 and 4: black's piece on 6 completes the
// square 1-2-5-6.
constexpr BoardPosition kBeforeSquare{0x26, 0x18, 1, 12, 13};

TEST_F(HumanTest, PlacementWithinTheSnapIsCommittedAtRelease) {
  // Both hands start at 15 with side 1 to move; the release lies 5 right of and 11 below the
  // anchor of 7, 12 pixels away by PointDistance, and still commits there.
  OpenAt(BoardPosition{0, 0, 1, 15, 15});
  Point anchor = Anchor(7);
  Drag(TrayPoint(1), Point{anchor.x + 5, anchor.y + 11});
  // Committing takes one from the hand (15 to 14), sets bit 7 in side 1's mask and passes the move
  // to side 2.
  EXPECT_EQ(Game().position.mask1, PositionBit(7));
  EXPECT_EQ(Game().position.hand1, 14);
  EXPECT_EQ(Game().position.side, 2);
  EXPECT_NE(PieceAt(7), nullptr);
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerWhitesTurn);
}

TEST_F(HumanTest, DropsThatCannotBeMadeSnapBack) {
  OpenAt(kBeforeSquare);
  struct Case {
    const char* name;
    Point from;
    Point to;
  };
  const Point anchor = Anchor(6);
  // The first release lies 20 right of and 20 below the anchor of 6, 28 pixels away by
  // PointDistance, against 12 for the placement that commits.
  const Case cases[] = {
      {"too far from every destination", TrayPoint(1), Point{anchor.x + 20, anchor.y + 20}},
      {"back onto its own place", Anchor(5), Anchor(5)},
      {"the opponent's tray", TrayPoint(2), Anchor(6)},
      {"the opponent's piece", Anchor(3), Anchor(6)},
      {"a piece that cannot move", Anchor(1), Anchor(17)},
  };
  for (const Case& c : cases) {
    // All cases run on one game, so each check also shows the earlier refused drops left nothing
    // behind; tray counts 12 and 13 are kBeforeSquare's hands.
    Drag(c.from, c.to);
    EXPECT_TRUE(SamePositionForTest(Game().position, kBeforeSquare)) << c.name;
    EXPECT_EQ(Game().awaitingPerson, 1) << c.name;
    EXPECT_FALSE(IsDragging()) << c.name;
    EXPECT_TRUE(BoardShows(kBeforeSquare)) << c.name;
    EXPECT_EQ(GetTrayCount(1), 12) << c.name;
    EXPECT_EQ(GetTrayCount(2), 13) << c.name;
  }
}

TEST_F(HumanTest, DraggedPieceLightsTheDestinationAndTheTrayCountsDown) {
  OpenAt(kBeforeSquare);
  const PiecePlacement target = PositionPlacement(6);
  // Press and moves are injected one at a time, each followed by dispatch, so the state between
  // them can be checked; the release comes only at the end.
  InjectMouse(BoardHandle(), kMessageLeftButtonDown, TrayPoint(1).x, TrayPoint(1).y);
  DispatchPendingMessages();
  EXPECT_TRUE(IsDragging());
  EXPECT_EQ(GetTrayCount(1), 11) << "the piece has left the hand";
  InjectMouse(BoardHandle(), kMessageMouseMove, 0, 0);
  DispatchPendingMessages();
  EXPECT_NE(ObjectShowing(DragImage[1]), nullptr) << "the piece follows the stylus";
  // 3 right and 4 above the anchor of 6 is 5 pixels away; there the drag image gives way to the
  // highlight of the target's size, whose frames are numbered from size index 7.
  InjectMouse(BoardHandle(), kMessageMouseMove, target.anchor.x + 3, target.anchor.y - 4);
  DispatchPendingMessages();
  ANIMOBJECT* lit = ObjectShowing(HighlightFrames[1][target.sizeIndex - 7]);
  ASSERT_NE(lit, nullptr);
  // The highlight sits one step deeper than the target slot, and once a frame is drawn it is the
  // object hit at the anchor.
  EXPECT_EQ(lit->GetDepth(), target.depth + 1);
  EXPECT_EQ(ObjectShowing(DragImage[1]), nullptr);
  Frame();
  EXPECT_EQ(ObjectAt(target.anchor), lit);
  // Releasing at (-50,-50), off the board, drops nothing, so the piece goes back to the hand.
  InjectMouse(BoardHandle(), kMessageLeftButtonUp, -50, -50);
  DispatchPendingMessages();
  EXPECT_FALSE(IsDragging());
  EXPECT_EQ(GetTrayCount(1), 12);
}

TEST_F(HumanTest, FormationOpensTheTakeBackPhase) {
  struct Case {
    const char* name;
    bool second;  // a second take-back instead of "Done"
  };
  // Each case reopens the game at kBeforeSquare and closes it at the end, so the two runs share no
  // state.
  for (const Case c : {Case{"one take-back and Done", false}, Case{"two take-backs", true}}) {
    OpenAt(kBeforeSquare);
    // With black on 1, 2 and 5 (mask 0x26), a piece on 6 forms the square, so the move is held in
    // moveInProgress instead of being applied.
    Drag(TrayPoint(1), Anchor(6));
    EXPECT_EQ(Game().moveInProgress.to, 6u) << c.name;
    EXPECT_TRUE(SamePositionForTest(Game().position, kBeforeSquare)) << "nothing applied yet";
    EXPECT_EQ(GetBannerMessage(kPromptBanner), kBannerRemove2) << c.name;
    EXPECT_NE(GetBoardButton(kButtonDone), nullptr) << c.name;
    EXPECT_EQ(GetTrayCount(1), 11) << c.name;

    // Only the own tray takes a piece back.
    Drag(Anchor(1), Anchor(17));
    EXPECT_EQ(Game().moveInProgress.takeBack1, 0u) << c.name;
    EXPECT_NE(PieceAt(1), nullptr) << c.name;
    Drag(Anchor(1), TrayPoint(1));
    EXPECT_EQ(Game().moveInProgress.takeBack1, 1u) << c.name;
    EXPECT_EQ(PieceAt(1), nullptr) << c.name;
    EXPECT_EQ(GetTrayCount(1), 12) << c.name;
    EXPECT_EQ(GetBannerMessage(kPromptBanner), kBannerRemove1) << c.name;
    if (c.second) {
      Drag(Anchor(2), TrayPoint(1));
    } else {
      Press(kButtonDone);
    }
    const BoardPosition& after = Game().position;
    EXPECT_EQ(after.side, 2) << c.name;
    // Worked from mask 0x26: adding 6 and taking 1 back gives 0x64 (2, 5 and 6); taking 2 back as
    // well gives 0x60 (5 and 6); the hand, 11 after placing, regains one per take-back, to 12 or
    // 13.
    EXPECT_EQ(after.mask1, c.second ? 0x60u : 0x64u) << c.name;
    EXPECT_EQ(after.hand1, c.second ? 13 : 12) << c.name;
    EXPECT_EQ(GetBoardButton(kButtonDone), nullptr) << c.name;
    EXPECT_EQ(GetBannerMessage(kPromptBanner), kBannerNone) << c.name;
    ASSERT_TRUE(RunToPersonTurn());
    EXPECT_TRUE(BoardShows(after)) << c.name;
    Close();
  }
}

TEST_F(HumanTest, PressGoesThroughTheTransparentCornerOfAPieceInFront) {
  // Black on every base position but 16, white there: every black piece may
  // rise.
  OpenAt(BoardPosition{0xFFFE, 0x10000, 1, 0, 14});
  // A point inside a nearer piece's rectangle where it is not drawn but a
  // farther piece is.
  ANIMOBJECT* behind = nullptr;
  // Searches pairs of pieces on 1 to 15 for a point inside a nearer piece's rectangle where that
  // piece is transparent, the farther piece is drawn, and no other nearer piece is drawn; every
  // position from 1 to 15 holds a piece, so PieceAt gives no null here.
  Point through{-1, -1};
  for (int32_t near = 1; near <= 15 && !behind; ++near) {
    ANIMOBJECT* front = PieceAt(near);
    const Rect frontRect = front->GetRect();
    for (int32_t far = 1; far <= 15 && !behind; ++far) {
      ANIMOBJECT* candidate = PieceAt(far);
      if (candidate->GetDepth() <= front->GetDepth()) continue;
      const Rect farRect = candidate->GetRect();
      for (int32_t y = frontRect.top; y < frontRect.bottom && !behind; ++y) {
        // The break ends only the x scan; the !behind conditions stop the outer loops once a point
        // is found.
        for (int32_t x = frontRect.left; x < frontRect.right; ++x) {
          if (!RectangleContains(farRect, Point{x, y})) continue;
          if (IsOpaqueAt(front->GetGraphic(), x - frontRect.left, y - frontRect.top)) continue;
          if (!IsOpaqueAt(candidate->GetGraphic(), x - farRect.left, y - farRect.top)) continue;
          if (DrawnInFront(Point{x, y}, candidate)) continue;
          behind = candidate;
          through = Point{x, y};
          break;
        }
      }
    }
  }
  ASSERT_NE(behind, nullptr) << "no piece's rectangle covers another's drawn pixels";
  // The board's hit test must pass over the front piece's transparent pixels and give the farther
  // piece.
  EXPECT_EQ(ObjectAt(through), behind);
  const int32_t source = PositionOf(behind);
  InjectMouse(BoardHandle(), kMessageLeftButtonDown, through.x, through.y);
  DispatchPendingMessages();
  EXPECT_TRUE(IsDragging());
  EXPECT_EQ(PieceAt(source), nullptr) << "the piece behind is lifted";
  // The release at (-40,-40) lies off the board, so the lifted piece returns to its source.
  InjectMouse(BoardHandle(), kMessageLeftButtonUp, -40, -40);
  DispatchPendingMessages();
  EXPECT_NE(PieceAt(source), nullptr) << "and put back";
}

}  // namespace
