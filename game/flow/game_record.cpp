/*
 * Turns the game record into the 76-byte little-endian registry value and back, and checks that a
 * position read back is one the rules allow. Writer and ReadWord/ReadPosition use the same field
 * order, so encoding and decoding stay in step only while both keep it. SaveGameRecord and
 * LoadGameRecord wrap the two around the versioned write and read of one registry value.
 */
#include "game/flow/game_record.h"

#include <bit>
#include <cstring>

const char16_t kVorlanRegistryPath[] = u"HKCU\\Software\\Qualen\\Vorlan";
const char16_t kSavedGameValueName[] = u"SavedGame";

namespace {

constexpr int32_t kPiecesPerSide = 15;
// Bits 1 to 30 are set; a mask with bit 0 or bit 31 set is rejected.
constexpr PositionMask kBoardPositions = 0x7FFFFFFE;

// Appends 32-bit words at a running offset and has no bound of its own; the Puts in
// EncodeGameRecord write 19 words, exactly the 76 bytes of the layout.
class Writer {
 public:
  explicit Writer(uint8_t* bytes) : bytes_(bytes) {}
  void Put(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[offset_++] = static_cast<uint8_t>(value >> (8 * i));
  }
  void Put(int32_t value) { Put(static_cast<uint32_t>(value)); }
  void Put(const BoardPosition& position) {
    Put(position.mask1);
    Put(position.mask2);
    Put(position.side);
    Put(position.hand1);
    Put(position.hand2);
  }
  uint32_t Offset() const { return offset_; }

 private:
  uint8_t* bytes_;
  uint32_t offset_ = 0;
};

// The caller keeps offset + 4 within the bytes; DecodeGameRecord does so by checking the size of
// the whole layout first.
uint32_t ReadWord(const uint8_t* bytes, uint32_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Fields come back in the order Writer::Put(BoardPosition) writes them, 4 bytes each.
BoardPosition ReadPosition(const uint8_t* bytes, uint32_t offset) {
  BoardPosition position;
  position.mask1 = ReadWord(bytes, offset);
  position.mask2 = ReadWord(bytes, offset + 4);
  position.side = static_cast<int32_t>(ReadWord(bytes, offset + 8));
  position.hand1 = static_cast<int32_t>(ReadWord(bytes, offset + 12));
  position.hand2 = static_cast<int32_t>(ReadWord(bytes, offset + 16));
  return position;
}

RegKey SavedGameKey() {
  return RegKey(string(kVorlanRegistryPath), string(kSavedGameValueName));
}

}  // namespace

void EncodeGameRecord(const GameRecord& record, uint8_t (&bytes)[kStoredGameRecordSize]) {
  Writer writer(bytes);
  writer.Put(record.active);
  writer.Put(record.awaitingPerson);
  writer.Put(record.position);
  writer.Put(record.moveInProgress.image);
  writer.Put(record.moveInProgress.from);
  writer.Put(record.moveInProgress.to);
  writer.Put(record.moveInProgress.takeBack1);
  writer.Put(record.moveInProgress.takeBack2);
  writer.Put(uint32_t{0});  // the list's storage: an address of this run only
  writer.Put(record.gameList.count);
  writer.Put(record.gameList.capacity);
}

bool IsReachableShape(const BoardPosition& position) {
  if (position.side != 1 && position.side != 2) return false;
  if ((position.mask1 | position.mask2) & ~kBoardPositions) return false;
  if (position.mask1 & position.mask2) return false;
  PositionMask occupied = position.mask1 | position.mask2;
  // The tables give, for the occupied bits of bytes 2 and 3 of the mask, positions that must be
  // filled under them; if any of those is empty, the check fails.
  PositionMask beneath = BelowByByte2[(occupied >> 16) & 0xFF] | BelowByByte3[occupied >> 24];
  if (beneath & ~occupied) return false;
  // Every piece is either on the board or in its side's hand.
  if (position.hand1 != kPiecesPerSide - std::popcount(position.mask1)) return false;
  if (position.hand2 != kPiecesPerSide - std::popcount(position.mask2)) return false;
  return true;
}

bool DecodeGameRecord(const uint8_t* bytes, uint32_t size, GameRecord* record) {
  if (!bytes || size < kStoredGameRecordSize) return false;
  int32_t active = static_cast<int32_t>(ReadWord(bytes, 0));
  // Offset 8: the position follows the active and awaitingPerson words.
  BoardPosition position = ReadPosition(bytes, 8);
  if (active != 0 && !IsReachableShape(position)) return false;
  // Nothing is written until every check has passed, so a false return leaves record as it was; an
  // inactive record drops whatever position was stored.
  record->active = active != 0 ? 1 : 0;
  record->awaitingPerson = 0;
  record->position = active != 0 ? position : BoardPosition{};
  record->moveInProgress = MOVE{};
  return true;
}

bool SaveGameRecord(const GameRecord& record) {
  uint8_t bytes[kStoredGameRecordSize];
  EncodeGameRecord(record, bytes);
  return SavedGameKey().WriteVersioned(kRegVersion10, bytes, sizeof(bytes));
}

bool LoadGameRecord(GameRecord* record) {
  RegKey key = SavedGameKey();
  // The versioned read pads a short value with zeros; a value cut short is
  // damaged, not a record with an empty tail.
  if (key.ValueSize() < 4 + kStoredGameRecordSize) return false;
  uint8_t bytes[kStoredGameRecordSize];
  if (!key.ReadVersioned(kRegVersion10, bytes, sizeof(bytes))) return false;
  // Decoding into a copy leaves *record untouched on failure and keeps its move list, which
  // DecodeGameRecord never sets.
  GameRecord read = *record;
  if (!DecodeGameRecord(bytes, sizeof(bytes), &read) || read.active == 0) return false;
  *record = read;
  return true;
}
