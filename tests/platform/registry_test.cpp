/*
 * Tests a persistent key and value store opened from a database file, with two separate root
 * trees. Keys are reached by backslash-separated paths under a root or another key, and values are
 * set, queried, enumerated and deleted through both UTF-16 and 8-bit overloads. Each call returns
 * an error code that GetLastErrorCode also reports. The fixture opens a fresh store per test and
 * removes it afterwards; later tests share one store between threads and one file between forked
 * processes, and check that writes a killed process completed survive.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a store in a fresh temporary folder.
class RegistryTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the new folder's name; a failed
  // ASSERT here ends SetUp and the test body is skipped.
  void SetUp() override {
    char pattern[] = "/tmp/registry_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/registry.db";
    store_ = OpenRegistryStore(path_.c_str());
    ASSERT_NE(store_, nullptr);
    // Both root handles belong to store_, so they are only usable while it stays open; a test that
    // reopens store_ must fetch its root again.
    user_ = GetRegistryStoreRoot(store_, RegistryRoot::CurrentUser);
    machine_ = GetRegistryStoreRoot(store_, RegistryRoot::LocalMachine);
  }
  void TearDown() override {
    // store_ can be null when opening failed; remove_all takes the database file along with the
    // folder.
    if (store_) CloseRegistryStore(store_);
    std::filesystem::remove_all(folder_);
  }

  // Failures are reported with EXPECT, not ASSERT, so the test goes on with whatever key was left
  // holding; the path is added to the failure message.
  RegistryKey Create(RegistryKey parent, const char* path) {
    RegistryKey key;
    EXPECT_EQ(CreateRegistryKey(parent, path, &key), kErrorSuccess) << path;
    return key;
  }

  std::string folder_;
  std::string path_;
  RegistryStore* store_ = nullptr;
  RegistryKey user_;
  RegistryKey machine_;
};

std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// A null buffer first asks only for the size, then a buffer of that size gets the data. A failed
// first call yields an empty vector, which equals the Bytes of a zero-size value, so missing and
// empty look alike here.
std::vector<uint8_t> QueryWide(RegistryKey key, const char16_t* name, RegistryValueType* type) {
  uint32_t size = 0;
  if (QueryRegistryValue(key, name, type, nullptr, &size) != kErrorSuccess) return {};
  std::vector<uint8_t> data(size);
  EXPECT_EQ(QueryRegistryValue(key, name, type, data.data(), &size), kErrorSuccess);
  return data;
}

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypesAndSizes) {
  RegistryKey key = Create(user_, "Software\\Qualen\\Vorlan");
  const uint32_t number = 0x01020304;
  const uint8_t record[24] = {0x00, 0x00, 0x01, 0x00, 7, 0, 0, 0, 0xFF};
  // Sizes are in bytes and count the terminating zero for strings: "EN" is 3 UTF-16 units, 6
  // bytes; the expand string is 9 units, 18 bytes; "default" is 8 units, 16 bytes. A type number
  // outside the named ones is expected back unchanged.
  struct Case {
    const char16_t* name;
    RegistryValueType type;
    const void* data;
    uint32_t size;
  } cases[] = {
      {u"Lang-Vorlan CE", RegistryValueType::String, u"EN", 6},  // (length + 1) x 2
      {u"Path", RegistryValueType::ExpandString, u"%HOME%\\x", 18},
      {u"Instl", RegistryValueType::Number, &number, 4},
      {u"Settings", RegistryValueType::Binary, record, sizeof(record)},
      {u"Empty", RegistryValueType::Binary, nullptr, 0},
      {u"", RegistryValueType::String, u"default", 16},
      {u"Odd", static_cast<RegistryValueType>(11), "\x01\x02\x03", 3},
  };
  // All values are written before any is read, so each read also shows that later writes in the
  // same key left earlier values intact.
  for (const Case& c : cases)
    ASSERT_EQ(SetRegistryValue(key, c.name, c.type, c.data, c.size), kErrorSuccess);
  for (const Case& c : cases) {
    RegistryValueType type = RegistryValueType::None;
    std::vector<uint8_t> data = QueryWide(key, c.name, &type);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, Bytes(c.data, c.size));
  }
  // A null name is the default value too.
  RegistryValueType type;
  EXPECT_EQ(QueryWide(key, static_cast<const char16_t*>(nullptr), &type), Bytes(u"default", 16));
  CloseRegistryKey(key);
}

TEST_F(RegistryTest, EightBitCallsConvertStringsThroughTheCodePage) {
  RegistryKey key = Create(machine_, "Software\\Qualen\\NLS");
  // The setup writes 8-bit text, the game reads UTF-16, and the other way round.
  ASSERT_EQ(SetRegistryValue(key, "Lang-Vorlan CE", RegistryValueType::String, "EO", 3),
            kErrorSuccess);
  RegistryValueType type;
  // The name is looked up in other letter case, and the 3-byte 8-bit string comes back as 6 bytes
  // of UTF-16, terminator included.
  EXPECT_EQ(QueryWide(key, u"lang-vorlan ce", &type), Bytes(u"EO", 6));
  EXPECT_EQ(type, RegistryValueType::String);

  ASSERT_EQ(SetRegistryValue(key, u"Opt-Vorlan CE", RegistryValueType::String, u"EN,EO", 12),
            kErrorSuccess);
  char text[16] = {};
  uint32_t size = sizeof(text);
  ASSERT_EQ(QueryRegistryValue(key, "Opt-Vorlan CE", &type, text, &size), kErrorSuccess);
  // Six UTF-16 units (12 bytes) become 6 bytes in 8-bit form, one per character plus the zero.
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(text, "EN,EO");

  // 0x80 is the euro sign in the code page; a character outside it reads '?'.
  ASSERT_EQ(SetRegistryValue(key, "Price", RegistryValueType::String, "\x80 5", 4), kErrorSuccess);
  // Four bytes in, three characters and the zero, become four UTF-16 units, 8 bytes.
  EXPECT_EQ(QueryWide(key, u"Price", &type), Bytes(u"\u20AC 5", 8));
  ASSERT_EQ(SetRegistryValue(key, u"Greek", RegistryValueType::String, u"\u03A9\U0001F600!", 10),
            kErrorSuccess);
  size = sizeof(text);
  ASSERT_EQ(QueryRegistryValue(key, "Greek", &type, text, &size), kErrorSuccess);
  // The 10 bytes are five units: one character, a surrogate pair, '!' and the zero. The first
  // character and the pair each become one '?', giving 4 bytes.
  EXPECT_EQ(size, 4u);
  // The literal is split so the three characters are not read as a trigraph by compilers that
  // still apply them.
  EXPECT_STREQ(text,
               "?"
               "?!");

  // Numbers and binary data pass the 8-bit calls unchanged.
  const uint32_t one = 1;
  ASSERT_EQ(SetRegistryValue(key, "Instl", RegistryValueType::Number, &one, 4), kErrorSuccess);
  uint32_t read = 0;
  size = 4;
  // An 8-bit write and a UTF-16 read of the same value meet despite the name's different case.
  ASSERT_EQ(QueryRegistryValue(key, u"INSTL", &type, &read, &size), kErrorSuccess);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(type, RegistryValueType::Number);
  CloseRegistryKey(key);
}

TEST_F(RegistryTest, ShortBufferTellsTheSizeAndLeavesTheBufferAlone) {
  RegistryKey key = Create(user_, "Software");
  ASSERT_EQ(SetRegistryValue(key, u"Name", RegistryValueType::String, u"Vorlan", 14),
            kErrorSuccess);
  RegistryValueType type = RegistryValueType::None;
  uint32_t size = 0;
  EXPECT_EQ(QueryRegistryValue(key, u"Name", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, RegistryValueType::String);

  char buffer[13];
  std::memset(buffer, 'x', sizeof(buffer));
  // 13 bytes is one short of the 14 needed; on kErrorMoreData size becomes 14 and no byte is
  // written, as the 'x' fill shows.
  size = sizeof(buffer);
  EXPECT_EQ(QueryRegistryValue(key, u"Name", &type, buffer, &size), kErrorMoreData);
  EXPECT_EQ(GetLastErrorCode(), kErrorMoreData);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(buffer[0], 'x');
  // Through the 8-bit call the same value is 7 bytes.
  size = 0;
  EXPECT_EQ(QueryRegistryValue(key, "Name", &type, nullptr, &size), kErrorSuccess);
  // Six characters plus the terminating zero, one byte each.
  EXPECT_EQ(size, 7u);
  CloseRegistryKey(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreReportedAsNotFound) {
  RegistryKey key;
  EXPECT_EQ(OpenRegistryKey(user_, "Software\\Nobody", &key), kErrorFileNotFound);
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
  // A failed open sets the output to kRegistryNoKey instead of leaving it as it was.
  EXPECT_EQ(key, kRegistryNoKey);
  key = Create(user_, "Software");
  uint32_t size = 0;
  // A null type pointer is accepted when only the size is wanted.
  EXPECT_EQ(QueryRegistryValue(key, u"Nothing", nullptr, nullptr, &size), kErrorFileNotFound);
  EXPECT_EQ(DeleteRegistryValue(key, u"Nothing"), kErrorFileNotFound);
  CloseRegistryKey(key);
  // The handle was closed just above, so the same value now reports an invalid handle rather than
  // not found.
  EXPECT_EQ(QueryRegistryValue(key, u"Nothing", nullptr, nullptr, &size), kErrorInvalidHandle);
}

TEST_F(RegistryTest, KeyPathsAndValueNamesIgnoreAsciiCase) {
  bool created = false;
  RegistryKey key;
  // The optional last argument tells whether the key was new; the second create under another
  // spelling finds the same key and reports false.
  ASSERT_EQ(CreateRegistryKey(user_, u"Software\\Qualen\\Vorlan", &key, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  ASSERT_EQ(SetRegistryValue(key, u"SavedGame", RegistryValueType::Binary, "abc", 3),
            kErrorSuccess);
  CloseRegistryKey(key);

  ASSERT_EQ(CreateRegistryKey(user_, "SOFTWARE\\qualen\\VORLAN", &key, &created), kErrorSuccess);
  EXPECT_FALSE(created);
  CloseRegistryKey(key);
  // A trailing backslash is accepted, unlike the doubled backslash refused in
  // MalformedPathsAreRefused.
  ASSERT_EQ(OpenRegistryKey(user_, "software\\QUALEN\\vorlan\\", &key), kErrorSuccess);
  uint32_t size = 0;
  EXPECT_EQ(QueryRegistryValue(key, u"SAVEDGAME", nullptr, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, 3u);
  // Setting a value under another spelling replaces it and keeps the first spelling.
  ASSERT_EQ(SetRegistryValue(key, u"savedgame", RegistryValueType::Binary, "abcd", 4),
            kErrorSuccess);
  char16_t name[32];
  uint32_t length = 32;
  // Null type, data and size pointers ask for the name only; the key holds a single value at index
  // 0.
  ASSERT_EQ(EnumerateRegistryValue(key, 0, name, &length, nullptr, nullptr, nullptr),
            kErrorSuccess);
  EXPECT_EQ(std::u16string(name), u"SavedGame");
  CloseRegistryKey(key);

  // The first spelling of a key is the one kept.
  char narrow[32];
  length = sizeof(narrow);
  ASSERT_EQ(EnumerateRegistryKey(user_, 0, narrow, &length), kErrorSuccess);
  EXPECT_STREQ(narrow, "Software");
  // Only ASCII letters fold: these are two keys.
  RegistryKey upper = Create(user_, "\xC4");
  RegistryKey lower = Create(user_, "\xE4");
  RegistryKeyInfo info;
  ASSERT_EQ(QueryRegistryKeyInfo(user_, &info), kErrorSuccess);
  // Software plus the two single-byte keys make three, so the two byte names stayed distinct.
  EXPECT_EQ(info.subkeyCount, 3u);
  CloseRegistryKey(upper);
  CloseRegistryKey(lower);
  // Roots are separate trees.
  EXPECT_EQ(OpenRegistryKey(machine_, "Software\\Qualen", &key), kErrorFileNotFound);
}

TEST_F(RegistryTest, MalformedPathsAreRefused) {
  RegistryKey key;
  // An empty path component, as a doubled backslash makes, is refused.
  EXPECT_EQ(CreateRegistryKey(user_, "Software\\\\Qualen", &key), kErrorInvalidParameter);
  EXPECT_EQ(CreateRegistryKey(user_, std::string(256, 'k').c_str(), &key), kErrorInvalidParameter);
  // One component of 255 characters is the longest accepted; 256 is refused.
  EXPECT_EQ(CreateRegistryKey(user_, std::string(255, 'k').c_str(), &key), kErrorSuccess);
  CloseRegistryKey(key);
  // A handle value no call returned is refused as invalid.
  EXPECT_EQ(CreateRegistryKey(RegistryKey{12345}, "Software", &key), kErrorInvalidHandle);
}

TEST_F(RegistryTest, EnumerationWalksSubkeysAndValuesByIndex) {
  RegistryKey parent = Create(machine_, "Software\\Apps");
  // Created in the order vorlan, Alpha, beta; enumeration returns them sorted without regard to
  // case.
  for (const char* name : {"vorlan", "Alpha", "beta"}) CloseRegistryKey(Create(parent, name));
  std::vector<std::string> names;
  for (uint32_t index = 0;; ++index) {
    char name[8];
    uint32_t length = sizeof(name);
    uint32_t result = EnumerateRegistryKey(parent, index, name, &length);
    if (result == kErrorNoMoreItems) break;
    ASSERT_EQ(result, kErrorSuccess);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(length, std::strlen(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "vorlan"}));

  // A name that does not fit is not written; the length says what it needs.
  char16_t small[6];
  std::fill(std::begin(small), std::end(small), u'x');
  uint32_t length = 6;
  // Index 2 is the six-character name, which with its zero needs 7 units; the 6-unit buffer is too
  // small, so nothing is written and length reports the name's 6 characters.
  EXPECT_EQ(EnumerateRegistryKey(parent, 2, small, &length), kErrorMoreData);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(small[0], u'x');

  const uint32_t zero = 0;
  ASSERT_EQ(SetRegistryValue(parent, u"InstlDirCnt", RegistryValueType::Number, &zero, 4),
            kErrorSuccess);
  ASSERT_EQ(SetRegistryValue(parent, u"InstlDir", RegistryValueType::String, u"Vorlan", 14),
            kErrorSuccess);
  char16_t name[32];
  length = 32;
  RegistryValueType type;
  char data[16];
  uint32_t size = sizeof(data);
  // Values enumerate in name order too: InstlDir comes first though it was set second.
  ASSERT_EQ(EnumerateRegistryValue(parent, 0, name, &length, &type, data, &size), kErrorSuccess);
  EXPECT_EQ(std::u16string(name), u"InstlDir");
  EXPECT_EQ(type, RegistryValueType::String);
  EXPECT_EQ(size, 14u);
  length = 32;
  size = sizeof(data);
  char narrowName[32];
  ASSERT_EQ(EnumerateRegistryValue(parent, 1, narrowName, &length, &type, data, &size),
            kErrorSuccess);
  EXPECT_STREQ(narrowName, "InstlDirCnt");
  EXPECT_EQ(type, RegistryValueType::Number);
  length = 32;
  EXPECT_EQ(EnumerateRegistryValue(parent, 2, name, &length, nullptr, nullptr, nullptr),
            kErrorNoMoreItems);

  RegistryKeyInfo info;
  // Name lengths count characters and sizes count bytes: 6 for the longest subkey, 11 for
  // InstlDirCnt, and 14 bytes for the UTF-16 string.
  ASSERT_EQ(QueryRegistryKeyInfo(parent, &info), kErrorSuccess);
  EXPECT_EQ(info.subkeyCount, 3u);
  EXPECT_EQ(info.longestSubkeyName, 6u);
  EXPECT_EQ(info.valueCount, 2u);
  EXPECT_EQ(info.longestValueName, 11u);
  EXPECT_EQ(info.largestValueSize, 14u);
  CloseRegistryKey(parent);
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesEverything) {
  RegistryKey vorlan = Create(user_, "Software\\Qualen\\Vorlan");
  ASSERT_EQ(SetRegistryValue(vorlan, u"Settings", RegistryValueType::Binary, "s", 1),
            kErrorSuccess);
  RegistryKey nls = Create(user_, "Software\\Qualen\\NLS");
  ASSERT_EQ(SetRegistryValue(nls, u"Lang", RegistryValueType::String, u"", 2), kErrorSuccess);
  RegistryKey other = Create(user_, "Software\\Other");

  // Deleting a key that still has subkeys is refused; an empty path names the given key itself,
  // and a root is never removed.
  EXPECT_EQ(DeleteRegistryKey(user_, "Software\\Qualen"), kErrorAccessDenied);
  EXPECT_EQ(DeleteRegistryKey(user_, ""), kErrorAccessDenied);  // a root stays
  // The tree delete removes the key with all its subkeys and values, and its path matches
  // regardless of ASCII case.
  ASSERT_EQ(DeleteRegistryTree(user_, "software\\qualen"), kErrorSuccess);

  RegistryKey key;
  EXPECT_EQ(OpenRegistryKey(user_, "Software\\Qualen", &key), kErrorFileNotFound);
  // Handles to deleted keys fail cleanly and can still be closed.
  uint32_t size = 0;
  EXPECT_EQ(QueryRegistryValue(vorlan, u"Settings", nullptr, nullptr, &size), kErrorKeyDeleted);
  EXPECT_EQ(SetRegistryValue(nls, u"Lang", RegistryValueType::String, u"", 2), kErrorKeyDeleted);
  EXPECT_EQ(CloseRegistryKey(vorlan), kErrorSuccess);
  EXPECT_EQ(CloseRegistryKey(nls), kErrorSuccess);
  // A key made again in the same place starts empty.
  key = Create(user_, "Software\\Qualen\\Vorlan");
  EXPECT_EQ(QueryRegistryValue(key, u"Settings", nullptr, nullptr, &size), kErrorFileNotFound);
  CloseRegistryKey(key);

  // The neighbour survives; deleting a leaf by its own handle works.
  EXPECT_EQ(DeleteRegistryKey(other, ""), kErrorSuccess);
  EXPECT_EQ(CloseRegistryKey(other), kErrorSuccess);
  RegistryKeyInfo info;
  ASSERT_EQ(QueryRegistryKeyInfo(user_, &info), kErrorSuccess);
  // Only Software is left under the root.
  EXPECT_EQ(info.subkeyCount, 1u);

  // An empty path empties the key below parent and keeps the key.
  key = Create(user_, "Software");
  ASSERT_EQ(SetRegistryValue(key, u"Kept", RegistryValueType::Binary, "k", 1), kErrorSuccess);
  ASSERT_EQ(DeleteRegistryTree(key, ""), kErrorSuccess);
  ASSERT_EQ(QueryRegistryKeyInfo(key, &info), kErrorSuccess);
  EXPECT_EQ(info.subkeyCount, 0u);
  EXPECT_EQ(info.valueCount, 0u);
  CloseRegistryKey(key);
}

TEST_F(RegistryTest, ThreadsShareAStore) {
  // The window thread and a worker use the registry at the same time.
  constexpr int kThreads = 3;
  constexpr uint32_t kKeys = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread fills its own subtree, so every one must end with kKeys subkeys, while all
    // threads create the shared parent at once. A failed ASSERT only leaves that thread's lambda
    // but still fails the test.
    threads.emplace_back([this, t] {
      for (uint32_t i = 0; i < kKeys; ++i) {
        std::string path = "Software\\Thread" + std::to_string(t) + "\\Key" + std::to_string(i);
        RegistryKey key;
        ASSERT_EQ(CreateRegistryKey(user_, path.c_str(), &key), kErrorSuccess);
        ASSERT_EQ(SetRegistryValue(key, u"Index", RegistryValueType::Number, &i, 4), kErrorSuccess);
        ASSERT_EQ(CloseRegistryKey(key), kErrorSuccess);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    RegistryKey key;
    ASSERT_EQ(OpenRegistryKey(user_, ("Software\\Thread" + std::to_string(t)).c_str(), &key),
              kErrorSuccess);
    RegistryKeyInfo info;
    ASSERT_EQ(QueryRegistryKeyInfo(key, &info), kErrorSuccess);
    EXPECT_EQ(info.subkeyCount, kKeys);
    CloseRegistryKey(key);
  }
}

// Waits for a child process and tells whether it exited with status 0.
bool ChildSucceeded(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns ~0u when the query fails, so a missing value can be told from a stored 0.
uint32_t ReadNumber(RegistryKey key, const std::string& name) {
  uint32_t value = 0;
  uint32_t size = 4;
  if (QueryRegistryValue(key, name.c_str(), nullptr, &value, &size) != kErrorSuccess) return ~0u;
  return value;
}

TEST_F(RegistryTest, TwoProcessesShareOneStore) {
  RegistryKey key = Create(user_, "Software\\Shared");
  constexpr uint32_t kWrites = 150;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child uses only a store it opens itself, not the store_ it inherited across fork, and
  // reports by exit status: 1 if opening failed, 2 for a failed write, 3 for a wrong parent0.
  if (child == 0) {
    // A process of its own opens the file anew, as the other program would.
    RegistryStore* store = OpenRegistryStore(path_.c_str());
    RegistryKey own;
    if (!store || OpenRegistryKey(GetRegistryStoreRoot(store, RegistryRoot::CurrentUser),
                                  "software\\shared", &own) != kErrorSuccess)
      _exit(1);
    for (uint32_t i = 0; i < kWrites; ++i) {
      std::string name = "child" + std::to_string(i);
      if (SetRegistryValue(own, name.c_str(), RegistryValueType::Number, &i, 4) != kErrorSuccess)
        _exit(2);
    }
    // Both processes write at the same time, so parent0 may not exist yet; missing or 0 are both
    // accepted.
    _exit(ReadNumber(own, "parent0") == 0 || ReadNumber(own, "parent0") == ~0u ? 0 : 3);
  }
  for (uint32_t i = 0; i < kWrites; ++i) {
    std::string name = "parent" + std::to_string(i);
    ASSERT_EQ(SetRegistryValue(key, name.c_str(), RegistryValueType::Number, &i, 4), kErrorSuccess);
  }
  ASSERT_TRUE(ChildSucceeded(child));
  // Once the child has exited, every value from both writers must be readable through the parent's
  // store, so neither process's writes displaced the other's.
  for (uint32_t i = 0; i < kWrites; ++i) {
    EXPECT_EQ(ReadNumber(key, "child" + std::to_string(i)), i);
    EXPECT_EQ(ReadNumber(key, "parent" + std::to_string(i)), i);
  }
  CloseRegistryKey(key);
}

TEST_F(RegistryTest, KilledWriterLosesNothingItCommitted) {
  // The child writes each index into this pipe after its write returned; the parent counts them.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    RegistryStore* store = OpenRegistryStore(path_.c_str());
    RegistryKey key;
    if (!store || CreateRegistryKey(GetRegistryStoreRoot(store, RegistryRoot::CurrentUser),
                                    "Software\\Writer", &key) != kErrorSuccess)
      _exit(1);
    // Writes until it is killed; each index is reported once its write returned.
    for (uint32_t i = 0;; ++i) {
      std::string name = "value" + std::to_string(i);
      // Sizes cycle from 64 to 575 bytes and each value is filled with its index's low byte, so a
      // truncated or mixed-up value shows in its contents.
      std::vector<uint8_t> data(64 + i % 512, static_cast<uint8_t>(i));
      if (SetRegistryValue(key, name.c_str(), RegistryValueType::Binary, data.data(),
                           static_cast<uint32_t>(data.size())) != kErrorSuccess)
        _exit(2);
      if (write(report[1], &i, sizeof(i)) != sizeof(i)) _exit(3);
    }
  }
  close(report[1]);
  uint32_t committed = 0;
  uint32_t last = 0;
  while (committed < 300 && read(report[0], &last, sizeof(last)) == sizeof(last)) ++committed;
  // The parent closed its own write end earlier, so once the killed child is gone the next read
  // loop ends at end of file after the buffered indexes.
  kill(child, SIGKILL);
  // Indexes already in the pipe were committed too.
  while (read(report[0], &last, sizeof(last)) == sizeof(last)) ++committed;
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
  // Indexes arrive in order from 0, so the count must be one more than the last index read.
  ASSERT_EQ(committed, last + 1);

  // Closing and reopening makes the reads below go through a newly opened file.
  CloseRegistryStore(store_);
  store_ = OpenRegistryStore(path_.c_str());
  ASSERT_NE(store_, nullptr);
  RegistryKey key;
  ASSERT_EQ(OpenRegistryKey(GetRegistryStoreRoot(store_, RegistryRoot::CurrentUser),
                            "Software\\Writer", &key),
            kErrorSuccess);
  // Every reported index must be present with its exact size and contents; a write begun but not
  // reported is not checked.
  for (uint32_t i = 0; i < committed; ++i) {
    std::string name = "value" + std::to_string(i);
    uint32_t size = 0;
    ASSERT_EQ(QueryRegistryValue(key, name.c_str(), nullptr, nullptr, &size), kErrorSuccess)
        << name;
    std::vector<uint8_t> data(size);
    ASSERT_EQ(QueryRegistryValue(key, name.c_str(), nullptr, data.data(), &size), kErrorSuccess);
    EXPECT_EQ(data, std::vector<uint8_t>(64 + i % 512, static_cast<uint8_t>(i))) << name;
  }
  // The store still takes writes.
  ASSERT_EQ(SetRegistryValue(key, u"after", RegistryValueType::Binary, "a", 1), kErrorSuccess);
  CloseRegistryKey(key);
}

TEST_F(RegistryTest, DefaultStoreIsTheFileTheEnvironmentNames) {
  std::string path = folder_ + "/default/registry.db";
  // A null argument makes the default store take its path from this variable; the test does not
  // create the default folder.
  setenv("VORLAN_REGISTRY", path.c_str(), 1);
  ASSERT_TRUE(SelectDefaultRegistryStore(nullptr));
  EXPECT_EQ(GetDefaultRegistryStorePath(), path);
  RegistryKey key;
  // kRegistryCurrentUser is a predefined handle to the default store's root.
  ASSERT_EQ(CreateRegistryKey(kRegistryCurrentUser, "Software\\Qualen\\Vorlan", &key),
            kErrorSuccess);
  ASSERT_EQ(SetRegistryValue(key, u"Settings", RegistryValueType::Binary, "xyz", 3), kErrorSuccess);
  CloseRegistryKey(key);
  EXPECT_EQ(CloseRegistryKey(kRegistryCurrentUser), kErrorSuccess);

  RegistryStore* same = OpenRegistryStore(path.c_str());
  ASSERT_NE(same, nullptr);
  ASSERT_EQ(OpenRegistryKey(GetRegistryStoreRoot(same, RegistryRoot::CurrentUser),
                            "Software\\Qualen\\Vorlan", &key),
            kErrorSuccess);
  uint32_t size = 0;
  EXPECT_EQ(QueryRegistryValue(key, u"Settings", nullptr, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, 3u);
  CloseRegistryStore(same);
  // Closing a store invalidates handles opened through it.
  EXPECT_EQ(QueryRegistryValue(key, u"Settings", nullptr, nullptr, &size), kErrorInvalidHandle);

  // Without the variable the store is in the user's data folder.
  unsetenv("VORLAN_REGISTRY");
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  // Without the variable, the path is the data folder followed by vorlan/registry.db.
  EXPECT_EQ(GetDefaultRegistryStorePath(), folder_ + "/vorlan/registry.db");
  unsetenv("XDG_DATA_HOME");
  // Leave no default store pointing into the folder that goes away.
  setenv("VORLAN_REGISTRY", ":memory:", 1);
  EXPECT_TRUE(SelectDefaultRegistryStore(nullptr));
  unsetenv("VORLAN_REGISTRY");
}

TEST_F(RegistryTest, AFileThatIsNoDatabaseIsRefused) {
  std::string path = folder_ + "/garbage.db";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("this is not a database file, just text that is long enough to matter", file);
  std::fclose(file);
  // The file's contents are checked, not only whether it opens: plain text gives null and a
  // nonzero last error.
  EXPECT_EQ(OpenRegistryStore(path.c_str()), nullptr);
  EXPECT_NE(GetLastErrorCode(), kErrorSuccess);
}

}  // namespace
