#pragma once
// SetupToolkit: the install operations on one target, the desktop (target 0)
// or the handheld behind a device connection (target 1). Every operation
// takes the same arguments for both: the desktop branch uses this machine's
// files, registry and shell, the device branch the device's through RAPI.
//
// The toolkit keeps the uninstall log of its target (sl_uninst.h). Once
// openjournal has read the existing log (a second install keeps the first's
// entries and adds only what is new), every change an uninstaller must undo
// is entered before it is made, and the log file is rewritten before the
// change: when that rewrite fails the change is not made and the operation
// fails, so the file on disk always covers what may exist. Operations that
// only record (deletevalonuninstall, and the folder and key walks that only
// log) mark the log dirty instead; finalize writes it.
//
// There is no rollback: an operation that fails returns false and leaves in
// place, and in the log, whatever it did before. Operations write at most one
// trace line ("setuplib: ...") and throw nothing.
//
// Progress goes to the callback as (kind, percent, path, value): file data
// being written (STATUS_INSTALLING) with the percent between the operation's
// first and last, the log being saved (STATUS_SAVINGUNINSTALL) and the end
// (STATUS_FINISHING). A toolkit is used by one thread at a time; the callback
// runs on that thread.

#include <cstdint>

#include "foundation/tl_string.h"
#include "platform/registry.h"
#include "setup/toolkit/rapi.h"
#include "setup/toolkit/sl_uninst.h"
#include "setup/toolkit/unzipper.h"

class SetupLib;

enum FolderKind : int32_t {
  FOLDER_ROOT = 0,          // "C:\" or the device's "\"
  FOLDER_PROGRAMFILES = 1,  // where programs go
  FOLDER_MAKER = 2,         // the program files folder + "\Qualen Software"
  FOLDER_PROGRAMS = 3,      // the menu's programs
  FOLDER_STARTUP = 4,       // programs started with the system
};

enum StatusKind : int32_t {
  STATUS_INSTALLING = 0,
  STATUS_CREATINGFOLDER = 1,
  STATUS_UPDATINGREGISTRY = 2,
  STATUS_SAVINGUNINSTALL = 3,
  STATUS_FINISHING = 4,
};

constexpr uint32_t kTargetDesktop = 0;
constexpr uint32_t kTargetDevice = 1;

// Files go out in pieces of this many bytes, with a report after each.
constexpr uint32_t kWritePiece = 32768;
// Files larger than this go to a handheld packed, when its helper answers.
constexpr uint32_t kLargestPlainTransfer = 5120;
inline constexpr char kHelperName[] = "zzrapi.dll";

using ProgressCallback = void (*)(int32_t kind, int32_t percent, const string& path, int32_t value);

// Whether a folder or key walk makes what it names or only logs it.
enum class Creation { Create, LogOnly };
// Whether a walk handles the path itself or only the folders (keys) above it.
enum class Including { Itself, AboveOnly };

class SetupToolkit {
 public:
  // owner may be null; connection is null for the desktop.
  SetupToolkit(SetupLib* owner, uint32_t target, RapiConnection* connection);
  ~SetupToolkit();
  SetupToolkit(const SetupToolkit&) = delete;
  SetupToolkit& operator=(const SetupToolkit&) = delete;

  uint32_t Target() const;
  RapiConnection* Connection() const;

  // Percent -1 in a report keeps the current percent.
  void SetProgressCallback(ProgressCallback callback, int32_t value);

  // A folder path, without a trailing backslash except for the roots; empty
  // for another kind, or when the target has no such folder. Cached, except
  // that an empty answer is asked again next time.
  string GetFolder(int32_t kind);
  // The payload folder whose builds fit the target: "native" for the
  // desktop; "arm", "mips", "shx", "ppc" or "unknown" for a device.
  string ProcessorKind();

  // --- The log (sl_uninst.h) ---
  // Makes the maker folder, reads any log there and starts logging; the
  // folders it had to make are entered and the file written at once. False
  // only when the folder cannot be made.
  bool openjournal(const string& product);
  // Rewrites the log file: a report of STATUS_SAVINGUNINSTALL, then the
  // whole text. False when it cannot be written.
  bool RewriteLog();
  bool LogIsOpen() const;
  bool LogIsDirty() const;
  const string& LogPath() const;
  const UninstallLog& Log() const;

  // --- Folders and registry ---
  bool createfolders(const string& path, Including including, Creation creation);
  bool createkeys(RegistryRoot root, const string& key, Including including, Creation creation);
  // Makes the key chain and writes the value, after logging both.
  bool setstring(RegistryRoot root, const string& key, const string& name, const string& text);
  // Records the value and its key chain for removal; writes nothing.
  void deletevalonuninstall(RegistryRoot root, const string& key, const string& name);
  // Records the language choice of product for removal; on a device also
  // copies the desktop's choice there.
  bool registerlanguage(const string& product);

  // --- Files ---
  // Writes count bytes to the destination. first -1: in one call, with no
  // reports; otherwise in kWritePiece pieces, reporting first, then after
  // each piece first + (last - first) * written / count.
  bool writefile(const string& destination, const void* data, uint32_t count, int32_t first,
                 int32_t last);
  // The archive entry (backslashes read as slashes, one leading one dropped)
  // to the destination, its folders and the file logged first.
  bool installfile(const string& destination, const ZIPFILE* archive, const string& entryName,
                   int32_t first, int32_t last);
  // A shortcut to target, replacing any file at its path.
  bool linkfile(const string& shortcut, const string& target);
  // Saves a dirty log, installs the uninstaller unless the one there answers
  // a version above 1, reports STATUS_FINISHING and registers the product.
  bool finalize(const ZIPFILE* archive, const string& entryName, int32_t unused, int32_t first,
                int32_t last);
  // Calls function of the library at path on the target with the extension
  // signature: input as UTF-16 with its terminator, output likewise. True
  // when the call was made and answered 0.
  bool Invoke(const string& path, const string& function, const string& input, string* output);

  // The version of the device's helper: asked once, 0 on the desktop and
  // after a failed expansion.
  int32_t HelperVersion();

 private:
  struct SetupToolkit_m_t;
  void Report(int32_t kind, int32_t percent, const string& path);
  bool LogChange(int32_t kind, const string& path, const string& value);
  bool LogLater(int32_t kind, const string& path, const string& value);
  bool Expand(const string& packed, const string& destination);

  SetupToolkit_m_t* m;
};

// The archive entry a toolkit's path names.
const ZIPENTRY* FindPayloadEntry(const ZIPFILE* archive, const string& entryName);
