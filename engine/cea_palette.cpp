// PaletteGroup: the entries, the rebuild on close, the uniform layout, the
// inverse table and the debugging window.
//
// Index
//   Process-wide state     the colour hash and the out-of-colours count
//   Uniform layout and HSL
//   Construction
//   Adding and removing
//   Rebuild                placing colours, remapping members
//   Look-ups               colours, the platform palette, the inverse table
//   Show                   the debugging window

#include "engine/cea_palette.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/cea_main.h"
#include "engine/cea_sprite.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "foundation/tl_string.h"
#include "platform/window.h"

// ============================================================================
// Process-wide state
// ============================================================================

namespace {

// The last palette index found for each sum red + green + blue. White's sum,
// 765, wraps to slot 0: a slot is only ever a guess that is checked.
uint8_t* g_colorHash = nullptr;
std::once_flag g_colorHashMade;
// Counts failed colour placements across all groups; only the first one is traced.
std::atomic<uint32_t> g_outOfColors{0};

// Made once per process by the first PaletteGroup; if the allocation fails the hash stays null and
// every placement searches the palette.
void MakeColorHash() {
  std::call_once(g_colorHashMade, [] {
    auto* hash =
        static_cast<uint8_t*>(MEM_ALLOC(clrHASH_FN_SIZE, "sizeof(BYTE) * clrHASH_FN_SIZE"));
    if (!hash) return;
    std::memset(hash, 0, clrHASH_FN_SIZE);
    MEM_TARE(hash);
    g_colorHash = hash;
  });
}

// Example: (200,100,50) lands in slot 350.
uint32_t HashSlot(Color color) {
  return (static_cast<uint32_t>(ColorRed(color)) + ColorGreen(color) + ColorBlue(color)) %
         clrHASH_FN_SIZE;
}

Color EntryColor(const PaletteColor& entry) {
  return MakeColor(entry.red, entry.green, entry.blue);
}

PaletteColor ColorEntry(Color color) {
  return {ColorRed(color), ColorGreen(color), ColorBlue(color), 0};
}

}  // namespace

uint32_t GetOutOfColorsCount() {
  return g_outOfColors.load();
}

// ============================================================================
// Uniform layout and HSL
// ============================================================================

namespace {

// The levels of a 4 by 8 by 8 colour cube: red comes from the top 2 bits of a cell, green from the
// next 3 bits and blue from the low 3 bits.
constexpr uint8_t kRedLevels[4] = {0, 128, 192, 255};
constexpr uint8_t kGreenBlueLevels[8] = {0, 40, 80, 115, 160, 192, 225, 255};
// The cells of the 16 basic colours, at indices 0-15.
constexpr int32_t kBasicCells[16] = {0,  64,  24, 88,  3, 67,  27, 173,
                                     91, 192, 56, 248, 7, 199, 63, 254};

// Builds a permutation of the 256 cells: the 16 basic cells get indices 0-15, cell 255 keeps 255,
// and the other 239 cells take 16-254 in cell order (cell 1 gets 16, cell 2 gets 17), so each
// index is used exactly once.
constexpr std::array<uint8_t, 256> MakeCellIndices() {
  std::array<uint8_t, 256> indices{};
  std::array<bool, 256> basic{};
  for (int32_t i = 0; i < 16; ++i) {
    indices[kBasicCells[i]] = static_cast<uint8_t>(i);
    basic[kBasicCells[i]] = true;
  }
  indices[255] = 255;
  int32_t next = 16;
  for (int32_t cell = 0; cell < 255; ++cell) {
    if (!basic[cell]) indices[cell] = static_cast<uint8_t>(next++);
  }
  return indices;
}

constexpr std::array<uint8_t, 256> kCellIndices = MakeCellIndices();

}  // namespace

int32_t UniformCellOf(Color color) {
  // Example (200,100,50): 3 * 64 + 3 * 8 + 1 = cell 217.
  return (ColorRed(color) >> 6) * 64 + (ColorGreen(color) >> 5) * 8 + (ColorBlue(color) >> 5);
}

Color UniformCellColor(int32_t cell) {
  // The mask turns any int into a valid cell; cell 217 has red level 3, green level 3 and blue
  // level 1, that is (255,115,40).
  cell &= 255;
  return MakeColor(kRedLevels[cell >> 6], kGreenBlueLevels[(cell >> 3) & 7],
                   kGreenBlueLevels[cell & 7]);
}

int32_t UniformCellIndex(int32_t cell) {
  return kCellIndices[cell & 255];
}

HueSaturationLightness ColorToHsl(Color color) {
  int32_t red = ColorRed(color), green = ColorGreen(color), blue = ColorBlue(color);
  int32_t high = std::max({red, green, blue}), low = std::min({red, green, blue});
  HueSaturationLightness hsl;
  // Lightness, saturation and hue all lie on a 0-255 scale, with hue in steps of 42 per sixth;
  // pure red gives lightness 128, saturation 255 and hue 0.
  hsl.lightness = ((high + low) * 255 + 255) / 510;
  if (high == low) {
    // A grey has no hue; it gets 170 and saturation 0, which keeps both values in range.
    hsl.hue = 170;
    hsl.saturation = 0;
    return hsl;
  }
  int32_t d = high - low;
  if (hsl.lightness >= 128) {
    int32_t rest = 510 - high - low;
    hsl.saturation = (d * 255 + rest / 2) / rest;
  } else {
    hsl.saturation = (d * 255 + (high + low) / 2) / (high + low);
  }
  int32_t r = ((high - red) * 42 + d / 2) / d;
  int32_t g = ((high - green) * 42 + d / 2) / d;
  int32_t b = ((high - blue) * 42 + d / 2) / d;
  if (red == high) {
    // Hue is measured from the largest channel's position; (255,0,128) gives b = 21 and g = 42, so
    // hue = -21.
    hsl.hue = b - g;
  } else if (green == high) {
    hsl.hue = r - b + 85;
  } else {
    hsl.hue = g - r + 170;
  }
  // Negative hues wrap around, so -21 becomes 236.
  if (hsl.hue < 0) hsl.hue += 257;
  return hsl;
}

// ============================================================================
// Construction
// ============================================================================

PaletteGroup::PaletteGroup()
    : entries(nullptr),
      entryCount(0),
      paletteHandle(nullptr),
      palette{},
      openCount(0),
      uniform(0),
      inverseTable(nullptr) {
  MakeColorHash();
  // The group is opened so that the Add calls below are accepted, and Close then runs its first
  // Rebuild.
  Open();
  // At 4 bits the system's colours are pinned at their own indices; at any other depth only black
  // at 0 and white at 255 are pinned.
  if (GetDisplay()->depth == 4) {
    Add(PaletteKind::SystemColors);
  } else {
    AddSpecific(0, MakeColor(0, 0, 0));
    AddSpecific(255, MakeColor(255, 255, 255));
  }
  Close();
}

PaletteGroup::~PaletteGroup() {
  if (openCount > 0) {
    DebugTrace("Warning: PaletteGroup 0x%08lX destroyed while open", this);
    openCount = 0;
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    PaletteGroupEntry& entry = entries[i];
    if (entry.inUse && entry.isGraphic && entry.graphic &&
        entry.graphic->m.NotChild.paletteGroup == this) {
      entry.graphic->m.NotChild.paletteGroup = nullptr;
    }
  }
  if (entries) MEM_FREE(entries);
  entries = nullptr;
  entryCount = 0;
  DeletePaletteHandle();
  // Otherwise the display would keep a pointer to a deleted group.
  if (GetDisplay()->paletteGroup == this) SetDisplayPaletteGroup(nullptr);
  if (inverseTable) MEM_FREE(inverseTable);
  inverseTable = nullptr;
}

bool PaletteGroup::Open() {
  // Only the first opening checks; it is refused while any member graphic has a dcCount above 0.
  if (openCount == 0) {
    for (uint32_t i = 0; i < entryCount; ++i) {
      const PaletteGroupEntry& entry = entries[i];
      if (entry.inUse && entry.isGraphic && entry.graphic->m.NotChild.dcCount > 0) {
        DebugTrace("PaletteGroup 0x%08lX could not be opened because of graphic 0x%08lX", this,
                   entry.graphic);
        return false;
      }
    }
  }
  ++openCount;
  return true;
}

void PaletteGroup::Close() {
  // A Close with no matching Open does nothing; nested opens are counted, and only the last Close
  // rebuilds, so a batch of changes costs one rebuild.
  if (openCount <= 0) return;
  if (--openCount == 0) Rebuild();
}

// ============================================================================
// Adding and removing
// ============================================================================

PaletteGroupEntry* PaletteGroup::NewEntry() {
  // Reuses the first cleared entry; only when there is none does the array grow by one entry, in
  // steps of 4.
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (!entries[i].inUse) return &entries[i];
  }
  uint32_t index = entryCount;
  if (!MEM_GROW(entries, entryCount, index + 1, 4)) return nullptr;
  return &entries[index];
}

PaletteGroupEntry* PaletteGroup::FindGraphic(const Graphic* graphic) {
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (entries[i].inUse && entries[i].isGraphic && entries[i].graphic == graphic) {
      return &entries[i];
    }
  }
  return nullptr;
}

bool PaletteGroup::Add(Graphic* graphic, bool keepIndices) {
  if (openCount == 0) {
    DebugTrace("Add (Graphic 0x%08lX) called for closed PaletteGroup 0x%08lX", graphic, this);
    return false;
  }
  if (!graphic || !graphic->valid) return false;
  // Membership is recorded for the root, so the children of one graphic share one entry.
  Graphic* root = graphic->GetRoot();
  int32_t depth = root->m.NotChild.depth;
  // Depth 0, or a depth above 8, has no palette to rewrite.
  if (depth == 0 || depth > 8) return false;
  if (FindGraphic(root)) return true;
  // A graphic follows one palette; the group it leaves must not keep a
  // pointer to it.
  PaletteGroup* previous = root->m.NotChild.paletteGroup;
  if (previous && previous != this) previous->Remove(root);
  PaletteGroupEntry* entry = NewEntry();
  if (!entry) return false;
  *entry = {1, 0, -1, 1, keepIndices ? 1 : 0, root, 0};
  root->m.NotChild.paletteGroup = this;
  return true;
}

bool PaletteGroup::Remove(Graphic* graphic) {
  if (!graphic || !graphic->valid) return false;
  Graphic* root = graphic->GetRoot();
  PaletteGroupEntry* entry = FindGraphic(root);
  if (!entry) return false;
  *entry = {};
  if (root->m.NotChild.paletteGroup == this) root->m.NotChild.paletteGroup = nullptr;
  return true;
}

bool PaletteGroup::Add(Sprite* sprite, bool keepIndices) {
  if (openCount == 0) {
    DebugTrace("Add (Sprite 0x%08lX) called for closed PaletteGroup 0x%08lX", sprite, this);
    return false;
  }
  if (!sprite) return false;
  // The frames of a child sprite are read from its parent; the answer is true even when a single
  // frame could not be added.
  const Sprite* owner = sprite->IsChild() && sprite->GetParent() ? sprite->GetParent() : sprite;
  for (uint32_t i = 0; i < owner->frameCount; ++i) {
    if (owner->frames[i]) Add(owner->frames[i], keepIndices);
  }
  return true;
}

bool PaletteGroup::Remove(Sprite* sprite) {
  if (!sprite) return false;
  // Works through the sprite's own frames list.
  for (uint32_t i = 0; i < sprite->frameCount; ++i) {
    if (sprite->frames[i]) Remove(sprite->frames[i]);
  }
  return true;
}

bool PaletteGroup::AddFreeColor(Color color) {
  // The top byte is masked off so that colours compare on red, green and blue only.
  color &= 0x00FFFFFF;
  // Any entry that is not a graphic counts here, pinned or free, so a colour is never listed
  // twice.
  for (uint32_t i = 0; i < entryCount; ++i) {
    const PaletteGroupEntry& entry = entries[i];
    if (entry.inUse && !entry.isGraphic && entry.color == color) return true;
  }
  PaletteGroupEntry* entry = NewEntry();
  if (!entry) return false;
  *entry = {1, 0, -1, 0, 0, nullptr, color};
  return true;
}

void PaletteGroup::RemoveColor(Color color) {
  color &= 0x00FFFFFF;
  for (uint32_t i = 0; i < entryCount; ++i) {
    PaletteGroupEntry& entry = entries[i];
    if (entry.inUse && !entry.isGraphic && entry.color == color) entry = {};
  }
}

bool PaletteGroup::PinColor(int32_t index, Color color) {
  color &= 0x00FFFFFF;
  // An index above 255 fails; a negative index means pinned without a fixed index, and Rebuild
  // then places the colour by exact search.
  if (index > 255) return false;
  if (index < 0) index = -1;
  for (uint32_t i = 0; i < entryCount; ++i) {
    const PaletteGroupEntry& entry = entries[i];
    // An index that is already pinned keeps its colour; the new colour is dropped, yet the call
    // still succeeds.
    if (entry.inUse && !entry.isGraphic && entry.specific && index >= 0 &&
        entry.specificIndex == index) {
      return true;
    }
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    PaletteGroupEntry& entry = entries[i];
    // An existing entry of the same colour is only marked pinned and keeps the index it had, so a
    // free colour keeps -1 and is placed by search rather than at the requested index.
    if (entry.inUse && !entry.isGraphic && entry.color == color) {
      entry.specific = 1;
      return true;
    }
  }
  PaletteGroupEntry* entry = NewEntry();
  if (!entry) return false;
  *entry = {1, 1, index, 0, 0, nullptr, color};
  return true;
}

bool PaletteGroup::Add(Color color) {
  if (openCount == 0) {
    DebugTrace("Add (Color) called for closed PaletteGroup 0x%08lX", this);
    return false;
  }
  return AddFreeColor(color);
}

bool PaletteGroup::Remove(Color color) {
  if (openCount == 0) {
    DebugTrace("Remove (Color) called for closed PaletteGroup 0x%08lX", this);
    return false;
  }
  RemoveColor(color);
  return true;
}

bool PaletteGroup::AddSpecific(int32_t index, Color color) {
  if (openCount == 0) {
    DebugTrace("AddSpecific (%lu) called for closed PaletteGroup 0x%08lX", index, this);
    return false;
  }
  return PinColor(index, color);
}

bool PaletteGroup::AddSpecific(int32_t index, const PaletteColor* entry) {
  if (openCount == 0) {
    DebugTrace("AddSpecific (%lu,pe) called for closed PaletteGroup 0x%08lX", index, this);
    return false;
  }
  return entry && PinColor(index, EntryColor(*entry));
}

bool PaletteGroup::AddSpecific(int32_t index, PaletteKind kind) {
  if (openCount == 0) {
    DebugTrace("AddSpecific (%lu,pe) called for closed PaletteGroup 0x%08lX", index, this);
    return false;
  }
  // The index is not used; the kind alone decides what is added.
  return Add(kind);
}

bool PaletteGroup::RemoveSpecific(int32_t index) {
  if (openCount == 0) {
    DebugTrace("RemoveSpecific(%lu) called for closed PaletteGroup 0x%08lX", index, this);
    return false;
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    PaletteGroupEntry& entry = entries[i];
    // Passing -1 removes every pinned colour that has no fixed index.
    if (entry.inUse && !entry.isGraphic && entry.specific && entry.specificIndex == index) {
      entry = {};
    }
  }
  return true;
}

void PaletteGroup::AddSystemColors() {
  int32_t depth = GetDisplay()->depth;
  if (depth > 8 || depth <= 0) return;
  int32_t count = 1 << depth;
  PaletteColor system[256];
  // Asks for 1 << depth entries; count becomes the number the platform returned.
  count = GetSystemPaletteEntries(0, count, system);
  if (count <= 16) {
    // For 16 entries this pins indices 1-14; the first and the last index stay unpinned.
    for (int32_t i = 1; i <= count - 2; ++i) PinColor(i, EntryColor(system[i]));
  } else if (count == 256) {
    // A 256-entry palette pins the 9 indices after 0 and the 9 before 255.
    for (int32_t i = 1; i <= 9; ++i) PinColor(i, EntryColor(system[i]));
    for (int32_t i = 246; i <= 254; ++i) PinColor(i, EntryColor(system[i]));
  }
}

void PaletteGroup::AddUniform() {
  for (int32_t cell = 0; cell < 256; ++cell) {
    // Pins every cell colour at its permuted index, filling all 256 indices; setting uniform then
    // makes Place answer cell indices.
    PinColor(UniformCellIndex(cell), UniformCellColor(cell));
  }
  uniform = 1;
}

bool PaletteGroup::Add(PaletteKind kind) {
  if (openCount == 0) {
    DebugTrace("Add (PaletteEntry) called for closed PaletteGroup 0x%08lX", this);
    return false;
  }
  if (kind == PaletteKind::SystemColors) {
    AddSystemColors();
  } else if (kind == PaletteKind::Uniform) {
    AddUniform();
  } else {
    return false;
  }
  return true;
}

bool PaletteGroup::Add(const PaletteColor* colors, int32_t count) {
  if (openCount == 0) {
    DebugTrace("Add (PaletteEntry) called for closed PaletteGroup 0x%08lX", this);
    return false;
  }
  if (!colors) return false;
  bool all = true;
  // The call comes first in the expression, so every colour is tried even after one of them fails.
  for (int32_t i = 0; i < count; ++i) all = AddFreeColor(EntryColor(colors[i])) && all;
  return all;
}

bool PaletteGroup::Remove(PaletteKind) {
  if (openCount == 0) {
    DebugTrace("Remove (PaletteEntry) called for closed PaletteGroup 0x%08lX", this);
    return false;
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    PaletteGroupEntry& entry = entries[i];
    // Drops all pinned colours, whatever kind was asked for, including the black and white the
    // constructor pinned, and leaves the uniform layout.
    if (entry.inUse && !entry.isGraphic && entry.specific) entry = {};
  }
  uniform = 0;
  return true;
}

bool PaletteGroup::Remove(const PaletteColor* colors, int32_t count) {
  if (openCount == 0) {
    DebugTrace("Remove (PaletteEntry) called for closed PaletteGroup 0x%08lX", this);
    return false;
  }
  if (!colors) return false;
  for (int32_t i = 0; i < count; ++i) RemoveColor(EntryColor(colors[i]));
  return true;
}

// ============================================================================
// Rebuild
// ============================================================================

namespace {

// Places colours into a palette being built. An index counts as free until
// a colour is stored there; the palette starts all black, so a pinned black
// at some index is not taken for a free one.
class Placer {
 public:
  Placer(PaletteColor* palette, bool uniform) : palette_(palette), uniform_(uniform) {}

  void StoreAt(int32_t index, Color color) {
    palette_[index] = ColorEntry(color);
    taken_[index] = true;
    Remember(color, index);
  }

  // The index for a colour without one of its own, or -1.
  int32_t Place(Color color) {
    // In the uniform layout each colour maps to its cube cell's index and nothing is stored,
    // because AddUniform has already pinned all 256 cell colours.
    if (uniform_) return UniformCellIndex(UniformCellOf(color));
    return PlaceExact(color);
  }

  int32_t PlaceExact(Color color) {
    color &= 0x00FFFFFF;
    if (g_colorHash) {
      // The slot only holds a guess, which is checked against the palette before it is used.
      int32_t guess = g_colorHash[HashSlot(color)];
      if (EntryColor(palette_[guess]) == color) return guess;
    }
    // Any index that already shows the colour matches, in index order.
    for (int32_t i = 0; i < 256; ++i) {
      if (EntryColor(palette_[i]) == color) {
        Remember(color, i);
        return i;
      }
    }
    // Indices 0 and 255 go only to pinned colours, never to placed ones.
    for (int32_t i = 1; i <= 254; ++i) {
      if (!taken_[i]) {
        StoreAt(i, color);
        return i;
      }
    }
    if (g_outOfColors.fetch_add(1) == 0) {
      DebugTrace("Out of colors when merging graphic into palette");
    }
    return -1;
  }

 private:
  static void Remember(Color color, int32_t index) {
    if (g_colorHash) g_colorHash[HashSlot(color)] = static_cast<uint8_t>(index);
  }

  PaletteColor* palette_;
  bool uniform_;
  bool taken_[256] = {};
};

// Rewrites a member's pixel values to the indices their colours got.
void Remap(Graphic* graphic, Placer& placer) {
  // -2 marks a pixel value not looked up yet; -1 marks a value whose pixels stay unchanged.
  constexpr int32_t kUnset = -2;
  // Pixels hidden by the masks get their own colour back first, or they
  // would be remapped as black.
  graphic->DropMasks();
  const Graphic::NotChildPart& r = graphic->m.NotChild;
  if (!r.bits || r.depth == 0 || r.depth > 8) return;
  int32_t map[256];
  std::fill(std::begin(map), std::end(map), kUnset);
  auto colorOf = [&r](uint32_t value) {
    // Reads the graphic's old palette, which is why Rebuild remaps every member before it installs
    // the new palette.
    const PaletteQuad& quad = r.palette[value];
    return MakeColor(quad.red, quad.green, quad.blue);
  };
  auto mapped = [&](uint32_t value) {
    if (map[value] == kUnset) {
      int32_t index = placer.Place(colorOf(value));
      // An index the graphic's depth cannot hold leaves the pixel as it is.
      map[value] = index >= 0 && static_cast<uint32_t>(index) <= r.pixelMask ? index : -1;
    }
    return map[value];
  };
  // The transparent colour is placed before any pixel, so it gets an index even if no pixel uses
  // it, and it gets one before pixel colours fill the free indices.
  if (r.transparentColor != kColorNone) mapped(graphic->ColorToValue(r.transparentColor));
  int32_t width = r.bounds.right, height = r.bounds.bottom;
  // 8-bit rows are rewritten in place byte by byte; other depths go through GetPixelValue and
  // SetPixelValue.
  if (r.depth == 8) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = r.bits + static_cast<size_t>(y) * r.cbPitch;
      for (int32_t x = 0; x < width; ++x) {
        int32_t index = mapped(row[x]);
        if (index >= 0) row[x] = static_cast<uint8_t>(index);
      }
    }
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t index = mapped(graphic->GetPixelValue(x, y));
      if (index >= 0) graphic->SetPixelValue(x, y, static_cast<uint32_t>(index));
    }
  }
}

}  // namespace

void PaletteGroup::Rebuild() {
  // The palette is rebuilt from scratch: pinned colours with an index first, then pinned colours
  // without one, then free colours (skipped in the uniform layout), then member pixels remapped
  // while they still hold their old palettes, and last the new palette installed into every
  // member.
  std::fill(std::begin(palette), std::end(palette), PaletteColor{});
  Placer placer(palette, uniform != 0);
  for (uint32_t i = 0; i < entryCount; ++i) {
    const PaletteGroupEntry& entry = entries[i];
    if (!entry.inUse || entry.isGraphic || !entry.specific) continue;
    // A pin without a fixed index (-1) is placed by exact search, after the indexed pins that came
    // before it in the entries.
    if (entry.specificIndex >= 0 && entry.specificIndex <= 255) {
      placer.StoreAt(entry.specificIndex, entry.color);
    } else {
      placer.PlaceExact(entry.color);
    }
  }
  if (!uniform) {
    for (uint32_t i = 0; i < entryCount; ++i) {
      const PaletteGroupEntry& entry = entries[i];
      if (entry.inUse && !entry.isGraphic && !entry.specific) placer.PlaceExact(entry.color);
    }
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    const PaletteGroupEntry& entry = entries[i];
    // Members with keepIndices keep their pixel values and only receive the new palette in the
    // next loop.
    if (entry.inUse && entry.isGraphic && !entry.keepIndices) Remap(entry.graphic, placer);
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    const PaletteGroupEntry& entry = entries[i];
    // Every member, remapped or not, gets the same 256 entries.
    if (entry.inUse && entry.isGraphic) entry.graphic->SetPaletteEntries(0, 256, palette);
  }
  // The cached platform palette shows the old colours; GetPaletteHandle makes a new one on demand.
  DeletePaletteHandle();
  // A table made for the old palette would match colours to wrong entries.
  if (inverseTable) BuildInverseTable();
}

// ============================================================================
// Look-ups
// ============================================================================

Color PaletteGroup::GetColor(int32_t index) const {
  // Answers only for a closed group: kColorNone while it is open or when the index is outside
  // 0-255.
  if (openCount > 0 || index < 0 || index > 255) return kColorNone;
  return EntryColor(palette[index]);
}

int32_t PaletteGroup::FindColor(Color color) const {
  // Answers the first index that holds the colour, or -1 while the group is open or when no index
  // holds it.
  if (openCount > 0) return -1;
  color &= 0x00FFFFFF;
  for (int32_t i = 0; i < 256; ++i) {
    if (EntryColor(palette[i]) == color) return i;
  }
  return -1;
}

int32_t PaletteGroup::GetEntries(PaletteColor* destination, int32_t first, int32_t count) const {
  if (openCount > 0 || !destination || first < 0 || first >= 256 || count <= 0) return 0;
  // Clamped to the end of the palette: first 250 with count 10 copies 6 entries.
  count = std::min(count, 256 - first);
  for (int32_t i = 0; i < count; ++i)
    destination[i] = {palette[first + i].red, palette[first + i].green, palette[first + i].blue, 0};
  return count;
}

Palette* PaletteGroup::GetPaletteHandle() {
  // Only on a palette display (8 bits or fewer) and for a closed group; the handle is cached until
  // Rebuild or the destructor deletes it.
  if (GetDisplay()->depth > 8 || openCount > 0) return nullptr;
  if (!paletteHandle) {
    PaletteColor colors[256];
    for (int32_t i = 0; i < 256; ++i)
      colors[i] = {palette[i].red, palette[i].green, palette[i].blue, 0};
    paletteHandle = CreatePalette(colors, 256);
    if (!paletteHandle) return nullptr;
    // Realised through the screen's context, then the previous palette goes
    // back in, so that nothing keeps this one selected and a close can free it.
    DeviceContext* screen = GetScreenDC();
    Palette* previous = SelectPalette(screen, paletteHandle);
    RealizePalette(screen);
    SelectPalette(screen, previous);
  }
  return paletteHandle;
}

void PaletteGroup::DeletePaletteHandle() {
  if (!paletteHandle) return;
  DeletePalette(paletteHandle);
  paletteHandle = nullptr;
}

bool PaletteGroup::BuildInverseTable() {
  // A uniform group answers MatchColor from the cube directly, so it needs no table.
  if (uniform) return false;
  constexpr uint32_t kCells = 1u << (5 + 5 + 5);
  // Allocated once and kept, so later Rebuilds refill it in place.
  if (!inverseTable) {
    inverseTable = static_cast<uint8_t*>(MEM_ALLOC(kCells, "1 << (5+5+5)"));
    if (!inverseTable) return false;
    std::memset(inverseTable, 0, kCells);
  }
  auto* distances =
      static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * kCells, "sizeof(int) * (1 << (5+5+5))"));
  if (!distances) return false;
  // 0xFEFEFEFE: no entry yet, further than any real distance (compared
  // without sign: as a signed number it would be nearer than all of them).
  std::memset(distances, 0xFE, sizeof(uint32_t) * kCells);
  HueSaturationLightness cells[4096];
  // Samples a 16 by 16 by 16 grid of colours at 16 * level + 4 (level 13 gives 212); j holds red
  // in bits 8-11, green in bits 4-7 and blue in bits 0-3, the layout MatchColor reads.
  for (int32_t j = 0; j < 4096; ++j) {
    cells[j] = ColorToHsl(MakeColor(static_cast<uint8_t>(16 * (j >> 8) + 4),
                                    static_cast<uint8_t>(16 * ((j >> 4) & 15) + 4),
                                    static_cast<uint8_t>(16 * (j & 15) + 4)));
  }
  for (int32_t i = 0; i < 256; ++i) {
    HueSaturationLightness entry = ColorToHsl(EntryColor(palette[i]));
    for (int32_t j = 0; j < 4096; ++j) {
      // Hue counts double and lightness three times, saturation once; with the strict comparison
      // below, a tie keeps the lower palette index.
      auto distance = static_cast<uint32_t>(2 * std::abs(cells[j].hue - entry.hue) +
                                            std::abs(cells[j].saturation - entry.saturation) +
                                            3 * std::abs(cells[j].lightness - entry.lightness));
      if (distance < distances[j]) {
        distances[j] = distance;
        inverseTable[j] = static_cast<uint8_t>(i);
      }
    }
  }
  if (distances) MEM_FREE(distances);
  return true;
}

int32_t PaletteGroup::MatchColor(Color color) const {
  if (uniform) return UniformCellIndex(UniformCellOf(color));
  // -1 until BuildInverseTable has run.
  if (!inverseTable) return -1;
  // Rounds each channel to the nearest of 16 levels, capped at 15: 200 gives 13, and 250 gives 16,
  // which is capped to 15.
  auto level = [](int32_t channel) { return std::min((channel + 8) >> 4, 15); };
  return inverseTable[level(ColorRed(color)) * 256 + level(ColorGreen(color)) * 16 +
                      level(ColorBlue(color))];
}

// ============================================================================
// Show
// ============================================================================

namespace {

constexpr char16_t kShowClassName[] = u"PALETTEGROUPShowClass";
constexpr int32_t kSwatchWidth = 32;
constexpr int32_t kSwatchHeight = 24;

struct PALETTEGROUPShowParams {
  PaletteGroup* group;
  string caption;
};

MessageResult PaletteShowProcedure(WindowHandle window, uint32_t message, MessageWord word,
                                   MessageLong value) {
  // Read before the switch and null until kMessageCreate stores the creation data, which is why
  // the paint and mouse cases check it.
  auto* params = reinterpret_cast<PALETTEGROUPShowParams*>(GetWindowWord(window, 0));
  switch (message) {
    case kMessageCreate: {
      const auto* creation = reinterpret_cast<const WindowCreation*>(value);
      SetWindowWord(window, 0, reinterpret_cast<intptr_t>(creation->creationData));
      return 0;
    }
    case kMessagePaint: {
      PaintInfo paint;
      DeviceContext* dc = BeginPaint(window, &paint);
      if (!dc || !params) return 0;
      Palette* handle = params->group->GetPaletteHandle();
      Palette* previous = nullptr;
      // The group's palette is selected only around the fill, so the swatches show its entries on
      // a palette display, and the previous palette goes back afterwards.
      if (handle) {
        previous = SelectPalette(dc, handle);
        RealizePalette(dc);
      }
      for (int32_t i = 0; i < 256; ++i) {
        Rect swatch{(i % 16) * kSwatchWidth, (i / 16) * kSwatchHeight, (i % 16 + 1) * kSwatchWidth,
                    (i / 16 + 1) * kSwatchHeight};
        FillRectangle(dc, swatch, EntryColor(params->group->palette[i]));
      }
      if (handle) SelectPalette(dc, previous);
      EndPaint(window, &paint);
      return 0;
    }
    case kMessageMouseMove: {
      if (!params) return 0;
      int32_t x = PointParameterX(value), y = PointParameterY(value);
      if (x >= 0 && y >= 0 && x < 16 * kSwatchWidth && y < 16 * kSwatchHeight) {
        // Example: x = 70, y = 50 gives row 2 and column 2, so index 34.
        int32_t index = (y / kSwatchHeight) * 16 + x / kSwatchWidth;
        const PaletteColor& entry = params->group->palette[index];
        sformat text("I=%lu, RGB=%lu,%lu,%lu -- %s", index, entry.red, entry.green, entry.blue,
                     params->caption);
        SetWindowText(window, text.Text());
        // Capture keeps mouse moves coming after the pointer leaves the window, so the caption can
        // return to the plain text once it is outside.
        if (GetCapture() != window) SetCapture(window);
      } else {
        SetWindowText(window, params->caption.Text());
        if (GetCapture() == window) ReleaseCapture();
      }
      return 0;
    }
    case kMessageCommand:
      // OK or Cancel destroys the window, which ends RunUntilWindowCloses in Show.
      if (LowWord(word) == kCommandOk || LowWord(word) == kCommandCancel) DestroyWindow(window);
      return 0;
    default:
      return DefaultWindowProcedure(window, message, word, value);
  }
}

}  // namespace

void PaletteGroup::Show(const TCHAR* caption) {
  WindowClass description;
  description.name = kShowClassName;
  description.procedure = PaletteShowProcedure;
  description.windowWords = 1;
  description.cursor = kCursorArrow;
  RegisterWindowClass(description);  // fails harmlessly when already there

  auto* params = MEM_NEW(PALETTEGROUPShowParams, "PALETTEGROUPShowParams");
  if (!params) return;
  params->group = this;
  params->caption = caption ? caption : TXT("");
  Rect screen = GetScreenBounds();
  // The 512 by 384 swatch area, shrunk to the screen when the screen is smaller and never below 1.
  int32_t width = std::min(16 * kSwatchWidth, std::max(1, screen.Width()));
  int32_t height = std::min(16 * kSwatchHeight, std::max(1, screen.Height()));
  WindowHandle window = CreateWindowOfClass(
      kShowClassName, params->caption.Wide(), kStylePopup | kStyleCaption | kStyleDialogFrame,
      screen.left + (screen.Width() - width) / 2, screen.top + (screen.Height() - height) / 2,
      width, height, WindowHandle{}, 0, params);
  if (window) {
    ShowWindow(window, kShowNormal);
    // Blocks, running messages, until the window is gone, so params outlives every message that
    // reads it and is deleted only afterwards.
    RunUntilWindowCloses(window);
  }
  MEM_DELETE(params);
}
