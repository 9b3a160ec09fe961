// The device's files and folders, all inside its file system folder, with
// the handheld's names found without case.
#include <algorithm>
#include <cstring>

#include "device/internal/ce_device.h"

namespace {

// The store the simulated handheld reports: 32 MB, less what its files take.
constexpr uint64_t kStoreSize = 32u << 20;
// Copied by CeGetTempPath. It is six characters long, so it needs seven with its terminator.
constexpr char16_t kTempPath[] = u"\\Temp\\";
// Recorded when the device's object table hands back no handle for a new file or search.
constexpr uint32_t kErrorTooManyOpenFiles = 4;

// The record is zeroed first, so dwOID and every unused slot of cFileName stay 0. All three times
// get the last write time. The size is split into 32-bit halves: 0x100000010 gives high 1 and low
// 0x10. The name is copied without its final element.
void FillFindData(const FileFound& found, CE_FIND_DATA* data) {
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = found.attributes;
  data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime =
      ToFiletime(found.lastWriteTime);
  data->nFileSizeHigh = static_cast<uint32_t>(found.size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(found.size);
  std::copy(std::begin(found.name), std::end(found.name) - 1, data->cFileName);
}

// Finds the handle only as a File object. On a miss it records kErrorInvalidHandle and returns
// null, so callers simply return their own failure value.
FileHandle* FileOf(DeviceCall& call, CeHandle handle) {
  DeviceObject* object = FindObjectLocked(call.device, handle, DeviceObject::Kind::File);
  if (object) return &object->file;
  call.device.lastError = kErrorInvalidHandle;
  return nullptr;
}

// Sums file sizes under folder by searching folder + "\\*" and recursing into each directory
// entry. Anything nested deeper than 64 levels counts as 0 bytes. A folder whose search fails adds
// 0. Starting from "" makes the first pattern "\\*".
uint64_t BytesUnder(const FileRoot& root, const std::u16string& folder, int depth) {
  if (depth > 64) return 0;
  FileFound found;
  FileSearch* search = FindFirstFile(root, (folder + u"\\*").c_str(), &found);
  if (!search) return 0;
  uint64_t total = 0;
  do {
    if (found.attributes & kFileAttributeDirectory)
      total += BytesUnder(root, folder + u"\\" + found.name, depth + 1);
    else
      total += found.size;
  } while (FindNextFile(search, &found));
  CloseFileSearch(search);
  return total;
}

}  // namespace

// Opens through the root folder and registers the result as a File object. The handle returned is
// good until CeCloseHandle.
VORLAN_DEVICE_EXPORT CeHandle CeCreateFile(const char16_t* path, uint32_t access,
                                           uint32_t shareMode, void* security, uint32_t creation,
                                           uint32_t flagsAndAttributes, CeHandle templateFile) {
  (void)shareMode, (void)security, (void)templateFile;
  DeviceCall call;
  if (!call.Ready()) return kCeInvalidHandle;
  // Creation must be one of the five dispositions 1 to 5; anything else fails before the file
  // system is touched.
  if (!path || creation < 1 || creation > 5)
    return call.Fail(kErrorInvalidParameter, kCeInvalidHandle);
  bool reading = access & kCeGenericRead;
  bool writing = access & kCeGenericWrite;
  // Access with neither generic bit, such as 0, opens for reading.
  FileAccess mode = reading && writing ? FileAccess::ReadWrite
                    : writing          ? FileAccess::Write
                                       : FileAccess::Read;
  // Existence is checked before opening, because dispositions such as create always or open always
  // make the file.
  bool existed = GetFileAttributes(call.device.root, path) != kFileInvalidAttributes;
  FileHandle file = OpenFile(call.device.root, path, mode, static_cast<FileCreation>(creation));
  if (file == kInvalidFile) return call.Note(kCeInvalidHandle);
  // The open's own code is saved now, before SetFileAttributes or the object table can change it,
  // and is recorded on success below.
  uint32_t error = GetLastErrorCode();
  // The read-only attribute is applied only to a file this call created, never to one that was
  // already there.
  if (!existed && (flagsAndAttributes & kCeAttributeReadOnly))
    SetFileAttributes(call.device.root, path, kFileAttributeReadOnly);
  DeviceObject object;
  object.kind = DeviceObject::Kind::File;
  object.file = file;
  CeHandle handle = AddObjectLocked(call.device, object);
  // When no handle is available, the open file is closed so it is not left without an owner.
  if (handle == kCeInvalidHandle) {
    CloseFile(file);
    return call.Fail(kErrorTooManyOpenFiles, kCeInvalidHandle);
  }
  // Success still records the code from the open, so the caller's last error reflects what
  // OpenFile reported.
  return call.Fail(error, handle);
}

VORLAN_DEVICE_EXPORT int32_t CeReadFile(CeHandle handle, void* buffer, uint32_t count,
                                        uint32_t* done, void* overlapped) {
  (void)overlapped;
  DeviceCall call;
  // The byte count is zeroed before anything can fail, so a failing call always reports 0 bytes.
  if (done) *done = 0;
  if (!call.Ready()) return 0;
  FileHandle* file = FileOf(call, handle);
  return file ? call.Note(ReadFile(*file, buffer, count, done) ? 1 : 0) : 0;
}

VORLAN_DEVICE_EXPORT int32_t CeWriteFile(CeHandle handle, const void* data, uint32_t count,
                                         uint32_t* done, void* overlapped) {
  (void)overlapped;
  DeviceCall call;
  // As in CeReadFile, a failure of any kind leaves the count at 0.
  if (done) *done = 0;
  if (!call.Ready()) return 0;
  FileHandle* file = FileOf(call, handle);
  return file ? call.Note(WriteFile(*file, data, count, done) ? 1 : 0) : 0;
}

// Closes files and searches; registry keys have CeRegCloseKey.
VORLAN_DEVICE_EXPORT int32_t CeCloseHandle(CeHandle handle) {
  DeviceCall call;
  if (!FindObjectLocked(call.device, handle, DeviceObject::Kind::File) &&
      !FindObjectLocked(call.device, handle, DeviceObject::Kind::Search))
    return call.Fail(kErrorInvalidHandle, 0);
  return CloseObjectLocked(call.device, handle) ? 1 : 0;
}

VORLAN_DEVICE_EXPORT uint32_t CeSetFilePointer(CeHandle handle, int32_t distance,
                                               int32_t* distanceHigh, uint32_t origin) {
  DeviceCall call;
  if (!call.Ready()) return kCeInvalidFileSize;
  FileHandle* file = FileOf(call, handle);
  if (!file) return kCeInvalidFileSize;
  // Only origins 0 to 2 (begin, current, end) are accepted.
  if (origin > kCeFileEnd) return call.Fail(kErrorInvalidParameter, kCeInvalidFileSize);
  // With a high half the distance is 64 bits; without, the low half is signed.
  int64_t move = distance;
  if (distanceHigh) {
    // The high half goes through uint32_t first, so it is not sign-extended before the shift. High
    // 1 with distance 0 moves 0x100000000. High 0xFFFFFFFF with distance -16 moves -16.
    uint64_t high = static_cast<uint32_t>(*distanceHigh);
    move = static_cast<int64_t>(high << 32 | static_cast<uint32_t>(distance));
  }
  int64_t position = SeekFile(*file, move, static_cast<FileOrigin>(origin));
  if (position < 0) return call.Note(kCeInvalidFileSize);
  // The new position returns split in two. Position 0x100000020 returns 0x20 and writes 1 into
  // *distanceHigh.
  if (distanceHigh) *distanceHigh = static_cast<int32_t>(position >> 32);
  // Recording kErrorSuccess lets a caller tell a real low half of 0xFFFFFFFF from
  // kCeInvalidFileSize.
  return call.Fail(kErrorSuccess, static_cast<uint32_t>(position));
}

VORLAN_DEVICE_EXPORT int32_t CeSetEndOfFile(CeHandle handle) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  FileHandle* file = FileOf(call, handle);
  return file ? call.Note(SetEndOfFile(*file) ? 1 : 0) : 0;
}

VORLAN_DEVICE_EXPORT uint32_t CeGetFileSize(CeHandle handle, uint32_t* sizeHigh) {
  DeviceCall call;
  if (!call.Ready()) return kCeInvalidFileSize;
  FileHandle* file = FileOf(call, handle);
  if (!file) return kCeInvalidFileSize;
  int64_t size = GetFileSize(*file);
  if (size < 0) return call.Note(kCeInvalidFileSize);
  // As in CeSetFilePointer, the high half goes out separately. Clearing the error below separates
  // a low half of 0xFFFFFFFF from failure.
  if (sizeHigh) *sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
  return call.Fail(kErrorSuccess, static_cast<uint32_t>(size));
}

VORLAN_DEVICE_EXPORT int32_t CeGetFileTime(CeHandle handle, FILETIME* creation,
                                           FILETIME* lastAccess, FILETIME* lastWrite) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  FileHandle* file = FileOf(call, handle);
  FileTimes times{};
  // With no file, FileOf has already recorded the error. Only a failing GetFileTimes goes through
  // call.Note.
  if (!file || !GetFileTimes(*file, &times)) return file ? call.Note(0) : 0;
  if (creation) *creation = ToFiletime(times.creation);
  if (lastAccess) *lastAccess = ToFiletime(times.lastAccess);
  if (lastWrite) *lastWrite = ToFiletime(times.lastWrite);
  return 1;
}

VORLAN_DEVICE_EXPORT int32_t CeSetFileTime(CeHandle handle, const FILETIME* creation,
                                           const FILETIME* lastAccess, const FILETIME* lastWrite) {
  (void)creation;
  DeviceCall call;
  if (!call.Ready()) return 0;
  FileHandle* file = FileOf(call, handle);
  if (!file) return 0;
  // The creation time is ignored. Each missing pointer goes in as time 0.
  FileTimes times{0, lastAccess ? FromFiletime(*lastAccess) : 0,
                  lastWrite ? FromFiletime(*lastWrite) : 0};
  return call.Note(SetFileTimes(*file, times) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT uint32_t CeGetFileAttributes(const char16_t* path) {
  DeviceCall call;
  if (!call.Ready()) return kCeInvalidAttributes;
  if (!path) return call.Fail(kErrorInvalidParameter, kCeInvalidAttributes);
  return call.Note(GetFileAttributes(call.device.root, path));
}

VORLAN_DEVICE_EXPORT int32_t CeSetFileAttributes(const char16_t* path, uint32_t attributes) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!path) return call.Fail(kErrorInvalidParameter, 0);
  return call.Note(SetFileAttributes(call.device.root, path, attributes) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT int32_t CeCreateDirectory(const char16_t* path, void* security) {
  (void)security;
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!path) return call.Fail(kErrorInvalidParameter, 0);
  return call.Note(CreateFolder(call.device.root, path) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT int32_t CeRemoveDirectory(const char16_t* path) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!path) return call.Fail(kErrorInvalidParameter, 0);
  return call.Note(RemoveFolder(call.device.root, path) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT int32_t CeMoveFile(const char16_t* from, const char16_t* to) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!from || !to) return call.Fail(kErrorInvalidParameter, 0);
  return call.Note(MoveFile(call.device.root, from, to) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT int32_t CeCopyFile(const char16_t* from, const char16_t* to,
                                        int32_t failIfExists) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!from || !to) return call.Fail(kErrorInvalidParameter, 0);
  return call.Note(CopyFile(call.device.root, from, to, failIfExists != 0) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT int32_t CeDeleteFile(const char16_t* path) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!path) return call.Fail(kErrorInvalidParameter, 0);
  return call.Note(DeleteFile(call.device.root, path) ? 1 : 0);
}

VORLAN_DEVICE_EXPORT CeHandle CeFindFirstFile(const char16_t* pattern, CE_FIND_DATA* found) {
  DeviceCall call;
  if (!call.Ready()) return kCeInvalidHandle;
  if (!pattern || !found) return call.Fail(kErrorInvalidParameter, kCeInvalidHandle);
  FileFound first;
  FileSearch* search = FindFirstFile(call.device.root, pattern, &first);
  if (!search) return call.Note(kCeInvalidHandle);
  DeviceObject object;
  object.kind = DeviceObject::Kind::Search;
  object.search = search;
  CeHandle handle = AddObjectLocked(call.device, object);
  if (handle == kCeInvalidHandle) {
    CloseFileSearch(search);
    return call.Fail(kErrorTooManyOpenFiles, kCeInvalidHandle);
  }
  FillFindData(first, found);
  return call.Fail(kErrorSuccess, handle);
}

VORLAN_DEVICE_EXPORT int32_t CeFindNextFile(CeHandle handle, CE_FIND_DATA* found) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  DeviceObject* object = FindObjectLocked(call.device, handle, DeviceObject::Kind::Search);
  // A null output record is reported as kErrorInvalidHandle, just like an unknown handle.
  if (!object || !found) return call.Fail(kErrorInvalidHandle, 0);
  FileFound next;
  // Running out of entries returns 0, but the search object stays registered until CeFindClose or
  // CeCloseHandle.
  if (!FindNextFile(object->search, &next)) return call.Note(0);
  FillFindData(next, found);
  return 1;
}

VORLAN_DEVICE_EXPORT int32_t CeFindClose(CeHandle handle) {
  DeviceCall call;
  if (!FindObjectLocked(call.device, handle, DeviceObject::Kind::Search))
    return call.Fail(kErrorInvalidHandle, 0);
  return CloseObjectLocked(call.device, handle) ? 1 : 0;
}

// Every entry at once, in one block the caller frees with CeRapiFreeBuffer.
// A pattern that matches nothing gives none and succeeds.
VORLAN_DEVICE_EXPORT int32_t CeFindAllFiles(const char16_t* pattern, uint32_t flags,
                                            uint32_t* foundCount, CE_FIND_DATA** found) {
  // Both outputs are cleared before any check, so every failure leaves a count of 0 and a null
  // list.
  DeviceCall call;
  if (foundCount) *foundCount = 0;
  if (found) *found = nullptr;
  if (!call.Ready()) return 0;
  if (!pattern || !foundCount || !found) return call.Fail(kErrorInvalidParameter, 0);
  std::vector<FileFound> entries;
  FileFound entry;
  FileSearch* search = FindFirstFile(call.device.root, pattern, &entry);
  // A search that finds nothing at all, with kErrorFileNotFound, counts as success with no
  // entries. Other failures go through call.Note.
  if (!search) return GetLastErrorCode() == kErrorFileNotFound ? 1 : call.Note(0);
  do {
    // With kCeFindFoldersOnly, only entries carrying the directory attribute are kept.
    if (!(flags & kCeFindFoldersOnly) || (entry.attributes & kFileAttributeDirectory))
      entries.push_back(entry);
  } while (FindNextFile(search, &entry));
  CloseFileSearch(search);
  // When every entry is filtered out, the call succeeds with a null list, and the caller has
  // nothing to free.
  if (entries.empty()) return 1;
  auto* list = static_cast<CE_FIND_DATA*>(
      AllocateLocalBlock(static_cast<uint32_t>(entries.size() * sizeof(CE_FIND_DATA))));
  if (!list) return call.Fail(kErrorNotEnoughMemory, 0);
  for (size_t k = 0; k < entries.size(); ++k) FillFindData(entries[k], &list[k]);
  *found = list;
  *foundCount = static_cast<uint32_t>(entries.size());
  return 1;
}

VORLAN_DEVICE_EXPORT int32_t CeGetStoreInformation(STORE_INFORMATION* store) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  if (!store) return call.Fail(kErrorInvalidParameter, 0);
  // The whole tree is walked again on every call.
  uint64_t used = BytesUnder(call.device.root, u"", 0);
  store->dwStoreSize = static_cast<uint32_t>(kStoreSize);
  // The free size is clamped at 0. 1 MiB used gives 33554432 − 1048576 = 32505856 bytes free.
  store->dwFreeSize = static_cast<uint32_t>(used >= kStoreSize ? 0 : kStoreSize - used);
  return 1;
}

// The length of the path without its terminator, or the room it needs with
// it when the room given is too small.
VORLAN_DEVICE_EXPORT uint32_t CeGetTempPath(uint32_t room, char16_t* path) {
  DeviceCall call;
  if (!call.Ready()) return 0;
  uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(kTempPath));
  // With a null path or room of 6 or less, nothing is written and 7 is returned.
  if (!path || room <= length) return length + 1;
  // Room of 7 or more copies seven characters, terminator included, and returns 6.
  std::copy(kTempPath, kTempPath + length + 1, path);
  return length;
}
