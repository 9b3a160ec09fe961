#include "assets/game_sheets.h"

#include <memory>

#include "assets/board_art.h"
#include "assets/control_art.h"
#include "assets/flame_art.h"
#include "assets/piece_art.h"
#include "assets/typeface.h"

namespace {

Colour8 ToColour8(Rgb c) {
  auto byte = [](float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// The marker colours besides the key blue, in the order their entries take
// just below white.
constexpr uint8_t kMarkerBlues[] = {kBannerMarkerBlue, kTopMarkerBlue, kThirdLayerMarkerBlue,
                                    kSecondLayerMarkerBlue, kBaseMarkerBlue};

uint8_t IndexOf(const ColourTable& palette, Colour8 colour) {
  // The markers sit at the end of the palette; search from there so that
  // an art colour can never be taken for one.
  for (int32_t i = 255; i >= 0; --i)
    if (palette[i] == colour) return static_cast<uint8_t>(i);
  return 0;
}

// A painted sheet, how much its details count when the palette's colours
// are chosen (per pixel), and how strongly it is dithered.
struct Painted {
  const SheetLayout* layout;
  Picture picture;
  float weight;
  float dither;
};

}  // namespace

void PlaceMarkers(IndexedPicture& board) {
  auto set = [&](Point p, uint8_t blue, bool square) {
    uint8_t index = IndexOf(board.palette, {0, 0, blue});
    for (int32_t dy = 0; dy < (square ? 2 : 1); ++dy)
      for (int32_t dx = 0; dx < (square ? 2 : 1); ++dx) board.At(p.x + dx, p.y + dy) = index;
  };
  for (int32_t p = 1; p <= kPositionCount; ++p) set(PositionAnchor(p), PositionMarkerBlue(p), true);
  for (Point p : kBannerAnchors) set(p, kBannerMarkerBlue, false);
  for (Point p : kTrayAnchors) set(p, kTrayMarkerBlue, false);
}

bool MakeGameArt(GameArt* art, std::string* error) {
  std::unique_ptr<Typeface> face = Typeface::Open("DejaVuSansCondensed.ttf", error);
  if (!face || !CaptionTextsFit(*face, error) || !BannerTextsFit(*face, error)) return false;

  // In the order of kGameSheets.
  std::vector<Painted> painted;
  painted.push_back({&kBoardSheet, PaintBoard(), 1.5f, 3});
  painted.push_back({&kButtonSheet, PaintButtons(), 2.5f, 3});
  painted.push_back({&kCaptionSheet, PaintCaptions(*face), 6.0f, 0});
  painted.push_back({&kFlameSheet, PaintFlames(), 0.25f, 8});
  painted.push_back({&kBlackPieceSheet, PaintPieces(Side::Black), 2.0f, 3});
  painted.push_back({&kWhitePieceSheet, PaintPieces(Side::White), 2.0f, 3});
  painted.push_back({&kBlackHighlightSheet, PaintHighlights(Side::Black), 2.0f, 3});
  painted.push_back({&kWhiteHighlightSheet, PaintHighlights(Side::White), 2.0f, 3});
  painted.push_back({&kBlackTraySheet, PaintTray(Side::Black), 0.6f, 3});
  painted.push_back({&kWhiteTraySheet, PaintTray(Side::White), 0.6f, 3});
  painted.push_back({&kBannerSheet, PaintBanners(*face), 6.0f, 0});

  PaletteDesign design;
  design.withKey = true;
  for (Rgb c : ControlColours()) design.fixed.push_back(ToColour8(c));
  // The dark table covers a third of the screen in tones too close together
  // for the median cut to notice; without a ramp of its own it would dither
  // into black specks.
  for (int32_t k = 0; k < 8; ++k)
    design.fixed.push_back(ToColour8(Mix(Hex(0x080503), Hex(0x301C11), static_cast<float>(k) / 7)));
  for (uint8_t blue : kMarkerBlues) design.reserved.push_back({0, 0, blue});
  // The key blue counts against the budget like any colour used.
  design.chosenCount = kGameColourBudget - 1 - static_cast<int32_t>(design.fixed.size());
  std::vector<PaletteSample> samples;
  for (const Painted& p : painted) samples.push_back({&p.picture, p.weight});
  GameArt out;
  if (!DesignPalette(samples, design, &out.palette, error)) return false;

  for (const Painted& p : painted) {
    GameSheet sheet{p.layout, Reduce(p.picture, out.palette, p.dither, p.layout->frameWidth,
                                     p.layout->frameHeight)};
    if (p.layout->id == kBoardSheet.id) PlaceMarkers(sheet.picture);
    out.sheets.push_back(std::move(sheet));
  }
  *art = std::move(out);
  return true;
}
