#include "assets/flame_art.h"

#include <cmath>

#include "assets/game_layout.h"
#include "assets/materials.h"

namespace {

constexpr int32_t kFrames = 26;
constexpr float kStripHeight = 24;
// The flames rise this many pixels a frame; over the loop they travel the
// noise's vertical repeat length exactly.
constexpr float kRise = 4;
constexpr int32_t kRepeat = static_cast<int32_t>(kRise) * kFrames;  // 104 pixels

// Value noise repeating every kRepeat pixels vertically; cellY must divide
// kRepeat.
float RisingNoise(float x, float y, float cellX, int32_t cellY, uint32_t seed) {
  float cell = static_cast<float>(cellY);
  return SmoothNoise(x * cell / cellX, y, cell, seed, 0, kRepeat / cellY);
}

Rgb FlameColour(float heat) {
  static const Rgb kRamp[] = {Hex(0x2A0602), Hex(0x8A1604), Hex(0xD8480A), Hex(0xFF9A24),
                              Hex(0xFFE27A)};
  float t = Clamp01(heat) * 4;
  int32_t i = std::min(static_cast<int32_t>(t), 3);
  return Mix(kRamp[i], kRamp[i + 1], t - static_cast<float>(i));
}

Rgba FlameAt(float x, float y, int32_t frame) {
  const float phase = static_cast<float>(frame) / kFrames;  // one loop: 0 … 1
  const float time = kRise * static_cast<float>(frame);     // wraps at kRepeat
  const float above = kStripHeight - y;                     // pixels above the bottom edge
  // Tongues: each column's flame height wanders slowly with time.
  float tall = 0.6f * RisingNoise(x, time, 18, 26, 101) + 0.4f * RisingNoise(x, time, 7, 13, 102);
  float height = 7.0f + 20.0f * std::pow(tall, 1.6f);
  // Turbulence rising through the flames, swaying a little.
  float sway = 1.5f * std::sin(2 * kPi * phase + y / 6.0f);
  float turbulence = RisingNoise(x + sway, y + time, 4, 8, 103) - 0.5f;
  float heat = 1.1f - above / height + 0.6f * turbulence * Clamp01(above / 5.0f);
  // The bed: glowing coals along the bottom, with embers that brighten and
  // dim each at its own pace; the flames rise out of it.
  if (above < 4.0f) {
    int32_t cx = static_cast<int32_t>(x / 2), cy = static_cast<int32_t>(y / 2);
    float pace = std::floor(Random01(cx, cy, 105) * 3) + 1;
    float glow = 0.5f + 0.5f * std::sin(2 * kPi * (pace * phase + Random01(cx, cy, 106)));
    float ember = Random01(cx, cy, 104);
    float coal = 0.22f + (ember > 0.7f ? 0.45f * glow : 0.12f * glow);
    heat = Lerp(coal, std::max(heat, coal), SmoothStep(1.0f, 4.0f, above));
  }
  Rgb table = TableColour(x, static_cast<float>(kFlamePlace.y) + y);
  // Firelight on the table behind the flames, none at the strip's top row.
  float lit = Clamp01(1 - above / kStripHeight);
  Rgb background = Add(table, Scale(Hex(0x4A1404), 0.7f * lit * lit));
  Rgb c = Mix(background, FlameColour(heat), SmoothStep(0.0f, 0.2f, heat));
  return Opaque(Clamp(c));
}

}  // namespace

Picture PaintFlameFrame(int32_t frame) {
  Picture strip(kFlameSheet.frameWidth, kFlameSheet.frameHeight);
  PaintSampled(strip, strip.Bounds(), 3,
               [frame](float x, float y) { return FlameAt(x, y, frame); });
  return strip;
}

Picture PaintFlames() {
  Picture sheet(kFlameSheet.width, kFlameSheet.height);
  for (int32_t k = 0; k < kFlameSheet.frameCount; ++k) {
    Rect frame = kFlameSheet.Frame(k);
    sheet.Copy(PaintFlameFrame(k), frame.left, frame.top);
  }
  return sheet;
}
