#include "assets/board_art.h"

#include <cmath>

#include "assets/game_layout.h"
#include "assets/materials.h"

namespace {

// The board's half sizes in board units, the height of its front face in
// pixels, and the size of a cup relative to the spacing of its row.
constexpr float kHalfAcross = 2.15f;
constexpr float kHalfDeep = 2.2f;
constexpr float kFrontFace = 7.0f;
constexpr float kCupAcross = 0.45f;
constexpr float kCupFlatten = 0.80f;
// The inlaid line around the field of cups.
constexpr float kInlay = 1.98f;

PointF ScreenToBoard(float x, float y) {
  PointF centre = BoardToScreen(0, 0, 0);
  float z = (y - centre.y) / (BoardToScreen(0, 1, 0).y - centre.y);
  float unit = BoardToScreen(1, z, 0).x - BoardToScreen(0, z, 0).x;
  return {(x - centre.x) / unit, z};
}

// Pixels per board unit across, at depth z.
float SpacingAt(float z) {
  return BoardToScreen(1, z, 0).x - BoardToScreen(0, z, 0).x;
}

Rgb BoardSurface(float bx, float bz) {
  Rgb wood = Wood(BoardWood(), bx * 60, bz * 3.2f);
  // A pool of light, brightest to the upper left of the centre.
  float light =
      1.06f - 0.07f * (bx + 0.6f) * (bx + 0.6f) / 4 - 0.06f * (bz + 0.8f) * (bz + 0.8f) / 4;
  Rgb c = Scale(wood, light);
  // The inlay: a dark groove with a lit lower lip.
  float edge = std::max(std::fabs(bx), std::fabs(bz));
  float groove = std::fabs(edge - kInlay);
  if (groove < 0.035f)
    c = Mix(c, Hex(0x3A200E), 0.75f);
  else if (edge > kInlay && edge - kInlay < 0.07f)
    c = Mix(c, Hex(0xF0C080), 0.25f);
  // Bevelled border: the far and left edges catch the light, the others fall off.
  float toFar = bz + kHalfDeep, toLeft = bx + kHalfAcross;
  float toNear = kHalfDeep - bz, toRight = kHalfAcross - bx;
  if (toFar < 0.05f || toLeft < 0.04f)
    c = Mix(c, Hex(0xFFD8A0), 0.45f);
  else if (toNear < 0.05f || toRight < 0.04f)
    c = Mix(c, Hex(0x5A3216), 0.45f);
  return c;
}

// A cup: a shallow round hollow, its upper-left wall in shade and its
// lower-right wall lit; answers false outside it.
bool CupColour(float x, float y, Rgb surface, Rgb* out) {
  for (int32_t position = 1; position <= 16; ++position) {
    Point anchor = PositionAnchor(position);
    float cx = static_cast<float>(anchor.x) + 0.5f;
    float cy = static_cast<float>(anchor.y) + 3.5f;
    float z = ScreenToBoard(cx, cy).y;
    float rx = kCupAcross * SpacingAt(z), ry = rx * kCupFlatten;
    float s = (x - cx) / rx, t = (y - cy) / ry;
    float d = s * s + t * t;
    if (d > 1.0f) continue;
    // The hollow's normal points inwards: towards the cup's centre.
    Vec3 normal = Normalised({-s * 0.9f, -t * 0.9f, 1.0f});
    float lit = Clamp01(Dot(normal, kLight));
    Rgb felt = Mix(Hex(0x2A1408), Hex(0x8A5026), lit);
    float lip = SmoothStep(0.78f, 1.0f, std::sqrt(d));
    *out = Mix(Mix(surface, felt, 0.85f), surface, lip * 0.6f);
    // The lip itself: a light line on the lower-right rim.
    if (d > 0.86f && s + t > 0.3f) *out = Mix(*out, Hex(0xF8D090), 0.35f * lip);
    return true;
  }
  return false;
}

Rgba BoardAt(float x, float y) {
  Rgb table = TableColour(x, y);
  PointF board = ScreenToBoard(x, y);
  bool onTop = std::fabs(board.x) <= kHalfAcross && std::fabs(board.y) <= kHalfDeep;
  if (onTop) {
    Rgb surface = BoardSurface(board.x, board.y);
    Rgb cup;
    if (CupColour(x, y, surface, &cup)) return Opaque(cup);
    return Opaque(surface);
  }
  // The front face below the near edge, in shade.
  float nearY = BoardToScreen(0, kHalfDeep, 0).y;
  PointF nearEdge = ScreenToBoard(x, nearY);
  if (y > nearY && y < nearY + kFrontFace && std::fabs(nearEdge.x) <= kHalfAcross) {
    float down = (y - nearY) / kFrontFace;
    Rgb face = Wood(BoardWood(), nearEdge.x * 60, 40 + down * 0.3f);
    face = Scale(face, 0.62f - 0.18f * down);
    return Opaque(face);
  }
  // The board's shadow on the table, falling to the lower right.
  PointF shifted = ScreenToBoard(x - 5, y - 10);
  float spread = std::max(std::fabs(shifted.x) - kHalfAcross, std::fabs(shifted.y) - kHalfDeep);
  float shadow = 1 - SmoothStep(-0.05f, 0.25f, spread);
  return Opaque(Scale(table, 1 - 0.55f * shadow));
}

}  // namespace

Picture PaintBoard() {
  Picture board(kBoardSheet.width, kBoardSheet.height);
  PaintSampled(board, board.Bounds(), 4, BoardAt);
  return board;
}
