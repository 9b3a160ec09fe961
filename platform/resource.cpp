/*
 * Keeps a process-wide registry of resource blobs and answers look-ups, enumeration and structured
 * reads against them. Registration checks a blob in full and decodes its entry table into Entry
 * records whose data pointers refer into the blob, which is never copied. Every registry operation
 * takes the registry mutex, finds a module by id and scans its entries in stored order, matching
 * type and name either as 16-bit numbers or as upper-case ASCII texts. A ResourceHandle is a
 * module id plus an entry index, and ids come from a counter that only goes up, so handles into an
 * unregistered module stop resolving. String blocks, dialog templates and icon groups have their
 * own bounds-checked readers, and LoadIconPixels chains look-up, group parsing and libpng
 * decoding.
 */
#include "platform/resource.h"

#include <link.h>
#include <png.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/error.h"
#include "platform/trace.h"

static_assert(std::endian::native == std::endian::little,
              "resources are read in place as little-endian data");

using namespace resource_format;

namespace {

// Only 'a' to 'z' change; every other value passes through unchanged, truncated to a char.
char UpperAscii(uint32_t c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Reads "#123" style numbers; false for anything else (or above 65535).
template <class Char>
bool ParseHashNumber(const Char* text, uint16_t* number) {
  // Rejects null, a text not starting with '#', and a bare "#".
  if (!text || text[0] != '#' || text[1] == 0) return false;
  uint32_t value = 0;
  for (const Char* c = text + 1; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    // The bound is checked after each digit, so the value never grows past 32 bits: "#123" gives
    // 1, 12, 123, while "#65536" fails at its last digit.
    if (value > 0xFFFF) return false;
  }
  *number = static_cast<uint16_t>(value);
  return true;
}

// Needs the same length and, unit by unit, an ASCII character whose upper case equals upper:
// "Icon" against "ICON" is true, while "Icons" fails at i = 4 because i reaches upper.size().
template <class Char>
bool EqualsUpper(const Char* text, std::string_view upper) {
  size_t i = 0;
  for (; text[i]; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (i >= upper.size() || c > 0x7F || UpperAscii(c) != upper[i]) return false;
  }
  return i == upper.size();
}

// memcpy avoids unaligned and aliasing reads; the caller must already know that sizeof(T) bytes
// lie at `at`.
template <class T>
T ReadRecord(const uint8_t* at) {
  T record;
  std::memcpy(&record, at, sizeof(T));
  return record;
}

// A decoded table entry. The text fields hold upper-cased copies of the stored keys, and data
// points into the registered blob.
struct Entry {
  bool typeIsNumber;
  uint16_t typeNumber;
  std::string typeText;
  bool nameIsNumber;
  uint16_t nameNumber;
  std::string nameText;
  uint16_t language;
  const uint8_t* data;
  uint32_t size;
};

struct Module {
  uint32_t id = 0;  // 0: slot unused (unregistered)
  std::string name;
  bool isProgram = false;
  std::vector<Entry> entries;
};

struct Registry {
  std::mutex lock;
  // Held by pointer so that the names handed out by enumeration stay put
  // while other modules come and go.
  std::vector<std::unique_ptr<Module>> modules;
  // Starts at 1 and only increments, so 0 keeps meaning "none" and the id of an unregistered
  // module is not handed out again.
  uint32_t nextId = 1;

  // The caller must hold lock. Id 0 never matches, even against an unused slot.
  Module* Find(uint32_t id) {
    if (id == 0) return nullptr;
    for (auto& module : modules)
      if (module->id == id) return module.get();
    return nullptr;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Decodes a key; a text key must be a counted text inside the blob.
bool ReadKey(const uint8_t* blob, uint32_t size, uint32_t key, bool* isNumber, uint16_t* number,
             std::string* text) {
  // High bit clear: the key is the number itself, and it must fit in 16 bits.
  if (!(key & kKeyIsText)) {
    if (key > 0xFFFF) return false;
    *isNumber = true;
    *number = static_cast<uint16_t>(key);
    return true;
  }
  uint32_t offset = key & ~kKeyIsText;
  // Key 0x80000040 gives offset 0x40. At least the 2 count bytes must lie inside the blob, and the
  // subtraction form cannot overflow.
  if (offset > size || size - offset < 2) return false;
  uint16_t count = ReadRecord<uint16_t>(blob + offset);
  // An empty text is refused, and the count must fit in the bytes after it.
  if (count == 0 || size - offset - 2 < count) return false;
  *isNumber = false;
  text->assign(reinterpret_cast<const char*>(blob + offset + 2), count);
  // Only printable ASCII is accepted. Upper-casing it here lets lookups compare with EqualsUpper.
  for (char& c : *text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    c = UpperAscii(static_cast<unsigned char>(c));
  }
  return true;
}

bool ParseBlob(const uint8_t* blob, uint32_t size, std::vector<Entry>* entries) {
  // The data offsets are aligned relative to the blob, and texts are read in
  // place as UTF-16, so the blob itself must be aligned too.
  if (!blob || reinterpret_cast<uintptr_t>(blob) % kDataAlignment != 0 ||
      ResourceBlobSize(blob, size) != size)
    return false;
  // ResourceBlobSize has already bounded entryCount by totalSize, so the reserve and the table
  // offsets below stay within the blob.
  BlobHeader header = ReadRecord<BlobHeader>(blob);
  entries->clear();
  entries->reserve(header.entryCount);
  for (uint32_t i = 0; i < header.entryCount; ++i) {
    BlobEntry record = ReadRecord<BlobEntry>(blob + sizeof(BlobHeader) + i * sizeof(BlobEntry));
    Entry entry;
    if (!ReadKey(blob, size, record.type, &entry.typeIsNumber, &entry.typeNumber,
                 &entry.typeText) ||
        !ReadKey(blob, size, record.name, &entry.nameIsNumber, &entry.nameNumber, &entry.nameText))
      return false;
    // The range is checked by subtraction: with size 64, offset 56 and size 16, 16 > 8 fails
    // without computing 56 + 16. On any failure the partly filled entries are left for the caller
    // to discard.
    if (record.dataOffset % kDataAlignment != 0 || record.dataOffset > size ||
        record.dataSize > size - record.dataOffset)
      return false;
    entry.language = record.language;
    entry.data = blob + record.dataOffset;
    entry.size = record.dataSize;
    entries->push_back(std::move(entry));
  }
  return true;
}

// True when the address lies in the main program's loaded segments.
bool InMainProgram(const void* address) {
  struct Search {
    uintptr_t address;
    bool first = true;
    bool found = false;
  } search{reinterpret_cast<uintptr_t>(address)};
  // The search state goes through dl_iterate_phdr's data pointer because the callback is a
  // capture-less lambda.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        Search* s = static_cast<Search*>(data);
        if (!s->first) return 1;  // the program is always listed first
        s->first = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          // Start is the load bias plus the segment's virtual address. Comparing the difference
          // with p_memsz avoids overflowing start + p_memsz.
          if (s->address >= start && s->address - start < segment.p_memsz) s->found = true;
        }
        // A nonzero return ends dl_iterate_phdr's walk after this object.
        return 1;
      },
      &search);
  return search.found;
}

// The caller must hold the registry lock; the returned pointer is valid only while it does.
const Entry* FindEntry(ResourceHandle resource, Module** owner) {
  Module* module = TheRegistry().Find(resource.module);
  if (!module || resource.entry >= module->entries.size()) return nullptr;
  if (owner) *owner = module;
  return &module->entries[resource.entry];
}

}  // namespace

// With neither text pointer set, the name came from an integer.
bool ResourceName::IsNumber() const {
  uint16_t number;
  if (narrow_) return ParseHashNumber(narrow_, &number);
  if (wide_) return ParseHashNumber(wide_, &number);
  return true;
}

// A text that is not "#n", such as "Icon", gives 0.
uint16_t ResourceName::Number() const {
  uint16_t number = 0;
  if (narrow_) return ParseHashNumber(narrow_, &number) ? number : 0;
  if (wide_) return ParseHashNumber(wide_, &number) ? number : 0;
  return id_;
}

bool ResourceName::Matches(bool storedIsNumber, uint16_t storedNumber,
                           std::string_view upperText) const {
  // "#14" matches a stored number 14. A numeric name never matches a stored text, and a text name
  // never matches a stored number.
  if (IsNumber()) return storedIsNumber && Number() == storedNumber;
  if (storedIsNumber) return false;
  return narrow_ ? EqualsUpper(narrow_, upperText) : EqualsUpper(wide_, upperText);
}

ResourceModule RegisterResourceModule(const char* name, const uint8_t* blob, uint32_t size,
                                      bool isProgram) {
  std::vector<Entry> entries;
  // Parsing happens before the lock is taken. A refused blob leaves the registry untouched.
  if (!ParseBlob(blob, size, &entries)) {
    WriteTrace("RegisterResourceModule: malformed resource data refused\n");
    SetLastErrorCode(kErrorResourceDataNotFound);
    return {};
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto module = std::make_unique<Module>();
  module->id = registry.nextId++;
  module->name = name ? name : "";
  // A program module compiled into a shared library would claim the wrong
  // resources, so the claim is checked against where the data really lies.
  module->isProgram = isProgram && InMainProgram(blob);
  module->entries = std::move(entries);
  registry.modules.push_back(std::move(module));
  // back() is read while the lock is still held, so it is the module just added.
  return ResourceModule{registry.modules.back()->id};
}

uint32_t ResourceBlobSize(const uint8_t* data, size_t room) {
  if (!data || room < sizeof(BlobHeader)) return 0;
  BlobHeader header = ReadRecord<BlobHeader>(data);
  // A header is accepted only with the expected signature and version, a headerSize equal to the
  // struct's, and a totalSize between the header size and room.
  if (header.signature != kBlobSignature || header.version != kBlobVersion ||
      header.headerSize != sizeof(BlobHeader) || header.totalSize < sizeof(BlobHeader) ||
      header.totalSize > room)
    return 0;
  // The table must fit before any arithmetic on it can overflow.
  if (header.entryCount > (header.totalSize - sizeof(BlobHeader)) / sizeof(BlobEntry)) return 0;
  // totalSize 56 leaves 40 bytes, room for 2 entries of 20, so an entryCount of 3 was refused
  // above.
  return header.totalSize;
}

// Erasing the unique_ptr destroys the module's entries. Later look-ups with this id find nothing,
// and an unknown id is ignored.
void UnregisterResourceModule(ResourceModule handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (size_t i = 0; i < registry.modules.size(); ++i) {
    if (registry.modules[i]->id == handle.value) {
      registry.modules.erase(registry.modules.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// Returns the first module, in registration order, whose program claim survived the address check.
ResourceModule GetProgramResourceModule() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const auto& module : registry.modules)
    if (module->isProgram) return ResourceModule{module->id};
  SetLastErrorCode(kErrorResourceDataNotFound);
  return {};
}

// An exact, case-sensitive name match returns the first module registered under that name; null
// finds nothing.
ResourceModule FindResourceModule(const char* name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (name) {
    for (const auto& module : registry.modules)
      if (module->name == name) return ResourceModule{module->id};
  }
  SetLastErrorCode(kErrorResourceDataNotFound);
  return {};
}

namespace {

ResourceHandle Find(ResourceModule handle, const ResourceName& type, const ResourceName& name,
                    bool anyLanguage, uint16_t language) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  Module* module = registry.Find(handle.value);
  if (!module) {
    SetLastErrorCode(kErrorResourceDataNotFound);
    return {};
  }
  bool typeSeen = false, nameSeen = false;
  // The lock is held for the whole scan, and the first entry in stored order that matches wins.
  for (size_t i = 0; i < module->entries.size(); ++i) {
    const Entry& entry = module->entries[i];
    if (!type.Matches(entry.typeIsNumber, entry.typeNumber, entry.typeText)) continue;
    typeSeen = true;
    if (!name.Matches(entry.nameIsNumber, entry.nameNumber, entry.nameText)) continue;
    nameSeen = true;
    if (anyLanguage || entry.language == language)
      return ResourceHandle{module->id, static_cast<uint32_t>(i)};
  }
  // nameSeen is set only on entries whose type matched, so the code names the first level at which
  // nothing matched.
  SetLastErrorCode(!typeSeen   ? kErrorResourceTypeNotFound
                   : !nameSeen ? kErrorResourceNameNotFound
                               : kErrorResourceLanguageNotFound);
  return {};
}

}  // namespace

ResourceHandle FindResource(ResourceModule module, ResourceName type, ResourceName name,
                            uint16_t language) {
  return Find(module, type, name, false, language);
}

ResourceHandle FindResourceInAnyLanguage(ResourceModule module, ResourceName type,
                                         ResourceName name) {
  return Find(module, type, name, true, 0);
}

ResourceHandle FindResource(ResourceModule module, ResourceName type, ResourceName name) {
  // Each attempt locks separately. A failed attempt sets the last error, and the final
  // any-language pass decides the result.
  for (uint16_t language : {kLanguageNeutral, GetUserDefaultLanguage(), kLanguageEnglish}) {
    ResourceHandle found = Find(module, type, name, false, language);
    if (found) return found;
  }
  return Find(module, type, name, true, 0);
}

const uint8_t* LoadResourceData(ResourceHandle resource) {
  std::lock_guard<std::mutex> guard(TheRegistry().lock);
  const Entry* entry = FindEntry(resource, nullptr);
  if (!entry) {
    SetLastErrorCode(kErrorInvalidHandle);
    return nullptr;
  }
  // The pointer is 8-byte aligned because the blob start and every data offset are multiples of 8.
  return entry->data;
}

uint32_t GetResourceSize(ResourceHandle resource) {
  std::lock_guard<std::mutex> guard(TheRegistry().lock);
  const Entry* entry = FindEntry(resource, nullptr);
  if (!entry) {
    SetLastErrorCode(kErrorInvalidHandle);
    return 0;
  }
  return entry->size;
}

uint16_t GetUserDefaultLanguage() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = std::getenv(variable);
    // An unset or empty variable moves on to the next. If LANG is set but empty, locale ends up
    // empty rather than null and falls to English below.
    if (locale && *locale) break;
  }
  if (!locale) return kLanguageEnglish;
  std::string_view code(locale);
  // "fr_FR.UTF-8" and "fr@euro" both cut to "fr", which maps to 0x40C; a locale without those
  // separators is kept whole.
  code = code.substr(0, code.find_first_of("_.@"));
  static constexpr struct {
    std::string_view code;
    uint16_t language;
  } kLanguages[] = {{"en", 0x409}, {"eo", 0}, {"fr", 0x40C}, {"de", 0x407}, {"es", 0x40A}};
  for (const auto& known : kLanguages)
    if (code == known.code) return known.language;
  return kLanguageEnglish;
}

uint32_t CountResources(ResourceModule handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  Module* module = registry.Find(handle.value);
  // An unknown handle gives 0 without setting the last error.
  return module ? static_cast<uint32_t>(module->entries.size()) : 0;
}

bool GetResourceInfo(ResourceModule handle, uint32_t index, ResourceInfo* info) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  Module* module = registry.Find(handle.value);
  if (!module || !info || index >= module->entries.size()) {
    // Reports the first problem found, in the order handle, output pointer, index.
    SetLastErrorCode(!module ? kErrorInvalidHandle
                     : !info ? kErrorInvalidParameter
                             : kErrorNoMoreItems);
    return false;
  }
  const Entry& entry = module->entries[index];
  info->typeIsNumber = entry.typeIsNumber;
  info->typeNumber = entry.typeNumber;
  // The views refer to the strings owned by the registry's Entry, so they stay valid until the
  // module is unregistered.
  info->typeText = entry.typeText;
  info->nameIsNumber = entry.nameIsNumber;
  info->nameNumber = entry.nameNumber;
  info->nameText = entry.nameText;
  info->language = entry.language;
  info->handle = ResourceHandle{module->id, index};
  return true;
}

bool ReadStringBlockEntry(const uint8_t* block, uint32_t size, uint32_t index,
                          StringBlockEntry* entry) {
  if (!block || !entry || index >= kStringsPerBlock) return false;
  uint32_t offset = 0;
  // The walk starts at the block's first text and steps over each one. It ends because index is
  // below 16 and every step either returns or advances.
  for (uint32_t i = 0;; ++i) {
    // offset never passes size, because each step is checked before it is taken.
    if (size - offset < 2) return false;
    uint16_t count = ReadRecord<uint16_t>(block + offset);
    // Halving the room instead of doubling count avoids overflow, and an odd trailing byte cannot
    // count as a unit.
    if ((size - offset - 2) / 2 < count) return false;
    if (i == index) {
      entry->counted = reinterpret_cast<const char16_t*>(block + offset);
      entry->count = count;
      // text skips the count unit and has no terminator; count gives its length.
      entry->text = entry->counted + 1;
      return true;
    }
    // Counts 0 then 3: entry 0 is at offset 0 and entry 1 at offset 2, and the text after it would
    // start at 2 + 2 + 6 = 10.
    offset += 2 + 2u * count;
  }
}

namespace {

// Walks a dialog template without ever reading past its end.
struct Reader {
  // A sequential cursor. Each read checks the remaining room before advancing, so offset stays at
  // or below size.
  const uint8_t* data;
  uint32_t size;
  uint32_t offset = 0;

  template <class T>
  bool Record(T* record) {
    if (size - offset < sizeof(T)) return false;
    std::memcpy(record, data + offset, sizeof(T));
    offset += sizeof(T);
    return true;
  }
  bool Text(std::u16string_view* text) {
    uint16_t count;
    // The views point into data. Every field is a whole number of 2-byte units, so they stay
    // 2-byte aligned if data is.
    if (!Record(&count) || (size - offset) / 2 < count) return false;
    *text = std::u16string_view(reinterpret_cast<const char16_t*>(data + offset), count);
    offset += 2u * count;
    return true;
  }
};

}  // namespace

bool ParseDialogTemplate(const uint8_t* data, uint32_t size, DialogTemplate* dialog) {
  // Texts are viewed in place as char16_t, so data must be 2-byte aligned.
  if (!data || !dialog || reinterpret_cast<uintptr_t>(data) % alignof(char16_t) != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  Reader reader{data, size};
  DialogHeader header;
  // The template is built locally and moved out only on success, so *dialog is untouched on
  // failure.
  DialogTemplate result;
  if (!reader.Record(&header) || header.signature != kDialogSignature ||
      !reader.Text(&result.caption) || !reader.Text(&result.className) ||
      !reader.Text(&result.fontFace)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  result.style = header.style;
  result.extendedStyle = header.extendedStyle;
  result.x = header.x;
  result.y = header.y;
  result.width = header.width;
  result.height = header.height;
  result.fontPointSize = header.fontPointSize;
  result.fontWeight = header.fontWeight;
  result.fontItalic = header.fontItalic != 0;
  // Each item needs at least its header: a cheap bound before reserving.
  if (header.itemCount > size / sizeof(DialogItemHeader)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  // With size 100, at most 5 items pass the bound above; each one is still read with checks.
  result.items.reserve(header.itemCount);
  for (uint16_t i = 0; i < header.itemCount; ++i) {
    DialogItemHeader itemHeader;
    DialogItemTemplate item;
    if (!reader.Record(&itemHeader) || !reader.Text(&item.className) || !reader.Text(&item.text)) {
      SetLastErrorCode(kErrorInvalidParameter);
      return false;
    }
    item.style = itemHeader.style;
    item.extendedStyle = itemHeader.extendedStyle;
    item.x = itemHeader.x;
    item.y = itemHeader.y;
    item.width = itemHeader.width;
    item.height = itemHeader.height;
    item.id = itemHeader.id;
    result.items.push_back(item);
  }
  *dialog = std::move(result);
  return true;
}

bool ParseGroupIcon(const uint8_t* data, uint32_t size, std::vector<IconImage>* images) {
  if (!data || !images || size < 4) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  uint16_t count = ReadRecord<uint16_t>(data);
  // A 20-byte group has 16 bytes after its 4-byte head, room for 2 entries of 8. A null or stale
  // resource arrives here as null data and fails above.
  if ((size - 4) / sizeof(GroupIconEntry) < count) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  images->clear();
  for (uint16_t i = 0; i < count; ++i) {
    GroupIconEntry entry = ReadRecord<GroupIconEntry>(data + 4 + i * sizeof(GroupIconEntry));
    // One unknown format fails the whole group, and images then keep the entries read before it.
    if (entry.format != static_cast<uint16_t>(IconImageFormat::Png) &&
        entry.format != static_cast<uint16_t>(IconImageFormat::Bitmap)) {
      SetLastErrorCode(kErrorInvalidParameter);
      return false;
    }
    images->push_back(IconImage{entry.width, entry.height,
                                static_cast<IconImageFormat>(entry.format), entry.imageId});
  }
  return true;
}

bool LoadIconPixels(ResourceModule module, ResourceName group, int32_t size, IconPixels* icon) {
  if (!icon) return false;
  // The group is looked up in any language. A failed look-up gives null data and size 0, which
  // ParseGroupIcon refuses.
  ResourceHandle groupHandle = FindResourceInAnyLanguage(module, kResourceTypeGroupIcon, group);
  std::vector<IconImage> images;
  if (!ParseGroupIcon(LoadResourceData(groupHandle), GetResourceSize(groupHandle), &images))
    return false;
  // Square PNG images, the one nearest to the size asked for first.
  const IconImage* best = nullptr;
  // Asking for 32 among 16, 48 and 64 picks 48; asking for 128 picks 64. Ties keep the first image
  // listed because the comparisons are strict.
  for (const IconImage& image : images) {
    if (image.format != IconImageFormat::Png || image.width != image.height) continue;
    bool bigEnough = image.width >= size;
    bool bestBigEnough = best && best->width >= size;
    if (!best || (bigEnough && (!bestBigEnough || image.width < best->width)) ||
        (!bigEnough && !bestBigEnough && image.width > best->width)) {
      best = &image;
    }
  }
  if (!best) return false;
  ResourceHandle handle = FindResourceInAnyLanguage(module, kResourceTypeIcon, best->imageId);
  const uint8_t* data = LoadResourceData(handle);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified libpng API needs version set before it reads the header.
  if (!data || !png_image_begin_read_from_memory(&image, data, GetResourceSize(handle)))
    return false;
  // An icon is small; anything claiming more is not one.
  constexpr uint32_t kLargestIcon = 1024;
  if (image.width == 0 || image.height == 0 || image.width > kLargestIcon ||
      image.height > kLargestIcon) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // in memory: 0xAARRGGBB on a little-endian machine
  // One uint32_t per BGRA pixel. The 1024 cap keeps the buffer at or below 4 MiB.
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  // A row stride of 0 means rows packed at width pixels, matching the vector's layout.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  icon->width = static_cast<int32_t>(image.width);
  icon->height = static_cast<int32_t>(image.height);
  icon->pixels = std::move(pixels);
  return true;
}
