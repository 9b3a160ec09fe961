// The resource compiler's script reader and blob writer. Contents: style
// words; tokens (UTF-8 text, numbers, words); lines; records and dialogs; the
// script, block by block; pictures and string blocks; building the blob in
// its three phases; the entry points.

#include "tools/rescomp/rescomp_script.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/resource.h"

using namespace resource_format;

namespace {

// --- Style words ------------------------------------------------------------

// Style words: the numbers are those of the window system the templates were
// first written for, so templates keep their meaning; the words are ours.
struct StyleWord {
  // The spelling a script writes after style or extended-style; it is compared exactly, case
  // included, and Flags checks every row of the table for it.
  const char* word;
  // Bits OR-ed into the flags. Several words share a value (group and minimize-box both give
  // 0x00020000), and the low words mean different things for different control kinds, so nothing
  // checks that a word suits the control it is used on.
  uint32_t value;
};
// Values may overlap one another: caption, 0x00C00000, is border 0x00800000 together with
// dialog-frame 0x00400000, so writing caption | border sets the same bits as caption alone.
constexpr StyleWord kStyleWords[] = {
    // Windows.
    {"popup", 0x80000000u},
    {"child", 0x40000000u},
    {"minimized", 0x20000000u},
    {"visible", 0x10000000u},
    {"disabled", 0x08000000u},
    {"clip-siblings", 0x04000000u},
    {"clip-children", 0x02000000u},
    {"caption", 0x00C00000u},
    {"border", 0x00800000u},
    {"dialog-frame", 0x00400000u},
    {"vertical-scroll", 0x00200000u},
    {"horizontal-scroll", 0x00100000u},
    {"system-menu", 0x00080000u},
    {"sizing-border", 0x00040000u},
    {"group", 0x00020000u},
    {"minimize-box", 0x00020000u},
    {"tab-stop", 0x00010000u},
    {"maximize-box", 0x00010000u},
    // Dialogs.
    {"modal-frame", 0x00000080u},
    {"centre-dialog", 0x00000800u},
    // Buttons: the type is the low 4 bits.
    {"push-button", 0},
    {"default-push-button", 1},
    {"check-box", 2},
    {"auto-check-box", 3},
    {"radio-button", 4},
    {"three-state", 5},
    {"auto-three-state", 6},
    {"group-box", 7},
    {"auto-radio-button", 9},
    // Static texts.
    {"left", 0},
    {"centre", 1},
    {"right", 2},
    {"no-prefix", 0x80},
    // Scroll bars.
    {"vertical", 1},
    // Edit fields.
    {"multi-line", 0x0004},
    {"auto-horizontal-scroll", 0x0080},
    {"read-only", 0x0800},
    // List and combo boxes.
    {"notify", 0x0001},
    {"drop-down", 0x0002},
    {"drop-down-list", 0x0003},
};

// --- Tokens -----------------------------------------------------------------

enum class TokenKind { Word, Number, Text, Bar };
// One item of a line. A Word is a letter followed by letters, digits or hyphens, and a Bar is the
// '|' that joins style terms.
struct Token {
  TokenKind kind;
  std::string text;  // word, or the UTF-8 bytes of a text (escapes resolved)
  // Set only for Number tokens: the value with its sign applied. The text field keeps the digits
  // as written so that error messages can quote them.
  int64_t number = 0;
};

// Thrown by every check in the reader and the builder. The two entry points catch it and turn it
// into "line N: message".
class Failure {
 public:
  Failure(int32_t line, std::string message) : line(line), message(std::move(message)) {}
  int32_t line;
  std::string message;
};

// Encodes one code point as 1 to 4 UTF-8 bytes. Callers pass only values already checked to be at
// most 0x10FFFF and not surrogates. Example: 0x109 gives 0xC0|4 = 0xC4, then 0x80|9 = 0x89.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decodes one UTF-8 character at text[i]; throws on malformed input, since a
// script with broken text must not produce garbled resources.
uint32_t DecodeUtf8(std::string_view text, size_t* i, int32_t line) {
  // The lead byte's high bits give the count of continuation bytes: 0xxxxxxx none, 110xxxxx one,
  // 1110xxxx two, 11110xxx three. A stray continuation byte, or any byte from 0xF8 up, is refused.
  unsigned char lead = static_cast<unsigned char>(text[*i]);
  int extra = lead < 0x80             ? 0
              : (lead & 0xE0) == 0xC0 ? 1
              : (lead & 0xF0) == 0xE0 ? 2
              : (lead & 0xF8) == 0xF0 ? 3
                                      : -1;
  if (extra < 0) throw Failure(line, "malformed UTF-8 text");
  // Keeps only the payload bits of the lead byte: 0x3F >> 1 = 0x1F for two-byte forms, 0x0F for
  // three and 0x07 for four.
  uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  // The continuation bytes sit at indices *i+1 to *i+extra, so *i+extra must be below the size;
  // the test uses >= for that reason.
  if (*i + static_cast<size_t>(extra) >= text.size()) throw Failure(line, "malformed UTF-8 text");
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = static_cast<unsigned char>(text[*i + k]);
    if ((next & 0xC0) != 0x80) throw Failure(line, "malformed UTF-8 text");
    code = (code << 6) | (next & 0x3F);
  }
  // Refuses overlong forms, values above 0x10FFFF and surrogate halves. Example: C0 80 decodes to
  // 0, which is below 0x80, the least value a two-byte form may carry.
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    throw Failure(line, "malformed UTF-8 text");
  *i += static_cast<size_t>(extra) + 1;
  return code;
}

// Turns UTF-8 into UTF-16 one code point at a time. Each code point is validated again here,
// because texts reach this function already joined from several tokens.
std::u16string ToUtf16(std::string_view utf8, int32_t line) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t code = DecodeUtf8(utf8, &i, line);
    // A NUL would end the text early for every reader.
    if (code == 0) throw Failure(line, "text holds a NUL character");
    // Example: 0x1F600 - 0x10000 = 0xF600; the high unit is 0xD800|0x3D = 0xD83D and the low unit
    // is 0xDC00|0x200 = 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

// Reads exactly count hex digits, in either case, starting at line[*i], and leaves *i just past
// them. Example: "00e9" gives 0xE9; "e9" followed by a quote fails.
uint32_t HexDigits(std::string_view line, size_t* i, int count, int32_t lineNumber) {
  uint32_t value = 0;
  for (int k = 0; k < count; ++k, ++*i) {
    if (*i >= line.size()) throw Failure(lineNumber, "escape needs hexadecimal digits");
    char c = line[*i];
    uint32_t digit = c >= '0' && c <= '9'   ? c - '0'
                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : 16;
    if (digit == 16) throw Failure(lineNumber, "escape needs hexadecimal digits");
    value = value * 16 + digit;
  }
  return value;
}

// Spaces, tabs and carriage returns only separate tokens. A '#' outside quotes ends the line as a
// comment, and any other character that starts no token fails with its line number.
std::vector<Token> Tokenise(std::string_view line, int32_t lineNumber) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '|') {
      tokens.push_back({TokenKind::Bar, "|"});
      ++i;
    } else if (c == '"') {
      Token token{TokenKind::Text, ""};
      ++i;
      for (;;) {
        if (i >= line.size()) throw Failure(lineNumber, "text without its closing quote");
        char d = line[i];
        if (d == '"') {
          ++i;
          break;
        }
        // Plain bytes are copied as they stand, but only once DecodeUtf8 has accepted one whole
        // character, so invalid UTF-8 inside quotes fails here rather than when the text is
        // converted.
        if (d != '\\') {
          size_t start = i;
          DecodeUtf8(line, &i, lineNumber);  // validates
          token.text.append(line.substr(start, i - start));
          continue;
        }
        // A backslash that is the last character leaves the text without its closing quote.
        if (++i >= line.size()) throw Failure(lineNumber, "text without its closing quote");
        char e = line[i++];
        switch (e) {
          case '\\':
            token.text.push_back('\\');
            break;
          case '"':
            token.text.push_back('"');
            break;
          case 'n':
            token.text.push_back('\n');
            break;
          case 'r':
            token.text.push_back('\r');
            break;
          case 't':
            token.text.push_back('\t');
            break;
          case 'u':
          case 'U': {
            uint32_t code = HexDigits(line, &i, e == 'u' ? 4 : 8, lineNumber);
            // Zero is refused for the same reason ToUtf16 refuses NUL; surrogates and values above
            // 0x10FFFF cannot stand for one character.
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
              throw Failure(lineNumber, "escape names no character that a text may hold");
            AppendUtf8(code, &token.text);
            break;
          }
          default:
            throw Failure(lineNumber, std::string("unknown escape \\") + e);
        }
      }
      tokens.push_back(std::move(token));
    } else if ((c >= '0' && c <= '9') || c == '-') {
      size_t start = i++;
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])))) ++i;
      std::string digits(line.substr(start, i - start));
      bool negative = digits[0] == '-';
      std::string_view body = std::string_view(digits).substr(negative ? 1 : 0);
      int base = 10;
      // The prefix counts only when a digit follows it: "0x" alone has size 2, stays decimal and
      // fails on 'x'.
      if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        base = 16;
        body.remove_prefix(2);
      }
      // Ten digits at most keeps the sum far inside int64 before the range test: ten hex digits
      // reach at most 0xFFFFFFFFFF.
      if (body.empty() || body.size() > 10) throw Failure(lineNumber, "bad number " + digits);
      int64_t value = 0;
      for (char d : body) {
        int digit = d >= '0' && d <= '9'                 ? d - '0'
                    : base == 16 && d >= 'a' && d <= 'f' ? d - 'a' + 10
                    : base == 16 && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                         : -1;
        if (digit < 0) throw Failure(lineNumber, "bad number " + digits);
        value = value * base + digit;
      }
      // Only the magnitude is bounded here. A negative number such as -1 passes, and the caller's
      // range decides whether it may be used.
      if (value > 0xFFFFFFFFll) throw Failure(lineNumber, "number too large: " + digits);
      tokens.push_back({TokenKind::Number, digits, negative ? -value : value});
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t start = i;
      while (i < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-'))
        ++i;
      tokens.push_back({TokenKind::Word, std::string(line.substr(start, i - start))});
    } else {
      throw Failure(lineNumber, std::string("unexpected character '") + c + "'");
    }
  }
  return tokens;
}

// --- Lines ------------------------------------------------------------------

// Reads the tokens of one line in order.
class LineReader {
 public:
  // Each reader owns a copy of its tokens and a cursor, so a block body copied out of the line
  // list is read on its own.
  LineReader(std::vector<Token> tokens, int32_t line) : tokens_(std::move(tokens)), line_(line) {}

  bool AtEnd() const { return next_ >= tokens_.size(); }
  int32_t Line() const { return line_; }
  bool PeekWord(const char* word) const {
    return !AtEnd() && tokens_[next_].kind == TokenKind::Word && tokens_[next_].text == word;
  }
  bool PeekKind(TokenKind kind) const { return !AtEnd() && tokens_[next_].kind == kind; }
  // Consumes the next token. It fails at the end of the line, or when the token is a number, text
  // or bar.
  std::string Word() {
    const Token& token = Take("a word");
    if (token.kind != TokenKind::Word) Fail("expected a word, found '" + token.text + "'");
    return token.text;
  }
  // Consumes a number and checks that low <= value <= high. The casts at the call sites rely on
  // this range to make the narrowing exact.
  int64_t Number(int64_t low, int64_t high, const char* what) {
    const Token& token = Take(what);
    if (token.kind != TokenKind::Number) Fail(std::string("expected ") + what);
    if (token.number < low || token.number > high) Fail(std::string(what) + " out of range");
    return token.number;
  }
  // One quoted text; with join, adjacent quoted pieces make one text.
  std::string Text(const char* what, bool join = false) {
    const Token& token = Take(what);
    if (token.kind != TokenKind::Text) Fail(std::string("expected ") + what + " in quotes");
    std::string text = token.text;
    while (join && PeekKind(TokenKind::Text)) text += tokens_[next_++].text;
    return text;
  }
  std::u16string Utf16Text(const char* what) { return ToUtf16(Text(what, true), line_); }
  // A resource type or name: a number or a printable ASCII text.
  ScriptKey Key(const char* what) {
    // The number branch leaves isNumber as the default ScriptKey gives it; only the text branch
    // sets it false.
    ScriptKey key;
    if (PeekKind(TokenKind::Number)) {
      key.number = static_cast<uint16_t>(Number(0, 0xFFFF, what));
      return key;
    }
    std::string text = Text(what);
    // A text key holds 1 to 255 printable ASCII characters and is upper-cased, so "main" and
    // "MAIN" name the same resource.
    if (text.empty() || text.size() > 255) Fail(std::string(what) + " must be 1-255 characters");
    for (char& c : text) {
      if (c < 0x20 || c > 0x7E) Fail(std::string(what) + " must be printable ASCII");
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // "#123" is how a number is written as a text; keep one form of it.
    if (text[0] == '#' && text.size() > 1 && text.size() <= 6 &&
        text.find_first_not_of("0123456789", 1) == std::string::npos &&
        std::stoul(text.substr(1)) <= 0xFFFF) {
      // Example: "#42" becomes number key 42, the same as writing 42 bare. "#70000" fails the
      // bound and stays the text key "#70000".
      key.number = static_cast<uint16_t>(std::stoul(text.substr(1)));
      return key;
    }
    key.isNumber = false;
    key.text = text;
    return key;
  }
  // Reads one or more terms joined by '|', each a number or a style word, and ORs them. Example:
  // child | visible | 4 gives 0x40000000 | 0x10000000 | 4 = 0x50000004.
  uint32_t Flags() {
    uint32_t flags = 0;
    for (;;) {
      if (PeekKind(TokenKind::Number)) {
        flags |= static_cast<uint32_t>(Number(0, 0xFFFFFFFFll, "style"));
      } else {
        std::string word = Word();
        bool known = false;
        for (const StyleWord& style : kStyleWords) {
          if (word == style.word) {
            flags |= style.value;
            known = true;
          }
        }
        if (!known) Fail("unknown style word '" + word + "'");
      }
      // After a bar the loop demands another term, so a trailing "child |" fails at the end of the
      // line.
      if (!PeekKind(TokenKind::Bar)) return flags;
      ++next_;
    }
  }
  uint16_t Language() { return static_cast<uint16_t>(Number(0, 0xFFFF, "language id")); }
  void ExpectEnd() {
    if (!AtEnd()) Fail("unexpected '" + tokens_[next_].text + "'");
  }
  // Every failure is reported against the line this reader was built for.
  [[noreturn]] void Fail(const std::string& message) const { throw Failure(line_, message); }

 private:
  // Returns a reference into tokens_, which stays valid because the vector is never changed after
  // construction.
  const Token& Take(const char* what) {
    if (AtEnd()) Fail(std::string("expected ") + what + " at the end of the line");
    return tokens_[next_++];
  }

  std::vector<Token> tokens_;
  size_t next_ = 0;
  int32_t line_;
};

// --- Records and dialogs ----------------------------------------------------

template <class T>
void AppendRecord(std::vector<uint8_t>* out, const T& record) {
  // Copies the object's bytes as they lie in memory, padding included, so the blob takes the
  // host's byte order and T's exact layout.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  out->insert(out->end(), bytes, bytes + sizeof(T));
}

// Writes a 16-bit unit count followed by the units, with no terminator; an empty text is a lone
// zero count.
void AppendCounted(std::vector<uint8_t>* out, const std::u16string& text, int32_t line) {
  if (text.size() > 0xFFFF) throw Failure(line, "text longer than 65535 units");
  AppendRecord(out, static_cast<uint16_t>(text.size()));
  for (char16_t unit : text) AppendRecord(out, static_cast<uint16_t>(unit));
}

struct DialogItem {
  DialogItemHeader header{};
  std::u16string className, text;
};

// Builds a dialog template from the body lines. Each line opens with caption, class, style,
// extended-style, rect, font or control, in any order. A repeated keyword overwrites the earlier
// value, while controls keep script order.
void ParseDialog(LineReader& head, std::vector<LineReader>& body, ScriptResource* resource) {
  DialogHeader header{};
  header.signature = kDialogSignature;
  std::u16string caption, className, fontFace;
  std::vector<DialogItem> items;
  bool haveRect = false;
  for (LineReader& line : body) {
    std::string keyword = line.Word();
    if (keyword == "control") {
      DialogItem item;
      // -1 is accepted as a control id and turns into 0xFFFF through the cast.
      item.header.id = static_cast<uint16_t>(line.Number(-1, 0xFFFF, "control id"));
      bool haveClass = false, haveItemRect = false;
      // Control fields follow the id on the same line in any order. Class and rect are required;
      // text and both styles default to empty and zero.
      while (!line.AtEnd()) {
        std::string field = line.Word();
        if (field == "class") {
          item.className = line.Utf16Text("class name");
          haveClass = true;
        } else if (field == "text") {
          item.text = line.Utf16Text("control text");
        } else if (field == "style") {
          item.header.style = line.Flags();
        } else if (field == "extended-style") {
          item.header.extendedStyle = line.Flags();
        } else if (field == "rect") {
          item.header.x = static_cast<int16_t>(line.Number(-32768, 32767, "x"));
          item.header.y = static_cast<int16_t>(line.Number(-32768, 32767, "y"));
          // Width and height may not be negative, though x and y may.
          item.header.width = static_cast<int16_t>(line.Number(0, 32767, "width"));
          item.header.height = static_cast<int16_t>(line.Number(0, 32767, "height"));
          haveItemRect = true;
        } else {
          line.Fail("unknown control field '" + field + "'");
        }
      }
      if (!haveClass || item.className.empty()) line.Fail("control needs a class");
      if (!haveItemRect) line.Fail("control needs a rect");
      items.push_back(std::move(item));
      // The control loop has already used its whole line, so the ExpectEnd below is skipped.
      continue;
    }
    if (keyword == "caption") {
      caption = line.Utf16Text("caption");
    } else if (keyword == "class") {
      className = line.Utf16Text("class name");
    } else if (keyword == "style") {
      header.style = line.Flags();
    } else if (keyword == "extended-style") {
      header.extendedStyle = line.Flags();
    } else if (keyword == "rect") {
      header.x = static_cast<int16_t>(line.Number(-32768, 32767, "x"));
      header.y = static_cast<int16_t>(line.Number(-32768, 32767, "y"));
      header.width = static_cast<int16_t>(line.Number(0, 32767, "width"));
      header.height = static_cast<int16_t>(line.Number(0, 32767, "height"));
      haveRect = true;
    } else if (keyword == "font") {
      header.fontPointSize = static_cast<uint16_t>(line.Number(1, 0xFFFF, "point size"));
      fontFace = line.Utf16Text("font face");
      // After the point size and face come the optional fields "weight N" (0 to 1000) and
      // "italic".
      while (!line.AtEnd()) {
        std::string field = line.Word();
        if (field == "weight") {
          header.fontWeight = static_cast<uint16_t>(line.Number(0, 1000, "weight"));
        } else if (field == "italic") {
          header.fontItalic = 1;
        } else {
          line.Fail("unknown font field '" + field + "'");
        }
      }
    } else {
      line.Fail("unknown dialog field '" + keyword + "'");
    }
    // Every keyword except control must use its whole line.
    line.ExpectEnd();
  }
  // Whole-dialog errors name the line that holds the "dialog" keyword.
  if (!haveRect) head.Fail("dialog needs a rect");
  if (items.size() > 0xFFFF) head.Fail("too many controls");
  header.itemCount = static_cast<uint16_t>(items.size());
  std::vector<uint8_t>& data = resource->data;
  // Layout: the header, then counted caption, class and font face, then each control's header,
  // class and text. An over-long text inside the body is reported against the dialog's line.
  AppendRecord(&data, header);
  AppendCounted(&data, caption, head.Line());
  AppendCounted(&data, className, head.Line());
  AppendCounted(&data, fontFace, head.Line());
  for (const DialogItem& item : items) {
    AppendRecord(&data, item.header);
    AppendCounted(&data, item.className, head.Line());
    AppendCounted(&data, item.text, head.Line());
  }
}

// --- The script -------------------------------------------------------------

void ParseLines(const std::string& text, ResourceScript* script) {
  std::vector<LineReader> lines;
  {
    int32_t number = 0;
    size_t start = 0;
    // Using '<=' gives one last pass for the text after the final newline, empty when the text
    // ends in '\n'. Blank lines and comment-only lines give no tokens and are dropped, but their
    // numbers still count.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++number;
      std::vector<Token> tokens =
          Tokenise(std::string_view(text).substr(start, end - start), number);
      if (!tokens.empty()) lines.emplace_back(std::move(tokens), number);
      start = end + 1;
    }
  }
  // A "language N" line sets the language for the resources after it that name none; it starts as
  // neutral.
  uint16_t defaultLanguage = kLanguageNeutral;
  std::set<uint16_t> tablesSeen;
  for (size_t i = 0; i < lines.size(); ++i) {
    LineReader& line = lines[i];
    std::string keyword = line.Word();
    // Reads an optional "language N" at the reader's cursor. Without one, it returns the default
    // in force at this point of the script.
    auto optionalLanguage = [&](LineReader& reader) {
      if (!reader.PeekWord("language")) return defaultLanguage;
      reader.Word();
      return reader.Language();
    };
    // Everything up to the matching "end" line.
    auto block = [&]() {
      // The first line that begins with "end" closes the block, and it must hold nothing else. i
      // is left on it, so the outer loop's ++i resumes after it; blocks do not nest.
      std::vector<LineReader> body;
      for (++i; i < lines.size(); ++i) {
        if (lines[i].PeekWord("end")) {
          lines[i].Word();
          lines[i].ExpectEnd();
          return body;
        }
        body.push_back(lines[i]);
      }
      // Reached only when the lines run out. Fail throws, so the lambda never falls off its end.
      line.Fail("'" + keyword + "' without its 'end'");
    };

    if (keyword == "language") {
      defaultLanguage = line.Language();
      line.ExpectEnd();
    } else if (keyword == "strings") {
      uint16_t language = optionalLanguage(line);
      line.ExpectEnd();
      // Every "strings" block of one language adds to one table, so a text id must be unique
      // across all the blocks of that language.
      ResourceScript::StringTable* table = nullptr;
      for (auto& existing : script->stringTables)
        if (existing.language == language) table = &existing;
      if (!table) {
        script->stringTables.push_back({language, {}});
        table = &script->stringTables.back();
        // The blocks take the place of the language's first table.
        ScriptResource placeholder;
        // The placeholder holds no data. When the blob is built it is replaced by the language's
        // string blocks, at the place of the first block.
        placeholder.source = ScriptResource::Source::StringTable;
        placeholder.type.number = kResourceTypeString;
        placeholder.language = language;
        placeholder.line = line.Line();
        script->resources.push_back(std::move(placeholder));
      }
      for (LineReader& entry : block()) {
        // Each body line is a text id followed by its text.
        uint16_t id = static_cast<uint16_t>(entry.Number(0, 0xFFFF, "text id"));
        std::u16string value = entry.Utf16Text("text");
        entry.ExpectEnd();
        for (const auto& [existingId, existingText] : table->texts)
          if (existingId == id) entry.Fail("text " + std::to_string(id) + " given twice");
        table->texts.emplace_back(id, std::move(value));
      }
    } else if (keyword == "dialog") {
      ScriptResource resource;
      resource.type.number = kResourceTypeDialog;
      resource.name = line.Key("dialog name");
      resource.language = optionalLanguage(line);
      resource.line = line.Line();
      line.ExpectEnd();
      std::vector<LineReader> body = block();
      // The body readers are checked in order; the head reader serves only for whole-dialog
      // errors.
      ParseDialog(line, body, &resource);
      script->resources.push_back(std::move(resource));
    } else if (keyword == "data" || keyword == "bitmap" || keyword == "icon") {
      ScriptResource resource;
      resource.line = line.Line();
      // Only "data" names its own type; bitmap and icon get fixed types. The files are only
      // recorded here and are read when the blob is built.
      if (keyword == "data") {
        resource.type = line.Key("resource type");
        resource.source = ScriptResource::Source::File;
      } else if (keyword == "bitmap") {
        resource.type.number = kResourceTypeBitmap;
        resource.source = ScriptResource::Source::Bitmap;
      } else {
        resource.type.number = kResourceTypeGroupIcon;
        resource.source = ScriptResource::Source::Icon;
      }
      resource.name = line.Key("resource name");
      resource.language = optionalLanguage(line);
      // Accepts any number of 'file "path"' pairs. Only an icon may give more than one, one for
      // each picture.
      while (!line.AtEnd()) {
        std::string field = line.Word();
        if (field != "file") line.Fail("expected 'file', found '" + field + "'");
        resource.files.push_back(line.Text("file path"));
        if (resource.files.back().empty()) line.Fail("empty file path");
      }
      if (resource.files.empty()) line.Fail("'" + keyword + "' needs a file");
      if (keyword != "icon" && resource.files.size() > 1) line.Fail("one file only");
      script->resources.push_back(std::move(resource));
    } else {
      line.Fail("unknown resource kind '" + keyword + "'");
    }
  }
}

// --- Pictures and string blocks ---------------------------------------------

// Width and height of a PNG or bitmap file, for the icon directory.
bool PictureSize(const std::vector<uint8_t>& bytes, IconImageFormat* format, uint32_t* width,
                 uint32_t* height) {
  // The PNG signature. The IHDR chunk must follow at offset 12, with width and height as
  // big-endian words at 16 and 20.
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto big32 = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  auto little32 = [&](size_t at) {
    return uint32_t{bytes[at + 3]} << 24 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 1]} << 8 | bytes[at];
  };
  if (bytes.size() >= 24 && std::memcmp(bytes.data(), kPng, 8) == 0 &&
      std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    *format = IconImageFormat::Png;
    *width = big32(16);
    *height = big32(20);
    return true;
  }
  // A BMP file: a 14-byte file header, then an info header whose width and height are
  // little-endian at file offsets 18 and 22.
  if (bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
    *format = IconImageFormat::Bitmap;
    *width = little32(18);
    int32_t signedHeight = static_cast<int32_t>(little32(22));  // negative: top-down
    *height = signedHeight < 0 ? 0u - static_cast<uint32_t>(signedHeight)
                               : static_cast<uint32_t>(signedHeight);
    return true;
  }
  return false;
}

std::string Describe(const ScriptKey& key) {
  return key.isNumber ? std::to_string(key.number) : "\"" + key.text + "\"";
}

// Builds one block of kStringsPerBlock counted texts in id order, with an empty count for each id
// the table lacks. Block b holds ids from (b-1)*kStringsPerBlock upward; with 16 per block, block
// 2 holds 16 to 31.
std::vector<uint8_t> StringBlock(const std::map<uint16_t, const std::u16string*>& texts,
                                 uint16_t block, int32_t line) {
  std::vector<uint8_t> data;
  for (uint32_t index = 0; index < kStringsPerBlock; ++index) {
    uint32_t id = (block - 1u) * kStringsPerBlock + index;
    auto found = texts.find(static_cast<uint16_t>(id));
    AppendCounted(&data, found == texts.end() ? std::u16string() : *found->second, line);
  }
  return data;
}

// --- Building the blob ------------------------------------------------------

// Three phases: lay the script's resources out as the blob will hold them
// (files read, bitmaps cut, icons and string tables split), check that no
// resource is given twice, and serialise.

std::vector<uint8_t> ReadScriptFile(const ScriptFileReader& readFile, const std::string& path,
                                    int32_t line) {
  // Any reader failure becomes a Failure against the resource's script line, naming the path.
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes)) throw Failure(line, "cannot read file \"" + path + "\"");
  return bytes;
}

// A bitmap resource is the file without its 14-byte file header.
void CutBitmapFile(ScriptResource& resource, const ScriptFileReader& readFile) {
  // The file must hold at least its 14-byte file header and 40 bytes of info header, and must
  // start with "BM".
  std::vector<uint8_t> bytes = ReadScriptFile(readFile, resource.files[0], resource.line);
  if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M')
    throw Failure(resource.line, "\"" + resource.files[0] + "\" is not a bitmap file");
  resource.data.assign(bytes.begin() + 14, bytes.end());
}

// Each picture of an icon becomes an icon image resource, numbered from
// *nextImage on; the icon itself becomes the directory that lists them.
void SplitIcon(ScriptResource& resource, const ScriptFileReader& readFile, uint16_t* nextImage,
               std::vector<ScriptResource>* out) {
  // The directory is the image count, a zero word, then one entry per picture with width, height,
  // format and image id.
  std::vector<uint8_t> directory;
  AppendRecord(&directory, static_cast<uint16_t>(resource.files.size()));
  AppendRecord(&directory, uint16_t{0});
  for (const std::string& path : resource.files) {
    ScriptResource image;
    image.type.number = kResourceTypeIcon;
    image.language = resource.language;
    image.line = resource.line;
    image.data = ReadScriptFile(readFile, path, resource.line);
    IconImageFormat format;
    uint32_t width, height;
    if (!PictureSize(image.data, &format, &width, &height) || width == 0 || height == 0 ||
        width > 0xFFFF || height > 0xFFFF)
      throw Failure(resource.line, "\"" + path + "\" is neither a PNG nor a bitmap file");
    // Image ids are shared by all icons of the script, starting at 1. After 65535 the counter
    // wraps to 0, which stops numbering before an id is reused.
    if (*nextImage == 0) throw Failure(resource.line, "too many icon images");
    image.name.number = (*nextImage)++;
    AppendRecord(&directory,
                 GroupIconEntry{static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                static_cast<uint16_t>(format), image.name.number});
    out->push_back(std::move(image));
  }
  // The icon keeps its type, name and language and now holds the directory. Its images come just
  // before it in the output.
  resource.data = std::move(directory);
  out->push_back(std::move(resource));
}

// The texts of the table's language, in blocks of 16 by id.
void SplitStringTable(const ScriptResource& table, const ResourceScript& script,
                      std::vector<ScriptResource>* out) {
  // Gathers this language's texts from every table; ParseLines has already refused duplicate ids,
  // so nothing is overwritten.
  std::map<uint16_t, const std::u16string*> texts;
  for (const auto& strings : script.stringTables)
    if (strings.language == table.language)
      for (const auto& [id, value] : strings.texts) texts[id] = &value;
  // A set yields each block once, in ascending order.
  std::set<uint16_t> blocks;
  for (const auto& [id, value] : texts) blocks.insert(StringBlockId(id));
  for (uint16_t block : blocks) {
    ScriptResource blockResource;
    blockResource.type.number = kResourceTypeString;
    blockResource.name.number = block;
    blockResource.language = table.language;
    blockResource.line = table.line;
    blockResource.data = StringBlock(texts, block, table.line);
    out->push_back(std::move(blockResource));
  }
}

// The resources as the blob holds them, in script order.
std::vector<ScriptResource> LayOutResources(ResourceScript& script,
                                            const ScriptFileReader& readFile) {
  std::vector<ScriptResource> resources;
  // Starts at 1 because 0 marks the counter as used up in SplitIcon.
  uint16_t nextIconImage = 1;
  for (ScriptResource& resource : script.resources) {
    switch (resource.source) {
      // Inline resources already hold their bytes and pass through unchanged.
      case ScriptResource::Source::Inline:
        resources.push_back(std::move(resource));
        break;
      case ScriptResource::Source::File:
        resource.data = ReadScriptFile(readFile, resource.files[0], resource.line);
        resources.push_back(std::move(resource));
        break;
      case ScriptResource::Source::Bitmap:
        CutBitmapFile(resource, readFile);
        resources.push_back(std::move(resource));
        break;
      case ScriptResource::Source::Icon:
        SplitIcon(resource, readFile, &nextIconImage, &resources);
        break;
      // Only a placeholder reaches this case, so each language's blocks are emitted once, at its
      // first table.
      case ScriptResource::Source::StringTable:
        SplitStringTable(resource, script, &resources);
        break;
    }
  }
  return resources;
}

// Type, name and language together name one resource.
void CheckEachResourceOnce(const std::vector<ScriptResource>& resources) {
  // Each key is split into its three fields, so a number key and a text key never compare equal.
  // Text keys were upper-cased when parsed, so case does not set two apart.
  std::set<std::tuple<bool, uint16_t, std::string, bool, uint16_t, std::string, uint16_t>> seen;
  for (const ScriptResource& resource : resources) {
    if (!seen.insert({resource.type.isNumber, resource.type.number, resource.type.text,
                      resource.name.isNumber, resource.name.number, resource.name.text,
                      resource.language})
             .second)
      throw Failure(resource.line, "resource " + Describe(resource.type) + " " +
                                       Describe(resource.name) + " in language " +
                                       std::to_string(resource.language) + " given twice");
  }
}

// Header, entries, then names and data aligned to 8; a name used twice is
// stored once.
void SerialiseBlob(const std::vector<ScriptResource>& resources, std::vector<uint8_t>* blob) {
  // Reserves zeroed room for the header and all entries, then appends names and data after it.
  // Each entry is copied into its slot once its offsets are known, and the header is written last,
  // when the total size is known.
  std::vector<uint8_t>& out = *blob;
  out.assign(sizeof(BlobHeader) + resources.size() * sizeof(BlobEntry), 0);
  // Pads with zero bytes up to the next multiple of kDataAlignment.
  auto align = [&]() {
    out.resize((out.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment);
  };
  std::map<std::string, uint32_t> nameOffsets;
  // A number key is stored as its value. A text key becomes the offset of its 16-bit length and
  // ASCII bytes, marked with kKeyIsText, and later uses of the same text reuse that offset.
  auto key = [&](const ScriptKey& k) -> uint32_t {
    if (k.isNumber) return k.number;
    auto found = nameOffsets.find(k.text);
    if (found != nameOffsets.end()) return found->second;
    align();
    uint32_t offset = static_cast<uint32_t>(out.size());
    AppendRecord(&out, static_cast<uint16_t>(k.text.size()));
    out.insert(out.end(), k.text.begin(), k.text.end());
    nameOffsets[k.text] = offset | kKeyIsText;
    return offset | kKeyIsText;
  };
  for (size_t i = 0; i < resources.size(); ++i) {
    const ScriptResource& resource = resources[i];
    BlobEntry entry{};
    entry.type = key(resource.type);
    entry.name = key(resource.name);
    entry.language = resource.language;
    align();
    entry.dataOffset = static_cast<uint32_t>(out.size());
    entry.dataSize = static_cast<uint32_t>(resource.data.size());
    out.insert(out.end(), resource.data.begin(), resource.data.end());
    // Checked after each append, so every offset and size fits the 32-bit fields.
    if (out.size() > 0x7FFFFFFFu) throw Failure(resource.line, "resources larger than 2 GiB");
    std::memcpy(out.data() + sizeof(BlobHeader) + i * sizeof(BlobEntry), &entry, sizeof(entry));
  }
  align();
  // The total size includes the final padding.
  BlobHeader header{kBlobSignature, kBlobVersion, sizeof(BlobHeader),
                    static_cast<uint32_t>(resources.size()), static_cast<uint32_t>(out.size())};
  std::memcpy(out.data(), &header, sizeof(header));
}

}  // namespace

// --- Entry points -----------------------------------------------------------

bool ParseResourceScript(const std::string& text, ResourceScript* script, std::string* error) {
  // The script is reset first; on failure it keeps whatever was parsed before the failing line.
  try {
    *script = ResourceScript();
    ParseLines(text, script);
    return true;
  } catch (const Failure& failure) {
    *error = "line " + std::to_string(failure.line) + ": " + failure.message;
    return false;
  }
}

bool BuildResourceBlob(ResourceScript& script, const ScriptFileReader& readFile,
                       std::vector<uint8_t>* blob, std::string* error) {
  try {
    // Layout moves the resources out of script.resources, leaving them moved-from, so one script
    // is built into a blob only once.
    std::vector<ScriptResource> resources = LayOutResources(script, readFile);
    // Runs after layout so that string blocks and icon images are checked as well, not only what
    // the script names.
    CheckEachResourceOnce(resources);
    SerialiseBlob(resources, blob);
    return true;
  } catch (const Failure& failure) {
    *error = "line " + std::to_string(failure.line) + ": " + failure.message;
    return false;
  }
}
