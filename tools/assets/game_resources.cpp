/*
 * Collects the program's own embedded resources into GameResource records with readable type
 * names, unpacking the packed ones, and serves the other tools from that list. FindGameResource
 * looks records up by type and id, and DecodeSheet turns a compressed sheet into an 8-bit picture.
 * DescribeStringBlock and DescribeDialog render string blocks and dialog templates as
 * tab-separated text. FileName picks an extension for each record, from its type or its leading
 * bytes. ReadGameResources must run first; everything else reads the vector it fills.
 */
#include "tools/assets/game_resources.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "assets/bitmap_file.h"
#include "engine/zz.h"
#include "platform/encoding.h"
#include "platform/resource.h"

namespace {

std::string TypeName(const ResourceInfo& info) {
  // Types given as text keep their text. Numeric types get a name when known and their decimal
  // number otherwise, so the logo's numeric type appears as digits.
  if (!info.typeIsNumber) return std::string(info.typeText);
  switch (info.typeNumber) {
    case kResourceTypeBitmap:
      return "BITMAP";
    case kResourceTypeIcon:
      return "ICON";
    case kResourceTypeDialog:
      return "DIALOG";
    case kResourceTypeString:
      return "STRING";
    case kResourceTypeGroupIcon:
      return "GROUP_ICON";
    default:
      return std::to_string(info.typeNumber);
  }
}

bool StartsWith(const std::vector<uint8_t>& bytes, const char* text) {
  size_t length = std::strlen(text);
  return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

// Escapes line breaks and tabs so that a text stays on its line.
std::string OneLine(std::u16string_view text) {
  std::string out;
  // Escaping works on UTF-8 bytes. Bytes of multi-byte characters never equal these ASCII values,
  // so they pass through unchanged. A backslash is doubled so escaped breaks stay distinguishable
  // from literal text.
  for (char c : Utf16ToUtf8(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

std::string Hex32(uint32_t value) {
  char text[16];
  // Always "0x" and eight uppercase digits; for example, 255 becomes 0x000000FF.
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

}  // namespace

std::string GameResource::FileName() const {
  std::string base = type + "-" + std::to_string(id);
  // These three types are written out as text descriptions, so they get .txt regardless of their
  // bytes.
  if (type == "DIALOG" || type == "STRING" || type == "GROUP_ICON") return base + ".txt";
  // Other records get an extension from their leading signature; anything unrecognised ends in
  // .bin.
  if (StartsWith(bytes, "BM")) return base + ".bmp";
  if (StartsWith(bytes, "RIFF")) return base + ".wav";
  if (StartsWith(bytes, "Paint Shop Pro Image File")) return base + ".psp";
  if (StartsWith(bytes, "\x89PNG")) return base + ".png";
  return base + ".bin";
}

bool ReadGameResources(std::vector<GameResource>* resources, std::string* error) {
  // The list is cleared first; if an unpack fails, it is left holding the records read before that
  // one.
  resources->clear();
  ResourceModule module = GetProgramResourceModule();
  uint32_t count = CountResources(module);
  if (count == 0) {
    *error = "the program holds no resources";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ResourceInfo info;
    // Entries whose info cannot be read are skipped without an error.
    if (!GetResourceInfo(module, i, &info)) continue;
    GameResource resource;
    resource.type = TypeName(info);
    resource.id = info.nameNumber;
    resource.language = info.language;
    const uint8_t* data = LoadResourceData(info.handle);
    uint32_t size = GetResourceSize(info.handle);
    // A record counts as packed by its type name or by the numeric logo type. Its bytes then hold
    // the unpacked data.
    resource.packed = resource.type == kCompressedResourceType ||
                      (info.typeIsNumber && info.typeNumber == kLogoResourceType);
    if (resource.packed) {
      uint8_t* unpacked = nullptr;
      uint32_t unpackedSize = 0;
      if (!UnpackBlock(data, size, &unpacked, &unpackedSize)) {
        *error = resource.type + " " + std::to_string(resource.id) + " does not unpack";
        return false;
      }
      resource.bytes.assign(unpacked, unpacked + unpackedSize);
      // The unpacked data is copied into the record before the block is released.
      ReleaseBlock(unpacked);
    } else if (data) {
      // With no data, the record stays in the list with empty bytes.
      resource.bytes.assign(data, data + size);
    }
    resources->push_back(std::move(resource));
  }
  return true;
}

const GameResource* FindGameResource(const std::vector<GameResource>& resources,
                                     const std::string& type, uint16_t id) {
  for (const GameResource& resource : resources)
    if (resource.type == type && resource.id == id) return &resource;
  return nullptr;
}

bool DecodeSheet(const std::vector<GameResource>& resources, uint16_t id, IndexedPicture* sheet,
                 std::string* error) {
  const GameResource* resource = FindGameResource(resources, kCompressedResourceType, id);
  if (!resource) {
    *error = "COMPRESSED " + std::to_string(id) + " is missing";
    return false;
  }
  if (!DecodeBitmap(resource->bytes, sheet, error)) {
    *error = "COMPRESSED " + std::to_string(id) + ": " + *error;
    return false;
  }
  return true;
}

std::string DescribeStringBlock(const GameResource& block) {
  std::string out;
  // Blocks are read in place as 16-bit units; copy to an aligned buffer.
  std::vector<uint16_t> aligned((block.bytes.size() + 1) / 2);
  std::memcpy(aligned.data(), block.bytes.data(), block.bytes.size());
  const uint8_t* data = reinterpret_cast<const uint8_t*>(aligned.data());
  for (uint32_t index = 0; index < kStringsPerBlock; ++index) {
    StringBlockEntry entry;
    // Entries that fail to read or have no characters produce no line, so only real texts are
    // listed.
    if (!ReadStringBlockEntry(data, static_cast<uint32_t>(block.bytes.size()), index, &entry) ||
        entry.count == 0)
      continue;
    uint32_t id = (block.id - 1u) * kStringsPerBlock + index;
    out += std::to_string(id) + "\t" + OneLine(std::u16string_view(entry.text, entry.count)) + "\n";
  }
  return out;
}

std::string DescribeDialog(const GameResource& dialog) {
  // Copied into 8-byte-aligned memory before parsing, the same way RenderOptionsPage does.
  std::vector<uint64_t> aligned((dialog.bytes.size() + 7) / 8);
  std::memcpy(aligned.data(), dialog.bytes.data(), dialog.bytes.size());
  DialogTemplate parsed;
  if (!ParseDialogTemplate(reinterpret_cast<const uint8_t*>(aligned.data()),
                           static_cast<uint32_t>(dialog.bytes.size()), &parsed))
    return "not a dialog template\n";
  std::string out;
  out += "caption\t" + OneLine(parsed.caption) + "\n";
  out += "class\t" + OneLine(parsed.className) + "\n";
  out += "style\t" + Hex32(parsed.style) + "\n";
  out += "rect\t" + std::to_string(parsed.x) + " " + std::to_string(parsed.y) + " " +
         std::to_string(parsed.width) + " " + std::to_string(parsed.height) + "\n";
  out += "font\t" + std::to_string(parsed.fontPointSize) + " " + OneLine(parsed.fontFace) + "\n";
  for (const DialogItemTemplate& item : parsed.items) {
    // A control id of 0xFFFF is printed as -1. Text is quoted and escaped, and every field is
    // tab-separated, so a control stays on one line.
    out += "control\t" + (item.id == 0xFFFF ? std::string("-1") : std::to_string(item.id)) + "\t" +
           OneLine(item.className) + "\t\"" + OneLine(item.text) + "\"\t" + Hex32(item.style) +
           "\t" + std::to_string(item.x) + " " + std::to_string(item.y) + " " +
           std::to_string(item.width) + " " + std::to_string(item.height) + "\n";
  }
  return out;
}
