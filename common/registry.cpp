/*
 * Wraps registry access by naming a value as a root, a key path and a value name. Each operation
 * opens or creates the key, does one read, write or delete, and closes it again. RegKey parses
 * paths that start with a root prefix, joins subkeys, and reads and writes strings, 32-bit
 * numbers, binary blobs and version-stamped binary records. Reads that need a buffer first ask for
 * the size and then read again into an allocated block. RegBlob carries binary data that is either
 * owned, and freed with the blob, or borrowed from the caller.
 */
#include "common/registry.h"

#include <cstring>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

namespace {

// Bytes of version stamp ahead of a versioned record: the minor then the major number, each 16
// bits little-endian.
constexpr uint32_t kVersionSize = 4;

struct RootPrefix {
  const char* name;
  RegistryKey root;
};
// Prefixes that a path may start with to choose its root, compared without case.
constexpr RootPrefix kRootPrefixes[] = {
    {"HKLM", kRegistryLocalMachine},
    {"HKCU", kRegistryCurrentUser},
    {"HKCR", kRegistryClassesRoot},
};

// Returns null for size 0 as well as when allocation fails.
uint8_t* CopyBytes(const void* data, uint32_t size, const char* tag) {
  if (size == 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(MEM_ALLOC(size, tag));
  if (copy) std::memcpy(copy, data, size);
  return copy;
}

// UTF-16 text of a string value, which need not be terminated within its size.
string TextOfValue(const uint8_t* data, uint32_t size) {
  string text;
  uint32_t units = size / sizeof(char16_t);
  for (uint32_t i = 0; i < units; ++i) {
    char16_t unit;
    // Copied unit by unit so the data need not be aligned for char16_t; an odd trailing byte is
    // dropped.
    std::memcpy(&unit, data + i * sizeof(char16_t), sizeof(unit));
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blobs

RegBlob::RegBlob(const void* bytes, uint32_t count)
    : data(static_cast<uint8_t*>(const_cast<void*>(bytes))), size(count), owned(false) {}

// A borrowed blob shares the pointer; an owned one gets its own copy, and if that allocation fails
// it becomes an empty owned blob.
RegBlob::RegBlob(const RegBlob& other) : size(other.size), owned(other.owned) {
  if (!other.owned) {
    data = other.data;
    return;
  }
  data = CopyBytes(other.data, other.size, "_cbData");
  if (!data) size = 0;
}

// Leaves the source empty and borrowing, so its destructor frees nothing.
RegBlob::RegBlob(RegBlob&& other) noexcept
    : data(other.data), size(other.size), owned(other.owned) {
  other.data = nullptr;
  other.size = 0;
  other.owned = false;
}

RegBlob& RegBlob::operator=(const RegBlob& other) {
  if (this != &other) {
    // Copying into a temporary and moving it in reuses the copy and freeing rules of the two
    // constructors.
    RegBlob copy(other);
    *this = static_cast<RegBlob&&>(copy);
  }
  return *this;
}

RegBlob& RegBlob::operator=(RegBlob&& other) noexcept {
  if (this != &other) {
    // Frees only data this blob owns before taking over the other's.
    if (owned && data) MEM_FREE(data);
    data = other.data;
    size = other.size;
    owned = other.owned;
    other.data = nullptr;
    other.size = 0;
    other.owned = false;
  }
  return *this;
}

RegBlob::~RegBlob() {
  if (owned && data) MEM_FREE(data);
}

// Owned blobs are equal by contents and borrowed ones only by pointer; an owned and a borrowed
// blob are never equal, even over the same bytes.
bool RegBlob::operator==(const RegBlob& other) const {
  if (owned != other.owned || size != other.size) return false;
  if (!owned) return data == other.data;
  return size == 0 || std::memcmp(data, other.data, size) == 0;
}

// ---------------------------------------------------------------------------
// Naming the key

RegKey::RegKey(const string& path, const string& valueName)
    : root_(kRegistryCurrentUser), path_(path), valueName_(valueName) {
  // A path equal to a prefix names the root itself; a path starting with a prefix and a backslash
  // keeps the rest, so "HKLM\Software\A" becomes the local-machine root with path "Software\A".
  // Any other path, "HKLMX" included, stays whole under the current user.
  for (const RootPrefix& prefix : kRootPrefixes) {
    if (path.CompareNoCase(prefix.name) == 0) {
      root_ = prefix.root;
      path_ = string();
      return;
    }
    if (path.CompareNoCase(prefix.name, 4) == 0 && path.Text()[4] == '\\') {
      root_ = prefix.root;
      path_ = path.Substring(5);
      return;
    }
  }
}

RegKey::RegKey(RegistryKey root, const string& path, const string& valueName)
    : root_(root), path_(path), valueName_(valueName) {}

RegKey::RegKey(const RegKey& parent, const string& subkey, const string& valueName)
    : root_(parent.root_), path_(parent.path_), valueName_(valueName) {
  // The backslash goes in only between two non-empty parts, so a subkey of a bare root gives just
  // the subkey.
  if (!path_.IsEmpty() && !subkey.IsEmpty()) path_ += '\\';
  path_ += subkey;
}

RegKey::RegKey(const RegKey& other)
    : root_(other.root_), path_(other.path_), valueName_(other.valueName_) {}

RegKey& RegKey::operator=(const RegKey& other) {
  root_ = other.root_;
  path_ = other.path_;
  valueName_ = other.valueName_;
  return *this;
}

void RegKey::SetValueName(const string& valueName) {
  valueName_ = valueName;
}

// ---------------------------------------------------------------------------
// Keys

RegistryKey RegKey::Create() const {
  // Writes go through Create, while reads and deletes go through Open; both give kRegistryNoKey on
  // failure.
  RegistryKey key = kRegistryNoKey;
  if (CreateRegistryKey(root_, path_.Wide(), &key) != kErrorSuccess) return kRegistryNoKey;
  return key;
}

RegistryKey RegKey::Open() const {
  RegistryKey key = kRegistryNoKey;
  if (OpenRegistryKey(root_, path_.Wide(), &key) != kErrorSuccess) return kRegistryNoKey;
  return key;
}

void RegKey::Close(RegistryKey key) {
  if (key != kRegistryNoKey) CloseRegistryKey(key);
}

// ---------------------------------------------------------------------------
// Values

bool RegKey::ReadRaw(RegistryValueType* type, void* data, uint32_t* size) const {
  // *size is both the buffer's size on input and the value's size on output; with data null only
  // the type and size are asked.
  if (!size) {
    DebugTrace("RegKey::ReadRaw called without a size (0x%08lX)", this);
    return false;
  }
  RegistryKey key = Open();
  if (key == kRegistryNoKey) return false;
  bool read = QueryRegistryValue(key, valueName_.Wide(), type, data, size) == kErrorSuccess;
  Close(key);
  return read;
}

bool RegKey::WriteRaw(RegistryValueType type, const void* data, uint32_t size) const {
  if (!data && size != 0) {
    DebugTrace("RegKey::WriteRaw called with no data for %lu bytes (0x%08lX)", size, this);
    return false;
  }
  RegistryKey key = Create();
  if (key == kRegistryNoKey) return false;
  bool written = SetRegistryValue(key, valueName_.Wide(), type, data, size) == kErrorSuccess;
  Close(key);
  return written;
}

// Gives 0 both for a missing value and for an empty one.
uint32_t RegKey::ValueSize() const {
  uint32_t size = 0;
  return ReadRaw(nullptr, nullptr, &size) ? size : 0;
}

string RegKey::ReadString() const {
  string text;
  RegistryValueType type = RegistryValueType::None;
  uint32_t size = 0;
  // Two reads, first the size and then the data; a value that is not a string type gives empty
  // text.
  if (!ReadRaw(&type, nullptr, &size) || size == 0) return text;
  auto* data = static_cast<uint8_t*>(MEM_ALLOC(size, "cbData"));
  if (!data) return text;
  if (ReadRaw(&type, data, &size) &&
      (type == RegistryValueType::String || type == RegistryValueType::ExpandString)) {
    text = TextOfValue(data, size);
  }
  MEM_FREE(data);
  return text;
}

bool RegKey::WriteString(const string& text) const {
  // The size counts the terminating unit as well.
  return WriteRaw(RegistryValueType::String, text.Wide(),
                  (text.Length() + 1) * static_cast<uint32_t>(sizeof(char16_t)));
}

// Asks for at most four bytes and assembles them little-endian; a shorter value leaves the upper
// bytes 0, the type is not checked, and a failed read also gives 0.
uint32_t RegKey::ReadNumber() const {
  uint8_t bytes[4] = {};
  uint32_t size = sizeof(bytes);
  if (!ReadRaw(nullptr, bytes, &size)) return 0;
  // bytes[3] is widened first so the shift into the top bit is done unsigned.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Stored as four little-endian bytes under the Number type, the layout ReadNumber assembles.
bool RegKey::WriteNumber(uint32_t number) const {
  const uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  return WriteRaw(RegistryValueType::Number, bytes, sizeof(bytes));
}

RegBlob RegKey::ReadBinary() const {
  RegBlob blob;
  RegistryValueType type = RegistryValueType::None;
  uint32_t size = 0;
  // A missing or non-binary value gives the blob as constructed; a binary one gives an owned blob,
  // which holds no data when the value is empty or cannot be read.
  if (!ReadRaw(&type, nullptr, &size) || type != RegistryValueType::Binary) return blob;
  blob.owned = true;
  if (size == 0) return blob;
  blob.data = static_cast<uint8_t*>(MEM_ALLOC(size, "rd._cbData"));
  if (!blob.data) return blob;
  // The value may have changed since its size was asked; then it is not read.
  if (ReadRaw(&type, blob.data, &size) && type == RegistryValueType::Binary) {
    blob.size = size;
  } else {
    MEM_FREE(blob.data);
    blob.data = nullptr;
  }
  return blob;
}

bool RegKey::WriteBinary(const RegBlob& blob) const {
  return WriteBinary(blob.data, blob.size);
}

bool RegKey::WriteBinary(const void* data, uint32_t size) const {
  return WriteRaw(RegistryValueType::Binary, data, size);
}

bool RegKey::ReadVersioned(uint32_t version, void* data, uint32_t size) const {
  if (!data && size != 0) {
    DebugTrace("RegKey::ReadVersioned called with no buffer for %lu bytes (0x%08lX)", size, this);
    return false;
  }
  RegBlob blob = ReadBinary();
  if (blob.size < kVersionSize) return false;
  uint16_t minor = static_cast<uint16_t>(blob.data[0] | (blob.data[1] << 8));
  uint16_t major = static_cast<uint16_t>(blob.data[2] | (blob.data[3] << 8));
  // The major must match and the stored minor must be at least the one asked for: with 0x00020003
  // stored (bytes 03 00 02 00), asking for 0x00020001 succeeds while 0x00030000 or 0x00020004
  // fails.
  if (major != (version >> 16) || minor < (version & 0xFFFF)) return false;
  uint32_t stored = blob.size - kVersionSize;
  // Copies what both sides have and zero-fills the rest, so a shorter record reads as its fields
  // followed by zeros; extra stored bytes are ignored.
  uint32_t copied = stored < size ? stored : size;
  if (copied) std::memcpy(data, blob.data + kVersionSize, copied);
  if (size > copied) std::memset(static_cast<uint8_t*>(data) + copied, 0, size - copied);
  return true;
}

bool RegKey::WriteVersioned(uint32_t version, const void* data, uint32_t size) const {
  // The size check keeps size + kVersionSize from wrapping around.
  if ((!data && size != 0) || size > UINT32_MAX - kVersionSize) {
    DebugTrace("RegKey::WriteVersioned called with no data for %lu bytes (0x%08lX)", size, this);
    return false;
  }
  auto* full = static_cast<uint8_t*>(MEM_ALLOC(size + kVersionSize, "cbFull"));
  if (!full) return false;
  // The version is written low byte first, the layout ReadVersioned expects.
  for (uint32_t i = 0; i < kVersionSize; ++i) full[i] = static_cast<uint8_t>(version >> (8 * i));
  if (size) std::memcpy(full + kVersionSize, data, size);
  bool written = WriteBinary(full, size + kVersionSize);
  MEM_FREE(full);
  return written;
}

// Copies the other value's type and bytes; if the other has no readable value, this one is deleted
// so that both end alike.
bool RegKey::CopyValueFrom(const RegKey& other) const {
  RegistryValueType type = RegistryValueType::None;
  uint32_t size = 0;
  uint8_t* data = nullptr;
  bool read = other.ReadRaw(&type, nullptr, &size);
  if (read && size != 0) {
    data = static_cast<uint8_t*>(MEM_ALLOC(size, "cbData"));
    read = data && other.ReadRaw(&type, data, &size);
  }
  bool done = read ? WriteRaw(type, data, size) : DeleteValue();
  if (data) MEM_FREE(data);
  return done;
}

bool RegKey::DeleteValue() const {
  RegistryKey key = Open();
  if (key == kRegistryNoKey) return false;
  bool deleted = DeleteRegistryValue(key, valueName_.Wide()) == kErrorSuccess;
  Close(key);
  return deleted;
}

// An empty name would stand for the key itself (for a root: everything in it).
bool RegKey::DeleteSubkey(const string& subkey) const {
  if (subkey.IsEmpty()) {
    DebugTrace("RegKey::DeleteSubkey called without a subkey name (0x%08lX)", this);
    return false;
  }
  RegistryKey key = Open();
  if (key == kRegistryNoKey) return false;
  bool deleted = DeleteRegistryKey(key, subkey.Wide()) == kErrorSuccess;
  Close(key);
  return deleted;
}

// The registry removes the whole tree in one transaction, so a failure
// leaves it as it was rather than half deleted.
bool RegKey::DeleteTree(const string& subkey) const {
  if (subkey.IsEmpty()) {
    DebugTrace("RegKey::DeleteTree called without a subkey name (0x%08lX)", this);
    return false;
  }
  RegistryKey key = Open();
  if (key == kRegistryNoKey) return false;
  bool deleted = DeleteRegistryTree(key, subkey.Wide()) == kErrorSuccess;
  Close(key);
  return deleted;
}
