// The board display on the headless backend with the game's own art: the
// paths, the movements as they play frame by frame, the trays, the buttons
// pressed as a person would, the banners and the display's lifetime. One
// test saves pictures of chosen frames for a person to look at.
//
//   Fixture ............. a main window with the board's animated window
//   Paths ............... HopPath, FlingPath
//   Pieces and moves .... PlacePiece, AnimateMove, ClearBoard, DropIn
//   Trays
//   Buttons and banners
//   Lifetime and pictures

#include "game/ui/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/language.h"
#include "foundation/tl_memory.h"
#include "platform/input.h"
#include "platform/picture.h"
#include "tests/engine/anim_test_support.h"

namespace {

// ===========================================================================
// Fixture

struct Seen {
  // The frame that was current when the callback saw the event.
  int32_t frame;
  intptr_t type;
  intptr_t parameter;
};
// SoundFrames reads this list to find when each sound was scheduled.
std::vector<Seen> seen;                               // timed events the display left alone
std::vector<std::pair<uint16_t, uint16_t>> commands;  // command, high word

// Each sound's table entry points at its own byte here. An event parameter can then be traced back
// to a sound index by address, and no sound is ever played.
std::array<uint8_t, kGameSoundCount> soundTokens{};
std::array<SOUND*, kGameSoundCount> soundTable{};

// Any pointer outside soundTokens gives −1. For example, &soundTokens[3] gives 3.
int32_t SoundIndex(intptr_t parameter) {
  auto* token = reinterpret_cast<uint8_t*>(parameter);
  if (token < soundTokens.data() || token >= soundTokens.data() + kGameSoundCount) return -1;
  return static_cast<int32_t>(token - soundTokens.data());
}

// What the game's main window does with the board buttons.
MessageResult MainProcedure(WindowHandle window, uint32_t message, MessageWord word,
                            MessageLong value) {
  if (message != kMessageCommand) return DefaultWindowProcedure(window, message, word, value);
  commands.push_back({LowWord(word), HighWord(word)});
  NoteButtonCommand(HighWord(word));
  return 0;
}

// The game's window callback, with the sequencer's share reduced to
// handing events 2 and 3 to the display and noting the others.
intptr_t GameCallback(AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) {
  switch (code) {
    case kAnimWindowBackground:
      PaintBoardBackground(window, reinterpret_cast<Graphic*>(value), false);
      break;
    case kAnimWindowBeforeTick:
      BeforeFrame();
      break;
    case kAnimWindowEvent:
      if (!HandleDisplayEvent(static_cast<int32_t>(value), parameter)) {
        seen.push_back({window->GetCurrentFrame(), value, parameter});
      }
      break;
    default:
      break;
  }
  // Returns 1 for every code, handled or not.
  return 1;
}

class Board : public ::testing::Test {
 protected:
  // The art is loaded only if BoardImage is still empty, since the plain path tests may already
  // have loaded it. The sound table and the main class are set up once for the suite.
  static void SetUpTestSuite() {
    StartAnimationEngine();
    if (!BoardImage) {
      ASSERT_TRUE(LoadArt());
    }
    for (int32_t i = 0; i < kGameSoundCount; ++i) {
      soundTable[i] = reinterpret_cast<SOUND*>(&soundTokens[i]);
    }
    WindowClass main;
    main.name = u"BoardTestMain";
    main.procedure = &MainProcedure;
    RegisterWindowClass(main);
  }

  void SetUp() override {
    seen.clear();
    commands.clear();
    // The language must be English before the objects are built, because the caption and banner
    // tests compare against the English art first.
    ASSERT_TRUE(SetLanguage(kLanguageEnglish));
    main_ = CreateWindowOfClass(u"BoardTestMain", u"Vorlan", kStyleVisible, 0, 0, kBoardWidth,
                                kBoardHeight, {}, 0, nullptr);
    WindowHandle child = CreateWindowOfClass(kAnimWindowClass, u"", kStyleChild | kStyleVisible, 0,
                                             0, kBoardWidth, kBoardHeight, main_, 1001, nullptr);
    window_ = AnimWindow::FromWindow(child);
    ASSERT_NE(window_, nullptr);
    window_->SetCallback(&GameCallback);
    window_->SetFrameRate(20);
    // The sound table is installed before BuildBoardObjects, so that any sound the objects
    // schedule maps to a token.
    SetBoardSoundTable(soundTable.data());
    BuildBoardObjects(window_);
    DispatchPendingMessages();
  }

  // Board objects are freed while their window still exists. The pulses, the held-button state and
  // the language are reset because they outlive the fixture.
  void TearDown() override {
    FreeBoardObjects();
    if (WindowExists(main_)) DestroyWindow(main_);
    SetBoardSoundTable(nullptr);
    SetPulse(kPulseNew | kPulseNext | kPulseDone, false);
    NoteButtonCommand(kButtonNotifyReleased);
    SetLanguage(kLanguageEnglish);
  }

  // Runs one frame at a time until the current frame reaches frame. If it is already there, it
  // does nothing.
  void RunTo(int32_t frame) {
    while (window_->GetCurrentFrame() < frame) window_->RunFrame();
  }
  void RunAll() { RunTo(window_->GetScriptEnd()); }

  // A set, so that tests can ask cheaply whether an object is still in the window.
  std::set<ANIMOBJECT*> Objects() const {
    std::set<ANIMOBJECT*> objects;
    for (ANIMOBJECT* o = window_->GetFrontObject(); o; o = window_->GetObjectBehind(o)) {
      objects.insert(o);
    }
    return objects;
  }

  // Pieces are the objects tagged with PieceTag in kPieceTagWord, listed front to back.
  std::vector<ANIMOBJECT*> PieceObjects() const {
    std::vector<ANIMOBJECT*> pieces;
    for (ANIMOBJECT* o = window_->GetFrontObject(); o; o = window_->GetObjectBehind(o)) {
      if (o->GetUserData(kPieceTagWord) == PieceTag) pieces.push_back(o);
    }
    return pieces;
  }

  // The frames at which a sound was scheduled to play (type 9) or stop (10).
  std::vector<int32_t> SoundFrames(GameSound sound, intptr_t type = kEventPlaySound) const {
    std::vector<int32_t> frames;
    for (const Seen& event : seen) {
      if (event.type == type && SoundIndex(event.parameter) == sound) frames.push_back(event.frame);
    }
    return frames;
  }

  void Stylus(uint32_t message, Point point) {
    InjectMouse(window_->GetWindowHandle(), message, point.x, point.y);
    DispatchPendingMessages();
  }

  WindowHandle main_;
  AnimWindow* window_ = nullptr;
};

// w / 2 rounds down, so an odd size puts the extra pixel right and below. For example, width 55 at
// x = 100 gives left 73 and right 128.
Rect CentredRect(Point anchor, const Graphic* graphic) {
  int32_t w = graphic->GetWidth(), h = graphic->GetHeight();
  return {anchor.x - w / 2, anchor.y - h / 2, anchor.x - w / 2 + w, anchor.y - h / 2 + h};
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives a value from 0 to 3: row parity times 2 plus column parity. An odd row with an even column
// gives 2.
int32_t StaggerOf(int32_t p) {
  return ((PositionRow[p] & 1) * 2) | (PositionColumn[p] & 1);
}

// ===========================================================================
// Paths

TEST(HopPath, ALevelHopRisesFortyPixelsAndFallsBackInEightPoints) {
  // A level hop of 120 pixels. The rise is 40 above y = 100, so the apex is 60 and is held at
  // points 3 and 4. x advances by integer steps of 120 · i / 7, so point 1 is at 77.
  HopPoints hop = HopPath({60, 100}, {180, 100});
  ASSERT_EQ(hop.count, 8);
  EXPECT_EQ(hop.split, 4);
  const int32_t ys[] = {100, 78, 64, 60, 60, 65, 78, 100};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(hop.points[i].y, ys[i]) << i;
    EXPECT_EQ(hop.points[i].x, 60 + 120 * i / 7) << i;
  }
}

TEST(HopPath, TravelDecidesTheCount) {
  struct Case {
    Point from, to;
    int32_t count, split;
  };
  // The totals in the notes are the vertical distance plus twice the rise used for the apex below.
  // For 160 to 100 that is 60 + 2 × 40 = 140. For 600 to 100 the rise is held at 100, giving 500 +
  // 200 = 700.
  const Case cases[] = {
      {{0, 120}, {0, 100}, 8, 4},    // total 100: the shortest hop
      {{0, 160}, {0, 100}, 11, 7},   // total 140
      {{0, 100}, {0, 160}, 11, 4},   // the same hop downwards: the split is the other part
      {{0, 350}, {0, 100}, 15, 12},  // total 374: held at 15 points
      {{0, 430}, {0, 100}, 15, 12},  // total 494
      {{0, 600}, {0, 100}, 15, 12},  // total 700
  };
  for (const Case& c : cases) {
    HopPoints hop = HopPath(c.from, c.to);
    EXPECT_EQ(hop.count, c.count) << c.from.y << " to " << c.to.y;
    EXPECT_EQ(hop.split, c.split) << c.from.y << " to " << c.to.y;
  }
}

TEST(HopPath, EveryHopOfTheBoardStartsAndEndsOnItsAnchorsWithTheApexTwice) {
  // A plain test without the fixture, so it starts the engine and loads the art itself.
  StartAnimationEngine();
  if (!BoardImage) {
    ASSERT_TRUE(LoadArt());
  }
  std::vector<Point> places;
  // Every position anchor plus both hand anchors. Every ordered pair is tried, including a place
  // hopping to itself.
  for (int32_t p = 1; p <= TopPosition; ++p) places.push_back(PositionAnchor[p]);
  places.push_back(HandPlacement(1).anchor);
  places.push_back(HandPlacement(2).anchor);
  for (const Point& from : places) {
    for (const Point& to : places) {
      HopPoints hop = HopPath(from, to);
      ASSERT_GE(hop.count, 8);
      ASSERT_LE(hop.count, 15);
      ASSERT_GT(hop.split, 0);
      ASSERT_LT(hop.split, hop.count);
      EXPECT_EQ(hop.points[0].x, from.x);
      EXPECT_EQ(hop.points[0].y, from.y);
      EXPECT_EQ(hop.points[hop.count - 1].x, to.x);
      ASSERT_EQ(hop.points[hop.count - 1].y, to.y)
          << from.x << "," << from.y << " to " << to.x << "," << to.y;
      // The apex is the higher of the two points minus a quarter of the vertical distance, held
      // between 40 and 100. Both points around the split sit on it, and no point goes above it.
      int32_t apex = std::min(from.y, to.y) - std::clamp(std::abs(from.y - to.y) / 4, 40, 100);
      EXPECT_EQ(hop.points[hop.split - 1].y, apex);
      EXPECT_EQ(hop.points[hop.split].y, apex);
      for (int32_t i = 0; i < hop.count; ++i) EXPECT_GE(hop.points[i].y, apex);
    }
  }
}

TEST(FlingPath, FliesFromWhereTheRectangleStandsUntilItHasLeftTheScreen) {
  StartAnimationEngine();
  if (!BoardImage) {
    ASSERT_TRUE(LoadArt());
  }
  // Flings move away from this point, 20 pixels below the first tray anchor.
  Point origin{TrayAnchor[1].x, TrayAnchor[1].y + 20};

  // A 55-pixel square whose centre is the origin, so it has no direction to fly in and gets no
  // points.
  Rect centred{origin.x - 27, origin.y - 27, origin.x + 28, origin.y + 28};
  EXPECT_EQ(FlingPath(centred).count, 0) << "no direction away from its own centre";

  Rect piece = CentredRect(PositionAnchor[1], PieceFrames[1][7]);
  FlingPoints fling = FlingPath(piece);
  ASSERT_GE(fling.count, 3);
  ASSERT_LT(fling.count, kMaxFlingPoints);
  EXPECT_EQ(fling.points[0].x, piece.left);
  EXPECT_EQ(fling.points[0].y, piece.top);
  // The first step is 35 pixels along the line from the origin to the piece, with each part cut
  // toward zero by the cast. After that, every step falls 5 pixels more than the one before.
  double angle = std::atan2(static_cast<double>(PositionAnchor[1].y - origin.y),
                            static_cast<double>(PositionAnchor[1].x - origin.x));
  int32_t vx = static_cast<int32_t>(35 * std::cos(angle));
  int32_t vy = static_cast<int32_t>(35 * std::sin(angle));
  EXPECT_EQ(fling.points[1].x - fling.points[0].x, vx);
  EXPECT_EQ(fling.points[1].y - fling.points[0].y, vy);
  EXPECT_EQ(fling.points[2].y - fling.points[1].y, vy + 5) << "gravity";
  // A point is a rectangle's top-left corner. The rectangle counts as on screen while it overlaps
  // x below 240 and y up to 293. Only the last point may be off screen.
  auto onScreen = [&](Point p) {
    return p.x < 240 && p.x + piece.Width() > 0 && p.y + piece.Height() > 0 && p.y <= 293;
  };
  for (int32_t i = 0; i + 1 < fling.count; ++i) EXPECT_TRUE(onScreen(fling.points[i])) << i;
  EXPECT_FALSE(onScreen(fling.points[fling.count - 1]));

  // A rectangle so tall that its flight cannot leave the screen in time.
  Rect tall{origin.x - 27, -40000, origin.x + 28, 300};
  // A rectangle this tall stays on screen for every step, so the path runs to kMaxFlingPoints. Its
  // final point is put at (240, 294), just outside the bounds used above.
  FlingPoints endless = FlingPath(tall);
  ASSERT_EQ(endless.count, kMaxFlingPoints);
  EXPECT_EQ(endless.points[127].x, 240);
  EXPECT_EQ(endless.points[127].y, 294);
  EXPECT_EQ(endless.points[126].x, tall.left) << "straight up and down";
}

// ===========================================================================
// Pieces and moves

TEST_F(Board, APlacedPieceIsTaggedCentredAndFoundAgain) {
  // Position 1 gets size frame 7 at depth 210, while position 30 gets frame 13 at depth 100.
  // Placing again at an occupied position returns the piece already there.
  ANIMOBJECT* piece = PlacePiece(1, 1);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetUserData(kPieceTagWord), PieceTag);
  EXPECT_EQ(PositionOf(piece), 1);
  EXPECT_EQ(piece->GetGraphic(), PieceFrames[1][7]);
  EXPECT_EQ(piece->GetDepth(), 210);
  EXPECT_TRUE(SameRect(piece->GetRect(), CentredRect({52, 49}, PieceFrames[1][7])));
  EXPECT_EQ(PlacePiece(1, 2), piece) << "one piece per position";
  EXPECT_EQ(PieceAt(1), piece);
  EXPECT_EQ(PieceAt(2), nullptr);
  // Objects that are not pieces, and null, both report position 0.
  EXPECT_EQ(PositionOf(GetTrayObject(1)), 0);
  EXPECT_EQ(PositionOf(nullptr), 0);
  ANIMOBJECT* top = PlacePiece(30, 2);
  EXPECT_EQ(top->GetGraphic(), PieceFrames[2][13]);
  EXPECT_EQ(top->GetDepth(), 100);
}

TEST_F(Board, AHopFromTheHandLandsAndTurnsIntoTheRestingPiece) {
  // The move starts two frames after the script end. AnimateMove returns the frame after its last
  // point.
  int32_t f = window_->GetScriptEnd() + 2;
  PiecePlacement hand = HandPlacement(2);
  PiecePlacement place = PositionPlacement(10);
  HopPoints hop = HopPath(hand.anchor, place.anchor);
  // From-position 0 with side 2 starts at HandPlacement(2), so 0 stands for the hand here.
  EXPECT_EQ(AnimateMove(2, 0, 10, f), f + hop.count);
  ANIMOBJECT* piece = PieceAt(10);
  ASSERT_NE(piece, nullptr) << "tagged with its destination at once";
  // The piece stays at depth 50 through the first part of the hop and takes the place's depth only
  // in the frame after the split.
  EXPECT_EQ(piece->GetDepth(), 50);
  RunTo(f + 1);
  // One frame in, the piece shows size 0 centred on the hand anchor.
  EXPECT_EQ(piece->GetGraphic(), PieceFrames[2][0]);
  EXPECT_TRUE(SameRect(piece->GetRect(), CentredRect(hand.anchor, PieceFrames[2][0])));
  RunTo(f + hop.split);
  EXPECT_EQ(piece->GetDepth(), 50);
  RunTo(f + hop.split + 1);
  EXPECT_EQ(piece->GetDepth(), place.depth) << "the depth changes at the split";
  RunAll();
  EXPECT_EQ(piece->GetGraphic(), PieceFrames[2][place.sizeIndex]);
  EXPECT_TRUE(SameRect(piece->GetRect(), CentredRect(place.anchor, PieceFrames[2][9])));
  EXPECT_EQ(PieceObjects().size(), 1u);
  // The landing sound is scheduled at the frame of the last point.
  EXPECT_EQ(SoundFrames(kSoundPieceLands), std::vector<int32_t>{f + hop.count - 1});
  EXPECT_TRUE(SoundFrames(kSoundPieceLeaves).empty());
}

TEST_F(Board, APieceTakenBackShrinksToTheHandAndGoesAFrameAfterArriving) {
  ANIMOBJECT* resting = PlacePiece(25, 1);
  int32_t f = window_->GetScriptEnd();
  PiecePlacement place = PositionPlacement(25);
  PiecePlacement hand = HandPlacement(1);
  HopPoints hop = HopPath(place.anchor, hand.anchor);
  // A frame of −1 starts the move at the current script end, which is why the end is f + count.
  EXPECT_EQ(AnimateMove(1, 25, 0, -1), f + hop.count);
  EXPECT_EQ(PieceAt(25), nullptr) << "a piece on its way is no longer the piece of its place";
  std::vector<ANIMOBJECT*> moving = PieceObjects();
  ASSERT_EQ(moving.size(), 2u);
  // The returning piece is a new object, distinct from the resting one, and it reports position 0.
  ANIMOBJECT* traveller = moving[0] == resting ? moving[1] : moving[0];
  EXPECT_EQ(PositionOf(traveller), 0);

  std::vector<int32_t> sizes;
  // Sizes are recorded frame by frame. They must step down, never up, from the place's size to 0,
  // one entry per point.
  for (int32_t k = 0; k < hop.count; ++k) {
    RunTo(f + k + 1);
    if (k == 0) {
      EXPECT_EQ(Objects().count(resting), 0u) << "the resting piece goes at the start";
    }
    for (int32_t size = 0; size < kPieceFrameCount; ++size) {
      if (traveller->GetGraphic() == PieceFrames[1][size]) sizes.push_back(size);
    }
  }
  ASSERT_EQ(static_cast<int32_t>(sizes.size()), hop.count);
  EXPECT_EQ(sizes.front(), place.sizeIndex);
  EXPECT_EQ(sizes.back(), 0);
  EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
  EXPECT_TRUE(SameRect(traveller->GetRect(), CentredRect(hand.anchor, PieceFrames[1][0])));
  EXPECT_EQ(Objects().count(traveller), 1u);
  // The traveller stays through its arrival frame and is gone one frame later.
  RunTo(f + hop.count + 1);
  EXPECT_TRUE(PieceObjects().empty());
  EXPECT_EQ(SoundFrames(kSoundPieceLeaves), std::vector<int32_t>{f});
  EXPECT_EQ(SoundFrames(kSoundTrayTick), std::vector<int32_t>{f + hop.count - 1});
  EXPECT_TRUE(SoundFrames(kSoundPieceLands).empty());
}

TEST_F(Board, ClearingAFullPyramidFlingsTheTopFirstAndStaggersNeighbours) {
  std::map<ANIMOBJECT*, int32_t> positions;
  std::map<ANIMOBJECT*, Rect> startRects;
  for (int32_t p = 1; p <= TopPosition; ++p) {
    // Every position is filled, with sides alternating by position parity.
    ANIMOBJECT* piece = PlacePiece(p, p % 2 + 1);
    positions[piece] = p;
    startRects[piece] = piece->GetRect();
  }
  int32_t f = window_->GetScriptEnd() + 3;
  int32_t end = ClearBoard(0, 0, f);
  for (int32_t p = 1; p <= TopPosition; ++p) EXPECT_EQ(PieceAt(p), nullptr) << p;

  int32_t expectedEnd = f;
  std::map<ANIMOBJECT*, int32_t> expectedStart;
  for (auto& [piece, p] : positions) {
    // Each piece starts after 3 frames per level plus its stagger. The clearing ends 2 frames
    // after the longest fling.
    int32_t start = f + PositionLevel[p] * 3 + StaggerOf(p);
    expectedStart[piece] = start;
    expectedEnd = std::max(expectedEnd, start + FlingPath(startRects[piece]).count + 2);
  }
  EXPECT_EQ(end, expectedEnd);

  std::map<ANIMOBJECT*, int32_t> started, gone;
  while (window_->GetCurrentFrame() < end) {
    int32_t frame = window_->GetCurrentFrame();
    window_->RunFrame();
    std::set<ANIMOBJECT*> alive = Objects();
    for (auto& [piece, p] : positions) {
      if (gone.count(piece)) continue;
      if (!alive.count(piece)) {
        gone[piece] = frame;
        continue;
      }
      // A piece counts as started at the frame where its rectangle first leaves its resting place.
      if (!started.count(piece) && !SameRect(piece->GetRect(), startRects[piece])) {
        started[piece] = frame;
      }
    }
  }
  for (auto& [piece, p] : positions) {
    // Point 0 is where the piece stands: it first moves one frame later.
    EXPECT_EQ(started[piece], expectedStart[piece] + 1) << "position " << p;
    // Each piece disappears one frame after its last fling point, so count + 1 frames after its
    // start.
    EXPECT_EQ(gone[piece], expectedStart[piece] + FlingPath(startRects[piece]).count + 1)
        << "position " << p;
  }
  EXPECT_TRUE(PieceObjects().empty());
  std::vector<int32_t> layerSounds = SoundFrames(kSoundLayerFliesOff);
  ASSERT_EQ(layerSounds.size(), 4u) << "one per layer";
  // The first layer's sound plays at the very first frame of the clearing.
  EXPECT_EQ(layerSounds[0], f);
}

TEST_F(Board, ClearingKeepsTheKeptAndAnEmptyBoardSchedulesNothing) {
  int32_t f = window_->GetScriptEnd() + 4;
  // On an empty board ClearBoard returns its start frame and leaves the script end where it was.
  EXPECT_EQ(ClearBoard(0, 0, f), f);
  EXPECT_EQ(window_->GetScriptEnd(), f - 4) << "nothing scheduled";

  for (int32_t p : {1, 2, 3, 17}) PlacePiece(p, 1);
  for (int32_t p : {5, 6}) PlacePiece(p, 2);
  // Positions 1 and 17 are kept for side 1 and position 6 for side 2. Only 2, 3 and 5 fly off.
  EXPECT_GT(ClearBoard(PositionBit(1) | PositionBit(17), PositionBit(6), -1), f);
  RunAll();
  for (int32_t p : {1, 17, 6}) EXPECT_NE(PieceAt(p), nullptr) << p;
  for (int32_t p : {2, 3, 5}) EXPECT_EQ(PieceAt(p), nullptr) << p;
  EXPECT_EQ(PieceObjects().size(), 3u);

  // What is already flying off is not flung (and deleted) a second time.
  int32_t g = window_->GetScriptEnd();
  // The first call flings the three remaining pieces. Once they are no longer the pieces of their
  // places, the second call finds nothing and returns g.
  EXPECT_GT(ClearBoard(0, 0, g), g);
  EXPECT_EQ(ClearBoard(0, 0, g), g);
  RunAll();
  EXPECT_TRUE(PieceObjects().empty());
}

TEST_F(Board, DroppingInLandsTheBaseFirstAndTheTopLast) {
  // Position 5 is occupied before the drop. The drop leaves that piece in place even though the
  // side-2 mask names position 5.
  ANIMOBJECT* already = PlacePiece(5, 2);
  Rect alreadyRect = already->GetRect();
  PositionMask mask1 = PositionBit(1) | PositionBit(2) | PositionBit(17) | PositionBit(26);
  PositionMask mask2 = PositionBit(5) | PositionBit(16) | PositionBit(30);
  int32_t f = window_->GetScriptEnd() + 1;
  int32_t end = DropIn(mask1, mask2, f);

  std::map<int32_t, ANIMOBJECT*> pieces;
  std::map<int32_t, Rect> finalRects;
  int32_t expectedEnd = f;
  // Each new piece is listed at its position at once and already shows its final size, but it
  // starts off screen.
  for (int32_t p : {1, 2, 17, 26, 16, 30}) {
    pieces[p] = PieceAt(p);
    ASSERT_NE(pieces[p], nullptr) << p;
    int32_t side = (mask1 & PositionBit(p)) ? 1 : 2;
    PiecePlacement placement = PositionPlacement(p);
    finalRects[p] = CentredRect(placement.anchor, PieceFrames[side][placement.sizeIndex]);
    EXPECT_EQ(pieces[p]->GetGraphic(), PieceFrames[side][placement.sizeIndex]);
    Rect now = pieces[p]->GetRect();
    EXPECT_TRUE(now.left >= 240 || now.right <= 0 || now.bottom <= 0 || now.top > 293)
        << p << " waits off the screen";
    // Each piece waits 6 frames per level plus its stagger. The end is the latest of f + delay +
    // fling length + 1, where the fling is measured from the final rectangle.
    int32_t delay = PositionLevel[p] * 6 + StaggerOf(p);
    expectedEnd = std::max(expectedEnd, f + delay + FlingPath(finalRects[p]).count + 1);
  }
  EXPECT_EQ(end, expectedEnd);
  EXPECT_EQ(PieceAt(5), already);

  std::map<int32_t, int32_t> landed;
  while (window_->GetCurrentFrame() < end) {
    int32_t frame = window_->GetCurrentFrame();
    window_->RunFrame();
    for (auto& [p, piece] : pieces) {
      if (!landed.count(p) && SameRect(piece->GetRect(), finalRects[p])) landed[p] = frame;
    }
  }
  for (auto& [p, piece] : pieces) {
    int32_t delay = PositionLevel[p] * 6 + StaggerOf(p);
    // Each piece reaches its final rectangle delay + 1 frames before the end, so a larger delay
    // lands earlier. The order checks below follow from this.
    EXPECT_EQ(landed[p], end - delay - 1) << p;
  }
  EXPECT_LT(landed[1], landed[17]);
  EXPECT_LT(landed[17], landed[26]);
  EXPECT_LT(landed[26], landed[30]);
  EXPECT_TRUE(SameRect(already->GetRect(), alreadyRect));
  // One landing sound for each of the six new pieces. The piece already at 5 adds none.
  EXPECT_EQ(SoundFrames(kSoundPieceLands).size(), 6u);
}

// ===========================================================================
// Trays

TEST_F(Board, TraysComeBackFromNothingAndFillUpOneAFrame) {
  int32_t f = window_->GetScriptEnd();
  // A count of −1 means the tray is away.
  EXPECT_EQ(GetTrayCount(1), -1);
  // Both trays are selected by 0. The result is 8 frames of sliding, then one frame per tick up to
  // 15. The count reads as its final value as soon as the move is scheduled.
  EXPECT_EQ(TraysBack(0, f, true, 15, 15), f + 8 + 15);
  EXPECT_EQ(GetTrayCount(1), 15) << "the count as it will be";
  RunAll();
  for (int32_t side = 1; side <= 2; ++side) {
    EXPECT_EQ(GetTrayObject(side)->GetGraphic(), TrayFrames[side][0]);
    Rect rect = GetTrayObject(side)->GetRect();
    EXPECT_EQ(rect.left, TrayAnchor[side - 1].x);
    EXPECT_EQ(rect.top, TrayAnchor[side - 1].y);
    EXPECT_EQ(GetTrayCount(side), 15);
  }
  // The slide sound starts at f and is stopped at f + 8, where the landing sound plays. The 30
  // ticks (15 per tray) run from f + 8 to f + 22.
  EXPECT_EQ(SoundFrames(kSoundTraySlide), std::vector<int32_t>{f});
  EXPECT_EQ(SoundFrames(kSoundTraySlide, kEventStopSound), std::vector<int32_t>{f + 8});
  EXPECT_EQ(SoundFrames(kSoundTrayLanded), std::vector<int32_t>{f + 8});
  std::vector<int32_t> ticks = SoundFrames(kSoundTrayTick);
  ASSERT_EQ(ticks.size(), 30u);
  EXPECT_EQ(ticks.front(), f + 8);
  EXPECT_EQ(ticks.back(), f + 22);

  seen.clear();
  f = window_->GetScriptEnd();
  // Going away counts down for 15 frames and then slides for 9, ending at f + 24.
  EXPECT_EQ(TraysAway(0, -1), f + 15 + 9);
  RunAll();
  for (int32_t side = 1; side <= 2; ++side) {
    EXPECT_EQ(GetTrayObject(side)->GetGraphic(), nullptr);
    EXPECT_EQ(GetTrayCount(side), -1);
  }
  EXPECT_EQ(SoundFrames(kSoundTrayTick).size(), 30u);
  EXPECT_EQ(SoundFrames(kSoundTraySlide), std::vector<int32_t>{f + 15});
  EXPECT_EQ(SoundFrames(kSoundTrayLanded), std::vector<int32_t>{f + 24});

  // Trays that are away stay away.
  seen.clear();
  f = window_->GetScriptEnd();
  // Trays already away schedule nothing, and the call returns its start frame.
  EXPECT_EQ(TraysAway(0, f), f);
  RunTo(f + 10);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(GetTrayObject(1)->GetGraphic(), nullptr);
}

TEST_F(Board, TraysFillFromWhatTheyShowToTheHands) {
  ShowTrayCount(1, 5);
  int32_t f = window_->GetScriptEnd();
  // Tray 1 shows 5 and only fills up to 8; tray 2 tilts in and fills to 3.
  EXPECT_EQ(TraysBack(0, f, false, 8, 3), f + 8 + 6);
  RunAll();
  EXPECT_EQ(GetTrayCount(1), 8);
  EXPECT_EQ(GetTrayCount(2), 3);
  EXPECT_EQ(SoundFrames(kSoundTrayTick).size(), 6u);

  // Only the selected tray moves.
  f = window_->GetScriptEnd();
  TraysAway(2, f);
  RunAll();
  EXPECT_EQ(GetTrayCount(1), 8);
  EXPECT_EQ(GetTrayCount(2), -1);

  f = window_->GetScriptEnd() + 10;
  // The count changes at once, but the tray's picture changes only when the frame is run.
  EXPECT_EQ(ScheduleTrayCount(1, 4, f), f);
  EXPECT_EQ(GetTrayCount(1), 4);
  EXPECT_EQ(GetTrayObject(1)->GetGraphic(), TrayFrames[1][7]) << "not before its frame";
  RunAll();
  EXPECT_EQ(GetTrayObject(1)->GetGraphic(), TrayFrames[1][11]);
}

// ===========================================================================
// Buttons and banners

// Which ButtonFrames frame a button shows, told from the picture: the
// button's own opaque pixels outside its caption and away from the other
// buttons' are compared with each frame drawn over the board.
int32_t ShownButtonFrame(AnimWindow* window, BoardButton slot) {
  ANIMBUTTON* button = GetBoardButton(slot);
  if (!button) return -1;
  window->RunFrame();
  Rect rect = button->GetRect();
  // The caption is drawn over this area and differs by language, so it is left out.
  Rect caption{rect.left + 14, rect.top + 14, rect.left + 46, rect.top + 26};
  Graphic* front = window->GetFrontBuffer();
  std::vector<Point> own;
  for (int32_t y = std::max(rect.top, 0); y < rect.bottom; ++y) {
    for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, kBoardWidth); ++x) {
      // Frame 0's opaque pixels are taken as the button's shape.
      if (!IsOpaqueAt(ButtonFrames[0], x - rect.left, y - rect.top)) continue;
      if (RectangleContains(caption, {x, y})) continue;
      bool covered = false;
      for (int32_t other = 0; other < kBoardButtonCount; ++other) {
        ANIMBUTTON* neighbour = GetBoardButton(static_cast<BoardButton>(other));
        if (!neighbour || neighbour == button) continue;
        Rect r = neighbour->GetRect();
        // Pixels where a neighbouring button's shape overlaps are skipped, since either button may
        // have drawn them.
        covered |= IsOpaqueAt(ButtonFrames[0], x - r.left, y - r.top);
      }
      if (!covered) own.push_back({x, y});
    }
  }
  if (own.size() < 100) return -2;
  for (int32_t k = 0; k < kButtonFrameCount; ++k) {
    Graphic expected(kBoardWidth, kBoardHeight, front->GetBitDepth(),
                     static_cast<const PaletteQuad*>(nullptr));
    ButtonFrames[k]->DrawTo(&expected, rect.left, rect.top);
    bool same = true;
    for (const Point& p : own) {
      if (expected.GetPixelValue(p.x, p.y) != front->GetPixelValue(p.x, p.y)) {
        same = false;
        break;
      }
    }
    if (same) return k;
  }
  return -1;
}

// The first button frame with the same pixels as frame k: some frames of
// the art repeat, and the picture cannot tell them apart.
int32_t SameAs(int32_t k) {
  // Compares the 60 × 40 pixels of every earlier frame with frame k and returns the first match,
  // or k itself if none matches.
  for (int32_t j = 0; j < k; ++j) {
    bool same = true;
    for (int32_t y = 0; y < 40 && same; ++y) {
      for (int32_t x = 0; x < 60 && same; ++x) {
        same = ButtonFrames[j]->GetPixelValue(x, y) == ButtonFrames[k]->GetPixelValue(x, y);
      }
    }
    if (same) return j;
  }
  return k;
}

// Whether the button shows the caption of the language: the caption frame
// drawn over the button's image, one pixel further when held.
bool ShowsCaption(AnimWindow* window, BoardButton slot, int32_t label, bool down) {
  ANIMBUTTON* button = GetBoardButton(slot);
  Rect rect = button->GetRect();
  Graphic* front = window->GetFrontBuffer();
  Graphic expected(kBoardWidth, kBoardHeight, front->GetBitDepth(),
                   static_cast<const PaletteQuad*>(nullptr));
  // The label sits 15 pixels in from the button's corner, one further right and down while held.
  int32_t x = rect.left + 15 + (down ? 1 : 0), y = rect.top + 15 + (down ? 1 : 0);
  ButtonLabels[label]->DrawTo(&expected, x, y);
  int32_t compared = 0;
  for (int32_t dy = 0; dy < 10; ++dy) {
    for (int32_t dx = 0; dx < 30; ++dx) {
      if (!IsOpaqueAt(ButtonLabels[label], dx, dy)) continue;
      ++compared;
      if (expected.GetPixelValue(x + dx, y + dy) != front->GetPixelValue(x + dx, y + dy)) {
        return false;
      }
    }
  }
  // At least 21 opaque label pixels must match, so a nearly empty comparison does not pass.
  return compared > 20;
}

TEST_F(Board, ButtonSetsFollowTheTutorialStep) {
  struct Case {
    bool main;
    int32_t step;
    std::vector<BoardButton> present;
  };
  const Case cases[] = {
      {true, 0, {kButtonNew, kButtonMenu, kButtonHelp, kButtonExit}},
      {false, 0, {kButtonNext, kButtonTutorialDone}},
      {false, 5, {kButtonBack, kButtonNext, kButtonTutorialDone}},
      {false, 11, {kButtonBack, kButtonNext, kButtonTutorialDone}},
      {false, 12, {kButtonBack, kButtonTutorialDone}},
      {true, 12, {kButtonNew, kButtonMenu, kButtonHelp, kButtonExit}},
  };
  for (const Case& c : cases) {
    // Each case switches the set. The loop checks that exactly the listed slots have a button.
    ShowButtonSet(c.main, c.step);
    for (int32_t slot = 0; slot < kBoardButtonCount; ++slot) {
      bool wanted = std::count(c.present.begin(), c.present.end(), slot) > 0;
      EXPECT_EQ(GetBoardButton(static_cast<BoardButton>(slot)) != nullptr, wanted)
          << (c.main ? "main" : "tutorial") << " step " << c.step << " button " << slot;
    }
  }
  ANIMBUTTON* exit = GetBoardButton(kButtonExit);
  // The exit button is 60 × 40 and reaches past the top and right of the board.
  EXPECT_TRUE(SameRect(exit->GetRect(), {186, -3, 246, 37}));
  EXPECT_EQ(exit->GetId(), kCommandExit);

  ShowBanner(kTimedBanner, kBannerYouPass);
  ShowDoneButton(true);
  ASSERT_NE(GetBoardButton(kButtonDone), nullptr);
  EXPECT_TRUE(SameRect(GetBoardButton(kButtonDone)->GetRect(), {90, 237, 150, 277}));
  EXPECT_EQ(GetBoardButton(kButtonDone)->GetId(), kCommandDone);
  // Showing Done removes the timed banner.
  EXPECT_EQ(GetBannerMessage(kTimedBanner), kBannerNone) << "Done takes the timed banner's place";
  EXPECT_EQ(GetTimedBannerMessage(), kBannerNone);
  ShowDoneButton(false);
  EXPECT_EQ(GetBoardButton(kButtonDone), nullptr);
}

TEST_F(Board, PressingSlidingAndReleasingAButtonReachesTheMainWindow) {
  ShowButtonSet(true);
  // The middle of the help button: its left edge is at 142 and the buttons are 60 wide.
  Point help{142 + 30, 17};
  Stylus(kMessageLeftButtonDown, help);
  // Each call runs one frame. While held, the button plays frames 12 to 17, and SameAs allows for
  // frames whose pixels repeat.
  for (int32_t counter = 1; counter <= 6; ++counter) {
    EXPECT_EQ(ShownButtonFrame(window_, kButtonHelp), SameAs(11 + counter))
        << "held: the second cycle, at " << counter;
  }
  EXPECT_TRUE(ShowsCaption(window_, kButtonHelp, 3, true)) << "held: one pixel down and right";
  Stylus(kMessageMouseMove, {120, 150});
  // Sliding off shows the resting frame 0 at once.
  EXPECT_EQ(ShownButtonFrame(window_, kButtonHelp), 0);
  Stylus(kMessageMouseMove, help);
  Stylus(kMessageLeftButtonUp, help);
  using Command = std::pair<uint16_t, uint16_t>;
  // High word 2 at each press, 3 at each release (one for the slide off, one at the lift), and 0
  // for the click.
  EXPECT_EQ(commands, (std::vector<Command>{{kCommandHelp, 2},
                                            {kCommandHelp, 3},
                                            {kCommandHelp, 2},
                                            {kCommandHelp, 3},
                                            {kCommandHelp, 0}}));

  // The corner of a button is transparent and belongs to the board.
  ANIMBUTTON* exit = GetBoardButton(kButtonExit);
  Rect rect = exit->GetRect();
  // Looks for the first transparent pixel inside the exit button's rectangle, reading row by row
  // within the board.
  Point corner{-1, -1};
  for (int32_t y = std::max(rect.top, 0); y < rect.bottom && corner.x < 0; ++y) {
    for (int32_t x = rect.left; x < rect.right && corner.x < 0; ++x) {
      if (x < kBoardWidth && !IsOpaqueAt(ButtonFrames[0], x - rect.left, y - rect.top)) {
        corner = {x, y};
      }
    }
  }
  ASSERT_GE(corner.x, 0);
  commands.clear();
  Stylus(kMessageLeftButtonDown, corner);
  Stylus(kMessageLeftButtonUp, corner);
  EXPECT_TRUE(commands.empty());

  EnableBoardButton(kButtonExit, false);
  Stylus(kMessageLeftButtonDown, {186 + 30, 17});
  Stylus(kMessageLeftButtonUp, {186 + 30, 17});
  EXPECT_TRUE(commands.empty()) << "a disabled button sends nothing";
}

TEST_F(Board, PulsingButtonsAnimateUntilAButtonIsHeldOrCommanded) {
  ShowButtonSet(false, 5);
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 0);
  SetPulse(kPulseNext, true);
  // Pulsing steps the next button through frames 2, 3 and on, one per frame.
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 2);
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 3);

  Point back{46 + 30, 17};
  Stylus(kMessageLeftButtonDown, back);
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 0) << "holding any button";
  // Holding the back button stops the pulse on next, while back plays its held frames.
  EXPECT_EQ(ShownButtonFrame(window_, kButtonBack), SameAs(13));
  Stylus(kMessageMouseMove, {120, 150});
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 4) << "slid off: pulsing again";
  // A disabled button shows frame 0 even while the pulse flag is still set.
  EnableBoardButton(kButtonNext, false);
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 0) << "disabled";
  EnableBoardButton(kButtonNext, true);
  Stylus(kMessageMouseMove, back);
  Stylus(kMessageLeftButtonUp, back);
  EXPECT_EQ(GetPulseFlags(), 0u) << "any command stops every pulse";
  EXPECT_EQ(ShownButtonFrame(window_, kButtonNext), 0);

  EnableBoardButtons(false);
  // EnableBoardButtons changes every button of the current set.
  EXPECT_FALSE(GetBoardButton(kButtonBack)->IsEnabled());
  EXPECT_FALSE(GetBoardButton(kButtonTutorialDone)->IsEnabled());
  EnableBoardButtons(true);
  EXPECT_TRUE(GetBoardButton(kButtonNext)->IsEnabled());
}

// The message frames the window's banner objects show.
std::vector<Graphic*> ShownBanners(AnimWindow* window) {
  std::vector<Graphic*> shown;
  for (ANIMOBJECT* o = window->GetFrontObject(); o; o = window->GetObjectBehind(o)) {
    if (o->GetDepth() == kBannerDepth) shown.push_back(o->GetGraphic());
  }
  return shown;
}

TEST_F(Board, BannersShowTheirLanguageAndSwitchAtTheNextFrame) {
  ShowButtonSet(true);
  ShowBanner(kTurnBanner, kBannerYourTurn);
  ShowBanner(kPromptBanner, kBannerRemove2);
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerYourTurn);
  std::vector<Graphic*> shown = ShownBanners(window_);
  ASSERT_EQ(shown.size(), 2u);
  // In English a message shows BannerFrames[message + 1]. In Esperanto, checked below, it shows
  // BannerFrames[message].
  EXPECT_EQ(std::count(shown.begin(), shown.end(), BannerFrames[kBannerYourTurn + 1]), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), BannerFrames[kBannerRemove2 + 1]), 1);
  for (ANIMOBJECT* o = window_->GetFrontObject(); o; o = window_->GetObjectBehind(o)) {
    if (o->GetGraphic() == BannerFrames[kBannerYourTurn + 1]) {
      EXPECT_TRUE(SameRect(o->GetRect(), {94, 224, 147, 234})) << "centred on (120, 229)";
    }
  }
  window_->RunFrame();
  EXPECT_TRUE(ShowsCaption(window_, kButtonNew, 1, false)) << "the English caption";
  EXPECT_FALSE(ShowsCaption(window_, kButtonNew, 0, false));

  // Switching the language alters nothing until the next frame runs.
  ASSERT_TRUE(SetLanguage(kLanguageEsperanto));
  shown = ShownBanners(window_);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), BannerFrames[kBannerYourTurn + 1]), 1)
      << "nothing changes before the next frame";
  window_->RunFrame();
  shown = ShownBanners(window_);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), BannerFrames[kBannerYourTurn]), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), BannerFrames[kBannerRemove2]), 1);
  EXPECT_TRUE(ShowsCaption(window_, kButtonNew, 0, false)) << "the Esperanto caption";

  ShowBanner(kTurnBanner, 3);   // odd: no message
  ShowBanner(kTurnBanner, 28);  // beyond the frames
  // Both invalid messages are ignored, and the earlier message stays.
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerYourTurn);
  ShowBanner(kPromptBanner, kBannerNone);
  // Clearing the prompt banner leaves only the turn banner shown.
  EXPECT_EQ(ShownBanners(window_).size(), 1u);
  EXPECT_EQ(GetBannerMessage(kPromptBanner), kBannerNone);
}

TEST_F(Board, TheTimedBannerGoesFiveSecondsLater) {
  TestClock clock;
  // The banner expires only when the clock is more than 5000 past the time it was shown: at 6000
  // it stays, and at 6001 it goes.
  clock.Set(1000);
  ShowBanner(kTimedBanner, kBannerBlackPasses);
  EXPECT_EQ(GetTimedBannerMessage(), kBannerBlackPasses);
  clock.Set(6000);
  window_->RunFrame();
  EXPECT_EQ(GetTimedBannerMessage(), kBannerBlackPasses) << "not yet past";
  clock.Set(6001);
  window_->RunFrame();
  EXPECT_EQ(GetTimedBannerMessage(), kBannerNone);
  EXPECT_TRUE(ShownBanners(window_).empty());
}

TEST_F(Board, TheFlamesTakeANewImageEverySecondFrame) {
  window_->RunFrame();
  ANIMOBJECT* flame = nullptr;
  for (ANIMOBJECT* o = window_->GetFrontObject(); o; o = window_->GetObjectBehind(o)) {
    if (o->GetDepth() == kFlameDepth) flame = o;
  }
  ASSERT_NE(flame, nullptr);
  EXPECT_EQ(flame->GetRect().left, 0);
  EXPECT_EQ(flame->GetRect().top, 270);
  std::vector<int32_t> shown;
  // 104 frames cover two full 52-frame cycles.
  for (int32_t i = 0; i < 104; ++i) {
    window_->RunFrame();
    auto found = std::find(FlameFrames.begin(), FlameFrames.end(), flame->GetGraphic());
    ASSERT_NE(found, FlameFrames.end());
    shown.push_back(static_cast<int32_t>(found - FlameFrames.begin()));
  }
  // Each image twice in a row, every image in turn, 52 frames to a cycle.
  int32_t first = shown[0] == shown[1] ? 0 : 1;
  for (int32_t i = first; i + 1 < 104; i += 2) {
    EXPECT_EQ(shown[i], shown[i + 1]) << i;
    if (i + 2 < 104) {
      EXPECT_EQ(shown[i + 2], (shown[i] + 1) % kFlameFrameCount) << i;
    }
  }
}

TEST_F(Board, TheBackgroundIsTheBoardUnlessTheLogoRuns) {
  Graphic* background = window_->GetBackground();
  Graphic expected(kBoardWidth, kBoardHeight, background->GetBitDepth(),
                   static_cast<const PaletteQuad*>(nullptr));
  BoardImage->DrawTo(&expected, 0, 0);
  // Before any logo paint, the window's background matches the board image at the corners and the
  // centre.
  for (Point p : {Point{0, 0}, Point{120, 150}, Point{239, 293}}) {
    EXPECT_EQ(background->GetPixelValue(p.x, p.y), expected.GetPixelValue(p.x, p.y));
  }
  window_->FillBackground(kTestRed);
  // With the logo flag, the board is not painted and the red fill stays.
  PaintBoardBackground(window_, background, true);
  EXPECT_EQ(background->GetPixelColor(120, 150), kTestRed);
  PaintBoardBackground(window_, background, false);
  EXPECT_EQ(background->GetPixelValue(120, 150), expected.GetPixelValue(120, 150));
}

// ===========================================================================
// Lifetime and pictures

TEST_F(Board, EventsTwoAndThreeAreTheDisplaysAndFreeWhatTheyCarry) {
  ANIMOBJECT* piece = PlacePiece(3, 1);
  // The handler must free the record it is given, so the live block count returns to its earlier
  // value.
  uint32_t before = MemGetStatistics().liveBlocks;
  auto* record =
      MEM_NEW(SEQ_DEPTHOBJECT_DATA, "SEQ_DEPTHOBJECT_DATA", SEQ_DEPTHOBJECT_DATA{piece, 77});
  EXPECT_TRUE(HandleDisplayEvent(kEventDepthObject, reinterpret_cast<intptr_t>(record)));
  EXPECT_EQ(piece->GetDepth(), 77);
  EXPECT_EQ(MemGetStatistics().liveBlocks, before);
  EXPECT_TRUE(HandleDisplayEvent(kEventDeleteObject, reinterpret_cast<intptr_t>(piece)));
  EXPECT_EQ(PieceAt(3), nullptr);
  // Events other than 2 and 3 are not claimed, which is how GameCallback comes to log them.
  EXPECT_FALSE(HandleDisplayEvent(kEventMoveApplied, 0));
  EXPECT_FALSE(HandleDisplayEvent(kEventPlaySound, 0));
}

TEST_F(Board, FreeingGivesBackEveryBoardObject) {
  auto fill = [] {
    ShowButtonSet(true);
    ShowDoneButton(true);
    ShowBanner(kTurnBanner, kBannerThinking);
    ShowBanner(kPromptBanner, kBannerIWin);
    ShowBanner(kTimedBanner, kBannerIPass);
  };
  // A first fill and free run before the baseline is taken, so that only blocks the board objects
  // themselves hold are counted.
  fill();
  FreeBoardObjects();
  uint32_t before = MemGetStatistics().liveBlocks;
  BuildBoardObjects(window_);
  fill();
  // The full set of buttons and banners holds more than ten blocks, and freeing gives every one of
  // them back.
  EXPECT_GT(MemGetStatistics().liveBlocks, before + 10);
  FreeBoardObjects();
  EXPECT_EQ(MemGetStatistics().liveBlocks, before);
  EXPECT_EQ(GetBoardWindow(), nullptr);
  // Rebuilt so that TearDown's FreeBoardObjects has objects to free.
  BuildBoardObjects(window_);
}

TEST_F(Board, TheWindowMayGoFirst) {
  // The window is destroyed with buttons shown, a banner up, a move in flight and a button held.
  ShowButtonSet(true);
  ShowBanner(kTurnBanner, kBannerThinking);
  PlacePiece(1, 1);
  AnimateMove(1, 1, 0, -1);
  Stylus(kMessageLeftButtonDown, {24, 17});
  DestroyWindow(main_);
  EXPECT_EQ(GetBoardWindow(), nullptr);
  EXPECT_EQ(PieceAt(1), nullptr);
  // Without a window, scheduling calls return their start frame and do nothing. BeforeFrame and
  // FreeBoardObjects must still be callable.
  EXPECT_EQ(AnimateMove(1, 0, 1, 5), 5);
  EXPECT_EQ(TraysBack(0, 7, true, 15, 15), 7);
  ShowBanner(kTurnBanner, kBannerYourTurn);
  BeforeFrame();
  FreeBoardObjects();
}

// Pictures of a move, a clearing and the trays coming back, for a person
// to look at; written where VORLAN_BOARD_PICTURES names, else to the test's
// temporary folder.
TEST_F(Board, PicturesOfTheBoardInMotion) {
  const char* folder = std::getenv("VORLAN_BOARD_PICTURES");
  // The pictures go to the folder named by the environment variable when it is set, and to the
  // test's temporary folder otherwise.
  std::string out = folder ? folder : ::testing::TempDir();
  auto save = [&](const std::string& name) {
    // What changed since the last frame is painted first.
    window_->BeginUpdate();
    // Ends the update started just above, so that the window is drawn up to date before it is
    // saved.
    window_->EndUpdate();
    std::string path = out + "/" + name + ".png";
    EXPECT_TRUE(SaveWindowPicture(window_->GetWindowHandle(), path.c_str())) << path;
  };
  ShowButtonSet(true);
  int32_t f = TraysBack(0, window_->GetScriptEnd(), true, 15, 15);
  RunAll();
  PositionMask black = PositionBit(1) | PositionBit(6) | PositionBit(11) | PositionBit(16) |
                       PositionBit(17) | PositionBit(4);
  PositionMask white = PositionBit(2) | PositionBit(5) | PositionBit(7) | PositionBit(13) |
                       PositionBit(10) | PositionBit(21);
  f = DropIn(black, white, window_->GetScriptEnd());
  // Twelve frames before the drop ends, so that pieces are caught mid-flight.
  RunTo(f - 12);
  save("board-1-drop-in");
  RunAll();
  ShowTrayCount(1, 9);
  ShowTrayCount(2, 9);
  ShowBanner(kTurnBanner, kBannerThinking);
  save("board-2-position");
  ScheduleTrayCount(2, 8, window_->GetScriptEnd());
  int32_t start = window_->GetScriptEnd() + 1;
  HopPoints hop = HopPath(HandPlacement(2).anchor, PositionAnchor[3]);
  AnimateMove(2, 0, 3, start);
  // The split frame puts the hopping piece at its apex.
  RunTo(start + hop.split);
  save("board-3-hop-apex");
  RunAll();
  start = window_->GetScriptEnd();
  hop = HopPath(PositionAnchor[17], HandPlacement(1).anchor);
  AnimateMove(1, 17, 0, start);
  // One picture for every point of the hop back to the hand.
  for (int32_t k = 0; k < hop.count; ++k) {
    RunTo(start + k + 1);
    save("board-4-hop-" + std::to_string(k));
  }
  RunAll();
  ShowBanner(kTurnBanner, kBannerYourTurn);
  ShowBanner(kPromptBanner, kBannerRemove2);
  ShowDoneButton(true);
  save("board-5-take-back");
  ShowDoneButton(false);
  ShowBanner(kPromptBanner, kBannerNone);
  f = ClearBoard(0, 0, window_->GetScriptEnd());
  // The clearing and the trays are caught a few frames before each ends, while objects are still
  // moving.
  RunTo(f - 14);
  save("board-6-clearing");
  RunAll();
  f = TraysAway(0, -1);
  RunTo(f - 6);
  save("board-7-trays-away");
  RunAll();
  f = TraysBack(0, -1, true, 15, 15);
  RunTo(f - 18);
  save("board-8-trays-back");
  RunAll();
  save("board-9-new-game");
}

}  // namespace
