// Sprites: cutting by columns, rows, pixel sizes and frame limits; child
// sprites; loading; destruction with its warnings.

#include "engine/cea_sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "foundation/tl_memory.h"

namespace {

// One row of the cutting table: the source size, the column and row counts (a plain count, or
// SpritePixels for a cell size), the frame limit, then the expected frame count and frame size,
// and where one probed frame sits in the source.
struct Cut {
  int32_t width, height, columns, rows, limit;
  uint32_t frames;
  int32_t frameWidth, frameHeight;
  int32_t probe;  // a frame whose place is checked
  int32_t probeLeft, probeTop;
};

TEST(SpriteCutting, FramesAreCellsInReadingOrder) {
  // Second row: 100x50 with 25-pixel columns and 2 rows gives 4 x 2 = 8 frames of 25x25. Frame 5
  // is column 1 of row 1, at (25,25). A limit of 3 keeps frames 0 to 2, with frame 2 at (50,0).
  // Cells of 30x20 give 100/30 = 3 columns and 2 rows, 6 frames in all, and frame 4 sits at
  // (30,20). Zero counts give one whole-source frame. A limit of 0 gives no frames, so the probe
  // is -1.
  Cut cuts[] = {
      {100, 20, 5, 1, kSpriteNoLimit, 5, 20, 20, 4, 80, 0},
      {100, 50, SpritePixels(25), 2, kSpriteNoLimit, 8, 25, 25, 5, 25, 25},
      {100, 50, SpritePixels(25), 2, 3, 3, 25, 25, 2, 50, 0},
      {100, 50, SpritePixels(30), SpritePixels(20), kSpriteNoLimit, 6, 30, 20, 4, 30, 20},
      {60, 40, 0, 0, kSpriteNoLimit, 1, 60, 40, 0, 0, 0},  // no counts: the whole source
      {60, 40, 2, 2, 0, 0, 0, 0, -1, 0, 0},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.columns << " "
                                    << c.rows << " " << c.limit);
    Graphic source(c.width, c.height, 8);
    Sprite sprite(&source, c.columns, c.rows, c.limit);
    ASSERT_EQ(sprite.GetFrameCount(), c.frames);
    EXPECT_EQ(sprite.GetWidth(), c.frameWidth);
    EXPECT_EQ(sprite.GetHeight(), c.frameHeight);
    // The frame count is one past the last valid index, and both it and -1 give null.
    EXPECT_EQ(sprite.GetFrame(static_cast<int32_t>(c.frames)), nullptr);
    EXPECT_EQ(sprite.GetFrame(-1), nullptr);
    // With no frames there is no frame to place, so the remaining checks are skipped.
    if (c.probe < 0) continue;
    Rect place;
    // Each frame is a sub-graphic whose parent is the source itself, and GetRectInParent gives its
    // cell's place in the source.
    ASSERT_TRUE(sprite.GetFrame(c.probe)->GetRectInParent(&place));
    EXPECT_EQ(place.left, c.probeLeft);
    EXPECT_EQ(place.top, c.probeTop);
    EXPECT_EQ(place.Width(), c.frameWidth);
    EXPECT_EQ(sprite.GetFrame(c.probe)->GetParent(), &source);
  }
}

TEST(SpriteCutting, FramesShareTheSourcesPixels) {
  Graphic source(40, 10, 16);
  Sprite sprite(&source, 4, 1, kSpriteNoLimit);
  // The pixel is written after cutting. At x 25 it falls in frame 2 (x 20 to 29) at local x 5, so
  // the frame sees the source's pixels as they are now.
  source.SetPixelValue(25, 3, 0x1234);
  EXPECT_EQ(sprite.GetFrame(2)->GetPixelValue(5, 3), 0x1234u);
  // GetRect is one frame's size at the origin: 10 wide and 10 high.
  Rect rect = sprite.GetRect();
  EXPECT_EQ(rect.right, 10);
  EXPECT_EQ(rect.bottom, 10);
}

TEST(SpriteFrames, TheFrameForACounterWrapsRound) {
  Graphic source(30, 10, 8);
  Sprite sprite(&source, 3, 1, kSpriteNoLimit);
  // A counter picks frame counter modulo the count: 7 % 3 gives frame 1. UINT32_MAX is reduced the
  // same way.
  EXPECT_EQ(sprite.GetFrameForCounter(7), sprite.GetFrame(1));
  EXPECT_EQ(sprite.GetFrameForCounter(0), sprite.GetFrame(0));
  EXPECT_EQ(sprite.GetFrameForCounter(UINT32_MAX), sprite.GetFrame(UINT32_MAX % 3));
  // A 0x0 source cut 1x1 yields no frames, so the counter lookup gives null and the size and rect
  // are empty.
  Graphic empty(0, 0, 8);
  Sprite none(&empty, 1, 1, kSpriteNoLimit);
  EXPECT_EQ(none.GetFrameCount(), 0u);
  EXPECT_EQ(none.GetFrameForCounter(7), nullptr);
  EXPECT_EQ(none.GetWidth(), 0);
  EXPECT_TRUE(IsRectangleEmpty(none.GetRect()));
}

TEST(SpriteLoading, ALoadedSourceIsOwnedAndCut) {
  std::vector<uint32_t> values(20 * 5);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i % 7);
  std::vector<uint8_t> file = MakeBitmapFile(20, 5, 8, values);
  auto* sprite = MEM_NEW(Sprite, "SPRITE", file.data(), static_cast<uint32_t>(file.size()),
                         MakeColor(0, 0, 0), 4, 1, kSpriteNoLimit);
  ASSERT_EQ(sprite->GetFrameCount(), 4u);
  EXPECT_EQ(sprite->ownsSource, 1);
  EXPECT_EQ(sprite->source->GetTransparency(), MakeColor(0, 0, 0));
  // Frame 3 of four 5-wide frames starts at x 15. Its pixel (4,4) is source (19,4), which is index
  // 4*20 + 15 + 4 = 99 of the values.
  EXPECT_EQ(sprite->GetFrame(3)->GetPixelValue(4, 4), values[4 * 20 + 15 + 4]);
  MemBlockInfo info;
  ASSERT_TRUE(MemGetBlockInfo(sprite->source, &info));
  EXPECT_STREQ(info.typeTag, "GRAPHIC");
  Graphic* source = sprite->source;
  MEM_DELETE(sprite);
  EXPECT_FALSE(MemGetBlockInfo(source, &info));

  // Without a colour argument the source has no transparency. Only 10 bytes of the file cannot be
  // loaded, and the sprite ends up with no frames.
  Sprite plain(file.data(), static_cast<uint32_t>(file.size()), 2, 1, kSpriteNoLimit);
  EXPECT_EQ(plain.source->GetTransparency(), kColorNone);
  EXPECT_EQ(plain.GetFrameCount(), 2u);
  Sprite broken(file.data(), 10, 2, 1, kSpriteNoLimit);
  EXPECT_EQ(broken.GetFrameCount(), 0u);
}

TEST(SpriteChildren, AChildSpriteIsTheSameRectangleOfEveryFrame) {
  Graphic source(40, 10, 8);
  // Row 5 holds each pixel's x, so a read shows which source column it came from.
  for (int32_t x = 0; x < 40; ++x) source.SetPixelValue(x, 5, static_cast<uint32_t>(x));
  Sprite parent(&source, 4, 1, kSpriteNoLimit);
  Rect area{2, 3, 6, 8};
  Sprite child(&parent, area);
  EXPECT_TRUE(child.IsChild());
  EXPECT_EQ(child.GetParent(), &parent);
  EXPECT_EQ(parent.GetParent(), nullptr);
  ASSERT_EQ(child.GetFrameCount(), 4u);
  EXPECT_EQ(child.GetRect().left, 2);
  EXPECT_EQ(child.GetWidth(), 4);
  // The child covers the same area of every parent frame. In frame 3, which starts at x 30, child
  // pixel (1,2) is frame pixel (2+1, 3+2) = (3,5), source (33,5), holding 33.
  EXPECT_EQ(child.GetFrame(3)->GetPixelValue(1, 2), 33u);
  EXPECT_EQ(parent.children[0], &child);
}

TEST(SpriteChildren, DestroyingASpriteTakesItsChildSpritesWithIt) {
  TraceLines trace;
  // Frames that are roots, as the layers of an image file are.
  auto* parent = MEM_NEW(Sprite, "SPRITE", static_cast<Graphic*>(nullptr), 1, 1, kSpriteNoLimit);
  // The parent was built over a null source, so its frames all come from AppendFrame, one 8x8
  // graphic each.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(parent->AppendFrame(
        MEM_NEW(Graphic, "GRAPHIC", 8, 8, 8, static_cast<const PaletteQuad*>(nullptr))));
  }
  Rect area{1, 1, 4, 4};
  auto* child = MEM_NEW(Sprite, "SPRITE", parent, area);
  auto* gone = MEM_NEW(Sprite, "SPRITE", parent, area);
  // The second child is freed first and unregisters from its parent, so only one warning is
  // expected later.
  MEM_DELETE(gone);
  ASSERT_EQ(child->GetFrameCount(), 3u);
  std::string childAddress = TracedAddress(child), parentAddress = TracedAddress(parent);
  // Freeing the parent also frees the child still registered, with one warning naming both
  // addresses; afterwards the tracker no longer knows the child's block.
  MEM_DELETE(parent);
  EXPECT_EQ(trace.Lines(),
            (std::vector<std::string>{"Warning: freeing child sprite " + childAddress +
                                      " when parent " + parentAddress + " destroyed"}));
  MemBlockInfo info;
  EXPECT_FALSE(MemGetBlockInfo(child, &info));
}

}  // namespace
