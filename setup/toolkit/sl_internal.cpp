// The desktop and device branches of the setup library's primitives.
//
// Contents:
//   Paths       IsTargetPath
//   Registry    display names and the read, write, create and delete
//               primitives
//   Files       attributes, folders, moves, writing and reading whole files
//   Folders     where a target keeps its programs, menus and maker folder
#include "setup/toolkit/sl_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/clock.h"
#include "platform/crossing.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "setup/toolkit/sl_toolkit.h"

namespace {

// --- Paths -------------------------------------------------------------------------

bool IsNameCharacter(unsigned char c) {
  // Refuses control bytes below 0x20 and the listed characters. Bytes of 0x80 and above pass,
  // since c is unsigned.
  return c >= 0x20 && !std::strchr("<>:\"|?*/", c);
}

// Every step after the leading backslash: a name, never "." or "..".
bool SoundSteps(const char* text) {
  // "\\a\\..\\b" fails on "..". "\\a\\\\b" and "\\a\\" fail on an empty step. "\\" alone passes.
  if (text[0] != '\\') return false;
  if (text[1] == 0) return true;  // the root itself
  const char* step = text + 1;
  for (;;) {
    size_t length = 0;
    while (step[length] && step[length] != '\\') {
      if (!IsNameCharacter(static_cast<unsigned char>(step[length]))) return false;
      ++length;
    }
    if (length == 0) return false;
    if ((length == 1 && step[0] == '.') || (length == 2 && step[0] == '.' && step[1] == '.'))
      return false;
    if (!step[length]) return true;
    step += length + 1;
  }
}

std::u16string Wide(const string& text) {
  return std::u16string(text.Wide());
}

// --- Registry ----------------------------------------------------------------------------

struct RootName {
  RegistryRoot root;
  const char* name;
};
// Each prefix is four characters, so with its backslash it is five, which ParseKeyDisplayName
// relies on.
constexpr RootName kRootNames[] = {{RegistryRoot::LocalMachine, "HKLM"},
                                   {RegistryRoot::CurrentUser, "HKCU"},
                                   {RegistryRoot::ClassesRoot, "HKCR"}};

// A value outside the three roots yields kRegistryNoKey.
RegistryKey DesktopRoot(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return kRegistryClassesRoot;
    case RegistryRoot::CurrentUser:
      return kRegistryCurrentUser;
    case RegistryRoot::LocalMachine:
      return kRegistryLocalMachine;
  }
  return kRegistryNoKey;
}

CeKey DeviceRoot(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return kCeClassesRoot;
    case RegistryRoot::CurrentUser:
      return kCeCurrentUser;
    case RegistryRoot::LocalMachine:
      return kCeLocalMachine;
  }
  return 0;
}

// An open key of either target, closed with the object.
class OpenKey {
 public:
  // The connection picks the device or the desktop registry. Device calls succeed on 0, desktop
  // calls on kErrorSuccess.
  OpenKey(RapiConnection* connection, RegistryRoot root, const string& key)
      : connection_(connection) {
    if (connection_) {
      opened_ = CeRegOpenKeyEx(connection_, DeviceRoot(root), key.Wide(), 0, 0, &device_) == 0;
    } else {
      opened_ = OpenRegistryKey(DesktopRoot(root), key.Narrow(), &desktop_) == kErrorSuccess;
    }
  }
  // Closes only a key that was opened, using the same target's close.
  ~OpenKey() {
    if (!opened_) return;
    if (connection_)
      CeRegCloseKey(connection_, device_);
    else
      CloseRegistryKey(desktop_);
  }
  // Not copyable, so each opened key is closed exactly once.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  bool opened() const { return opened_; }

  bool Set(const string& name, RegistryValueType type, const void* data, uint32_t size) {
    if (!opened_) return false;
    if (connection_)
      return CeRegSetValueEx(connection_, device_, name.Wide(), 0, static_cast<uint32_t>(type),
                             static_cast<const uint8_t*>(data), size) == 0;
    return SetRegistryValue(desktop_, name.Wide(), type, data, size) == kErrorSuccess;
  }

  // size: the room on entry, the value's size on return.
  bool Query(const string& name, RegistryValueType* type, void* data, uint32_t* size) {
    if (!opened_) return false;
    if (connection_) {
      uint32_t deviceType = 0;
      bool read = CeRegQueryValueEx(connection_, device_, name.Wide(), nullptr, &deviceType,
                                    static_cast<uint8_t*>(data), size) == 0;
      *type = static_cast<RegistryValueType>(deviceType);
      return read;
    }
    return QueryRegistryValue(desktop_, name.Wide(), type, data, size) == kErrorSuccess;
  }

  // An unopened key is not empty, so DeleteEmptyRegistryKey leaves a missing key alone. The counts
  // start at 1 so that only reported zeros make a key empty.
  bool Empty() {
    if (!opened_) return false;
    if (connection_) {
      uint32_t subkeys = 1, values = 1;
      return CeRegQueryInfoKey(connection_, device_, nullptr, nullptr, nullptr, &subkeys, nullptr,
                               nullptr, &values, nullptr, nullptr, nullptr, nullptr) == 0 &&
             subkeys == 0 && values == 0;
    }
    RegistryKeyInfo info{};
    return QueryRegistryKeyInfo(desktop_, &info) == kErrorSuccess && info.subkeyCount == 0 &&
           info.valueCount == 0;
  }

  bool DeleteValue(const string& name) {
    if (!opened_) return false;
    if (connection_) return CeRegDeleteValue(connection_, device_, name.Wide()) == 0;
    return DeleteRegistryValue(desktop_, name.Wide()) == kErrorSuccess;
  }

 private:
  RapiConnection* connection_;
  bool opened_ = false;
  RegistryKey desktop_ = kRegistryNoKey;
  CeKey device_ = 0;
};

// --- Files -----------------------------------------------------------------------------

// Logs are a few kilobytes; a file this large is read no further.
constexpr uint32_t kLargestRead = 64u << 20;

}  // namespace

// --- Paths -------------------------------------------------------------------------

bool IsTargetPath(RapiConnection* connection, const string& path) {
  return connection ? IsDevicePath(path) : IsDesktopPath(path);
}

bool IsDesktopPath(const string& path) {
  const char* text = path.Narrow();
  // Only the C drive is accepted. "D:\\x" fails because its first character is not a backslash.
  if ((text[0] == 'C' || text[0] == 'c') && text[1] == ':') text += 2;
  // A second backslash at the start, as in "\\\\server", is refused.
  return text[0] == '\\' && text[1] != '\\' && SoundSteps(text);
}

bool IsDevicePath(const string& path) {
  const char* text = path.Narrow();
  return text[0] == '\\' && text[1] != '\\' && SoundSteps(text);
}

// --- Registry ----------------------------------------------------------------------------

string KeyDisplayName(RegistryRoot root, const string& key) {
  // "HKLM\\Software" for LocalMachine. A root missing from the table returns the key unchanged.
  for (const RootName& name : kRootNames)
    if (name.root == root) return string(name.name) + "\\" + key;
  return key;
}

bool ParseKeyDisplayName(const string& name, RegistryRoot* root, string* key) {
  // Needs at least one character after the five-character prefix. "hkcu\\Software\\X" gives
  // CurrentUser and "Software\\X", since the prefix match ignores case.
  if (name.Length() <= 5) return false;
  for (const RootName& known : kRootNames) {
    if (name.CompareNoCase((string(known.name) + "\\").Narrow(), 5) == 0) {
      *root = known.root;
      *key = name.Substring(5);
      return true;
    }
  }
  return false;
}

string ReadRegistryString(RapiConnection* connection, RegistryRoot root, const string& key,
                          const string& name) {
  OpenKey opened(connection, root, key);
  // 1024 bytes of room is 512 characters, and the 513th element keeps room for a terminator.
  char16_t text[513] = {};
  uint32_t size = 1024;
  RegistryValueType type = RegistryValueType::None;
  if (!opened.Query(name, &type, text, &size)) return string("");
  if (type != RegistryValueType::String && type != RegistryValueType::ExpandString)
    return string("");
  // The reported byte size, capped at 1024, places the terminator. 10 bytes put it at index 5.
  text[std::min<uint32_t>(size, 1024) / 2] = 0;
  return string(text);
}

bool WriteRegistryString(RapiConnection* connection, RegistryRoot root, const string& key,
                         const string& name, const string& text) {
  OpenKey opened(connection, root, key);
  std::u16string wide = Wide(text);
  // The size counts the terminator: "abc" is 8 bytes.
  return opened.Set(name, RegistryValueType::String, wide.c_str(),
                    static_cast<uint32_t>((wide.size() + 1) * sizeof(char16_t)));
}

bool WriteRegistryNumber(RapiConnection* connection, RegistryRoot root, const string& key,
                         const string& name, uint32_t value) {
  OpenKey opened(connection, root, key);
  uint8_t bytes[4];
  // Bytes go lowest first on any host: 0x01020304 is stored as 04 03 02 01.
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
  return opened.Set(name, RegistryValueType::Number, bytes, sizeof(bytes));
}

bool CreateRegistryKeyOn(RapiConnection* connection, RegistryRoot root, const string& key) {
  if (connection) {
    CeKey created = 0;
    uint32_t disposition = 0;
    char16_t noClass[1] = {0};
    if (CeRegCreateKeyEx(connection, DeviceRoot(root), key.Wide(), 0, noClass, 0, 0, nullptr,
                         &created, &disposition) != 0)
      return false;
    CeRegCloseKey(connection, created);
  } else {
    RegistryKey created;
    if (CreateRegistryKey(DesktopRoot(root), key.Narrow(), &created) != kErrorSuccess) return false;
    CloseRegistryKey(created);
  }
  // The new handle is closed at once, and success is confirmed by opening the key again.
  return RegistryKeyExists(connection, root, key);
}

bool RegistryKeyExists(RapiConnection* connection, RegistryRoot root, const string& key) {
  return OpenKey(connection, root, key).opened();
}

bool DeleteEmptyRegistryKey(RapiConnection* connection, RegistryRoot root, const string& key) {
  // The temporary OpenKey is destroyed at the end of this condition, so the key is closed before
  // it is deleted.
  if (!OpenKey(connection, root, key).Empty()) return false;
  return DeleteRegistryKeyOn(connection, root, key);
}

bool DeleteRegistryKeyOn(RapiConnection* connection, RegistryRoot root, const string& key) {
  if (connection) return CeRegDeleteKey(connection, DeviceRoot(root), key.Wide()) == 0;
  return DeleteRegistryKey(DesktopRoot(root), key.Narrow()) == kErrorSuccess;
}

bool DeleteRegistryValueOn(RapiConnection* connection, RegistryRoot root, const string& key,
                           const string& name) {
  return OpenKey(connection, root, key).DeleteValue(name);
}

// --- Files ------------------------------------------------------------------------------

uint32_t TargetFileAttributes(RapiConnection* connection, const string& path) {
  // Returns whatever the target reports, including its value for a missing file.
  if (connection) return CeGetFileAttributes(connection, path.Wide());
  return GetFileAttributes(path.Narrow());
}

bool TargetSetFileAttributes(RapiConnection* connection, const string& path, uint32_t attributes) {
  if (connection) return CeSetFileAttributes(connection, path.Wide(), attributes) != 0;
  return SetFileAttributes(path.Narrow(), attributes);
}

bool TargetCreateFolder(RapiConnection* connection, const string& path) {
  if (connection) return CeCreateDirectory(connection, path.Wide(), nullptr) != 0;
  return CreateFolder(path.Narrow());
}

bool TargetRemoveFolder(RapiConnection* connection, const string& path) {
  if (connection) return CeRemoveDirectory(connection, path.Wide()) != 0;
  return RemoveFolder(path.Narrow());
}

bool TargetDeleteFile(RapiConnection* connection, const string& path) {
  if (connection) return CeDeleteFile(connection, path.Wide()) != 0;
  return DeleteFile(path.Narrow());
}

bool TargetMoveFile(RapiConnection* connection, const string& from, const string& to) {
  if (connection) return CeMoveFile(connection, from.Wide(), to.Wide()) != 0;
  return MoveFile(from.Narrow(), to.Narrow());
}

bool OpenTargetFile(RapiConnection* connection, const string& path, TargetOpening opening,
                    TargetFile* file) {
  // The connection is stored so that the write, end and close calls pick the same target.
  file->connection = connection;
  if (connection) {
    uint32_t creation = opening == TargetOpening::CreateAlways ? kCeCreateAlways : 4;
    CeHandle handle =
        CeCreateFile(connection, path.Wide(), kCeGenericWrite, 0, nullptr, creation, 0, 0);
    if (handle == kCeInvalidHandle) return false;
    file->handle = static_cast<intptr_t>(handle);
    return true;
  }
  // For the desktop, any opening other than CreateAlways opens the file or creates it.
  FileHandle opened = OpenFile(path.Narrow(), FileAccess::Write,
                               opening == TargetOpening::CreateAlways ? FileCreation::CreateAlways
                                                                      : FileCreation::OpenAlways);
  if (opened == kInvalidFile) return false;
  file->handle = opened.descriptor;
  return true;
}

bool WriteTargetFile(TargetFile& file, const void* data, uint32_t count) {
  if (file.connection) {
    uint32_t done = 0;
    // On the device, a short write counts as failure. The desktop call is given no count to check.
    return CeWriteFile(file.connection, static_cast<CeHandle>(file.handle), data, count, &done,
                       nullptr) != 0 &&
           done == count;
  }
  return WriteFile(FileHandle{static_cast<int32_t>(file.handle)}, data, count, nullptr);
}

bool EndTargetFile(TargetFile& file) {
  if (file.connection) return CeSetEndOfFile(file.connection, static_cast<CeHandle>(file.handle));
  return SetEndOfFile(FileHandle{static_cast<int32_t>(file.handle)});
}

bool CloseTargetFile(TargetFile& file) {
  if (file.connection) return CeCloseHandle(file.connection, static_cast<CeHandle>(file.handle));
  return CloseFile(FileHandle{static_cast<int32_t>(file.handle)});
}

bool ReadTargetFile(RapiConnection* connection, const string& path, uint8_t** data,
                    uint32_t* size) {
  *data = nullptr;
  *size = 0;
  uint32_t length = 0;
  bool read = false;
  if (connection) {
    CeHandle file =
        CeCreateFile(connection, path.Wide(), kCeGenericRead, 0, nullptr, kCeOpenExisting, 0, 0);
    if (file == kCeInvalidHandle) return false;
    uint32_t high = 0;
    length = CeGetFileSize(connection, file, &high);
    read = length != kCeInvalidFileSize;
    // A device file with a high size word, or over kLargestRead, is read only to its first 64 MiB.
    if (high || length > kLargestRead) length = kLargestRead;
    // An empty file reads as success with a null buffer and a size of 0.
    if (read && length) {
      *data = static_cast<uint8_t*>(MEM_ALLOC(length, "*pcbData"));
      uint32_t done = 0;
      read = *data && CeReadFile(connection, file, *data, length, &done, nullptr) && done == length;
    }
    CeCloseHandle(connection, file);
  } else {
    FileHandle file = OpenFile(path.Narrow(), FileAccess::Read, FileCreation::OpenExisting);
    if (file == kInvalidFile) return false;
    int64_t bytes = GetFileSize(file);
    // A negative desktop size means failure. Larger sizes are capped like the device's.
    read = bytes >= 0;
    length = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(bytes, 0), kLargestRead));
    if (read && length) {
      *data = static_cast<uint8_t*>(MEM_ALLOC(length, "*pcbData"));
      uint32_t done = 0;
      read = *data && ReadFile(file, *data, length, &done) && done == length;
    }
    CloseFile(file);
  }
  // On any failure a buffer already allocated is freed, so the caller owns *data only after
  // success.
  if (!read) {
    if (*data) MEM_FREE(*data);
    *data = nullptr;
    return false;
  }
  *size = length;
  return true;
}

string TemporaryName(RapiConnection* connection, const string& near, const string& extension,
                     uint32_t attempt) {
  // Adding attempt to the tick count lets retries within one tick produce different names.
  int64_t number = static_cast<int64_t>(GetTickCount()) + attempt;
  if (connection) return sformat("\\This File Is Safe To Delete (#%ld)", number) + extension;
  string name = sformat("C:\\This File Is Safe To Delete (#%ld)", number) + extension;
  const char* text = near.Narrow();
  // A drive letter on near replaces the C. For example, near "D:\\x" gives "D:\\This File Is Safe
  // To Delete (#...)".
  if (text[0] && text[1] == ':') *name.At(0) = text[0];
  return name;
}

// --- Folders -----------------------------------------------------------------------------

namespace {

constexpr char kMakerFolderName[] = "\\Qualen Software";
constexpr char kDevicePostKey[] = "PMail\\Attachments";
constexpr char kDeviceTopValue[] = "TopDir";
constexpr char kDeviceProgramFiles[] = "\\Program Files";

// A folder value as the toolkit hands it out: without trailing backslashes,
// and only when it names a place on the target.
string SoundFolder(RapiConnection* connection, string folder) {
  // "\\Program Files\\\\" becomes "\\Program Files". A lone "\\" is kept, since the length must
  // stay above 1.
  while (folder.Length() > 1 && folder.Narrow()[folder.Length() - 1] == '\\')
    folder = folder.Substring(0, static_cast<int32_t>(folder.Length() - 1));
  // An empty value passes through. A value that is not a target path is traced and returned empty.
  if (folder.IsEmpty() || IsTargetPath(connection, folder)) return folder;
  DebugTrace("setuplib: the folder %s does not lie on the target\n", folder);
  return string("");
}

string DeviceSpecialFolder(RapiConnection* connection, int32_t id) {
  char16_t path[kCeMaxPath + 1] = {};
  if (!CeGetSpecialFolderPath(connection, id, kCeMaxPath, path)) return string("");
  // Terminated at kCeMaxPath whatever the device wrote.
  path[kCeMaxPath] = 0;
  return SoundFolder(connection, string(path));
}

}  // namespace

string FindTargetFolder(RapiConnection* connection, int32_t kind) {
  switch (kind) {
    case FOLDER_ROOT:
      return string(connection ? "\\" : "C:\\");
    case FOLDER_PROGRAMFILES:
      if (connection) {
        // TopDir names a folder below the device root. If it is missing or not a sound path, the
        // answer is "\\Program Files".
        string top = ReadRegistryString(connection, RegistryRoot::LocalMachine, kDevicePostKey,
                                        kDeviceTopValue);
        string folder = top.IsEmpty() ? string("") : SoundFolder(connection, string("\\") + top);
        return folder.IsEmpty() ? string(kDeviceProgramFiles) : folder;
      }
      // Called before each desktop read of the shell folder values.
      SeedShellFolders();
      return SoundFolder(nullptr, ReadRegistryString(nullptr, RegistryRoot::LocalMachine,
                                                     kDesktopVersionKey, kShellProgramFilesValue));
    case FOLDER_MAKER:
      // The maker folder is always placed inside the target's program files folder.
      return FindTargetFolder(connection, FOLDER_PROGRAMFILES) + kMakerFolderName;
    case FOLDER_PROGRAMS:
    case FOLDER_STARTUP:
      if (connection)
        return DeviceSpecialFolder(connection,
                                   kind == FOLDER_PROGRAMS ? kCeFolderPrograms : kCeFolderStartup);
      SeedShellFolders();
      return SoundFolder(
          nullptr,
          ReadRegistryString(nullptr, RegistryRoot::LocalMachine, kDesktopShellFoldersKey,
                             kind == FOLDER_PROGRAMS ? kShellProgramsValue : kShellStartupValue));
  }
  // An unknown kind gives an empty string.
  return string("");
}

// --- Calls through RAPI ----------------------------------------------------------------

uint8_t* MakeInvokeBlock(std::initializer_list<std::u16string> texts, uint32_t least,
                         uint32_t* size) {
  // Each text is counted with its terminator in UTF-16: {"ab","c"} gives 6 + 4 = 10 bytes.
  uint32_t bytes = 0;
  for (const std::u16string& text : texts) bytes += static_cast<uint32_t>(2 * (text.size() + 1));
  *size = bytes;
  auto* block = static_cast<uint8_t*>(AllocateLocalBlock(std::max(bytes, least)));
  if (!block) return nullptr;
  uint32_t at = 0;
  // Texts are packed back to back with their terminators. Any bytes past the packed length are
  // left as allocated.
  for (const std::u16string& text : texts) {
    std::memcpy(block + at, text.c_str(), 2 * (text.size() + 1));
    at += static_cast<uint32_t>(2 * (text.size() + 1));
  }
  return block;
}
