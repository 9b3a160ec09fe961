#pragma once
// The materials every picture shares, so that the pieces of art belong
// together: one light from the upper left and in front, glossy balls for the
// pieces (in the trays, the icon and the logo too), and the warm wood of
// the board and the trays.

#include <cstdint>

#include "assets/raster.h"

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
inline float Dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalised(Vec3 v);

// x to the right, y down the screen, z towards the viewer.
extern const Vec3 kLight;

// How a ball is lit: a body colour in light and in shade, a specular spot,
// an environment reflection (the room above, the table below) that makes
// dark balls glossy, a rim of light at the silhouette and a darker outermost
// ring that keeps neighbouring balls of one colour apart.
struct BallLook {
  Rgb lit;
  Rgb shade;
  Rgb specular;
  float shininess = 40;
  float specularStrength = 1;
  Rgb reflectionAbove;
  Rgb reflectionBelow;
  float reflection = 0;
  Rgb rim;
  float rimStrength = 0;
  Rgb edge;
  float edgeStrength = 0;
};

BallLook BlackBall();
BallLook WhiteBall();
// The same ball drawn paler or lighter: towards `towards` by `amount`.
BallLook Tinted(const BallLook& look, Rgb towards, float amount);

// The colour at (u, v) of the unit disc (v down the screen).
Rgb ShadeBall(const BallLook& look, float u, float v);

// Lays a ball of the given radius, centred at (cx, cy) in picture
// coordinates, over the picture with soft edges.
void PaintBall(Picture& picture, float cx, float cy, float radius, const BallLook& look,
               int32_t samples = 6);

// Wood: long bands of grain along `along`, with rings and fine streaks; the
// colour ranges between dark and light.
struct WoodLook {
  Rgb dark;
  Rgb light;
  float grain = 1;  // how visible the grain is, 0-1
  uint32_t seed = 1;
};
WoodLook BoardWood();
WoodLook TrayWood();
Rgb Wood(const WoodLook& look, float along, float across);

// The dark warm table the board and the trays stand on.
Rgb TableColour(float x, float y);
// A mid-tone the piece rims blend towards (so that no edge fades into the
// key colour).
extern const Rgb kPieceMatte;
