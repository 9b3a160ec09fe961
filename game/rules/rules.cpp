/*
 * Builds the board's constant tables at compile time from the pyramid's layer geometry, and
 * generates, checks and copies the legal-move lists of the side to move. The geometry helpers feed
 * the table makers, whose results back the header's inline queries FreePieces, ReceivablePositions
 * and CompletesFormation. GenerateMoves fills a LegalMoveList with base entries, each directly
 * followed by its pair entries. FindMove, IsLegalMove and CountTakeBackOptions rely on that order,
 * scanning from a base entry until the next base entry. A list's storage is kept from one
 * generation to the next and is freed by ReleaseMoveList.
 */
#include "game/rules/rules.h"

#include <bit>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

namespace {

// The tables are worked out from the pyramid's geometry by the compiler, so
// they hold no hand-typed numbers.

struct Layer {
  // Positions along one side of the layer. Each layer is square, so the next layer's first
  // position is first + width * width, e.g. 17 + 9 = 26.
  int32_t width;
  // Number of the layer's first position; the layer's positions run row by row from it.
  int32_t first;
};
constexpr Layer kLayers[4] = {{4, 1}, {3, 17}, {2, 26}, {1, 30}};  // from the base up

// Answers the highest layer whose first position is at or below position, scanning from the top;
// anything below 1 gives -1. E.g. 20 is below 26 but not below 17, so it is on layer 1.
constexpr int32_t LayerOf(int32_t position) {
  for (int32_t layer = 3; layer >= 0; --layer) {
    if (position >= kLayers[layer].first) return layer;
  }
  return -1;
}

// Row-major numbering within a layer: on layer 1, (x 2, y 1) is 17 + 2 + 3 * 1 = 22.
constexpr int32_t PositionAt(int32_t layer, int32_t x, int32_t y) {
  return kLayers[layer].first + x + kLayers[layer].width * y;
}

constexpr bool IsBoardPosition(int32_t position) {
  return position >= 1 && position <= TopPosition;
}

// Takes the 2 x 2 block under the position on the next layer down and recurses, so indirect
// support is included. Position 17 (layer 1, x 0, y 0) rests on 1, 2, 5 and 6, base positions rest
// on nothing, and position 30 collects all of 1-29.
constexpr PositionMask Beneath(int32_t position) {
  int32_t layer = LayerOf(position);
  if (layer <= 0) return 0;
  int32_t offset = position - kLayers[layer].first;
  int32_t x = offset % kLayers[layer].width;
  int32_t y = offset / kLayers[layer].width;
  PositionMask beneath = 0;
  for (int32_t dy = 0; dy < 2; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx) {
      int32_t under = PositionAt(layer - 1, x + dx, y + dy);
      beneath |= PositionBit(under) | Beneath(under);
    }
  }
  return beneath;
}

// Inverts Beneath by testing every board position: the positions whose support includes position.
// Position 1 has 17, 26 and 30 above it.
constexpr PositionMask Above(int32_t position) {
  PositionMask above = 0;
  for (int32_t other = 1; other <= TopPosition; ++other) {
    if (Beneath(other) & PositionBit(position)) above |= PositionBit(other);
  }
  return above;
}

enum class Coordinate { Column, Row, Level };

// Entries 0 and 31 name no board position and hold -1. Level is 3 - layer, so the base is level 3
// and the top level 0.
constexpr std::array<int32_t, 32> MakeCoordinateTable(Coordinate coordinate) {
  std::array<int32_t, 32> table{};
  for (int32_t position = 0; position < 32; ++position) {
    if (!IsBoardPosition(position)) {
      table[position] = -1;
      continue;
    }
    int32_t layer = LayerOf(position);
    int32_t offset = position - kLayers[layer].first;
    switch (coordinate) {
      case Coordinate::Column:
        table[position] = offset % kLayers[layer].width;
        break;
      case Coordinate::Row:
        table[position] = offset / kLayers[layer].width;
        break;
      case Coordinate::Level:
        table[position] = 3 - layer;
        break;
    }
  }
  return table;
}

// A look-up over one byte of a mask: entry byte is the union of Beneath for each set bit, where
// bit k stands for position firstPosition + k. Bits that name no board position add nothing.
constexpr std::array<PositionMask, 256> MakeBelowByByte(int32_t firstPosition) {
  std::array<PositionMask, 8> beneath{};
  for (int32_t bit = 0; bit < 8; ++bit) {
    if (IsBoardPosition(firstPosition + bit)) beneath[bit] = Beneath(firstPosition + bit);
  }
  std::array<PositionMask, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (int32_t bit = 0; bit < 8; ++bit) {
      if (byte >> bit & 1) table[byte] |= beneath[bit];
    }
  }
  return table;
}

// Table k covers positions 8k to 8k + 7, and positions 0 and 31 contribute empty sets, so four
// look-ups together give everything above any set of positions.
constexpr std::array<std::array<PositionMask, 256>, 4> MakeAboveByByte() {
  std::array<PositionMask, 32> above{};
  for (int32_t position = 1; position <= TopPosition; ++position) above[position] = Above(position);
  std::array<std::array<PositionMask, 256>, 4> tables{};
  for (int32_t k = 0; k < 4; ++k) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      for (int32_t bit = 0; bit < 8; ++bit) {
        if (byte >> bit & 1) tables[k][byte] |= above[8 * k + bit];
      }
    }
  }
  return tables;
}

// Bits 0 and 31 are set here and no colour's mask holds them, so CompletesFormation can never find
// this value complete.
constexpr PositionMask kAbsentFormation = 0xFFFFFFFF;

// The 2 x 2 block with its low corner at (cornerX, cornerY), or the absent value when any part
// falls off the layer. On the base (width 4), corner (3, 0) would need x 4, so it is absent.
constexpr PositionMask Square(int32_t layer, int32_t cornerX, int32_t cornerY) {
  int32_t width = kLayers[layer].width;
  if (cornerX < 0 || cornerY < 0 || cornerX + 1 >= width || cornerY + 1 >= width) {
    return kAbsentFormation;
  }
  PositionMask square = 0;
  for (int32_t dy = 0; dy < 2; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx)
      square |= PositionBit(PositionAt(layer, cornerX + dx, cornerY + dy));
  }
  return square;
}

// Edge-to-edge lines count only where they are at least three long: on the
// base and the second layer.
constexpr PositionMask Line(int32_t layer, int32_t x, int32_t y, bool row) {
  // Row mode takes every x at height y; column mode takes every y at column x. On the base,
  // position 6 (x 1, y 1) gets row 5-8 and column 2, 6, 10, 14.
  int32_t width = kLayers[layer].width;
  if (width < 3) return kAbsentFormation;
  PositionMask line = 0;
  for (int32_t i = 0; i < width; ++i)
    line |= PositionBit(row ? PositionAt(layer, i, y) : PositionAt(layer, x, i));
  return line;
}

// The table has 31 entries, for positions 0 to 30. Position 0 lies on no layer and the top has no
// squares or lines, so both stay all absent. Layer 2 is a single 2 x 2 square, so exactly one of
// the four squares exists for each of its positions.
constexpr std::array<std::array<PositionMask, 6>, 31> MakeFormationMasks() {
  std::array<std::array<PositionMask, 6>, 31> table{};
  for (int32_t position = 0; position <= TopPosition; ++position) {
    table[position].fill(kAbsentFormation);
    int32_t layer = LayerOf(position);
    if (layer < 0 || layer == 3) continue;
    int32_t offset = position - kLayers[layer].first;
    int32_t x = offset % kLayers[layer].width;
    int32_t y = offset / kLayers[layer].width;
    table[position] = {Square(layer, x - 1, y - 1), Square(layer, x, y - 1),
                       Square(layer, x - 1, y),     Square(layer, x, y),
                       Line(layer, x, y, true),     Line(layer, x, y, false)};
  }
  return table;
}

}  // namespace

// Filled by the constexpr makers, so the tables hold their values before any dynamic
// initialisation runs, whatever order other files start in.
constinit const std::array<int32_t, 32> PositionColumn = MakeCoordinateTable(Coordinate::Column);
constinit const std::array<int32_t, 32> PositionRow = MakeCoordinateTable(Coordinate::Row);
constinit const std::array<int32_t, 32> PositionLevel = MakeCoordinateTable(Coordinate::Level);
// Only bytes 2 and 3 need below tables. Bytes 0 and 1 hold positions 0-15, which are off the board
// or on the base with nothing beneath. Position 16 is the last base position, so its bit in
// BelowByByte2 adds nothing either.
constinit const std::array<PositionMask, 256> BelowByByte2 = MakeBelowByByte(16);
constinit const std::array<PositionMask, 256> BelowByByte3 = MakeBelowByByte(24);
constinit const std::array<std::array<PositionMask, 256>, 4> AboveByByte = MakeAboveByByte();
constinit const std::array<std::array<PositionMask, 6>, 31> FormationMasks = MakeFormationMasks();

namespace {

// Number of entries added each time a list's storage must grow.
constexpr uint32_t kMoveListStep = 128;

// Room for one more entry; false when the storage cannot grow.
bool MakeRoom(LegalMoveList& list) {
  if (list.count < list.capacity) return true;
  return MEM_GROW(list.storage, list.capacity, list.count + 1, kMoveListStep);
}

// Copies entry into the next slot and answers that slot, or null when no room could be made. The
// pointer is only good until the next Append, which may move the storage.
LegalMove* Append(LegalMoveList& list, const LegalMove& entry) {
  if (!MakeRoom(list)) return nullptr;
  LegalMove* slot = &list.storage[list.count++];
  *slot = entry;
  return slot;
}

// Appends the base entry from -> to. When the move completes a formation through to, it records
// the mover's free pieces after the move as takeA. It then appends a pair entry for each second
// piece that becomes free only once a first one is taken. Two already-free pieces need no pair
// entry, since takeA covers them. A pair entry whose storage cannot be had is dropped.
void AppendMove(LegalMoveList& list, PositionMask own, PositionMask occupied, uint32_t from,
                uint32_t to) {
  LegalMove* base = Append(list, {from, static_cast<int32_t>(to), kBaseEntry, 0, 0});
  if (!base) return;
  // From 0 clears bit 0, which no mask holds.
  PositionMask ownAfter = (own & ~PositionBit(from)) | PositionBit(to);
  if (!CompletesFormation(ownAfter, static_cast<int32_t>(to))) return;
  PositionMask occupiedAfter = (occupied & ~PositionBit(from)) | PositionBit(to);
  PositionMask freeSet = FreePieces(ownAfter, occupiedAfter);
  base->takeA = freeSet;  // the pair entries below may move the storage: base is not used again

  for (PositionMask firsts = freeSet; firsts;) {
    uint32_t first = TakeLowest(firsts);
    PositionMask without = ~PositionBit(first);
    PositionMask freedLater = FreePieces(ownAfter & without, occupiedAfter & without);
    // Removing the pieces already free from freedLater leaves those freed by taking first; first
    // itself is already out of freedLater. Example: if 17 is free and rests on the mover's piece
    // at 1, taking 17 frees 1, which gives the pair entry (17, 1).
    for (PositionMask seconds = freedLater & ~(freeSet & without); seconds;) {
      uint32_t second = TakeLowest(seconds);
      Append(list, {from, static_cast<int32_t>(to), kPairEntry, first, second});
    }
  }
}

// Scans only the run of pair entries right after base, stopping at the next base entry. The
// take-backs must match in order, so (17, 1) does not match (1, 17).
bool HasPairEntry(const LegalMoveList& list, const LegalMove* base, uint32_t takeA,
                  uint32_t takeB) {
  const LegalMove* end = list.storage + list.count;
  for (const LegalMove* entry = base + 1; entry < end && entry->kind == kPairEntry; ++entry) {
    if (entry->takeA == takeA && entry->takeB == takeB) return true;
  }
  return false;
}

}  // namespace

void GenerateMoves(LegalMoveList& list, const BoardPosition& position) {
  // Only the count is reset and the storage is kept, so every early return leaves the list empty.
  list.count = 0;
  if (position.side != 1 && position.side != 2) {
    DebugTrace("GenerateMoves called with invalid side %ld (BoardPosition 0x%08lX)", position.side,
               &position);
    return;
  }
  // Once the top is held, no side moves.
  if (WinnerOf(position.mask1, position.mask2)) return;
  PositionMask own = position.side == 1 ? position.mask1 : position.mask2;
  int32_t hand = position.side == 1 ? position.hand1 : position.hand2;
  PositionMask occupied = position.mask1 | position.mask2;

  constexpr PositionMask kRaisable = 0x03FFFFFE;    // the base and the second layer
  constexpr PositionMask kFromBase = 0x3FFE0000;    // 17-29
  constexpr PositionMask kFromSecond = 0x3C000000;  // 26-29
  constexpr PositionMask kPlacements = 0x7FFFFFFE;  // 1-30
  // Raise sources are the mover's free pieces below the top two layers. A base piece may go to
  // layer 1 or 2, and a second-layer piece only to layer 2. Neither target set holds 30, so the
  // top is reached only by a placement.
  for (PositionMask sources = FreePieces(own, occupied) & kRaisable; sources;) {
    uint32_t from = TakeLowest(sources);
    PositionMask targets = PositionLevel[from] == 3 ? kFromBase : kFromSecond;
    // Receivability is judged with the source already lifted, so a piece cannot be raised onto a
    // position it helps support. For example, 1 cannot go to 17, because 17 needs 1 beneath it.
    targets &= ReceivablePositions(occupied & ~PositionBit(from));
    while (targets) AppendMove(list, own, occupied, from, TakeLowest(targets));
  }
  // Placements need a piece in hand; every receivable position qualifies, the top included.
  if (hand != 0) {
    for (PositionMask targets = ReceivablePositions(occupied) & kPlacements; targets;) {
      AppendMove(list, own, occupied, 0, TakeLowest(targets));
    }
  }
}

// Linear scan that skips pair entries, so a found entry is a base entry whose takeA is its free
// set.
const LegalMove* FindMove(const LegalMoveList& list, uint32_t from, uint32_t to) {
  for (uint32_t i = 0; i < list.count; ++i) {
    const LegalMove& entry = list.storage[i];
    if (entry.kind == kBaseEntry && entry.from == from && static_cast<uint32_t>(entry.to) == to) {
      return &entry;
    }
  }
  return nullptr;
}

// No entry has to 0, so a pass is never found and this answers false.
bool IsLegalMove(const LegalMoveList& list, const MOVE& move) {
  const LegalMove* base = FindMove(list, move.from, move.to);
  if (!base) return false;
  // Taking the same piece back twice would put two pieces in the hand for one
  // taken off the board.
  if (move.takeBack1 != 0 && move.takeBack1 == move.takeBack2) return false;
  // A take-back of 0 counts as met. Without a formation takeA is 0, so any non-zero take-back
  // fails here and then finds no pair entry either.
  bool firstFree = move.takeBack1 == 0 || (base->takeA & PositionBit(move.takeBack1));
  bool secondFree = move.takeBack2 == 0 || (base->takeA & PositionBit(move.takeBack2));
  if (firstFree && secondFree) return true;
  // Otherwise the two pieces must form a pair entry in exactly this order, first then second.
  return HasPairEntry(list, base, move.takeBack1, move.takeBack2);
}

// Counts from the base entry's free set and its pair entries. With takeA {3, 17} and the pair (17,
// 1): first 0 and candidate 0 give 2 + 1 = 3; first 17 and candidate 0 give 1 (piece 3) + 1 (the
// pair) = 2; first 17 and candidate 1 give 0 + 1 = 1.
int32_t CountTakeBackOptions(const LegalMoveList& list, const MOVE& move, uint32_t candidate) {
  // Both take-backs are chosen, so nothing is left to choose.
  if (move.takeBack2 != 0) return 0;
  const LegalMove* base = FindMove(list, move.from, move.to);
  if (!base) return 0;
  uint32_t first = move.takeBack1;
  PositionMask remaining = base->takeA;
  remaining &= ~PositionBit(first);
  bool candidateFree = (remaining & PositionBit(candidate)) != 0;
  // When choosing the first take-back, only a piece in the free set can start a choice, and it
  // counts once however many pairs start with it.
  if (candidate != 0 && first == 0) return candidateFree ? 1 : 0;

  int32_t options = candidate == 0 ? std::popcount(remaining) : (candidateFree ? 1 : 0);
  const LegalMove* end = list.storage + list.count;
  for (const LegalMove* entry = base + 1; entry < end && entry->kind == kPairEntry; ++entry) {
    bool firstMatches = first == 0 || entry->takeA == first;
    bool candidateMatches = candidate == 0 || entry->takeB == candidate;
    if (firstMatches && candidateMatches) ++options;
  }
  return options;
}

// Copying a list onto itself changes nothing. Otherwise destination is emptied first, so an empty
// source and a failed grow both leave it with count 0.
bool CopyMoveList(LegalMoveList& destination, const LegalMoveList& source) {
  if (&destination == &source) return true;
  destination.count = 0;
  if (!source.storage || source.count == 0) return true;
  if (!MEM_GROW(destination.storage, destination.capacity, source.count, kMoveListStep)) {
    return false;
  }
  for (uint32_t i = 0; i < source.count; ++i) destination.storage[i] = source.storage[i];
  destination.count = source.count;
  return true;
}

// A second call finds storage null and only clears the fields again.
void ReleaseMoveList(LegalMoveList& list) {
  if (list.storage) MEM_FREE(list.storage);
  list.storage = nullptr;
  list.count = 0;
  list.capacity = 0;
}
