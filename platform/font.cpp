// Text through FreeType. Contents: the font files; fonts and glyphs; decoding
// text and breaking lines; rendering; making and finding fonts; measuring and
// drawing; the operations of font.h.

#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/encoding.h"
#include "platform/trace.h"

namespace {

constexpr const char kFontDirectory[] = "/usr/share/fonts/truetype/dejavu/";
// MakeFont refuses any font whose pixel height, after points are turned into pixels, is greater
// than this, and returns null with a trace.
constexpr int32_t kLargestPixelHeight = 1024;
// The pixel height of the stock GUI font, and also the height MakeFont uses when a description's
// size is 0.
constexpr int32_t kDefaultGuiPixelHeight = 11;
constexpr int32_t kSystemPixelHeight = 13;
// The family used when a description's face is empty or only spaces once the suffix is stripped.
constexpr const char kDefaultFace[] = "DejaVu Sans";
// A face name ending in this suffix, leading space included, makes 8-bit text decode as ISO
// 8859-3. MakeFont strips the suffix before it looks up the family, so "X Eo" is looked up as "X".
constexpr const char kEsperantoSuffix[] = " Eo";

// --- Font files -------------------------------------------------------------

// A family's four files: regular, bold, slanted, bold slanted. A missing file
// is made up from the regular one by emboldening or slanting its outlines.
struct Family {
  const char* name;
  // Base names without directory or extension, indexed by style: 0 regular, 1 bold, 2 slanted, 3
  // bold slanted. ChooseFace computes the same index as bold + 2 × italic, and OpenFaceFile adds
  // the directory and ".ttf".
  const char* files[4];
};
// The first entry is also the fallback family in ChooseFace and in MakeFont, so the order of
// entries matters.
constexpr Family kFamilies[] = {
    {"DejaVu Sans",
     {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"}},
    {"DejaVu Sans Mono",
     {"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique",
      "DejaVuSansMono-BoldOblique"}},
    {"DejaVu Serif",
     {"DejaVuSerif", "DejaVuSerif-Bold", "DejaVuSerif-Italic", "DejaVuSerif-BoldItalic"}},
    {"DejaVu Sans Condensed",
     {"DejaVuSansCondensed", "DejaVuSansCondensed-Bold", "DejaVuSansCondensed-Oblique",
      "DejaVuSansCondensed-BoldOblique"}},
    {"DejaVu Serif Condensed",
     {"DejaVuSerifCondensed", "DejaVuSerifCondensed-Bold", "DejaVuSerifCondensed-Italic",
      "DejaVuSerifCondensed-BoldItalic"}},
};

struct Glyph {
  // The pen movement after this character in whole pixels, rounded from 26.6 fixed point; it
  // includes any extra width from emboldening.
  int32_t advance = 0;
  int32_t left = 0;  // bitmap's left edge from the pen position
  int32_t top = 0;   // bitmap's top row above the baseline
  int32_t width = 0;
  int32_t height = 0;
  // width × height bytes, row by row, from 0 (no ink) to 255 (full), whatever pixel mode FreeType
  // rendered in.
  std::vector<uint8_t> coverage;
};

// One opened font file, shared by every font drawn from it; each font keeps
// its own size object on it.
struct FaceFile {
  // The face is owned through its gFaceFiles entry; a Font only borrows it, and several fonts may
  // share it.
  FT_Face face = nullptr;
};

// Everything FreeType touches is guarded by this one lock: a library and its
// faces may not be used from two threads at once.
std::mutex gLock;
// Started by the first OpenFaceFile call. It stays null after a failed start, so a later call
// tries again.
FT_Library gLibrary = nullptr;
// Keyed by base file name and created together with the library. Nothing in this file frees an
// entry, so a face stays open once it has been opened.
std::map<std::string, std::unique_ptr<FaceFile>>* gFaceFiles = nullptr;
// Holds every font MakeFont returned and DeleteFont has not freed. Pointers are only compared by
// address here, so a stale pointer can be refused without being dereferenced.
std::unordered_set<const Font*>* gLiveFonts = nullptr;

void Trace(const char* text) {
  WriteTrace(text);
}

// format must hold exactly one conversion for an unsigned long. The address is printed as an
// integer, and output longer than the buffer is cut short.
void TraceWithAddress(const char* format, const void* address) {
  char line[160];
  std::snprintf(line, sizeof line, format,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  WriteTrace(line);
}

// Strips spaces only, not tabs: "  Mono " becomes "Mono", and empty or all-space text becomes
// empty.
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Called with the lock held.
FT_Face OpenFaceFile(const std::string& base) {
  if (!gLibrary) {
    // On failure gLibrary is reset and gFaceFiles is left unmade, so the next call starts over.
    if (FT_Init_FreeType(&gLibrary) != 0) {
      gLibrary = nullptr;
      Trace("CreateFont could not start FreeType\n");
      return nullptr;
    }
    gFaceFiles = new std::map<std::string, std::unique_ptr<FaceFile>>();
  }
  // A base name that opened once comes from the cache. A failed open is not cached, so it is tried
  // again on every call.
  auto found = gFaceFiles->find(base);
  if (found != gFaceFiles->end()) return found->second->face;
  std::string path = std::string(kFontDirectory) + base + ".ttf";
  FT_Face face = nullptr;
  // Index 0 opens the first face in the file.
  if (FT_New_Face(gLibrary, path.c_str(), 0, &face) != 0) return nullptr;
  // Only outline faces are kept: fonts are sized to any pixel height, and made-up styles transform
  // outlines.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto file = std::make_unique<FaceFile>();
  file->face = face;
  (*gFaceFiles)[base] = std::move(file);
  return face;
}

}  // namespace

// --- Fonts and glyphs -------------------------------------------------------

struct Font {
  // Kept exactly as the caller gave it, Esperanto suffix included; GetFontDescription hands it
  // back.
  FontDescription description;
  FT_Face face = nullptr;
  // Each font has its own size on the shared face, so fonts of different heights never disturb one
  // another. It must be activated before any glyph work, as SizeFont and LoadGlyph do.
  FT_Size size = nullptr;
  bool emboldened = false;  // bold made up from the regular outlines
  bool slanted = false;     // slant made up from the upright outlines
  bool esperanto = false;   // 8-bit text is ISO 8859-3
  // Stock fonts survive DeleteFont, which reports success but keeps them.
  bool stock = false;
  int32_t pixelHeight = 0;
  FontMetrics metrics;
  int32_t underlineOffset = 0;  // top row of the underline below the baseline
  int32_t underlineThickness = 1;
  // The widening in 26.6 fixed point; it is 0 unless the font is emboldened.
  FT_Pos emboldenStrength = 0;
  // A glyph cache keyed by decoded character. Entries are never removed, so it grows with each
  // distinct character measured or drawn.
  std::unordered_map<char32_t, Glyph> glyphs;
};

namespace {

// Called with the lock held. Picks the file for the family and style, falling
// back to made-up styles and then to DejaVu Sans.
bool ChooseFace(Font* font, const std::string& familyName, bool bold, bool italic) {
  // A family name found nowhere in the table falls back to the first entry. Names are compared
  // without ASCII case.
  const Family* family = &kFamilies[0];
  for (const Family& candidate : kFamilies) {
    if (EqualWithoutAsciiCase(familyName, candidate.name)) family = &candidate;
  }
  // The requested family is tried first and then the first family, each down the same chain of
  // fallbacks.
  const Family* order[2] = {family, &kFamilies[0]};
  for (const Family* choice : order) {
    int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    if (FT_Face face = OpenFaceFile(choice->files[style])) {
      font->face = face;
      return true;
    }
    // A slanted face without its bold file: bold from the slanted one, then
    // both made up from the regular one.
    if (style == 3) {
      // The bold slanted file is missing, so the slanted file is used and emboldened.
      if (FT_Face face = OpenFaceFile(choice->files[2])) {
        font->face = face;
        font->emboldened = true;
        return true;
      }
    }
    // Style 2 takes the regular file and style 3 the bold one, each slanted by shearing. For
    // example, bold italic with only the regular and bold files present gives the bold file
    // slanted.
    if (style == 3 || style == 2) {
      if (FT_Face face = OpenFaceFile(choice->files[bold ? 1 : 0])) {
        font->face = face;
        font->slanted = true;
        return true;
      }
    }
    // The last resort is the regular file, with both bold and slant made up.
    if (FT_Face face = OpenFaceFile(choice->files[0])) {
      font->face = face;
      font->emboldened = bold;
      font->slanted = italic;
      return true;
    }
  }
  // Reached only when neither family has a readable regular file.
  return false;
}

// Scales font units to pixels at the font's height, rounding half away from zero. Example: 1229
// units, em 2048, height 13 gives (15977 + 1024) / 2048 = 8. Likewise -130 units gives (-1690 -
// 1024) / 2048 = -1.
int32_t PixelsFromUnits(const Font* font, int32_t units) {
  int64_t scaled = static_cast<int64_t>(units) * font->pixelHeight;
  int64_t em = font->face->units_per_EM;
  return static_cast<int32_t>((scaled >= 0 ? scaled + em / 2 : scaled - em / 2) / em);
}

// Called with the lock held.
bool SizeFont(Font* font) {
  if (FT_New_Size(font->face, &font->size) != 0) return false;
  // Activation makes FT_Set_Pixel_Sizes apply to this font's size rather than to whichever size
  // was last active on the shared face.
  FT_Activate_Size(font->size);
  if (FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(font->pixelHeight)) != 0) {
    // MakeFont then drops the half-made font; its unique_ptr frees the Font.
    FT_Done_Size(font->size);
    font->size = nullptr;
    return false;
  }
  const FT_Size_Metrics& sized = font->size->metrics;
  FontMetrics& metrics = font->metrics;
  // FreeType metrics are in 26.6. Adding 63 and shifting rounds up, so ascent covers the whole
  // ascender: 774 (12.09 px) gives 837 >> 6 = 13.
  metrics.ascent = static_cast<int32_t>((sized.ascender + 63) >> 6);
  // FreeType's descender is negative, so it is negated before being rounded up.
  metrics.descent = static_cast<int32_t>((-sized.descender + 63) >> 6);
  metrics.height = metrics.ascent + metrics.descent;
  metrics.internalLeading = std::max(0, metrics.height - font->pixelHeight);
  metrics.maximumCharacterWidth = static_cast<int32_t>((sized.max_advance + 63) >> 6);
  // The OS/2 average width is in font units. Without that table, or with a zero width, half the
  // pixel height is used: 13 gives 6.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(font->face, FT_SFNT_OS2));
  if (os2 && os2->xAvgCharWidth > 0) {
    metrics.averageCharacterWidth = PixelsFromUnits(font, os2->xAvgCharWidth);
  } else {
    metrics.averageCharacterWidth = font->pixelHeight / 2;
  }
  if (font->emboldened) {
    // units_per_EM scaled by y_scale is the em in 26.6 pixels, and a 24th of it is the widening.
    // At 13 px that is 832 / 24 = 34, under one pixel, so the reported widths do not grow; at 24
    // px it is 64, one pixel.
    font->emboldenStrength = FT_MulFix(font->face->units_per_EM, sized.y_scale) / 24;
    metrics.averageCharacterWidth += static_cast<int32_t>(font->emboldenStrength >> 6);
    metrics.maximumCharacterWidth += static_cast<int32_t>(font->emboldenStrength >> 6);
  }
  // The underline's centre lies underline_position below the baseline.
  font->underlineThickness = std::max(1, PixelsFromUnits(font, font->face->underline_thickness));
  // FreeType gives underline_position in font units with y pointing up, negative below the
  // baseline. Negating it gives pixels below the baseline.
  int32_t centre = -PixelsFromUnits(font, font->face->underline_position);
  // The top row is the centre less half the thickness, kept at least one row below the baseline
  // row.
  font->underlineOffset = std::max(1, centre - font->underlineThickness / 2);
  // An underline that would pass the cell's bottom is moved up to end there. Example: descent 3,
  // thickness 1, offset 4 gives 3 - 1 = 2. A thickness above the descent gives offset 0.
  if (font->underlineOffset + font->underlineThickness > metrics.descent) {
    font->underlineOffset = std::max(0, metrics.descent - font->underlineThickness);
  }
  return true;
}

// Called with the lock held.
const Glyph& LoadGlyph(Font* font, char32_t code) {
  // References into an unordered_map stay valid when it grows, so callers may keep the returned
  // glyph while loading others.
  auto found = font->glyphs.find(code);
  if (found != font->glyphs.end()) return found->second;
  // The empty entry is cached first, so any failure below leaves a zero-width glyph with no ink
  // and the character is not tried again.
  Glyph& glyph = font->glyphs[code];
  // Covers the C0 controls except tab, then DEL and the C1 controls.
  bool control = (code < 0x20 && code != '\t') || (code >= 0x7F && code < 0xA0);
  if (control) return glyph;  // control characters take no room
  // A tab is drawn as one space; there are no tab stops.
  if (code == '\t') code = ' ';
  FT_Activate_Size(font->size);
  bool antialiased = font->description.quality != kFontQualityNonAntialiased;
  FT_Int32 flags = antialiased ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO;
  // Made-up styles need outlines to transform, so embedded bitmaps are refused for them.
  if (font->emboldened || font->slanted) flags |= FT_LOAD_NO_BITMAP;
  // A character the face lacks gets index 0, the face's glyph for missing characters.
  FT_UInt index = FT_Get_Char_Index(font->face, code);
  if (FT_Load_Glyph(font->face, index, flags) != 0) return glyph;
  FT_GlyphSlot slot = font->face->glyph;
  FT_Pos advance = slot->advance.x;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->slanted) {
      // A 16.16 matrix: each point's x gains a fixed fraction of its y, so ink above the baseline
      // leans right. The advance is left unchanged.
      FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (font->emboldened) {
      // Widened horizontally only. The advance grows by the same amount, so neighbours keep their
      // distance.
      FT_Outline_EmboldenXY(&slot->outline, font->emboldenStrength, 0);
      advance += font->emboldenStrength;
    }
  }
  // Rounds 26.6 to the nearest pixel: 454 (7.09 px) gives 486 >> 6 = 7.
  glyph.advance = static_cast<int32_t>((advance + 32) >> 6);
  // A glyph that fails to render keeps its advance but has no ink.
  if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_LIGHT : FT_RENDER_MODE_MONO) != 0) {
    return glyph;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int32_t>(bitmap.width);
  glyph.height = static_cast<int32_t>(bitmap.rows);
  glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.height, 0);
  for (int32_t row = 0; row < glyph.height; ++row) {
    // Rows lie pitch bytes apart, which can be more than the width; the signed product also steps
    // correctly for a negative pitch.
    const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
    uint8_t* target = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
    for (int32_t column = 0; column < glyph.width; ++column) {
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Mono bitmaps hold one bit per pixel, high bit first: column 10 reads byte 1 with mask
        // 0x20.
        target[column] = (source[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Gray levels are stretched to 0-255. Pixel modes other than these two leave the coverage
        // at 0.
        unsigned grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
        target[column] = static_cast<uint8_t>(source[column] * 255u / grays);
      }
    }
  }
  return glyph;
}

// --- Decoding text and breaking lines ---------------------------------------

// Text decoded to characters, with the marks left by "&" prefixes.
struct Characters {
  std::vector<char32_t> codes;
  // Empty unless ApplyPrefixes ran, so every reader checks for emptiness before indexing.
  std::vector<bool> marked;  // underlined as an access key
};

// Esperanto fonts read 8-bit text as ISO 8859-3, which has no characters at
// 0x80-0x9F: those bytes stay the control characters of the same value.
char32_t DecodeByte(char byte, bool esperanto) {
  return esperanto ? Iso8859_3ToUnit(byte) : Windows1252ToUnit(byte);
}

bool Decode(const Font* font, const char* text, int32_t count, Characters* out) {
  // Null text or a count below -1 is refused. A count of -1 means the text ends at its first NUL,
  // and 0 gives empty text and success.
  if (!text || count < -1) return false;
  size_t length = count == -1 ? std::char_traits<char>::length(text) : static_cast<size_t>(count);
  out->codes.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    out->codes.push_back(DecodeByte(text[i], font->esperanto));
  }
  return true;
}

bool Decode(const Font* font, const char16_t* text, int32_t count, Characters* out) {
  if (!text || count < -1) return false;
  size_t length =
      count == -1 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
  out->codes.reserve(length);
  std::u16string_view units(text, length);
  for (size_t i = 0; i < length;) {
    // ReadUtf16 moves i past the one or two units it read.
    char32_t code = ReadUtf16(units, &i);
    // A surrogate handed back on its own becomes U+FFFD.
    if (IsSurrogate(code)) {
      code = 0xFFFD;
    } else if (font->esperanto && code >= 0xA0 && code <= 0xFF) {
      code = Iso8859_3ToUnit(static_cast<char>(code));
    }
    out->codes.push_back(code);
  }
  return true;
}

// "&&" becomes "&"; "&x" becomes a marked x; a lone "&" at the end is dropped.
void ApplyPrefixes(Characters* characters) {
  Characters result;
  const std::vector<char32_t>& codes = characters->codes;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == '&') {
      // A lone "&" at the end is dropped.
      if (i + 1 >= codes.size()) break;
      ++i;
      result.codes.push_back(codes[i]);
      // "&&" gives an unmarked "&". For example, "&File" gives "File" with only the F marked.
      result.marked.push_back(codes[i] != '&');
    } else {
      result.codes.push_back(codes[i]);
      result.marked.push_back(false);
    }
  }
  *characters = std::move(result);
}

// Called with the lock held.
int32_t Width(Font* font, const std::vector<char32_t>& codes, size_t begin, size_t end) {
  // Sums the advances with no kerning. It loads glyphs, which is why the lock must be held.
  int32_t width = 0;
  for (size_t i = begin; i < end; ++i) width += LoadGlyph(font, codes[i]).advance;
  return width;
}

// A half-open range of characters without its line-end character, and its width in pixels.
struct Line {
  size_t begin = 0;
  size_t end = 0;
  int32_t width = 0;
};

bool IsLineEnd(char32_t code) {
  return code == '\n' || code == '\r';
}
bool IsBlank(char32_t code) {
  return code == ' ' || code == '\t';
}

// Called with the lock held. Splits the text into lines: at line feeds and
// carriage returns unless single-line, and at blanks to fit the width with
// word breaking.
std::vector<Line> BreakLines(Font* font, const std::vector<char32_t>& codes, int32_t width,
                             uint32_t flags) {
  std::vector<Line> lines;
  size_t n = codes.size();
  if (flags & kTextSingleLine) {
    // With a single line, any carriage returns and line feeds stay in the text; as control
    // characters they take no room.
    lines.push_back({0, n, Width(font, codes, 0, n)});
    return lines;
  }
  // Without word breaking each paragraph is one line, however wide it is.
  bool wrap = (flags & kTextWordBreak) != 0;
  size_t paragraph = 0;
  while (true) {
    size_t paragraphEnd = paragraph;
    while (paragraphEnd < n && !IsLineEnd(codes[paragraphEnd])) ++paragraphEnd;
    size_t start = paragraph;
    // Even an empty paragraph makes one empty line: "a\n\nb" gives three lines, "a\n" ends with an
    // empty line, and empty text gives one.
    do {
      Line line{start, paragraphEnd, 0};
      if (wrap) {
        // The longest run of whole words that fits; a first word that does
        // not fit stands alone. Blanks at the break belong to neither line.
        int32_t used = 0;
        size_t i = start;
        size_t lastFit = start;
        bool anyWord = false;
        while (i < paragraphEnd) {
          // A word is its leading blanks plus the non-blanks after them, so the blanks before a
          // word count toward its width.
          size_t wordEnd = i;
          while (wordEnd < paragraphEnd && IsBlank(codes[wordEnd])) ++wordEnd;
          while (wordEnd < paragraphEnd && !IsBlank(codes[wordEnd])) ++wordEnd;
          int32_t wordWidth = Width(font, codes, i, wordEnd);
          // The first word is always taken, even when it is too wide; this guarantees each pass
          // moves forward.
          if (anyWord && used + wordWidth > width) break;
          used += wordWidth;
          lastFit = wordEnd;
          anyWord = true;
          i = wordEnd;
          // Only a lone first word can get here too wide, and nothing more is added after it.
          if (used > width) break;
        }
        // Example: width 50, with "ab" 20 px and " cd" and " ef" 25 px each. Taking "ab" and " cd"
        // uses 45, and " ef" would reach 70, so the line is "ab cd" and the next starts at "ef".
        line.end = lastFit;
        size_t next = lastFit;
        while (next < paragraphEnd && IsBlank(codes[next])) ++next;
        size_t trimmed = line.end;
        // Trailing blanks are cut only when more text follows in the paragraph.
        while (trimmed > line.begin && IsBlank(codes[trimmed - 1]) && next < paragraphEnd) {
          --trimmed;
        }
        line.end = trimmed;
        start = next;
      } else {
        start = paragraphEnd;
      }
      // The width is recomputed after trimming.
      line.width = Width(font, codes, line.begin, line.end);
      lines.push_back(line);
    } while (start < paragraphEnd);
    if (paragraphEnd >= n) break;
    // A carriage return and line feed together end one line.
    paragraph = paragraphEnd + 1;
    // "a\r\nb" gives two lines, while "a\n\rb" gives three.
    if (codes[paragraphEnd] == '\r' && paragraph < n && codes[paragraph] == '\n') ++paragraph;
  }
  return lines;
}

// --- Rendering --------------------------------------------------------------

// A line's coverage, ready to blend: origin is the buffer's top-left in the
// target's coordinates.
struct Coverage {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // width × height bytes, in rows of width.
  std::vector<uint8_t> pixels;
};

// Called with the lock held. Renders the characters [begin, end) with the
// line's top-left at (x, y); only the pixels inside bounds are kept.
Coverage RenderLine(Font* font, const Characters& characters, size_t begin, size_t end, int32_t x,
                    int32_t y, const Rect& bounds) {
  Coverage coverage;
  const std::vector<char32_t>& codes = characters.codes;
  int32_t baseline = y + font->metrics.ascent;
  // The ink can reach beyond the line's cell (slanted tails, accents above
  // capitals), so the buffer spans every glyph's bitmap as well.
  Rect ink{x, y, x, y + font->metrics.height};
  // The first pass only measures the ink, so that the buffer can be sized before anything is
  // plotted.
  int32_t pen = x;
  for (size_t i = begin; i < end; ++i) {
    const Glyph& glyph = LoadGlyph(font, codes[i]);
    if (glyph.width > 0 && glyph.height > 0) {
      ink.left = std::min(ink.left, pen + glyph.left);
      ink.right = std::max(ink.right, pen + glyph.left + glyph.width);
      ink.top = std::min(ink.top, baseline - glyph.top);
      ink.bottom = std::max(ink.bottom, baseline - glyph.top + glyph.height);
    }
    pen += glyph.advance;
  }
  // Reaching the final pen covers trailing spaces and the whole span of an underline.
  ink.right = std::max(ink.right, pen);
  Rect area = IntersectRectangles(ink, bounds);
  // A fully clipped line yields coverage with no pixels, which Paint skips.
  if (IsRectangleEmpty(area)) return coverage;
  coverage.x = area.left;
  coverage.y = area.top;
  coverage.width = area.Width();
  coverage.height = area.Height();
  coverage.pixels.assign(static_cast<size_t>(coverage.width) * coverage.height, 0);
  // Pixels outside the area are ignored. Overlapping glyphs keep the larger value rather than a
  // sum, so no value passes 255.
  auto plot = [&](int32_t px, int32_t py, uint8_t value) {
    if (px < area.left || px >= area.right || py < area.top || py >= area.bottom) return;
    uint8_t& target =
        coverage.pixels[static_cast<size_t>(py - area.top) * coverage.width + (px - area.left)];
    target = std::max(target, value);
  };
  auto underline = [&](int32_t from, int32_t to) {
    int32_t top = baseline + font->underlineOffset;
    for (int32_t row = top; row < top + font->underlineThickness; ++row) {
      for (int32_t column = from; column < to; ++column) plot(column, row, 255);
    }
  };
  pen = x;
  for (size_t i = begin; i < end; ++i) {
    const Glyph& glyph = LoadGlyph(font, codes[i]);
    for (int32_t row = 0; row < glyph.height; ++row) {
      for (int32_t column = 0; column < glyph.width; ++column) {
        uint8_t value = glyph.coverage[static_cast<size_t>(row) * glyph.width + column];
        if (value) plot(pen + glyph.left + column, baseline - glyph.top + row, value);
      }
    }
    // An access-key mark underlines just that character's advance.
    if (!characters.marked.empty() && characters.marked[i]) underline(pen, pen + glyph.advance);
    pen += glyph.advance;
  }
  if (font->description.underline) underline(x, pen);
  return coverage;
}

// Clips nothing. The halved limits keep Width() in range: 1073741823 - (-1073741824) = INT32_MAX.
const Rect kEverywhere{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};

// --- Making and finding fonts -----------------------------------------------

// Called with the lock held.
bool IsLive(const Font* font) {
  // A null set means no font has been made yet.
  return gLiveFonts && gLiveFonts->count(font) != 0;
}

Font* MakeFont(const FontDescription& description, bool stock);

// Makes the stock font under the lock on the first call and returns the same pointer after that.
// If making fails, the slot stays null and the next call tries again.
Font* StockFont(Font** slot, const FontDescription& description) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!*slot) *slot = MakeFont(description, true);
  return *slot;
}

// Called with the lock held. The font a context draws with; a font deleted
// while selected is traced and replaced by the system font.
Font* FontOf(const DeviceContext* dc, const char* operation);

Font* gDefaultGuiFont = nullptr;
// FontOf's fallback fills this slot too, so both paths share one system font.
Font* gSystemFont = nullptr;

FontDescription DefaultGuiDescription() {
  FontDescription description;
  // A negative size means pixels.
  description.size = -kDefaultGuiPixelHeight;
  description.face = kDefaultFace;
  return description;
}

FontDescription SystemDescription() {
  FontDescription description;
  description.size = -kSystemPixelHeight;
  description.weight = kFontWeightBold;
  description.face = kDefaultFace;
  return description;
}

Font* MakeFont(const FontDescription& description, bool stock) {
  // Points become pixels at 96 per inch, truncating; negative sizes are
  // pixels already.
  int64_t pixels = description.size < 0   ? -static_cast<int64_t>(description.size)
                   : description.size > 0 ? int64_t{kScreenPixelsPerInch} * description.size / 72
                                          : kDefaultGuiPixelHeight;
  // Examples: 12 points gives 96 × 12 / 72 = 16 px, 10 points gives 13 (13.3 truncated), -13 gives
  // 13, and 0 gives 11. The 64-bit width keeps the negation of the lowest size from overflowing.
  if (pixels > kLargestPixelHeight) {
    Trace("CreateFont called with a size beyond 1024 pixels\n");
    return nullptr;
  }
  auto font = std::make_unique<Font>();
  font->description = description;
  font->stock = stock;
  font->pixelHeight = static_cast<int32_t>(std::max<int64_t>(pixels, 1));
  std::string face = description.face;
  // The suffix length without its NUL; the match is case-sensitive.
  size_t suffix = sizeof kEsperantoSuffix - 1;
  if (face.size() >= suffix && face.compare(face.size() - suffix, suffix, kEsperantoSuffix) == 0) {
    font->esperanto = true;
    face.resize(face.size() - suffix);
  }
  // Trimming follows suffix removal, so "Mono  Eo" is looked up as "Mono".
  face = Trimmed(face);
  if (face.empty()) face = kDefaultFace;
  // A weight of 600 or more counts as bold.
  if (!ChooseFace(font.get(), face, description.weight >= 600, description.italic)) {
    Trace("CreateFont found no DejaVu font file\n");
    return nullptr;
  }
  // On failure the unique_ptr frees the Font, but the faces it opened stay cached.
  if (!SizeFont(font.get())) {
    Trace("CreateFont could not size the face\n");
    return nullptr;
  }
  // A font is registered as live only once it is fully made.
  if (!gLiveFonts) gLiveFonts = new std::unordered_set<const Font*>();
  gLiveFonts->insert(font.get());
  return font.release();
}

Font* FontOf(const DeviceContext* dc, const char* operation) {
  Font* font = GetSelectedFont(dc);
  // The selected pointer may already be deleted, so it is checked against the live set before
  // being used.
  if (font && !IsLive(font)) {
    char line[160];
    std::snprintf(line, sizeof line, "%s called with a deleted font (0x%08lX) selected\n",
                  operation, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(font)));
    Trace(line);
    font = nullptr;
  }
  // With nothing usable selected the system font is made here on demand; this can be null if it
  // cannot be made, which callers check.
  if (!font) {
    if (!gSystemFont) gSystemFont = MakeFont(SystemDescription(), true);
    font = gSystemFont;
  }
  return font;
}

// --- Measuring and drawing --------------------------------------------------

template <typename Unit>
bool MeasureLine(Font* font, const Unit* text, int32_t count, TextExtent* extent) {
  // Prefixes are not applied, so "&" counts toward the width. The height is one line even if the
  // text holds line feeds.
  Characters characters;
  if (!extent || !Decode(font, text, count, &characters)) {
    Trace("GetTextExtent called without text or extent\n");
    return false;
  }
  extent->width = Width(font, characters.codes, 0, characters.codes.size());
  extent->height = font->metrics.height;
  return true;
}

template <typename Unit>
bool MeasureWithFont(const Font* font, const Unit* text, int32_t count, TextExtent* extent) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!IsLive(font)) {
    TraceWithAddress("GetTextExtent called on invalid font (0x%08lX)\n", font);
    return false;
  }
  // const_cast is needed because measuring fills the font's glyph cache.
  return MeasureLine(const_cast<Font*>(font), text, count, extent);
}

template <typename Unit>
bool MeasureWithContext(const DeviceContext* dc, const Unit* text, int32_t count,
                        TextExtent* extent) {
  // The context is checked before the lock is taken.
  if (!dc) {
    Trace("GetTextExtent called without a device context\n");
    return false;
  }
  std::lock_guard<std::mutex> hold(gLock);
  Font* font = FontOf(dc, "GetTextExtent");
  return font && MeasureLine(font, text, count, extent);
}

// Fills the opaque background and blends the coverage: outside the lock,
// since the device context has rules of its own.
void Paint(DeviceContext* dc, const std::vector<Rect>& backgrounds,
           const std::vector<Coverage>& coverages) {
  // The background is filled only in opaque mode, and rectangles with no area are skipped.
  if (GetBackgroundMode(dc) == kBackgroundOpaque) {
    Color background = GetBackgroundColor(dc);
    for (const Rect& rect : backgrounds) {
      if (rect.Width() > 0 && rect.Height() > 0) FillRectangle(dc, rect, background);
    }
  }
  Color color = GetTextColor(dc);
  for (const Coverage& coverage : coverages) {
    if (coverage.pixels.empty()) continue;
    // The stride equals the width: coverage rows are packed.
    DrawCoverage(dc, coverage.x, coverage.y, coverage.pixels.data(), coverage.width,
                 coverage.height, coverage.width, color);
  }
}

template <typename Unit>
bool DrawLineAt(DeviceContext* dc, int32_t x, int32_t y, const Unit* text, int32_t count,
                const Rect* clip) {
  if (!dc) {
    Trace("DrawTextAt called without a device context\n");
    return false;
  }
  std::vector<Rect> backgrounds;
  std::vector<Coverage> coverages;
  {
    std::lock_guard<std::mutex> hold(gLock);
    Font* font = FontOf(dc, "DrawTextAt");
    if (!font) return false;
    Characters characters;
    if (!Decode(font, text, count, &characters)) {
      Trace("DrawTextAt called without text\n");
      return false;
    }
    Rect bounds = clip ? *clip : kEverywhere;
    int32_t width = Width(font, characters.codes, 0, characters.codes.size());
    // The background covers the line's cell clipped to bounds; ink that reaches outside the cell
    // has no background behind it.
    backgrounds.push_back(IntersectRectangles({x, y, x + width, y + font->metrics.height}, bounds));
    // DrawTextAt applies no prefixes, so "&" is drawn as it is.
    coverages.push_back(RenderLine(font, characters, 0, characters.codes.size(), x, y, bounds));
  }
  Paint(dc, backgrounds, coverages);
  return true;
}

// Called with the lock held. Lays the text out in the rectangle; with
// coverages, renders each line too. Answers the text's height.
int32_t Format(Font* font, Characters* characters, Rect* rect, uint32_t flags,
               std::vector<Rect>* backgrounds, std::vector<Coverage>* coverages) {
  // Prefixes are removed before breaking, so widths match what is drawn.
  if (!(flags & kTextNoPrefix)) ApplyPrefixes(characters);
  // The rectangle's width is the width for word breaking.
  std::vector<Line> lines = BreakLines(font, characters->codes, rect->Width(), flags);
  int32_t lineHeight = font->metrics.height;
  int32_t total = lineHeight * static_cast<int32_t>(lines.size());
  // Only the right and bottom change, and nothing is rendered. Example: 3 lines at 15 px give a
  // bottom at top + 45.
  if (flags & kTextCalculateRectangle) {
    int32_t widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  int32_t y = rect->top;
  // Vertical placement applies only to single lines; multiline text always starts at the top.
  if (flags & kTextSingleLine) {
    if (flags & kTextVerticalCenter) {
      // Example: a rectangle 40 tall with a 15 px line gives y = top + 12.
      y = rect->top + (rect->Height() - lineHeight) / 2;
    } else if (flags & kTextBottom) {
      y = rect->bottom - lineHeight;
    }
  }
  // With kTextNoClip, text may be drawn outside the rectangle.
  Rect bounds = (flags & kTextNoClip) ? kEverywhere : *rect;
  for (const Line& line : lines) {
    int32_t x = rect->left;
    if (flags & kTextRight) {
      // Right alignment wins over centring when both flags are set.
      x = rect->right - line.width;
    } else if (flags & kTextCenter) {
      x = rect->left + (rect->Width() - line.width) / 2;
    }
    backgrounds->push_back(IntersectRectangles({x, y, x + line.width, y + lineHeight}, bounds));
    coverages->push_back(RenderLine(font, *characters, line.begin, line.end, x, y, bounds));
    y += lineHeight;
  }
  // Placed vertically, the answer is where the text ends below the top.
  if ((flags & kTextSingleLine) && (flags & (kTextVerticalCenter | kTextBottom))) {
    return y - rect->top;
  }
  return total;
}

template <typename Unit>
int32_t DrawFormatted(DeviceContext* dc, const Unit* text, int32_t count, Rect* rect,
                      uint32_t flags) {
  // Failures answer 0, while empty text answers one line's height.
  if (!dc || !rect) {
    Trace("DrawText called without a device context or rectangle\n");
    return 0;
  }
  std::vector<Rect> backgrounds;
  std::vector<Coverage> coverages;
  int32_t height = 0;
  {
    std::lock_guard<std::mutex> hold(gLock);
    Font* font = FontOf(dc, "DrawText");
    if (!font) return 0;
    Characters characters;
    if (!Decode(font, text, count, &characters)) {
      Trace("DrawText called without text\n");
      return 0;
    }
    // Format changes the rectangle only in calculate mode.
    height = Format(font, &characters, rect, flags, &backgrounds, &coverages);
  }
  Paint(dc, backgrounds, coverages);
  return height;
}

template <typename Unit>
int32_t CalculateWithFont(const Font* font, const Unit* text, int32_t count, Rect* rect,
                          uint32_t flags) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!IsLive(font)) {
    TraceWithAddress("CalculateTextRectangle called on invalid font (0x%08lX)\n", font);
    return 0;
  }
  Characters characters;
  if (!rect || !Decode(font, text, count, &characters)) {
    Trace("CalculateTextRectangle called without text or rectangle\n");
    return 0;
  }
  std::vector<Rect> backgrounds;
  std::vector<Coverage> coverages;
  // Calculate mode is forced, so nothing is rendered and the two vectors are only sinks.
  return Format(const_cast<Font*>(font), &characters, rect, flags | kTextCalculateRectangle,
                &backgrounds, &coverages);
}

}  // namespace

// --- The operations of font.h -----------------------------------------------

Font* CreateFont(const FontDescription& description) {
  // Can return null for a size beyond the limit, a missing face, or a face that cannot be sized.
  std::lock_guard<std::mutex> hold(gLock);
  return MakeFont(description, false);
}

bool DeleteFont(Font* font) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!IsLive(font)) {
    TraceWithAddress("DeleteFont called on invalid font (0x%08lX)\n", font);
    return false;
  }
  // A stock font reports success and stays live, so pointers to it remain valid.
  if (font->stock) return true;
  // Removed from the live set before deletion, so later calls with this pointer are refused. A
  // context still selecting it draws with the system font.
  gLiveFonts->erase(font);
  // Only the font's own size is freed; the shared face stays cached for other fonts.
  if (font->size) FT_Done_Size(font->size);
  delete font;
  return true;
}

bool GetFontDescription(const Font* font, FontDescription* description) {
  std::lock_guard<std::mutex> hold(gLock);
  // A null description draws the same trace as an invalid font.
  if (!IsLive(font) || !description) {
    TraceWithAddress("GetFontDescription called on invalid font (0x%08lX)\n", font);
    return false;
  }
  *description = font->description;
  return true;
}

Font* GetDefaultGuiFont() {
  return StockFont(&gDefaultGuiFont, DefaultGuiDescription());
}

Font* GetSystemFont() {
  return StockFont(&gSystemFont, SystemDescription());
}

bool GetFontMetrics(const Font* font, FontMetrics* metrics) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!IsLive(font) || !metrics) {
    TraceWithAddress("GetFontMetrics called on invalid font (0x%08lX)\n", font);
    return false;
  }
  *metrics = font->metrics;
  return true;
}

// Reports the metrics of the selected font, or of the system font when nothing usable is selected.
bool GetFontMetrics(const DeviceContext* dc, FontMetrics* metrics) {
  if (!dc || !metrics) {
    Trace("GetFontMetrics called without a device context or metrics\n");
    return false;
  }
  std::lock_guard<std::mutex> hold(gLock);
  Font* font = FontOf(dc, "GetFontMetrics");
  if (!font) return false;
  *metrics = font->metrics;
  return true;
}

// 8-bit text decodes byte by byte through Windows-1252, or ISO 8859-3 for Esperanto fonts; UTF-16
// goes through ReadUtf16.
bool GetTextExtent(const Font* font, const char* text, int32_t count, TextExtent* extent) {
  return MeasureWithFont(font, text, count, extent);
}
bool GetTextExtent(const Font* font, const char16_t* text, int32_t count, TextExtent* extent) {
  return MeasureWithFont(font, text, count, extent);
}
bool GetTextExtent(const DeviceContext* dc, const char* text, int32_t count, TextExtent* extent) {
  return MeasureWithContext(dc, text, count, extent);
}
bool GetTextExtent(const DeviceContext* dc, const char16_t* text, int32_t count,
                   TextExtent* extent) {
  return MeasureWithContext(dc, text, count, extent);
}

// A null clip draws without clipping.
bool DrawTextAt(DeviceContext* dc, int32_t x, int32_t y, const char* text, int32_t count,
                const Rect* clip) {
  return DrawLineAt(dc, x, y, text, count, clip);
}
bool DrawTextAt(DeviceContext* dc, int32_t x, int32_t y, const char16_t* text, int32_t count,
                const Rect* clip) {
  return DrawLineAt(dc, x, y, text, count, clip);
}

// Answers the text's height; with kTextCalculateRectangle the rectangle is resized instead of
// drawn.
int32_t DrawText(DeviceContext* dc, const char* text, int32_t count, Rect* rect, uint32_t flags) {
  return DrawFormatted(dc, text, count, rect, flags);
}
int32_t DrawText(DeviceContext* dc, const char16_t* text, int32_t count, Rect* rect,
                 uint32_t flags) {
  return DrawFormatted(dc, text, count, rect, flags);
}

// Sizes the rectangle for the text without drawing it and answers the height, or 0 on failure.
int32_t CalculateTextRectangle(const Font* font, const char* text, int32_t count, Rect* rect,
                               uint32_t flags) {
  return CalculateWithFont(font, text, count, rect, flags);
}
int32_t CalculateTextRectangle(const Font* font, const char16_t* text, int32_t count, Rect* rect,
                               uint32_t flags) {
  return CalculateWithFont(font, text, count, rect, flags);
}
