/*
 * Shared shading for all the art: a ball model on the unit disc lit from kLight by diffuse,
 * environment reflection, specular, rim and edge terms, wood grown from layered SmoothNoise, and
 * the table's colour. BlackBall, WhiteBall and Tinted give BallLook values that ShadeBall turns
 * into a colour at one point and PaintBall lays over a picture point by point; BoardWood and
 * TrayWood give the WoodLook values that Wood uses.
 */
#include "assets/materials.h"

#include <cmath>

Vec3 Normalised(Vec3 v) {
  float length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

// {-0.55, -0.65, 0.55} has length about 1.014, so the light is about (-0.543, -0.641, 0.543):
// left, up the screen and towards the viewer.
const Vec3 kLight = Normalised({-0.55f, -0.65f, 0.55f});
const Rgb kPieceMatte = Hex(0x4A3222);

BallLook BlackBall() {
  BallLook look;
  look.lit = Hex(0x2E2C2C);
  look.shade = Hex(0x080708);
  look.specular = Hex(0xFFFFFF);
  look.shininess = 70;
  look.specularStrength = 1.0f;
  look.reflectionAbove = Hex(0x9A948C);
  look.reflectionBelow = Hex(0x3A2414);
  look.reflection = 0.45f;
  look.rim = Hex(0x6A6A70);
  look.rimStrength = 0.35f;
  look.edge = Hex(0x000000);
  look.edgeStrength = 0.25f;
  return look;
}

BallLook WhiteBall() {
  BallLook look;
  look.lit = Hex(0xFAF3E2);
  look.shade = Hex(0x8C7C68);
  look.specular = Hex(0xFFFFFF);
  look.shininess = 36;
  look.specularStrength = 0.7f;
  look.reflectionAbove = Hex(0xFFFFFF);
  look.reflectionBelow = Hex(0x9A6A40);
  look.reflection = 0.12f;
  look.rim = Hex(0xC8925A);
  look.rimStrength = 0.22f;
  look.edge = Hex(0x4A3A2C);
  look.edgeStrength = 0.55f;
  return look;
}

// Every colour but the specular moves towards `towards`; the specular's strength drops by up to a
// half, so an amount of 0.4 gives 0.8 of it.
BallLook Tinted(const BallLook& look, Rgb towards, float amount) {
  BallLook out = look;
  out.lit = Mix(look.lit, towards, amount);
  out.shade = Mix(look.shade, towards, amount);
  out.reflectionAbove = Mix(look.reflectionAbove, towards, amount);
  out.reflectionBelow = Mix(look.reflectionBelow, towards, amount);
  out.rim = Mix(look.rim, towards, amount);
  out.edge = Mix(look.edge, towards, amount);
  out.specularStrength = look.specularStrength * (1 - amount * 0.5f);
  return out;
}

// (u, v) is a point on the visible half of a unit sphere, its normal (u, v, w) with w = √(1 - u² -
// v²), taken as 0 outside the disc.
Rgb ShadeBall(const BallLook& look, float u, float v) {
  float r2 = u * u + v * v;
  float w = std::sqrt(std::max(0.0f, 1.0f - r2));
  Vec3 n{u, v, w};
  // A wrapped diffuse term softens the terminator, as a little room light would.
  float diffuse = Clamp01((Dot(n, kLight) + 0.3f) / 1.3f);
  Rgb colour = Mix(look.shade, look.lit, diffuse * diffuse * (3 - 2 * diffuse));

  // The view direction (0, 0, 1) mirrored about the normal; its vertical part picks between the
  // room above and the table below.
  Vec3 reflected{2 * w * u, 2 * w * v, 2 * w * w - 1};
  float above = SmoothStep(0.25f, -0.35f, reflected.y);
  Rgb environment = Mix(look.reflectionBelow, look.reflectionAbove, above);
  // The reflection counts for 0.25 of `reflection` at the centre of the ball (w = 1) and for all
  // of it at the silhouette (w = 0).
  float fresnel = 0.25f + 0.75f * (1 - w) * (1 - w);
  colour = Mix(colour, environment, Clamp01(look.reflection * fresnel));

  // The half vector between the light and the viewer along z, for a Blinn-style highlight
  // sharpened by shininess.
  Vec3 half = Normalised({kLight.x, kLight.y, kLight.z + 1});
  float specular = std::pow(std::max(0.0f, Dot(n, half)), look.shininess);
  colour = Add(colour, Scale(look.specular, specular * look.specularStrength));

  Vec3 bounce = Normalised({0.55f, 0.75f, 0.1f});
  // A bounce light from the lower right that shows only near the silhouette, where (1 - w)² grows.
  float rim = std::pow(1 - w, 2.0f) * std::max(0.0f, Dot(n, bounce));
  colour = Add(colour, Scale(look.rim, rim * look.rimStrength));

  // The outermost ring, from 0.8 of the radius to the edge, is pulled towards the edge colour.
  float edge = SmoothStep(0.80f, 1.0f, std::sqrt(r2)) * look.edgeStrength;
  return Clamp(Mix(colour, look.edge, edge));
}

void PaintBall(Picture& picture, float cx, float cy, float radius, const BallLook& look,
               int32_t samples) {
  // The area reaches one pixel past the radius on every side, so the sampled edge coverage is not
  // cut off.
  Rect area{static_cast<int32_t>(std::floor(cx - radius - 1)),
            static_cast<int32_t>(std::floor(cy - radius - 1)),
            static_cast<int32_t>(std::ceil(cx + radius + 1)),
            static_cast<int32_t>(std::ceil(cy + radius + 1))};
  PaintSampled(picture, area, samples, [&](float x, float y) {
    float u = (x - cx) / radius, v = (y - cy) / radius;
    if (u * u + v * v > 1.0f) return Rgba{};
    return Opaque(ShadeBall(look, u, v));
  });
}

WoodLook BoardWood() {
  return {Hex(0x8A5426), Hex(0xD79A56), 0.8f, 7};
}
WoodLook TrayWood() {
  return {Hex(0x6A3A1A), Hex(0xB8783C), 0.9f, 11};
}

// One ring per unit of `across`, wandering with two noise layers; raising the ring wave to the
// third power narrows its bright bands, and tone centres on 0.62 before grain, streaks and broad
// patches move it.
Rgb Wood(const WoodLook& look, float along, float across) {
  // Growth rings: bands across the grain that wander a little along it.
  float warp = (SmoothNoise(along * 0.3f, across * 6, 24, look.seed) - 0.5f) * 0.8f +
               (SmoothNoise(along * 0.3f, across * 6, 7, look.seed + 1) - 0.5f) * 0.25f;
  float ring = 0.5f + 0.5f * std::sin((across + warp) * 2 * kPi);
  ring = std::pow(ring, 3.0f);
  // Fine streaks running along the grain.
  float streak = SmoothNoise(along * 0.12f, across * 14, 1.5f, look.seed + 2) - 0.5f;
  float broad = SmoothNoise(along * 0.5f, across * 2, 40, look.seed + 3) - 0.5f;
  float tone = 0.62f + look.grain * (0.30f * (ring - 0.3f) + 0.20f * streak) + 0.15f * broad;
  return Mix(look.dark, look.light, Clamp01(tone));
}

// Darker towards the edges by an ellipse centred at (120, 120), 150 pixels wide and 190 high; the
// noise seeds are fixed, so the table comes out alike in every picture.
Rgb TableColour(float x, float y) {
  Rgb base = Hex(0x24140C);
  Rgb deep = Hex(0x0E0806);
  float weave = SmoothNoise(x * 0.6f, y, 6, 41) - 0.5f;
  float cloud = SmoothNoise(x, y, 40, 43) - 0.5f;
  float dx = (x - 120) / 150, dy = (y - 120) / 190;
  float vignette = Clamp01(dx * dx + dy * dy);
  Rgb c = Mix(base, deep, vignette);
  return Clamp(Add(c, Scale(Hex(0x1A1008), 0.25f * weave + 0.5f * cloud)));
}
