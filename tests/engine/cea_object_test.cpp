/*
 * Tests ANIMOBJECT inside an AnimWindow: depth order, static objects and the middle buffer,
 * sprites following the frame counter, drawing limited to dirty regions and their growth,
 * callbacks, user data and scheduled changes. ObjectTest gives each test a fresh 64 by 48 grey
 * window and three 20 by 20 solid graphics. Objects either show a graphic (Shown) or report every
 * message into the shared calls vector through Recorder (Recording). Settle runs one frame and
 * then forgets the calls, so a test sees only the drawing its own invalidations cause.
 */
#include "engine/cea_object.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "anim_test_support.h"
#include "engine/cea_sprite.h"
#include "engine/cea_window.h"

// Lets EXPECT_EQ compare rectangles field by field.
bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints a failing rectangle as (left,top,right,bottom).
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// What the recording objects were asked to do.
struct Call {
  ANIMOBJECT* object;
  uint32_t message;
  // The DRAWINFO clip for ANIM_DRAW, the tested point in left and top for ANIM_HITTEST, zero
  // otherwise.
  Rect clip;
};
// Shared by Recorder and every test; cleared in SetUp and by Settle, so each check sees only the
// calls it caused.
std::vector<Call> calls;
// What Recorder answers to ANIM_HITTEST; SetUp puts it back to 1.
intptr_t hitAnswer = 1;

// Records every message, checks that the draw info's object rectangle is the object's own and
// draws the graphic kept in user-data slot 0; answers hitAnswer to hit tests and 1 to everything
// else.
intptr_t Recorder(ANIMOBJECT* object, uint32_t message, intptr_t parameter) {
  Rect clip{};
  if (message == ANIM_DRAW) {
    auto* info = reinterpret_cast<const DRAWINFO*>(parameter);
    clip = info->clip;
    EXPECT_EQ(info->object, object->GetRect());
    object->DrawGraphic(info, reinterpret_cast<Graphic*>(object->GetUserData(0)));
  }
  if (message == ANIM_HITTEST) {
    clip = {PointParameterX(parameter), PointParameterY(parameter), 0, 0};
  }
  calls.push_back({object, message, clip});
  return message == ANIM_HITTEST ? hitAnswer : 1;
}

// Clips of one object's draw calls, in the order they were made.
std::vector<Rect> DrawClips(ANIMOBJECT* object) {
  std::vector<Rect> clips;
  for (const Call& call : calls) {
    if (call.object == object && call.message == ANIM_DRAW) clips.push_back(call.clip);
  }
  return clips;
}

class ObjectTest : public ::testing::Test {
 protected:
  // The engine is started once for the whole suite, not per test.
  static void SetUpTestSuite() { StartAnimationEngine(); }

  void SetUp() override {
    window_ = MakeAnimWindow(64, 48);
    ASSERT_NE(window_, nullptr);
    window_->FillBackground(kTestGrey);
    red_ = MakeSolidGraphic(20, 20, kTestRed);
    green_ = MakeSolidGraphic(20, 20, kTestGreen);
    blue_ = MakeSolidGraphic(20, 20, kTestBlue);
    calls.clear();
    hitAnswer = 1;
  }

  void TearDown() override {
    // Destroying the window also deletes the objects it still holds, so tests may leave their
    // objects to it.
    if (window_) DestroyWindow(window_->GetWindowHandle());
    MEM_DELETE(red_);
    MEM_DELETE(green_);
    MEM_DELETE(blue_);
  }

  ANIMOBJECT* Shown(Graphic* graphic, int32_t depth, int32_t x, int32_t y) {
    auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, graphic, depth);
    object->MoveTo(x, y);
    return object;
  }

  // With no graphic to size it, the object takes the rectangle given; slot 0 holds what Recorder
  // will draw.
  ANIMOBJECT* Recording(int32_t depth, const Rect& rect, Graphic* shows = nullptr) {
    auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_,
                           static_cast<AnimObjectCallback>(Recorder), depth);
    object->SetUserData(0, reinterpret_cast<intptr_t>(shows));
    object->SetRect(rect);
    return object;
  }

  // Paints everything pending, then forgets what the objects saw.
  void Settle() {
    window_->RunFrame();
    calls.clear();
  }

  void Dirty(Rect rect) { window_->Invalidate(&rect, Recompose::FromMiddle); }

  Color Front(int32_t x, int32_t y) { return window_->GetFrontBuffer()->GetPixelColor(x, y); }
  Color Middle(int32_t x, int32_t y) { return window_->GetMiddleBuffer()->GetPixelColor(x, y); }

  // Walks front to back and back to front and expects the same order, so a broken link in either
  // direction fails the test.
  std::vector<ANIMOBJECT*> FrontToBack() {
    std::vector<ANIMOBJECT*> order;
    for (ANIMOBJECT* o = window_->GetFrontObject(); o; o = window_->GetObjectBehind(o)) {
      order.push_back(o);
    }
    std::vector<ANIMOBJECT*> back;
    for (ANIMOBJECT* o = window_->GetBackObject(); o; o = window_->GetObjectInFront(o)) {
      // Inserting at the start reverses the back-to-front walk for comparison.
      back.insert(back.begin(), o);
    }
    EXPECT_EQ(order, back) << "the two walks disagree";
    return order;
  }

  AnimWindow* window_ = nullptr;
  Graphic* red_ = nullptr;
  Graphic* green_ = nullptr;
  Graphic* blue_ = nullptr;
};

TEST_F(ObjectTest, DepthOrderDecidesWhatLiesInFront) {
  // Red and green overlap at (15, 15); blue sits apart at depth 5.
  ANIMOBJECT* red = Shown(red_, 10, 0, 0);
  ANIMOBJECT* green = Shown(green_, 10, 10, 10);
  ANIMOBJECT* blue = Shown(blue_, 5, 40, 20);
  window_->RunFrame();
  EXPECT_EQ(FrontToBack(), (std::vector<ANIMOBJECT*>{blue, red, green}));
  EXPECT_EQ(Front(15, 15), kTestRed) << "a second object of one depth lies behind the first";
  EXPECT_EQ(Front(25, 25), kTestGreen);
  EXPECT_EQ(Front(5, 30), kTestGrey);

  struct Step {
    const char* name;
    void (*change)(ANIMOBJECT* red, ANIMOBJECT* green, ANIMOBJECT* blue);
    Color atOverlap;
    std::vector<int> order;  // 0 red, 1 green, 2 blue
  };
  // Steps are cumulative: each acts on the order the previous one left. After green's depth
  // becomes 1, for example, the order is green (1), blue (5), red (10).
  const Step steps[] = {
      {"a smaller depth lies in front",
       [](ANIMOBJECT*, ANIMOBJECT* g, ANIMOBJECT*) { g->SetDepth(1); },
       kTestGreen,
       {1, 2, 0}},
      {"send to back takes the back-most depth",
       [](ANIMOBJECT*, ANIMOBJECT* g, ANIMOBJECT*) { g->SendToBack(); },
       kTestRed,
       {2, 0, 1}},
      {"bring to front goes before the front-most",
       [](ANIMOBJECT*, ANIMOBJECT* g, ANIMOBJECT*) { g->BringToFront(); },
       kTestGreen,
       {1, 2, 0}},
      {"behind another, in its slot",
       [](ANIMOBJECT* r, ANIMOBJECT* g, ANIMOBJECT* b) {
         // Green goes just behind red, and blue, placed behind nullptr, goes to the very back:
         // red, green, blue.
         g->PlaceBehind(r);
         b->PlaceBehind(nullptr);
       },
       kTestRed,
       {0, 1, 2}},
      {"in front of another, in its slot",
       [](ANIMOBJECT* r, ANIMOBJECT* g, ANIMOBJECT*) { g->PlaceInFrontOf(r); },
       kTestGreen,
       {1, 0, 2}},
  };
  ANIMOBJECT* objects[] = {red, green, blue};
  for (const Step& step : steps) {
    step.change(red, green, blue);
    window_->RunFrame();
    EXPECT_EQ(Front(15, 15), step.atOverlap) << step.name;
    std::vector<ANIMOBJECT*> expected;
    for (int index : step.order) expected.push_back(objects[index]);
    EXPECT_EQ(FrontToBack(), expected) << step.name;
  }
  // Placing green relative to red left the two at one depth.
  EXPECT_EQ(green->GetDepth(), red->GetDepth());
}

TEST_F(ObjectTest, StaticObjectsStayPutAndLiveInTheMiddleBuffer) {
  ANIMOBJECT* still = Shown(red_, 10, 5, 5);
  ANIMOBJECT* moving = Shown(green_, 10, 30, 5);
  still->SetFlags(kObjectStatic);
  window_->RunFrame();
  EXPECT_EQ(Middle(10, 10), kTestRed);
  EXPECT_EQ(Middle(35, 10), kTestGrey) << "moving objects are not composed into the middle buffer";
  EXPECT_EQ(Front(35, 10), kTestGreen);

  // A static object refuses both calls, which answer 1, and keeps (5,5,25,25); the moving object
  // answers 0 and moves.
  EXPECT_EQ(still->SetRect({0, 0, 10, 10}), 1);
  EXPECT_EQ(still->MoveTo(30, 30), 1);
  EXPECT_EQ(still->GetRect(), (Rect{5, 5, 25, 25}));
  EXPECT_EQ(moving->MoveTo(30, 25), 0);
  EXPECT_EQ(moving->GetRect(), (Rect{30, 25, 50, 45}));

  // Once the flag is cleared the object moves; (0,28) puts it over columns 0..20 and rows 28..48,
  // hence red at (5,40).
  still->SetFlags(0);
  EXPECT_EQ(still->MoveTo(0, 28), 0);
  window_->RunFrame();
  EXPECT_EQ(Front(10, 10), kTestGrey) << "the old place of a static object is recomposed";
  EXPECT_EQ(Middle(10, 10), kTestGrey);
  EXPECT_EQ(Front(5, 40), kTestRed);
}

TEST_F(ObjectTest, SpriteShowsTheFrameOfTheFrameCounter) {
  Graphic* strip = MakeSolidGraphic(30, 10, kTestRed);
  // Columns 0-9 stay red, 10-19 turn green and 20-29 blue: three 10 by 10 frames side by side.
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 10; x < 30; ++x) strip->SetPixelColor(x, y, x < 20 ? kTestGreen : kTestBlue);
  }
  auto* sprite = MEM_NEW(Sprite, "SPRITE", strip, 3, 1, kSpriteNoLimit);
  ASSERT_EQ(sprite->GetFrameCount(), 3u);
  auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, sprite, 10);
  // The object takes the size of one frame, not of the strip.
  EXPECT_EQ(object->GetRect(), (Rect{0, 0, 10, 10}));
  const Color frames[] = {kTestRed, kTestGreen, kTestBlue};
  for (int i = 0; i < 7; ++i) {
    int32_t frame = window_->GetCurrentFrame();
    EXPECT_EQ(object->GetCurrentGraphic(), sprite->GetFrame(frame % 3));
    window_->RunFrame();
    // The paint comes after the frame counter moved on; nothing but the
    // tick dirtied the object.
    EXPECT_EQ(Front(5, 5), frames[(frame + 1) % 3]) << "frame " << frame;
  }
  object->Send(ANIM_TICK);
  // A tick on a sprite of three frames dirties the object in the FromMiddle region.
  EXPECT_FALSE(window_->GetRegion(Recompose::FromMiddle)->IsEmpty());
  // One frame only: nothing to redraw at a tick.
  auto* single = MEM_NEW(Sprite, "SPRITE", strip, 1, 1, kSpriteNoLimit);
  object->SetSprite(single);
  window_->RunFrame();
  object->Send(ANIM_TICK);
  EXPECT_TRUE(window_->GetRegion(Recompose::FromMiddle)->IsEmpty());
  // The object goes first, then the sprites it used, then the strip they are cut from.
  MEM_DELETE(object);
  MEM_DELETE(single);
  MEM_DELETE(sprite);
  MEM_DELETE(strip);
}

TEST_F(ObjectTest, ObjectsAreDrawnOnlyWhereTheRegionTouchesThem) {
  ANIMOBJECT* object = Recording(10, {20, 10, 40, 30}, blue_);
  Settle();
  // (0,0,10,10) does not meet the object's (20,10,40,30).
  Dirty({0, 0, 10, 10});
  window_->RunFrame();
  EXPECT_TRUE(DrawClips(object).empty()) << "an object outside every dirty rectangle";

  Dirty({35, 5, 60, 35});  // covers the object's height: no growth
  window_->RunFrame();
  // The clip is the intersection: columns 35..40, rows 10..30.
  EXPECT_EQ(DrawClips(object), (std::vector<Rect>{{35, 10, 40, 30}}));
  EXPECT_EQ(Front(37, 17), kTestBlue);
  calls.clear();

  // Two strips across the object: one draw over the bounding box of both.
  Dirty({22, 5, 25, 35});
  Dirty({30, 0, 33, 40});
  window_->RunFrame();
  // The draw covers columns 22..33, clipped to the object's rows 10..30.
  EXPECT_EQ(DrawClips(object), (std::vector<Rect>{{22, 10, 33, 30}}));
}

TEST_F(ObjectTest, RegionsGrowOverObjectsThatReachAboveOrBelow) {
  struct Case {
    const char* name;
    Rect dirty;
    uint32_t flags;
    Rect drawn;
  };
  // The object is (20,10,40,30). The first dirty rectangle ends at row 15, above the object's
  // bottom at 30, so the whole object is drawn; the third spans rows 5..35, covering 10..30, so
  // only its overlap in columns 20..30 is drawn.
  const Case cases[] = {
      {"reaching below grows to the whole object", {0, 5, 30, 15}, 0, {20, 10, 40, 30}},
      {"reaching above grows too", {25, 20, 35, 40}, 0, {20, 10, 40, 30}},
      {"reaching only sideways does not", {10, 5, 30, 35}, 0, {20, 10, 30, 30}},
      {"an exempt object does not", {0, 5, 30, 15}, kObjectNoGrowth, {20, 10, 30, 15}},
  };
  for (const Case& c : cases) {
    ANIMOBJECT* object = Recording(10, {20, 10, 40, 30});
    object->SetFlags(c.flags);
    Settle();
    window_->Invalidate(&c.dirty, Recompose::FromMiddle);
    window_->RunFrame();
    EXPECT_EQ(DrawClips(object), (std::vector<Rect>{c.drawn})) << c.name;
    MEM_DELETE(object);
  }
}

TEST_F(ObjectTest, GrowthReachesObjectsThroughTheirNeighbours) {
  // Dirtying a strip of A grows the region over A; A's rectangle now meets B,
  // which reaches further down, so the region grows over B as well.
  ANIMOBJECT* a = Recording(10, {0, 0, 20, 20});
  ANIMOBJECT* b = Recording(10, {10, 15, 30, 40});
  Settle();
  // (0,5,5,8) lies inside A and reaches neither its top nor its bottom, so the region grows to A;
  // A meets B in (10,15,20,20), and B reaches down to row 40.
  Dirty({0, 5, 5, 8});
  window_->RunFrame();
  EXPECT_EQ(DrawClips(a), (std::vector<Rect>{{0, 0, 20, 20}}));
  EXPECT_EQ(DrawClips(b), (std::vector<Rect>{{10, 15, 30, 40}}));
  const DIRTYREGION* region = window_->GetRegion(Recompose::FromMiddle);
  EXPECT_TRUE(region->IsEmpty()) << "cleared after the paint";
}

TEST_F(ObjectTest, WhatItShowsSizesItAndDecidesAutomaticDrawing) {
  auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, static_cast<Graphic*>(nullptr), 10);
  EXPECT_FALSE(object->IsAutomatic());
  object->SetRect({5, 6, 7, 8});
  object->SetGraphic(red_);
  // The size comes from the 20 by 20 graphic, the corner from the earlier rectangle.
  EXPECT_EQ(object->GetRect(), (Rect{5, 6, 25, 26})) << "the top-left corner stays";
  EXPECT_TRUE(object->IsAutomatic());
  EXPECT_EQ(object->GetCurrentGraphic(), red_);

  Graphic* empty = MakeSolidGraphic(0, 0, kTestRed);
  object->SetGraphic(empty);
  EXPECT_EQ(object->GetRect(), (Rect{5, 6, 25, 26})) << "an empty graphic keeps the size";
  object->SetGraphic(nullptr, true);
  EXPECT_FALSE(object->IsAutomatic()) << "nothing to show draws nothing itself";

  object->SetCallback(Recorder);
  EXPECT_FALSE(object->IsAutomatic());
  object->SetGraphic(green_, true);
  object->SetCallback(Recorder);
  EXPECT_TRUE(object->IsAutomatic()) << "a callback keeps the flag of an object with a graphic";
  object->SetGraphic(green_, false);
  object->SetCallback(nullptr);
  EXPECT_TRUE(object->IsAutomatic()) << "no callback: the object draws itself";

  Sprite* sprite = MEM_NEW(Sprite, "SPRITE", blue_, 2, 1, kSpriteNoLimit);
  object->SetSprite(sprite);
  EXPECT_EQ(object->GetGraphic(), nullptr) << "a sprite replaces the graphic";
  // blue_ cut into two columns gives 10 by 20 frames, so the rectangle becomes (5,6,15,26).
  EXPECT_EQ(object->GetRect(), (Rect{5, 6, 15, 26}));
  object->SetGraphic(red_);
  EXPECT_EQ(object->GetSprite(), nullptr);
  MEM_DELETE(object);
  MEM_DELETE(sprite);
  MEM_DELETE(empty);
}

TEST_F(ObjectTest, CallbacksSeeCreationDrawingHitsAndDestruction) {
  ANIMOBJECT* object = Recording(10, {10, 10, 30, 20}, red_);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().message, ANIM_CREATE);
  Settle();

  // (5,5) lies outside (10,10,30,20): the answer is 0 and Recorder is not called.
  EXPECT_EQ(object->HitTest({5, 5}), 0);
  EXPECT_TRUE(calls.empty()) << "a point outside is not asked about";
  hitAnswer = 7;
  EXPECT_EQ(object->HitTest({12, 15}), 7);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, ANIM_HITTEST);
  EXPECT_EQ(calls[0].clip.left, 12);
  EXPECT_EQ(calls[0].clip.top, 15);

  auto* plain = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window_, red_, 10);
  EXPECT_EQ(plain->HitTest({1, 1}), 1) << "an object without a callback answers 1";
  MEM_DELETE(plain);

  window_->RunFrame();
  // (20,15) is offset (10,5) inside the object, within the 20 by 20 red graphic drawn from the
  // object's corner.
  EXPECT_EQ(Front(20, 15), kTestRed) << "the draw helper copies at the object's origin";
  calls.clear();
  MEM_DELETE(object);
  // Deleting sends exactly one message, ANIM_DESTROY.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, ANIM_DESTROY);
}

TEST_F(ObjectTest, UserDataGrowsOnDemand) {
  ANIMOBJECT* object = Shown(red_, 10, 0, 0);
  EXPECT_EQ(object->GetUserData(0), 0);
  EXPECT_EQ(object->GetUserData(1000), 0);
  const intptr_t pointer = reinterpret_cast<intptr_t>(object);
  EXPECT_TRUE(object->SetUserData(5, pointer));
  EXPECT_TRUE(object->SetUserData(1, 0x49735043));
  EXPECT_EQ(object->GetUserData(5), pointer) << "a whole pointer survives";
  EXPECT_EQ(object->GetUserData(1), 0x49735043);
  // Slots 1 and 5 were set; slot 4 between them reads 0, like slot 1000 earlier.
  EXPECT_EQ(object->GetUserData(4), 0);
  MEM_DELETE(object);
}

TEST_F(ObjectTest, DestroyedObjectsLeaveTheScriptAndMovedOnesTheirOldWindow) {
  ANIMOBJECT* object = Shown(red_, 10, 0, 0);
  int32_t frame = window_->GetCurrentFrame();
  window_->ScheduleObject(frame + 1, object, green_, Rect{});
  window_->ScheduleObject(frame + 2, object, nullptr, Rect{30, 0, 50, 20});
  MEM_DELETE(object);
  // Nothing is left to cancel: deleting the object removed both scheduled changes, and the three
  // frames that follow run without it.
  EXPECT_EQ(window_->CancelObject(object), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window_->RunFrame(), 1);

  AnimWindow* other = MakeAnimWindow(32, 32);
  ASSERT_NE(other, nullptr);
  ANIMOBJECT* moved = Shown(red_, 10, 0, 0);
  window_->ScheduleObject(window_->GetCurrentFrame() + 1, moved, green_, Rect{});
  moved->MoveToWindow(other);
  EXPECT_EQ(moved->GetWindow(), other);
  EXPECT_EQ(window_->GetFrontObject(), nullptr);
  EXPECT_EQ(other->GetFrontObject(), moved);
  // The pending green change stayed behind with the old window, so the other window paints the
  // object red.
  EXPECT_EQ(window_->CancelObject(moved), 0) << "its old script forgot it";
  other->RunFrame();
  EXPECT_EQ(other->GetFrontBuffer()->GetPixelColor(5, 5), kTestRed);
  // The window deletes the objects it still holds.
  DestroyWindow(other->GetWindowHandle());
}

}  // namespace
