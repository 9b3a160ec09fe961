/*
 * Loads the game's art from compressed program resources and answers layout and placement
 * questions about it. The board image is scanned for coloured marker pixels that give the anchors
 * of the 30 positions, the three banners and the two trays, and each marker is then painted over.
 * The sheets of buttons, labels, flames, pieces, highlights, trays and banners are cut into equal
 * frames held in global arrays. Every sheet and the board image join one palette group, which
 * LoadArt closes only after all have been added. FreeArt deletes the frames before their sheets,
 * in reverse load order, and the palette group last.
 */
#include "game/ui/graphics.h"

#include <cmath>
#include <cstdlib>

#include "engine/cea_main.h"
#include "engine/zz.h"
#include "foundation/tl_memory.h"
#include "game/rules/rules.h"
#include "platform/resource.h"

// Null before LoadArt and after FreeArt; LoadSheet adds to it, so it must exist before any sheet
// is loaded.
PaletteGroup* ArtPalette = nullptr;
Graphic* BoardImage = nullptr;
std::array<Graphic*, kButtonFrameCount> ButtonFrames{};
std::array<Graphic*, kButtonLabelCount> ButtonLabels{};
std::array<Graphic*, kFlameFrameCount> FlameFrames{};
// These per-side arrays are indexed by side 1 and 2 only; LoadArt never fills entry 0.
std::array<std::array<Graphic*, kPieceFrameCount>, 3> PieceFrames{};
std::array<std::array<Graphic*, kHighlightFrameCount>, 3> HighlightFrames{};
std::array<std::array<Graphic*, kTrayFrameCount>, 3> TrayFrames{};
std::array<Graphic*, kBannerFrameCount> BannerFrames{};
// For each side, a 55 × 55 copy of the side's first piece frame carrying an opacity map; entry 0
// stays null.
std::array<Graphic*, 3> DragImage{};

// Filled from the scan: base markers go to 1-16, second-layer markers to 17-25, third-layer
// markers to 26-29, and the top marker to TopPosition. Entry 0 is left at its zero value.
std::array<Point, 31> PositionAnchor{};
std::array<Point, 3> BannerAnchor{};
// Entry 0 serves side 1 and entry 1 serves side 2, taken in reading order of the tray markers.
std::array<Point, 2> TrayAnchor{};

namespace {

// The sheets the frames are cut from, in the order LoadArt makes them, so
// that FreeArt can go back through them.
struct Sheets {
  Graphic* buttons = nullptr;
  Graphic* labels = nullptr;
  Graphic* flames = nullptr;
  std::array<Graphic*, 3> pieces{};
  std::array<Graphic*, 3> highlights{};
  std::array<Graphic*, 3> trays{};
  Graphic* banners = nullptr;
};
Sheets sheets;

constexpr int32_t kDragOpacity = 150;
constexpr int32_t kHighlightOpacity = 180;

// ---------------------------------------------------------------------------
// The marker scan

struct MarkerKind {
  uint8_t blue;
  int32_t count;
  bool square;  // a 2 × 2 position marker
};
// A marker pixel has zero red and green, and its blue component picks the kind; count is the exact
// number the board must hold.
constexpr MarkerKind kMarkerKinds[] = {
    {kBannerMarkerBlue, 3, false},    {kTopMarkerBlue, 1, true},
    {kThirdLayerMarkerBlue, 4, true}, {kSecondLayerMarkerBlue, 9, true},
    {kBaseMarkerBlue, 16, true},      {kTrayMarkerBlue, 2, false},
};
// Must equal the number of entries in kMarkerKinds, since the scan indexes found and kMarkerKinds
// with it.
constexpr int32_t kMarkerKindCount = 6;

// Answers an index into kMarkerKinds, or -1 for any pixel that is not a marker.
int32_t MarkerKindOf(Color colour) {
  if (ColorRed(colour) != 0 || ColorGreen(colour) != 0 || colour == kColorNone) return -1;
  for (int32_t kind = 0; kind < kMarkerKindCount; ++kind) {
    if (ColorBlue(colour) == kMarkerKinds[kind].blue) return kind;
  }
  return -1;
}

// The first position of the layer a position marker stands for.
int32_t FirstPositionOf(uint8_t blue) {
  switch (blue) {
    case kTopMarkerBlue:
      return TopPosition;
    case kThirdLayerMarkerBlue:
      return 26;
    case kSecondLayerMarkerBlue:
      return 17;
    default:
      return 1;
  }
}

// The value a marker pixel is painted over with: the pixel at from, unless
// that lies outside the row, then the one at otherwise.
uint32_t NeighbourValue(const Graphic* board, int32_t from, int32_t otherwise, int32_t y) {
  int32_t x = from >= 0 && from < board->GetWidth() ? from : otherwise;
  return board->GetPixelValue(x, y);
}

// Copies the left neighbour over the marker pixel; at column 0 it copies the right neighbour
// instead.
void PaintOverSingle(Graphic* board, int32_t x, int32_t y) {
  board->SetPixelValue(x, y, NeighbourValue(board, x - 1, x + 1, y));
}

// For each of the two rows, the left pixel takes x-1's value and the right pixel takes x+2's
// value, each falling back to the other side at an edge. This clears the whole square, so the scan
// moving right and down never counts it again.
void PaintOverSquare(Graphic* board, int32_t x, int32_t y) {
  for (int32_t row = y; row < y + 2 && row < board->GetHeight(); ++row) {
    uint32_t left = NeighbourValue(board, x - 1, x + 2, row);
    uint32_t right = NeighbourValue(board, x + 2, x - 1, row);
    board->SetPixelValue(x, row, left);
    if (x + 1 < board->GetWidth()) board->SetPixelValue(x + 1, row, right);
  }
}

// Cuts count frames of w × h from the sheet into frames[first ...].
template <size_t N>
void CutFrames(Graphic* sheet, int32_t w, int32_t h, int32_t first, int32_t count,
               std::array<Graphic*, N>& frames) {
  // k picks both the sheet cell and the array slot, so a cut starting at first fills frames[first]
  // onward; slots past N are skipped.
  for (int32_t k = first; k < first + count && k < static_cast<int32_t>(N); ++k) {
    frames[k] = CutFrame(sheet, w, h, k);
  }
}

// Loads a sheet and adds it to the art's palette group.
Graphic* LoadSheet(uint16_t id, Color key) {
  Graphic* sheet = LoadCompressedGraphic(id, key);
  if (sheet) ArtPalette->Add(sheet);
  return sheet;
}

template <size_t N>
void DeleteFrames(std::array<Graphic*, N>& frames) {
  // Deletes from last to first and nulls every slot, so calling it a second time does nothing.
  for (size_t k = N; k-- > 0;) {
    if (frames[k]) MEM_DELETE(frames[k]);
    frames[k] = nullptr;
  }
}

void DeleteGraphic(Graphic*& graphic) {
  if (graphic) MEM_DELETE(graphic);
  graphic = nullptr;
}

}  // namespace

// Scans in reading order, top row first, so the k-th marker of a kind is the k-th met. If a kind
// turns up more often than its count, the scan stops at once, leaving the board partly painted and
// the layout partly filled. A kind found too few times fails at the end.
bool ScanLayoutMarkers(Graphic* board, BoardLayout* layout) {
  if (!board || !layout) return false;
  std::array<int32_t, kMarkerKindCount> found{};
  for (int32_t y = 0; y < board->GetHeight(); ++y) {
    for (int32_t x = 0; x < board->GetWidth(); ++x) {
      int32_t kind = MarkerKindOf(board->GetPixelColor(x, y));
      if (kind < 0) continue;
      const MarkerKind& marker = kMarkerKinds[kind];
      int32_t k = found[kind]++;
      if (k >= marker.count) return false;
      Point at{x, y};
      if (marker.blue == kBannerMarkerBlue) {
        layout->banners[k] = at;
      } else if (marker.blue == kTrayMarkerBlue) {
        layout->trays[k] = at;
      } else {
        // For example, the third second-layer marker met (k = 2) becomes position 17 + 2 = 19.
        layout->positions[FirstPositionOf(marker.blue) + k] = at;
      }
      if (marker.square) {
        PaintOverSquare(board, x, y);
      } else {
        PaintOverSingle(board, x, y);
      }
    }
  }
  for (int32_t kind = 0; kind < kMarkerKindCount; ++kind) {
    if (found[kind] != kMarkerKinds[kind].count) return false;
  }
  return true;
}

Graphic* LoadCompressedGraphic(uint16_t id, Color key) {
  Graphic* graphic = LoadPackedResource(GetProgramResourceModule(), kCompressedResourceType, id,
                                        [key](const uint8_t* data, uint32_t size) -> Graphic* {
                                          return MEM_NEW(Graphic, "GRAPHIC", data, size, key);
                                        });
  // A graphic that could not be read is valid but empty; the art has no use
  // for one.
  if (graphic && graphic->GetWidth() == 0) DeleteGraphic(graphic);
  return graphic;
}

// Cells run row by row in width / w columns. For a 240-wide sheet and w = 55, that gives 4
// columns, so k = 5 is the cell from (55, 55) to (110, 110). A cell reaching below the sheet
// answers null.
Graphic* CutFrame(Graphic* sheet, int32_t w, int32_t h, int32_t k) {
  if (!sheet || w <= 0 || h <= 0 || k < 0) return nullptr;
  int32_t columns = sheet->GetWidth() / w;
  if (columns <= 0) return nullptr;
  Rect rect{(k % columns) * w, (k / columns) * h, 0, 0};
  rect.right = rect.left + w;
  rect.bottom = rect.top + h;
  if (rect.bottom > sheet->GetHeight()) return nullptr;
  return MEM_NEW(Graphic, "GRAPHIC", sheet, &rect);
}

// Sets the opacity map on the root graphic, so for a frame cut from a sheet the whole sheet gets
// it. kKeyBlue pixels get opacity 0 and every other pixel gets value.
bool MakeTranslucent(Graphic* graphic, int32_t value) {
  if (!graphic) return false;
  Graphic* root = graphic->GetRoot();
  if (!root->SetTranslucency(kTranslucencyMap, value)) return false;
  Translucency* translucency = root->GetTranslucency();
  if (!translucency || !translucency->opacityMap) return false;
  for (int32_t y = 0; y < translucency->mapHeight; ++y) {
    uint8_t* row = translucency->opacityMap + static_cast<size_t>(y) * translucency->mapWidth;
    for (int32_t x = 0; x < translucency->mapWidth; ++x) {
      row[x] = root->GetPixelColor(x, y) == kKeyBlue ? 0 : static_cast<uint8_t>(value);
    }
  }
  return true;
}

bool LoadArt() {
  ArtPalette = MEM_NEW(PaletteGroup, "PALETTEGROUP");
  if (!ArtPalette || !ArtPalette->Open()) return false;
  ArtPalette->Add(PaletteKind::SystemColors);
  // Every step below stops at the first failure; the group is closed on the
  // way out all the same, so that FreeArt finds it as it expects.
  struct CloseOnExit {
    ~CloseOnExit() {
      if (ArtPalette && ArtPalette->IsOpen()) ArtPalette->Close();
    }
  } closeOnExit;

  // The board has no key colour; its marker pixels are painted over before it joins the palette
  // group.
  BoardImage = LoadCompressedGraphic(kBoardImageId, kColorNone);
  if (!BoardImage) return false;
  BoardLayout layout{};
  if (!ScanLayoutMarkers(BoardImage, &layout)) return false;
  PositionAnchor = layout.positions;
  BannerAnchor = layout.banners;
  TrayAnchor = layout.trays;
  ArtPalette->Add(BoardImage);

  if (!(sheets.buttons = LoadSheet(kButtonSheetId, kKeyBlue))) return false;
  CutFrames(sheets.buttons, 60, 40, 0, kButtonFrameCount, ButtonFrames);
  if (!(sheets.labels = LoadSheet(kLabelSheetId, kKeyBlue))) return false;
  CutFrames(sheets.labels, 30, 10, 0, kButtonLabelCount, ButtonLabels);
  if (!(sheets.flames = LoadSheet(kFlameSheetId, kColorNone))) return false;
  CutFrames(sheets.flames, 240, 24, 0, kFlameFrameCount, FlameFrames);

  for (int32_t side = 1; side <= 2; ++side) {
    if (!(sheets.pieces[side] = LoadSheet(kPieceSheetId[side], kColorNone))) return false;
    // These two cuts fill cells 0-13 and then 14-20 into the same slots, clipped at
    // kPieceFrameCount.
    CutFrames(sheets.pieces[side], 55, 55, 0, 14, PieceFrames[side]);
    CutFrames(sheets.pieces[side], 55, 55, 14, 7, PieceFrames[side]);
  }
  for (int32_t side = 1; side <= 2; ++side) {
    if (!(sheets.highlights[side] = LoadSheet(kHighlightSheetId[side], kColorNone))) return false;
    CutFrames(sheets.highlights[side], 55, 55, 0, kHighlightFrameCount, HighlightFrames[side]);
    if (!MakeTranslucent(sheets.highlights[side], kHighlightOpacity)) return false;
  }
  for (int32_t side = 1; side <= 2; ++side) {
    if (!(sheets.trays[side] = LoadSheet(kTraySheetId[side], kKeyBlue))) return false;
    // The tilt cells are cut first and the count cells 0 to kFirstTiltFrame - 1 after them; each
    // lands in the slot of its own cell number.
    CutFrames(sheets.trays[side], 105, 60, kFirstTiltFrame, kTrayFrameCount - kFirstTiltFrame,
              TrayFrames[side]);
    CutFrames(sheets.trays[side], 105, 60, 0, kFirstTiltFrame, TrayFrames[side]);
    // A blank image at the piece sheet's bit depth in the art's palette, filled only after the
    // group is closed.
    DragImage[side] =
        MEM_NEW(Graphic, "GRAPHIC", 55, 55, sheets.pieces[side]->GetBitDepth(), ArtPalette);
    if (!DragImage[side] || DragImage[side]->GetWidth() == 0) return false;
  }
  if (!(sheets.banners = LoadSheet(kBannerSheetId, kColorNone))) return false;
  CutFrames(sheets.banners, 53, 10, 0, kBannerFrameCount, BannerFrames);

  ArtPalette->Close();
  // The inverse table is built only for displays of 8 bits or fewer.
  if (GetDisplay()->depth <= 8) ArtPalette->BuildInverseTable();

  for (int32_t side = 1; side <= 2; ++side) {
    if (!PieceFrames[side][0]) return false;
    // The piece sheet has no transparent colour yet, so its blue background is copied too;
    // MakeTranslucent then gives those pixels opacity 0.
    PieceFrames[side][0]->DrawTo(DragImage[side], 0, 0);
    if (!MakeTranslucent(DragImage[side], kDragOpacity)) return false;
  }
  for (int32_t side = 1; side <= 2; ++side) sheets.pieces[side]->SetTransparency(kKeyBlue);

  // Every frame must be there: a missing one would only show as a gap.
  auto complete = [](const auto& frames) {
    for (Graphic* frame : frames) {
      if (!frame) return false;
    }
    return true;
  };
  for (int32_t side = 1; side <= 2; ++side) {
    if (!complete(PieceFrames[side]) || !complete(HighlightFrames[side]) ||
        !complete(TrayFrames[side]))
      return false;
  }
  return complete(ButtonFrames) && complete(ButtonLabels) && complete(FlameFrames) &&
         complete(BannerFrames);
}

// Each step skips null entries, so this also undoes a LoadArt that stopped part way.
void FreeArt() {
  DeleteFrames(BannerFrames);
  DeleteGraphic(sheets.banners);
  for (int32_t side = 2; side >= 1; --side) {
    DeleteGraphic(DragImage[side]);
    DeleteFrames(TrayFrames[side]);
    DeleteGraphic(sheets.trays[side]);
  }
  for (int32_t side = 2; side >= 1; --side) {
    DeleteFrames(HighlightFrames[side]);
    DeleteGraphic(sheets.highlights[side]);
  }
  for (int32_t side = 2; side >= 1; --side) {
    DeleteFrames(PieceFrames[side]);
    DeleteGraphic(sheets.pieces[side]);
  }
  DeleteFrames(FlameFrames);
  DeleteGraphic(sheets.flames);
  DeleteFrames(ButtonLabels);
  DeleteGraphic(sheets.labels);
  DeleteFrames(ButtonFrames);
  DeleteGraphic(sheets.buttons);
  DeleteGraphic(BoardImage);
  if (ArtPalette) {
    if (ArtPalette->IsOpen()) ArtPalette->Close();
    MEM_DELETE(ArtPalette);
  }
  ArtPalette = nullptr;
}

// Answers false outside the graphic, and true when it has no key colour. A child's coordinates are
// moved into its root. When the root keeps a mask for the key, a set bit means transparent, with
// bits taken most significant first: for x = 10 that is byte 1, bit 5. Without such a mask, the
// pixel is compared with the key's value.
bool IsOpaqueAt(const Graphic* graphic, int32_t x, int32_t y) {
  if (!graphic || x < 0 || y < 0 || x >= graphic->GetWidth() || y >= graphic->GetHeight()) {
    return false;
  }
  Color key = graphic->GetTransparency();
  if (key == kColorNone) return true;
  const Graphic* root = graphic->GetRoot();
  Rect inRoot{};
  if (graphic->IsChild() && graphic->GetRectInParent(&inRoot)) {
    x += inRoot.left;
    y += inRoot.top;
  }
  const Graphic::NotChildPart& part = root->m.NotChild;
  BitmapLayout mask;
  if (part.maskedColor == key && part.maskBitmap && GetBitmapLayout(part.maskBitmap, &mask) &&
      mask.bits && x < mask.width && y < mask.height) {
    uint8_t byte = mask.bits[static_cast<size_t>(y) * mask.pitch + x / 8];
    return ((byte >> (7 - x % 8)) & 1) == 0;
  }
  return root->GetPixelValue(x, y) != root->ColorToValue(key);
}

PiecePlacement PositionPlacement(int32_t position) {
  // Out-of-range positions answer an empty placement.
  if (position < 1 || position > TopPosition) return {};
  int32_t x = PositionColumn[position];
  int32_t y = PositionRow[position];
  int32_t l = PositionLevel[position];
  // Depth and the third value come from level l, row y and column x. For l = 1, y = 1, x = 1,
  // depth is 100 + 36 - 6 + 2 × |1 - 0| = 132 and the third value is 1 - 2 + 13 = 12.
  return {PositionAnchor[position], 100 + 36 * l - 6 * y + 2 * std::abs(x - l / 2), y - 2 * l + 13};
}

// Side 2 uses the second tray anchor and any other side the first; the point lies 52 right of and
// 30 below the anchor.
PiecePlacement HandPlacement(int32_t side) {
  const Point& tray = TrayAnchor[side == 2 ? 1 : 0];
  return {{tray.x + 52, tray.y + 30}, 50, 0};
}

PiecePlacement PlacementOf(int32_t side, int32_t position) {
  return position == 0 ? HandPlacement(side) : PositionPlacement(position);
}

// Works in double so the squares cannot overflow, and truncates the result: (0, 0) to (3, 4) gives
// 5, and (0, 0) to (1, 1) gives 1.
int32_t PointDistance(Point a, Point b) {
  double dx = static_cast<double>(b.x) - a.x;
  double dy = static_cast<double>(b.y) - a.y;
  return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}
