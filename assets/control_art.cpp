#include "assets/control_art.h"

#include <algorithm>
#include <cmath>

#include "assets/game_layout.h"
#include "assets/materials.h"

const std::array<CaptionPair, 7> kButtonCaptions = {{
    {"Nova", "New"},
    {"Helpo", "Help"},
    {"Eliru", "Exit"},
    {"Finu", "Done"},
    {"Reiru", "Back"},
    {"Pluiru", "Next"},
    {"Menuo", "Menu"},
}};

const std::array<CaptionPair, 14> kBannerTexts = {{
    {"Pensanta…", "Thinking…"},
    {"Via Vico", "Your Turn"},
    {"Vi Pasas", "You Pass"},
    {"Mi Pasas", "I Pass"},
    {"Vi Venkas", "You Win"},
    {"Mi Venkas", "I Win"},
    {"Forigu 2", "Remove 2"},
    {"Forigu 1", "Remove 1"},
    {"Nigra Vico", "Black's Turn"},
    {"Blanka Vico", "White's Turn"},
    {"Nig. Pasas", "Black Passes"},
    {"Bla. Pasas", "White Passes"},
    {"Nig. Venkas", "Black Wins"},
    {"Bla. Venkas", "White Wins"},
}};

namespace {

constexpr float kLetterPixels = 8;
// Letters: the regular condensed face thickened by half a pixel, as heavy as
// the bold face but in the regular face's narrower spacing, so that "White
// Passes" fits its plate and "Menuo" its caption frame.
constexpr float kEmbolden = 0.5f;

// The button's face within its 60 × 40 cell: everything outside is key blue.
constexpr float kFaceLeft = 8, kFaceTop = 9, kFaceRight = 52, kFaceBottom = 36;
constexpr float kFaceRadius = 12;
constexpr float kOutline = 1.3f;
constexpr float kBezel = 2.6f;

const Rgb kOutlineColour = Hex(0x241008);
const Rgb kGoldDark = Hex(0x8A5A1C);
const Rgb kGoldLight = Hex(0xF8D67A);
const Rgb kGarnetDark = Hex(0x4A0C0A);
const Rgb kGarnet = Hex(0x9A2218);
const Rgb kGarnetLight = Hex(0xD8503A);
const Rgb kCaptionLetters = Hex(0xFFF2CC);
const Rgb kCaptionOutline = Hex(0x2A0A04);
const Rgb kBannerLetters = Hex(0xFFE6A0);
const Rgb kBannerLitEdge = Hex(0xD8A858);
const Rgb kBannerShadeEdge = Hex(0x7A5020);

enum class ButtonState { Rest, Glow, Pressed };

Rgba ButtonAt(float x, float y, ButtonState state, float amount) {
  float d = RoundedBoxDistance(x, y, kFaceLeft, kFaceTop, kFaceRight, kFaceBottom, kFaceRadius);
  if (d > 0) return {};
  float nx = (x - kFaceLeft) / (kFaceRight - kFaceLeft);  // 0 … 1 across
  float ny = (y - kFaceTop) / (kFaceBottom - kFaceTop);   // 0 … 1 down
  if (d > -kOutline) return Opaque(kOutlineColour);
  if (d > -kOutline - kBezel) {
    // The bezel: a gold ring lit on its upper left.
    float lit = Clamp01(0.75f - 0.6f * nx - 0.7f * ny + 0.35f);
    if (state == ButtonState::Pressed) lit = 1 - lit;
    Rgb gold = Mix(kGoldDark, kGoldLight, lit);
    if (state == ButtonState::Glow) gold = Mix(gold, Hex(0xFFF4C0), 0.55f * amount);
    return Opaque(gold);
  }
  // The face: a domed garnet, lit from above; pressed in, the dome turns
  // into a hollow and the light comes from below.
  float inner = -d - kOutline - kBezel;  // distance into the face
  float shade = state == ButtonState::Pressed ? 0.25f + 0.6f * ny : 0.95f - 0.85f * ny;
  Rgb face = shade > 0.5f ? Mix(kGarnet, kGarnetLight, (shade - 0.5f) * 2)
                          : Mix(kGarnetDark, kGarnet, shade * 2);
  if (state == ButtonState::Pressed) {
    face = Scale(face, 0.8f);
    // A shadow along the top edge of the hollow.
    face = Scale(face, 1 - 0.45f * (1 - SmoothStep(0.0f, 3.0f, inner)) * (1 - ny));
    // The sweep: a slanted band of light crossing left to right.
    float band = nx + 0.35f * ny - amount;
    face = Add(face, Scale(Hex(0xFF9A60), 0.55f * std::exp(-band * band / 0.012f)));
  } else {
    // The glaze: a soft highlight over the upper half.
    float gx = (nx - 0.42f) / 0.42f, gy = (ny - 0.22f) / 0.2f;
    float glaze = 1 - SmoothStep(0.55f, 1.0f, std::sqrt(gx * gx + gy * gy));
    face = Mix(face, Hex(0xFFD0B8), 0.38f * glaze);
    if (state == ButtonState::Glow) {
      face = Mix(face, Hex(0xFF6A3A), 0.35f * amount);
      face = Add(face, Scale(Hex(0xFFC070), 0.45f * amount * (1 - SmoothStep(0.0f, 5.0f, inner))));
    }
  }
  return Opaque(Clamp(face));
}

// Where a text's ink lies in its mask: the rows from the top of the
// highest letter to the bottom of the lowest.
void InkRows(const TextMask& mask, int32_t* top, int32_t* bottom) {
  *top = mask.height;
  *bottom = 0;
  for (int32_t y = 0; y < mask.height; ++y)
    for (int32_t x = 0; x < mask.width; ++x)
      if (mask.At(x, y) > 0) {
        *top = std::min(*top, y);
        *bottom = std::max(*bottom, y + 1);
      }
}

// The mask placed so that capitals sit centred in the area: the baseline
// is found from a capital, not from the letters at hand, so that words with
// and without descenders stand on the same line.
Point PlaceText(const Typeface& face, float pixels, float embolden, const TextMask& mask,
                Rect area) {
  TextMask capital = face.Render("H", pixels, Hinting::Full, 0, embolden);
  int32_t capitalTop, capitalBottom;
  InkRows(capital, &capitalTop, &capitalBottom);
  int32_t capitalHeight = capitalBottom - capitalTop;
  int32_t x = area.left + (area.Width() - mask.width) / 2;
  int32_t top = area.top + (area.Height() - capitalHeight) / 2;
  return {x, top - capitalTop};
}

// How far a text's outlined ink would stick out of the area, placed as
// PlaceText places it: above (negative) or below (positive), else 0.
int32_t Overhang(const Typeface& face, const char* text, float pixels, Rect area) {
  TextMask mask = face.Render(text, pixels, Hinting::Full, 0, kEmbolden);
  TextMask grown = Dilate(mask);
  Point at = PlaceText(face, pixels, kEmbolden, mask, area);
  int32_t top, bottom;
  InkRows(grown, &top, &bottom);
  int32_t first = at.y - 1 + top, last = at.y - 1 + bottom;
  if (first < area.top) return first - area.top;
  if (last > area.bottom) return last - area.bottom;
  return 0;
}

void DrawText(Picture& picture, const Typeface& face, const char* text, float pixels, Rect area,
              int32_t raise, Rgb letters, Rgb outline) {
  TextMask mask = face.Render(text, pixels, Hinting::Full, 0, kEmbolden);
  TextMask grown = Dilate(mask);
  Point at = PlaceText(face, pixels, kEmbolden, mask, area);
  at.y -= raise;
  // The outline is solid wherever the letters reach at all, so the letters'
  // soft edges blend into it and never into what lies around.
  for (int32_t y = 0; y < grown.height; ++y)
    for (int32_t x = 0; x < grown.width; ++x)
      if (grown.At(x, y) > 40) picture.Blend(at.x - 1 + x, at.y - 1 + y, Opaque(outline));
  DrawMask(picture, mask, at.x, at.y, letters);
}

}  // namespace

void DrawOutlinedText(Picture& picture, const Typeface& face, const char* text, float pixels,
                      Rect area, Rgb letters, Rgb outline) {
  int32_t overhang = Overhang(face, text, pixels, area);
  DrawText(picture, face, text, pixels, area, overhang > 0 ? overhang : 0, letters, outline);
}

bool CaptionTextsFit(const Typeface& regular, std::string* error) {
  for (const CaptionPair& pair : kButtonCaptions)
    for (const char* text : {pair.esperanto, pair.english})
      // The outline adds a pixel on each side.
      if (regular.Render(text, kLetterPixels, Hinting::Full, 0, kEmbolden).width + 2 >
          kCaptionSheet.frameWidth - 2) {
        *error = std::string("the caption \"") + text + "\" is too wide for its frame";
        return false;
      }
  return true;
}

bool BannerTextsFit(const Typeface& regular, std::string* error) {
  for (const CaptionPair& pair : kBannerTexts)
    for (const char* text : {pair.esperanto, pair.english})
      // The plate's edge takes a pixel on each side.
      if (regular.Render(text, kLetterPixels, Hinting::Full, 0, kEmbolden).width >
          kBannerSheet.frameWidth - 2) {
        *error = std::string("the banner \"") + text + "\" is too wide for its plate";
        return false;
      }
  return true;
}

std::vector<Rgb> ControlColours() {
  return {kOutlineColour, kCaptionLetters, kCaptionOutline,
          kBannerLetters, kBannerLitEdge,  kBannerShadeEdge};
}

Picture PaintButtons() {
  Picture sheet(kButtonSheet.width, kButtonSheet.height);
  for (int32_t k = 0; k < kButtonSheet.frameCount; ++k) {
    Rect frame = kButtonSheet.Frame(k);
    ButtonState state = k == 0    ? ButtonState::Rest
                        : k <= 10 ? ButtonState::Glow
                                  : ButtonState::Pressed;
    float amount = 0;
    if (state == ButtonState::Glow)
      amount = 0.5f - 0.5f * std::cos(2 * kPi * static_cast<float>(k) / 10);
    // The sweep runs from beyond the left edge to beyond the right one.
    if (state == ButtonState::Pressed) amount = -0.45f + 1.9f * static_cast<float>(k - 11) / 10;
    PaintSampled(sheet, frame, 6, [&](float x, float y) {
      return ButtonAt(x - static_cast<float>(frame.left), y - static_cast<float>(frame.top), state,
                      amount);
    });
  }
  Harden(sheet, kOutlineColour);
  return sheet;
}

Picture PaintCaptions(const Typeface& regular) {
  // Words with descenders ("Help") need the caption frame's every row; all
  // captions stand on the line those words need, so that neighbouring
  // buttons show their words at one height.
  int32_t raise = 0;
  for (int32_t k = 0; k < kCaptionSheet.frameCount; ++k) {
    const CaptionPair& pair = kButtonCaptions[k / 2];
    Rect frame{0, 0, kCaptionSheet.frameWidth, kCaptionSheet.frameHeight};
    raise = std::max(
        raise, Overhang(regular, k % 2 == 0 ? pair.esperanto : pair.english, kLetterPixels, frame));
  }
  Picture sheet(kCaptionSheet.width, kCaptionSheet.height);
  for (int32_t k = 0; k < kCaptionSheet.frameCount; ++k) {
    const CaptionPair& pair = kButtonCaptions[k / 2];
    DrawText(sheet, regular, k % 2 == 0 ? pair.esperanto : pair.english, kLetterPixels,
             kCaptionSheet.Frame(k), raise, kCaptionLetters, kCaptionOutline);
  }
  Harden(sheet, kCaptionOutline);
  return sheet;
}

Picture PaintBanners(const Typeface& regular) {
  Picture sheet(kBannerSheet.width, kBannerSheet.height);
  for (int32_t k = 0; k < kBannerSheet.frameCount; ++k) {
    Rect frame = kBannerSheet.Frame(k);
    for (int32_t y = frame.top; y < frame.bottom; ++y)
      for (int32_t x = frame.left; x < frame.right; ++x) {
        int32_t fx = x - frame.left, fy = y - frame.top;
        bool edge = fx == 0 || fy == 0 || fx == frame.Width() - 1 || fy == frame.Height() - 1;
        bool litEdge = fx == 0 || fy == 0;
        Rgb plate = Mix(Hex(0x3A2414), Hex(0x160C06), static_cast<float>(fy) / 9.0f);
        Rgb c = edge ? (litEdge ? kBannerLitEdge : kBannerShadeEdge) : plate;
        sheet.At(x, y) = Opaque(c);
      }
    const CaptionPair& pair = kBannerTexts[k / 2];
    const char* text = k % 2 == 0 ? pair.esperanto : pair.english;
    TextMask mask = regular.Render(text, kLetterPixels, Hinting::Full, 0, kEmbolden);
    Rect inside{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
    Point at = PlaceText(regular, kLetterPixels, kEmbolden, mask, inside);
    DrawMask(sheet, mask, at.x, at.y, kBannerLetters);
  }
  return sheet;
}
