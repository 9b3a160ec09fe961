// Files and folders by the system's drive paths, on the host's file system.
//
// Contents:
//   Results, Drives, Paths     the drive table, and system paths parsed and
//                              translated to host paths
//   Operations on host files   the work behind each call, on a parsed path
//   Open files                 OpenFile ... CloseFile
//   Files and folders by path  attributes, delete, move, copy, folders
//   Finding files              FindFirstFile, FindNextFile
//   Drives                     SetDriveFolder, GetDriveFolder, TranslatePath

#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/trace.h"

// Holds a snapshot of every matching entry, taken and sorted when the search starts; next is the
// index of the entry FindNextFile hands out next, so later changes to the folder never show up in
// a search already running.
struct FileSearch {
  std::vector<FileFound> entries;
  size_t next = 0;
};

namespace {

// --- Results -----------------------------------------------------------------

bool Fail(uint32_t code) {
  // Records the code as the thread's last error and answers false, so a failing call can end with
  // a single return.
  SetLastErrorCode(code);
  return false;
}

bool Succeed() {
  // Clears the last error, because callers read it after a success too.
  SetLastErrorCode(kErrorSuccess);
  return true;
}

// --- Drives ------------------------------------------------------------------

struct Drives {
  // Guards folders; each read and each change of a drive's folder takes it.
  std::mutex lock;
  std::string folders[26];  // empty: the default
};

// Built on first use; the lock and the folder table live for the rest of the process.
Drives& DriveTable() {
  static Drives* drives = new Drives;  // never destroyed: files may be used at exit
  return *drives;
}

// The letter's case is folded first, so 'C' and 'c' both give 2; any character outside A-Z gives
// -1, which callers treat as no drive.
int DriveIndex(char letter) {
  char folded = FoldAsciiCase(letter);
  return folded >= 'a' && folded <= 'z' ? folded - 'a' : -1;
}

// A drive with no folder set uses the environment variable named by its capital letter (index 2
// reads the one ending in C) when that is set and not empty; otherwise it uses the user data
// folder plus "/drives/" and the small letter.
std::string DefaultDriveFolder(int index) {
  std::string variable = "VORLAN_DRIVE_";
  variable.push_back(static_cast<char>('A' + index));
  const char* named = std::getenv(variable.c_str());
  if (named && *named) return named;
  return GetUserDataFolder() + "/drives/" + static_cast<char>('a' + index);
}

// Trailing slashes are dropped so that joining names with "/" never doubles one, but a lone "/"
// stays: "/srv/c//" gives "/srv/c", "/" stays "/".
std::string DriveFolder(int index) {
  Drives& drives = DriveTable();
  std::lock_guard<std::mutex> guard(drives.lock);
  std::string folder =
      drives.folders[index].empty() ? DefaultDriveFolder(index) : drives.folders[index];
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// --- Roots ------------------------------------------------------------------
// The calls that take a FileRoot run the same code as the drive calls, with
// the root standing in for the drive's folder while they run on this thread.

thread_local const std::string* activeRoot = nullptr;

// Points activeRoot at the root's host folder for the lifetime of the scope and restores the
// earlier value afterwards, so scopes may nest. Because activeRoot is thread_local, other threads
// still see their drives. The root must outlive the scope, because only its address is kept.
class RootScope {
 public:
  explicit RootScope(const FileRoot& root) : previous_(activeRoot) {
    activeRoot = &root.hostFolder;
  }
  ~RootScope() { activeRoot = previous_; }
  RootScope(const RootScope&) = delete;
  RootScope& operator=(const RootScope&) = delete;

 private:
  const std::string* previous_;
};

// Trims a root's trailing slashes the way DriveFolder trims a drive's folder.
std::string RootFolder(const std::string& root) {
  std::string folder = root;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// When the path already exists, the answer is whether it is a folder. Otherwise each prefix ending
// before a slash is made in turn, then the whole path. For "/a/b" the search starts after the
// leading slash, making "/a" and then "/a/b". A prefix that already exists (EEXIST) does not stop
// the walk.
bool MakeFolders(const std::string& folder) {
  struct stat status;
  if (stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  for (size_t slash = 0; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    std::string prefix = folder.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// --- Paths -------------------------------------------------------------------

struct SystemPath {
  // With no drive letter in the path, drive C (index 2) is assumed.
  int drive = 2;                   // C
  std::vector<std::string> names;  // UTF-8, below the drive's root
};

// Both slash forms separate names, as they do in system paths.
bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Splits a system path into its drive and names, resolving "." and "..".
// The last name may hold * and ? when wildcards is set.
uint32_t ParsePath(const std::u16string& path, bool wildcards, SystemPath* parsed) {
  // Before the loop, position is moved past a "X:" drive prefix, if there is one.
  size_t position = 0;
  if (path.size() >= 2 && path[1] == u':') {
    // Under a root, a path may only name things below the root, so a drive letter is refused
    // instead of being ignored.
    if (activeRoot) return kErrorInvalidName;  // a root has no drives
    // A unit above 0x7F is refused before the narrowing cast, so that a wide character whose low
    // byte happens to be a letter is not read as a drive.
    if (path[0] > 0x7F || DriveIndex(static_cast<char>(path[0])) < 0) return kErrorInvalidName;
    parsed->drive = DriveIndex(static_cast<char>(path[0]));
    position = 2;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return kErrorInvalidName;  // another machine's share
  }
  std::vector<std::u16string> names;
  // The test is <= rather than < so that the text after the last separator is handled too; a
  // trailing separator only adds one empty name, which is skipped. For "C:\a\.\b\..\c. " the
  // result is drive 2 with the names "a" and "c".
  while (position <= path.size()) {
    size_t end = position;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::u16string name = path.substr(position, end - position);
    // A name is last only if no separator follows it. "a*\" therefore refuses its wildcard even in
    // a search, because "a*" is not the last name there.
    bool last = end >= path.size();
    position = end + 1;
    if (name.empty() || name == u".") continue;
    if (name == u"..") {
      // ".." at the top would climb out of the drive's folder, so it is refused instead of being
      // clamped at the root.
      if (names.empty()) return kErrorAccessDenied;  // above the drive's root
      names.pop_back();
      continue;
    }
    for (char16_t c : name) {
      bool wildcard = c == u'*' || c == u'?';
      if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' ||
          (wildcard && !(wildcards && last)))
        return kErrorInvalidName;
    }
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
    if (name.empty()) return kErrorInvalidName;
    names.push_back(name);
  }
  // Names become UTF-8 only after every check has passed, so a refused path leaves parsed->names
  // untouched.
  for (const std::u16string& name : names) parsed->names.push_back(Utf16ToUtf8(name));
  return kErrorSuccess;
}

// The entry of folder whose name equals name without case: the exact name
// when it exists, else the first such entry in byte order, else name itself.
std::string FindName(const std::string& folder, const std::string& name) {
  // The exact spelling is tried first with lstat, so a link counts as present even when its target
  // is missing, and no folder is scanned.
  std::string exact = folder + "/" + name;
  struct stat status;
  if (lstat(exact.c_str(), &status) == 0) return name;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return name;
  std::string best;
  while (dirent* entry = readdir(directory)) {
    std::string candidate = entry->d_name;
    // Picking the smallest match in byte order gives the same answer whichever order readdir
    // returns. With "Readme" and "README" both present, a request for "readme" gets "README".
    if (EqualWithoutAsciiCase(candidate, name) && (best.empty() || candidate < best))
      best = candidate;
  }
  closedir(directory);
  // With no match the caller's spelling is returned, so a file that is about to be created keeps
  // the name it was given.
  return best.empty() ? name : best;
}

// The host path of a parsed path. The last name is looked up without case
// only when resolveLast is set (a rename wants the spelling it was given).
std::string ParentOf(const std::string& host) {
  // "/a/b" gives "/a" and "/a" gives "/". The host paths passed in here are built with a slash, so
  // rfind finds one.
  size_t slash = host.rfind('/');
  return slash == 0 ? "/" : host.substr(0, slash);
}

// A link inside a drive's folder could lead out of it: the real location of
// the deepest part of host that exists must lie inside the drive's real
// folder. Something that exists but has no real location (a dangling link)
// is refused, as opening it could make a file wherever it points.
bool StaysInside(const std::string& drive, const std::string& host) {
  // The drive's own folder is resolved once, so that links in it or above it are allowed.
  char* root = realpath(drive.c_str(), nullptr);
  if (!root) return true;  // no folder yet: nothing inside it can lead out
  std::string realRoot = root;
  std::free(root);
  // When the drive is the host's root, every location lies inside it.
  if (realRoot == "/") return true;
  std::string probe = host;
  // The walk goes up from host until some ancestor resolves. Parts that do not exist yet cannot
  // hold a link, so the deepest existing part decides the answer.
  for (;;) {
    if (char* real = realpath(probe.c_str(), nullptr)) {
      std::string location = real;
      std::free(real);
      // The test compares against root plus "/", so a drive at "/data/c" does not accept
      // "/data/c2".
      return location == realRoot || location.compare(0, realRoot.size() + 1, realRoot + "/") == 0;
    }
    struct stat status;
    // The path is there (lstat sees it) but realpath could not resolve it, as with a dangling link
    // or a loop, so it is refused.
    if (lstat(probe.c_str(), &status) == 0) return false;
    // Once the probe has climbed back to the drive's folder without resolving, nothing inside the
    // drive exists yet.
    if (probe.size() <= drive.size()) return true;
    probe = ParentOf(probe);
  }
}

// The host path of a parsed path, or false when a link would lead out of the
// drive. The last name is looked up without case only when resolveLast is set
// (a rename wants the spelling it was given).
bool HostPath(const SystemPath& path, bool resolveLast, std::string* result) {
  // A root's folder is used as given, while a drive's folder is made on demand so that a new drive
  // can be used at once.
  std::string drive = activeRoot ? RootFolder(*activeRoot) : DriveFolder(path.drive);
  if (!activeRoot) MakeFolders(drive);
  std::string host = drive;
  for (size_t i = 0; i < path.names.size(); ++i) {
    bool last = i + 1 == path.names.size();
    // Each name is matched without case inside the path built so far, so case is resolved at every
    // level and not only at the end.
    host += "/" + (last && !resolveLast ? path.names[i] : FindName(host, path.names[i]));
  }
  if (!StaysInside(drive, host)) return false;
  *result = host;
  return true;
}

// Translates a caller's path; false with the last error set when refused.
bool Translate(const std::u16string& path, std::string* host, bool resolveLast = true,
               SystemPath* parsed = nullptr) {
  // parsed is optional; callers that also need the names (MoveAt, the folder calls) pass their own
  // record.
  SystemPath local;
  SystemPath& target = parsed ? *parsed : local;
  uint32_t error = ParsePath(path, false, &target);
  if (error != kErrorSuccess) return Fail(error);
  if (!HostPath(target, resolveLast, host)) return Fail(kErrorAccessDenied);
  return true;
}

bool FolderExists(const std::string& host) {
  struct stat status;
  return stat(host.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// --- Operations on host files ------------------------------------------------

// The reason for a failed host call on host.
uint32_t ErrorFor(int error, const std::string& host) {
  // errno is mapped onto the layer's error codes.
  switch (error) {
    case ENOENT:
      // A missing file is told apart from a missing folder on its way by checking whether the
      // parent folder exists.
      return FolderExists(ParentOf(host)) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOTEMPTY:
      return kErrorDirectoryNotEmpty;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EXDEV:
      return kErrorNotSameDevice;
    case ENAMETOOLONG:
      return kErrorInvalidName;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    default:
      return kErrorGeneralFailure;
  }
}

// File times count 100-nanosecond intervals from 1601; the host's from 1970.
constexpr int64_t kFileTimeEpochSeconds = 11644473600;

// For example, tv_sec 0 gives 11644473600 seconds after the earlier epoch, which is
// 116444736000000000 intervals. A time before that epoch becomes 0.
uint64_t FileTimeOf(const timespec& time) {
  int64_t seconds = time.tv_sec + kFileTimeEpochSeconds;
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(time.tv_nsec) / 100;
}

// This reverses FileTimeOf: whole seconds are taken back to the host's epoch, and the leftover
// intervals become nanoseconds, one interval being 100.
timespec TimeOfFileTime(uint64_t fileTime) {
  timespec time{};
  time.tv_sec =
      static_cast<time_t>(static_cast<int64_t>(fileTime / 10000000u) - kFileTimeEpochSeconds);
  time.tv_nsec = static_cast<long>(fileTime % 10000000u) * 100;
  return time;
}

// Only the owner's write bit counts, and a folder is never reported read-only.
bool IsReadOnly(const struct stat& status) {
  return !S_ISDIR(status.st_mode) && !(status.st_mode & S_IWUSR);
}

// Files ending in ".exe", in any case, are created executable (see OpenAt).
bool EndsWithExe(const std::string& host) {
  return EndsWithoutAsciiCase(host, ".exe");
}

// Only a negative descriptor is caught here. A closed descriptor shows up later as EBADF from the
// host call.
bool ValidHandle(FileHandle file, const char* operation) {
  if (file.descriptor >= 0) return true;
  WriteTrace((std::string(operation) + " called with an invalid file handle\n").c_str());
  SetLastErrorCode(kErrorInvalidHandle);
  return false;
}

FileHandle OpenAt(const std::u16string& path, FileAccess access, FileCreation creation) {
  std::string host;
  if (!Translate(path, &host)) return kInvalidFile;
  // Bit 1 of the access value asks for reading and bit 2 for writing; asking for neither is
  // refused.
  uint32_t accessBits = static_cast<uint32_t>(access);
  bool reading = accessBits & 1;
  bool writing = accessBits & 2;
  if (!reading && !writing) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidFile;
  }
  struct stat status;
  // existed is recorded before open so that afterwards CreateAlways and OpenAlways can report that
  // the file was already there.
  bool existed = stat(host.c_str(), &status) == 0;
  if (existed && S_ISDIR(status.st_mode)) {
    SetLastErrorCode(kErrorAccessDenied);
    return kInvalidFile;
  }
  bool truncating =
      creation == FileCreation::CreateAlways || creation == FileCreation::TruncateExisting;
  // The permission bits are checked here because a process of the superuser
  // would get past them.
  if (existed && (writing || truncating) && IsReadOnly(status)) {
    SetLastErrorCode(kErrorAccessDenied);
    return kInvalidFile;
  }
  int flags = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
  switch (creation) {
    case FileCreation::CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case FileCreation::CreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case FileCreation::OpenExisting:
      break;
    case FileCreation::OpenAlways:
      flags |= O_CREAT;
      break;
    case FileCreation::TruncateExisting:
      if (!writing) {
        SetLastErrorCode(kErrorInvalidParameter);
        return kInvalidFile;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastErrorCode(kErrorInvalidParameter);
      return kInvalidFile;
  }
  // The mode only matters when open creates the file. An existing file keeps its own permissions.
  mode_t mode = EndsWithExe(host) ? 0755 : 0644;
  int descriptor = open(host.c_str(), flags, mode);
  if (descriptor < 0) {
    int error = errno;
    // Only here does EEXIST, which comes from CreateNew, become kErrorFileExists; ErrorFor would
    // give kErrorAlreadyExists.
    SetLastErrorCode(error == EEXIST ? kErrorFileExists : ErrorFor(error, host));
    return kInvalidFile;
  }
  bool reportExisting =
      existed && (creation == FileCreation::CreateAlways || creation == FileCreation::OpenAlways);
  // The handle is good in both cases; kErrorAlreadyExists only tells the caller that CreateAlways
  // or OpenAlways found the file already there.
  SetLastErrorCode(reportExisting ? kErrorAlreadyExists : kErrorSuccess);
  return FileHandle{descriptor};
}

// The answer is exactly one value: directory, read-only or normal.
uint32_t AttributesAt(const std::u16string& path) {
  std::string host;
  if (!Translate(path, &host)) return kFileInvalidAttributes;
  struct stat status;
  if (stat(host.c_str(), &status) != 0) {
    SetLastErrorCode(ErrorFor(errno, host));
    return kFileInvalidAttributes;
  }
  SetLastErrorCode(kErrorSuccess);
  if (S_ISDIR(status.st_mode)) return kFileAttributeDirectory;
  return IsReadOnly(status) ? kFileAttributeReadOnly : kFileAttributeNormal;
}

bool SetAttributesAt(const std::u16string& path, uint32_t attributes) {
  std::string host;
  if (!Translate(path, &host)) return false;
  struct stat status;
  if (stat(host.c_str(), &status) != 0) return Fail(ErrorFor(errno, host));
  // Folders carry no read-only state here, so setting attributes on one succeeds and changes
  // nothing.
  if (S_ISDIR(status.st_mode)) return Succeed();
  mode_t mode = status.st_mode & 07777;
  // Making a file read-only clears all three write bits. Clearing it adds only the owner's write
  // bit, the one IsReadOnly looks at.
  if (attributes & kFileAttributeReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (chmod(host.c_str(), mode) != 0) return Fail(ErrorFor(errno, host));
  return Succeed();
}

bool DeleteAt(const std::u16string& path) {
  std::string host;
  if (!Translate(path, &host)) return false;
  struct stat status;
  // lstat is used so that a link is judged, and removed, as itself and not as its target.
  if (lstat(host.c_str(), &status) != 0) return Fail(ErrorFor(errno, host));
  if (S_ISDIR(status.st_mode) || IsReadOnly(status)) return Fail(kErrorAccessDenied);
  if (unlink(host.c_str()) != 0) return Fail(ErrorFor(errno, host));
  return Succeed();
}

// Copies the bytes and permissions of one host file to another.
bool CopyHostFile(const std::string& from, const std::string& to) {
  // The target is created owner-only (0600) and is given the source's permission bits only after
  // every byte has been written.
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Fail(ErrorFor(errno, from));
  struct stat status;
  if (fstat(source, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(source);
    return Fail(kErrorAccessDenied);
  }
  int target = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (target < 0) {
    uint32_t error = ErrorFor(errno, to);
    close(source);
    return Fail(error);
  }
  char buffer[65536];
  bool ok = true;
  uint32_t error = kErrorSuccess;
  for (;;) {
    ssize_t got = read(source, buffer, sizeof(buffer));
    // A read interrupted by a signal is retried; only a real error or end of file ends the loop.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) ok = false, error = ErrorFor(errno, from);
      break;
    }
    for (ssize_t written = 0; written < got;) {
      ssize_t put = write(target, buffer + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that makes no progress without setting errno is treated as a full disk.
        ok = false, error = put < 0 ? ErrorFor(errno, to) : kErrorDiskFull;
        break;
      }
      written += put;
    }
    if (!ok) break;
  }
  if (ok && fchmod(target, status.st_mode & 07777) != 0) ok = false, error = ErrorFor(errno, to);
  close(source);
  // close can report an error on a write that was delayed, so its result counts too, but only if
  // nothing failed before.
  if (close(target) != 0 && ok) ok = false, error = ErrorFor(errno, to);
  if (!ok) {
    // On any failure the partial target is removed, so the caller never finds half a copy.
    unlink(to.c_str());
    return Fail(error);
  }
  return true;
}

bool CopyAt(const std::u16string& from, const std::u16string& to, bool failIfExists) {
  std::string source, target;
  if (!Translate(from, &source) || !Translate(to, &target)) return false;
  struct stat status;
  if (stat(source.c_str(), &status) != 0) return Fail(ErrorFor(errno, source));
  if (S_ISDIR(status.st_mode)) return Fail(kErrorAccessDenied);
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) {
    // The same device and inode catch a copy onto itself, even when the two paths differ in case
    // or come through a link.
    if (existing.st_dev == status.st_dev && existing.st_ino == status.st_ino)
      return Fail(kErrorAccessDenied);  // onto itself
    // failIfExists is checked only after the self-copy test, so copying a file onto itself answers
    // access denied and not file exists.
    if (failIfExists) return Fail(kErrorFileExists);
    if (S_ISDIR(existing.st_mode) || IsReadOnly(existing)) return Fail(kErrorAccessDenied);
  }
  if (!CopyHostFile(source, target)) return false;
  return Succeed();
}

bool MoveAt(const std::u16string& from, const std::u16string& to) {
  std::string source, resolved, spelled;
  SystemPath parsedFrom, parsedTo;
  // Both paths are resolved without case: resolved finds an existing destination under any
  // spelling, while spelled (below) keeps the caller's spelling for the new name.
  if (!Translate(from, &source, true, &parsedFrom) || !Translate(to, &resolved, true, &parsedTo))
    return false;
  if (!HostPath(parsedTo, false, &spelled)) return Fail(kErrorAccessDenied);
  // A drive's root can be neither moved nor replaced.
  if (parsedFrom.names.empty() || parsedTo.names.empty()) return Fail(kErrorAccessDenied);
  struct stat status;
  if (lstat(source.c_str(), &status) != 0) return Fail(ErrorFor(errno, source));
  // A destination that exists under any spelling is refused, unless it is the
  // source itself getting a new spelling.
  struct stat existing;
  // Renaming "a.txt" to "A.TXT" passes this test: resolved finds "a.txt", which has the same inode
  // as the source, and the rename goes to the spelled "A.TXT".
  if (lstat(resolved.c_str(), &existing) == 0 &&
      !(existing.st_dev == status.st_dev && existing.st_ino == status.st_ino))
    return Fail(kErrorAlreadyExists);
  if (rename(source.c_str(), spelled.c_str()) == 0) return Succeed();
  int error = errno;
  // The copy-and-delete fallback is used only for a file on another host file system; a folder or
  // any other error fails here.
  if (error != EXDEV || S_ISDIR(status.st_mode)) return Fail(ErrorFor(error, spelled));
  // Another host file system: copy, then remove the original.
  if (!CopyHostFile(source, spelled)) return false;
  if (unlink(source.c_str()) != 0) {
    error = errno;
    // When the original cannot be removed, the new copy is removed, so the file is not left in two
    // places.
    unlink(spelled.c_str());
    return Fail(ErrorFor(error, source));
  }
  return Succeed();
}

bool FolderCreateAt(const std::u16string& path) {
  std::string host;
  SystemPath parsed;
  if (!Translate(path, &host, true, &parsed)) return false;
  // A drive's root always exists, so creating it answers already exists.
  if (parsed.names.empty()) return Fail(kErrorAlreadyExists);  // a drive's root
  if (mkdir(host.c_str(), 0755) != 0) return Fail(ErrorFor(errno, host));
  return Succeed();
}

bool FolderRemoveAt(const std::u16string& path) {
  std::string host;
  SystemPath parsed;
  if (!Translate(path, &host, true, &parsed)) return false;
  if (parsed.names.empty()) return Fail(kErrorAccessDenied);
  struct stat status;
  if (lstat(host.c_str(), &status) != 0) return Fail(ErrorFor(errno, host));
  // lstat means that a link to a folder counts as a non-folder and is never removed with rmdir.
  if (!S_ISDIR(status.st_mode)) return Fail(kErrorNotAFolder);
  if (rmdir(host.c_str()) != 0) return Fail(ErrorFor(errno, host));
  return Succeed();
}

// * matches any run of characters, ? any one; letters compare without case.
bool Matches(const char16_t* pattern, const char16_t* name) {
  // starPattern and starName record the last '*' seen, so a failed match can go back and let that
  // star take one more character.
  const char16_t* starPattern = nullptr;
  const char16_t* starName = nullptr;
  while (*name) {
    if (*pattern == u'*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == u'?' || (*pattern && FoldAsciiCase(*pattern) == FoldAsciiCase(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == u'*') ++pattern;
  return *pattern == 0;
}

FileSearch* FindFirstAt(const std::u16string& pattern, FileFound* found) {
  if (!found) {
    WriteTrace("FindFirstFile called without a record for the entry\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  SystemPath parsed;
  uint32_t error = ParsePath(pattern, true, &parsed);
  // A pattern such as "C:\" has no last name to match, so it finds nothing.
  if (error == kErrorSuccess && parsed.names.empty()) error = kErrorFileNotFound;
  if (error != kErrorSuccess) {
    SetLastErrorCode(error);
    return nullptr;
  }
  std::u16string wanted = Utf8ToUtf16(parsed.names.back());
  // resize(1) keeps only the '*'.
  if (wanted == u"*.*") wanted.resize(1);  // "*.*" means every name, as "*" does
  parsed.names.pop_back();
  std::string folder;
  // Only the folder part is resolved without case; the last name is matched against every entry by
  // Matches.
  if (!HostPath(parsed, true, &folder)) {
    SetLastErrorCode(kErrorAccessDenied);
    return nullptr;
  }
  DIR* directory = opendir(folder.c_str());
  if (!directory) {
    SetLastErrorCode(errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound
                                                         : ErrorFor(errno, folder));
    return nullptr;
  }
  auto* search = new FileSearch;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::u16string wide = Utf8ToUtf16(name);
    std::string narrow = Utf16ToWindows1252(wide);
    // Entries whose name would be 260 units or more in either form are skipped.
    if (wide.size() >= 260 || narrow.size() >= 260 || !Matches(wanted.c_str(), wide.c_str()))
      continue;
    // The record starts zeroed, which supplies the zero that ends each copied name.
    FileFound entryFound{};
    struct stat status;
    // stat follows links, and an entry it cannot read, such as a dangling link, is left out.
    if (stat((folder + "/" + name).c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      entryFound.attributes = kFileAttributeDirectory;
    } else {
      entryFound.attributes = IsReadOnly(status) ? kFileAttributeReadOnly : kFileAttributeNormal;
      entryFound.size = static_cast<uint64_t>(status.st_size);
    }
    entryFound.lastWriteTime = FileTimeOf(status.st_mtim);
    std::copy(wide.begin(), wide.end(), entryFound.name);
    std::copy(narrow.begin(), narrow.end(), entryFound.narrowName);
    search->entries.push_back(entryFound);
  }
  closedir(directory);
  if (search->entries.empty()) {
    delete search;
    SetLastErrorCode(kErrorFileNotFound);
    return nullptr;
  }
  // Sorting by UTF-16 units makes the order of the results independent of readdir.
  std::sort(search->entries.begin(), search->entries.end(),
            [](const FileFound& a, const FileFound& b) {
              return std::u16string(a.name) < std::u16string(b.name);
            });
  *found = search->entries[0];
  search->next = 1;
  SetLastErrorCode(kErrorSuccess);
  return search;
}

}  // namespace

std::string GetDesktopDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME is used only when it is an absolute path. Otherwise the home folder comes from
  // HOME or, failing that, from the password database; if both are missing, the result is
  // "/.local/share".
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  std::string base;
  if (home && *home) {
    base = home;
  } else if (const passwd* entry = getpwuid(getuid())) {
    base = entry->pw_dir;
  }
  return base + "/.local/share";
}

std::string GetUserDataFolder() {
  return GetDesktopDataFolder() + "/vorlan";
}

// --- Open files --------------------------------------------------------------

FileHandle OpenFile(const char* path, FileAccess access, FileCreation creation) {
  // A null path widens to the empty text, which parses as the root of drive C.
  return OpenAt(Widen(path), access, creation);
}

FileHandle OpenFile(const char16_t* path, FileAccess access, FileCreation creation) {
  return OpenAt(Widen(path), access, creation);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  // *done is updated after every chunk, so after a failure it still holds the bytes that were
  // read.
  if (done) *done = 0;
  if (!ValidHandle(file, "ReadFile")) return false;
  if (!buffer && count) return Fail(kErrorInvalidParameter);
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(file.descriptor, static_cast<char*>(buffer) + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(errno == EBADF ? kErrorInvalidHandle : ErrorFor(errno, ""));
    // End of file ends the loop with success and a short count.
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
    if (done) *done = total;
  }
  return Succeed();
}

bool WriteFile(FileHandle file, const void* data, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (!ValidHandle(file, "WriteFile")) return false;
  if (!data && count) return Fail(kErrorInvalidParameter);
  uint32_t total = 0;
  while (total < count) {
    ssize_t put = write(file.descriptor, static_cast<const char*>(data) + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Fail(errno == EBADF ? kErrorInvalidHandle : ErrorFor(errno, ""));
    // A write that accepts nothing is treated as a full disk.
    if (put == 0) return Fail(kErrorDiskFull);
    total += static_cast<uint32_t>(put);
    if (done) *done = total;
  }
  return Succeed();
}

int64_t SeekFile(FileHandle file, int64_t distance, FileOrigin origin) {
  if (!ValidHandle(file, "SeekFile")) return -1;
  // Any origin other than Begin or Current seeks from the end.
  int whence = origin == FileOrigin::Begin     ? SEEK_SET
               : origin == FileOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  off_t position = lseek(file.descriptor, static_cast<off_t>(distance), whence);
  if (position < 0) {
    SetLastErrorCode(errno == EBADF ? kErrorInvalidHandle : kErrorInvalidParameter);
    return -1;
  }
  SetLastErrorCode(kErrorSuccess);
  return static_cast<int64_t>(position);
}

int64_t GetFileSize(FileHandle file) {
  if (!ValidHandle(file, "GetFileSize")) return -1;
  struct stat status;
  if (fstat(file.descriptor, &status) != 0) {
    SetLastErrorCode(kErrorInvalidHandle);
    return -1;
  }
  SetLastErrorCode(kErrorSuccess);
  return static_cast<int64_t>(status.st_size);
}

bool CloseFile(FileHandle file) {
  if (!ValidHandle(file, "CloseFile")) return false;
  if (close(file.descriptor) != 0)
    return Fail(errno == EBADF ? kErrorInvalidHandle : kErrorGeneralFailure);
  return Succeed();
}

// --- Files and folders by path -----------------------------------------------

uint32_t GetFileAttributes(const char* path) {
  return AttributesAt(Widen(path));
}
uint32_t GetFileAttributes(const char16_t* path) {
  return AttributesAt(Widen(path));
}

bool SetFileAttributes(const char* path, uint32_t attributes) {
  return SetAttributesAt(Widen(path), attributes);
}
bool SetFileAttributes(const char16_t* path, uint32_t attributes) {
  return SetAttributesAt(Widen(path), attributes);
}

bool DeleteFile(const char* path) {
  return DeleteAt(Widen(path));
}
bool DeleteFile(const char16_t* path) {
  return DeleteAt(Widen(path));
}

bool MoveFile(const char* from, const char* to) {
  return MoveAt(Widen(from), Widen(to));
}
bool MoveFile(const char16_t* from, const char16_t* to) {
  return MoveAt(Widen(from), Widen(to));
}

bool CopyFile(const char* from, const char* to, bool failIfExists) {
  return CopyAt(Widen(from), Widen(to), failIfExists);
}
bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists) {
  return CopyAt(Widen(from), Widen(to), failIfExists);
}

bool CreateFolder(const char* path) {
  return FolderCreateAt(Widen(path));
}
bool CreateFolder(const char16_t* path) {
  return FolderCreateAt(Widen(path));
}

bool RemoveFolder(const char* path) {
  return FolderRemoveAt(Widen(path));
}
bool RemoveFolder(const char16_t* path) {
  return FolderRemoveAt(Widen(path));
}

// --- Finding files -----------------------------------------------------------

FileSearch* FindFirstFile(const char* pattern, FileFound* found) {
  return FindFirstAt(Widen(pattern), found);
}

FileSearch* FindFirstFile(const char16_t* pattern, FileFound* found) {
  return FindFirstAt(Widen(pattern), found);
}

bool FindNextFile(FileSearch* search, FileFound* found) {
  if (!search || !found) {
    WriteTrace("FindNextFile called without a search or a record\n");
    // A null search or record is traced and refused; it does not crash.
    return Fail(kErrorInvalidParameter);
  }
  // After the last entry, every further call fails with kErrorNoMoreFiles and leaves *found
  // unchanged.
  if (search->next >= search->entries.size()) return Fail(kErrorNoMoreFiles);
  *found = search->entries[search->next++];
  return Succeed();
}

void CloseFileSearch(FileSearch* search) {
  // The search owns its copied entries, and deleting a null search does nothing.
  delete search;
}

// --- Drives ------------------------------------------------------------------

bool SetDriveFolder(char letter, const char* hostFolder) {
  int index = DriveIndex(letter);
  if (index < 0) return Fail(kErrorInvalidParameter);
  Drives& drives = DriveTable();
  std::lock_guard<std::mutex> guard(drives.lock);
  // A null or empty folder puts the drive back on its default, as DriveFolder reads empty as
  // unset.
  drives.folders[index] = hostFolder ? hostFolder : "";
  return Succeed();
}

std::string GetDriveFolder(char letter) {
  int index = DriveIndex(letter);
  // A letter outside A-Z gives the empty string; a valid letter gives its default folder when none
  // is set.
  return index < 0 ? std::string() : DriveFolder(index);
}

bool TranslatePath(const char* path, std::string* hostPath) {
  if (!hostPath) return Fail(kErrorInvalidParameter);
  if (!Translate(Widen(path), hostPath)) return false;
  return Succeed();
}

bool TranslatePath(const char16_t* path, std::string* hostPath) {
  if (!hostPath) return Fail(kErrorInvalidParameter);
  if (!Translate(Widen(path), hostPath)) return false;
  return Succeed();
}

// --- Open files: length and times ------------------------------------------------

bool SetEndOfFile(FileHandle file) {
  if (!ValidHandle(file, "SetEndOfFile")) return false;
  // The file is cut, or grown, to the current position, which is read with a seek of zero from
  // Current.
  off_t position = lseek(file.descriptor, 0, SEEK_CUR);
  if (position < 0) return Fail(errno == EBADF ? kErrorInvalidHandle : kErrorInvalidParameter);
  if (ftruncate(file.descriptor, position) != 0)
    return Fail(errno == EBADF || errno == EINVAL ? kErrorAccessDenied : ErrorFor(errno, ""));
  return Succeed();
}

bool GetFileTimes(FileHandle file, FileTimes* times) {
  if (!ValidHandle(file, "GetFileTimes")) return false;
  if (!times) return Fail(kErrorInvalidParameter);
  struct stat status;
  if (fstat(file.descriptor, &status) != 0) return Fail(kErrorInvalidHandle);
  times->creation = FileTimeOf(status.st_ctim);
  times->lastAccess = FileTimeOf(status.st_atim);
  times->lastWrite = FileTimeOf(status.st_mtim);
  return Succeed();
}

bool SetFileTimes(FileHandle file, const FileTimes& times) {
  if (!ValidHandle(file, "SetFileTimes")) return false;
  timespec both[2];
  // A time of zero becomes UTIME_OMIT and leaves that time as it is. Element 0 is the access time
  // and element 1 the write time, the order futimens expects.
  both[0] = times.lastAccess ? TimeOfFileTime(times.lastAccess) : timespec{0, UTIME_OMIT};
  both[1] = times.lastWrite ? TimeOfFileTime(times.lastWrite) : timespec{0, UTIME_OMIT};
  if (futimens(file.descriptor, both) != 0) return Fail(ErrorFor(errno, ""));
  return Succeed();
}

// --- Files under a root folder ---------------------------------------------------

bool TranslatePath(const FileRoot& root, const char16_t* path, std::string* hostPath) {
  if (!hostPath) return Fail(kErrorInvalidParameter);
  // While the scope lasts, paths resolve under the root and drive letters are refused.
  RootScope scope(root);
  if (!Translate(Widen(path), hostPath)) return false;
  return Succeed();
}

FileHandle OpenFile(const FileRoot& root, const char16_t* path, FileAccess access,
                    FileCreation creation) {
  RootScope scope(root);
  return OpenAt(Widen(path), access, creation);
}

uint32_t GetFileAttributes(const FileRoot& root, const char16_t* path) {
  RootScope scope(root);
  return AttributesAt(Widen(path));
}

bool SetFileAttributes(const FileRoot& root, const char16_t* path, uint32_t attributes) {
  RootScope scope(root);
  return SetAttributesAt(Widen(path), attributes);
}

bool DeleteFile(const FileRoot& root, const char16_t* path) {
  RootScope scope(root);
  return DeleteAt(Widen(path));
}

bool MoveFile(const FileRoot& root, const char16_t* from, const char16_t* to) {
  RootScope scope(root);
  return MoveAt(Widen(from), Widen(to));
}

bool CopyFile(const FileRoot& root, const char16_t* from, const char16_t* to, bool failIfExists) {
  RootScope scope(root);
  return CopyAt(Widen(from), Widen(to), failIfExists);
}

bool CreateFolder(const FileRoot& root, const char16_t* path) {
  RootScope scope(root);
  return FolderCreateAt(Widen(path));
}

bool RemoveFolder(const FileRoot& root, const char16_t* path) {
  RootScope scope(root);
  return FolderRemoveAt(Widen(path));
}

FileSearch* FindFirstFile(const FileRoot& root, const char16_t* pattern, FileFound* found) {
  // The scope covers only the first call. The returned search already holds its entries, so
  // FindNextFile needs no root.
  RootScope scope(root);
  return FindFirstAt(Widen(pattern), found);
}
