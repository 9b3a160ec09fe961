/*
 * Tests the ZIP reader by building archives byte by byte in memory, opening them through ZIPFILE,
 * and checking the entries' data, names, times and failures. Archive turns EntrySpec values into
 * local headers, optional descriptors and an optional central directory, and ErrorOf turns a
 * construction into the reader's error text. The lazy argument chooses between extraction at
 * construction (0) and extraction only on Extract (1), and several tests run both. Memory tests
 * compare MemGetStatistics live block counts around a scope, so every block the reader takes must
 * be returned. Later tests read archives from a mapped drive and from a program resource.
 */
#include "setup/toolkit/unzipper.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cetl/exception.h"
#include "foundation/tl_memory.h"
#include "platform/file.h"
#include "setup/toolkit/deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes; a file that can't be opened gives an empty vector, since the
// stream yields nothing.
Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// "(none)" stands for a missing entry or one without extracted data, so a failed lookup never
// equals real content, empty content included.
std::string TextOf(const ZIPENTRY* entry) {
  if (!entry || !entry->uncompressedData) return "(none)";
  return std::string(reinterpret_cast<const char*>(entry->uncompressedData), entry->cbUncompressed);
}

Bytes RawDeflate(const Bytes& data) {
  z_stream stream{};
  // Negative window bits ask zlib for a raw deflate stream with no header or trailer, the form ZIP
  // entries store; level 9 and memory level 9 are zlib's maximums.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is the most the stream can grow to, so the single Z_FINISH call below always ends
  // it; the 16 extra bytes are spare room.
  Bytes out(deflateBound(&stream, data.size()) + 16);
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // total_out is the real compressed length, so the vector is cut down to the stream.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// ---------------------------------------------------------------------------
// A small archive writer: local headers, data, descriptors, and a central
// directory that the reader must stop at.

struct EntrySpec {
  std::string name = {};
  Bytes data = {};      // uncompressed
  uint16_t method = 0;  // 8: deflated by zlib; anything else: data as given
  uint16_t flags = 0;
  // The year counts from 1980 (21 gives 2001); the time keeps seconds in two-second steps, so 15
  // means 30.
  uint16_t date = (21 << 9) | (6 << 5) | 15;          // 15 June 2001
  uint16_t time = (13 << 11) | (45 << 5) | 15;        // 13:45:30
  // Left empty, the header states the real sizes; set, they put a false size in the header while
  // the payload stays as built.
  std::optional<uint32_t> stated = std::nullopt;      // the uncompressed size the header claims
  std::optional<uint32_t> storedSize = std::nullopt;  // the compressed size the header claims
  bool wrongCrc = false;
};

void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// For each entry this writes a local header, the name, a four-byte extra field, the payload and,
// when the flags hold 8, a 12-byte descriptor. It records each header's offset for a central
// directory, which is appended last unless centralDirectory is false.
Bytes Archive(const std::vector<EntrySpec>& entries, bool centralDirectory = true) {
  Bytes out;
  Bytes central;
  for (const EntrySpec& entry : entries) {
    // Only method 8 is compressed here; any other method writes the data unchanged, so tests can
    // label raw bytes with a method the reader can't handle.
    Bytes payload = entry.method == 8 ? RawDeflate(entry.data) : entry.data;
    uint32_t crc = static_cast<uint32_t>(crc32(0, entry.data.data(), entry.data.size()));
    // Flips bits so the written CRC no longer matches the data.
    if (entry.wrongCrc) crc ^= 0xDEADBEEF;
    uint32_t offset = static_cast<uint32_t>(out.size());
    // The local header holds the signature, version 20, flags, method, time, date, CRC, compressed
    // size, uncompressed size, name length and extra length: 30 bytes before the name.
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, entry.flags);
    Put16(out, entry.method);
    Put16(out, entry.time);
    Put16(out, entry.date);
    Put32(out, crc);
    Put32(out, entry.storedSize.value_or(static_cast<uint32_t>(payload.size())));
    Put32(out, entry.stated.value_or(static_cast<uint32_t>(entry.data.size())));
    Put16(out, static_cast<uint32_t>(entry.name.size()));
    // Extra length 4, matching the four bytes written after the name.
    Put16(out, 4);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    Put32(out, 0xCAFE0000);  // an extra field the reader skips
    out.insert(out.end(), payload.begin(), payload.end());
    // The descriptor repeats the CRC and both sizes with no signature; the header above already
    // holds the same sizes.
    if (entry.flags & 8) {
      Put32(out, crc);
      Put32(out, static_cast<uint32_t>(payload.size()));
      Put32(out, static_cast<uint32_t>(entry.data.size()));
    }
    Put32(central, 0x02014B50);
    // Apart from its signature, the entry's offset and its name, the central record is all zeros.
    for (int k = 0; k < 12; ++k) Put16(central, 0);
    Put32(central, offset);
    central.insert(central.end(), entry.name.begin(), entry.name.end());
  }
  if (centralDirectory) {
    out.insert(out.end(), central.begin(), central.end());
    Put32(out, 0x06054B50);
    // Nine zero 16-bit fields after the four-byte signature make a 22-byte end record.
    for (int k = 0; k < 9; ++k) Put16(out, 0);
  }
  return out;
}

// Builds and drops a ZIPFILE over the bytes. It returns the exception's message, or an empty
// string when construction succeeds; with lazy 0 this also reports errors that only extraction
// finds.
std::string ErrorOf(const Bytes& archive, int32_t lazy) {
  try {
    ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), lazy);
  } catch (const cetl::exception& failure) {
    return failure.message().Narrow();
  }
  return "";
}

// Repeats one line and cuts the result to exactly size bytes, which gives text that deflates well
// at any length.
Bytes Text(size_t size) {
  Bytes text;
  while (text.size() < size) {
    static const std::string kLine = "the pyramid rises one layer at a time\n";
    text.insert(text.end(), kLine.begin(), kLine.end());
  }
  text.resize(size);
  return text;
}

// ---------------------------------------------------------------------------

TEST(UnzipperTest, DataThatIsNoArchiveIsRefused) {
  struct Case {
    const char* name;
    Bytes data;
  };
  // "three bytes" is shorter than any signature, and an empty Archive is only the 22-byte end
  // record, so its first signature is not a local header.
  const Case cases[] = {
      {"nothing", {}},
      {"three bytes", {'P', 'K', 3}},
      {"a central directory first", Archive({}, true)},
      {"text", Of("this is not an archive at all")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case fails with kZipNotZip, whatever its length.
    EXPECT_EQ(ErrorOf(test.data, 0), kZipNotZip);
  }
}

TEST(UnzipperTest, EveryEntryIsReadUpToTheCentralDirectory) {
  Bytes program = Text(30000);
  // A zero byte in the middle, so the byte comparison below shows the data is not cut short there.
  program[100] = 0;
  // Stored text, an empty entry whose name ends in a slash, a 30000-byte deflated file, and one
  // deflated and one stored entry that are each followed by a descriptor; the entries after a
  // descriptor are found only if the walk steps over it.
  Bytes archive = Archive({
      {.name = "skin.txt", .data = Of("background = 1\n")},
      {.name = "arm/"},
      {.name = "arm/vorlan.exe", .data = program, .method = 8},
      {.name = "arm/described.bin", .data = Text(777), .method = 8, .flags = 8},
      {.name = "mips/described.txt", .data = Of("stored with a descriptor"), .flags = 8},
  });
  // Counted after the archive is built, so only blocks the ZIPFILE takes and keeps show up once it
  // is gone.
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  {
    ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 0);
    ASSERT_EQ(zip.Entries().size(), 5u);
    EXPECT_EQ(TextOf(zip.Find("skin.txt")), "background = 1\n");
    ASSERT_NE(zip.Find("arm/"), nullptr);
    EXPECT_EQ(zip.Find("arm/")->cbUncompressed, 0u);
    const ZIPENTRY* exe = zip.Find("arm/vorlan.exe");
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(Bytes(exe->uncompressedData, exe->uncompressedData + exe->cbUncompressed), program);
    Bytes described = Text(777);
    EXPECT_EQ(TextOf(zip.Find("arm/described.bin")),
              std::string(described.begin(), described.end()));
    EXPECT_EQ(TextOf(zip.Find("mips/described.txt")), "stored with a descriptor");
    // Ordered by name without case.
    std::vector<std::string> names;
    // Entries() iterates in name order without case: "arm/" comes first and "skin.txt" last.
    for (const auto& [name, entry] : zip.Entries()) names.push_back(entry->Narrow());
    EXPECT_EQ(names, (std::vector<std::string>{"arm/", "arm/described.bin", "arm/vorlan.exe",
                                               "mips/described.txt", "skin.txt"}));
  }
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
}

TEST(UnzipperTest, NamesAreFoundWithoutCaseAndTheLaterTwinWins) {
  Bytes archive = Archive({
      {.name = "Arm/Vorlan.exe", .data = Of("program")},
      {.name = "twin.txt", .data = Of("first")},
      {.name = "TWIN.TXT", .data = Of("second")},
  });
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  {
    ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 0);
    EXPECT_EQ(TextOf(zip.Find("ARM/VORLAN.EXE")), "program");
    EXPECT_EQ(TextOf(zip.Find("arm/vorlan.exe")), "program");
    // A backslash path finds nothing, because names keep their forward slashes.
    EXPECT_EQ(zip.Find("arm\\vorlan.exe"), nullptr);  // names are not rewritten
    // Three entries but only two names once case is ignored; the later TWIN.TXT replaces twin.txt.
    EXPECT_EQ(zip.Entries().size(), 2u);
    EXPECT_EQ(TextOf(zip.Find("Twin.Txt")), "second");
    EXPECT_EQ(zip.Find("nothing"), nullptr);
  }
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore);
}

// The walk reads a header only where 31 bytes or more remain, and an entry
// may end exactly at the end of the data but not one byte later.
TEST(UnzipperTest, TheWalkStopsAtTheEdgesOfTheData) {
  Bytes one = Archive({{.name = "a.txt", .data = Of("alpha")}}, false);
  Bytes header = Archive({{.name = "claims.txt", .data = Of("0123456789")}}, false);
  struct Case {
    const char* name;
    Bytes data;
    const char* error;
    uint32_t entries;
  };
  // Appends the first headerBytes bytes of a second archive after a complete one, so the data ends
  // partway into another local header.
  auto with = [&](size_t headerBytes) {
    Bytes data = one;
    data.insert(data.end(), header.begin(), header.begin() + static_cast<ptrdiff_t>(headerBytes));
    return data;
  };
  Bytes longer = one;
  // Byte 18 is the low byte of the compressed size (4 signature, 2 version, 2 flags, 2 method, 2
  // time, 2 date, 4 CRC), so "alpha" now claims 6 bytes where 5 remain.
  longer[18] += 1;  // the compressed size one byte past the data
  // with(30) is one byte short of the 31 the walk needs, so that header is ignored; with(31) is
  // read, and its ten-byte payload lies past the end.
  const Case cases[] = {
      {"ends exactly at the end", one, "", 1},
      {"30 bytes of another header", with(30), "", 1},
      {"31 bytes of another header", with(31), kZipEntryBeyondData, 0},
      {"one byte past the end", longer, kZipEntryBeyondData, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Lazy 1 shows the size check happens during the walk, before any extraction.
    EXPECT_EQ(ErrorOf(test.data, 1), test.error);
    if (*test.error) continue;
    // For the accepted cases, a full extraction still yields only the first entry.
    ZIPFILE zip(test.data.data(), static_cast<uint32_t>(test.data.size()), 0);
    EXPECT_EQ(zip.Entries().size(), test.entries);
    EXPECT_EQ(TextOf(zip.Find("a.txt")), "alpha");
  }
}

TEST(UnzipperTest, StoredEntriesTakeTheSmallerSizeAndAreNotCopied) {
  // Stored data takes the smaller of the stated size and the bytes stored: 4 of 10 gives "0123",
  // and 20 of 10 gives all ten.
  Bytes archive = Archive({
      {.name = "shorter.txt", .data = Of("0123456789"), .stated = 4},
      {.name = "longer.txt", .data = Of("0123456789"), .stated = 20},
  });
  ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 0);
  EXPECT_EQ(TextOf(zip.Find("shorter.txt")), "0123");
  EXPECT_EQ(TextOf(zip.Find("longer.txt")), "0123456789");
  const ZIPENTRY* entry = zip.Find("longer.txt");
  // The stored entry's data is its compressed bytes in place, not a copy.
  EXPECT_EQ(entry->uncompressedData, entry->compressedData);
}

TEST(UnzipperTest, OtherMethodsFailAtExtractionNamingTheEntry) {
  Bytes archive = Archive({
      {.name = "plain.txt", .data = Of("fine")},
      {.name = "data/x.bz2", .data = Of("BZh91AY&SY"), .method = 12},
  });
  const std::string expected =
      "the entry data/x.bz2 in the .ZIP file uses an unsupported compression method";
  // With lazy 0 the construction extracts every entry, so the unsupported method 12 throws at
  // once, naming the entry.
  EXPECT_EQ(ErrorOf(archive, 0), expected);

  ZIPFILE lazy(archive.data(), static_cast<uint32_t>(archive.size()), 1);
  ZIPENTRY* entry = lazy.Find("data/x.bz2");
  ASSERT_NE(entry, nullptr);
  // With lazy 1 even the supported entry stays unextracted until asked.
  EXPECT_FALSE(lazy.Find("plain.txt")->IsExtracted());
  try {
    entry->Extract();
    ADD_FAILURE() << "no exception";
  } catch (const cetl::exception& failure) {
    EXPECT_EQ(std::string(failure.message().Narrow()), expected);
  }
}

TEST(UnzipperTest, DosTimesBecomeCalendarTimes) {
  struct Case {
    uint16_t date, time;
    SYSTEMTIME expected;
  };
  auto date = [](int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  };
  auto time = [](int hour, int minute, int halfSeconds) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | halfSeconds);
  };
  // Expected records run year, month, a third field left 0, day, hour, minute, second and
  // milliseconds. 2107 is the largest year; 29 half-seconds give 58 s. Out-of-range values are
  // clamped: month 15 or 13 becomes 12, hour 31 or 24 becomes 23, minute 63 or 60 becomes 59, and
  // 62 or 60 seconds become 59. Zeros pass through.
  const Case cases[] = {
      {date(2001, 6, 15), time(13, 45, 15), {2001, 6, 0, 15, 13, 45, 30, 0}},
      {date(1980, 1, 1), time(0, 0, 0), {1980, 1, 0, 1, 0, 0, 0, 0}},
      {date(2107, 12, 31), time(23, 59, 29), {2107, 12, 0, 31, 23, 59, 58, 0}},
      {date(1999, 0, 0), time(0, 0, 1), {1999, 0, 0, 0, 0, 0, 2, 0}},  // zeros stay
      {date(2000, 15, 31), time(31, 63, 31), {2000, 12, 0, 31, 23, 59, 59, 0}},
      {date(2000, 13, 5), time(24, 60, 30), {2000, 12, 0, 5, 23, 59, 59, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.date) + " " + std::to_string(test.time));
    SYSTEMTIME got = DosTimeToSystemTime(test.date, test.time);
    // Compares the whole record, so every field must match, the third field and milliseconds
    // included.
    EXPECT_EQ(std::memcmp(&got, &test.expected, sizeof(got)), 0)
        << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute
        << ":" << got.second;
  }
  Bytes archive = Archive({{.name = "t.txt", .data = Of("x")}});
  // Lazy reading still fills modified from the header: 15 half-seconds are 30 seconds.
  ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 1);
  EXPECT_EQ(zip.Find("t.txt")->modified.second, 30);
  EXPECT_EQ(zip.Find("t.txt")->modified.year, 2001);
}

TEST(UnzipperTest, AWrongCrcIsNotNoticed) {
  Bytes archive = Archive({{.name = "c.txt", .data = Text(500), .method = 8, .wrongCrc = true}});
  ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 0);
  // The entry extracts to its full 500 bytes although the written CRC differs, so extraction does
  // not check it.
  EXPECT_EQ(zip.Find("c.txt")->cbUncompressed, 500u);
}

// A stream that fails leaves the entry without data, so that trying again
// fails again instead of handing out half a file.
TEST(UnzipperTest, AFailedEntryStaysUnextracted) {
  Bytes stream = RawDeflate(Text(4000));
  // The first half of a raw deflate stream of 4000 bytes, so inflating runs out of input before
  // the stream ends.
  Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2));
  // Method 99 makes Archive write the cut stream unchanged.
  Bytes archive = Archive({{.name = "cut.txt", .data = cut, .method = 99, .stated = 4000}});
  // Byte 8 is the low byte of the method (after 4 signature, 2 version, 2 flags bytes), so the
  // reader now inflates the cut bytes.
  archive[8] = 8;  // deflated, with the data as given
  ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 1);
  ZIPENTRY* entry = zip.Find("cut.txt");
  // Counted after the lazy construction, so only what the failed extractions leave behind shows
  // up.
  uint32_t blocksBefore = MemGetStatistics().liveBlocks;
  // The second attempt must fail like the first instead of returning data kept from it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      entry->Extract();
      ADD_FAILURE() << "no exception";
    } catch (const cetl::exception& failure) {
      EXPECT_EQ(std::string(failure.message().Narrow()), kInflateReadPastEnd);
    }
    EXPECT_FALSE(entry->IsExtracted());
    // The header's size survives the failure.
    EXPECT_EQ(entry->cbUncompressed, 4000u);
  }
  // Only the decoder's tables, kept after a failed inflate, are left.
  EXPECT_EQ(MemGetStatistics().liveBlocks, blocksBefore + kInflateTableCount);
}

// However large a size the header claims, an entry gets no more memory than
// its compressed bytes could expand to.
TEST(UnzipperTest, AClaimedSizeDoesNotSizeTheBufferBeyondReason) {
  Bytes archive =
      Archive({{.name = "big.txt", .data = Text(3000), .method = 8, .stated = 0xFFFFFF00}});
  ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 0);
  const ZIPENTRY* entry = zip.Find("big.txt");
  // After inflating, the real length replaces the claimed one.
  EXPECT_EQ(entry->cbUncompressed, 3000u);
  MemBlockInfo info;
  ASSERT_TRUE(MemGetBlockInfo(entry->uncompressedData, &info));
  EXPECT_STREQ(info.typeTag, "cbUncompressed + 1024");
  // The block is tagged as sized from cbUncompressed + 1024. Its request stays under 1032 bytes
  // per compressed byte plus 2056, far below the claimed 0xFFFFFF00.
  EXPECT_LE(info.requestedSize, entry->cbCompressed * 1032u + 2056u);
}

TEST(UnzipperTest, CopiesOwnTheirBuffersAndReleaseFreesOnlyThose) {
  Bytes archive = Archive({
      {.name = "deflated.txt", .data = Text(2000), .method = 8},
      {.name = "stored.txt", .data = Of("stored")},
  });
  ZIPFILE zip(archive.data(), static_cast<uint32_t>(archive.size()), 0);
  // Copying a deflated entry gives the copy its own buffer with the same contents, tagged as sized
  // to cbUncompressed alone.
  ZIPENTRY copy(*zip.Find("deflated.txt"));
  EXPECT_EQ(copy.Narrow(), std::string("deflated.txt"));
  EXPECT_NE(copy.uncompressedData, zip.Find("deflated.txt")->uncompressedData);
  EXPECT_EQ(TextOf(&copy), TextOf(zip.Find("deflated.txt")));
  MemBlockInfo info;
  ASSERT_TRUE(MemGetBlockInfo(copy.uncompressedData, &info));
  EXPECT_STREQ(info.typeTag, "cbUncompressed");

  // Release drops the copy's data and zeroes its size.
  copy.Release();
  EXPECT_FALSE(copy.IsExtracted());
  EXPECT_EQ(copy.cbUncompressed, 0u);

  ZIPENTRY stored;
  stored = *zip.Find("stored.txt");
  // A stored entry copies by pointer, sharing the archive's bytes, and Release leaves them in
  // place, so the copy still reads "stored".
  EXPECT_EQ(stored.uncompressedData, zip.Find("stored.txt")->uncompressedData);
  stored.Release();
  EXPECT_EQ(TextOf(&stored), "stored");

  ZIPENTRY fresh;
  // A default entry is empty, with zero sizes and method and no data pointer.
  EXPECT_TRUE(fresh.IsEmpty());
  EXPECT_EQ(fresh.cbCompressed + fresh.cbUncompressed + fresh.method, 0u);
  EXPECT_EQ(fresh.compressedData, nullptr);
}

class UnzipperFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each process gets its own folder under the temp directory, mapped as drive C so "C:\\" paths
    // the reader opens land there.
    folder_ =
        std::filesystem::temp_directory_path() / ("unzipper_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    SetDriveFolder('C', folder_.c_str());
  }
  void TearDown() override {
    // The mapping is removed before the folder is deleted.
    SetDriveFolder('C', nullptr);
    std::filesystem::remove_all(folder_);
  }
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path folder_;
};

TEST_F(UnzipperFileTest, ArchivesAreReadFromFiles) {
  Write("Small.zip", ReadHostFile(std::string(UNZIPPER_TEST_DATA) + "/small.zip"));
  Write("empty.zip", {});
  // Written as Small.zip and opened by an upper-case path, the file is still found.
  ZIPFILE zip("C:\\SMALL.ZIP", 0);
  EXPECT_EQ(zip.Entries().size(), 3u);
  EXPECT_EQ(TextOf(zip.Find("skin.txt")), "skin settings\nbackground = 1\n");
  // A missing file or an empty file gives an archive with no entries, not an exception.
  EXPECT_EQ(ZIPFILE("C:\\missing.zip", 0).Entries().size(), 0u);
  EXPECT_EQ(ZIPFILE("C:\\empty.zip", 0).Entries().size(), 0u);
}

TEST(UnzipperResourceTest, ArchivesAreReadInPlaceFromResources) {
  ResourceModule program = GetProgramResourceModule();
  // Reads the "ZIP" resource numbered 800 from the program's own module.
  ZIPFILE zip(program, 800, "ZIP", 0);
  ASSERT_EQ(zip.Entries().size(), 3u);
  const ZIPENTRY* readme = zip.Find("ARM/README.TXT");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->cbUncompressed, 1401u);
  EXPECT_EQ(readme->modified.year, 2001);
  EXPECT_EQ(readme->modified.hour, 13);
  // The stored entry points into the resource itself.
  ResourceHandle resource = FindResource(program, "ZIP", 800);
  const uint8_t* bytes = LoadResourceData(resource);
  const ZIPENTRY* skin = zip.Find("skin.txt");
  EXPECT_GE(skin->uncompressedData, bytes);
  EXPECT_LE(skin->uncompressedData + skin->cbUncompressed, bytes + GetResourceSize(resource));

  // A resource number with nothing behind it gives no entries.
  EXPECT_EQ(ZIPFILE(program, 801, "ZIP", 0).Entries().size(), 0u);
}

// Every archive kept as malformed either reads or throws the reader's
// exception; the sanitizer watches the rest.
TEST(UnzipperTest, MalformedArchivesFailCleanly) {
  size_t files = 0;
  for (const auto& file : std::filesystem::directory_iterator(UNZIPPER_MALFORMED)) {
    SCOPED_TRACE(file.path().string());
    Bytes bytes = ReadHostFile(file.path());
    // Each malformed file is read with both lazy settings and the results are ignored; only an
    // escaping exception of another type, or a fault, fails the test.
    for (int32_t lazy : {0, 1}) ErrorOf(bytes, lazy);
    ++files;
  }
  // An empty folder would let the loop pass without testing anything.
  EXPECT_GT(files, 0u);
}

}  // namespace
