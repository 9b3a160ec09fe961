/*
 * A growable text string stored in the build's TCHAR width, with a narrow and a UTF-16 scratch
 * view rebuilt on demand, text loaded from a process-wide string table, and a printf-like
 * formatter with an optional positional header. Every write goes through WriteAt, which first
 * converts text of the other width into a scratch view, and then through WriteText, which reserves
 * room, copies and sets the length. Reserve is the only place the main buffer grows. Wide and
 * Narrow reconvert on each call, so a returned pointer lasts only until the next call that
 * rewrites that view. SetStringTableLanguage sets the shared language record that table lookups
 * and conversions read.
 */
#include "foundation/tl_string.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/tl_codepage.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/encoding.h"

namespace {

// Far below what the 32-bit capacity and the 4 x length views can hold, so
// that no size computation here can overflow.
constexpr uint32_t kMaxLength = 0x0FFFFFFF;
// Reserve adds the current length as extra room, at least 32 and at most 0x100000 characters, so a
// long run of appends grows the buffer geometrically. Example: length 100 asking for 101 needs
// 117, gets 100 extra, and the capacity becomes 217.
constexpr uint32_t kMinimumExtra = 32;
constexpr uint32_t kMaximumExtra = 0x100000;
// Characters Reserve keeps beyond the requested count; WriteText tests against the same slack so
// that it calls Reserve only when Reserve would really grow.
constexpr uint32_t kTextSlack = 16;
// Added to each scratch view's requested count; a view is regrown only when its capacity is below
// count plus this.
constexpr uint32_t kScratchSlack = 48;

// Labels passed to MEM_ALLOC for the main buffer and for the blocks that NewCopy hands out.
constexpr const char* kTextTag = "sizeof(TCHAR) * cchMin";
#if VORLAN_WIDE_TCHAR
constexpr const char* kCopyTag = "sizeof(WCHAR) * (1+strlen16(psz))";
#else
constexpr const char* kCopyTag = "1+strlen8(psz)";
#endif

// What a moved-from string points at until it next writes; capacity 0 marks it.
TCHAR g_emptyText[1] = {0};
#if VORLAN_WIDE_TCHAR
// Returned by Narrow when its view cannot be grown, so a caller always gets a terminated text.
const char g_emptyNarrow[1] = {0};
#else
// Returned by Wide when its view cannot be grown.
const char16_t g_emptyWide[1] = {0};
#endif

// Release store in SetStringTableLanguage paired with acquire loads here, so a thread that sees
// the pointer also sees the record's members; every helper checks both the pointer and the
// function member it calls for null.
std::atomic<const StringTableLanguage*> g_language{nullptr};

// A scratch view is replaced, never grown: its old contents are not needed.
template <class Char>
bool GrowScratch(Char*& buffer, uint32_t& capacity, uint32_t count, bool persistent,
                 const char* tag) {
  // Allows the 4 x length + 4 that Wide and Narrow ask for; with kMaxLength that plus 48 still
  // fits in 32 bits.
  if (count > 4 * kMaxLength + 4) return false;
  uint32_t need = count + kScratchSlack;
  if (capacity >= need) return true;
  Char* fresh = static_cast<Char*>(MEM_ALLOC(sizeof(Char) * need, tag));
  if (!fresh) return false;
  // A persistent string marks every block it owns with MEM_TARE, so a replacement view is marked
  // too.
  if (persistent) MEM_TARE(fresh);
  // The fresh view reads as an empty terminated text before any conversion fills it.
  fresh[0] = 0;
  if (buffer) MEM_FREE(buffer);
  buffer = fresh;
  capacity = need;
  return true;
}

// 0 when there is no language or it has no offset function.
uint32_t LanguageOffset() {
  const StringTableLanguage* language = g_language.load(std::memory_order_acquire);
  return language && language->offset ? language->offset() : 0;
}

// Defaults to 1, and a reported step of 0 also becomes 1, so AppendTableText always moves to a new
// id.
uint32_t LanguageStep() {
  const StringTableLanguage* language = g_language.load(std::memory_order_acquire);
  uint32_t step = language && language->step ? language->step() : 1;
  return step ? step : 1;
}

// Esperanto has no system language, and its letters are then kept as their
// ISO 8859-3 bytes in 8-bit text.
bool EsperantoBytes() {
  const StringTableLanguage* language = g_language.load(std::memory_order_acquire);
  // False when no language or no hasSystemLanguage function is set; true only when that function
  // reports none.
  return language && language->hasSystemLanguage && !language->hasSystemLanguage();
}

// Null when no language or lookup function is set; otherwise the lookup's pointer, with its length
// stored through length.
const char16_t* LookupTableText(uint32_t id, size_t* length) {
  const StringTableLanguage* language = g_language.load(std::memory_order_acquire);
  if (!language || !language->lookup) return nullptr;
  return language->lookup(id, length);
}

// Characters before the NUL, reading no further than limit characters.
template <class Character>
size_t BoundedLength(const Character* text, size_t limit) {
  // A limit of size_t(-1) means no bound beyond the terminator.
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

// The library's scans are much faster than a loop for the 8-bit texts that
// the setup appends all the time.
template <>
size_t BoundedLength<char>(const char* text, size_t limit) {
  // The unbounded case must use strlen, since strnlen with the largest size_t would still be
  // bounded only by the terminator anyway and strlen avoids the limit test.
  if (limit == static_cast<size_t>(-1)) return std::strlen(text);
  return strnlen(text, limit);
}

// Skips start characters (no further than the text's end) and measures what
// follows, up to count characters.
template <class Character>
size_t SourceSpan(const Character*& text, uint32_t start, int32_t count) {
  // text is moved forward by reference. Example: "abc" with start 5 moves 3 to the NUL, and the
  // span is 0; a negative count reaches the NUL.
  if (start) text += BoundedLength(text, start);
  return BoundedLength(text, count < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(count));
}

constexpr const TCHAR* kNullText = TXT("(null)");

// std::less and std::less_equal give a total order even for pointers into unrelated blocks, where
// the raw operators do not. The range is half-open, and a null block contains nothing.
bool Contains(const void* block, size_t bytes, const void* address) {
  std::less_equal<const void*> lessEqual;
  std::less<const void*> less;
  const char* begin = static_cast<const char*>(block);
  return block && lessEqual(begin, address) && less(address, begin + bytes);
}

template <class Character>
int32_t CompareRaw(const Character* left, const Character* right, int32_t count, bool ignoreCase) {
  // A null right text always sorts after this one. Units are compared unsigned, so a char of 0xE9
  // sorts above 'z'. The loop stops at the first difference, at a shared NUL, or after count
  // units; a negative count means no limit. Example: "abc" against "abd" returns 'c' - 'd' = -1.
  if (!right) return -1;
  for (uint32_t i = 0; count < 0 || i < static_cast<uint32_t>(count); ++i) {
    unsigned a = static_cast<std::make_unsigned_t<Character>>(left[i]);
    unsigned b = static_cast<std::make_unsigned_t<Character>>(right[i]);
    if (ignoreCase) {
      a = FoldAsciiCase(a);
      b = FoldAsciiCase(b);
    }
    if (a != b) return static_cast<int32_t>(a) - static_cast<int32_t>(b);
    if (a == 0) return 0;
  }
  return 0;
}

template <class Character>
int32_t FindIn(const Character* text, uint32_t length, Character character, uint32_t from) {
  // A NUL is never found, and a from at or past length gives -1 at once.
  if (character == 0) return -1;
  for (uint32_t i = from; i < length; ++i) {
    if (text[i] == character) return static_cast<int32_t>(i);
  }
  return -1;
}

template <class Character>
int32_t FindLastIn(const Character* text, uint32_t length, Character character, int32_t at) {
  if (character == 0 || length == 0) return -1;
  // A negative at, or one past the end, starts at the last character: length 5 with at 9 starts at
  // 4. The loop returns -1 after testing index 0, so the unsigned index never wraps.
  uint32_t i = at < 0 || static_cast<uint32_t>(at) >= length ? length - 1 : at;
  for (;; --i) {
    if (text[i] == character) return static_cast<int32_t>(i);
    if (i == 0) return -1;
  }
}

}  // namespace

// The record is not copied or owned: it must stay valid while any string may read it, and null
// turns table lookups off.
void SetStringTableLanguage(const StringTableLanguage* language) {
  g_language.store(language, std::memory_order_release);
}

#if VORLAN_WIDE_TCHAR
// Holds the pointer to text's own buffer, so text must outlive and stay unchanged while the
// argument list is used.
FormatArgument::FormatArgument(const string& text) : kind(Kind::WideText), wide(text.Text()) {}
#else
FormatArgument::FormatArgument(const string& text) : kind(Kind::NarrowText), narrow(text.Text()) {}
#endif

// ---------------------------------------------------------------------------
// Construction and buffers

void string::Initialise() {
  // Starting on the shared empty text with capacity 0 lets Reserve(1) allocate with nothing to
  // free: need 17, plus extra 32, gives 49 zeroed characters. If that allocation fails the string
  // stays on the shared text with capacity 0.
  text_ = g_emptyText;
  capacity_ = 0;
  length_ = 0;
  narrow_ = nullptr;
  narrowCapacity_ = 0;
  wide_ = nullptr;
  wideCapacity_ = 0;
  persistent_ = 0;
  Reserve(1);
}

string::string() {
  Initialise();
}

string::string(const char* text, uint32_t start, int32_t count) {
  Initialise();
  // A null text becomes "(null)"; text of the other width is converted first.
  WriteAt(0, text, start, count);
}

string::string(const char16_t* text, uint32_t start, int32_t count) {
  Initialise();
  WriteAt(0, text, start, count);
}

// Trimmed and Substring use this to take part of a string.
string::string(const string& other, uint32_t start, int32_t count) {
  Initialise();
  // The same text in the same width: the round trip through UTF-16 that the
  // 8-bit build would take gives back exactly these bytes.
  WriteText(0, other.text_, start, count);
}

// Skips Initialise so nothing is allocated: this string starts empty and swaps with other, which
// is left on the shared empty text with capacity 0. The new string is not persistent, so the taken
// buffers are not marked.
string::string(string&& other) noexcept {
  text_ = g_emptyText;
  capacity_ = 0;
  length_ = 0;
  narrow_ = nullptr;
  narrowCapacity_ = 0;
  wide_ = nullptr;
  wideCapacity_ = 0;
  persistent_ = 0;
  TakeBuffers(other);
}

// An id with no table entry leaves the string empty.
string::string(StringId id) {
  Initialise();
  AppendTableText(id.value);
}

string::~string() {
  ReleaseBuffers();
}

void string::ReleaseBuffers() {
  // Capacity 0 means text_ is the shared g_emptyText, which must never be freed.
  if (capacity_) MEM_FREE(text_);
  if (narrow_) MEM_FREE(narrow_);
  if (wide_) MEM_FREE(wide_);
  text_ = g_emptyText;
  capacity_ = 0;
  length_ = 0;
  narrow_ = nullptr;
  narrowCapacity_ = 0;
  wide_ = nullptr;
  wideCapacity_ = 0;
}

// Exchanges the buffers (not the persistent flag) with other.
void string::TakeBuffers(string& other) {
  // A swap, not a copy: other receives this string's old buffers and frees them in its own
  // destructor. ReplaceEvery uses this to install its result.
  std::swap(text_, other.text_);
  std::swap(capacity_, other.capacity_);
  std::swap(length_, other.length_);
  std::swap(narrow_, other.narrow_);
  std::swap(narrowCapacity_, other.narrowCapacity_);
  std::swap(wide_, other.wide_);
  std::swap(wideCapacity_, other.wideCapacity_);
  // Buffers arriving in a persistent string are marked like those it made itself; other's flag is
  // left as it was.
  if (persistent_) {
    if (capacity_) MEM_TARE(text_);
    if (narrow_) MEM_TARE(narrow_);
    if (wide_) MEM_TARE(wide_);
  }
}

// A count above kMaxLength is refused. The old length_ characters are copied and the whole rest is
// zeroed, so every slot past the text is a NUL.
bool string::Reserve(uint32_t count) {
  if (count > kMaxLength) return false;
  uint32_t need = count + kTextSlack;
  // The buffer never shrinks.
  if (capacity_ >= need) return true;
  uint32_t extra = length_ < kMinimumExtra ? kMinimumExtra : length_;
  if (extra > kMaximumExtra) extra = kMaximumExtra;
  uint32_t capacity = need + extra;
  TCHAR* text = static_cast<TCHAR*>(MEM_ALLOC(sizeof(TCHAR) * capacity, kTextTag));
  if (!text) return false;
  if (persistent_) MEM_TARE(text);
  std::memcpy(text, text_, sizeof(TCHAR) * length_);
  std::memset(text + length_, 0, sizeof(TCHAR) * (capacity - length_));
  if (capacity_) MEM_FREE(text_);
  text_ = text;
  capacity_ = capacity;
  return true;
}

bool string::GrowNarrow(uint32_t count) const {
  // Const so Narrow and Wide can use it; the views are scratch state, not part of the text's
  // value.
  return GrowScratch(narrow_, narrowCapacity_, count, persistent_, "sizeof(CHAR) * cchMin");
}

bool string::GrowWide(uint32_t count) const {
  return GrowScratch(wide_, wideCapacity_, count, persistent_, "sizeof(WCHAR) * cchMin");
}

// Unlike Reserve, growing a view drops its old contents.
bool string::ReserveNarrow(uint32_t count) {
  return GrowNarrow(count);
}
bool string::ReserveWide(uint32_t count) {
  return GrowWide(count);
}

// Also marks the string object itself.
void string::MakePersistentWithObject() {
  MakePersistent();
  MEM_TARE(this);
}

// From here on Reserve, GrowScratch and TakeBuffers mark each new block; nothing in this file
// clears the flag.
void string::MakePersistent() {
  if (capacity_) MEM_TARE(text_);
  if (narrow_) MEM_TARE(narrow_);
  if (wide_) MEM_TARE(wide_);
  persistent_ = 1;
}

// ---------------------------------------------------------------------------
// Writing

void string::WriteText(uint32_t position, const TCHAR* text, uint32_t start, int32_t count) {
  // A null source writes "(null)" in full.
  if (!text) {
    text = kNullText;
    start = 0;
    count = -1;
  }
  size_t copied = SourceSpan(text, start, count);
  // Rejects any write that would end past kMaxLength; the test is written so that position +
  // copied cannot overflow.
  if (copied > kMaxLength || position > kMaxLength - copied) {
    DebugTrace("string::WriteText called with a text too long for a string (0x%08lX)", this);
    return;
  }
  // The source may be this string's own text, which Reserve may move.
  bool inside = capacity_ && Contains(text_, sizeof(TCHAR) * capacity_, text);
  size_t offset = inside ? static_cast<size_t>(text - text_) : 0;
  uint32_t end = position + static_cast<uint32_t>(copied);
  // end + 1 leaves room for the terminator.
  if (capacity_ < end + 1 + kTextSlack && !Reserve(end + 1)) return;
  if (inside) text = text_ + offset;
  // Writing past the end fills the gap with spaces: "ab" with "x" at 5 gives "ab   x".
  for (uint32_t gap = length_; gap < position; ++gap) text_[gap] = ' ';
  std::memmove(text_ + position, text, sizeof(TCHAR) * copied);
  // With an explicit count, an overwrite inside the text keeps the old tail: "abcdef" with "XY" at
  // 1 and count 2 gives "aXYdef". With count -1 the text ends after the write: "aXY".
  if (count < 0 || end >= length_) {
    length_ = end;
    text_[length_] = 0;
  }
}

// Starts at position 0, so with a count of 0 or more only the front is overwritten and a longer
// old tail remains.
void string::Write(const char16_t* text, uint32_t start, int32_t count) {
  WriteAt(0, text, start, count);
}

void string::Write(const char* text, uint32_t start, int32_t count) {
  WriteAt(0, text, start, count);
}

void string::WriteAt(uint32_t position, const char16_t* text, uint32_t start, int32_t count) {
#if VORLAN_WIDE_TCHAR
  WriteText(position, text, start, count);
#else
  if (!text) return WriteText(position, nullptr, 0, -1);
  size_t length = SourceSpan(text, start, count);
  // The converted count, not the UTF-16 length, is passed on, since the two can differ; a count of
  // -1 still cuts the text at the end of the write.
  if (length > kMaxLength || !GrowNarrow(static_cast<uint32_t>(length) + 1)) return;
  size_t converted = NarrowText(narrow_, narrowCapacity_, text, length, EsperantoBytes());
  WriteText(position, narrow_, 0, count < 0 ? -1 : static_cast<int32_t>(converted));
#endif
}

void string::WriteAt(uint32_t position, const char* text, uint32_t start, int32_t count) {
#if VORLAN_WIDE_TCHAR
  if (!text) return WriteText(position, nullptr, 0, -1);
  size_t length = SourceSpan(text, start, count);
  if (length > kMaxLength || !GrowWide(static_cast<uint32_t>(length) + 1)) return;
  // Same path as the narrow build's UTF-16 write, converting into the wide view.
  size_t converted = WidenText(wide_, wideCapacity_, text, length);
  WriteText(position, wide_, 0, count < 0 ? -1 : static_cast<int32_t>(converted));
#else
  WriteText(position, text, start, count);
#endif
}

void string::Append(const char16_t* text, uint32_t start, int32_t count) {
  // Writes at length_, so it always extends and never keeps an old tail.
  WriteAt(length_, text, start, count);
}

void string::Append(const char* text, uint32_t start, int32_t count) {
  WriteAt(length_, text, start, count);
}

string& string::operator=(const string& other) {
  // Same width on both sides, so nothing is converted; count -1 replaces the whole text.
  if (this != &other) WriteText(0, other.text_, 0, -1);
  return *this;
}

string& string::operator=(const char16_t* text) {
  WriteAt(0, text, 0, -1);
  return *this;
}

string& string::operator=(const char* text) {
  WriteAt(0, text, 0, -1);
  return *this;
}

string& string::operator=(string&& other) noexcept {
  // The other string receives this one's old buffers and frees them when destroyed.
  if (this != &other) TakeBuffers(other);
  return *this;
}

string& string::operator+=(char16_t character) {
  // A NUL character appends nothing, since the span stops at the NUL.
  const char16_t text[2] = {character, 0};
  Append(text, 0, -1);
  return *this;
}

string& string::operator+=(char character) {
  const char text[2] = {character, 0};
  Append(text, 0, -1);
  return *this;
}

string& string::operator+=(const char16_t* text) {
  Append(text, 0, -1);
  return *this;
}

string& string::operator+=(const char* text) {
  Append(text, 0, -1);
  return *this;
}

string& string::operator+=(const string& other) {
  // If other is this string, WriteText sees the source inside text_ and finds it again after
  // Reserve moves it.
  WriteText(length_, other.text_, 0, -1);
  return *this;
}

string string::operator+(char16_t character) const {
  string result(*this);
  result += character;
  return result;
}

string string::operator+(char character) const {
  string result(*this);
  result += character;
  return result;
}

string string::operator+(const char16_t* text) const {
  string result(*this);
  result += text;
  return result;
}

string string::operator+(const char* text) const {
  string result(*this);
  result += text;
  return result;
}

string string::operator+(const string& other) const {
  string result(*this);
  result += other;
  return result;
}

// Every '/' in this text and in a copy of part becomes '\\'. One '\\' joins them unless this text
// is empty or already ends in one, and one leading '\\' of part is dropped. Example: "C:/a" with
// "/b/c" gives "C:\\a\\b\\c".
string& string::AppendPath(const string& part) {
  // Working on a copy leaves part unchanged and allows part to be this string.
  string tail(part);
  for (uint32_t i = 0; i < length_; ++i) {
    if (text_[i] == '/') text_[i] = '\\';
  }
  if (length_ && text_[length_ - 1] != '\\') WriteText(length_, TXT("\\"), 0, -1);
  for (uint32_t i = 0; i < tail.length_; ++i) {
    if (tail.text_[i] == '/') tail.text_[i] = '\\';
  }
  WriteText(length_, tail.text_, tail.length_ && tail.text_[0] == '\\' ? 1 : 0, -1);
  return *this;
}

string string::JoinPath(const string& part) const {
  string result(*this);
  result.AppendPath(part);
  return result;
}

// ---------------------------------------------------------------------------
// Reading

uint32_t string::Length() const {
  return length_;
}
uint32_t string::GetLength() const {
  return length_;
}

// For use after writing through At or GetBuffer. Setting the last slot to NUL keeps the scan
// inside the buffer; a string on the shared empty text is left alone.
void string::RecomputeLength() {
  if (!capacity_) return;
  text_[capacity_ - 1] = 0;
  length_ = static_cast<uint32_t>(BoundedLength(text_, capacity_));
}

const TCHAR* string::Text() const {
  return text_;
}

const char16_t* string::Wide() const {
#if VORLAN_WIDE_TCHAR
  return text_;
#else
  // Each call reconverts into the wide view, asking for up to 4 x length + 4 units.
  if (!GrowWide(4 * length_ + 4)) return g_emptyWide;
  WidenText(wide_, wideCapacity_, text_, length_);
  return wide_;
#endif
}

// from counts characters and stops at the terminator, so a from past the end gives an empty text.
const char16_t* string::Wide(uint32_t from) const {
  const char16_t* text = Wide();
  return text + BoundedLength(text, from);
}

const char* string::Narrow() const {
#if VORLAN_WIDE_TCHAR
  if (!GrowNarrow(4 * length_ + 4)) return g_emptyNarrow;
  NarrowText(narrow_, narrowCapacity_, text_, length_, EsperantoBytes());
  return narrow_;
#else
  return text_;
#endif
}

const char* string::Narrow(uint32_t from) const {
  const char* text = Narrow();
  return text + BoundedLength(text, from);
}

// May allocate, since it reserves index + 1; any index at or past the length reads as 0.
TCHAR string::operator[](uint32_t index) {
  Reserve(index + 1);
  return index < length_ ? text_[index] : 0;
}

// The pointer is invalid after any later growth, and writes through it change length_ only after
// RecomputeLength.
TCHAR* string::At(uint32_t index) {
  // index + 1 would wrap to a reservation of nothing.
  if (index >= kMaxLength || !Reserve(index + 1)) return nullptr;
  return text_ + index;
}

// Room for count characters and a terminator; the pointer follows the same rules as At.
TCHAR* string::GetBuffer(uint32_t count) {
  if (count >= kMaxLength || !Reserve(count + 1)) return nullptr;
  return text_;
}

// The terminator is copied too. The block is the caller's to free; null means the allocation
// failed.
TCHAR* string::NewCopy() const {
  TCHAR* copy = static_cast<TCHAR*>(MEM_ALLOC(sizeof(TCHAR) * (length_ + 1), kCopyTag));
  if (copy) std::memcpy(copy, text_, sizeof(TCHAR) * (length_ + 1));
  return copy;
}

char* string::NewNarrowCopy() const {
  // Refreshes the narrow view before copying it.
  const char* text = Narrow();
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(MEM_ALLOC(length + 1, "1+strlen8(psz)"));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

char16_t* string::NewWideCopy() const {
  const char16_t* text = Wide();
  size_t length = BoundedLength(text, static_cast<size_t>(-1));
  char16_t* copy = static_cast<char16_t*>(
      MEM_ALLOC(sizeof(char16_t) * (length + 1), "sizeof(WCHAR) * (1+strlen16(psz))"));
  if (copy) std::memcpy(copy, text, sizeof(char16_t) * (length + 1));
  return copy;
}

// Only spaces and tabs are trimmed. Example: "  ab\t" gives first 2, last 4, and "ab"; an
// all-blank text gives an empty string.
string string::Trimmed() const {
  uint32_t first = 0;
  uint32_t last = length_;
  while (first < last && (text_[first] == ' ' || text_[first] == '\t')) ++first;
  while (last > first && (text_[last - 1] == ' ' || text_[last - 1] == '\t')) --last;
  return string(*this, first, static_cast<int32_t>(last - first));
}

string string::Substring(uint32_t start, int32_t count) const {
  return string(*this, start, count);
}

// ---------------------------------------------------------------------------
// Comparing

int32_t string::Compare(const char16_t* text, int32_t count) const {
  // Compares in the argument's width, converting this text in the narrow build. A count of 0 or
  // more caps the units compared.
  return CompareRaw(Wide(), text, count, false);
}

int32_t string::Compare(const char* text, int32_t count) const {
  return CompareRaw(Narrow(), text, count, false);
}

int32_t string::CompareNoCase(const char16_t* text, int32_t count) const {
  return CompareRaw(Wide(), text, count, true);
}

int32_t string::CompareNoCase(const char* text, int32_t count) const {
  return CompareRaw(Narrow(), text, count, true);
}

bool string::IsEmpty() const {
  return length_ == 0;
}

bool string::operator<(const char16_t* text) const {
  return Compare(text) < 0;
}
bool string::operator<(const char* text) const {
  return Compare(text) < 0;
}
bool string::operator<(const string& other) const {
  return Compare(other.text_) < 0;
}
// Comparison against an istring ignores ASCII case on both sides.
bool string::operator<(const istring& other) const {
  return CompareNoCase(other.Text()) < 0;
}
bool string::operator>(const char16_t* text) const {
  return Compare(text) > 0;
}
bool string::operator>(const char* text) const {
  return Compare(text) > 0;
}
bool string::operator>(const string& other) const {
  return Compare(other.text_) > 0;
}
bool string::operator>(const istring& other) const {
  return CompareNoCase(other.Text()) > 0;
}
bool string::operator>=(const char16_t* text) const {
  return Compare(text) >= 0;
}
bool string::operator>=(const char* text) const {
  return Compare(text) >= 0;
}
bool string::operator>=(const string& other) const {
  return Compare(other.text_) >= 0;
}
bool string::operator>=(const istring& other) const {
  return CompareNoCase(other.Text()) >= 0;
}
bool string::operator<=(const char16_t* text) const {
  return Compare(text) <= 0;
}
bool string::operator<=(const char* text) const {
  return Compare(text) <= 0;
}
bool string::operator<=(const string& other) const {
  return Compare(other.text_) <= 0;
}
bool string::operator<=(const istring& other) const {
  return CompareNoCase(other.Text()) <= 0;
}
bool string::operator==(const char16_t* text) const {
  return Compare(text) == 0;
}
bool string::operator==(const char* text) const {
  return Compare(text) == 0;
}
bool string::operator==(const string& other) const {
  return Compare(other.text_) == 0;
}
bool string::operator==(const istring& other) const {
  return CompareNoCase(other.Text()) == 0;
}
bool string::operator!=(const char16_t* text) const {
  return Compare(text) != 0;
}
bool string::operator!=(const char* text) const {
  return Compare(text) != 0;
}
bool string::operator!=(const string& other) const {
  return Compare(other.text_) != 0;
}
bool string::operator!=(const istring& other) const {
  return CompareNoCase(other.Text()) != 0;
}

istring::~istring() = default;

// istring's Compare is always the case-ignoring one.
int32_t istring::Compare(const char16_t* text, int32_t count) const {
  return CompareNoCase(text, count);
}

int32_t istring::Compare(const char* text, int32_t count) const {
  return CompareNoCase(text, count);
}

// ---------------------------------------------------------------------------
// Replacing and finding

void string::Replace(uint32_t position, uint32_t count, const string& with) {
  // Position and count are clamped to the text. Example: "hello" with Replace(3, 10, "p!") clamps
  // count to 2, leaves tail 0, and gives "help!".
  if (position > length_) position = length_;
  if (count > length_ - position) count = length_ - position;
  // The copy is needed because Reserve may move text_.
  string inserted(with);  // with may be this string
  uint32_t tail = length_ - position - count;
  // Checks the new length against kMaxLength without overflowing.
  if (inserted.length_ > kMaxLength - (length_ - count)) return;
  uint32_t length = length_ - count + inserted.length_;
  if (!Reserve(length + 1)) return;
  // The tail is moved first with memmove, as old and new places can overlap; then the insert fills
  // the gap.
  std::memmove(text_ + position + inserted.length_, text_ + position + count, sizeof(TCHAR) * tail);
  std::memcpy(text_ + position, inserted.text_, sizeof(TCHAR) * inserted.length_);
  length_ = length;
  text_[length_] = 0;
}

// An empty find is refused, leaving the text unchanged, since it would match everywhere. Matches
// are taken left to right without overlap: "aaa" with "aa" replaced by "b" gives "ba". The result
// is built apart and swapped in.
bool string::ReplaceEvery(const string& find, const string& with) {
  if (find.length_ == 0) {
    DebugTrace("string::ReplaceAll called with an empty find text (0x%08lX)", this);
    return false;
  }
  string result;
  if (!result.Reserve(length_)) return false;
  uint32_t copiedUpTo = 0;
  uint32_t i = 0;
  while (i + find.length_ <= length_) {
    if (std::memcmp(text_ + i, find.text_, sizeof(TCHAR) * find.length_) != 0) {
      ++i;
      continue;
    }
    result.WriteText(result.length_, text_, copiedUpTo, static_cast<int32_t>(i - copiedUpTo));
    result.WriteText(result.length_, with.text_, 0, -1);
    i += find.length_;
    copiedUpTo = i;
  }
  result.WriteText(result.length_, text_, copiedUpTo, -1);
  // result then holds the old buffers and frees them at scope exit.
  TakeBuffers(result);
  return true;
}

// Both texts are wrapped in strings, converting them to the build width.
bool string::ReplaceAll(const char16_t* find, const char16_t* with) {
  return ReplaceEvery(string(find), string(with));
}

bool string::ReplaceAll(const char* find, const char* with) {
  return ReplaceEvery(string(find), string(with));
}

bool string::ReplaceAll(const string& find, const string& with) {
  return ReplaceEvery(string(find), string(with));
}

// An empty what matches at from; matching is exact and case-sensitive.
int32_t string::Find(const string& what, uint32_t from) const {
  // A start past the end would make from + length wrap round below it.
  if (what.length_ > length_ || from > length_) return -1;
  for (uint32_t i = from; i + what.length_ <= length_; ++i) {
    if (std::memcmp(text_ + i, what.text_, sizeof(TCHAR) * what.length_) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// at is the latest start considered; a negative or too-large at means the last possible start.
// Example: "abab" with "ab" gives 2, or 0 with at 1. An empty what gives length_.
int32_t string::FindLast(const string& what, int32_t at) const {
  if (what.length_ > length_) return -1;
  uint32_t i = length_ - what.length_;
  if (at >= 0 && static_cast<uint32_t>(at) < i) i = at;
  for (;; --i) {
    if (std::memcmp(text_ + i, what.text_, sizeof(TCHAR) * what.length_) == 0) {
      return static_cast<int32_t>(i);
    }
    if (i == 0) return -1;
  }
}

// A character is looked for in the view of its own width; both views hold
// one unit per character, so the positions are the same.
int32_t string::Find(char16_t character, uint32_t from) const {
  return FindIn(Wide(), length_, character, from);
}

int32_t string::Find(char character, uint32_t from) const {
  return FindIn(Narrow(), length_, character, from);
}

int32_t string::FindLast(char16_t character, int32_t at) const {
  return FindLastIn(Wide(), length_, character, at);
}

int32_t string::FindLast(char character, int32_t at) const {
  return FindLastIn(Narrow(), length_, character, at);
}

// ---------------------------------------------------------------------------
// String-table texts

void string::AppendTableText(uint32_t id) {
  // An entry ending in '+' continues at the next id. Example: offset 100, step 1 and id 10 read
  // 110 "Hello +" and then 111 "world", giving "Hello world".
  uint32_t current = id + LanguageOffset();
  uint32_t step = LanguageStep();
  // Ids follow one another by the step; a table whose every entry ends in
  // "+" must still come to an end.
  for (uint32_t part = 0; part < 0x10000; ++part) {
    size_t length = 0;
    const char16_t* entry = LookupTableText(current, &length);
    // Stops on a missing, empty or overlong entry.
    if (!entry || length == 0 || length > kMaxLength) return;
    if (BoundedLength(entry, length) != length) return;  // holds a NUL
    Append(entry, 0, static_cast<int32_t>(length));
    if (length_ == 0 || text_[length_ - 1] != '+') return;
    // Removes the '+' just appended before reading the next part.
    text_[--length_] = 0;
    current += step;
  }
}

sformat::~sformat() = default;

void sformat::FormatTable(StringId format, const FormatArgumentList& arguments) {
  // The format is the whole joined table text.
  string text(format);
  FormatText(text.Text(), arguments);
}

void sformat::Format(const char* format, const FormatArgumentList& arguments) {
#if VORLAN_WIDE_TCHAR
  // The wide build converts the narrow format first; the narrow build uses it as given.
  string text(format);
  FormatText(text.Text(), arguments);
#else
  FormatText(format, arguments);
#endif
}

void sformat::Format(const char16_t* format, const FormatArgumentList& arguments) {
#if VORLAN_WIDE_TCHAR
  FormatText(format, arguments);
#else
  string text(format);
  FormatText(text.Text(), arguments);
#endif
}

// ---------------------------------------------------------------------------
// The format engine

namespace {

// Widths and precisions beyond this are taken as this, so that a format text
// cannot ask for gigabytes of padding or digits.
constexpr uint32_t kMaxFieldWidth = 4096;
// Digits after the point when no precision is given.
constexpr uint32_t kDefaultRealPrecision = 8;

// The half-open range of one specification: after '%' up to and including its letter, or one
// header item.
struct Specification {
  const TCHAR* begin;
  const TCHAR* end;

  bool Has(TCHAR letter) const {
    for (const TCHAR* p = begin; p < end; ++p) {
      if (*p == letter) return true;
    }
    return false;
  }
  // Looks for the two letters side by side.
  bool Has(TCHAR first, TCHAR second) const {
    for (const TCHAR* p = begin; p + 1 < end; ++p) {
      if (p[0] == first && p[1] == second) return true;
    }
    return false;
  }
};

enum class Wanted { Integer32, Integer16, Character8, Real64, Real32, Text, TableText, Nothing };

// The first row that matches decides, as the letters may appear together.
Wanted Classify(const Specification& spec) {
  // Example: "ld" is Integer32 and "lc" is Integer16, a UTF-16 character. "hd" also holds 'd', and
  // "lf" also holds 'f', which is why the pairs come first.
  if (spec.Has('l', 'd') || spec.Has('l', 'u')) return Wanted::Integer32;
  if (spec.Has('h', 'd') || spec.Has('h', 'u') || spec.Has('l', 'c')) return Wanted::Integer16;
  if (spec.Has('d') || spec.Has('u') || spec.Has('x') || spec.Has('X')) return Wanted::Integer32;
  if (spec.Has('c')) return Wanted::Character8;
  if (spec.Has('l', 'f')) return Wanted::Real64;
  if (spec.Has('f')) return Wanted::Real32;
  if (spec.Has('s')) return Wanted::Text;
  if (spec.Has('m')) return Wanted::TableText;
  return Wanted::Nothing;
}

struct Layout {
  bool zero = false;
  bool plus = false;
  bool left = false;
  uint32_t width = 0;
  bool hasPrecision = false;
  uint32_t precision = 0;
};

// Clamped at kMaxFieldWidth after every digit, so it cannot overflow: "99999" reads as 4096.
uint32_t ReadNumber(const TCHAR*& p, const TCHAR* end) {
  uint32_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (value > kMaxFieldWidth) value = kMaxFieldWidth;
  }
  return value;
}

// Flags in any order, then a width, then an optional precision; a '.' without digits gives
// precision 0. Example: "-08.3f" sets left and zero, width 8 and precision 3.
Layout ReadLayout(const Specification& spec) {
  Layout layout;
  const TCHAR* p = spec.begin;
  for (; p < spec.end; ++p) {
    if (*p == '0') {
      layout.zero = true;
    } else if (*p == '+') {
      layout.plus = true;
    } else if (*p == '-') {
      layout.left = true;
    } else {
      break;
    }
  }
  layout.width = ReadNumber(p, spec.end);
  if (p < spec.end && *p == '.') {
    ++p;
    layout.hasPrecision = true;
    layout.precision = ReadNumber(p, spec.end);
  }
  return layout;
}

// Appends in chunks of up to 64 from a filled stack run.
void Repeat(string& out, TCHAR character, uint32_t count) {
  TCHAR run[64];
  for (TCHAR& slot : run) slot = character;
  while (count) {
    uint32_t part = count < 64 ? count : 64;
    out.Append(run, 0, static_cast<int32_t>(part));
    count -= part;
  }
}

// Right-aligned fields are padded in front, with '0' under the zero flag; the padding goes before
// any sign, so "-5" at width 4 with zeros becomes "00-5".
void PadFront(string& out, const Layout& layout, size_t produced) {
  if (!layout.left && layout.width > produced) {
    Repeat(out, layout.zero ? '0' : ' ', layout.width - static_cast<uint32_t>(produced));
  }
}

// Left-aligned fields are padded with spaces after; the zero flag has no effect here.
void PadBack(string& out, const Layout& layout, size_t produced) {
  if (layout.left && layout.width > produced) {
    Repeat(out, ' ', layout.width - static_cast<uint32_t>(produced));
  }
}

template <class Character>
void AppendField(string& out, const Layout& layout, const Character* body, size_t length) {
  PadFront(out, layout, length);
  out.Append(body, 0, static_cast<int32_t>(length));
  PadBack(out, layout, length);
}

void AppendUnknown(string& out) {
  out.Append(TXT("(?)"), 0, -1);
}

// Fills digits backwards from end; returns where they start.
TCHAR* WriteDigits(TCHAR* end, uint64_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  TCHAR* p = end;
  // do-while, so a value of 0 still writes "0". A 64-bit value needs at most 20 decimal digits,
  // which with a sign fits the 32-slot buffers.
  do {
    *--p = static_cast<TCHAR>(digits[value % base]);
    value /= base;
  } while (value);
  return p;
}

void FormatInteger(string& out, const Specification& spec, Wanted wanted, const Layout& layout,
                   const FormatArgument& argument) {
  if (spec.Has('c')) {
    // "c" carries an 8-bit character, "lc" a UTF-16 one; the code is taken
    // without its sign so that letters above 0x7F stay themselves.
    if (wanted == Wanted::Character8) {
      // A code of 0 gives an empty body, which is still padded to the width.
      const char text[2] = {static_cast<char>(argument.integer & 0xFF), 0};
      AppendField(out, layout, text, text[0] ? 1 : 0);
    } else {
      const char16_t text[2] = {static_cast<char16_t>(argument.integer & 0xFFFF), 0};
      AppendField(out, layout, text, text[0] ? 1 : 0);
    }
    return;
  }
  TCHAR buffer[32];
  TCHAR* end = buffer + 32;
  uint64_t magnitude;
  TCHAR sign = 0;
  // An address is printed unsigned in full and never gets '-'.
  if (argument.kind == FormatArgument::Kind::Address) {
    // The whole address, which may be wider than 32 bits.
    magnitude = static_cast<uint64_t>(argument.integer);
    if (layout.plus) sign = '+';
  } else {
    int64_t value;
    // "hu" reads the low 16 bits unsigned and "hd" signed: 0xFFFF gives 65535 or -1.
    if (wanted == Wanted::Integer16) {
      value = spec.Has('h', 'u') ? static_cast<int64_t>(static_cast<uint16_t>(argument.integer))
                                 : static_cast<int64_t>(static_cast<int16_t>(argument.integer));
    } else {
      // Otherwise the low 32 bits are read signed. With 'u' no sign is shown, and the cast below
      // gives 0xFFFFFFFF as 4294967295.
      value = static_cast<int32_t>(static_cast<uint32_t>(argument.integer));
    }
    if (value >= 0 && layout.plus) {
      sign = '+';
    } else if (!spec.Has('u') && value < 0) {
      sign = '-';
      value = -value;
    }
    magnitude = static_cast<uint32_t>(value);
  }
  // Lower-case 'x' wins when both 'x' and 'X' are present.
  unsigned base = spec.Has('x') || spec.Has('X') ? 16 : 10;
  TCHAR* start = WriteDigits(end, magnitude, base, !spec.Has('x') && spec.Has('X'));
  if (sign) *--start = sign;
  AppendField(out, layout, start, static_cast<size_t>(end - start));
}

void FormatReal(string& out, Wanted wanted, const Layout& layout, double value) {
  if (wanted == Wanted::Real32) {
    // Values beyond the float range become infinity of the same sign, so the conversion to float
    // stays defined.
    if (std::isfinite(value) && std::fabs(value) > 3.4028234663852886e38) {
      value = std::copysign(HUGE_VAL, value);
    }
    value = static_cast<float>(value);
  }
  uint32_t precision = layout.hasPrecision ? layout.precision : kDefaultRealPrecision;
  TCHAR head[340];  // sign and up to 309 integer digits
  TCHAR* end = head + 340;
  TCHAR* start = end;
  TCHAR sign = 0;
  // -0.0 and NaN are not below 0, so they take '+' only under the plus flag.
  if (!(value < 0) && layout.plus) {
    sign = '+';
  } else if (value < 0) {
    sign = '-';
    value = -value;
  }
  if (!std::isfinite(value)) {
    const char* word = std::isnan(value) ? "nan" : "inf";
    for (int i = 2; i >= 0; --i) *--start = static_cast<TCHAR>(word[i]);
    if (sign) *--start = sign;
    AppendField(out, layout, start, static_cast<size_t>(end - start));
    return;
  }
  double whole = std::floor(value);
  double fraction = value - whole;
  // The integer part is written when the value is at least 1, when there is no precision, or under
  // the zero flag. Otherwise a value below 1 starts at the point: 0.25 with precision 2 gives
  // ".25", and 3.75 by default gives "3.75000000".
  if (value >= 1 || precision == 0 || layout.zero) {
    // Below 2^64 the whole part converts directly; above it, digits are peeled with fmod, stopping
    // one slot short of the buffer's start to keep room for a sign.
    if (whole < 18446744073709551616.0) {
      start = WriteDigits(end, static_cast<uint64_t>(whole), 10, false);
    } else {
      while (whole >= 1 && start > head + 1) {
        *--start = static_cast<TCHAR>('0' + static_cast<int>(std::fmod(whole, 10.0)));
        whole = std::floor(whole / 10.0);
      }
    }
  }
  if (sign) *--start = sign;
  // produced counts sign, integer digits, point and fraction digits, so padding covers the whole
  // field: -3.5 with width 8 and precision 2 gives 5, so 3 spaces and "   -3.50".
  size_t produced = static_cast<size_t>(end - start) + (precision ? 1 + precision : 0);
  PadFront(out, layout, produced);
  out.Append(start, 0, static_cast<int32_t>(end - start));
  if (precision) {
    // Digits are cut off, never rounded.
    TCHAR digits[64];
    uint32_t used = 0;
    digits[used++] = '.';
    for (uint32_t i = 0; i < precision; ++i) {
      fraction *= 10;
      int digit = static_cast<int>(fraction);
      // Keeps a digit that comes out as 10 from floating error at 9.
      if (digit > 9) digit = 9;
      fraction -= digit;
      digits[used++] = static_cast<TCHAR>('0' + digit);
      // Flushes every 64 units, so any precision up to 4096 fits the 64-slot buffer.
      if (used == 64) {
        out.Append(digits, 0, 64);
        used = 0;
      }
    }
    out.Append(digits, 0, static_cast<int32_t>(used));
  }
  PadBack(out, layout, produced);
}

// Formats the next argument by one specification onto the end of out.
void FormatOne(string& out, const Specification& spec, const FormatArgumentList& arguments,
               size_t* next) {
  Wanted wanted = Classify(spec);
  // An unknown specification, or one past the last argument, writes "(?)" and takes no argument. A
  // kind that does not fit takes the argument and still writes "(?)".
  if (wanted == Wanted::Nothing || *next >= arguments.count) return AppendUnknown(out);
  const FormatArgument& argument = arguments.items[(*next)++];
  Layout layout = ReadLayout(spec);
  using Kind = FormatArgument::Kind;
  switch (wanted) {
    case Wanted::Integer32:
    case Wanted::Integer16:
    case Wanted::Character8:
      if (argument.kind != Kind::Integer && argument.kind != Kind::Address) break;
      return FormatInteger(out, spec, wanted, layout, argument);
    case Wanted::Real64:
    case Wanted::Real32:
      if (argument.kind != Kind::Real) break;
      return FormatReal(out, wanted, layout, argument.real);
    case Wanted::Text: {
      // A precision limits the characters taken: "%.3s" of "abcdef" gives "abc".
      size_t limit = layout.hasPrecision ? layout.precision : static_cast<size_t>(-1);
      if (argument.kind == Kind::NarrowText) {
        const char* text = argument.narrow ? argument.narrow : "(null)";
        return AppendField(out, layout, text, BoundedLength(text, limit));
      }
      if (argument.kind == Kind::WideText) {
        const char16_t* text = argument.wide ? argument.wide : u"(null)";
        return AppendField(out, layout, text, BoundedLength(text, limit));
      }
      break;
    }
    case Wanted::TableText: {
      if (argument.kind != Kind::Integer) break;
      // The argument is a table id whose full text is loaded and then cut and padded like a text.
      string text(StringId(static_cast<uint32_t>(argument.integer)));
      size_t limit = layout.hasPrecision ? layout.precision : static_cast<size_t>(-1);
      return AppendField(out, layout, text.Text(), BoundedLength(text.Text(), limit));
    }
    case Wanted::Nothing:
      break;
  }
  AppendUnknown(out);
}

// Letters that end a '%' specification in the body; 'l' and 'h' are taken as size letters while
// scanning.
bool IsConversionLetter(TCHAR character) {
  switch (character) {
    case 'd':
    case 'u':
    case 'f':
    case 'c':
    case 's':
    case 'm':
    case 'x':
    case 'X':
      return true;
    default:
      return false;
  }
}

// Characters that end one header item; '}' also ends the header.
bool IsHeaderSeparator(TCHAR character) {
  return character == ' ' || character == ',' || character == ';' || character == '}';
}

// One formatted header argument, as a start and length within the shared values buffer.
struct PositionalValue {
  uint32_t start;
  uint32_t length;
};

}  // namespace

// The string is emptied first but keeps its buffer, so format must not be this string's own text.
// A null format is read as "(null)".
void string::FormatText(const TCHAR* format, const FormatArgumentList& arguments) {
  length_ = 0;
  text_[0] = 0;
  if (!format) format = kNullText;
  size_t next = 0;

  // The positional header formats its arguments once, in order, into one
  // buffer; %N then copies the N-th piece.
  string values;
  PositionalValue fixedSlots[16];
  PositionalValue* heapSlots = nullptr;
  uint32_t heapCount = 0;
  PositionalValue* slots = fixedSlots;
  uint32_t slotCapacity = 16;
  uint32_t slotCount = 0;
  const TCHAR* p = format;
  // Example: "%{d s} %2 %1" with 5 and "x" formats "5x" into values, with slots at 0 and 1, and
  // gives "x 5".
  if (p[0] == '%' && p[1] == '{') {
    p += 2;
    while (*p && *p != '}') {
      const TCHAR* begin = p;
      while (*p && !IsHeaderSeparator(*p)) ++p;
      uint32_t start = values.Length();
      FormatOne(values, Specification{begin, p}, arguments, &next);
      // Past 16 entries the slots move to a block grown by MEM_GROW, and the stack entries are
      // copied only on the first move. If growth fails the slot is not recorded, and a later %N
      // for it gives "(?)".
      if (slotCount == slotCapacity && MEM_GROW(heapSlots, heapCount, slotCount + 1, 16)) {
        if (slots == fixedSlots) std::memcpy(heapSlots, fixedSlots, sizeof(fixedSlots));
        slots = heapSlots;
        slotCapacity = heapCount;
      }
      if (slotCount < slotCapacity) slots[slotCount++] = {start, values.Length() - start};
      // Skips exactly one separator; a '}' is left for the test below.
      if (*p && *p != '}') ++p;
    }
    if (*p == '}') {
      ++p;
      // One space or tab after the header is dropped.
      if (*p == ' ' || *p == '\t') ++p;
    }
  }

  while (*p) {
    if (*p != '%') {
      const TCHAR* run = p;
      while (*p && *p != '%') ++p;
      WriteText(length_, run, 0, static_cast<int32_t>(p - run));
      continue;
    }
    // "%%" gives a single '%'.
    if (p[1] == '%') {
      WriteText(length_, TXT("%"), 0, -1);
      p += 2;
      continue;
    }
    ++p;
    const TCHAR* begin = p;
    const TCHAR* firstDot = nullptr;
    bool sized = false;
    bool converted = false;
    // Digits and dots come first, then at most one 'l' or 'h', then a conversion letter ends the
    // scan: "%5.2lf" is converted, while "%1.5" is a positional reference.
    while (*p) {
      TCHAR character = *p;
      if (!sized && ((character >= '0' && character <= '9') || character == '.')) {
        if (character == '.' && !firstDot) firstDot = p;
        ++p;
      } else if (!sized && (character == 'l' || character == 'h')) {
        sized = true;
        ++p;
      } else if (IsConversionLetter(character)) {
        converted = true;
        ++p;
        break;
      } else {
        break;
      }
    }
    if (converted) {
      FormatOne(*this, Specification{begin, p}, arguments, &next);
      continue;
    }
    // A positional reference; whatever follows its digits from a "." on is
    // ordinary text again.
    uint64_t number = 0;
    // Clamped to 2^32, which is always above any slot count, so it cannot overflow.
    for (const TCHAR* digit = begin; digit < p && *digit >= '0' && *digit <= '9'; ++digit) {
      number = number * 10 + static_cast<uint64_t>(*digit - '0');
      if (number > 0xFFFFFFFF) number = 0x100000000;
    }
    // Resuming at the first dot writes the rest as plain text: "%1.txt" gives the first value
    // followed by ".txt".
    if (firstDot) p = firstDot;
    // %0, a number past the recorded slots, or a '%' with no digits gives "(?)": "100%!" gives
    // "100(?)!".
    if (number >= 1 && number <= slotCount) {
      const PositionalValue& value = slots[number - 1];
      WriteText(length_, values.Text(), value.start, static_cast<int32_t>(value.length));
    } else {
      WriteText(length_, TXT("(?)"), 0, -1);
    }
  }
  // Frees the heap slots, if the header grew past 16.
  if (heapSlots) MEM_FREE(heapSlots);
}
