#include "platform/drawing.h"

#include <gtest/gtest.h>

namespace {

constexpr Color kBlack = MakeColor(0, 0, 0);

// A 24-bit bitmap in its own memory context, filled with one colour.
class Canvas {
 public:
  Canvas(int32_t width, int32_t height, Color fill) {
    bitmap_ = CreateBitmap(width, height, 24, nullptr);
    dc_ = CreateMemoryDC(nullptr);
    previous_ = SelectBitmap(dc_, bitmap_);
    FillRectangle(dc_, {0, 0, width, height}, fill);
  }
  ~Canvas() {
    SelectBitmap(dc_, previous_);
    DeleteMemoryDC(dc_);
    DeleteBitmap(bitmap_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  DeviceContext* dc() { return dc_; }
  Color At(int32_t x, int32_t y) { return GetDevicePixel(dc_, x, y); }

 private:
  Bitmap* bitmap_ = nullptr;
  Bitmap* previous_ = nullptr;
  DeviceContext* dc_ = nullptr;
};

// The two frames of an edge: light over dark for a raised face, dark over
// light for a sunken well; the middle stays as it was.
TEST(DrawingTest, EdgesLightAndShadeTheirTwoOuterFrames) {
  const struct {
    bool raised;
    int32_t x, y;
    Color expected;
  } cases[] = {
      {true, 0, 0, kColorHighlight},  {true, 5, 2, kColorDarkShadow},
      {true, 2, 5, kColorDarkShadow}, {true, 1, 1, kColorFace},
      {true, 4, 4, kColorShadow},     {true, 4, 1, kColorShadow},
      {true, 2, 2, kBlack},           {false, 0, 0, kColorShadow},
      {false, 5, 5, kColorHighlight}, {false, 1, 3, kColorDarkShadow},
      {false, 4, 3, kColorFace},      {false, 3, 3, kBlack},
  };
  for (const auto& c : cases) {
    Canvas canvas(6, 6, kBlack);
    if (c.raised) {
      DrawRaisedEdge(canvas.dc(), {0, 0, 6, 6});
    } else {
      DrawSunkenEdge(canvas.dc(), {0, 0, 6, 6});
    }
    EXPECT_EQ(canvas.At(c.x, c.y), c.expected)
        << (c.raised ? "raised" : "sunken") << " at " << c.x << "," << c.y;
  }
}

TEST(DrawingTest, FocusFrameMarksEveryOtherBorderPixelFromTheCorners) {
  constexpr Color kMark = MakeColor(200, 0, 0);
  Canvas canvas(7, 5, kBlack);
  DrawFocusFrame(canvas.dc(), {0, 0, 7, 5}, kMark);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) {
      bool border = x == 0 || y == 0 || x == 6 || y == 4;
      bool marked = border && ((y == 0 || y == 4) ? x % 2 == 0 : y % 2 == 0);
      EXPECT_EQ(canvas.At(x, y), marked ? kMark : kBlack) << x << "," << y;
    }
  }
}

// Sixteen samples a pixel: a pixel the edge halves gets half the colour.
TEST(DrawingTest, ShapesBlendTheirEdges) {
  Canvas canvas(5, 2, kBlack);
  DrawShape(canvas.dc(), {1, 0, 5, 2}, MakeColor(255, 255, 255),
            [](double x, double) { return x < 2.5; });
  EXPECT_EQ(canvas.At(0, 0), kBlack);  // left of the box
  EXPECT_EQ(canvas.At(1, 1), MakeColor(255, 255, 255));
  EXPECT_EQ(canvas.At(2, 0), MakeColor(255, 255, 255));
  EXPECT_EQ(canvas.At(3, 0), MakeColor(127, 127, 127));
  EXPECT_EQ(canvas.At(4, 1), kBlack);
  // A box of no size draws nothing.
  DrawShape(canvas.dc(), {2, 2, 2, 5}, MakeColor(9, 9, 9), [](double, double) { return true; });
}

TEST(DrawingTest, NearSegmentMeasuresToTheNearestPointOfTheSegment) {
  const struct {
    double x, y, ax, ay, bx, by, radius;
    bool near;
  } cases[] = {
      {2, 1, 0, 0, 4, 0, 1.0, true},  // above the middle, at exactly the radius
      {2, 1.01, 0, 0, 4, 0, 1.0, false},
      {4.5, 0.5, 0, 0, 4, 0, 1.0, true},  // beyond the end: measured to the end
      {5, 1, 0, 0, 4, 0, 1.0, false},     // sqrt 2 from the end
      {1, 1, 3, 3, 3, 3, 3.0, true},      // a segment of no length is a point
      {1, 1, 3, 3, 3, 3, 2.8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NearSegment(c.x, c.y, c.ax, c.ay, c.bx, c.by, c.radius), c.near)
        << c.x << "," << c.y << " radius " << c.radius;
  }
}

}  // namespace
