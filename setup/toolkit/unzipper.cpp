/*
 * Reads a ZIP archive held in memory by walking its local file headers from the start, making one
 * heap-allocated ZIPENTRY per header and indexing it by name without case. Each constructor
 * obtains the bytes (a private copy of a file or block, or a resource in place) and passes them to
 * ParseOrClear, which runs Parse and empties the index if Parse throws. An entry only points into
 * the archive's bytes until Extract either reuses those bytes (stored) or inflates into a buffer
 * the entry owns. Release frees only such owned buffers, and Clear deletes every entry and the
 * private copy, so the archive's bytes must outlive every entry.
 */
#include "setup/toolkit/unzipper.h"

#include <algorithm>
#include <cstring>

#include "cetl/exception.h"
#include "foundation/tl_memory.h"
#include "platform/file.h"
#include "setup/toolkit/deflate.h"

namespace {

// DEFLATE's densest code spends two bits on a match of 258 bytes, so no
// stream gives more than this; a header that claims more is not believed
// when the buffer is sized.
uint64_t MostInflated(uint32_t compressedSize) {
  // For 100 compressed bytes the limit is 100 * 1032 + 1032 = 104,232; the added 1032 keeps a
  // zero-byte input from getting a zero limit, and the 64-bit product cannot wrap for any 32-bit
  // size.
  return uint64_t{compressedSize} * 1032 + 1032;
}

// Little-endian, as every ZIP field is: bytes 0x34 0x12 give 0x1234; two readable bytes are
// required.
uint16_t Read16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each byte is widened to 32 bits before shifting, so the top byte's shift into bit 31 stays
// unsigned.
uint32_t Read32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

}  // namespace

SYSTEMTIME DosTimeToSystemTime(uint16_t date, uint16_t time) {
  // Value-initialized so dayOfWeek and milliseconds, which a DOS time does not carry, stay zero.
  SYSTEMTIME result{};
  // Seven bits of year counted from 1980, so the field's 0 to 127 covers 1980 to 2107.
  result.year = static_cast<uint16_t>((date >> 9 & 0x7F) + 1980);
  result.month = std::min<uint16_t>(date >> 5 & 0x0F, 12);
  result.day = date & 0x1F;
  result.hour = std::min<uint16_t>(time >> 11 & 0x1F, 23);
  result.minute = std::min<uint16_t>(time >> 5 & 0x3F, 59);
  uint16_t halfSeconds = time & 0x1F;
  // The field counts two-second units, so 0 to 29 give 0 to 58 seconds; 30 and 31 would give 60
  // and 62 and are held at 59.
  result.second = halfSeconds < 30 ? static_cast<uint16_t>(2 * halfSeconds) : 59;
  return result;
}

// --- ZIPENTRY ------------------------------------------------------------------

ZIPENTRY::ZIPENTRY() = default;

// The base string is copied first, then CopyFields gives this entry its own copy of an owned
// buffer, so the two never free the same block.
ZIPENTRY::ZIPENTRY(const ZIPENTRY& other) : string(other) {
  CopyFields(other);
}

ZIPENTRY& ZIPENTRY::operator=(const ZIPENTRY& other) {
  // Without this early return, Release would free the very buffer CopyFields is about to copy
  // from.
  if (this == &other) return *this;
  Release();
  string::operator=(other);
  CopyFields(other);
  return *this;
}

ZIPENTRY::~ZIPENTRY() {
  Release();
}

// Pointers are copied as they are, then an owned buffer is replaced by a fresh copy; a stored
// entry's data stays shared, pointing into the archive.
void ZIPENTRY::CopyFields(const ZIPENTRY& other) {
  cbCompressed = other.cbCompressed;
  cbUncompressed = other.cbUncompressed;
  compressedData = other.compressedData;
  modified = other.modified;
  method = other.method;
  uncompressedData = other.uncompressedData;
  if (other.OwnsData()) {
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(cbUncompressed, "cbUncompressed"));
    // The pointer is cleared before throwing, so this entry never frees the other entry's buffer.
    if (!copy) {
      uncompressedData = nullptr;
      cbUncompressed = 0;
      throw cetl::exception(cetl::kNoMemory);
    }
    std::memcpy(copy, other.uncompressedData, cbUncompressed);
    uncompressedData = copy;
  }
}

void ZIPENTRY::Release() {
  // Stored data is the archive's own bytes, so only a separately allocated buffer is freed;
  // otherwise nothing changes.
  if (!OwnsData()) return;
  MEM_FREE(const_cast<uint8_t*>(uncompressedData));
  uncompressedData = nullptr;
  cbUncompressed = 0;
}

void ZIPENTRY::Extract() {
  // Already extracted: a second call changes nothing.
  if (uncompressedData) return;
  if (method == kZipMethodStored) {
    // Nothing is copied; header sizes 500 compressed and 800 uncompressed give 500, so no read
    // goes past the entry's bytes.
    cbUncompressed = std::min(cbCompressed, cbUncompressed);
    uncompressedData = compressedData;
    return;
  }
  if (method != kZipMethodDeflated) {
    throw cetl::exception(sformat(kZipUnsupportedMethod, Narrow()).Narrow());
  }
  // A header claiming 4 GB for 10 compressed bytes gets min(4 GB, 11,352) = 11,352, plus 1024
  // bytes of room below.
  uint32_t expected =
      static_cast<uint32_t>(std::min<uint64_t>(cbUncompressed, MostInflated(cbCompressed)));
  uint32_t room = expected + 1024;
  auto* buffer = static_cast<uint8_t*>(MEM_ALLOC(room, "cbUncompressed + 1024"));
  if (!buffer) throw cetl::exception(cetl::kNoMemory);
  uint32_t produced;
  // On a damaged stream the buffer is freed and rethrown, leaving uncompressedData null and
  // cbUncompressed as the header gave it.
  try {
    produced = Inflate(compressedData, cbCompressed, buffer, room);
  } catch (...) {
    MEM_FREE(buffer);
    throw;
  }
  // Set only after success, so cbUncompressed becomes the count the stream actually produced.
  uncompressedData = buffer;
  cbUncompressed = produced;
}

// --- ZIPFILE -------------------------------------------------------------------

ZIPFILE::ZIPFILE(const char* fileName, int32_t lazy) {
  FileHandle file = OpenFile(fileName, FileAccess::Read, FileCreation::OpenExisting);
  // A file that cannot be opened leaves the index empty and throws nothing.
  if (file == kInvalidFile) return;
  int64_t size = GetFileSize(file);
  // Only sizes from 1 to UINT32_MAX are allocated; any other size leaves data_ null and so gives
  // an empty archive.
  if (size > 0 && size <= UINT32_MAX) data_ = static_cast<uint8_t*>(MEM_ALLOC(size, "cbData"));
  uint32_t done = 0;
  // A short read counts as a failure, just like a failed one.
  bool read = data_ && ReadFile(file, data_, static_cast<uint32_t>(size), &done) && done == size;
  CloseFile(file);
  if (!read) {
    if (data_) MEM_FREE(data_);
    data_ = nullptr;
    return;
  }
  ParseOrClear(data_, static_cast<uint32_t>(size), lazy);
}

ZIPFILE::ZIPFILE(ResourceModule module, ResourceName name, ResourceName type, int32_t lazy) {
  ResourceHandle resource = FindResource(module, type, name);
  if (!resource) return;
  const uint8_t* bytes = LoadResourceData(resource);
  if (!bytes) return;
  // Parsed in place: data_ stays null, so Clear deletes the entries and frees no archive bytes.
  ParseOrClear(bytes, GetResourceSize(resource), lazy);
}

ZIPFILE::ZIPFILE(const void* data, uint32_t size, int32_t lazy) {
  if (data && size) {
    data_ = static_cast<uint8_t*>(MEM_ALLOC(size, "cbData"));
    if (!data_) throw cetl::exception(cetl::kNoMemory);
    std::memcpy(data_, data, size);
  }
  // Null data or a zero size reaches Parse as null, which throws kZipNotZip rather than giving an
  // empty archive.
  ParseOrClear(data_, data_ ? size : 0, lazy);
}

ZIPFILE::~ZIPFILE() {
  Clear();
}

ZIPENTRY* ZIPFILE::Find(const char* name) const {
  if (!name) return nullptr;
  auto found = index_.find(istring(name));
  return found == index_.end() ? nullptr : found->value;
}

void ZIPFILE::Clear() {
  // The index owns every entry: each owned buffer is released and the entry deleted before the map
  // is emptied.
  for (auto& [name, entry] : index_) {
    entry->Release();
    MEM_DELETE(entry);
  }
  index_.clear();
  if (data_) MEM_FREE(data_);
  data_ = nullptr;
}

// A constructor that throws runs no destructor: what the parse made so far
// goes before the exception leaves.
void ZIPFILE::ParseOrClear(const uint8_t* data, uint32_t size, int32_t lazy) {
  try {
    Parse(data, size, lazy);
  } catch (...) {
    Clear();
    throw;
  }
}

void ZIPFILE::Parse(const uint8_t* data, uint32_t size, int32_t lazy) {
  // At least four bytes are needed to read the signature that must open the data.
  if (!data || size <= 3 || Read32(data) != kZipLocalHeaderSignature)
    throw cetl::exception(kZipNotZip);
  uint64_t at = 0;
  // Stops once fewer than a header's 30 bytes remain, or at the first non-header signature,
  // normally the central directory.
  while (at + kZipLocalHeaderSize < size) {
    const uint8_t* header = data + at;
    if (Read32(header) != kZipLocalHeaderSignature) break;
    // Fixed local header offsets: flags 6, method 8, time 10, date 12, sizes 18 and 22, name and
    // extra lengths 26 and 28.
    uint16_t flags = Read16(header + 6);
    uint32_t compressedSize = Read32(header + 18);
    uint16_t nameLength = Read16(header + 26);
    uint16_t extraLength = Read16(header + 28);
    // Summed in 64 bits so a compressed size near 4 GB plus the header cannot wrap past the bound
    // check below.
    uint64_t span = uint64_t{compressedSize} + nameLength + extraLength +
                    (flags & kZipFlagDataDescriptor ? kZipDataDescriptorSize : 0);
    // At offset 0 with 100 bytes of data, 60 compressed and a 20-byte name give 30 + 80 = 110 >
    // 100, which throws before any entry is made.
    if (at + kZipLocalHeaderSize + span > size) throw cetl::exception(kZipEntryBeyondData);

    ZIPENTRY* entry = cetl::Allocated(MEM_NEW(ZIPENTRY, "ZIPENTRY"));
    entry->cbCompressed = compressedSize;
    entry->cbUncompressed = Read32(header + 22);
    entry->modified = DosTimeToSystemTime(Read16(header + 12), Read16(header + 10));
    entry->method = Read16(header + 8);
    entry->Write(reinterpret_cast<const char*>(header + kZipLocalHeaderSize), 0, nameLength);
    // Data starts after the name and extra field; a data descriptor is skipped over by span but
    // never read.
    entry->compressedData = header + kZipLocalHeaderSize + nameLength + extraLength;
    at += kZipLocalHeaderSize + span;

    // A later entry of the same name takes the earlier one's place.
    istring key(*entry);
    auto found = index_.find(key);
    if (found != index_.end()) {
      // The earlier entry is deleted unextracted, since extraction only runs after the loop.
      ZIPENTRY* earlier = found->value;
      found->value = entry;
      MEM_DELETE(earlier);
    } else {
      // If the insert throws, the entry is not yet in the index, so it is deleted here;
      // ParseOrClear deletes the rest.
      try {
        index_.insert(key, entry);
      } catch (...) {
        MEM_DELETE(entry);
        throw;
      }
    }
  }
  // Extraction runs only after every header is checked, so one damaged stream discards the whole
  // archive through ParseOrClear.
  if (lazy == 0) {
    for (auto& [name, entry] : index_) entry->Extract();
  }
}
