/*
 * Tests the block packer: PackBlock and UnpackBlock store a four-byte little-endian stated size
 * ahead of LZO data, and the tests check round trips, the exact bytes for empty and fixture input,
 * the memory-manager tag and room of both buffers, refusal of short, lying or damaged blocks with
 * LZO's error code, packing on several threads, unpacking into a caller's buffer, and loading
 * packed program resources. Each result lands in a Block, whose destructor hands the buffer back
 * to ReleaseBlock. Tests that count live blocks call StartPacker first, so the packer's work
 * memory already exists and does not show up as a leak.
 */
#include "engine/zz.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tl_memory.h"
#include "platform/error.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole fixture file in binary mode; a missing file gives an empty vector rather than an
// error.
Bytes ReadFixture(const char* name) {
  std::ifstream in(std::string(ZZ_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text with repeats, as art and sounds have; random bytes, which do not
// compress; a long run, which compresses as far as LZO goes.
Bytes Text(size_t size) {
  static const char kWords[] = "pyramid piece tray flame banner ";
  Bytes bytes(size);
  // kWords holds 32 letters without its terminator, so the index stays inside the words; k*7/5
  // skips some letters, so k = 0, 1, 2, 3, 4, 5 reads positions 0, 1, 2, 4, 5, 7, and the pattern
  // still repeats every 160 bytes.
  for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(kWords[(k * 7 / 5) % 32]);
  return bytes;
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  // Only the low byte of each 32-bit draw is kept; a fixed seed makes every run give the same
  // bytes.
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

Bytes LongRun(size_t size) {
  return Bytes(size, 0x5A);
}

// Holds one buffer from PackBlock or UnpackBlock and releases it on scope exit; copying is deleted
// so the buffer is never released twice, and an empty Block releases a null pointer.
struct Block {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  Block() = default;
  Block(const Block&) = delete;
  ~Block() { ReleaseBlock(data); }
  Bytes Copy() const { return Bytes(data, data + size); }
};

bool Pack(const Bytes& input, Block* block) {
  return PackBlock(input.data(), static_cast<uint32_t>(input.size()), &block->data, &block->size);
}

bool Unpack(const Bytes& packed, Block* block) {
  return UnpackBlock(packed.data(), static_cast<uint32_t>(packed.size()), &block->data,
                     &block->size);
}

// Reads the first four bytes little-endian, so the block must hold at least four bytes.
uint32_t StatedSize(const Bytes& packed) {
  return uint32_t{packed[0]} | uint32_t{packed[1]} << 8 | uint32_t{packed[2]} << 16 |
         uint32_t{packed[3]} << 24;
}

void SetStatedSize(Bytes* packed, uint32_t size) {
  for (int k = 0; k < 4; ++k) (*packed)[k] = static_cast<uint8_t>(size >> (8 * k));
}

// Makes the packer's tared work memory exist, so that counting live blocks
// around a call sees only what the call itself left behind.
void StartPacker() {
  // ASSERT_TRUE inside this helper returns only from the helper, not from the calling test.
  Block packed;
  ASSERT_TRUE(PackBlock("x", 1, &packed.data, &packed.size));
}

// The room the format promises for n bytes of output.
uint32_t FormatRoom(uint32_t n) {
  // For n = 1000 this is 1000 + 15 + 19 + 1024 = 2058 bytes.
  return n + n / 64 + 19 + 1024;
}

// ---------------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  Bytes data;
};

TEST(ZzTest, EveryKindOfDataComesBackAsItWas) {
  const RoundTripCase cases[] = {
      {"one byte", Bytes{42}},       {"short text", Text(100)},        {"long text", Text(300000)},
      {"random", Random(100000, 1)}, {"a long run", LongRun(1 << 20)},
  };
  for (const RoundTripCase& test : cases) {
    SCOPED_TRACE(test.name);
    Block packed, unpacked;
    ASSERT_TRUE(Pack(test.data, &packed));
    // The header records the length of the original input, not of the packed data.
    EXPECT_EQ(StatedSize(packed.Copy()), test.data.size());
    // Copy is needed because Unpack reads from a vector, not from the Block.
    ASSERT_TRUE(Unpack(packed.Copy(), &unpacked));
    EXPECT_EQ(unpacked.Copy(), test.data);
  }
}

TEST(ZzTest, NothingPacksToTheSizeAndTheEndMarker) {
  Block packed, unpacked;
  ASSERT_TRUE(PackBlock(nullptr, 0, &packed.data, &packed.size));
  // Four zero bytes give a stated size of 0, and the three bytes after them are LZO's end marker.
  EXPECT_EQ(packed.Copy(), (Bytes{0, 0, 0, 0, 0x11, 0, 0}));
  ASSERT_TRUE(Unpack(packed.Copy(), &unpacked));
  EXPECT_EQ(unpacked.size, 0u);
}

TEST(ZzTest, PackingGivesWhatTheLibraryGivesDirectly) {
  Bytes text = ReadFixture("greeting.txt");
  Block packed;
  ASSERT_TRUE(Pack(text, &packed));
  EXPECT_EQ(packed.Copy(), ReadFixture("greeting.zz"));
}

// Both buffers come from the memory manager under the format's tag, with at
// least the room the format promises beyond their length.
TEST(ZzTest, BuffersHaveTheTagAndTheRoomOfTheFormat) {
  // Size 0 checks that even empty input gets the full room.
  for (size_t size : {size_t{0}, size_t{1000}, size_t{200000}}) {
    SCOPED_TRACE(size);
    Bytes input = Random(size, 7);
    Block packed, unpacked;
    ASSERT_TRUE(Pack(input, &packed));
    ASSERT_TRUE(Unpack(packed.Copy(), &unpacked));
    MemBlockInfo info;
    ASSERT_TRUE(MemGetBlockInfo(packed.data, &info));
    EXPECT_STREQ(info.typeTag, "*pcbOut");
    // The packed buffer carries the four header bytes as well, so its room is measured from size +
    // 4.
    EXPECT_GE(info.requestedSize, FormatRoom(static_cast<uint32_t>(size) + 4));
    ASSERT_TRUE(MemGetBlockInfo(unpacked.data, &info));
    EXPECT_STREQ(info.typeTag, "*pcbOut");
    EXPECT_GE(info.requestedSize, FormatRoom(static_cast<uint32_t>(size)));
  }
}

TEST(ZzTest, BlocksOfFourBytesOrFewerDoNotUnpack) {
  Bytes packed = ReadFixture("greeting.zz");
  // Four bytes is only the header with no LZO data, so every size up to and including four is
  // refused, and the output pointer and size stay untouched.
  for (uint32_t size = 0; size <= 4; ++size) {
    SCOPED_TRACE(size);
    Block unpacked;
    EXPECT_FALSE(UnpackBlock(packed.data(), size, &unpacked.data, &unpacked.size));
    EXPECT_EQ(unpacked.data, nullptr);
    EXPECT_EQ(unpacked.size, 0u);
  }
}

// A block that does not expand to exactly the size it states is refused with
// LZO's reason, and nothing is left allocated.
TEST(ZzTest, StatedSizeMustBeWhatTheDataGives) {
  const Bytes good = ReadFixture("greeting.zz");
  const uint32_t size = StatedSize(good);
  struct Case {
    const char* name;
    uint32_t stated;
    size_t keep;  // bytes of the block kept
    int error;
  };
  // A stated size larger than the data gives makes the decoder run out of input; a smaller one
  // makes it run out of output room; cutting the block short, or removing its last three bytes,
  // also ends the input too early.
  const Case cases[] = {
      {"one byte more", size + 1, good.size(), LZO_E_INPUT_OVERRUN},
      {"one byte less", size - 1, good.size(), LZO_E_OUTPUT_OVERRUN},
      {"nothing", 0, good.size(), LZO_E_OUTPUT_OVERRUN},
      {"more than any data gives", 0xFFFFFFFF, good.size(), LZO_E_INPUT_OVERRUN},
      {"the data cut short", size, good.size() - 20, LZO_E_INPUT_OVERRUN},
      {"the end marker missing", size, good.size() - 3, LZO_E_INPUT_OVERRUN},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Bytes bad(good.begin(), good.begin() + static_cast<ptrdiff_t>(test.keep));
    SetStatedSize(&bad, test.stated);
    // The count is taken after StartPacker, so work memory created by the first pack does not look
    // like a block left behind by the failing call.
    StartPacker();
    uint32_t blocksBefore = MemGetStatistics().liveBlocks;
    Block unpacked;
    // Clearing the code first means the later check cannot pass on a value left over from an
    // earlier case.
    SetLastErrorCode(0);
    EXPECT_FALSE(Unpack(bad, &unpacked));
    EXPECT_EQ(unpacked.data, nullptr);
    EXPECT_EQ(GetLastErrorCode(), static_cast<uint32_t>(test.error));
    EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
  }
}

// Damaged blocks either fail or give exactly the size they state; the
// sanitizer watches every write.
TEST(ZzTest, DamagedBlocksStayInsideTheirBuffer) {
  Bytes input = Text(5000);
  Bytes noise = Random(3000, 3);
  input.insert(input.begin() + 2000, noise.begin(), noise.end());
  Block packed;
  ASSERT_TRUE(Pack(input, &packed));
  const Bytes good = packed.Copy();
  std::mt19937 random(11);
  int refused = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes bad = good;
    for (int flips = 1 + trial % 4; flips > 0; --flips) {
      // Damage starts at byte 4, so the stated size stays intact and only the LZO stream is hit.
      size_t at = 4 + random() % (bad.size() - 4);
      // XOR with a value from 1 to 255 always changes the byte; trial % 4 gives one to four
      // changed bytes per trial.
      bad[at] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    Block unpacked;
    if (Unpack(bad, &unpacked)) {
      // A damaged block that still unpacks must give exactly its stated size.
      EXPECT_EQ(unpacked.size, StatedSize(bad));
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);  // the damage really reached the decoder
}

// The work memory is shared; packing on several threads at once must still
// give every thread its own data back.
TEST(ZzTest, ThreadsPackAndUnpackAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 30; ++round) {
        // Text and random input alternate with the parity of round + t, and each thread uses its
        // own sizes or seeds, so data mixed up between threads would fail the comparison.
        Bytes input = (round + t) % 2 ? Text(20000 + 100 * t) : Random(20000, t * 100 + round);
        Block packed, unpacked;
        // Each thread writes only its own element of failures, so the counters need no locking.
        if (!Pack(input, &packed) || !Unpack(packed.Copy(), &unpacked) || unpacked.Copy() != input)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

// Unpacking into the caller's buffer gives the same bytes and leaves nothing
// allocated, not even the packer's work memory.
TEST(ZzTest, UnpackingIntoTheCallersBufferTakesNoMemoryOfItsOwn) {
  const Bytes packed = ReadFixture("greeting.zz");
  const Bytes text = ReadFixture("greeting.txt");
  // StartPacker is deliberately not called here: the count must stay the same even though nothing
  // set up the packer.
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  uint32_t size = 0;
  ASSERT_TRUE(GetUnpackedSize(packed.data(), static_cast<uint32_t>(packed.size()), &size));
  ASSERT_EQ(size, text.size());
  Bytes out(size);
  ASSERT_TRUE(
      UnpackBlockInto(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), size));
  EXPECT_EQ(out, text);
  // A buffer one byte smaller than the stated size is refused with LZO_E_ERROR.
  EXPECT_FALSE(
      UnpackBlockInto(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), size - 1));
  EXPECT_EQ(GetLastErrorCode(), static_cast<uint32_t>(LZO_E_ERROR));
  Bytes lying = packed;
  // A stated size of 0x7FFFFFFF is more than this block's data can give, and GetUnpackedSize
  // refuses it.
  SetStatedSize(&lying, 0x7FFFFFFF);
  EXPECT_FALSE(GetUnpackedSize(lying.data(), static_cast<uint32_t>(lying.size()), &size));
  // Four bytes hold only a header and are refused, matching UnpackBlock.
  EXPECT_FALSE(GetUnpackedSize(packed.data(), 4, &size));
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
}

TEST(ZzTest, ReleasingNullDoesNothing) {
  StartPacker();
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  ReleaseBlock(nullptr);
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
}

// ---------------------------------------------------------------------------
// Resources

TEST(ZzResourceTest, PackedResourcesUnpackUnderBothTypes) {
  const Bytes text = ReadFixture("greeting.txt");
  ResourceModule program = GetProgramResourceModule();
  ASSERT_TRUE(program);
  struct Case {
    const char* name;
    ResourceName type;
    ResourceName id;
  };
  // The same packed bytes are expected under both resource types, and both unpack to the greeting
  // fixture.
  const Case cases[] = {
      {"COMPRESSED", kCompressedResourceType, 100},
      {"logo type", kLogoResourceType, 5000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Block unpacked;
    ASSERT_TRUE(UnpackResource(program, test.type, test.id, &unpacked.data, &unpacked.size));
    EXPECT_EQ(unpacked.Copy(), text);
  }
}

TEST(ZzResourceTest, MissingOrBadResourcesGiveNothing) {
  ResourceModule program = GetProgramResourceModule();
  struct Case {
    const char* name;
    ResourceName type;
    ResourceName id;
  };
  // The cases cover an unknown id, an unknown type, a packed resource whose stated size is larger
  // than its data gives, and a resource that is not packed at all.
  const Case cases[] = {
      {"no such id", kCompressedResourceType, 999},
      {"no such type", "NOTHING", 100},
      {"states more than it holds", kCompressedResourceType, 101},
      {"not packed at all", "PLAIN", 102},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Block unpacked;
    EXPECT_FALSE(UnpackResource(program, test.type, test.id, &unpacked.data, &unpacked.size));
    EXPECT_EQ(unpacked.data, nullptr);
    // The builder sets this flag, so the test shows that LoadPackedResource never calls the
    // builder when unpacking fails.
    bool built = false;
    auto* object = LoadPackedResource(program, test.type, test.id,
                                      [&built](const uint8_t*, uint32_t) -> std::string* {
                                        built = true;
                                        return new std::string;
                                      });
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(built);
  }
}

// The loader hands the builder the unpacked bytes and frees them afterwards.
TEST(ZzResourceTest, LoaderBuildsFromMemoryAndReleasesTheBytes) {
  StartPacker();
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  auto* text =
      LoadPackedResource(GetProgramResourceModule(), kCompressedResourceType, 100,
                         [](const uint8_t* data, uint32_t size) {
                           return new std::string(reinterpret_cast<const char*>(data), size);
                         });
  ASSERT_NE(text, nullptr);
  Bytes expected = ReadFixture("greeting.txt");
  EXPECT_EQ(*text, std::string(expected.begin(), expected.end()));
  // The built string is still alive at this point, so an unchanged count shows that the unpacked
  // bytes were released once the builder returned.
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
  delete text;
}

}  // namespace
