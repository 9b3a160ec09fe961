/*
 * Implements Picture's pixel operations and some shared painting helpers. Blend composites
 * source-over on straight, unpremultiplied colours; Draw uses it per pixel while Copy and Crop
 * overwrite, and all of them skip pixels outside the picture. Harden turns soft alpha into fully
 * opaque or fully cleared pixels, RoundedBoxDistance gives a signed distance to a rounded box, and
 * the noise functions give repeatable values from integer coordinates and a seed.
 */
#include "assets/raster.h"

Picture::Picture(int32_t width, int32_t height, Rgba fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, fill) {}

void Picture::Fill(Rgba colour) {
  std::fill(pixels_.begin(), pixels_.end(), colour);
}

void Picture::Blend(int32_t x, int32_t y, Rgba colour) {
  if (!Contains(x, y) || colour.a <= 0) return;
  Rgba& under = At(x, y);
  float a = Clamp01(colour.a);
  // Half-opaque paint over half-opaque paint gives 0.5 + 0.5 × 0.5 = 0.75; dividing the colour
  // sums by outA keeps the colours straight.
  float outA = a + under.a * (1 - a);
  if (outA <= 0) {
    under = {};
    return;
  }
  float keep = under.a * (1 - a);
  under.r = (colour.r * a + under.r * keep) / outA;
  under.g = (colour.g * a + under.g * keep) / outA;
  under.b = (colour.b * a + under.b * keep) / outA;
  under.a = outA;
}

void Picture::Copy(const Picture& source, int32_t x, int32_t y) {
  for (int32_t sy = 0; sy < source.Height(); ++sy)
    for (int32_t sx = 0; sx < source.Width(); ++sx)
      if (Contains(x + sx, y + sy)) At(x + sx, y + sy) = source.At(sx, sy);
}

void Picture::Draw(const Picture& source, int32_t x, int32_t y) {
  for (int32_t sy = 0; sy < source.Height(); ++sy)
    for (int32_t sx = 0; sx < source.Width(); ++sx) Blend(x + sx, y + sy, source.At(sx, sy));
}

// Parts of the area outside this picture keep the new picture's default pixels.
Picture Picture::Crop(Rect area) const {
  Picture out(area.Width(), area.Height());
  for (int32_t y = 0; y < out.Height(); ++y)
    for (int32_t x = 0; x < out.Width(); ++x)
      if (Contains(area.left + x, area.top + y)) out.At(x, y) = At(area.left + x, area.top + y);
  return out;
}

void Harden(Picture& picture, Rgb matte, float threshold) {
  for (int32_t y = 0; y < picture.Height(); ++y) {
    for (int32_t x = 0; x < picture.Width(); ++x) {
      Rgba& p = picture.At(x, y);
      // Pixels below the threshold are cleared; the rest are blended with the matte by their alpha
      // and made opaque.
      if (p.a < threshold) {
        p = {};
        continue;
      }
      Rgb c = Mix(matte, ColourOf(p), Clamp01(p.a));
      p = Opaque(c);
    }
  }
}

// Negative inside, zero on the edge, positive outside. For the box 0..20 with radius 5, the point
// (25, 10) gives qx 10, qy −5, and 10 − 5 = 5.
float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom,
                         float radius) {
  float cx = (left + right) / 2, cy = (top + bottom) / 2;
  float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  float inside = std::min(std::max(qx, qy), 0.0f);
  return outside + inside - radius;
}

uint32_t HashNoise(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^
               static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

float Random01(int32_t x, int32_t y, uint32_t seed) {
  // The top 24 bits over 2^24 give a value in [0, 1).
  return static_cast<float>(HashNoise(x, y, seed) >> 8) / 16777216.0f;
}

float SmoothNoise(float x, float y, float cell, uint32_t seed, int32_t periodX, int32_t periodY) {
  float gx = x / cell, gy = y / cell;
  float fx = std::floor(gx), fy = std::floor(gy);
  int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  float tx = gx - fx, ty = gy - fy;
  // The smoothstep curve makes the blend between corners flat at each grid line.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto corner = [&](int32_t cx, int32_t cy) {
    // Wrapping corners, negatives included, makes the noise repeat every period cells.
    if (periodX > 0) cx = ((cx % periodX) + periodX) % periodX;
    if (periodY > 0) cy = ((cy % periodY) + periodY) % periodY;
    return Random01(cx, cy, seed);
  };
  float top = Lerp(corner(ix, iy), corner(ix + 1, iy), tx);
  float bottom = Lerp(corner(ix, iy + 1), corner(ix + 1, iy + 1), tx);
  return Lerp(top, bottom, ty);
}
