#pragma once
// PaletteGroup: one 256-colour palette shared by a set of palette graphics,
// as a palette display needs. The group collects what the palette must hold:
// colours pinned to fixed indices (specific colours), free colours, the
// system's colours, the uniform colour layout, and the member graphics
// (8 bits or less) whose colours are merged in. Changes are bracketed by Open
// and Close; the last Close builds the palette (specific colours at their
// indices, then every free colour, then the colours each member uses),
// rewrites each member's pixels to the new indices and gives every member the
// new palette. A change asked of a closed group is refused with a trace line
// naming the operation.
//
// A colour is placed by an exact match (looked up first in a process-wide
// hash of red + green + blue, then by a search of all 256 entries), else in
// the first black entry among 1 ... 254; when none is left the colour gets no
// index, the pixels using it keep their values, and "Out of colors when
// merging graphic into palette" is traced once per process. A uniform group
// has a fixed layout of 4 red, 8 green and 8 blue levels instead, and every
// colour goes to the cell of its levels.
//
// The group also gives the platform palette a palette display realises, and
// the colour look-up used to blend into 8-bit graphics: the cell in a
// uniform group, else an inverse table of 16 × 16 × 16 colours built on
// request, which matches by hue, saturation and lightness. Groups are used
// from one thread.

#include <cstdint>

#include "engine/cea_graphic.h"
#include "foundation/tchar.h"
#include "platform/graphics.h"

class Sprite;

// The two whole sets of colours a group can take in.
enum class PaletteKind : int32_t {
  SystemColors = 1,  // the display's static colours (8 bits or less)
  Uniform = 2,       // the uniform layout
};

// One thing the palette must hold. Free records are all zero.
struct PaletteGroupEntry {
  int32_t inUse;
  int32_t specific;
  int32_t specificIndex;  // -1 for none
  int32_t isGraphic;
  int32_t keepIndices;  // the graphic's pixels already use the group's indices
  Graphic* graphic;
  Color color;
};

// Slots of the process-wide hash of red + green + blue.
constexpr uint32_t clrHASH_FN_SIZE = 765;

class PaletteGroup final {
 public:
  // Black at 0 and white at 255 (on a 4-bit display: the system colours).
  PaletteGroup();
  // Unlinks the members; clears the display's group if it is this one.
  ~PaletteGroup();

  PaletteGroup(const PaletteGroup&) = delete;
  PaletteGroup& operator=(const PaletteGroup&) = delete;

  // False when the group is closed and a member's DC is open (rebuilding
  // would replace its bitmap).
  bool Open();
  // The last close builds the palette.
  void Close();
  bool IsOpen() const { return openCount > 0; }

  // A child adds or removes its root; graphics deeper than 8 bits are left
  // out; a graphic is in at most one group and once in it.
  bool Add(Graphic* graphic, bool keepIndices = false);
  bool Remove(Graphic* graphic);  // allowed while closed
  bool Add(Sprite* sprite, bool keepIndices = false);
  bool Remove(Sprite* sprite);
  bool Add(Color color);
  bool Remove(Color color);
  bool AddSpecific(int32_t index, Color color);
  bool AddSpecific(int32_t index, const PaletteColor* entry);
  bool AddSpecific(int32_t index, PaletteKind kind);
  bool RemoveSpecific(int32_t index);
  bool Add(PaletteKind kind);
  bool Add(const PaletteColor* entries, int32_t count);
  // Either kind clears every specific colour and the uniform layout.
  bool Remove(PaletteKind kind);
  bool Remove(const PaletteColor* entries, int32_t count);

  // kColorNone while open or above 255.
  Color GetColor(int32_t index) const;
  // The first index of exactly that colour; -1 when none, or while open.
  int32_t FindColor(Color color) const;
  // Copies up to 256 - first entries; 0 while open, for first >= 256 or count 0.
  int32_t GetEntries(PaletteColor* destination, int32_t first, int32_t count) const;
  // The platform palette on a display of 8 bits or less, made once per close
  // and realised; null on a deeper display or while open.
  Palette* GetPaletteHandle();
  // The inverse table for MatchColor; not for a uniform group.
  bool BuildInverseTable();
  // The index blending into an 8-bit graphic writes for a colour, or -1 (no
  // inverse table in a group that is not uniform).
  int32_t MatchColor(Color color) const;
  // A window of the 256 entries; hovering one shows it in the caption.
  void Show(const TCHAR* caption);

  // --- The record ------------------------------------------------------------
  PaletteGroupEntry* entries;
  uint32_t entryCount;
  Palette* paletteHandle;
  PaletteColor palette[256];
  int32_t openCount;
  int32_t uniform;
  uint8_t* inverseTable;  // 4,096 entries used, or null

 private:
  PaletteGroupEntry* NewEntry();
  PaletteGroupEntry* FindGraphic(const Graphic* graphic);
  bool AddFreeColor(Color color);
  void RemoveColor(Color color);
  bool PinColor(int32_t index, Color color);
  void AddSystemColors();
  void AddUniform();
  void Rebuild();
  void DeletePaletteHandle();
};

// The uniform layout: the cell of a colour, the colour of a cell, and the
// palette index of a cell (the 16 basic colours at 0-15, cell 255 at 255, the
// other cells in order at 16-254).
int32_t UniformCellOf(Color color);
Color UniformCellColor(int32_t cell);
int32_t UniformCellIndex(int32_t cell);

// Hue, saturation and lightness, each 0-255, as the inverse table compares
// them.
struct HueSaturationLightness {
  int32_t hue;
  int32_t saturation;
  int32_t lightness;
};
HueSaturationLightness ColorToHsl(Color color);

// How many times a colour could not be placed in this process.
uint32_t GetOutOfColorsCount();
