/*
 * Tests RegKey, which names a registry value by root, subkey path and value name, and reads,
 * writes, copies and deletes values and keys through it. Each fixture test points the default
 * registry store at a fresh database file in a temporary folder, so no test sees another's writes;
 * the RegKeyPath tests only parse paths and use no fixture. Typed reads of a missing value or one
 * of another type come back empty or zero rather than failing loudly. Binary blobs are either
 * owned copies from the memory manager or borrowed views of outside bytes, and the two behave
 * differently on copy and comparison. Versioned values carry a four-byte version ahead of the
 * record.
 */
#include "common/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

namespace {

// Target of CollectTrace; it must point at a live vector before CollectTrace is installed as the
// trace sink, as DeleteTree does, since it is null otherwise.
std::vector<std::string>* g_traceLines = nullptr;
void CollectTrace(const char* text) {
  g_traceLines->push_back(text);
}

// Narrows through string's own Narrow, so only ASCII texts are compared this way; TypedValues
// compares its non-ASCII text through Wide instead.
std::string Utf8(const string& text) {
  return std::string(text.Narrow());
}

// A vector of the bytes lets EXPECT_EQ compare and print contents rather than pointers.
std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// Each test has a registry of its own.
class RegKeyTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of pattern in place, which is why it is a writable array; the
  // environment variable and the selected store name the same file.
  void SetUp() override {
    char pattern[] = "/tmp/regkey_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::string path = folder_ + "/registry.db";
    setenv("VORLAN_REGISTRY", path.c_str(), 1);
    ASSERT_TRUE(SelectDefaultRegistryStore(path.c_str()));
  }
  // The store goes back to memory before the folder is removed, so the database being deleted is
  // no longer the selected one.
  void TearDown() override {
    SelectDefaultRegistryStore(":memory:");
    std::filesystem::remove_all(folder_);
  }

  // Open never creates a key (see OpenAndCreate), so this only probes; the handle it gets is
  // closed again.
  static bool KeyExists(RegistryKey root, const char16_t* path) {
    RegistryKey key;
    if (OpenRegistryKey(root, path, &key) != kErrorSuccess) return false;
    CloseRegistryKey(key);
    return true;
  }

  std::string folder_;
};

TEST(RegKeyPath, RootPrefixes) {
  struct Case {
    const char16_t* text;
    RegistryKey root;
    const char* path;
  };
  // A root prefix is matched in any case and only when a backslash or the end of the text follows
  // it; otherwise, as with HKLMX, HKLM/ or HKL, the whole text is a path under the current user.
  const Case cases[] = {
      {u"hkcu\\Software\\Qualen\\Vorlan", kRegistryCurrentUser, "Software\\Qualen\\Vorlan"},
      {u"Software\\Qualen", kRegistryCurrentUser, "Software\\Qualen"},
      {u"HKLM\\Software\\Qualen\\NLS", kRegistryLocalMachine, "Software\\Qualen\\NLS"},
      {u"HkCr\\.txt", kRegistryClassesRoot, ".txt"},
      {u"HKLM\\", kRegistryLocalMachine, ""},
      {u"HKLM", kRegistryLocalMachine, ""},
      {u"hkcr", kRegistryClassesRoot, ""},
      {u"HKLMX\\Software", kRegistryCurrentUser, "HKLMX\\Software"},
      {u"HKLM/Software", kRegistryCurrentUser, "HKLM/Software"},
      {u"HKL", kRegistryCurrentUser, "HKL"},
      {u"", kRegistryCurrentUser, ""},
  };
  for (const Case& c : cases) {
    // Built from a path alone, a key names the default value, whose name is empty.
    RegKey key{string(c.text)};
    SCOPED_TRACE(Utf8(string(c.text)));
    EXPECT_EQ(key.Root(), c.root);
    EXPECT_EQ(Utf8(key.Path()), c.path);
    EXPECT_TRUE(key.ValueName().IsEmpty());
  }
}

TEST(RegKeyPath, Subkeys) {
  // The parent's value name is not inherited: the child joins its path to the parent's with a
  // backslash and takes its own value name.
  RegKey software(string(u"HKCU\\Software"), string(u"Ignored"));
  RegKey vorlan(software, string(u"Qualen\\Vorlan"), string(u"Settings"));
  EXPECT_EQ(vorlan.Root(), kRegistryCurrentUser);
  EXPECT_EQ(Utf8(vorlan.Path()), "Software\\Qualen\\Vorlan");
  EXPECT_EQ(Utf8(vorlan.ValueName()), "Settings");

  // Under a root with an empty path the child's path has no leading backslash.
  RegKey root(kRegistryLocalMachine, string());
  EXPECT_EQ(Utf8(RegKey(root, string(u"Software")).Path()), "Software");

  RegKey copy(vorlan);
  EXPECT_EQ(copy.Root(), kRegistryCurrentUser);
  EXPECT_EQ(Utf8(copy.Path()), "Software\\Qualen\\Vorlan");
  EXPECT_EQ(Utf8(copy.ValueName()), "Settings");
}

TEST_F(RegKeyTest, TypedValues) {
  RegKey key(string(u"HKCU\\Software\\Qualen\\Vorlan"), string(u"Name"));
  // A missing value reads as an empty string, a zero number and a zero size.
  EXPECT_EQ(Utf8(key.ReadString()), "");
  EXPECT_EQ(key.ReadNumber(), 0u);
  EXPECT_EQ(key.ValueSize(), 0u);

  ASSERT_TRUE(key.WriteString(string(u"Ĉe\u0125")));
  EXPECT_EQ(std::u16string(key.ReadString().Wide()), u"Ĉe\u0125");
  // Sizes are in bytes: three UTF-16 units plus the terminator make four units, 8 bytes.
  EXPECT_EQ(key.ValueSize(), 8u);  // three units and the terminator
  RegistryValueType type = RegistryValueType::None;
  uint32_t size = 0;
  // A null buffer asks only for the type and the size.
  ASSERT_TRUE(key.ReadRaw(&type, nullptr, &size));
  EXPECT_EQ(type, RegistryValueType::String);

  ASSERT_TRUE(key.WriteNumber(0x12345678));
  EXPECT_EQ(key.ReadNumber(), 0x12345678u);
  EXPECT_EQ(Utf8(key.ReadString()), "");  // not a string
  uint8_t raw[4];
  size = sizeof(raw);
  ASSERT_TRUE(key.ReadRaw(&type, raw, &size));
  EXPECT_EQ(type, RegistryValueType::Number);
  // Numbers are stored little-endian: 0x12345678 is 78 56 34 12.
  EXPECT_EQ(Bytes(raw, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));

  // A number read of a value too big for one fails.
  ASSERT_TRUE(key.WriteBinary("12345", 5));
  EXPECT_EQ(key.ReadNumber(), 0u);

  // Texts stored by others need not be terminated; expandable ones are texts.
  const char16_t unterminated[] = {u'a', u'b'};
  ASSERT_TRUE(key.WriteRaw(RegistryValueType::ExpandString, unterminated, sizeof(unterminated)));
  // An ExpandString of two units with no terminator still reads as "ab".
  EXPECT_EQ(Utf8(key.ReadString()), "ab");

  // The default value has an empty name.
  RegKey defaultValue(string(u"HKCU\\Software\\Qualen\\Vorlan"));
  ASSERT_TRUE(defaultValue.WriteString(string(u"default")));
  EXPECT_EQ(Utf8(defaultValue.ReadString()), "default");
  EXPECT_EQ(Utf8(key.ReadString()), "ab");

  // Deleting reports true only when there was a value, so the second delete fails.
  ASSERT_TRUE(key.DeleteValue());
  EXPECT_EQ(key.ValueSize(), 0u);
  EXPECT_FALSE(key.DeleteValue());
}

TEST_F(RegKeyTest, BinaryBlobs) {
  RegKey key(string(u"HKCU\\Software\\Qualen\\Vorlan"), string(u"Blob"));
  EXPECT_EQ(key.ReadBinary().data, nullptr);
  const uint8_t bytes[] = {1, 2, 3, 0, 5};
  // Built over outside bytes, a blob borrows them; ReadBinary hands out an owned copy from the
  // memory manager, tagged rd._cbData, while copying an owned blob allocates anew under the tag
  // _cbData.
  RegBlob outside(bytes, sizeof(bytes));
  ASSERT_TRUE(key.WriteBinary(outside));

  RegBlob read = key.ReadBinary();
  ASSERT_TRUE(read.owned);
  ASSERT_EQ(read.size, sizeof(bytes));
  EXPECT_EQ(Bytes(read.data, read.size), Bytes(bytes, sizeof(bytes)));
  MemBlockInfo info;
  ASSERT_TRUE(MemGetBlockInfo(read.data, &info));
  EXPECT_STREQ(info.typeTag, "rd._cbData");

  // An owned copy has bytes of its own; a copy of borrowed bytes shares them.
  RegBlob copy(read);
  EXPECT_NE(copy.data, read.data);
  ASSERT_TRUE(MemGetBlockInfo(copy.data, &info));
  EXPECT_STREQ(info.typeTag, "_cbData");
  // Owned blobs compare by contents, so changing one byte of the copy below makes them unequal.
  EXPECT_TRUE(copy == read);
  RegBlob borrowed(outside);
  EXPECT_EQ(borrowed.data, outside.data);
  EXPECT_TRUE(borrowed == outside);

  // Owned and borrowed blobs never compare equal; borrowed ones by address.
  EXPECT_FALSE(read == outside);
  std::vector<uint8_t> same(bytes, bytes + sizeof(bytes));
  // Same contents at another address: borrowed blobs are equal only when they share an address.
  EXPECT_FALSE(RegBlob(same.data(), 5) == outside);
  copy.data[4] = 9;
  EXPECT_FALSE(copy == read);

  // A value of another type is not binary.
  ASSERT_TRUE(key.WriteNumber(7));
  // ReadBinary of a Number gives no data and size zero.
  RegBlob number = key.ReadBinary();
  EXPECT_EQ(number.data, nullptr);
  EXPECT_EQ(number.size, 0u);
}

// The game keeps its records as versioned values of version 1.0.
TEST_F(RegKeyTest, VersionedValues) {
  RegKey key(string(u"HKCU\\Software\\Qualen\\Vorlan"), string(u"SavedGame"));
  uint8_t record[20];
  for (uint8_t i = 0; i < sizeof(record); ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_TRUE(key.WriteVersioned(kRegVersion10, record, sizeof(record)));

  RegBlob stored = key.ReadBinary();
  ASSERT_EQ(stored.size, 24u);
  // The version comes first, little-endian: 0x00010000 is 00 00 01 00, and 4 header bytes plus 20
  // record bytes make 24.
  EXPECT_EQ(Bytes(stored.data, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00}));

  struct Case {
    uint32_t version;
    uint32_t size;
    bool read;
  };
  // A read succeeds when the stored major version equals the wanted one and the stored minor is at
  // least the wanted minor; a buffer larger than the record gets zeros after it, a smaller one
  // only the front, and size zero still succeeds.
  const Case cases[] = {
      {0x00010000, 24, true},                            // room to spare: zeros after the record
      {0x00010000, 20, true},  {0x00010000, 8, true},    // a short buffer takes the front
      {0x00010000, 0, true},   {0x00010001, 20, false},  // wants 1.1
      {0x00020000, 20, false},                           // wants 2.0
      {0x00000000, 20, false},                           // wants 0.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " into " << std::dec << c.size);
    // One extra byte of 0x55 catches writes past the given size, and the whole buffer catches any
    // write by a failed read.
    std::vector<uint8_t> buffer(c.size + 1, 0x55);
    EXPECT_EQ(key.ReadVersioned(c.version, buffer.data(), c.size), c.read);
    if (!c.read) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(c.size + 1, 0x55)) << "a failed read wrote";
      continue;
    }
    for (uint32_t i = 0; i < c.size; ++i) {
      EXPECT_EQ(buffer[i], i < sizeof(record) ? record[i] : 0) << i;
    }
    EXPECT_EQ(buffer[c.size], 0x55) << "wrote past the buffer";
  }

  // A later minor version reads as 1.0.
  ASSERT_TRUE(key.WriteVersioned(0x00010003, record, 4));
  uint8_t front[4] = {};
  EXPECT_TRUE(key.ReadVersioned(kRegVersion10, front, sizeof(front)));
  EXPECT_EQ(Bytes(front, 4), Bytes(record, 4));

  // Too short for a version, or not binary at all.
  ASSERT_TRUE(key.WriteBinary("\x00\x00\x01", 3));
  EXPECT_FALSE(key.ReadVersioned(kRegVersion10, front, sizeof(front)));
  ASSERT_TRUE(key.WriteRaw(RegistryValueType::String, "\x00\x00\x01\x00\x01\x00", 6));
  EXPECT_FALSE(key.ReadVersioned(kRegVersion10, front, sizeof(front)));
  RegKey missing(string(u"HKCU\\Software\\Nobody"), string(u"SavedGame"));
  EXPECT_FALSE(missing.ReadVersioned(kRegVersion10, front, sizeof(front)));
}

TEST_F(RegKeyTest, CopyValue) {
  RegKey from(string(u"HKLM\\Software\\Qualen\\NLS"), string(u"Lang-Vorlan CE"));
  RegKey to(string(u"HKCU\\Software\\Qualen\\Copy"), string(u"Lang"));
  ASSERT_TRUE(from.WriteString(string(u"EO")));
  // The copy keeps the source's type as well as its data.
  ASSERT_TRUE(to.CopyValueFrom(from));
  RegistryValueType type = RegistryValueType::None;
  uint32_t size = 0;
  ASSERT_TRUE(to.ReadRaw(&type, nullptr, &size));
  EXPECT_EQ(type, RegistryValueType::String);
  EXPECT_EQ(Utf8(to.ReadString()), "EO");

  // Nothing to copy: the copy goes too.
  ASSERT_TRUE(from.DeleteValue());
  // With the source value gone the copy still succeeds, deleting the destination value but keeping
  // its key.
  ASSERT_TRUE(to.CopyValueFrom(from));
  EXPECT_EQ(to.ValueSize(), 0u);
  EXPECT_TRUE(KeyExists(kRegistryCurrentUser, u"Software\\Qualen\\Copy"));
}

// Empty blobs and missing values leave nothing to free: the memory manager
// must not be handed a null address, which it reports in its box.
uint32_t g_reports = 0;
// Counts each report and answers Continue so the test runs on to its final check.
MemReportAnswer CountReport(const char*, const char*) {
  ++g_reports;
  return MemReportAnswer::Continue;
}

TEST_F(RegKeyTest, NothingToFreeIsNotFreed) {
  g_reports = 0;
  MemReportBoxFunction previous = MemSetReportBox(CountReport);
  RegKey missing(string(u"HKCU\\Software\\Nobody"), string(u"Lang"));
  RegKey to(string(u"HKCU\\Software\\Qualen\\Copy"), string(u"Lang"));
  // Here the source key itself is absent, and the copy reports false.
  EXPECT_FALSE(to.CopyValueFrom(missing));
  // A zero-length value, copied onto itself, read as an owned blob of size 0, then copied and
  // assigned: none of these may hand the memory manager a null address.
  ASSERT_TRUE(to.WriteBinary(nullptr, 0));
  ASSERT_TRUE(to.CopyValueFrom(to));
  RegBlob empty = to.ReadBinary();
  EXPECT_TRUE(empty.owned);
  EXPECT_EQ(empty.size, 0u);
  empty = to.ReadBinary();
  RegBlob copy(empty);
  copy = empty;
  MemSetReportBox(previous);
  EXPECT_EQ(g_reports, 0u);
}

TEST_F(RegKeyTest, DeleteTree) {
  RegKey qualen(string(u"HKCU\\Software\\Qualen"));
  for (const char16_t* path : {u"Vorlan\\A\\B", u"Vorlan\\A\\C", u"Vorlan\\D", u"Keep"}) {
    ASSERT_TRUE(RegKey(qualen, string(path), string(u"v")).WriteNumber(1));
  }
  // DeleteSubkey refuses a key that has subkeys; DeleteTree removes it with all below it, leaves
  // siblings such as Keep, and fails once there is nothing left.
  EXPECT_FALSE(qualen.DeleteSubkey(string(u"Vorlan")));  // it has subkeys
  EXPECT_TRUE(KeyExists(kRegistryCurrentUser, u"Software\\Qualen\\Vorlan\\A\\B"));

  EXPECT_TRUE(qualen.DeleteTree(string(u"Vorlan")));
  EXPECT_FALSE(KeyExists(kRegistryCurrentUser, u"Software\\Qualen\\Vorlan"));
  EXPECT_TRUE(KeyExists(kRegistryCurrentUser, u"Software\\Qualen\\Keep"));
  EXPECT_FALSE(qualen.DeleteTree(string(u"Vorlan")));

  EXPECT_TRUE(qualen.DeleteSubkey(string(u"Keep")));
  EXPECT_FALSE(KeyExists(kRegistryCurrentUser, u"Software\\Qualen\\Keep"));

  // An empty name would be the key itself, and for a root all of it.
  ASSERT_TRUE(RegKey(qualen, string(u"Keep"), string(u"v")).WriteNumber(1));
  std::vector<std::string> lines;
  g_traceLines = &lines;
  DebugTraceSink previous = SetDebugTraceSink(CollectTrace);
  RegKey user(string(u"HKCU"));
  // Both calls refuse an empty name and each writes one trace line, leaving Keep in place.
  EXPECT_FALSE(user.DeleteTree(string()));
  EXPECT_FALSE(qualen.DeleteSubkey(string()));
  SetDebugTraceSink(previous);
  EXPECT_TRUE(KeyExists(kRegistryCurrentUser, u"Software\\Qualen\\Keep"));
  ASSERT_EQ(lines.size(), 2u);
  char address[32];
  // The trace shows the RegKey object's own address as 0x%08lX; only the first line is compared in
  // full, the second by its prefix.
  std::snprintf(address, sizeof(address), "(0x%08lX)",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&user)));
  EXPECT_EQ(lines[0],
            std::string("RegKey::DeleteTree called without a subkey name ") + address + "\n");
  EXPECT_EQ(lines[1].rfind("RegKey::DeleteSubkey called without a subkey name (0x", 0), 0u);

  RegKey missing(string(u"HKCU\\Software\\Nobody"));
  // DeleteTree under a missing key fails and does not create that key.
  EXPECT_FALSE(missing.DeleteTree(string(u"Any")));
  EXPECT_FALSE(KeyExists(kRegistryCurrentUser, u"Software\\Nobody"));
}

TEST_F(RegKeyTest, OpenAndCreate) {
  RegKey key(string(u"HKCU\\Software\\Qualen\\Vorlan"));
  // Open returns kRegistryNoKey for a missing key; Create makes it, and both handles are closed
  // through the static Close.
  EXPECT_EQ(key.Open(), kRegistryNoKey);
  RegistryKey created = key.Create();
  ASSERT_NE(created, kRegistryNoKey);
  RegKey::Close(created);
  RegistryKey opened = key.Open();
  ASSERT_NE(opened, kRegistryNoKey);
  RegKey::Close(opened);
  // A read does not make the key; only writes do.
  RegKey reader(string(u"HKCU\\Software\\Elsewhere"), string(u"x"));
  EXPECT_EQ(reader.ReadNumber(), 0u);
  EXPECT_FALSE(KeyExists(kRegistryCurrentUser, u"Software\\Elsewhere"));
}

}  // namespace
