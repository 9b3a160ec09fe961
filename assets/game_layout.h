#pragma once
// The game's screen as the art must serve it: the window is 240 × 294
// pixels; the board image is its background and decides, through its layout
// markers, where pieces, trays and banners go; every other image is a sheet
// cut into equal frames in reading order.
//
// The pyramid is seen from the front and above. A place on the board has
// board coordinates X (across, -2 … 2 from the centre) and Z (into the
// picture, negative far away) in units of the base's spacing, and a height H
// in layers; BoardToScreen projects it. Position p of the pyramid (base 1-16,
// then 17-25, 26-29 and the top 30) lies at the centre of the four below it,
// one layer up, so every anchor follows from the projection; the projection
// is chosen to keep the anchors the game was drawn for: position 1 at
// (52, 49) and the top at (120, 37).

#include <array>
#include <cstdint>

#include "assets/raster.h"

struct PointF {
  float x = 0, y = 0;
};

constexpr int32_t kScreenWidth = 240;
constexpr int32_t kScreenHeight = 294;

// A sheet resource: its size, its frames and whether its background is the
// key blue (so that the key colour is set on it, or the translucency map is
// made from it, at run time).
struct SheetLayout {
  uint16_t id;
  const char* name;
  int32_t width, height;
  int32_t frameWidth, frameHeight;
  int32_t frameCount;
  bool keyBackground;

  int32_t Columns() const { return width / frameWidth; }
  Rect Frame(int32_t k) const {
    int32_t column = k % Columns(), row = k / Columns();
    return {column * frameWidth, row * frameHeight, (column + 1) * frameWidth,
            (row + 1) * frameHeight};
  }
};

constexpr SheetLayout kBoardSheet{103, "board", 240, 320, 240, 320, 1, false};
constexpr SheetLayout kButtonSheet{104, "buttons", 420, 120, 60, 40, 21, true};
constexpr SheetLayout kCaptionSheet{105, "captions", 60, 70, 30, 10, 14, true};
constexpr SheetLayout kFlameSheet{106, "flames", 480, 312, 240, 24, 26, false};
constexpr SheetLayout kBlackPieceSheet{107, "black pieces", 385, 165, 55, 55, 21, true};
constexpr SheetLayout kWhitePieceSheet{108, "white pieces", 385, 165, 55, 55, 21, true};
constexpr SheetLayout kBlackTraySheet{109, "black tray", 420, 360, 105, 60, 24, true};
constexpr SheetLayout kWhiteTraySheet{110, "white tray", 420, 360, 105, 60, 24, true};
constexpr SheetLayout kBannerSheet{111, "banners", 106, 140, 53, 10, 28, false};
constexpr SheetLayout kBlackHighlightSheet{114, "black highlights", 385, 55, 55, 55, 7, true};
constexpr SheetLayout kWhiteHighlightSheet{115, "white highlights", 385, 55, 55, 55, 7, true};

// In the order the game loads them.
constexpr std::array<const SheetLayout*, 11> kGameSheets = {
    &kBoardSheet,      &kButtonSheet,     &kCaptionSheet,        &kFlameSheet,
    &kBlackPieceSheet, &kWhitePieceSheet, &kBlackHighlightSheet, &kWhiteHighlightSheet,
    &kBlackTraySheet,  &kWhiteTraySheet,  &kBannerSheet};

// ---------------------------------------------------------------------------
// The pyramid.

constexpr int32_t kPositionCount = 30;

struct PyramidPlace {
  int32_t level;   // 3 base, 2, 1, 0 top
  int32_t column;  // 0 … width − 1, left to right
  int32_t row;     // 0 … width − 1, far to near
  int32_t Width() const { return level + 1; }
};
// Position 1-30.
PyramidPlace PlaceOf(int32_t position);

PointF BoardToScreen(float x, float z, float height);
// The anchor of a position: the top-left pixel of its 2 × 2 marker, the
// pixel a resting piece is centred on.
Point PositionAnchor(int32_t position);
// 7 (far row of the base) … 13 (the top).
int32_t SizeIndex(int32_t position);

constexpr std::array<Point, 3> kBannerAnchors = {{{120, 229}, {120, 240}, {120, 252}}};
constexpr std::array<Point, 2> kTrayAnchors = {{{16, 210}, {120, 210}}};

// Ball diameters in pixels of the seven piece sizes: frame i and 7 + i of a
// piece sheet, and highlight frame i.
constexpr std::array<int32_t, 7> kPieceDiameters = {38, 40, 43, 45, 48, 50, 53};

// Marker colours of the board image (red 0, green 0, this blue).
constexpr uint8_t kBannerMarkerBlue = 105;
constexpr uint8_t kTopMarkerBlue = 135;
constexpr uint8_t kThirdLayerMarkerBlue = 165;
constexpr uint8_t kSecondLayerMarkerBlue = 195;
constexpr uint8_t kBaseMarkerBlue = 225;
constexpr uint8_t kTrayMarkerBlue = 255;
uint8_t PositionMarkerBlue(int32_t position);

// The eight board buttons: top-left corners (for the mock-up) and the
// caption frame each shows (even: Esperanto; the English one follows).
struct ButtonPlace {
  Point topLeft;
  int32_t captionFrame;
};
constexpr std::array<ButtonPlace, 4> kMainButtons = {
    {{{-6, -3}, 0}, {{38, -3}, 12}, {{142, -3}, 2}, {{186, -3}, 4}}};
constexpr ButtonPlace kTakeBackDoneButton = {{90, 237}, 6};
constexpr std::array<ButtonPlace, 3> kTutorialButtons = {
    {{{46, -3}, 8}, {{90, -3}, 10}, {{134, -3}, 6}}};
constexpr Point kCaptionOffset = {15, 15};

constexpr Point kFlamePlace = {0, 270};
