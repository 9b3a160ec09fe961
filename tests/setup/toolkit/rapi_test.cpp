// The connection to a handheld. This source is built three times, each
// program in a folder of its own: beside the device library (RAPI_BESIDE
// "full"), beside a build of it that lacks CeOidGetInfoEx ("partial"), and
// with no library at all ("none").
#include "setup/toolkit/rapi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/crossing.h"
#include "platform/encoding.h"

namespace {

// Trace lines gathered by Collect, in the order they arrive. SetUp empties it, and tests empty it
// again part-way through, so each comparison sees only the lines of the step it checks.
std::vector<std::string> traced;

// The sink given to SetDebugTraceSink. Each call stores one whole line with its trailing newline,
// which is why the expected vectors spell out the "\n".
void Collect(const char* text) {
  traced.emplace_back(text);
}

// Each test gets its own temporary folder and starts with the device variable unset, so a handheld
// exists only after Plug.
class RapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    traced.clear();
    // The previous sink is kept so TearDown can restore it, and tracing stops landing in this
    // file's vector once the test ends.
    previousSink_ = SetDebugTraceSink(Collect);
    // mkdtemp fills in the six X's in place, so the pattern must be a writable array and not a
    // literal. A null return stops the test before folder_ is used.
    char pattern[] = "/tmp/rapi_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The variable is unset here as well as in TearDown, so a value left in the starting
    // environment cannot make an empty cradle look plugged.
    unsetenv(kDeviceVariable);
  }
  void TearDown() override {
    SetDebugTraceSink(previousSink_);
    // The variable is cleared before the folder is removed, so nothing after this finds it
    // pointing at a deleted device.
    unsetenv(kDeviceVariable);
    std::filesystem::remove_all(folder_);
  }

  // A handheld plugged in through VORLAN_DEVICE.
  void Plug(DeviceSettings settings, bool withHelper = false) {
    // The device lies inside folder_, so the remove_all in TearDown also takes it away.
    std::string device = folder_ + "/device";
    std::vector<uint8_t> helper;
    // The helper is the whole libzzrapi.so beside the test program. Opening with ate puts the
    // position at the end, so tellg gives the file's size before the read from offset 0.
    if (withHelper) {
      std::string path =
          std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/libzzrapi.so";
      std::ifstream in(path, std::ios::binary | std::ios::ate);
      helper.resize(static_cast<size_t>(in.tellg()));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(helper.data()), static_cast<std::streamsize>(helper.size()));
    }
    std::string reason;
    // An ASSERT inside a void helper returns only from Plug, not from the test. The test then goes
    // on, and its own checks on ConnectRapi report the failure.
    ASSERT_TRUE(CreateDevice(device, settings, withHelper ? &helper : nullptr, &reason)) << reason;
    // The variable is set only after CreateDevice succeeds. The overwrite flag of 1 lets a second
    // Plug in the same test point at the new device.
    setenv(kDeviceVariable, device.c_str(), 1);
  }

  std::string folder_;
  DebugTraceSink previousSink_ = nullptr;
};

// These are the two lines that end an uninitialisation. They are expected after CloseRapi, and
// also after a connect that timed out or found the library incomplete.
const std::vector<std::string> kClosing = {"rapi: uninitializing\n",
                                           "rapi: uninitialization complete\n"};

// Appends more to first and returns the joined list. Only the full and partial builds call it, and
// the attribute keeps the library-less build from warning about an unused function.
[[maybe_unused]] std::vector<std::string> Then(std::vector<std::string> first,
                                               const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

#if defined(RAPI_BESIDE_FULL)

TEST_F(RapiTest, AnsweringDeviceGivesAConnectionThatForwardsEveryCall) {
  Plug(DeviceSettings{kCeProcessorShx, 0});
  // The count is taken after Plug, so the only blocks it can differ by are the connection's. After
  // CloseRapi the count must come back to exactly this number.
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  RapiConnection* connection = ConnectRapi(500);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(traced,
            (std::vector<std::string>{"rapi: initializing...\n", "rapi: calling CeRapiInitEx\n",
                                      "rapi: initialization succeeded\n"}));
  MemBlockInfo info;
  // The connection is itself a tracked memory block tagged "RAPI", and every function pointer in
  // it must have been resolved.
  ASSERT_TRUE(MemGetBlockInfo(connection, &info));
  EXPECT_STREQ(info.typeTag, "RAPI");
  for (ModuleFunction function : connection->functions) EXPECT_NE(function, nullptr);

  SYSTEM_INFO system;
  // The fill makes the check prove that CeGetSystemInfo wrote the architecture field, rather than
  // it matching by chance.
  std::memset(&system, 0xFE, sizeof(system));
  CeGetSystemInfo(connection, &system);
  EXPECT_EQ(system.wProcessorArchitecture, kCeProcessorShx);
  EXPECT_EQ(CeGetFileAttributes(connection, u"\\Windows"), kCeAttributeDirectory);
  EXPECT_TRUE(CeCreateDirectory(connection, u"\\Program Files\\Vorlan", nullptr));
  // Creating the same folder a second time fails, and the error reported is the device's own,
  // carried back through the connection.
  EXPECT_FALSE(CeCreateDirectory(connection, u"\\Program Files\\Vorlan", nullptr));
  EXPECT_EQ(CeGetLastError(connection), kErrorAlreadyExists);
  char16_t path[kCeMaxPath];
  // A length above zero shows a path was written into the kCeMaxPath-sized buffer.
  EXPECT_GT(CeGetSpecialFolderPath(connection, kCeFolderPrograms, kCeMaxPath, path), 0u);

  traced.clear();
  CloseRapi(connection);
  EXPECT_EQ(traced, kClosing);
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
}

// A connection is made once: asking again answers the open one at once,
// without a second initialisation.
TEST_F(RapiTest, ASecondConnectAnswersTheOpenConnection) {
  Plug(DeviceSettings{kCeProcessorArm, 0});
  RapiConnection* first = ConnectRapi(500);
  ASSERT_NE(first, nullptr);
  traced.clear();
  // A second request, even with a different timeout, returns the same pointer and traces nothing,
  // so no new initialisation ran.
  EXPECT_EQ(ConnectRapi(1000), first);
  EXPECT_TRUE(traced.empty());
  CloseRapi(first);
  traced.clear();
  CloseRapi(first);  // no longer open
  ASSERT_EQ(traced.size(), 1u);
  // rfind with position 0 only tests for a prefix, so anything the close message adds after that
  // text may vary.
  EXPECT_EQ(traced[0].rfind("rapi: close called for a connection that is not open", 0), 0u);
  // Closing a null connection is only required to return; nothing is checked after it.
  CloseRapi(nullptr);
}

TEST_F(RapiTest, NoAnswerInTimeIsNoConnection) {
  struct Case {
    const char* name;
    bool plugged;
  } cases[] = {{"an empty cradle", false}, {"a device that never answers", true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Only the second case makes a device, one set never to answer. With 50 ms, both cases must
    // time out with identical traces followed by kClosing.
    if (test.plugged) Plug(DeviceSettings{kCeProcessorArm, kAnswerNever});
    traced.clear();
    EXPECT_EQ(ConnectRapi(50), nullptr);
    EXPECT_EQ(traced, Then({"rapi: initializing...\n", "rapi: calling CeRapiInitEx\n",
                            "rapi: CeRapiInitEx timed out\n"},
                           kClosing));
  }
  // Once a device answers, the next attempt connects.
  std::filesystem::remove_all(folder_ + "/device");
  // A fresh answering device at the same path must connect, so the earlier timeouts leave nothing
  // that blocks a later attempt.
  Plug(DeviceSettings{kCeProcessorArm, 0});
  RapiConnection* connection = ConnectRapi(500);
  ASSERT_NE(connection, nullptr);
  CloseRapi(connection);
}

TEST_F(RapiTest, TheHelperOnTheDeviceIsReachedThroughTheConnection) {
  Plug(DeviceSettings{kCeProcessorArm, 0}, true);
  RapiConnection* connection = ConnectRapi(500);
  ASSERT_NE(connection, nullptr);
  // The input is a 2-byte local block passed with size 2. The caller must free the output block
  // the call allocates, which happens below with FreeLocalBlock.
  auto* input = static_cast<uint8_t*>(AllocateLocalBlock(2));
  uint32_t outputSize = 0;
  uint8_t* output = nullptr;
  EXPECT_EQ(CeRapiInvoke(connection, u"\\Program Files\\Qualen Software\\zzrapi.dll",
                         u"GetZZRAPIVersion", 2, input, &outputSize, &output, nullptr, 0),
            0);
  ASSERT_NE(output, nullptr);
  // The output is read as a null-terminated UTF-16 string, and "1" is the helper's version.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(output)), u"1");
  FreeLocalBlock(output);
  CloseRapi(connection);
}

TEST_F(RapiTest, ForwardingWithoutAConnectionIsRefused) {
  // Passing no connection at all returns 0 and leaves exactly one trace line naming the function
  // that was refused.
  EXPECT_EQ(CeGetFileAttributes(nullptr, u"\\Windows"), 0u);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0], "rapi: CeGetFileAttributes called without a connection\n");
}

#elif defined(RAPI_BESIDE_PARTIAL)

TEST_F(RapiTest, ALibraryLackingAFunctionGivesNoConnection) {
  Plug(DeviceSettings{kCeProcessorArm, 0});
  // The library loads but one function cannot be resolved, so no connection is returned. The
  // closing lines still follow the failure line.
  EXPECT_EQ(ConnectRapi(500), nullptr);
  EXPECT_EQ(traced, Then({"rapi: initializing...\n",
                          "rapi: failed to find functions in rapi.dll; error 127\n"},
                         kClosing));
}

#else

TEST_F(RapiTest, WithoutTheLibraryThereIsNoConnection) {
  Plug(DeviceSettings{kCeProcessorArm, 0});
  // The library cannot be loaded at all, and unlike the partial case no closing lines follow.
  EXPECT_EQ(ConnectRapi(500), nullptr);
  EXPECT_EQ(traced, (std::vector<std::string>{"rapi: initializing...\n",
                                              "rapi: failed to load rapi.dll; error 126\n"}));
}

#endif

}  // namespace
