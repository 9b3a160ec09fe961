#pragma once
// The archive reader: a ZIP archive held in memory (a private copy of a file
// or a memory block, or a resource read in place), its entries indexed by
// name without regard to case.
//
// The reader walks the local file headers from the start and stops at the
// first thing that is not one, which in a normal archive is the central
// directory; it never reads the central directory and checks no CRC. Entries
// are stored (method 0) or deflated (method 8, decoded by our own inflate in
// deflate.h); a stored entry is never copied, its data stays where the
// archive is.
//
// The reader throws cetl::exception, with the texts below and those of
// deflate.h, for data that is no archive, an entry that runs past the data,
// an entry of another method and a damaged deflate stream. An archive from
// outside is untrusted: nothing is read outside its data, no entry's buffer
// is written past its end, and no entry is given more memory than its
// compressed bytes could ever expand to, whatever its header claims.
//
// Missing files and resources are no failure: they give an empty archive.

#include <cstdint>

#include "cetl/map.h"
#include "foundation/tl_string.h"
#include "platform/resource.h"

inline constexpr char kZipNotZip[] = "the file supplied is not a .ZIP file";
inline constexpr char kZipEntryBeyondData[] =
    "the .ZIP file specified contains an entry which extends beyond the supplied data";
// Formatted with the entry's name.
inline constexpr char kZipUnsupportedMethod[] =
    "the entry %s in the .ZIP file uses an unsupported compression method";

constexpr uint32_t kZipLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kZipLocalHeaderSize = 30;
constexpr uint16_t kZipFlagDataDescriptor = 8;  // a 12-byte descriptor follows the data
constexpr uint32_t kZipDataDescriptorSize = 12;
constexpr uint16_t kZipMethodStored = 0;
constexpr uint16_t kZipMethodDeflated = 8;

// A calendar time, as the archive's DOS date and time give it.
struct SYSTEMTIME {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// Year from bit 9 of the date (plus 1980), month and day below it; hour,
// minute and two-second units of the time. Out-of-range months, hours,
// minutes and seconds are limited (12, 23, 59, 59); zero months and days
// stay zero.
SYSTEMTIME DosTimeToSystemTime(uint16_t date, uint16_t time);

// An entry; its text is the name exactly as stored ("arm/vorlan.exe", a
// folder "arm/"). A new entry has an empty name and all else zero.
class ZIPENTRY : public string {
 public:
  ZIPENTRY();
  // A copy gets its own copy of an owned uncompressed buffer (allocation tag
  // "cbUncompressed").
  ZIPENTRY(const ZIPENTRY& other);
  ZIPENTRY& operator=(const ZIPENTRY& other);
  ~ZIPENTRY() override;
  using string::operator=;

  // Fills the uncompressed data, once. A stored entry points at its own
  // bytes, as many as the smaller of its two sizes; a deflated one gets a
  // buffer of cbUncompressed + 1024 bytes ("cbUncompressed + 1024") and
  // cbUncompressed becomes what the stream gave. A stream that fails throws
  // and leaves the entry as it was before (no data), so that a second try
  // fails the same way instead of handing out half a file.
  void Extract();

  // Frees an owned buffer and forgets the data (cbUncompressed 0); a stored
  // entry is left as it is.
  void Release();

  bool IsExtracted() const { return uncompressedData != nullptr; }

  uint32_t cbCompressed = 0;
  uint32_t cbUncompressed = 0;  // from the header; once extracted, the bytes there are
  const uint8_t* compressedData = nullptr;
  const uint8_t* uncompressedData = nullptr;  // the compressed data, an owned buffer, or null
  SYSTEMTIME modified = {};
  uint16_t method = 0;

 private:
  bool OwnsData() const { return uncompressedData && uncompressedData != compressedData; }
  void CopyFields(const ZIPENTRY& other);
};

class ZIPFILE {
 public:
  // lazy 0: every entry is extracted, in index order, before the
  // constructor returns; otherwise none is.
  //
  // A system path (platform/file.h), read whole; a file that cannot be
  // opened or read, or is empty, gives an empty archive.
  ZIPFILE(const char* fileName, int32_t lazy);
  // A resource of the module, read in place; a missing one gives an empty
  // archive.
  ZIPFILE(ResourceModule module, ResourceName name, ResourceName type, int32_t lazy);
  // A private copy of the bytes ("cbData").
  ZIPFILE(const void* data, uint32_t size, int32_t lazy);
  ~ZIPFILE();
  ZIPFILE(const ZIPFILE&) = delete;
  ZIPFILE& operator=(const ZIPFILE&) = delete;

  // The entry of that name compared without case, or null. Names are used
  // as stored: callers turn backslashes into slashes first.
  ZIPENTRY* Find(const char* name) const;

  // Every entry, ordered by name without case.
  const cetl::map<istring, ZIPENTRY*>& Entries() const { return index_; }

 private:
  void Parse(const uint8_t* data, uint32_t size, int32_t lazy);
  void ParseOrClear(const uint8_t* data, uint32_t size, int32_t lazy);
  void Clear();

  cetl::map<istring, ZIPENTRY*> index_;
  uint8_t* data_ = nullptr;  // owned copy; null over a resource
};
