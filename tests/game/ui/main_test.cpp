#include "game/ui/main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/registry.h"
#include "game/flow/game_record.h"
#include "platform/registry.h"

namespace {

class MainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/main_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(SelectDefaultRegistryStore((folder_ + "/registry.db").c_str()));
  }
  void TearDown() override {
    SelectDefaultRegistryStore(":memory:");
    std::filesystem::remove_all(folder_);
  }
  static RegKey Key() { return RegKey(string(kVorlanRegistryPath), string(kSettingsValueName)); }

  std::string folder_;
};

void ExpectSettings(const SettingsRecord& settings, const SettingsRecord& expected,
                    const char* name) {
  EXPECT_EQ(settings.reserved, expected.reserved) << name;
  EXPECT_EQ(settings.strength, expected.strength) << name;
  EXPECT_EQ(settings.side1Computer, expected.side1Computer) << name;
  EXPECT_EQ(settings.side2Computer, expected.side2Computer) << name;
  EXPECT_EQ(settings.sound, expected.sound) << name;
}

TEST_F(MainTest, FirstRunStoresTheDefaults) {
  LoadSettingsAtStart();
  EXPECT_TRUE(IsFirstRun());
  ExpectSettings(GameSettings(), SettingsRecord{0, 1, 0, 1, 1}, "defaults");
  EXPECT_FALSE(IsComputerSide(1));
  EXPECT_TRUE(IsComputerSide(2));
  SettingsRecord stored{};
  ASSERT_TRUE(ReadSettings(&stored));
  ExpectSettings(stored, DefaultSettings(), "stored");

  // The next start finds them and is no first run.
  LoadSettingsAtStart();
  EXPECT_FALSE(IsFirstRun());
}

TEST_F(MainTest, SettingsKeepTheirFieldsAndLayout) {
  const SettingsRecord chosen{77, 2, 1, 0, 0};
  ASSERT_TRUE(WriteSettings(chosen));
  RegBlob blob = Key().ReadBinary();
  ASSERT_EQ(blob.size, 24u);
  const uint8_t expected[] = {0, 0, 1, 0, 77, 0, 0, 0, 2, 0, 0, 0,
                              1, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::string(blob.data, blob.data + blob.size), std::string(expected, expected + 24));
  LoadSettingsAtStart();
  EXPECT_FALSE(IsFirstRun());
  ExpectSettings(GameSettings(), chosen, "read back");
  EXPECT_TRUE(IsComputerSide(1));
  EXPECT_FALSE(IsComputerSide(2));
}

TEST_F(MainTest, UnreadableSettingsGiveTheDefaults) {
  uint8_t good[sizeof(SettingsRecord)];
  EncodeSettings(SettingsRecord{0, 2, 1, 1, 0}, good);
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t size;
    uint32_t offset;  // a byte to spoil, or 20 for none
    uint8_t value;
  };
  const Case cases[] = {
      {"cut short", kRegVersion10, 16, 20, 0},
      {"version 2.0", 0x00020000, 20, 20, 0},
      {"strength 3", kRegVersion10, 20, 4, 3},
      {"strength -1", kRegVersion10, 20, 7, 0xFF},
      {"a side flag of 2", kRegVersion10, 20, 8, 2},
      {"a sound flag of 5", kRegVersion10, 20, 16, 5},
  };
  for (const Case& c : cases) {
    uint8_t bytes[sizeof(SettingsRecord)];
    std::copy(good, good + sizeof(good), bytes);
    if (c.offset < sizeof(bytes)) bytes[c.offset] = c.value;
    ASSERT_TRUE(Key().WriteVersioned(c.version, bytes, c.size)) << c.name;
    LoadSettingsAtStart();
    EXPECT_TRUE(IsFirstRun()) << c.name;
    ExpectSettings(GameSettings(), DefaultSettings(), c.name);
  }
}

TEST(Instance, TheFirstCopyIsFoundThroughItsHiddenWindow) {
  const char16_t name[] = u"Instance Test";
  EXPECT_FALSE(FindPreviousInstance(name)) << "no copy runs yet";
  WindowHandle main = CreateWindowOfClass(kStaticClassName, u"main", kStylePopup, 0, 0, 10, 10,
                                          WindowHandle(), 0, nullptr);
  ASSERT_TRUE(main);
  ASSERT_TRUE(RegisterInstance(name, main));
  EXPECT_EQ(FindPreviousInstance(name), main);
  BringToFront(main);
  EXPECT_EQ(GetForegroundWindow(), main);
  UnregisterInstance(name);
  EXPECT_FALSE(RegisterInstance(name, main));
  DestroyWindow(main);
}

}  // namespace
