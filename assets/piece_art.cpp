#include "assets/piece_art.h"

#include <array>
#include <cmath>

#include "assets/game_layout.h"
#include "assets/materials.h"

namespace {

BallLook LookOf(Side side) {
  return side == Side::Black ? BlackBall() : WhiteBall();
}

// The centre of a 55 × 55 frame: the anchor pixel's centre.
constexpr float kFrameCentre = 27.5f;

enum class Pose { Lifted, Resting, Faded };

void PaintSizedBall(Picture& sheet, Rect frame, int32_t size, Side side, Pose pose) {
  BallLook look = LookOf(side);
  if (pose == Pose::Lifted) look = Tinted(look, Hex(0xFFFFFF), side == Side::Black ? 0.05f : 0.04f);
  if (pose == Pose::Faded) look = Tinted(look, Hex(0x9A6A3E), 0.45f);
  float radius = static_cast<float>(kPieceDiameters[size]) / 2.0f;
  float cx = static_cast<float>(frame.left) + kFrameCentre;
  float cy = static_cast<float>(frame.top) + kFrameCentre;
  Rect area{frame.left, frame.top, frame.right, frame.bottom};
  PaintSampled(sheet, area, 6, [&](float x, float y) {
    float u = (x - cx) / radius, v = (y - cy) / radius;
    if (u * u + v * v > 1.0f) return Rgba{};
    Rgb c = ShadeBall(look, u, v);
    // Resting on something: the lowest part of the ball sees less light.
    if (pose != Pose::Lifted) c = Scale(c, 1.0f - 0.22f * SmoothStep(0.45f, 1.0f, v));
    return Opaque(c);
  });
}

// The tray, in frame coordinates: the rim's outer edge, the hollow and the
// height of the front face.
constexpr float kTrayLeft = 3, kTrayRight = 102, kTrayTop = 10, kTrayBottom = 50;
constexpr float kTrayRadius = 10;
constexpr float kFrontHeight = 7;
constexpr float kHollowLeft = 9, kHollowRight = 96, kHollowTop = 15, kHollowBottom = 46;
constexpr float kHollowRadius = 6;
constexpr float kFarWall = 3.5f;
constexpr float kTrayBase = kTrayBottom + kFrontHeight;  // the edge the tray tilts about

Rgb Felt(float x, float y) {
  float nap = SmoothNoise(x, y, 3, 77) - 0.5f;
  Rgb felt = Mix(Hex(0x0E3A24), Hex(0x1E5A38), 0.5f + 0.3f * nap);
  // Lighter towards the upper left, like everything under this light.
  return Scale(felt, 1.08f - 0.004f * (x - kHollowLeft) * 0.5f - 0.006f * (y - kHollowTop));
}

// The empty tray at a point, or nothing outside it.
Rgba TrayAt(float x, float y) {
  float outer = RoundedBoxDistance(x, y, kTrayLeft, kTrayTop, kTrayRight, kTrayBottom, kTrayRadius);
  if (outer > 0) {
    // The front face: the outline moved down, below the top.
    float lowered = RoundedBoxDistance(x, y, kTrayLeft, kTrayTop + kFrontHeight, kTrayRight,
                                       kTrayBottom + kFrontHeight, kTrayRadius);
    if (lowered > 0 || y < (kTrayTop + kTrayBottom) / 2) return {};
    float down = Clamp01((y - kTrayBottom + 2) / (kFrontHeight + 2));
    Rgb face = Scale(Wood(TrayWood(), x * 1.2f, 9 + y * 0.05f), 0.70f - 0.25f * down);
    return Opaque(face);
  }
  float hollow =
      RoundedBoxDistance(x, y, kHollowLeft, kHollowTop, kHollowRight, kHollowBottom, kHollowRadius);
  if (hollow <= 0) {
    // The far inner wall faces the viewer; below it lies the felt.
    if (y < kHollowTop + kFarWall) {
      float up = (y - kHollowTop) / kFarWall;
      return Opaque(Scale(Wood(TrayWood(), x * 1.2f, 20 + y * 0.05f), 0.55f + 0.15f * up));
    }
    Rgb felt = Felt(x, y);
    // The near rim shades the felt just inside it.
    float shade = SmoothStep(-3.0f, 0.0f, hollow) * 0.35f;
    return Opaque(Scale(felt, 1 - shade));
  }
  // The rim's top, bevelled at both edges: a bevel is lit when it faces the
  // upper left.
  Rgb wood = Wood(TrayWood(), x * 1.2f, y * 0.35f);
  auto facing = [&](auto distance) {
    float gx = distance(x + 0.5f, y) - distance(x - 0.5f, y);
    float gy = distance(x, y + 0.5f) - distance(x, y - 0.5f);
    float length = std::sqrt(gx * gx + gy * gy);
    return length > 0 ? (-0.6f * gx - 0.8f * gy) / length : 0.0f;
  };
  auto outerAt = [](float px, float py) {
    return RoundedBoxDistance(px, py, kTrayLeft, kTrayTop, kTrayRight, kTrayBottom, kTrayRadius);
  };
  auto hollowAt = [](float px, float py) {
    return -RoundedBoxDistance(px, py, kHollowLeft, kHollowTop, kHollowRight, kHollowBottom,
                               kHollowRadius);
  };
  float light = 0;
  if (outer > -1.8f)
    light = facing(outerAt);
  else if (hollow < 1.6f)
    light = facing(hollowAt);
  Rgb c = light > 0 ? Mix(wood, Hex(0xFFE0B0), 0.4f * light) : Scale(wood, 1 + 0.35f * light);
  return Opaque(c);
}

// The filling order of the tray's 15 balls: three staggered rows of five,
// back row first, each row from the tray's outer end inwards.
struct TrayBall {
  float x, y;
};
std::array<TrayBall, 15> TrayBalls(Side side) {
  std::array<TrayBall, 15> balls{};
  const float rowY[3] = {24.0f, 31.5f, 39.0f};
  const float rowStart[3] = {18.0f, 24.0f, 18.0f};
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t k = 0; k < 5; ++k) {
      float x = rowStart[row] + 12.0f * static_cast<float>(k);
      // The black tray sits left of the banners and the white one right of
      // them, so each keeps its balls at its outer end.
      if (side == Side::White) x = 105.0f - x;
      balls[row * 5 + k] = {x, rowY[row]};
    }
  return balls;
}
constexpr float kTrayBallRadius = 7.5f;

Rgba FullTrayAt(float x, float y, Side side, int32_t count) {
  Rgba tray = TrayAt(x, y);
  if (tray.a <= 0) return tray;
  std::array<TrayBall, 15> balls = TrayBalls(side);
  // Soft shadows on the felt, to the lower right of each ball.
  float shadow = 0;
  for (int32_t i = 0; i < count; ++i) {
    float dx = (x - balls[i].x - 2.5f) / (kTrayBallRadius * 1.05f);
    float dy = (y - balls[i].y - 4.0f) / (kTrayBallRadius * 0.7f);
    shadow = std::max(shadow, 1 - SmoothStep(0.6f, 1.0f, std::sqrt(dx * dx + dy * dy)));
  }
  Rgb c = Scale(ColourOf(tray), 1 - 0.5f * shadow);
  // Later balls are nearer the viewer and lie over earlier ones.
  const BallLook look = LookOf(side);
  for (int32_t i = count - 1; i >= 0; --i) {
    float u = (x - balls[i].x) / kTrayBallRadius, v = (y - balls[i].y) / kTrayBallRadius;
    if (u * u + v * v <= 1.0f) {
      Rgb ball = ShadeBall(look, u, v);
      return Opaque(Scale(ball, 1.0f - 0.2f * SmoothStep(0.5f, 1.0f, v)));
    }
  }
  return Opaque(c);
}

}  // namespace

void PaintPiece(Picture& picture, float cx, float cy, float radius, Side side) {
  PaintBall(picture, cx, cy, radius, LookOf(side));
}

Picture PaintPieces(Side side) {
  const SheetLayout& layout = side == Side::Black ? kBlackPieceSheet : kWhitePieceSheet;
  Picture sheet(layout.width, layout.height);
  for (int32_t k = 0; k < layout.frameCount; ++k) {
    Pose pose = k < 7 ? Pose::Lifted : k < 14 ? Pose::Resting : Pose::Faded;
    PaintSizedBall(sheet, layout.Frame(k), k % 7, side, pose);
  }
  Harden(sheet, kPieceMatte);
  return sheet;
}

Picture PaintHighlights(Side side) {
  const SheetLayout& layout = side == Side::Black ? kBlackHighlightSheet : kWhiteHighlightSheet;
  // Black pieces light up cool silver, white ones warm gold.
  const Rgb glow = side == Side::Black ? Hex(0xE8F0F8) : Hex(0xFFD060);
  const BallLook look = side == Side::Black ? Tinted(BlackBall(), Hex(0xB8BCC4), 0.5f)
                                            : Tinted(WhiteBall(), Hex(0xFFFAF0), 0.35f);
  Picture sheet(layout.width, layout.height);
  for (int32_t k = 0; k < layout.frameCount; ++k) {
    Rect frame = layout.Frame(k);
    float radius = static_cast<float>(kPieceDiameters[k]) / 2.0f;
    float cx = static_cast<float>(frame.left) + kFrameCentre;
    float cy = static_cast<float>(frame.top) + kFrameCentre;
    PaintSampled(sheet, frame, 6, [&](float x, float y) {
      float u = (x - cx) / radius, v = (y - cy) / radius;
      float r = std::sqrt(u * u + v * v);
      if (r > 1.0f) return Rgba{};
      Rgb c = ShadeBall(look, u, v);
      return Opaque(Mix(c, glow, 0.85f * SmoothStep(0.62f, 0.97f, r)));
    });
  }
  Harden(sheet, glow);
  return sheet;
}

Picture PaintTray(Side side) {
  const SheetLayout& layout = side == Side::Black ? kBlackTraySheet : kWhiteTraySheet;
  Picture sheet(layout.width, layout.height);
  for (int32_t k = 0; k <= 15; ++k) {
    Rect frame = layout.Frame(k);
    int32_t count = 15 - k;
    PaintSampled(sheet, frame, 4, [&](float x, float y) {
      return FullTrayAt(x - static_cast<float>(frame.left), y - static_cast<float>(frame.top), side,
                        count);
    });
  }
  // Tilting back about the lower edge: the tray's depth on screen shrinks
  // with the cosine of the angle, and it darkens as it turns from the light.
  for (int32_t j = 0; j < 8; ++j) {
    Rect frame = layout.Frame(16 + j);
    float squash = std::cos(static_cast<float>(j) * 11.5f * kPi / 180.0f);
    PaintSampled(sheet, frame, 4, [&](float x, float y) {
      float fy = y - static_cast<float>(frame.top);
      // The first step is the empty tray itself, to the last bit.
      float sourceY = j == 0 ? fy : kTrayBase - (kTrayBase - fy) / squash;
      Rgba c = TrayAt(x - static_cast<float>(frame.left), sourceY);
      if (c.a <= 0) return c;
      return j == 0 ? c : Opaque(Scale(ColourOf(c), 0.7f + 0.3f * squash));
    });
  }
  Harden(sheet, kPieceMatte);
  return sheet;
}
