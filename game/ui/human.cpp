/*
 * Turns the board window's mouse messages into a person's move. A press on the own tray or on a
 * movable own piece starts a drag, each mouse move re-aims it, and lifting the stylus either
 * chooses a destination, records a taken-back piece or puts the piece back. The drag lives in
 * g_drag and the stylus point in g_stylus. The move being built is the game record's
 * moveInProgress: from/to are filled first, then takeBack1 and takeBack2, and the move is handed
 * to CommitMove only when no take-back choice remains or the person presses Done. Legality is
 * always read from Game().gameList, and tray counts are recomputed from the position plus the move
 * in progress rather than stored.
 */
#include "game/ui/human.h"

#include "foundation/tl_memory.h"
#include "game/flow/sequencer.h"
#include "game/ui/display.h"
#include "game/ui/graphics.h"
#include "game/ui/sounds.h"

namespace {

// The drag state, cleared as a whole at the end of every drag.
struct DragState {
  // Captured in StartDrag; it picks the images and the side a lifted piece is put back for.
  int32_t side;  // the side to move when the drag began
  // Nonzero from StartDrag to FinishDrag; while set, the stylus is captured and the board buttons
  // are disabled.
  int32_t dragging;
  // Set while the own tray shows one piece more because the stylus is over it; UpdateDrag restores
  // the real counts when the stylus leaves.
  int32_t traysShowReturn;  // the trays show a taken-back piece in the hand
  int32_t source;           // the position lifted from, 0 for the hand
  // Compared with the new answer, so the target sound plays only when the target changes.
  int32_t hoverTarget;      // FindTarget's last answer
  ANIMOBJECT* dragged;      // the translucent piece under the stylus
  ANIMOBJECT* highlight;    // the lit destination
  // Until it is set, hovering over the source itself plays no target sound, so lifting a piece is
  // not followed by a second sound.
  int32_t movedAway;        // the stylus has left the source
};

DragState g_drag{};
Point g_stylus{};

MOVE& Move() {
  return Game().moveInProgress;
}

// A recorded destination means the formation's take-back choices are open, so from then on drags
// only go to the tray.
bool InTakeBackPhase() {
  return Move().to != 0;
}

int32_t SideToMove() {
  return Game().position.side;
}

// With an odd size the extra pixel goes right and down: width 55 at x 100 gives left 73 and right
// 128. A null graphic gives an empty rectangle at the anchor.
Rect CentredOn(Point anchor, const Graphic* graphic) {
  int32_t width = graphic ? graphic->GetWidth() : 0;
  int32_t height = graphic ? graphic->GetHeight() : 0;
  int32_t left = anchor.x - width / 2;
  int32_t top = anchor.y - height / 2;
  return Rect{left, top, left + width, top + height};
}

// Shows graphic (null: nothing) centred on anchor at depth.
void Show(ANIMOBJECT* object, Graphic* graphic, Point anchor, int32_t depth) {
  if (!object) return;
  if (!graphic) {
    object->SetGraphic(nullptr);
    return;
  }
  if (object->GetDepth() != depth) object->SetDepth(depth);
  object->SetGraphic(graphic);
  object->SetRect(CentredOn(anchor, graphic));
}

// A press on the tray may start a drag only if some legal entry places a piece from the hand (a
// base entry with from 0).
bool HasPlacement() {
  const LegalMoveList& list = Game().gameList;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.storage[i].kind == kBaseEntry && list.storage[i].from == 0) return true;
  }
  return false;
}

bool HasMoveFrom(int32_t position) {
  const LegalMoveList& list = Game().gameList;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.storage[i].from == static_cast<uint32_t>(position)) return true;
  }
  return false;
}

// A tray shows a count only while it is there: one that has tilted away
// (as the tutorial sends them) stays away.
void ShowTray(int32_t side, int32_t count) {
  if (GetTrayCount(side) >= 0) ShowTrayCount(side, count);
}

void ShowTrays() {
  ShowTray(1, DisplayedHandCount(1));
  ShowTray(2, DisplayedHandCount(2));
}

// A window that is gone has already freed its objects, so they are deleted only while it lives;
// the pointers are cleared either way.
void DeleteDragObjects() {
  AnimWindow* window = GetBoardWindow();
  if (window && window->IsAlive()) {
    MEM_DELETE(g_drag.dragged);
    MEM_DELETE(g_drag.highlight);
  }
  g_drag.dragged = nullptr;
  g_drag.highlight = nullptr;
}

// Everything EndDrag does but the trays' counts.
void FinishDrag() {
  if (g_drag.dragging) {
    EnableBoardButtons(true);
    DeleteDragObjects();
    ReleaseCapture();
    g_drag.dragging = 0;
  }
  // A piece lifted from the board is drawn back at its source; callers that have already placed it
  // zero source first.
  if (g_drag.source > 0) PlacePiece(g_drag.source, g_drag.side);
  g_drag = DragState{};
}

// The caller sets g_drag.source beforehand. Both objects start without a graphic, and UpdateDrag
// gives them their images.
void StartDrag() {
  AnimWindow* window = GetBoardWindow();
  g_drag.dragging = 1;
  g_drag.side = SideToMove();
  SetCapture(window->GetWindowHandle());
  EnableBoardButtons(false);
  g_drag.dragged =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, static_cast<Graphic*>(nullptr), kDragDepth);
  g_drag.highlight =
      MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, static_cast<Graphic*>(nullptr), kDragDepth);
  PlaySound(kSoundPickUp);
}

// With the source included among the targets, the piece can visibly hover back over where it came
// from.
void UpdateDrag() {
  const int32_t previous = g_drag.hoverTarget;
  const int32_t target = FindTarget(true);
  g_drag.hoverTarget = target;
  const int32_t side = g_drag.side;
  if (target > 0) {
    if (target != g_drag.source) g_drag.movedAway = 1;
    if (g_drag.movedAway && target != previous) PlaySound(kSoundTarget);
    PiecePlacement place = PositionPlacement(target);
    // Over its own source the plain piece is shown; elsewhere the highlight frame is shown, since
    // highlight frame i belongs to size index 7 + i (size 13 uses frame 6). Depth + 1 sits one
    // step behind a piece resting there.
    Graphic* image = target == g_drag.source ? PieceFrames[side][place.sizeIndex]
                                             : HighlightFrames[side][place.sizeIndex - 7];
    Show(g_drag.highlight, image, place.anchor, place.depth + 1);
    Show(g_drag.dragged, nullptr, {}, kDragDepth);
  } else if (target < 0) {
    g_drag.movedAway = 1;
    Show(g_drag.dragged, DragImage[side], g_stylus, kDragDepth);
    if (g_drag.traysShowReturn) {
      ShowTrays();
      g_drag.traysShowReturn = 0;
    }
    Show(g_drag.highlight, nullptr, {}, kDragDepth);
  } else {
    if (target != previous) PlaySound(kSoundTarget);
    for (int32_t tray = 1; tray <= 2; ++tray) {
      ShowTray(tray, DisplayedHandCount(tray) + (tray == side ? 1 : 0));
    }
    g_drag.traysShowReturn = 1;
    Show(g_drag.highlight, nullptr, {}, kDragDepth);
    Show(g_drag.dragged, nullptr, {}, kDragDepth);
  }
}

// The options are capped at what may still be taken: after one piece, at most one more; otherwise
// at most two. With 3 options and none taken, Remove2 is shown.
void ShowTakeBackPrompt() {
  int32_t options = CountTakeBackOptions(Game().gameList, Move(), 0);
  if (Move().takeBack1 != 0 && options > 1) {
    options = 1;
  } else if (options > 2) {
    options = 2;
  }
  if (IsTutorialMode()) return;
  ShowBanner(kPromptBanner, options == 0   ? kBannerNone
                            : options == 1 ? kBannerRemove1
                                           : kBannerRemove2);
}

void Commit() {
  if (!IsTutorialMode()) {
    ShowDoneButton(false);
    ShowBanner(kPromptBanner, kBannerNone);
  }
  MOVE move = Move();
  CommitMove(move);
}

// The piece is drawn at the target and source is zeroed before FinishDrag, so FinishDrag does not
// draw it back at the source. The trays are redrawn after to is set, so a placement from the hand
// now lowers the count through the move rather than through the drag.
void ChooseDestination(int32_t target) {
  const int32_t source = g_drag.source;
  PlacePiece(target, g_drag.side);
  g_drag.source = 0;  // the piece has found its place: nothing to put back
  FinishDrag();
  Move().from = static_cast<uint32_t>(source);
  Move().to = static_cast<uint32_t>(target);
  ShowTrays();
  if (CountTakeBackOptions(Game().gameList, Move(), 0) == 0) {
    Commit();
    return;
  }
  if (!IsTutorialMode()) {
    ShowDoneButton(true);
    ShowTakeBackPrompt();
  }
  PlaySound(kSoundFormation);
}

// The first piece fills takeBack1 and the second fills takeBack2; each raises the own tray's
// displayed count by one.
void RecordTakeBack() {
  const uint32_t position = static_cast<uint32_t>(g_drag.source);
  if (Move().takeBack1 != 0) {
    Move().takeBack2 = position;
  } else {
    Move().takeBack1 = position;
  }
  g_drag.source = 0;  // the piece is in the hand now
  FinishDrag();
  ShowTrays();
  if (CountTakeBackOptions(Game().gameList, Move(), 0) > 0) {
    ShowTakeBackPrompt();
  } else {
    Commit();
  }
}

void StylusDown() {
  GameRecord& game = Game();
  // Outside the tutorial the game must be active. Presses also count only while a person is
  // awaited and no drag is already running.
  if (!IsTutorialMode() && !game.active) return;
  if (!game.awaitingPerson || g_drag.dragging) return;
  ANIMOBJECT* object = ObjectAt(g_stylus);
  if (!object) return;
  const int32_t side = SideToMove();
  if (object == GetTrayObject(side)) {
    int32_t shown = DisplayedHandCount(side);
    if (InTakeBackPhase() || shown == 0 || !HasPlacement()) return;
    g_drag.source = 0;
    // The one-less count matches what DisplayedHandCount gives once the drag has started from the
    // hand.
    ShowTrayCount(side, shown - 1);
    StartDrag();
    UpdateDrag();
    return;
  }
  int32_t position = PositionOf(object);
  if (position <= 0) return;
  if (InTakeBackPhase()) {
    // In the take-back phase only a position that is a take-back option may be lifted; before it,
    // only a position some legal entry moves from.
    if (CountTakeBackOptions(game.gameList, Move(), static_cast<uint32_t>(position)) == 0) return;
  } else if (!HasMoveFrom(position)) {
    return;
  }
  g_drag.source = position;
  // The resting piece's object is deleted. If the drop fails, FinishDrag draws it back through
  // PlacePiece.
  if (ANIMOBJECT* resting = PieceAt(position)) MEM_DELETE(resting);
  StartDrag();
  UpdateDrag();
}

void StylusUp() {
  if (!g_drag.dragging) return;
  UpdateDrag();
  // The source is left out here, so a drop back on it finds no destination unless another one lies
  // within reach, and the piece returns. Outside the take-back phase FindTarget never answers 0.
  const int32_t target = FindTarget(false);
  if (target < 0) {
    PlaySound(kSoundDropCancelled);
  } else if (!InTakeBackPhase() && target > 0) {
    ChooseDestination(target);
    PlaySound(kSoundPieceLands);
  } else if (InTakeBackPhase() && target == 0) {
    RecordTakeBack();
    PlaySound(kSoundTrayTick);
  }
  // After a chosen destination or take-back the drag is already cleared, so this only redraws the
  // trays.
  EndDrag();
}

}  // namespace

// g_stylus is updated before each action so FindTarget and UpdateDrag see the latest point.
// Messages for other windows are ignored.
intptr_t HumanStylusHook(AnimWindow* window, WindowHandle, uint32_t message, MessageWord,
                         MessageLong value) {
  if (window != GetBoardWindow()) return 0;
  switch (message) {
    case kMessageLeftButtonDown:
      g_stylus = Point{PointParameterX(value), PointParameterY(value)};
      StylusDown();
      break;
    case kMessageMouseMove:
      g_stylus = Point{PointParameterX(value), PointParameterY(value)};
      if (g_drag.dragging) UpdateDrag();
      break;
    case kMessageLeftButtonUp:
      g_stylus = Point{PointParameterX(value), PointParameterY(value)};
      StylusUp();
      break;
    default:
      break;
  }
  return 0;
}

// Objects are walked front to back. The pixel is tested relative to the object's top-left, and
// objects without a graphic are passed over.
ANIMOBJECT* ObjectAt(Point point) {
  AnimWindow* window = GetBoardWindow();
  if (!window) return nullptr;
  for (ANIMOBJECT* object = window->GetFrontObject(); object;
       object = window->GetObjectBehind(object)) {
    const Rect& rect = object->GetRect();
    if (!RectangleContains(rect, point)) continue;
    Graphic* graphic = object->GetCurrentGraphic();
    if (graphic && IsOpaqueAt(graphic, point.x - rect.left, point.y - rect.top)) return object;
  }
  return nullptr;
}

// In the take-back phase only the own tray's rectangle counts. Otherwise the candidates are the
// destinations of entries moving from the source (0 for the hand), and the nearest anchor wins.
// Distance 27 is accepted and 28 is not; on a tie the lower position wins, since only a strictly
// smaller distance replaces the best.
int32_t FindTarget(bool includeSource) {
  const int32_t side = SideToMove();
  if (InTakeBackPhase()) {
    ANIMOBJECT* tray = GetTrayObject(side);
    return tray && RectangleContains(tray->GetRect(), g_stylus) ? 0 : -1;
  }
  PositionMask candidates = 0;
  const LegalMoveList& list = Game().gameList;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.storage[i].from == static_cast<uint32_t>(g_drag.source)) {
      candidates |= PositionBit(static_cast<uint32_t>(list.storage[i].to));
    }
  }
  if (includeSource && g_drag.source > 0) candidates |= PositionBit(g_drag.source);
  int32_t best = -1;
  int32_t bestDistance = kSnapDistance + 1;
  for (int32_t position = 1; position <= TopPosition; ++position) {
    if (!(candidates & PositionBit(position))) continue;
    int32_t distance = PointDistance(PositionPlacement(position).anchor, g_stylus);
    if (distance < bestDistance) {
      best = position;
      bestDistance = distance;
    }
  }
  return best;
}

// Example: hand 5 gives 4 while dragging from it, still 4 once the piece is placed (to set, from
// 0), and 5 after one take-back. The other side always shows its plain count.
int32_t DisplayedHandCount(int32_t side) {
  const BoardPosition& position = Game().position;
  int32_t count = side == 1 ? position.hand1 : position.hand2;
  if (side != position.side) return count;
  const MOVE& move = Move();
  if (move.to != 0 && move.from == 0) --count;
  if (move.takeBack1 != 0) ++count;
  if (move.takeBack2 != 0) ++count;
  if (g_drag.dragging && move.to == 0 && g_drag.source == 0) --count;
  return count < 0 ? 0 : count;
}

// The trays are redrawn after the reset, so the drag's one-less count is gone.
void EndDrag() {
  FinishDrag();
  ShowTrays();
}

bool IsDragging() {
  return g_drag.dragging != 0;
}

void CommitPersonMove() {
  if (!Game().awaitingPerson || !InTakeBackPhase()) return;
  EndDrag();
  Commit();
}

// No objects are deleted and nothing is replaced, since the window has freed its objects; only the
// stylus capture is released.
void ForgetDrag() {
  if (g_drag.dragging) ReleaseCapture();
  g_drag = DragState{};
}
