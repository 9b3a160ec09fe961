/*
 * Checks how a game is written to and read back from the registry. The fixture points the default
 * registry store at a file in a fresh temporary folder, so each test starts with no saved game.
 * The tests cover the byte layout from EncodeGameRecord, the round trip through SaveGameRecord and
 * LoadGameRecord, the stored values LoadGameRecord refuses, and IsReachableShape.
 */
#include "game/flow/game_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"

namespace {

// Each test has a registry of its own.
class GameRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/game_record_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(SelectDefaultRegistryStore((folder_ + "/registry.db").c_str()));
  }
  void TearDown() override {
    // The fixture switches to an in-memory store before removing the folder, so the folder is
    // never deleted while the store still points into it.
    SelectDefaultRegistryStore(":memory:");
    std::filesystem::remove_all(folder_);
  }
  // This is the value SaveGameRecord fills, as the size check in the round-trip test shows; the
  // damage test overwrites it directly.
  static RegKey Key() { return RegKey(string(kVorlanRegistryPath), string(kSavedGameValueName)); }

  std::string folder_;
};

// Side 1 on 1, 2, 3 and 17 with 11 in hand; side 2 on 5, 6 with 13; side 2 to move.
constexpr BoardPosition kMidGame{0x2000E, 0x60, 2, 11, 13};

// The fields besides active and position are set to nonzero values so the round-trip test can show
// which of them survive.
GameRecord Record(int32_t active, const BoardPosition& position) {
  GameRecord record{};
  record.active = active;
  record.awaitingPerson = 1;
  record.position = position;
  record.moveInProgress.from = 0;
  record.moveInProgress.to = 6;
  record.moveInProgress.takeBack1 = 3;
  record.gameList.count = 7;
  record.gameList.capacity = 128;
  return record;
}

TEST_F(GameRecordTest, StoredLayoutIsLittleEndianFieldByField) {
  uint8_t bytes[kStoredGameRecordSize];
  EncodeGameRecord(Record(1, kMidGame), bytes);
  auto word = [&](uint32_t offset) {
    // Each byte is promoted to int, so the top byte is cast first to keep a value of 0x80 or more
    // out of the sign bit.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
  };
  EXPECT_EQ(word(0), 1u);
  EXPECT_EQ(word(4), 1u);
  EXPECT_EQ(word(8), 0x2000Eu);
  EXPECT_EQ(word(12), 0x60u);
  EXPECT_EQ(word(16), 2u);
  EXPECT_EQ(word(20), 11u);
  EXPECT_EQ(word(24), 13u);
  // The move's image (20 bytes) comes first, then from, to and the take-backs.
  EXPECT_EQ(word(48), 0u);
  EXPECT_EQ(word(52), 6u);
  EXPECT_EQ(word(56), 3u);
  EXPECT_EQ(word(60), 0u);
  // The list header: no address, then the count and the room.
  EXPECT_EQ(word(64), 0u);
  EXPECT_EQ(word(68), 7u);
  EXPECT_EQ(word(72), 128u);
}

TEST_F(GameRecordTest, SavedGameComesBackWithItsPositionOnly) {
  ASSERT_TRUE(SaveGameRecord(Record(1, kMidGame)));
  EXPECT_EQ(Key().ValueSize(), 4 + kStoredGameRecordSize);
  GameRecord restored{};
  ASSERT_TRUE(LoadGameRecord(&restored));
  EXPECT_EQ(restored.active, 1);
  // It was saved as 1, with a move to 6, yet both come back as zero.
  EXPECT_EQ(restored.awaitingPerson, 0);
  EXPECT_EQ(restored.position.mask1, kMidGame.mask1);
  EXPECT_EQ(restored.position.mask2, kMidGame.mask2);
  EXPECT_EQ(restored.position.side, 2);
  EXPECT_EQ(restored.position.hand1, 11);
  EXPECT_EQ(restored.position.hand2, 13);
  EXPECT_EQ(restored.moveInProgress.to, 0u);
}

TEST_F(GameRecordTest, EndedGameRestoresNothing) {
  ASSERT_TRUE(SaveGameRecord(Record(0, kMidGame)));
  GameRecord restored{};
  EXPECT_FALSE(LoadGameRecord(&restored));
  EXPECT_EQ(restored.active, 0);
}

TEST_F(GameRecordTest, MissingShortForeignOrDamagedValuesAreIgnored) {
  GameRecord untouched{};
  EXPECT_FALSE(LoadGameRecord(&untouched)) << "nothing stored";

  uint8_t bytes[kStoredGameRecordSize];
  EncodeGameRecord(Record(1, kMidGame), bytes);
  auto stored = [&](uint32_t version, uint32_t size) {
    return Key().WriteVersioned(version, bytes, size);
  };
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t size;
    uint32_t offset;  // a byte to spoil, or kStoredGameRecordSize for none
    uint8_t value;
  };
  // Offsets follow the layout test. 0x0F at 8 sets bit 0 of mask1, and 0x80 at 15 sets bit 31 of
  // mask2. 0x62 at 12 gives mask2 position 1, which mask1 holds. 0x12 at 10 adds position 20 to
  // mask1. 0xFF at 23 makes hand1 negative. 14 at 24 gives side 2 two pieces on the board plus 14
  // in hand, which is 16.
  const Case cases[] = {
      {"cut short", kRegVersion10, kStoredGameRecordSize - 1, kStoredGameRecordSize, 0},
      {"only the flags", kRegVersion10, 8, kStoredGameRecordSize, 0},
      {"major version 2", 0x00020000, kStoredGameRecordSize, kStoredGameRecordSize, 0},
      {"major version 0", 0x00000009, kStoredGameRecordSize, kStoredGameRecordSize, 0},
      {"side 3", kRegVersion10, kStoredGameRecordSize, 16, 3},
      {"bit 0 of a mask", kRegVersion10, kStoredGameRecordSize, 8, 0x0F},
      {"bit 31 of a mask", kRegVersion10, kStoredGameRecordSize, 15, 0x80},
      {"a position held twice", kRegVersion10, kStoredGameRecordSize, 12, 0x62},
      {"a piece on an empty position", kRegVersion10, kStoredGameRecordSize, 10, 0x12},
      {"a hand of minus one", kRegVersion10, kStoredGameRecordSize, 23, 0xFF},
      {"a piece too many in hand", kRegVersion10, kStoredGameRecordSize, 24, 14},
  };
  for (const Case& c : cases) {
    uint8_t saved = c.offset < kStoredGameRecordSize ? bytes[c.offset] : 0;
    if (c.offset < kStoredGameRecordSize) bytes[c.offset] = c.value;
    ASSERT_TRUE(stored(c.version, c.size)) << c.name;
    GameRecord restored{};
    EXPECT_FALSE(LoadGameRecord(&restored)) << c.name;
    EXPECT_EQ(restored.active, 0) << c.name;
    // The spoiled byte is restored so that each case differs from the good encoding in one byte
    // only.
    if (c.offset < kStoredGameRecordSize) bytes[c.offset] = saved;
  }
  // A later minor version of the same layout is still read.
  ASSERT_TRUE(stored(0x00010003, kStoredGameRecordSize));
  GameRecord restored{};
  EXPECT_TRUE(LoadGameRecord(&restored));
}

TEST(GameRecordShape, ReachablePositions) {
  struct Case {
    const char* name;
    BoardPosition position;
    bool reachable;
  };
  // The full pyramid gives mask1 the even positions 2 to 30 and mask2 the odd positions 1 to 29,
  // fifteen each, with both hands empty. The raised case holds 1, 2 and 17 with 12 in hand.
  const Case cases[] = {
      {"the start", {0, 0, 1, 15, 15}, true},
      {"mid-game", kMidGame, true},
      {"side 0", {0, 0, 0, 15, 15}, false},
      // Position 17 rests on 1, 2, 5 and 6.
      {"a raised piece without its base", {0x20006, 0, 1, 12, 15}, false},
      {"the top on a full pyramid",
       {0x7FFFFFFE & 0x55555554, 0x7FFFFFFE & ~0x55555554u, 1, 0, 0},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReachableShape(c.position), c.reachable) << c.name;
  }
}

}  // namespace
