/*
 * Builds preview pictures of the game's art from its own resources: a composed mock-up of the
 * playing screen and a tall contact sheet that also shows the options dialogs, the board's marker
 * anchors, every frame sheet, the logo bands and the icons. Sheets are decoded as 8-bit pictures,
 * turned into RGBA with ToPicture, cut into frames and layered onto a scene. Shelf lays the parts
 * out row by row on one growing Picture and holds the running cursor. Labeller writes every
 * caption. RenderOptionsPage fills the globals g_texts and g_languageOffset before creating the
 * dialog, because OptionsProcedure reads them while the dialog starts.
 */
#include "tools/assets/contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "assets/checks.h"
#include "assets/game_layout.h"
#include "assets/logo_art.h"
#include "assets/typeface.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/picture.h"
#include "platform/resource.h"

namespace {

// The sheet's fixed width; Shelf wraps rows against it less the margin, and Grow keeps it when the
// sheet is enlarged.
constexpr int32_t kSheetWidth = 1320;
constexpr int32_t kMargin = 16;
const Rgb kPaper = Hex(0x2B2B30);
const Rgb kInk = Hex(0xF2F2F2);
const Rgb kGrid = Hex(0x9A9AA4);

bool IsKey(Colour8 c) {
  return c == kKeyBlue;
}

// An 8-bit sheet as a painted picture; with `keyClear`, key blue pixels
// are left clear, as the game draws them.
Picture ToPicture(const IndexedPicture& sheet, bool keyClear) {
  Picture out(sheet.width, sheet.height);
  for (int32_t y = 0; y < sheet.height; ++y)
    for (int32_t x = 0; x < sheet.width; ++x) {
      // With keyClear false, key blue is painted like any other colour, so the board and the frame
      // sheets show their key areas.
      Colour8 c = sheet.ColourAt(x, y);
      if (keyClear && IsKey(c)) continue;
      out.At(x, y) = ToRgba(c);
    }
  return out;
}

// One frame of a sheet, key blue clear.
Picture FrameOf(const IndexedPicture& sheet, const SheetLayout& layout, int32_t k) {
  return ToPicture(sheet, true).Crop(layout.Frame(k));
}

// Lays a picture over another with a uniform opacity (the game's
// translucency of 0-255).
void DrawTranslucent(Picture& into, const Picture& picture, int32_t x, int32_t y, int32_t opacity) {
  // Pixels with no alpha are skipped, and each of the others has its alpha scaled by opacity / 255
  // before blending. For example, 180 gives about 0.71 and 150 about 0.59.
  for (int32_t py = 0; py < picture.Height(); ++py)
    for (int32_t px = 0; px < picture.Width(); ++px) {
      Rgba c = picture.At(px, py);
      if (c.a <= 0) continue;
      c.a *= static_cast<float>(opacity) / 255.0f;
      into.Blend(x + px, y + py, c);
    }
}

// Nearest-neighbour enlargement: each output pixel copies the source pixel at (x / factor, y /
// factor), so every source pixel becomes a factor x factor block.
Picture Scaled(const Picture& picture, int32_t factor) {
  Picture out(picture.Width() * factor, picture.Height() * factor);
  for (int32_t y = 0; y < out.Height(); ++y)
    for (int32_t x = 0; x < out.Width(); ++x) out.At(x, y) = picture.At(x / factor, y / factor);
  return out;
}

// Each output pixel is the plain average of a 2 x 2 source block; alpha is set to 1. With an odd
// width or height, the last column or row is dropped.
Picture Halved(const Picture& picture) {
  Picture out(picture.Width() / 2, picture.Height() / 2);
  for (int32_t y = 0; y < out.Height(); ++y)
    for (int32_t x = 0; x < out.Width(); ++x) {
      float r = 0, g = 0, b = 0;
      for (int32_t k = 0; k < 4; ++k) {
        const Rgba& p = picture.At(2 * x + k % 2, 2 * y + k / 2);
        r += p.r;
        g += p.g;
        b += p.b;
      }
      out.At(x, y) = {r / 4, g / 4, b / 4, 1};
    }
  return out;
}

// Texts on the sheet: light letters with a dark edge, readable on anything.
class Labeller {
 public:
  // Must succeed before Draw is called, since Draw uses face_ without checking it.
  bool Open(std::string* error) {
    face_ = Typeface::Open("DejaVuSans-Bold.ttf", error);
    return face_ != nullptr;
  }
  // Draws the text with its top-left corner at (x, y); answers its width.
  int32_t Draw(Picture& picture, const std::string& text, int32_t x, int32_t y, float pixels,
               Rgb colour = kInk) const {
    TextMask mask = face_->Render(text, pixels, Hinting::Full);
    // The grown mask is drawn one pixel up and to the left in 85% black, and the text then goes on
    // top. This gives the dark edge.
    TextMask edge = Dilate(mask);
    DrawMask(picture, edge, x - 1, y - 1, Hex(0x000000), 0.85f);
    DrawMask(picture, mask, x, y, colour);
    return mask.width;
  }

 private:
  std::unique_ptr<Typeface> face_;
};

void Outline(Picture& picture, Rect r, Rgb colour, float opacity = 1) {
  for (int32_t x = r.left; x < r.right; ++x) {
    picture.Blend(x, r.top, WithAlpha(colour, opacity));
    picture.Blend(x, r.bottom - 1, WithAlpha(colour, opacity));
  }
  for (int32_t y = r.top + 1; y + 1 < r.bottom; ++y) {
    picture.Blend(r.left, y, WithAlpha(colour, opacity));
    picture.Blend(r.right - 1, y, WithAlpha(colour, opacity));
  }
}

// Places pictures left to right in rows across the sheet.
class Shelf {
 public:
  // The cursor starts at the top-left margin with an empty row, so the first NewRow adds no gap.
  explicit Shelf(Picture* sheet) : sheet_(sheet), y_(kMargin) {}
  // Starts a new row under everything so far, with a heading.
  void Section(const Labeller& labels, const std::string& heading) {
    // The heading starts on a fresh row, and the 26 pixels below it are kept free before the next
    // picture.
    NewRow();
    labels.Draw(*sheet_, heading, kMargin, y_, 15);
    y_ += 26;
  }
  // Where a picture of this size goes, with room for a caption above.
  Point Place(int32_t width, int32_t height) {
    // A row wraps only if it already holds something, so a picture wider than the sheet still gets
    // placed, alone on its own row. Example: with x_ at 1000, a 400-wide picture needs 1400 >
    // 1304, so it starts a new row.
    if (x_ > kMargin && x_ + width > kSheetWidth - kMargin) NewRow();
    // The 18 pixels above the picture are left for its caption; callers draw that caption at at.y
    // - 16.
    Point at{x_, y_ + 18};
    x_ += width + kMargin;
    rowHeight_ = std::max(rowHeight_, height + 18);
    Grow(at.y + height + kMargin);
    return at;
  }
  void NewRow() {
    // The gap is added only after a row that holds something, so two NewRow calls in a row move
    // the cursor once.
    y_ += rowHeight_ + (rowHeight_ ? kMargin : 0);
    x_ = kMargin;
    rowHeight_ = 0;
  }
  // The lowest used row so far. MakeContactSheet crops to this plus the margin, which drops the
  // extra paper Grow adds.
  int32_t Bottom() const { return y_ + rowHeight_; }

 private:
  void Grow(int32_t bottom) {
    // When the sheet must grow, it gets 400 spare rows in paper colour and the old content is
    // copied over. Most placements then need no copy.
    if (bottom <= sheet_->Height()) return;
    Picture bigger(kSheetWidth, bottom + 400, Opaque(kPaper));
    bigger.Copy(*sheet_, 0, 0);
    *sheet_ = std::move(bigger);
  }
  Picture* sheet_;
  int32_t x_ = kMargin;
  int32_t y_;
  int32_t rowHeight_ = 0;
};

bool DecodePng(const std::vector<uint8_t>& bytes, Picture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The header is read first, so the size limit can be checked before pixel memory is allocated.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  // Pictures larger than 1024 on either side are refused. On any failure, *picture is left
  // unchanged.
  if (image.width > 1024 || image.height > 1024) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
  Picture out(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  for (int32_t y = 0; y < out.Height(); ++y)
    for (int32_t x = 0; x < out.Width(); ++x) {
      // Rows are tightly packed RGBA, 4 bytes per pixel, with a stride of 0 passed above. Bytes
      // are mapped to 0-1 floats.
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * out.Width() + x) * 4];
      out.At(x, y) = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
  *picture = std::move(out);
  return true;
}

// The scene of the mock-up: a game under way, black (the person) to move
// and dragging a piece towards position 25.
const std::array<int32_t, 11> kBlackPieces = {1, 3, 6, 8, 9, 11, 14, 16, 17, 21, 26};
const std::array<int32_t, 11> kWhitePieces = {2, 4, 5, 7, 10, 12, 13, 15, 18, 20, 24};
constexpr int32_t kPiecesInHand = 4;
constexpr int32_t kDragTarget = 25;
constexpr Point kStylus = {178, 140};

// The options page as the game fills it at first: sound on, a computer
// opponent at "Medium", the person playing black.
std::map<uint32_t, std::u16string> g_texts;
// Added to every text id that Text looks up. RenderOptionsPage sets it to id % 2, so page 104
// reads text 30 and page 105 reads text 31 for Text(30).
uint32_t g_languageOffset = 0;

const char16_t* Text(uint32_t id) {
  auto found = g_texts.find(id + g_languageOffset);
  // A missing id gives an empty text, not a failure, so the dialog still builds.
  return found == g_texts.end() ? u"" : found->second.c_str();
}

MessageResult OptionsProcedure(WindowHandle dialog, uint32_t message, MessageWord, MessageLong) {
  // Only the starting message is handled; returning 1 for it and 0 for all others leaves the rest
  // to the platform's default handling.
  if (message != kMessageInitDialog) return 0;
  AddDialogItemEntry(dialog, 1013, Text(30), 1033);
  AddDialogItemEntry(dialog, 1013, Text(32), 0);
  // The list's selection follows the language offset: entry 0 for page 104, entry 1 for page 105.
  SetDialogItemSelection(dialog, 1013, static_cast<int32_t>(g_languageOffset));
  CheckDialogButton(dialog, 1032, kChecked);
  CheckRadioButton(dialog, 1014, 1015, 1015);
  CheckRadioButton(dialog, 1020, 1022, 1021);
  SetDialogItemText(dialog, 1023, Text(22));
  CheckRadioButton(dialog, 1025, 1026, 1025);
  SetDialogItemText(dialog, 1027, Text(26));
  return 1;
}

// The string table's texts by id.
std::map<uint32_t, std::u16string> ReadTexts(const std::vector<GameResource>& resources) {
  std::map<uint32_t, std::u16string> texts;
  for (const GameResource& block : resources) {
    if (block.type != "STRING") continue;
    // The block is copied into a buffer of 16-bit units so that it is read from aligned memory; an
    // odd byte count rounds up.
    std::vector<uint16_t> aligned((block.bytes.size() + 1) / 2);
    std::memcpy(aligned.data(), block.bytes.data(), block.bytes.size());
    for (uint32_t index = 0; index < kStringsPerBlock; ++index) {
      StringBlockEntry entry;
      if (ReadStringBlockEntry(reinterpret_cast<const uint8_t*>(aligned.data()),
                               static_cast<uint32_t>(block.bytes.size()), index, &entry))
        texts[(block.id - 1u) * kStringsPerBlock + index] = std::u16string(entry.text, entry.count);
    }
  }
  return texts;
}

// A dialog of the game drawn by the platform's own controls, through a
// picture file in the system's scratch folder.
bool RenderOptionsPage(const std::vector<GameResource>& resources, uint16_t id, Picture* page,
                       std::string* error) {
  const GameResource* dialog = FindGameResource(resources, "DIALOG", id);
  if (!dialog) {
    *error = "DIALOG " + std::to_string(id) + " is missing";
    return false;
  }
  // Both globals are set before the dialog is created, because OptionsProcedure reads them during
  // creation.
  g_texts = ReadTexts(resources);
  g_languageOffset = id % 2;
  // The template is copied to 8-byte-aligned memory before the platform parses it.
  std::vector<uint64_t> aligned((dialog->bytes.size() + 7) / 8);
  std::memcpy(aligned.data(), dialog->bytes.data(), dialog->bytes.size());
  WindowHandle window = CreateDialogFromTemplate(reinterpret_cast<const uint8_t*>(aligned.data()),
                                                 static_cast<uint32_t>(dialog->bytes.size()), {},
                                                 OptionsProcedure, 0);
  if (!window) {
    *error = "DIALOG " + std::to_string(id) + " could not be made";
    return false;
  }
  ShowWindow(window, kShowNormal);
  // Pending messages are dispatched so the dialog has painted before it is saved.
  DispatchPendingMessages();
  std::error_code ignored;
  std::filesystem::path file = std::filesystem::temp_directory_path(ignored) /
                               ("vorlan-assets-" + std::to_string(id) + ".png");
  bool saved = SaveWindowPicture(window, file.c_str());
  DestroyWindow(window);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // The file is removed whether or not saving worked. An unsaved or unreadable file reaches the
  // check below as a drawing failure.
  std::filesystem::remove(file, ignored);
  if (!saved || !DecodePng(bytes, page)) {
    *error = "DIALOG " + std::to_string(id) + " could not be drawn";
    return false;
  }
  return true;
}

int32_t Depth(int32_t position) {
  PyramidPlace p = PlaceOf(position);
  // A sort key built from the position's place in the pyramid. Example: level 1, row 0, column 0
  // gives 100 + 36 - 0 + 2 * |0 - 0| = 136, and level 0, row 0, column 0 gives 100.
  return 100 + 36 * p.level - 6 * p.row + 2 * std::abs(p.column - p.level / 2);
}

}  // namespace

bool MakeScreenMockUp(const std::vector<GameResource>& resources, Picture* screen,
                      std::string* error) {
  IndexedPicture board, buttons, captions, flames, black, white, blackTray, whiteTray, banners,
      blackHighlights;
  struct Needed {
    const SheetLayout& layout;
    IndexedPicture* sheet;
  };
  // The ten sheets decode in this order, and the first failure returns its error.
  for (const Needed& n : {Needed{kBoardSheet, &board},
                          {kButtonSheet, &buttons},
                          {kCaptionSheet, &captions},
                          {kFlameSheet, &flames},
                          {kBlackPieceSheet, &black},
                          {kWhitePieceSheet, &white},
                          {kBlackTraySheet, &blackTray},
                          {kWhiteTraySheet, &whiteTray},
                          {kBannerSheet, &banners},
                          {kBlackHighlightSheet, &blackHighlights}})
    if (!DecodeSheet(resources, n.layout.id, n.sheet, error)) return false;
  MarkerLayout layout;
  if (!ScanMarkers(board, &layout, error)) return false;

  Picture scene = ToPicture(board, false);
  scene.Draw(FrameOf(flames, kFlameSheet, 0), kFlamePlace.x, kFlamePlace.y);
  // Frame 15 - kPiecesInHand, which is frame 11, is drawn for both trays.
  scene.Draw(FrameOf(blackTray, kBlackTraySheet, 15 - kPiecesInHand), layout.trays[0].x,
             layout.trays[0].y);
  scene.Draw(FrameOf(whiteTray, kWhiteTraySheet, 15 - kPiecesInHand), layout.trays[1].x,
             layout.trays[1].y);
  // "Your Turn" in English: message 2, frame 3, centred on the turn banner's anchor.
  scene.Draw(FrameOf(banners, kBannerSheet, 3), layout.banners[0].x - kBannerSheet.frameWidth / 2,
             layout.banners[0].y - kBannerSheet.frameHeight / 2);
  struct Piece {
    int32_t position;
    const IndexedPicture* sheet;
  };
  std::vector<Piece> pieces;
  for (int32_t p : kBlackPieces) pieces.push_back({p, &black});
  for (int32_t p : kWhitePieces) pieces.push_back({p, &white});
  // Larger Depth values are drawn first, so lower values end up on top. The sort is stable, so on
  // equal depth black stays before white.
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return Depth(a.position) > Depth(b.position);
  });
  bool targetDrawn = false;
  for (const Piece& piece : pieces) {
    // The highlight is drawn just before the first piece whose depth is at most the target's. So
    // it covers the deeper pieces and lies under the rest. If every piece is deeper than the
    // target, it is never drawn.
    if (!targetDrawn && Depth(piece.position) < Depth(kDragTarget) + 1) {
      Point a = layout.positions[kDragTarget];
      DrawTranslucent(scene,
                      FrameOf(blackHighlights, kBlackHighlightSheet, SizeIndex(kDragTarget) - 7),
                      a.x - 27, a.y - 27, 180);
      targetDrawn = true;
    }
    Point a = layout.positions[piece.position];
    // Both colours use kBlackPieceSheet for frame geometry; each piece is placed 27 pixels up and
    // left of its anchor.
    scene.Draw(FrameOf(*piece.sheet, kBlackPieceSheet, SizeIndex(piece.position)), a.x - 27,
               a.y - 27);
  }
  for (size_t k = 0; k < kMainButtons.size(); ++k) {
    const ButtonPlace& button = kMainButtons[k];
    scene.Draw(FrameOf(buttons, kButtonSheet, 0), button.topLeft.x, button.topLeft.y);
    // Caption frames are taken at one past the button's captionFrame.
    scene.Draw(FrameOf(captions, kCaptionSheet, button.captionFrame + 1),
               button.topLeft.x + kCaptionOffset.x, button.topLeft.y + kCaptionOffset.y);
  }
  // The dragged piece is black frame 0, drawn at 150 of 255 around kStylus, after the buttons so
  // it lies above them.
  DrawTranslucent(scene, FrameOf(black, kBlackPieceSheet, 0), kStylus.x - 27, kStylus.y - 27, 150);
  *screen = scene.Crop({0, 0, kScreenWidth, kScreenHeight});
  return true;
}

bool MakeContactSheet(const std::vector<GameResource>& resources, Picture* sheet,
                      std::string* error) {
  Labeller labels;
  if (!labels.Open(error)) return false;
  // The sheet starts 400 rows tall. Shelf grows it as pictures are placed and it is cropped at the
  // end.
  Picture out(kSheetWidth, 400, Opaque(kPaper));
  Shelf shelf(&out);

  shelf.Section(labels, "The screen, 240 x 294, at 1x and 3x");
  Picture screen;
  if (!MakeScreenMockUp(resources, &screen, error)) return false;
  Point at = shelf.Place(screen.Width(), screen.Height());
  out.Copy(screen, at.x, at.y);
  at = shelf.Place(screen.Width() * 3, screen.Height() * 3);
  // The 3x copy is placed after the 1x copy; Place wraps it to the next row if it does not fit.
  out.Copy(Scaled(screen, 3), at.x, at.y);

  // The options page in both languages, drawn by the platform.
  shelf.Section(labels, "Options page 104 (English) and 105 (Esperanto), at 1x and 2x");
  // Both pages are drawn at 1x first and then both at 2x, so the two scales form separate groups
  // in the row order.
  for (int32_t scale : {1, 2})
    for (uint16_t id : {104, 105}) {
      Picture page;
      if (!RenderOptionsPage(resources, id, &page, error)) return false;
      at = shelf.Place(page.Width() * scale, page.Height() * scale);
      out.Copy(Scaled(page, scale), at.x, at.y);
    }

  // The board with what its markers say, found by the game's own scan.
  IndexedPicture board;
  if (!DecodeSheet(resources, kBoardSheet.id, &board, error)) return false;
  MarkerLayout layout;
  if (!ScanMarkers(board, &layout, error)) return false;
  shelf.Section(labels, "Board 103 with the anchors its markers give, at 2x");
  constexpr int32_t kBoardScale = 2;
  Picture marked = Scaled(ToPicture(board, false), kBoardScale);
  auto cross = [&](Point p, Rgb colour, const std::string& name) {
    // Each cross is centred on the middle of the enlarged pixel. Example: anchor (10, 20) at 2x
    // gives (21, 41); its arms reach 4 pixels each way.
    int32_t cx = p.x * kBoardScale + kBoardScale / 2, cy = p.y * kBoardScale + kBoardScale / 2;
    for (int32_t d = -4; d <= 4; ++d) {
      marked.Blend(cx + d, cy, Opaque(colour));
      marked.Blend(cx, cy + d, Opaque(colour));
    }
    labels.Draw(marked, name, cx + 3, cy + 2, 10, colour);
  };
  for (int32_t p = 1; p <= kPositionCount; ++p) {
    PyramidPlace place = PlaceOf(p);
    static const Rgb kLevelColours[4] = {Hex(0xFF5050), Hex(0xFFB040), Hex(0x60E0FF),
                                         Hex(0xFFFFFF)};
    // The colour is picked by pyramid level, so level must be from 0 to 3 here.
    cross(layout.positions[p], kLevelColours[place.level], std::to_string(p));
  }
  for (size_t k = 0; k < layout.trays.size(); ++k) {
    Point t = layout.trays[k];
    // Tray boxes use the black tray sheet's frame size for every tray.
    Outline(marked,
            {t.x * kBoardScale, t.y * kBoardScale, (t.x + kBlackTraySheet.frameWidth) * kBoardScale,
             (t.y + kBlackTraySheet.frameHeight) * kBoardScale},
            Hex(0x80FF80), 0.8f);
    cross(t, Hex(0x80FF80), "tray " + std::to_string(k + 1));
  }
  // One name per banner anchor, indexed the same way as layout.banners.
  static const char* kBannerNames[3] = {"turn", "prompt", "timed"};
  for (size_t k = 0; k < layout.banners.size(); ++k) {
    Point b = layout.banners[k];
    // Banner anchors are centres, as in the mock-up, so the box starts half a frame up and left.
    int32_t left = b.x - kBannerSheet.frameWidth / 2, top = b.y - kBannerSheet.frameHeight / 2;
    Outline(marked,
            {left * kBoardScale, top * kBoardScale, (left + kBannerSheet.frameWidth) * kBoardScale,
             (top + kBannerSheet.frameHeight) * kBoardScale},
            Hex(0xFF80FF), 0.8f);
    labels.Draw(marked, kBannerNames[k], (left + kBannerSheet.frameWidth) * kBoardScale + 4,
                top * kBoardScale + 2, 10, Hex(0xFF80FF));
  }
  // The window ends at row 294; the flame strip covers rows 270-293.
  Outline(marked, {0, kFlamePlace.y * kBoardScale, marked.Width(), kScreenHeight * kBoardScale},
          Hex(0xFFD040), 0.6f);
  // Everything below the screen height is outlined in grey, apart from the play area.
  Outline(marked, {0, kScreenHeight * kBoardScale, marked.Width(), marked.Height()}, Hex(0x808080),
          0.6f);
  at = shelf.Place(marked.Width(), marked.Height());
  out.Copy(marked, at.x, at.y);

  // Every sheet with its frames outlined and numbered.
  for (const SheetLayout* layout : kGameSheets) {
    // The board is skipped because it was already shown with its anchors.
    if (layout->id == kBoardSheet.id) continue;
    IndexedPicture indexed;
    if (!DecodeSheet(resources, layout->id, &indexed, error)) return false;
    // Sheets wider than 200 pixels are drawn at 2x; narrower ones at 4x.
    int32_t scale = layout->width > 450 ? 2 : layout->width > 200 ? 2 : 4;
    Picture picture = Scaled(ToPicture(indexed, false), scale);
    for (int32_t k = 0; k < layout->frameCount; ++k) {
      Rect f = layout->Frame(k);
      Outline(picture, {f.left * scale, f.top * scale, f.right * scale, f.bottom * scale}, kGrid,
              0.7f);
      // Each frame is labelled with its index, the same k that FrameOf takes.
      labels.Draw(picture, std::to_string(k), f.left * scale + 3, f.top * scale + 2, 9);
    }
    at = shelf.Place(picture.Width(), picture.Height());
    labels.Draw(out,
                std::to_string(layout->id) + " " + layout->name + ", " +
                    std::to_string(layout->frameCount) + " frames " +
                    std::to_string(layout->frameWidth) + " x " +
                    std::to_string(layout->frameHeight) + ", at " + std::to_string(scale) + "x",
                at.x, at.y - 16, 11);
    out.Copy(picture, at.x, at.y);
  }

  // The logo's bands, at half size.
  const GameResource* logoFile = FindGameResource(resources, "4999", 5000);
  IndexedPicture logo;
  if (!logoFile || !DecodeLogo(logoFile->bytes, &logo, error)) {
    if (logoFile)
      *error = "4999 5000: " + *error;
    else
      *error = "4999 5000 is missing";
    return false;
  }
  shelf.Section(labels, "Logo 5000: its 20 bands of 240 x 294, at 1/2");
  Picture whole = ToPicture(logo, false);
  for (int32_t band = 0; band < kLogoBands; ++band) {
    // Each band is cut from the full decoded logo by its row range, then halved.
    Picture half = Halved(
        whole.Crop({0, band * kLogoBandHeight, kLogoBandWidth, (band + 1) * kLogoBandHeight}));
    at = shelf.Place(half.Width(), half.Height());
    labels.Draw(out, std::to_string(band), at.x, at.y - 16, 11);
    out.Copy(half, at.x, at.y);
  }

  // The icon's pictures, as they are and four times as large.
  shelf.Section(labels, "Icon 113, at 1x and 4x");
  // Every ICON resource is shown, in enumeration order. Any one that is not a PNG ends the whole
  // sheet with an error.
  for (const GameResource& resource : resources) {
    if (resource.type != "ICON") continue;
    Picture icon;
    if (!DecodePng(resource.bytes, &icon)) {
      *error = "ICON " + std::to_string(resource.id) + " is not a PNG picture";
      return false;
    }
    for (int32_t scale : {1, 4}) {
      // The grey backing makes transparent icon pixels visible; the enlarged icon is drawn over it
      // with blending.
      Picture shown(icon.Width() * scale, icon.Height() * scale, Opaque(Hex(0x707078)));
      shown.Draw(Scaled(icon, scale), 0, 0);
      at = shelf.Place(shown.Width(), shown.Height());
      // The label gives the icon's width, with " x4" added for the enlarged copy.
      labels.Draw(out, std::to_string(icon.Width()) + (scale == 1 ? "" : " x4"), at.x, at.y - 16,
                  11);
      out.Copy(shown, at.x, at.y);
    }
  }
  *sheet = out.Crop({0, 0, kSheetWidth, shelf.Bottom() + kMargin});
  return true;
}
