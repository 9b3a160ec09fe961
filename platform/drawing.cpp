/*
 * Draws the framed faces and shapes of the layer's controls through the device context's fill,
 * pixel and coverage primitives. Frames and edges are one-pixel strips filled inside the given
 * rectangle; shapes are sampled 4 × 4 per pixel into a coverage mask drawn in one call;
 * NearSegment is a point test that shapes can use as their inside test.
 */
#include "platform/drawing.h"

#include <algorithm>
#include <vector>

void DrawFrame(DeviceContext* dc, const Rect& rect, Color topLeft, Color bottomRight) {
  if (IsRectangleEmpty(rect)) return;
  // The bottom and right strips are filled last, so the top-right and bottom-left corner pixels
  // take the bottomRight colour.
  FillRectangle(dc, {rect.left, rect.top, rect.right, rect.top + 1}, topLeft);
  FillRectangle(dc, {rect.left, rect.top, rect.left + 1, rect.bottom}, topLeft);
  FillRectangle(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
  FillRectangle(dc, {rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
}

void DrawRaisedEdge(DeviceContext* dc, const Rect& rect) {
  DrawFrame(dc, rect, kColorHighlight, kColorDarkShadow);
  // The inner frame sits one pixel inside the outer one, giving the two-pixel edge.
  DrawFrame(dc, InsetRectangle(rect, 1), kColorFace, kColorShadow);
}

void DrawSunkenEdge(DeviceContext* dc, const Rect& rect) {
  DrawFrame(dc, rect, kColorShadow, kColorHighlight);
  DrawFrame(dc, InsetRectangle(rect, 1), kColorDarkShadow, kColorFace);
}

void DrawFocusFrame(DeviceContext* dc, const Rect& rect, Color color) {
  // Starts at each corner and steps by two; for a width of 5 the pixels at 0, 2 and 4 are set.
  for (int32_t x = rect.left; x < rect.right; x += 2) {
    SetDevicePixel(dc, x, rect.top, color);
    SetDevicePixel(dc, x, rect.bottom - 1, color);
  }
  for (int32_t y = rect.top; y < rect.bottom; y += 2) {
    SetDevicePixel(dc, rect.left, y, color);
    SetDevicePixel(dc, rect.right - 1, y, color);
  }
}

void DrawShape(DeviceContext* dc, const Rect& box, Color color, const ShapeTest& inside) {
  int32_t width = box.Width();
  int32_t height = box.Height();
  if (width <= 0 || height <= 0) return;
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t hits = 0;
      for (int32_t sy = 0; sy < 4; ++sy) {
        for (int32_t sx = 0; sx < 4; ++sx) {
          // Samples sit at 0.125, 0.375, 0.625 and 0.875 of each pixel in each direction.
          if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
        }
      }
      // Sixteen hits give full coverage 255; eight hits give 8 * 255 / 16 = 127.
      coverage[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(hits * 255 / 16);
    }
  }
  DrawCoverage(dc, box.left, box.top, coverage.data(), width, height, width, color);
}

bool NearSegment(double x, double y, double ax, double ay, double bx, double by, double radius) {
  double dx = bx - ax;
  double dy = by - ay;
  // The nearest point of the segment; a segment of no length is its end.
  double length = dx * dx + dy * dy;
  // t is the projection of the point on the segment, clamped to its ends so points beyond them
  // measure to the nearer end.
  double t = length > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length, 0.0, 1.0) : 0.0;
  double ex = ax + t * dx - x;
  double ey = ay + t * dy - y;
  return ex * ex + ey * ey <= radius * radius;
}
