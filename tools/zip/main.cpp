// vorlan-zip: the setup's archive reader from the command line.
//
//   vorlan-zip list ARCHIVE         one entry a line: method, compressed size,
//                                   size, modified time, name
//   vorlan-zip extract ARCHIVE DIR  every entry into DIR, through the reader
//                                   and its own inflate
//
// ARCHIVE and DIR are host paths. Names that would leave DIR (by "..", a
// drive or a link) are refused before anything is written. A bad archive or
// a bad argument gets one line on standard error and exit status 2; a file
// that cannot be written, status 1.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "cetl/exception.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "setup/toolkit/unzipper.h"

namespace {

constexpr int kExitCannotWrite = 1;
constexpr int kExitInvalid = 2;
constexpr const char* kProgram = "vorlan-zip";
constexpr const char* kUsage = "usage: vorlan-zip list ARCHIVE | vorlan-zip extract ARCHIVE DIR";

int Refuse(const std::string& what, int status = kExitInvalid) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return status;
}

bool ReadArchive(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    *reason = path + ": no such file";
    return false;
  }
  uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > UINT32_MAX) {
    *reason = path + ": too large for an archive";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes->resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) {
    *reason = path + ": cannot be read";
    return false;
  }
  return true;
}

// Names are stored as bytes: UTF-8 when they are valid UTF-8, as the host's
// archivers write them, else the setup's 8-bit code page.
std::u16string EntryName(const ZIPENTRY& entry) {
  std::string bytes = entry.Narrow();
  std::u16string wide = Utf8ToUtf16(bytes);
  if (Utf16ToUtf8(wide) == bytes) return wide;
  return Windows1252ToUtf16(bytes);
}

std::string Printable(const ZIPENTRY& entry) {
  return Utf16ToUtf8(EntryName(entry));
}

std::string MethodName(uint16_t method) {
  if (method == kZipMethodStored) return "stored";
  if (method == kZipMethodDeflated) return "deflated";
  return "method-" + std::to_string(method);
}

int List(const ZIPFILE& zip) {
  for (const auto& [key, entry] : zip.Entries()) {
    const SYSTEMTIME& t = entry->modified;
    std::printf("%-9s %10u %10u %04u-%02u-%02u %02u:%02u:%02u %s\n",
                MethodName(entry->method).c_str(), entry->cbCompressed, entry->cbUncompressed,
                t.year, t.month, t.day, t.hour, t.minute, t.second, Printable(*entry).c_str());
  }
  return 0;
}

// Makes every folder of path below the root (all of it when the path is a
// folder's).
bool MakeFolders(const FileRoot& root, const std::u16string& path, bool whole) {
  size_t end = whole ? path.size() : path.find_last_of(u"/\\");
  if (end == std::u16string::npos) return true;
  for (size_t at = 0; at <= end; ++at) {
    if (at != end && path[at] != u'/' && path[at] != u'\\') continue;
    std::u16string folder = path.substr(0, at);
    if (folder.empty()) continue;
    uint32_t attributes = GetFileAttributes(root, folder.c_str());
    if (attributes != kFileInvalidAttributes && (attributes & kFileAttributeDirectory)) continue;
    if (!CreateFolder(root, folder.c_str())) return false;
  }
  return true;
}

bool WriteEntry(const FileRoot& root, const std::u16string& path, const ZIPENTRY& entry) {
  FileHandle file = OpenFile(root, path.c_str(), FileAccess::Write, FileCreation::CreateAlways);
  if (file == kInvalidFile) return false;
  bool written = WriteFile(file, entry.uncompressedData, entry.cbUncompressed, nullptr);
  return CloseFile(file) && written;
}

int Extract(const ZIPFILE& zip, const std::string& archive, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error))
    return Refuse("cannot make the folder " + folder, kExitCannotWrite);
  FileRoot root{std::filesystem::absolute(folder, error).string()};
  // Every name is checked before anything is written.
  for (const auto& [key, entry] : zip.Entries()) {
    std::string host;
    std::u16string name = EntryName(*entry);
    if (name.empty() || !TranslatePath(root, name.c_str(), &host))
      return Refuse(archive + ": the entry \"" + Printable(*entry) + "\" would leave " + folder);
  }
  for (const auto& [key, entry] : zip.Entries()) {
    std::u16string name = EntryName(*entry);
    bool isFolder = name.back() == u'/' || name.back() == u'\\';
    if (!MakeFolders(root, name, isFolder))
      return Refuse("cannot make the folders of " + Printable(*entry), kExitCannotWrite);
    if (isFolder) continue;
    entry->Extract();
    if (!WriteEntry(root, name, *entry))
      return Refuse("cannot write " + Printable(*entry), kExitCannotWrite);
    entry->Release();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Refuse(kUsage);
  std::string command = argv[1];
  bool listing = command == "list" && argc == 3;
  bool extracting = command == "extract" && argc == 4;
  if (!listing && !extracting) return Refuse(kUsage);

  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadArchive(argv[2], &bytes, &reason)) return Refuse(reason);
  try {
    ZIPFILE zip(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    return listing ? List(zip) : Extract(zip, argv[2], argv[3]);
  } catch (const cetl::exception& failure) {
    return Refuse(std::string(argv[2]) + ": " + failure.message().Narrow());
  }
}
