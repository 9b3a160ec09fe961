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
  static const Rgb kRamp[] = {Hex(0x3A0A02), Hex(0xA01E04), Hex(0xE85A0C), Hex(0xFFB030),
                              Hex(0xFFF0A8)};
  float t = Clamp01(heat) * 4;
  int32_t i = std::min(static_cast<int32_t>(t), 3);
  return Mix(kRamp[i], kRamp[i + 1], t - static_cast<float>(i));
}

Rgba FlameAt(float x, float y, int32_t frame) {
  float phase = static_cast<float>(frame) / kFrames;  // one loop: 0 … 1
  float height = (kStripHeight - y) / kStripHeight;   // 0 at the bottom edge, 1 at the top
  float sway = 2.5f * std::sin(2 * kPi * phase + y / 9.0f) * height;
  float fx = x + sway, fy = y + kRise * static_cast<float>(frame);
  float field = 0.55f * RisingNoise(fx, fy, 9, 26, 101) + 0.30f * RisingNoise(fx, fy, 5, 13, 102) +
                0.15f * RisingNoise(fx, fy, 3, 8, 103);
  float flicker = 1 + 0.07f * std::sin(2 * kPi * (2 * phase + x / 60.0f));
  float bed = 0.45f * SmoothStep(0.72f, 1.0f, 1 - height);
  float heat = (field * 1.3f - height * 1.1f + bed) * flicker;
  // Embers glowing in the bed, each at its own pace.
  if (height < 0.2f) {
    int32_t cx = static_cast<int32_t>(x / 3), cy = static_cast<int32_t>(y / 2);
    if (Random01(cx, cy, 104) > 0.82f) {
      float pace = std::floor(Random01(cx, cy, 105) * 3) + 1;
      heat += 0.25f * (0.5f + 0.5f * std::sin(2 * kPi * (pace * phase + Random01(cx, cy, 106))));
    }
  }
  Rgb table = TableColour(x, static_cast<float>(kFlamePlace.y) + y);
  // Firelight on the table near the flames.
  Rgb background = Add(table, Scale(Hex(0x5A1A04), 0.6f * (1 - height) * (1 - height)));
  Rgb c = Mix(background, FlameColour(heat), SmoothStep(0.0f, 0.18f, heat));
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
