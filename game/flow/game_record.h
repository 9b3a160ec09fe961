#pragma once
// The game in progress and its stored copy.
//
// One GameRecord holds the game: whether one is in progress, whether the
// board waits for a person, the position, the move a person is building and
// the legal moves of the position. The registry keeps it as the versioned
// binary value "SavedGame" (version 1.0) in the 76-byte layout of the
// original 32-bit program, written field by field in little-endian order so
// that the bytes do not depend on this machine. Only the active flag and the
// position are ever read back; the rest is written for completeness (the
// list's storage reference as 0, since an address means nothing to the next
// run).
//
// A stored value is believed only when it is whole and describes a position
// that the rules can reach: a short, damaged or foreign value reads as "no
// game", and the program then starts a new one instead of drawing a tray
// with minus three pieces.

#include <cstdint>

#include "common/registry.h"
#include "game/rules/rules.h"

struct GameRecord {
  int32_t active;          // 1 while a game is in progress
  int32_t awaitingPerson;  // 1 while the board accepts a person's move
  BoardPosition position;
  MOVE moveInProgress;     // the move a person is building (from, to, take-backs)
  LegalMoveList gameList;  // the legal moves of position
};

// The stored layout: active, awaitingPerson, position (20 bytes),
// moveInProgress (36 bytes), the list header (storage reference, count,
// capacity; 12 bytes).
constexpr uint32_t kStoredGameRecordSize = 76;
static_assert(4 + 4 + sizeof(BoardPosition) + sizeof(MOVE) + 12 == kStoredGameRecordSize);

// "HKCU\Software\Qualen\Vorlan", the key of "SavedGame" and "Settings".
extern const char16_t kVorlanRegistryPath[];
extern const char16_t kSavedGameValueName[];

// The stored bytes of record.
void EncodeGameRecord(const GameRecord& record, uint8_t (&bytes)[kStoredGameRecordSize]);

// Reads the active flag and the position back out of size stored bytes into
// record (the other fields are cleared, the list left alone). False, with
// record unchanged, when the bytes are fewer than the layout or the position
// is not one the game can reach: a side other than 1 or 2, a mask with bits
// outside positions 1-30, a position held by both sides, a piece resting on
// an empty position, or a side whose pieces on the board and in hand do not
// add up to 15.
bool DecodeGameRecord(const uint8_t* bytes, uint32_t size, GameRecord* record);

// Whether position could arise in a game (the checks above).
bool IsReachableShape(const BoardPosition& position);

// Writes "SavedGame". False when the registry refuses.
bool SaveGameRecord(const GameRecord& record);

// Reads "SavedGame" through the versioned read (major 1, minor at least 0).
// True only when a whole, sound record says a game is in progress; then the
// active flag and the position are in record.
bool LoadGameRecord(GameRecord* record);
