#pragma once
// Text encodings the platform meets: the desktop's 8-bit code page
// (Windows-1252), the ISO 8859-3 page of the Esperanto fonts, UTF-16 (the
// system's wide text) and UTF-8 (host file names, the registry database);
// and the letter-case folds of the names the layer compares without case.
// None of these fails: what cannot be carried over is replaced, as each
// function says.

#include <cstdint>
#include <string>
#include <string_view>

// --- One byte or character ---------------------------------------------------

// Windows-1252 differs from Latin-1 only at 0x80-0x9F. Its five unassigned
// bytes there widen to the control character of the same value, so every
// byte survives a round trip.
char16_t Windows1252ToUnit(char byte);

// The byte for a UTF-16 unit, or false when the page lacks the character.
bool UnitToWindows1252(char16_t unit, char* byte);

// ISO 8859-3 differs from Latin-1 from 0xA0 on; its seven unassigned bytes
// keep their Latin-1 meaning.
char16_t Iso8859_3ToUnit(char byte);

// --- Whole texts -------------------------------------------------------------

std::u16string Windows1252ToUtf16(std::string_view text);

// The layer's 8-bit calls take Windows-1252 text, the code page of the
// setup's text, and keep it as UTF-16; a null text is the empty one. The
// UTF-16 form copies, so that code written for both widths calls one name.
std::u16string Widen(const char* text);
std::u16string Widen(const char16_t* text);

// One byte per character: a character the page lacks, a surrogate pair or a
// lone surrogate becomes `replacement`.
std::string Utf16ToWindows1252(std::u16string_view text, char replacement = '?');

// What UTF-8 output does with a surrogate that has no partner. Replace gives
// U+FFFD, which is what names shown or stored on the host want; Keep encodes
// the unit as it stands (three bytes), so that distinct names stay distinct.
enum class LoneSurrogate { kReplace, kKeep };

std::string Utf16ToUtf8(std::u16string_view text,
                        LoneSurrogate loneSurrogate = LoneSurrogate::kReplace);

// Writes the UTF-8 form of one code (at most U+10FFFF; a surrogate is
// written as it stands) and answers the bytes written, 1 to 4. For callers
// that fill a buffer of their own.
size_t EncodeUtf8(char32_t code, char* out);

// Malformed UTF-8 (a bad lead byte, a missing continuation byte, an encoded
// surrogate, a code above U+10FFFF) gives U+FFFD for each bad sequence.
std::u16string Utf8ToUtf16(std::string_view text);

// The character at *position, a surrogate pair read as one; *position moves
// past it. A lone surrogate is returned as it stands.
char32_t ReadUtf16(std::u16string_view text, size_t* position);

inline bool IsSurrogate(char32_t code) {
  return code >= 0xD800 && code < 0xE000;
}

// --- Letter case -------------------------------------------------------------

// Registry names, drive paths, module, font and resource names and the
// strings' case-blind comparisons fold A-Z only: every other unit stays as it
// is, so a name never changes meaning with a code page.
template <class Unit>
constexpr Unit FoldAsciiCase(Unit unit) {
  return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit + ('a' - 'A')) : unit;
}

// 8-bit names compared with A-Z folded: the whole text, and its end.
inline bool EqualWithoutAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  return true;
}
inline bool EndsWithoutAsciiCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         EqualWithoutAsciiCase(text.substr(text.size() - ending.size()), ending);
}

// Window class names fold the capitals of Latin-1 too: U+00C0 to U+00DE,
// except the multiplication sign U+00D7.
template <class Unit>
constexpr Unit FoldLatin1Case(Unit unit) {
  static_assert(sizeof(Unit) >= 2, "Latin-1 capitals need a wide unit");
  if (unit >= Unit(0xC0) && unit <= Unit(0xDE) && unit != Unit(0xD7)) {
    return static_cast<Unit>(unit + 0x20);
  }
  return FoldAsciiCase(unit);
}
