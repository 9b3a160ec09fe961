/*
 * Fixes the text conversions between 8-bit code pages, UTF-16 and UTF-8 unit by unit. Windows-1252
 * must round-trip all 256 bytes and refuse units the page cannot hold. The string converters must
 * replace what they cannot encode, including unpaired surrogates and malformed UTF-8, without
 * losing neighbouring characters. Case folding, Widen's handling of null pointers and the byte
 * counts of the UTF-8 encoder at each length boundary are also pinned here.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EncodingTest, Windows1252EveryByteSurvivesARoundTrip) {
  for (int value = 0; value < 256; ++value) {
    char byte = static_cast<char>(value);
    char16_t unit = Windows1252ToUnit(byte);
    char back = 0;
    // Undefined positions such as 0x81 pass through as the unit of the same value, so the reverse
    // mapping must accept them too.
    ASSERT_TRUE(UnitToWindows1252(unit, &back)) << value;
    EXPECT_EQ(back, byte) << value;
  }
}

TEST(EncodingTest, Windows1252ByteTable) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  };
  const Case cases[] = {
      {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160},
      {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Windows1252ToUnit(static_cast<char>(c.byte)), c.unit) << int(c.byte);
  }
  char byte = 0;
  // A unit whose value fits in a byte is still refused when the page has put another character at
  // that position.
  EXPECT_FALSE(UnitToWindows1252(0x0080, &byte));  // the page puts the euro there
  EXPECT_FALSE(UnitToWindows1252(0x0108, &byte));
  EXPECT_FALSE(UnitToWindows1252(0xD800, &byte));
}

TEST(EncodingTest, Iso8859_3Bytes) {
  EXPECT_EQ(Iso8859_3ToUnit('\x41'), u'A');
  EXPECT_EQ(Iso8859_3ToUnit('\x85'), 0x0085);  // no characters below 0xA0
  EXPECT_EQ(Iso8859_3ToUnit('\xC6'), 0x0108);
  EXPECT_EQ(Iso8859_3ToUnit('\xFD'), 0x016D);
  EXPECT_EQ(Iso8859_3ToUnit('\xA5'), 0x00A5);  // unassigned: Latin-1
  EXPECT_EQ(Iso8859_3ToUnit('\xFF'), 0x02D9);
}

TEST(EncodingTest, Utf16ToWindows1252ReplacesWhatThePageLacks) {
  EXPECT_EQ(Utf16ToWindows1252(u"a\u20ACb"),
            "a\x80"
            "b");
  // A pair is one character; a lone surrogate does not swallow its neighbour.
  EXPECT_EQ(Utf16ToWindows1252(u"x\U0001F600y"), "x?y");
  EXPECT_EQ(Utf16ToWindows1252(std::u16string{u'x', 0xD800, u'y'}), "x?y");
  EXPECT_EQ(Utf16ToWindows1252(std::u16string{u'x', 0xDC00, u'y'}), "x?y");
  // The second argument replaces the default '?' as the substitute for units the page lacks.
  EXPECT_EQ(Utf16ToWindows1252(u"\u0108", '_'), "_");
  // The explicit length keeps the embedded NUL, so the conversion runs over the string's size
  // instead of stopping at the first zero byte.
  EXPECT_EQ(Windows1252ToUtf16(std::string("\x80\0z", 3)), (std::u16string{0x20AC, 0, u'z'}));
}

TEST(EncodingTest, Utf16ToUtf8) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const std::u16string lone = {u'a', 0xD83D, u'b', 0xDE00};
  // By default each unpaired surrogate becomes U+FFFD in its three-byte form. Here the high one is
  // followed by 'b', and the low one has no high before it, so both count as unpaired.
  EXPECT_EQ(Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // kKeep writes each lone surrogate's own value with the three-byte pattern instead. The decoder
  // below turns such bytes back into U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(lone, LoneSurrogate::kKeep),
            "a\xED\xA0\xBD"
            "b\xED\xB8\x80");
  const std::u16string trailingHigh = {u'a', 0xD83D};
  // A high surrogate cut off by the end of input is treated as unpaired rather than left pending.
  EXPECT_EQ(Utf16ToUtf8(trailingHigh), "a\xEF\xBF\xBD");
}

TEST(EncodingTest, EncodeUtf8WritesOneToFourBytesAtTheBoundaries) {
  struct Case {
    char32_t code;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    char out[4] = {'x', 'x', 'x', 'x'};
    // EncodeUtf8 returns how many of the four bytes it filled. Only those bytes are compared, and
    // 0xD800 is encoded like any other three-byte value.
    size_t written = EncodeUtf8(c.code, out);
    EXPECT_EQ(std::string(out, written), c.bytes) << static_cast<uint32_t>(c.code);
  }
}

TEST(EncodingTest, CaseFoldsTouchOnlyTheirCapitals) {
  struct Case {
    char16_t unit;
    char16_t ascii;
    char16_t latin1;
  };
  const Case cases[] = {
      {u'A', u'a', u'a'}, {u'Z', u'z', u'z'}, {u'@', u'@', u'@'},       {u'[', u'[', u'['},
      {u'a', u'a', u'a'}, {0xC0, 0xC0, 0xE0}, {0xDE, 0xDE, 0xFE},       {0xD7, 0xD7, 0xD7},
      {0xDF, 0xDF, 0xDF}, {0xBF, 0xBF, 0xBF}, {0x0108, 0x0108, 0x0108},
  };
  for (const Case& c : cases) {
    // FoldAsciiCase lowers only A to Z. FoldLatin1Case also lowers 0xC0 and 0xDE by 0x20, but
    // leaves 0xD7, 0xDF, 0xBF and 0x0108 alone.
    EXPECT_EQ(FoldAsciiCase(c.unit), c.ascii) << static_cast<int>(c.unit);
    EXPECT_EQ(FoldLatin1Case(c.unit), c.latin1) << static_cast<int>(c.unit);
  }
  // 8-bit text: bytes above 0x7F are negative chars and stay as they are.
  EXPECT_EQ(FoldAsciiCase('Q'), 'q');
  EXPECT_EQ(FoldAsciiCase('\xC0'), '\xC0');
}

TEST(EncodingTest, WidenReadsWindows1252AndTakesNull) {
  EXPECT_EQ(Widen("a\x80\xE9"), u"a\u20AC\u00E9");
  // Each overload turns a null pointer into an empty string. The char16_t overload copies units
  // unchanged.
  EXPECT_EQ(Widen(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(Widen(u"\u0108"), u"\u0108");
  EXPECT_EQ(Widen(static_cast<const char16_t*>(nullptr)), u"");
}

TEST(EncodingTest, Utf8ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xFF"
       "a",
       u"\uFFFD"
       "a"},  // bad lead byte
      {"\xC3"
       "a",
       u"\uFFFD"
       "a"},                            // cut short: 'a' is kept
      {"\xE2\x82", u"\uFFFD"},          // cut short by the end
      {"\xED\xA0\x80", u"\uFFFD"},      // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
      {"\x80\x80", u"\uFFFD\uFFFD"},    // stray continuation bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(EncodingTest, Utf8RoundTripOfEveryPlane) {
  for (char32_t code : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::u16string wide;
    // Code points from 0x10000 upward are split into a pair. For 0x10FFFF, 0xFFFFF >> 10 is 0x3FF,
    // giving 0xDBFF, and 0xFFFFF & 0x3FF is 0x3FF, giving 0xDFFF.
    if (code >= 0x10000) {
      wide = {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
              static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
    } else {
      wide = {static_cast<char16_t>(code)};
    }
    // The values sit on each UTF-8 length boundary, so every byte count is round-tripped through
    // both converters.
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(wide)), wide) << static_cast<uint32_t>(code);
  }
}

}  // namespace
