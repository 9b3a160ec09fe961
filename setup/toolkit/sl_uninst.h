#pragma once
// The uninstall log and the uninstall registration.
//
// Each toolkit keeps a log of everything its install created or claimed on
// its target: folders, files, registry keys and values, as commands that an
// uninstaller carries out from the last to the first. The log is a plain
// 8-bit text file, "Uninstall Log for <product>.txt" in the maker folder of
// the target: a fixed comment header, then one line per entry,
//
//   deletedir { "C:\Program Files\Vorlan" }
//   deleteval { "HKCU\Software\Qualen\Vorlan" "Settings" }
//
// A path can hold no double quote and no line break, so the log refuses
// entries whose texts have one. Reading is forgiving: a damaged log is read
// as far as it is sound, entry by entry, and only an entry whose closing
// brace was read counts.
//
// The registration names the uninstaller (uninstaller.dll in the maker
// folder): on the desktop an entry under HKLM
// "Software\Microsoft\Windows\CurrentVersion\Uninstall" whose
// "UninstallString" is rundll32 "<uninstaller>",Uninstall <product>; on a
// handheld an entry under HKLM "Software\Apps".
//
// uninstallfromlog undoes a log on its target: it removes a folder only when
// it is empty, a key only when it has neither subkeys nor values, and never
// touches a path outside the target, so what other programs keep in shared
// places (HKCU\Software, C:\Program Files) stays. An install logs the
// folders and keys it finds as well as those it makes, so the target's own
// structure is never taken away, empty or not: its root, its program files,
// programs and startup folders with every folder above them, the menu's
// Games group, and the registry's top-level keys.

#include <cstdint>

#include "cetl/list.h"
#include "foundation/tl_string.h"
#include "setup/toolkit/rapi.h"

// --- The log ------------------------------------------------------------------------

// Entry kinds, by the keywords of the file.
enum LogKind : int32_t { deletedir = 0, deletefile = 1, deletekey = 2, deleteval = 3, apphook = 4 };

struct LogEntry {
  int32_t kind = deletedir;
  string path;   // a folder or file path, or a key's display name
  string value;  // the value name of a deleteval entry; empty otherwise

  bool operator==(const LogEntry& other) const {
    return kind == other.kind && path == other.path && value == other.value;
  }
};

// The entries in the order they were added.
class UninstallLog {
 public:
  // Appends an entry; false, adding nothing, when a text holds a double
  // quote, a carriage return or a line feed.
  bool Add(int32_t kind, const string& path, const string& value = string(""));
  // Exact comparisons: letter case matters.
  bool Has(int32_t kind, const string& path) const;
  bool Has(int32_t kind, const string& path, const string& value) const;
  void Clear() { entries_.clear(); }

  const cetl::list<LogEntry>& Entries() const { return entries_; }
  uint32_t Count() const { return entries_.size(); }

 private:
  cetl::list<LogEntry> entries_;
};

// The file's name below the maker folder: "\Uninstall Log for %s.txt".
string LogFileName(const string& product);

// The whole file: the header, then one line per entry.
string LogText(const UninstallLog& log);

// Replaces the entries of log with those of the text, as far as it is sound.
void ParseLogText(const char* text, uint32_t length, UninstallLog* log);

// Reads and parses the log file at path of the target; false when the file
// cannot be read (a missing log).
bool ReadLogFile(RapiConnection* connection, const string& path, UninstallLog* log);

// Writes the log file in place: the text goes over the old bytes from the
// start and the file is then cut at its end. The new text always begins with
// the entries the file had (the log only grows), so a process killed halfway
// through leaves every old entry readable. Clears the read-only attribute
// first. False when it cannot be written whole.
bool WriteLogFile(RapiConnection* connection, const string& path, const string& text);

// --- Registration ---------------------------------------------------------------------

inline constexpr char kUninstallerName[] = "uninstaller.dll";
inline constexpr char kDeviceAppsKey[] = "Software\\Apps";

// The uninstall command of the desktop's registration.
string UninstallCommand(const string& uninstallerPath, const string& product);

// Splits a command of the form rundll32 "path",Export arguments (the path
// may stand without quotes when it has no comma or space). False for any
// other form.
bool ParseUninstallCommand(const string& command, string* library, string* function,
                           string* arguments);

// What rundll32 calls: the window and instance are unused here, the command
// line holds the arguments.
using RundllFunction = void (*)(uintptr_t window, uintptr_t instance, const char* commandLine,
                                int32_t show);

// Registers the product on the target (a connection: the device); false when
// the key or a value could not be written.
bool registerproduct(RapiConnection* connection, const string& product);
bool unregisterproduct(RapiConnection* connection, const string& product);

// --- Uninstalling -----------------------------------------------------------------------

// Moves the file at path to a name nothing uses in the target's root
// ("This File Is Safe To Delete (#n)" with the extension of path); the new
// name in *newPath, or false with it empty.
bool movetotemp(RapiConnection* connection, const string& path, string* newPath);

// The hook a log's apphook entry names is called with the product's name.
using UninstallHookFunction = uint8_t (*)(const char16_t* product);
inline constexpr char kHookBegin[] = "OnUninstallBegin";
inline constexpr char kHookEnd[] = "OnUninstallEnd";
// The uninstaller's export that runs a hook on the device; it answers this
// when the hook said no.
constexpr int32_t kHookRefused = 31;

// Undoes the product's log on its target: see above. When no other product's
// log is left in the maker folder, the uninstaller goes too and the log's
// folders are tried once more. False when the log cannot be read or a hook
// refuses.
bool uninstallfromlog(RapiConnection* connection, const string& product);
