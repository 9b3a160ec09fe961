#include "assets/game_layout.h"

#include <cmath>

namespace {

// The projection: the base's spacing across the far row, how much wider
// each row nearer the viewer is, the spacing of rows down the screen, how
// far up one layer shows, and the screen point of the board's centre.
constexpr float kSpacing = 136.0f / 3.0f;
constexpr float kWidening = 0.03f;
constexpr float kRowSpacing = 40.0f;
constexpr float kLayerLift = 24.0f;
constexpr PointF kCentre = {120.0f, 109.0f};

}  // namespace

PyramidPlace PlaceOf(int32_t position) {
  int32_t first = 1;
  for (int32_t level = 3; level >= 0; --level) {
    int32_t width = level + 1;
    if (position < first + width * width) {
      int32_t k = position - first;
      return {level, k % width, k / width};
    }
    first += width * width;
  }
  return {0, 0, 0};
}

PointF BoardToScreen(float x, float z, float height) {
  return {kCentre.x + x * kSpacing * (1.0f + kWidening * (z + 1.5f)),
          kCentre.y + kRowSpacing * z - kLayerLift * height};
}

Point PositionAnchor(int32_t position) {
  PyramidPlace place = PlaceOf(position);
  float half = static_cast<float>(place.Width() - 1) / 2.0f;
  PointF p =
      BoardToScreen(static_cast<float>(place.column) - half, static_cast<float>(place.row) - half,
                    static_cast<float>(3 - place.level));
  return {static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
}

int32_t SizeIndex(int32_t position) {
  PyramidPlace place = PlaceOf(position);
  return place.row - 2 * place.level + 13;
}

uint8_t PositionMarkerBlue(int32_t position) {
  switch (PlaceOf(position).level) {
    case 3:
      return kBaseMarkerBlue;
    case 2:
      return kSecondLayerMarkerBlue;
    case 1:
      return kThirdLayerMarkerBlue;
    default:
      return kTopMarkerBlue;
  }
}
