#include "assets/icon_art.h"

#include <vector>

#include "assets/materials.h"
#include "assets/piece_art.h"

Picture PaintIcon(int32_t size) {
  const float s = static_cast<float>(size);
  Picture icon(size, size);
  // The base: a wooden slab seen a little from above, its front face in shade.
  const float left = 0.04f * s, right = 0.96f * s, top = 0.70f * s, bottom = 0.86f * s;
  const float face = 0.08f * s, radius = 0.06f * s;
  PaintSampled(icon, icon.Bounds(), 8, [&](float x, float y) {
    if (RoundedBoxDistance(x, y, left, top, right, bottom, radius) <= 0) {
      Rgb wood = Wood(BoardWood(), x * 60 / s, y * 8 / s);
      return Opaque(Scale(wood, 1.08f - 0.25f * (y - top) / (bottom - top)));
    }
    if (RoundedBoxDistance(x, y, left, top + face, right, bottom + face, radius) <= 0 && y > top)
      return Opaque(Scale(Wood(BoardWood(), x * 60 / s, 5), 0.55f));
    return Rgba{};
  });
  // The pyramid from the top down, so that every lower row lies in front.
  // At 16 pixels six balls would blur into one; three still read.
  struct Ball {
    float x, y;
    Side side;
  };
  const bool small = size <= 24;
  const float r = (small ? 0.21f : 0.155f) * s;
  const std::vector<Ball> balls =
      small ? std::vector<Ball>{{0.50f, 0.33f, Side::White},
                                {0.29f, 0.64f, Side::Black},
                                {0.71f, 0.64f, Side::Black}}
            : std::vector<Ball>{{0.50f, 0.22f, Side::White}, {0.36f, 0.45f, Side::Black},
                                {0.64f, 0.45f, Side::White}, {0.22f, 0.68f, Side::White},
                                {0.50f, 0.68f, Side::Black}, {0.78f, 0.68f, Side::Black}};
  for (const Ball& ball : balls) PaintPiece(icon, ball.x * s, ball.y * s, r, ball.side);
  return icon;
}
