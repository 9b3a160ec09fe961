/*
 * Turns UTF-8 text into a coverage mask through a FreeType face. Open builds the library and face
 * into a State that the Typeface owns. Render decodes the text with DecodeUtf8 and places each
 * glyph's bitmap on a whole-pixel pen. It then merges the bitmaps into one mask cut to the ink.
 * Dilate and DrawMask work on finished masks.
 */
#include "assets/typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>

struct Typeface::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face is released before the library it was created from.
  ~State() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Typeface::Typeface(std::unique_ptr<State> state) : state_(std::move(state)) {}
Typeface::~Typeface() = default;

// On either failure the State's destructor frees whatever was created; error is written without a
// null check, so callers must pass one.
std::unique_ptr<Typeface> Typeface::Open(const std::string& fileName, std::string* error) {
  auto state = std::make_unique<State>();
  if (FT_Init_FreeType(&state->library) != 0) {
    *error = "FreeType could not start";
    return nullptr;
  }
  std::string path = std::string(kDejaVuFolder) + fileName;
  if (FT_New_Face(state->library, path.c_str(), 0, &state->face) != 0) {
    *error = "cannot read the font " + path;
    return nullptr;
  }
  return std::unique_ptr<Typeface>(new Typeface(std::move(state)));
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    // An unknown lead byte (a stray continuation or 0xF8 and up) or a sequence cut off by the end
    // gives U+FFFD and moves on one byte.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits. For "é" (C3 A9): 0xC3 & 0x1F = 3, then (3 << 6) |
    // 0x29 = 0xE9.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    bool good = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) good = false;
      code = (code << 6) | (next & 0x3F);
    }
    out.push_back(good ? code : 0xFFFD);
    // After a bad continuation byte only the lead is consumed, so the following bytes are read
    // again as leads.
    i += good ? extra + 1 : 1;
  }
  return out;
}

TextMask Typeface::Render(std::string_view text, float pixels, Hinting hinting, int32_t tracking,
                          float embolden) const {
  FT_Face face = state_->face;
  // At 72 dots per inch a point is a pixel; sizes are in 1/64 units.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72);
  FT_Int32 load = FT_LOAD_NO_BITMAP;
  switch (hinting) {
    case Hinting::Light:
      load |= FT_LOAD_TARGET_LIGHT;
      break;
    case Hinting::Full:
      load |= FT_LOAD_TARGET_NORMAL;
      break;
    case Hinting::Mono:
      load |= FT_LOAD_TARGET_MONO;
      break;
  }
  // 26.6 values rounded up to whole pixels: an ascender of 830 gives (830 + 63) >> 6 = 13.
  const int32_t ascent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
  const int32_t descent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);

  struct Placed {
    int32_t left, top, width, rows, pitch;
    std::vector<uint8_t> bits;
    bool mono;
  };
  std::vector<Placed> glyphs;
  std::u32string codes = DecodeUtf8(text);
  int32_t pen = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    FT_UInt index = FT_Get_Char_Index(face, codes[i]);
    // A glyph that fails to load or render is dropped without advancing the pen.
    if (FT_Load_Glyph(face, index, load) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    if (embolden > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE)
      FT_Outline_EmboldenXY(&slot->outline, static_cast<FT_Pos>(std::lround(embolden * 64)), 0);
    FT_Render_Mode mode = hinting == Hinting::Mono    ? FT_RENDER_MODE_MONO
                          : hinting == Hinting::Light ? FT_RENDER_MODE_LIGHT
                                                      : FT_RENDER_MODE_NORMAL;
    if (FT_Render_Glyph(slot, mode) != 0) continue;
    Placed placed;
    placed.left = pen + slot->bitmap_left;
    placed.top = ascent - slot->bitmap_top;
    placed.width = static_cast<int32_t>(slot->bitmap.width);
    placed.rows = static_cast<int32_t>(slot->bitmap.rows);
    placed.pitch = slot->bitmap.pitch;
    placed.mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    // Copied, because the glyph slot is overwritten by the next glyph's load.
    placed.bits.assign(
        slot->bitmap.buffer,
        slot->bitmap.buffer + static_cast<size_t>(std::abs(placed.pitch)) * placed.rows);
    glyphs.push_back(std::move(placed));
    // The advance is rounded to the nearest pixel: 455 becomes (455 + 32) >> 6 = 7.
    pen += static_cast<int32_t>((slot->advance.x + 32) >> 6);
    if (i + 1 < codes.size()) pen += tracking;
  }

  int32_t inkLeft = INT32_MAX, inkRight = INT32_MIN;
  for (const Placed& g : glyphs) {
    // Empty bitmaps such as spaces move the pen but do not widen the ink.
    if (g.width == 0) continue;
    inkLeft = std::min(inkLeft, g.left);
    inkRight = std::max(inkRight, g.left + g.width);
  }
  TextMask mask;
  mask.baseline = ascent;
  mask.height = ascent + descent;
  // Text with no ink gives a mask of width 0 and no coverage, but with its height and baseline
  // set.
  if (inkLeft >= inkRight) return mask;
  mask.width = inkRight - inkLeft;
  mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0);
  for (const Placed& g : glyphs) {
    for (int32_t row = 0; row < g.rows; ++row) {
      int32_t y = g.top + row;
      if (y < 0 || y >= mask.height) continue;
      const uint8_t* line = g.bits.data() + static_cast<size_t>(std::abs(g.pitch)) * row;
      for (int32_t col = 0; col < g.width; ++col) {
        // Shifted so that the leftmost ink, which may sit at a negative bitmap_left, lands in
        // column 0.
        int32_t x = g.left + col - inkLeft;
        // Mono rows pack eight pixels a byte, high bit first: column 10 is bit 5 of byte 1.
        uint8_t value = g.mono ? ((line[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0) : line[col];
        uint8_t& cell = mask.coverage[static_cast<size_t>(y) * mask.width + x];
        // Overlapping glyphs take the larger coverage, so a shared pixel never goes past 255.
        cell = std::max(cell, value);
      }
    }
  }
  return mask;
}

TextMask Dilate(const TextMask& mask) {
  TextMask out;
  out.width = mask.width + 2;
  out.height = mask.height + 2;
  // Output pixel (x, y) is the maximum of the input's 3 × 3 block centred on (x - 1, y - 1); At
  // answers 0 outside the input, so the border needs no special case.
  out.baseline = mask.baseline + 1;
  out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      uint8_t best = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) best = std::max(best, mask.At(x - 1 + dx, y - 1 + dy));
      out.coverage[static_cast<size_t>(y) * out.width + x] = best;
    }
  return out;
}

void DrawMask(Picture& picture, const TextMask& mask, int32_t x, int32_t y, Rgb colour,
              float opacity) {
  for (int32_t row = 0; row < mask.height; ++row)
    for (int32_t col = 0; col < mask.width; ++col) {
      uint8_t c = mask.At(col, row);
      // Pixels with zero coverage are skipped.
      if (c) picture.Blend(x + col, y + row, WithAlpha(colour, opacity * c / 255.0f));
    }
}
