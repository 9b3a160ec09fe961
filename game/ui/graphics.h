#pragma once
// The game's art, ready to draw, and the geometry of the board screen.
//
// Every image is a "COMPRESSED" resource holding an 8-bit bitmap. LoadArt
// loads them all into one PaletteGroup, so that the whole screen shares one
// palette (with the system's colours kept free on a palette display), cuts
// the sheets into frames that share their sheet's pixels, and makes the
// translucent images: the highlights and the two drag images.
//
// The layout is read from the board image itself: marker pixels of red 0,
// green 0 and a blue value per kind mark where the banners, the pieces of
// each layer and the two trays go. The scan meets them in reading order and
// paints each over with its neighbour's colour, so they never show; a board
// with one marker too many or too few is refused. The geometry functions turn
// a board position (or a hand) into the screen point a piece is centred on,
// its drawing depth (smaller is nearer) and the size of piece it shows.
//
// The arrays are indexed by side (1 black, 2 white; entry 0 stays null) where
// the art differs by side. Loading runs once, on the loader thread behind the
// logo screen; everything stays loaded until FreeArt at program end, which
// also cleans up after a load that failed half-way.

#include <array>
#include <cstdint>

#include "engine/cea_graphic.h"
#include "engine/cea_palette.h"
#include "platform/geometry.h"
#include "platform/graphics.h"

// The sheets' background and the key of the piece sheets: pure blue.
constexpr Color kKeyBlue = MakeColor(0, 0, 255);

// Resource ids of the art.
constexpr uint16_t kBoardImageId = 103;
constexpr uint16_t kButtonSheetId = 104;
constexpr uint16_t kLabelSheetId = 105;
constexpr uint16_t kFlameSheetId = 106;
constexpr uint16_t kPieceSheetId[3] = {0, 107, 108};
constexpr uint16_t kHighlightSheetId[3] = {0, 114, 115};
constexpr uint16_t kTraySheetId[3] = {0, 109, 110};
constexpr uint16_t kBannerSheetId = 111;

constexpr int32_t kButtonFrameCount = 21;  // 0 at rest, 1-10 and 11-20 two cycles
constexpr int32_t kButtonLabelCount = 14;  // Esperanto (even), then English (odd)
constexpr int32_t kFlameFrameCount = 26;
constexpr int32_t kPieceFrameCount = 21;     // 0-6 sizes, 7-13 board sizes, 14-20 faded
constexpr int32_t kHighlightFrameCount = 7;  // frame i: size index 7 + i
constexpr int32_t kTrayFrameCount = 24;      // 15 - n: n pieces; 16-23 tilting away
constexpr int32_t kBannerFrameCount = 28;    // Esperanto (even), then English (odd)
constexpr int32_t kEmptyTrayFrame = 15;
constexpr int32_t kFirstTiltFrame = 16;

// The screen the art is drawn for.
constexpr int32_t kBoardWidth = 240;
constexpr int32_t kBoardHeight = 294;

extern PaletteGroup* ArtPalette;  // the group of every image below
extern Graphic* BoardImage;       // resource 103, its markers painted over
extern std::array<Graphic*, kButtonFrameCount> ButtonFrames;
extern std::array<Graphic*, kButtonLabelCount> ButtonLabels;
extern std::array<Graphic*, kFlameFrameCount> FlameFrames;
extern std::array<std::array<Graphic*, kPieceFrameCount>, 3> PieceFrames;
extern std::array<std::array<Graphic*, kHighlightFrameCount>, 3> HighlightFrames;
extern std::array<std::array<Graphic*, kTrayFrameCount>, 3> TrayFrames;
extern std::array<Graphic*, kBannerFrameCount> BannerFrames;
// A 55 × 55 copy of piece frame 0 (blue background included) whose blue
// pixels are fully translucent and the others drawn at 150 of 255.
extern std::array<Graphic*, 3> DragImage;

// The layout from the board's markers. PositionAnchor is indexed by position
// (1-30; entry 0 unused).
extern std::array<Point, 31> PositionAnchor;
extern std::array<Point, 3> BannerAnchor;  // turn, prompt, timed banner
extern std::array<Point, 2> TrayAnchor;    // side 1, side 2: top-left of the tray

// Marker colours (red 0, green 0, this blue) and how many of each the board
// holds.
constexpr uint8_t kBannerMarkerBlue = 105;
constexpr uint8_t kTopMarkerBlue = 135;
constexpr uint8_t kThirdLayerMarkerBlue = 165;
constexpr uint8_t kSecondLayerMarkerBlue = 195;
constexpr uint8_t kBaseMarkerBlue = 225;
constexpr uint8_t kTrayMarkerBlue = 255;

struct BoardLayout {
  std::array<Point, 31> positions;
  std::array<Point, 3> banners;
  std::array<Point, 2> trays;
};

// Scans the board image for its markers in reading order, painting each
// over as it is found. False as soon as a kind has one marker too many, or
// at the end unless every kind has exactly its count; layout is then only
// partly filled.
bool ScanLayoutMarkers(Graphic* board, BoardLayout* layout);

// Builds everything above; false at the first image that cannot be loaded or
// a board whose markers do not match. Whatever was made stays until FreeArt.
bool LoadArt();
// Frees every frame, sheet and copy, then the palette group, in the reverse
// order of loading; missing entries are passed over.
void FreeArt();

// The "COMPRESSED" resource of the program as a graphic with the key colour
// (kColorNone for none), tag "GRAPHIC"; null when it is missing, does not
// unpack or holds no image.
Graphic* LoadCompressedGraphic(uint16_t id, Color key);
// Frame k of a sheet of w × h frames, in reading order: a child graphic of
// the sheet (tag "GRAPHIC"), or null for a frame outside the sheet.
Graphic* CutFrame(Graphic* sheet, int32_t w, int32_t h, int32_t k);
// Gives the graphic (its root) an opacity map: 0 on pixels of the key blue,
// value elsewhere. False when the map cannot be made.
bool MakeTranslucent(Graphic* graphic, int32_t value);

// Whether the pixel (x, y) of the graphic is drawn: inside it and not of its
// transparent colour. Drawing blackens the transparent pixels of a root
// once it has made its mask, so the mask answers then, not the colour.
bool IsOpaqueAt(const Graphic* graphic, int32_t x, int32_t y);

// Where a piece rests: the point it is centred on, its depth and its size
// index into PieceFrames (0 in the hand, 7-13 on the board).
struct PiecePlacement {
  Point anchor;
  int32_t depth;
  int32_t sizeIndex;
};

// Position 1-30: depth 100 + 36 level - 6 row + 2 |column - level div 2|
// and size index row - 2 level + 13, so the top piece (depth 100) covers the
// layer below and near rows cover far ones.
PiecePlacement PositionPlacement(int32_t position);
// The side's hand: the tray's anchor + (52, 30), depth 50, size 0.
PiecePlacement HandPlacement(int32_t side);
// PositionPlacement for 1-30, HandPlacement(side) for 0.
PiecePlacement PlacementOf(int32_t side, int32_t position);
// The distance, truncated.
int32_t PointDistance(Point a, Point b);
