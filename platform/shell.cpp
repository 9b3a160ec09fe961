// The desktop's shell folders and links, and the menu entries links under
// the Programs folder stand for.
//
// Contents:
//   Shell folders        SeedShellFolders
//   Link files           ParseShellLink, FormatShellLink, reading and writing
//   Menu entries         the desktop entry and icon of a link under Programs
//   Links                WriteShellLink, ReadShellLink, DeleteShellLink
//   Full-screen layout   InitFullScreenDialog, SetShellBars, recorded only

#include "platform/shell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/resource.h"

namespace fs = std::filesystem;

namespace {

bool Fail(uint32_t code) {
  SetLastErrorCode(code);
  return false;
}

// --- Shell folders -----------------------------------------------------------------

bool SeedValue(const char* keyPath, const char* name, const char* path) {
  RegistryKey key;
  if (CreateRegistryKey(kRegistryLocalMachine, keyPath, &key) != kErrorSuccess) return false;
  uint32_t size = 0;
  uint32_t found = QueryRegistryValue(key, name, nullptr, nullptr, &size);
  bool seeded = true;
  if (found == kErrorFileNotFound) {
    std::u16string text = Widen(path);
    seeded = SetRegistryValue(key, Widen(name).c_str(), RegistryValueType::String, text.c_str(),
                              static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))) ==
             kErrorSuccess;
  }
  CloseRegistryKey(key);
  return seeded;
}

// A string value of the desktop registry, empty when missing or not text.
std::u16string ReadShellValue(const char* keyPath, const char* name) {
  RegistryKey key;
  if (OpenRegistryKey(kRegistryLocalMachine, keyPath, &key) != kErrorSuccess) return u"";
  char16_t text[1024] = {};
  uint32_t size = sizeof(text) - sizeof(char16_t);
  RegistryValueType type;
  uint32_t result = QueryRegistryValue(key, Widen(name).c_str(), &type, text, &size);
  CloseRegistryKey(key);
  if (result != kErrorSuccess || type != RegistryValueType::String) return u"";
  return std::u16string(text);
}

// Makes a shell folder and the folders above it, as a desktop has them;
// only on drive C, where the shell keeps its folders.
void MakeFolderChain(const std::u16string& folder) {
  if (folder.size() < 3 || FoldAsciiCase(folder[0]) != u'c' || folder[1] != u':') return;
  for (size_t at = 0; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != u'\\') continue;
    std::u16string prefix = folder.substr(0, at);
    if (prefix.size() <= 2) continue;  // "", "C:"
    if (GetFileAttributes(prefix.c_str()) == kFileInvalidAttributes) CreateFolder(prefix.c_str());
  }
}

// --- Link files ----------------------------------------------------------------------

void PutUnits(std::string* bytes, const std::u16string& text) {
  for (char16_t unit : text) {
    bytes->push_back(static_cast<char>(unit & 0xFF));
    bytes->push_back(static_cast<char>(unit >> 8));
  }
}

bool GetUnits(const uint8_t* data, size_t count, std::u16string* text) {
  text->clear();
  for (size_t k = 0; k < count; ++k) {
    char16_t unit = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
    if (unit == 0) return false;
    text->push_back(unit);
  }
  return true;
}

// Links are a few hundred bytes; anything much larger is not one.
constexpr int64_t kLargestLinkFile = sizeof(ShellLinkHeader) + 4 * 65535;

bool ReadHostFile(const std::string& host, int64_t most, std::vector<uint8_t>* bytes) {
  std::ifstream in(host, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0 || size > most) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

bool ReadLinkAt(const std::u16string& linkPath, ShellLink* link) {
  FileHandle file = OpenFile(linkPath.c_str(), FileAccess::Read, FileCreation::OpenExisting);
  if (file == kInvalidFile) return false;
  int64_t size = GetFileSize(file);
  std::vector<uint8_t> bytes;
  bool read = size >= 0 && size <= kLargestLinkFile;
  if (read) {
    bytes.resize(static_cast<size_t>(size));
    uint32_t done = 0;
    read = ReadFile(file, bytes.data(), static_cast<uint32_t>(size), &done) && done == size;
  }
  CloseFile(file);
  if (!read || !ParseShellLink(bytes.data(), bytes.size(), link)) return Fail(kErrorInvalidData);
  return true;
}

// --- Menu entries ----------------------------------------------------------------------

constexpr char kEntryPrefix[] = "vorlan-";
constexpr char kEntryLinkKey[] = "X-Vorlan-Link=";
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256};

// A link's name as a menu shows it: without its ".lnk".
std::string WithoutLinkExtension(std::string name) {
  if (name.size() > 4 && EndsWithoutAsciiCase(name, ".lnk")) name.resize(name.size() - 4);
  return name;
}

// Where the link lies below the Programs folder, as host names joined by
// "/"; empty when it lies elsewhere.
std::string PlaceUnderPrograms(const std::string& linkHost) {
  std::u16string programs = ReadShellValue(kDesktopShellFoldersKey, kShellProgramsValue);
  std::string programsHost;
  if (programs.empty() || !TranslatePath(programs.c_str(), &programsHost)) return "";
  fs::path folder = fs::path(programsHost).lexically_normal();
  fs::path relative = fs::path(linkHost).lexically_normal().lexically_relative(folder);
  std::string place = relative.generic_string();
  if (place.empty() || place == "." || place.rfind("..", 0) == 0) return "";
  return place;
}

// The entry's base name: the place with its ".lnk" dropped, every character
// a desktop file name cannot hold made a "_" and every folder step a "-".
std::string EntryBaseName(const std::string& place) {
  std::string name = kEntryPrefix;
  for (char c : WithoutLinkExtension(place)) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    name += plain ? c : c == '/' ? '-' : '_';
  }
  return name;
}

// A string value of a desktop entry: backslashes, line breaks and tabs
// escaped, a leading space kept.
std::string EntryValue(std::string_view text) {
  std::string value;
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\r')
      value += "\\r";
    else if (c == '\t')
      value += "\\t";
    else if (c == ' ' && k == 0)
      value += "\\s";
    else
      value += c;
  }
  return value;
}

// The program as one quoted argument of an Exec line: inside the quotes a
// double quote, backquote, dollar and backslash take a backslash, and a
// percent sign is doubled since it would start a field code; the line as a
// whole is then escaped as any string value is.
std::string ExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EntryValue(quoted);
}

std::string Text(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

constexpr char kEntryFoldersKey[] = "X-Vorlan-Folders=";

std::string DesktopEntry(const std::string& name, const ShellLink& link,
                         const std::string& targetHost, const std::string& icon, bool game,
                         const std::string& linkHost, const std::vector<std::string>& made) {
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry += "Name=" + EntryValue(name) + "\n";
  if (!link.description.empty()) entry += "Comment=" + EntryValue(Text(link.description)) + "\n";
  entry += "Exec=" + ExecValue(targetHost) + "\n";
  entry += "Path=" + EntryValue(fs::path(targetHost).parent_path().string()) + "\n";
  if (!icon.empty()) entry += "Icon=" + EntryValue(icon) + "\n";
  entry += "Terminal=false\n";
  if (game) entry += "Categories=Game;\n";
  entry += kEntryLinkKey + EntryValue(linkHost) + "\n";
  if (!made.empty()) {
    entry += kEntryFoldersKey;
    for (const std::string& folder : made) entry += EntryValue(folder) + ";";
    entry += "\n";
  }
  return entry;
}

// Writes the file whole under another name first, so that a reader never
// sees half of it. The folders it had to make, below the desktop's data
// folder, are added to made.
bool WriteWhole(const fs::path& path, const std::string& bytes, std::vector<std::string>* made) {
  std::error_code error;
  fs::path base = GetDesktopDataFolder();
  fs::path relative = path.parent_path().lexically_relative(base);
  fs::create_directories(base, error);
  fs::path folder = base;
  for (const fs::path& step : relative) {
    folder /= step;
    std::string name = folder.lexically_relative(base).generic_string();
    if (fs::create_directory(folder, error) &&
        std::find(made->begin(), made->end(), name) == made->end())
      made->push_back(name);
  }
  fs::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
        !out.flush())
      return false;
  }
  fs::rename(temporary, path, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

fs::path IconPath(int size, const std::string& name) {
  std::string folder = std::to_string(size) + "x" + std::to_string(size);
  return fs::path(GetDesktopDataFolder()) / "icons" / "hicolor" / folder / "apps" / (name + ".png");
}

fs::path EntryPath(const std::string& name) {
  return fs::path(GetDesktopDataFolder()) / "applications" / (name + ".desktop");
}

struct IconImageBytes {
  int size;
  std::vector<uint8_t> png;
};

// The PNG images of the first icon group of the resources in the program at
// host; none when it has none.
std::vector<IconImageBytes> ProgramIcons(const std::string& host) {
  constexpr int64_t kLargestProgram = int64_t{1} << 30;
  std::vector<IconImageBytes> icons;
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(host, kLargestProgram, &bytes)) return icons;
  const uint8_t signature[4] = {0x56, 0x52, 0x45, 0x53};
  for (size_t at = 0; at + sizeof(signature) <= bytes.size() && icons.empty(); ++at) {
    const void* found = memmem(bytes.data() + at, bytes.size() - at, signature, sizeof(signature));
    if (!found) break;
    at = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes.data());
    // The same four bytes elsewhere (in code that checks for them, say) are
    // passed over quietly.
    uint32_t size = ResourceBlobSize(bytes.data() + at, bytes.size() - at);
    if (size == 0) continue;
    // The resources are read in place, which wants them aligned as a
    // program holds them.
    std::vector<uint64_t> aligned((size + 7) / 8);
    std::memcpy(aligned.data(), bytes.data() + at, size);
    ResourceModule module = RegisterResourceModule(
        "shell icon", reinterpret_cast<const uint8_t*>(aligned.data()), size, false);
    if (!module) continue;
    uint32_t count = CountResources(module);
    for (uint32_t index = 0; index < count && icons.empty(); ++index) {
      ResourceInfo info;
      if (!GetResourceInfo(module, index, &info) || !info.typeIsNumber ||
          info.typeNumber != kResourceTypeGroupIcon)
        continue;
      std::vector<IconImage> images;
      if (!ParseGroupIcon(LoadResourceData(info.handle), GetResourceSize(info.handle), &images))
        continue;
      for (const IconImage& image : images) {
        if (image.format != IconImageFormat::Png || image.width != image.height) continue;
        ResourceHandle handle = FindResourceInAnyLanguage(module, kResourceTypeIcon, image.imageId);
        const uint8_t* data = LoadResourceData(handle);
        uint32_t dataSize = GetResourceSize(handle);
        if (data && dataSize > 8 && std::memcmp(data, "\x89PNG", 4) == 0)
          icons.push_back({image.width, std::vector<uint8_t>(data, data + dataSize)});
      }
    }
    UnregisterResourceModule(module);
  }
  return icons;
}

// Writes the icons the program has at the sizes the icon theme has folders
// for; answers the icon's name, or empty when none was written.
std::string WriteIcons(const std::string& targetHost, const std::string& name,
                       std::vector<std::string>* made) {
  bool written = false;
  for (const IconImageBytes& icon : ProgramIcons(targetHost)) {
    bool themed = false;
    for (int size : kIconSizes) themed = themed || size == icon.size;
    if (themed &&
        WriteWhole(IconPath(icon.size, name), std::string(icon.png.begin(), icon.png.end()), made))
      written = true;
  }
  return written ? name : "";
}

// The value of a key of the entry's text, as it was written; empty when the
// entry has no such line.
std::string EntryLine(const std::string& text, const std::string& key) {
  size_t at = text.find("\n" + key);
  if (at == std::string::npos) return "";
  at += 1 + key.size();
  size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The folders an entry says were made for it, as written.
std::vector<std::string> MadeFolders(const std::string& entryText) {
  std::string folders = EntryLine(entryText, kEntryFoldersKey);
  std::vector<std::string> made;
  for (size_t at = 0; at < folders.size();) {
    size_t end = folders.find(';', at);
    if (end == std::string::npos) end = folders.size();
    if (end > at) made.push_back(folders.substr(at, end - at));
    at = end + 1;
  }
  return made;
}

void RemoveIcons(const std::string& name) {
  std::error_code error;
  for (int size : kIconSizes) fs::remove(IconPath(size, name), error);
}

bool WriteMenuEntry(const std::string& linkHost, const ShellLink& link) {
  std::string place = PlaceUnderPrograms(linkHost);
  if (place.empty()) return true;
  std::string name = EntryBaseName(place);
  std::string targetHost;
  if (!TranslatePath(link.target.c_str(), &targetHost)) return false;
  std::string shown = WithoutLinkExtension(fs::path(place).filename().string());
  std::string first = place.substr(0, place.find('/'));
  bool game = first.size() < place.size() && EqualWithoutAsciiCase(first, "Games");

  // A link written again keeps the folders its first entry made.
  std::vector<std::string> made;
  std::vector<uint8_t> old;
  if (ReadHostFile(EntryPath(name).string(), 1 << 20, &old))
    made = MadeFolders(std::string(old.begin(), old.end()));
  RemoveIcons(name);
  std::string icon = WriteIcons(targetHost, name, &made);
  std::string text = DesktopEntry(shown, link, targetHost, icon, game, linkHost, made);
  std::vector<std::string> entryMade;
  if (!WriteWhole(EntryPath(name), text, &entryMade)) return Fail(kErrorAccessDenied);
  if (!entryMade.empty()) {
    // The entry's own folder was made just now: it goes into the entry too.
    made.insert(made.end(), entryMade.begin(), entryMade.end());
    WriteWhole(EntryPath(name), DesktopEntry(shown, link, targetHost, icon, game, linkHost, made),
               &entryMade);
  }
  return true;
}

// Removes the entry of the link at linkHost, its icons, and the folders made
// for them once they are empty, when the entry there names this link.
void RemoveMenuEntry(const std::string& linkHost) {
  std::string place = PlaceUnderPrograms(linkHost);
  if (place.empty()) return;
  std::string name = EntryBaseName(place);
  fs::path entry = EntryPath(name);
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(entry.string(), 1 << 20, &bytes)) return;
  std::string text(bytes.begin(), bytes.end());
  if (EntryLine(text, kEntryLinkKey) != EntryValue(linkHost)) return;
  std::error_code error;
  fs::remove(entry, error);
  RemoveIcons(name);
  // Only names the shell itself makes are taken from the entry: a folder
  // never lies outside the data folder, and goes only when empty.
  std::vector<fs::path> made;
  for (const std::string& name : MadeFolders(text)) {
    fs::path folder = fs::path(name).lexically_normal();
    if (!folder.empty() && folder.is_relative() && *folder.begin() != "..")
      made.push_back(fs::path(GetDesktopDataFolder()) / folder);
  }
  std::sort(made.begin(), made.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  for (const fs::path& folder : made)
    if (fs::is_directory(folder, error) && fs::is_empty(folder, error)) fs::remove(folder, error);
}

}  // namespace

bool SeedShellFolders() {
  bool seeded = SeedValue(kDesktopVersionKey, kShellProgramFilesValue, kShellDefaultProgramFiles) &&
                SeedValue(kDesktopShellFoldersKey, kShellProgramsValue, kShellDefaultPrograms) &&
                SeedValue(kDesktopShellFoldersKey, kShellStartupValue, kShellDefaultStartup);
  for (const char* keyPath : {kDesktopUninstallKey, kDesktopUserSoftwareKey}) {
    RegistryKey key;
    RegistryKey root =
        keyPath == kDesktopUserSoftwareKey ? kRegistryCurrentUser : kRegistryLocalMachine;
    if (seeded && CreateRegistryKey(root, keyPath, &key) == kErrorSuccess)
      CloseRegistryKey(key);
    else
      seeded = false;
  }
  if (!seeded) return false;
  MakeFolderChain(ReadShellValue(kDesktopVersionKey, kShellProgramFilesValue));
  std::u16string programs = ReadShellValue(kDesktopShellFoldersKey, kShellProgramsValue);
  if (!programs.empty()) MakeFolderChain(programs + u"\\" + Widen(kShellGamesGroup));
  MakeFolderChain(ReadShellValue(kDesktopShellFoldersKey, kShellStartupValue));
  return true;
}

bool ParseShellLink(const uint8_t* data, size_t size, ShellLink* link) {
  if (!data || size < sizeof(ShellLinkHeader)) return false;
  ShellLinkHeader header;
  std::memcpy(&header, data, sizeof(header));
  if (header.signature != kShellLinkSignature || header.version != kShellLinkVersion ||
      header.targetLength == 0)
    return false;
  size_t units = size_t{header.targetLength} + header.descriptionLength;
  if (size != sizeof(header) + 2 * units) return false;
  const uint8_t* text = data + sizeof(header);
  ShellLink read;
  read.showCommand = header.showCommand;
  if (!GetUnits(text, header.targetLength, &read.target) ||
      !GetUnits(text + 2 * header.targetLength, header.descriptionLength, &read.description))
    return false;
  *link = std::move(read);
  return true;
}

bool FormatShellLink(const ShellLink& link, std::string* bytes) {
  if (link.target.empty() || link.target.size() > 0xFFFF || link.description.size() > 0xFFFF ||
      link.showCommand < 0 || link.showCommand > 0xFFFF)
    return false;
  ShellLinkHeader header{
      kShellLinkSignature, kShellLinkVersion, static_cast<uint16_t>(link.showCommand),
      static_cast<uint16_t>(link.target.size()), static_cast<uint16_t>(link.description.size())};
  bytes->assign(reinterpret_cast<const char*>(&header), sizeof(header));
  PutUnits(bytes, link.target);
  PutUnits(bytes, link.description);
  return true;
}

bool WriteShellLink(const char16_t* linkPath, const ShellLink& link) {
  std::string bytes, linkHost, targetHost;
  if (!FormatShellLink(link, &bytes) || link.target.find(u'\0') != std::u16string::npos)
    return Fail(kErrorInvalidParameter);
  if (!TranslatePath(link.target.c_str(), &targetHost) || !TranslatePath(linkPath, &linkHost))
    return false;
  FileHandle file = OpenFile(linkPath, FileAccess::Write, FileCreation::CreateAlways);
  if (file == kInvalidFile) return false;
  bool written = WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
  written = CloseFile(file) && written;
  if (!written) return false;
  SeedShellFolders();
  return WriteMenuEntry(linkHost, link);
}

bool WriteShellLink(const char* linkPath, const ShellLink& link) {
  return WriteShellLink(Widen(linkPath).c_str(), link);
}

bool ReadShellLink(const char16_t* linkPath, ShellLink* link) {
  return ReadLinkAt(linkPath, link);
}

bool ReadShellLink(const char* linkPath, ShellLink* link) {
  return ReadLinkAt(Widen(linkPath), link);
}

bool DeleteShellLink(const char16_t* linkPath) {
  std::string linkHost;
  if (!TranslatePath(linkPath, &linkHost)) return false;
  RemoveMenuEntry(linkHost);
  return DeleteFile(linkPath);
}

bool DeleteShellLink(const char* linkPath) {
  return DeleteShellLink(Widen(linkPath).c_str());
}

std::string GetShellLinkEntryName(const char16_t* linkPath) {
  std::string linkHost;
  if (!TranslatePath(linkPath, &linkHost)) return "";
  std::string place = PlaceUnderPrograms(linkHost);
  return place.empty() ? "" : EntryBaseName(place) + ".desktop";
}

// ---------------------------------------------------------------------------
// The full-screen layout, recorded.

namespace {

std::mutex layoutMutex;
std::map<uint64_t, ShellLayoutRecord> layoutRecords;

bool RecordLayout(WindowHandle window, uint32_t ShellLayoutRecord::*field, uint32_t flags) {
  if (!WindowExists(window)) return false;
  std::lock_guard<std::mutex> lock(layoutMutex);
  // Records of windows that are gone make way, so the table stays small.
  std::erase_if(layoutRecords,
                [](const auto& entry) { return !WindowExists(WindowHandle{entry.first}); });
  ShellLayoutRecord& record = layoutRecords[window.value];
  record.*field = flags;
  ++record.requests;
  return true;
}

}  // namespace

bool InitFullScreenDialog(WindowHandle dialog, uint32_t how) {
  return RecordLayout(dialog, &ShellLayoutRecord::dialogFlags, how);
}

bool SetShellBars(WindowHandle window, uint32_t bars) {
  return RecordLayout(window, &ShellLayoutRecord::bars, bars);
}

bool GetShellLayoutRecord(WindowHandle window, ShellLayoutRecord* record) {
  std::lock_guard<std::mutex> lock(layoutMutex);
  auto found = layoutRecords.find(window.value);
  if (!record || found == layoutRecords.end() || !WindowExists(window)) return false;
  *record = found->second;
  return true;
}
