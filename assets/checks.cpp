/*
 * Checks finished asset files the way the game will read them. ScanMarkers finds the board's
 * layout markers and paints them over, and CheckBoard compares what it finds against the intended
 * anchors. CheckSheet and CheckFrames test a sheet's size, key-blue borders and frame-to-frame
 * properties. CheckPaletteMerge replays filling a shared 256-entry palette, and CheckWave checks
 * decoded sounds. Every check returns its findings as sentences; an empty list means nothing was
 * found.
 */
#include "assets/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "assets/wave_file.h"

namespace {

bool SamePoint(Point a, Point b) {
  return a.x == b.x && a.y == b.y;
}

std::string Describe(Point p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// A marker is a colour with zero red and green whose blue equals one of the six marker levels.
// That level is written to *blue so the caller can tell the kind.
bool IsMarkerColour(Colour8 c, uint8_t* blue) {
  if (c.r != 0 || c.g != 0) return false;
  for (uint8_t b : {kBannerMarkerBlue, kTopMarkerBlue, kThirdLayerMarkerBlue,
                    kSecondLayerMarkerBlue, kBaseMarkerBlue, kTrayMarkerBlue}) {
    if (c.b == b) {
      *blue = b;
      return true;
    }
  }
  return false;
}

// The frames' pixels that are key, for comparing outlines.
std::vector<bool> KeyMask(const IndexedPicture& sheet, Rect frame) {
  std::vector<bool> mask;
  for (int32_t y = frame.top; y < frame.bottom; ++y)
    for (int32_t x = frame.left; x < frame.right; ++x)
      mask.push_back(sheet.ColourAt(x, y) == kKeyBlue);
  return mask;
}

// The opaque pixels' bounding box within a frame.
Rect InkBox(const IndexedPicture& sheet, Rect frame) {
  // The box starts inverted (left at the right edge, right at the left edge) so any ink pixel
  // shrinks it into place. A frame of pure key keeps it inverted. The result is frame-relative:
  // ink from x 115 to 139 in a frame at left 110 gives left 5 and right 30.
  Rect box{frame.right, frame.bottom, frame.left, frame.top};
  for (int32_t y = frame.top; y < frame.bottom; ++y)
    for (int32_t x = frame.left; x < frame.right; ++x)
      if (sheet.ColourAt(x, y) != kKeyBlue) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return {box.left - frame.left, box.top - frame.top, box.right - frame.left,
          box.bottom - frame.top};
}

// The mean over a's pixels of the summed absolute red, green and blue differences. 0 means the two
// frames' colours are identical, and b is read at a's size.
double FrameDifference(const IndexedPicture& sheet, Rect a, Rect b) {
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      Colour8 p = sheet.ColourAt(a.left + x, a.top + y), q = sheet.ColourAt(b.left + x, b.top + y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (static_cast<double>(a.Width()) * a.Height());
}

}  // namespace

bool IsBluish(Colour8 c) {
  // Example: (60, 70, 200) counts as bluish, since 200 ≥ 140, 200 ≥ 120 and 200 ≥ 130.
  return c.b >= 140 && c.b >= c.r + 60 && c.b >= c.g + 60;
}

bool ScanMarkers(IndexedPicture& board, MarkerLayout* layout, std::string* error) {
  struct Kind {
    uint8_t blue;
    int32_t count;
    const char* name;
  };
  const Kind kinds[] = {{kBannerMarkerBlue, 3, "banner"},
                        {kTopMarkerBlue, 1, "top"},
                        {kThirdLayerMarkerBlue, 4, "third layer"},
                        {kSecondLayerMarkerBlue, 9, "second layer"},
                        {kBaseMarkerBlue, 16, "base"},
                        {kTrayMarkerBlue, 2, "tray"}};
  // Per-kind counts, indexed like kinds. Each count also serves as the next marker's slot within
  // its kind.
  int32_t found[6] = {0, 0, 0, 0, 0, 0};
  MarkerLayout out;
  const int32_t w = board.width, h = board.height;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t blue;
      if (!IsMarkerColour(board.ColourAt(x, y), &blue)) continue;
      int32_t kind = 0;
      while (kinds[kind].blue != blue) ++kind;
      int32_t k = found[kind]++;
      // The surplus is caught on the first extra marker, before it could index past the arrays in
      // out.
      if (k >= kinds[kind].count) {
        *error = std::string("the board has more than ") + std::to_string(kinds[kind].count) + " " +
                 kinds[kind].name + " markers";
        return false;
      }
      // Banner and tray markers are single pixels. Each takes its left neighbour's colour, or its
      // right neighbour's in column 0.
      bool position = blue != kBannerMarkerBlue && blue != kTrayMarkerBlue;
      if (!position) {
        board.At(x, y) = x > 0 ? board.At(x - 1, y) : board.At(x + 1, y);
        (blue == kBannerMarkerBlue ? out.banners[k] : out.trays[k]) = {x, y};
        continue;
      }
      // A 2 × 2 marker: both rows take the left neighbour for column x and
      // the pixel beyond the marker for column x + 1.
      if (x < 1 || x + 2 >= w || y + 1 >= h) {
        *error = "a position marker at " + Describe({x, y}) + " has no neighbours to paint it over";
        return false;
      }
      // Painting at once is what counts a 2 × 2 marker once. Its other three pixels no longer
      // carry the marker colour when the scan reaches them.
      for (int32_t row = y; row <= y + 1; ++row) {
        board.At(x, row) = board.At(x - 1, row);
        board.At(x + 1, row) = board.At(x + 2, row);
      }
      // Maps each kind onto the position numbers: base markers 0–15 become positions 1–16, second
      // layer 17–25, third layer 26–29, and the single top marker 30.
      int32_t first = blue == kBaseMarkerBlue          ? 1
                      : blue == kSecondLayerMarkerBlue ? 17
                      : blue == kThirdLayerMarkerBlue  ? 26
                                                       : 30;
      out.positions[first + k] = {x, y};
    }
  }
  // Too few markers of a kind is only known once the whole board has been scanned.
  for (int32_t kind = 0; kind < 6; ++kind) {
    if (found[kind] != kinds[kind].count) {
      *error = std::string("the board has ") + std::to_string(found[kind]) + " " +
               kinds[kind].name + " markers instead of " + std::to_string(kinds[kind].count);
      return false;
    }
  }
  *layout = out;
  return true;
}

Problems CheckBoard(const IndexedPicture& original) {
  Problems problems;
  // The scan paints markers over, so it runs on a copy and leaves the caller's picture untouched.
  IndexedPicture board = original;
  MarkerLayout layout;
  std::string error;
  if (!ScanMarkers(board, &layout, &error)) return {"board: " + error};
  for (int32_t p = 1; p <= kPositionCount; ++p)
    if (!SamePoint(layout.positions[p], PositionAnchor(p)))
      problems.push_back("board: position " + std::to_string(p) + " is at " +
                         Describe(layout.positions[p]) + " instead of " +
                         Describe(PositionAnchor(p)));
  for (size_t k = 0; k < kBannerAnchors.size(); ++k)
    if (!SamePoint(layout.banners[k], kBannerAnchors[k]))
      problems.push_back("board: banner " + std::to_string(k) + " is at " +
                         Describe(layout.banners[k]));
  for (size_t k = 0; k < kTrayAnchors.size(); ++k)
    if (!SamePoint(layout.trays[k], kTrayAnchors[k]))
      problems.push_back("board: tray " + std::to_string(k) + " is at " +
                         Describe(layout.trays[k]));
  // Checked on the painted copy. The scan paints over every marker it visits, so a marker colour
  // still here was copied in from a neighbour by that painting.
  for (int32_t y = 0; y < board.height; ++y)
    for (int32_t x = 0; x < board.width; ++x) {
      uint8_t blue;
      if (IsMarkerColour(board.ColourAt(x, y), &blue))
        problems.push_back("board: a marker colour is left at " + Describe({x, y}));
    }
  return problems;
}

Problems CheckSheet(const SheetLayout& layout, const IndexedPicture& sheet) {
  std::string name = std::string(layout.name) + " (" + std::to_string(layout.id) + ")";
  if (sheet.width != layout.width || sheet.height != layout.height)
    return {name + ": " + std::to_string(sheet.width) + " × " + std::to_string(sheet.height) +
            " instead of " + std::to_string(layout.width) + " × " + std::to_string(layout.height)};
  // The frames must tile the sheet exactly and the grid must hold at least frameCount frames;
  // otherwise Frame(k) would be meaningless.
  if (layout.width % layout.frameWidth != 0 || layout.height % layout.frameHeight != 0 ||
      layout.Columns() * (layout.height / layout.frameHeight) < layout.frameCount)
    return {name + ": the frames do not divide the sheet"};
  Problems problems;
  // Sheets without a key background get only the size checks.
  if (!layout.keyBackground) return problems;
  // Caption frames are exactly as high as an outlined word with tall
  // letters and descenders; only their sides must stay clear.
  const bool rowsMayTouch = layout.id == kCaptionSheet.id;
  for (int32_t k = 0; k < layout.frameCount; ++k) {
    Rect f = layout.Frame(k);
    bool open = true;
    // For caption sheets the loop condition skips the top and bottom rows, so only the left and
    // right columns must be all key.
    for (int32_t x = f.left; x < f.right && !rowsMayTouch; ++x)
      open = open && sheet.ColourAt(x, f.top) == kKeyBlue &&
             sheet.ColourAt(x, f.bottom - 1) == kKeyBlue;
    for (int32_t y = f.top; y < f.bottom; ++y)
      open = open && sheet.ColourAt(f.left, y) == kKeyBlue &&
             sheet.ColourAt(f.right - 1, y) == kKeyBlue;
    if (!open) problems.push_back(name + ": frame " + std::to_string(k) + " reaches its border");
  }
  // The key is the palette's first pure blue, the entry the loader's colour
  // match finds; blue under any other index would stay opaque.
  int32_t key = -1;
  // key stays −1 when no palette entry is key blue. Then no index matches it, and every key-blue
  // pixel counts as a pure blue outside the key entry.
  for (int32_t i = 0; i < 256 && key < 0; ++i)
    if (sheet.palette[i] == kKeyBlue) key = i;
  int32_t fringes = 0, otherBlues = 0;
  for (int32_t y = 0; y < sheet.height; ++y)
    for (int32_t x = 0; x < sheet.width; ++x) {
      Colour8 c = sheet.ColourAt(x, y);
      if (c == kKeyBlue) {
        if (sheet.At(x, y) != key) ++otherBlues;
        continue;
      }
      bool nextToKey = false;
      // Only the four edge neighbours count, and only those inside the sheet.
      for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        int32_t nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < sheet.width && ny < sheet.height &&
            sheet.ColourAt(nx, ny) == kKeyBlue)
          nextToKey = true;
      }
      if (nextToKey && IsBluish(c)) ++fringes;
    }
  if (fringes > 0)
    problems.push_back(name + ": " + std::to_string(fringes) + " bluish pixels next to the key");
  if (otherBlues > 0)
    problems.push_back(name + ": " + std::to_string(otherBlues) +
                       " pure blue pixels outside the key entry");
  return problems;
}

Problems CheckFrames(const SheetLayout& layout, const IndexedPicture& sheet) {
  std::string name = std::string(layout.name) + " (" + std::to_string(layout.id) + ")";
  Problems problems;
  if (layout.id == kButtonSheet.id) {
    std::vector<bool> outline = KeyMask(sheet, layout.Frame(0));
    for (int32_t k = 1; k < layout.frameCount; ++k)
      if (KeyMask(sheet, layout.Frame(k)) != outline)
        problems.push_back(name + ": frame " + std::to_string(k) +
                           " has another outline than frame 0");
  }
  bool pieces = layout.id == kBlackPieceSheet.id || layout.id == kWhitePieceSheet.id;
  bool highlights = layout.id == kBlackHighlightSheet.id || layout.id == kWhiteHighlightSheet.id;
  if (pieces || highlights) {
    for (int32_t k = 0; k < layout.frameCount; ++k) {
      Rect box = InkBox(sheet, layout.Frame(k));
      // Piece and highlight frames cycle through the seven diameters, so frame 9 uses
      // kPieceDiameters[2].
      int32_t diameter = kPieceDiameters[k % 7];
      // A ball centred on pixel 27 spans 27.5 ± diameter / 2.
      int32_t left = static_cast<int32_t>(std::floor(27.5 - diameter / 2.0 + 0.5));
      if (std::abs(box.left - left) > 1 || std::abs(box.right - (55 - left)) > 1 ||
          std::abs(box.top - left) > 1 || std::abs(box.bottom - (55 - left)) > 1)
        problems.push_back(name + ": frame " + std::to_string(k) + " is not a centred ball " +
                           std::to_string(diameter) + " pixels across");
    }
  }
  if (layout.id == kBlackTraySheet.id || layout.id == kWhiteTraySheet.id) {
    // Frames 15 and 16 must be pixel for pixel the same.
    if (FrameDifference(sheet, layout.Frame(15), layout.Frame(16)) > 0)
      problems.push_back(name + ": the tilt does not start from the empty tray");
    // Frame 23 must differ in outline from frame 0; identical key masks mean nothing was drawn
    // beyond frame 0's shape.
    if (KeyMask(sheet, layout.Frame(23)) == KeyMask(sheet, layout.Frame(0)))
      problems.push_back(name + ": the last tilt frame shows nothing");
  }
  if (layout.id == kFlameSheet.id) {
    double largest = 0;
    for (int32_t k = 0; k + 1 < layout.frameCount; ++k)
      largest = std::max(largest, FrameDifference(sheet, layout.Frame(k), layout.Frame(k + 1)));
    double wrap = FrameDifference(sheet, layout.Frame(layout.frameCount - 1), layout.Frame(0));
    // The step from the last frame back to the first may be at most 1.25 times the largest step
    // inside the loop: with a largest step of 10, a wrap of 12.5 passes and 13 does not.
    if (wrap > largest * 1.25)
      problems.push_back(name + ": the loop jumps from the last frame to the first");
  }
  return problems;
}

Problems CheckPaletteMerge(const std::vector<const IndexedPicture*>& sheets,
                           int32_t reservedSystemColours) {
  // Colours stored so far, by index; a reserved system entry holds a colour
  // no art can match.
  std::array<bool, 256> taken{};
  std::array<Colour8, 256> stored{};
  // Entry 0 keeps its value-initialised colour and 255 holds kWhite. Both are matchable stored
  // colours, unlike the reserved entries.
  taken[0] = taken[255] = true;
  stored[255] = kWhite;
  std::vector<int32_t> reserved;
  // The reserved entries are split between both ends: 18 gives indices 1–9 and 246–254. An odd
  // count puts the extra entry at the top, so 5 gives 1–2 and 252–254.
  int32_t half = reservedSystemColours / 2;
  for (int32_t i = 1; i <= half; ++i) reserved.push_back(i);
  for (int32_t i = 254; i > 254 - (reservedSystemColours - half); --i) reserved.push_back(i);
  std::set<int32_t> system(reserved.begin(), reserved.end());
  for (int32_t i : reserved) taken[i] = true;
  int32_t placed = 0;
  for (const IndexedPicture* sheet : sheets) {
    std::array<bool, 256> used{};
    // Only palette indices that some pixel uses take part. Unused entries never claim a slot.
    for (uint8_t v : sheet->pixels) used[v] = true;
    for (int32_t v = 0; v < 256; ++v) {
      if (!used[v]) continue;
      Colour8 c = sheet->palette[v];
      bool exact = false;
      for (int32_t i = 0; i < 256 && !exact; ++i)
        exact = taken[i] && !system.count(i) && stored[i] == c;
      if (exact) continue;
      // A new colour takes the lowest free index from 1 up. Reaching 255 means every entry between
      // 1 and 254 is taken, and the merge stops with the count placed so far.
      int32_t slot = 1;
      while (slot < 255 && taken[slot]) ++slot;
      if (slot == 255)
        return {"palette: out of colours after " + std::to_string(placed) + " colours (" +
                std::to_string(reservedSystemColours) + " system colours reserved)"};
      taken[slot] = true;
      stored[slot] = c;
      ++placed;
    }
  }
  return {};
}

Problems CheckWave(const std::string& name, const std::vector<uint8_t>& bytes,
                   double minimumSeconds, double maximumSeconds) {
  WaveSound sound;
  std::string error;
  // An unreadable file yields that single problem, and nothing else is checked.
  if (!DecodeWave(bytes, &sound, &error)) return {name + ": " + error};
  Problems problems;
  if (sound.channels != 1 || sound.rate != kWaveRate || sound.bits != 8 || !sound.plainLayout)
    problems.push_back(name + ": not PCM, 22050 per second, 8 bits, mono, format chunk then data");
  // The length comes from the sample count: 11,025 samples at 22,050 a second is 0.5 seconds.
  double seconds = static_cast<double>(sound.samples.size()) / kWaveRate;
  if (seconds < minimumSeconds || seconds > maximumSeconds)
    problems.push_back(name + ": " + std::to_string(seconds) + " seconds long");
  // An empty sound has no ends or extremes to test, so it stops after the format and length
  // checks.
  if (sound.samples.empty()) return problems;
  if (sound.samples.front() != 128 || sound.samples.back() != 128)
    problems.push_back(name + ": does not start and end in silence");
  auto [low, high] = std::minmax_element(sound.samples.begin(), sound.samples.end());
  // A sample at 0 or 255 touches the 8-bit range's limit and is reported as clipping.
  if (*low == 0 || *high == 255) problems.push_back(name + ": clips");
  return problems;
}
