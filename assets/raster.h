#pragma once
// Pictures as the generator paints them, before they are reduced to a
// palette: floating-point colour with straight (not premultiplied) alpha,
// channels 0-1 in the sRGB values the files store.
//
// Everything is drawn by sampling. A shader is a function of a point in
// picture coordinates (pixel (x, y) covers [x, x+1) × [y, y+1)) that answers a
// colour and its coverage there; PaintSampled takes n × n samples in every
// pixel of an area, averages them and lays the result over what is there.
// Shapes, gradients, shaded balls and perspective boards are all shaders, so
// their edges are smooth without a rasteriser of their own.
//
// Sprites drawn on the key colour need hard edges: Harden blends every
// partly covered pixel with a matte colour (the colour the sprite usually
// stands on) and makes it opaque, or clears it when too little of it is
// covered. The key colour itself is never painted; a cleared pixel is one
// with alpha 0, and the palette step writes the key there.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

struct Rgb {
  float r = 0, g = 0, b = 0;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// A colour written as 0xRRGGBB.
constexpr Rgb Hex(uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f};
}
constexpr Rgba Opaque(Rgb c) {
  return {c.r, c.g, c.b, 1.0f};
}
constexpr Rgba WithAlpha(Rgb c, float a) {
  return {c.r, c.g, c.b, a};
}
constexpr Rgb ColourOf(Rgba c) {
  return {c.r, c.g, c.b};
}

inline float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
inline float Lerp(float a, float b, float t) {
  return a + (b - a) * t;
}
inline Rgb Mix(Rgb a, Rgb b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t)};
}
inline Rgb Scale(Rgb c, float k) {
  return {c.r * k, c.g * k, c.b * k};
}
inline Rgb Add(Rgb a, Rgb b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb Clamp(Rgb c) {
  return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)};
}
// 0 below edge0, 1 above edge1, a smooth curve between.
inline float SmoothStep(float edge0, float edge1, float v) {
  float t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}
constexpr float kPi = 3.14159265358979f;

class Picture {
 public:
  Picture() = default;
  Picture(int32_t width, int32_t height, Rgba fill = {});

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  Rgba& At(int32_t x, int32_t y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const Rgba& At(int32_t x, int32_t y) const {
    return pixels_[static_cast<size_t>(y) * width_ + x];
  }
  bool Contains(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }

  void Fill(Rgba colour);
  // Lays colour over the pixel with the colour's own alpha ("over").
  void Blend(int32_t x, int32_t y, Rgba colour);
  // Copies another picture's pixels in, or lays them over ours, at (x, y).
  void Copy(const Picture& source, int32_t x, int32_t y);
  void Draw(const Picture& source, int32_t x, int32_t y);
  Picture Crop(Rect area) const;

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<Rgba> pixels_;
};

// Lays a shader over an area of the picture with samples × samples samples a
// pixel, averaged with their coverage.
template <class Shader>
void PaintSampled(Picture& picture, Rect area, int32_t samples, Shader&& shader) {
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, picture.Width());
  area.bottom = std::min(area.bottom, picture.Height());
  const float step = 1.0f / static_cast<float>(samples);
  const float weight = step * step;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int32_t sy = 0; sy < samples; ++sy) {
        for (int32_t sx = 0; sx < samples; ++sx) {
          Rgba c = shader(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) * step,
                          static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) * step);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      if (a <= 0) continue;
      picture.Blend(x, y, {r / a, g / a, b / a, a * weight});
    }
  }
}

// Every pixel with at least `threshold` coverage becomes opaque, its colour
// blended over matte; the others are cleared to alpha 0.
void Harden(Picture& picture, Rgb matte, float threshold = 0.5f);

// Distance from a point to the border of a rounded rectangle: negative
// inside, positive outside (in pixels).
float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom,
                         float radius);
// Coverage (0-1) of a shape given by its signed distance at a sample: a hard
// step unless soften spreads it over that many pixels.
inline float Inside(float distance, float soften = 0.0f) {
  if (soften <= 0) return distance <= 0 ? 1.0f : 0.0f;
  return Clamp01(0.5f - distance / soften);
}

// Deterministic pseudo-random numbers and smooth noise for grain and flicker.
uint32_t HashNoise(int32_t x, int32_t y, uint32_t seed);
float Random01(int32_t x, int32_t y, uint32_t seed);
// Value noise with smooth interpolation, 0-1, over a grid of `cell` units;
// periodX/periodY (in cells, 0 for none) make it repeat.
float SmoothNoise(float x, float y, float cell, uint32_t seed, int32_t periodX = 0,
                  int32_t periodY = 0);
