// The uninstall log, its file, the registration and the uninstall itself.
//
// Contents:
//   The log            entries, the file's text, reading it back
//   The file           reading and writing it on the target
//   Registration       registerproduct, unregisterproduct, the command line
//   Uninstalling       movetotemp, hooks, uninstallfromlog
#include "setup/toolkit/sl_uninst.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/crossing.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/shell.h"
#include "setup/toolkit/sl_internal.h"
#include "setup/toolkit/sl_toolkit.h"

namespace {

// Indexed by the LogKind value, so the order here must stay deletedir, deletefile, deletekey,
// deleteval, apphook; LogText and ParseLogText both look keywords up by that index.
constexpr const char* kKeywords[] = {"deletedir", "deletefile", "deletekey", "deleteval",
                                     "apphook"};

// Written at the top of every log file. Each line begins with '#', which ParseLogText reads as a
// comment token and skips to the line's end.
constexpr const char* kHeader[] = {
    "#\n",
    "# This uninstall log is automatically generated during installation\n",
    "# and is used by the Qualen Software uninstaller for removing this\n",
    "# product from your machine.\n",
    "#\n",
    "# If this file is missing or damaged, Windows will be unable to\n",
    "# automatically uninstall this product.\n",
    "#\n",
};
// Length of the line of '#' written after the header; the parser skips it as a comment like the
// header lines.
constexpr uint32_t kRuleLength = 79;

// A double quote or line break would end a quoted token early when the log is read back. For
// example, the path a"b would be read as a, so such texts are kept out of the log.
bool Writable(const string& text) {
  const char* bytes = text.Narrow();
  return !std::strpbrk(bytes, "\"\r\n");
}

// --- Reading the text ----------------------------------------------------------------

class Tokens {
 public:
  // Splits the text into brace tokens, quoted tokens and bare words separated by blanks. It reads
  // only within length, so the text needs no terminator.
  Tokens(const char* text, uint32_t length) : text_(text), length_(length) {}

  // The next token; false at the end of the text or at a bare "(eof)".
  // quoted tells whether it was a quoted token.
  bool Next(std::string* token, bool* quoted = nullptr) {
    while (at_ < length_ && IsBlank(text_[at_])) ++at_;
    // The token is cleared before the end check, so a false answer always leaves it empty.
    token->clear();
    if (quoted) *quoted = false;
    if (at_ >= length_) return false;
    char c = text_[at_];
    // A brace is a token of its own only where a token begins; a bare word runs to the next blank,
    // so x{ stays one word.
    if (c == '{' || c == '}') {
      token->push_back(c);
      ++at_;
      return true;
    }
    // A quoted token ends at its closing quote or at a line break. An unclosed quote ends at the
    // break, and the break is then skipped as a blank on the next call.
    if (c == '"') {
      ++at_;
      while (at_ < length_ && text_[at_] != '"' && text_[at_] != '\r' && text_[at_] != '\n')
        token->push_back(text_[at_++]);
      if (at_ < length_ && text_[at_] == '"') ++at_;
      if (quoted) *quoted = true;
      return true;
    }
    while (at_ < length_ && !IsBlank(text_[at_])) token->push_back(text_[at_++]);
    // Only a bare (eof) ends the reading early. A quoted "(eof)" returns at the quoted branch and
    // is an ordinary token.
    return *token != "(eof)";
  }

  // Called after a token starting with '#': drops the rest of that line and the line breaks after
  // it.
  void SkipLine() {
    while (at_ < length_ && text_[at_] != '\r' && text_[at_] != '\n') ++at_;
    while (at_ < length_ && (text_[at_] == '\r' || text_[at_] == '\n')) ++at_;
  }

 private:
  static bool IsBlank(char c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }

  const char* text_;
  uint32_t length_;
  // The read position; it only moves forward.
  uint32_t at_ = 0;
};

// A path or value token: a brace standing alone is none.
bool NextField(Tokens& tokens, std::string* field) {
  // quoted lets a quoted "{" or "}" pass as a real path, while a bare brace here means the entry's
  // fields are missing.
  bool quoted = false;
  if (!tokens.Next(field, &quoted)) return false;
  return quoted || (*field != "{" && *field != "}");
}

// --- Uninstalling --------------------------------------------------------------------

bool Exists(RapiConnection* connection, const string& path) {
  // A path counts as present whenever its attributes can be read, whether it is a file or a
  // folder.
  return TargetFileAttributes(connection, path) != kNoAttributes;
}

// The part of the path's last step from its last ".", when it has one.
string Extension(const string& path) {
  // The dot counts only after the last backslash. For C:\x\f.txt that gives .txt; for C:\a.b\c the
  // dot (4) is before the backslash (6), so the answer is empty.
  int32_t step = path.FindLast('\\');
  int32_t dot = path.FindLast('.');
  return dot > step ? path.Substring(static_cast<uint32_t>(dot)) : string("");
}

// Calls a hook's function with the product's name; true when there is no
// hook or no such function, or when the hook agrees.
bool CallHook(RapiConnection* connection, const string& hook, const char* function,
              const string& product) {
  // No hook means nothing to ask, which counts as agreement.
  if (hook.IsEmpty()) return true;
  if (connection) {
    // On a device the hook runs through the uninstaller's ChainAppHook export, given the hook
    // path, the function name and the product as UTF-16.
    string uninstaller = FindTargetFolder(connection, FOLDER_MAKER) + "\\" + kUninstallerName;
    uint32_t size = 0;
    uint8_t* input =
        MakeInvokeBlock({hook.Wide(), string(function).Wide(), product.Wide()}, 0, &size);
    // When no input block can be built, the hook is not called and its consent is assumed.
    if (!input) return true;
    uint32_t outputSize = 0;
    uint8_t* output = nullptr;
    int32_t result = CeRapiInvoke(connection, uninstaller.Wide(), u"ChainAppHook", size, input,
                                  &outputSize, &output, nullptr, 0);
    // The output is not read. Only the kHookRefused answer stops the uninstall, so a failed call
    // lets it go on.
    FreeLocalBlock(output);
    return result != kHookRefused;
  }
  // On the desktop the hook library is loaded directly; a library that does not load counts as
  // agreement.
  DynamicModule* module = LoadModule(hook.Narrow());
  if (!module) return true;
  auto call = reinterpret_cast<UninstallHookFunction>(FindModuleFunction(module, function));
  // A missing function agrees; otherwise a nonzero answer means yes.
  bool answer = !call || call(product.Wide()) != 0;
  UnloadModule(module);
  return answer;
}

// The target's own structure, which no uninstall takes away even when it
// is empty and a log names it (an install logs the folders and keys it
// finds as well as those it makes): the root, the program files, programs
// and startup folders and every folder above them, the menu's Games group,
// and the registry's top-level keys.
class Standard {
 public:
  // For each place it keeps every prefix that ends at a backslash, plus the whole path. C:\Program
  // Files gives c: and c:\program files.
  explicit Standard(RapiConnection* connection) : connection_(connection) {
    string programs = FindTargetFolder(connection, FOLDER_PROGRAMS);
    // The Games group is listed only when the programs folder is known, so an empty programs
    // folder does not turn into the path \Games.
    string games = programs.IsEmpty() ? string("") : programs + "\\" + kShellGamesGroup;
    for (const string& place : {FindTargetFolder(connection, FOLDER_PROGRAMFILES), games,
                                FindTargetFolder(connection, FOLDER_STARTUP)}) {
      std::string folder = Folded(place);
      for (size_t at = 0; at <= folder.size(); ++at)
        if (at == folder.size() || folder[at] == '\\') folders_.push_back(folder.substr(0, at));
    }
  }

  bool HasFolder(const string& path) const {
    std::string folded = Folded(path);
    // The roots of both targets, and an empty path, are always kept.
    if (folded.empty() || folded == "c:" || folded == "c:\\" || folded == "\\") return true;
    for (const std::string& folder : folders_)
      if (folder == folded) return true;
    return false;
  }

  // A key without a backslash below its root, such as Software, is top-level and is never deleted.
  static bool HasKey(const string& key) { return key.Find('\\') < 0; }

 private:
  // Without case, with the desktop's drive written out.
  std::string Folded(const string& path) const {
    std::string text = path.Narrow();
    // On the desktop, \Windows becomes C:\windows, so it matches C:\Windows. Only ASCII letters
    // are folded.
    if (!connection_ && !text.empty() && text[0] == '\\') text = "C:" + text;
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  }

  RapiConnection* connection_;
  std::vector<std::string> folders_;
};

// Folders are left to deletedir entries. Read-only attributes are cleared first so the delete can
// succeed.
void RemoveFile(RapiConnection* connection, const string& path) {
  uint32_t attributes = TargetFileAttributes(connection, path);
  bool link = !connection && EndsWithoutAsciiCase(path.Narrow(), ".lnk");
  // A desktop shortcut that is gone as a file still has DeleteShellLink called for it.
  if (link && attributes == kNoAttributes) DeleteShellLink(path.Narrow());  // its menu entry
  if (attributes == kNoAttributes || (attributes & kFileAttributeDirectory)) return;
  TargetSetFileAttributes(connection, path, 0);
  if (link) {
    DeleteShellLink(path.Narrow());
  } else {
    TargetDeleteFile(connection, path);
  }
  // When the file is still there after the delete, it is moved to a temporary name in the root and
  // deleted under that name. If that delete also fails, the file stays in the root under the
  // temporary name.
  if (!Exists(connection, path)) return;
  // Something holds it: out of the way first, then gone as soon as it can
  // be. This desktop has no removal at the next restart, so both targets try
  // at once.
  string moved;
  if (movetotemp(connection, path, &moved)) TargetDeleteFile(connection, moved);
}

// An apphook entry undoes nothing here; uninstallfromlog handles hooks. A path that is not on this
// target is skipped.
void Undo(RapiConnection* connection, const Standard& standard, const LogEntry& entry) {
  RegistryRoot root;
  string key;
  switch (entry.kind) {
    case deletedir:
      if (IsTargetPath(connection, entry.path) && !standard.HasFolder(entry.path))
        TargetRemoveFolder(connection, entry.path);
      break;
    case deletefile:
      if (IsTargetPath(connection, entry.path)) RemoveFile(connection, entry.path);
      break;
    case deletekey:
      // The display name is split into root and key, for example HKCU\Software\Qualen\Vorlan.
      // Top-level keys are left alone.
      if (ParseKeyDisplayName(entry.path, &root, &key) && !Standard::HasKey(key))
        DeleteEmptyRegistryKey(connection, root, key);
      break;
    case deleteval:
      if (ParseKeyDisplayName(entry.path, &root, &key))
        DeleteRegistryValueOn(connection, root, key, entry.value);
      break;
  }
}

// A second pass over deletedir entries only, from last to first, so a child folder goes before its
// parent.
void RemoveFolders(RapiConnection* connection, const Standard& standard, const UninstallLog& log) {
  const cetl::list<LogEntry>& entries = log.Entries();
  for (auto entry = entries.end(); entry != entries.begin();) {
    --entry;
    if (entry->kind == deletedir) Undo(connection, standard, *entry);
  }
}

// True when the maker folder still holds the log of some product.
bool AnyLogLeft(RapiConnection* connection, const string& maker) {
  // Matches the LogFileName form for any product. Any match, the first found, counts as a log
  // left.
  string pattern = maker + "\\Uninstall Log for *.txt";
  if (connection) {
    CE_FIND_DATA found;
    CeHandle search = CeFindFirstFile(connection, pattern.Wide(), &found);
    if (search == kCeInvalidHandle) return false;
    CeFindClose(connection, search);
    return true;
  }
  FileFound found;
  FileSearch* search = FindFirstFile(pattern.Narrow(), &found);
  if (!search) return false;
  CloseFileSearch(search);
  return true;
}

}  // namespace

// --- The log ------------------------------------------------------------------------

bool UninstallLog::Add(int32_t kind, const string& path, const string& value) {
  // The entry is refused whole: nothing is appended and one trace line is written.
  if (!Writable(path) || !Writable(value)) {
    DebugTrace("setuplib: %s cannot be written in an uninstall log\n", path);
    return false;
  }
  entries_.push_back(LogEntry{kind, path, value});
  return true;
}

// A linear scan with exact comparison; C:\A and c:\a are different entries.
bool UninstallLog::Has(int32_t kind, const string& path) const {
  for (const LogEntry& entry : entries_)
    if (entry.kind == kind && entry.path == path) return true;
  return false;
}

bool UninstallLog::Has(int32_t kind, const string& path, const string& value) const {
  for (const LogEntry& entry : entries_)
    if (entry.kind == kind && entry.path == path && entry.value == value) return true;
  return false;
}

// Begins with a backslash so that the maker folder plus this name is a full path.
string LogFileName(const string& product) {
  return sformat("\\Uninstall Log for %s.txt", product);
}

string LogText(const UninstallLog& log) {
  string text;
  for (const char* line : kHeader) text += line;
  for (uint32_t k = 0; k < kRuleLength; ++k) text += '#';
  text += "\n\n";
  for (const LogEntry& entry : log.Entries()) {
    // Unknown kinds are skipped, which keeps the kKeywords index in range. Only deleteval writes a
    // second quoted field, its value name.
    if (entry.kind < deletedir || entry.kind > apphook) continue;
    const char* keyword = kKeywords[entry.kind];
    if (entry.kind == deleteval)
      text += sformat("%s { \"%s\" \"%s\" }\n", keyword, entry.path, entry.value);
    else
      text += sformat("%s { \"%s\" }\n", keyword, entry.path);
  }
  return text;
}

// The log is cleared first, and reading stops at the first unsound entry. The log then holds
// exactly the entries before the damage.
void ParseLogText(const char* text, uint32_t length, UninstallLog* log) {
  log->Clear();
  if (!text) return;
  Tokens tokens(text, length);
  std::string keyword, token, path, value;
  while (tokens.Next(&keyword)) {
    if (keyword[0] == '#') {
      tokens.SkipLine();
      continue;
    }
    // Every entry must be a keyword followed by a bare "{"; anything else ends the reading.
    if (!tokens.Next(&token) || token != "{") return;
    int32_t kind = -1;
    // Keywords match regardless of letter case, so DeleteFile is read as deletefile.
    for (int32_t k = deletedir; k <= apphook; ++k)
      if (EqualWithoutAsciiCase(keyword, kKeywords[k])) kind = k;
    if (kind < 0 || !NextField(tokens, &path)) return;
    value.clear();
    // deleteval is the only kind with a second field.
    if (kind == deleteval && !NextField(tokens, &value)) return;
    if (!tokens.Next(&token) || token != "}") return;
    // A bare field such as foo"bar gets this far but is refused by Add, and the reading ends
    // there.
    if (!log->Add(kind, string(path.c_str()), string(value.c_str()))) return;
  }
}

// --- The file ------------------------------------------------------------------------

bool ReadLogFile(RapiConnection* connection, const string& path, UninstallLog* log) {
  // True whenever the file could be read, even when the parse stopped early; false only for a file
  // that cannot be read.
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!ReadTargetFile(connection, path, &data, &size)) return false;
  ParseLogText(reinterpret_cast<const char*>(data), size, log);
  if (data) MEM_FREE(data);
  return true;
}

bool WriteLogFile(RapiConnection* connection, const string& path, const string& text) {
  // Clears the read-only attribute so a protected log can still be rewritten.
  TargetSetFileAttributes(connection, path, 0);
  TargetFile file;
  // The file is opened, or made, without truncation; EndTargetFile cuts it later at the end of the
  // new text.
  if (!OpenTargetFile(connection, path, TargetOpening::OpenAlways, &file)) return false;
  const char* bytes = text.Narrow();
  uint32_t length = text.Length();
  bool written = true;
  // Written in kWritePiece pieces, stopping at the first failure. For 70000 bytes the pieces are
  // 32768, 32768 and 4464.
  for (uint32_t at = 0; written && at < length; at += kWritePiece)
    written = WriteTargetFile(file, bytes + at, std::min(kWritePiece, length - at));
  // The file is cut only after every write has succeeded.
  written = written && EndTargetFile(file);
  // The file is closed even after a failure, and the result is false if either the writing or the
  // close failed.
  return CloseTargetFile(file) && written;
}

// --- Registration ---------------------------------------------------------------------

string UninstallCommand(const string& uninstallerPath, const string& product) {
  return sformat("rundll32 \"%s\",Uninstall %s", uninstallerPath, product);
}

bool ParseUninstallCommand(const string& command, string* library, string* function,
                           string* arguments) {
  std::string text = command.Narrow();
  // The program name must be followed by a space; a bare rundll32 fails.
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  size_t end = text.find(' ', at);
  if (end == std::string::npos) return false;
  std::string program = text.substr(at, end - at);
  if (!EqualWithoutAsciiCase(program, "rundll32") &&
      !EqualWithoutAsciiCase(program, "rundll32.exe"))
    return false;
  at = text.find_first_not_of(' ', end);
  if (at == std::string::npos) return false;
  std::string path;
  if (text[at] == '"') {
    end = text.find('"', at + 1);
    if (end == std::string::npos) return false;
    path = text.substr(at + 1, end - at - 1);
    at = end + 1;
  } else {
    end = text.find_first_of(", ", at);
    if (end == std::string::npos) return false;
    path = text.substr(at, end - at);
    at = end;
  }
  // The comma must follow the path directly, so an unquoted path with a space before its comma
  // fails.
  if (path.empty() || at >= text.size() || text[at] != ',') return false;
  ++at;
  end = text.find(' ', at);
  // The function name runs to the next space or to the end of the command.
  std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (name.empty()) return false;
  std::string rest;
  if (end != std::string::npos) {
    // Spaces before the arguments are dropped; everything after the first non-space is kept as it
    // is.
    size_t first = text.find_first_not_of(' ', end);
    if (first != std::string::npos) rest = text.substr(first);
  }
  *library = path.c_str();
  *function = name.c_str();
  *arguments = rest.c_str();
  return true;
}

namespace {

// The product's own subkey: Software\Apps\<product> on a device, the desktop's uninstall key
// otherwise.
string RegistrationKey(RapiConnection* connection, const string& product) {
  return string(connection ? kDeviceAppsKey : kDesktopUninstallKey) + "\\" + product;
}

// A backslash in the name would make the product name a deeper key path, so such names are
// refused.
bool ProductName(const string& product) {
  return !product.IsEmpty() && product.Find('\\') < 0 && Writable(product);
}

}  // namespace

// The key is made first. The writes then stop at the first failure, leaving the key and any
// earlier values in place.
bool registerproduct(RapiConnection* connection, const string& product) {
  if (!ProductName(product)) return false;
  string uninstaller = FindTargetFolder(connection, FOLDER_MAKER) + "\\" + kUninstallerName;
  string key = RegistrationKey(connection, product);
  constexpr RegistryRoot machine = RegistryRoot::LocalMachine;
  if (!CreateRegistryKeyOn(connection, machine, key)) return false;
  if (connection)
    return WriteRegistryString(connection, machine, key, "InstlDir", product) &&
           WriteRegistryString(connection, machine, key, "IsvFile", uninstaller) &&
           WriteRegistryNumber(connection, machine, key, "Instl", 1) &&
           WriteRegistryNumber(connection, machine, key, "InstlDirCnt", 0);
  return WriteRegistryString(nullptr, machine, key, "DisplayName", product) &&
         WriteRegistryString(nullptr, machine, key, "UninstallString",
                             UninstallCommand(uninstaller, product));
}

// Removes the product's whole registration key.
bool unregisterproduct(RapiConnection* connection, const string& product) {
  if (!ProductName(product)) return false;
  return DeleteRegistryKeyOn(connection, RegistryRoot::LocalMachine,
                             RegistrationKey(connection, product));
}

// --- Uninstalling -----------------------------------------------------------------------

bool movetotemp(RapiConnection* connection, const string& path, string* newPath) {
  *newPath = "";
  // The temporary name keeps the extension of the original file.
  string extension = Extension(path);
  // Two moves within one tick would want one name; the next numbers are
  // free as often as not.
  for (uint32_t attempt = 0; attempt < 16; ++attempt) {
    // Each attempt asks for a numbered name; a name already in use is skipped.
    string name = TemporaryName(connection, path, extension, attempt);
    if (Exists(connection, name)) continue;
    TargetSetFileAttributes(connection, path, 0);
    if (TargetMoveFile(connection, path, name)) {
      *newPath = name;
      return true;
    }
    // When the source is still there and the new name is free, the failure was not a name clash,
    // so trying more numbers would not help.
    if (Exists(connection, path) && !Exists(connection, name)) return false;
  }
  return false;
}

bool uninstallfromlog(RapiConnection* connection, const string& product) {
  string maker = FindTargetFolder(connection, FOLDER_MAKER);
  string logPath = maker + LogFileName(product);
  UninstallLog log;
  // A missing or unreadable log fails the uninstall before anything is changed.
  if (!IsTargetPath(connection, logPath) || !ReadLogFile(connection, logPath, &log)) return false;

  string hook, hookHome;
  // Only the first apphook entry that can be moved to a temporary name becomes the hook; both hook
  // calls use that moved copy.
  for (const LogEntry& entry : log.Entries()) {
    if (entry.kind != apphook || !IsTargetPath(connection, entry.path)) continue;
    if (movetotemp(connection, entry.path, &hook)) {
      hookHome = entry.path;
      break;
    }
  }
  // The uninstall proceeds only if the begin hook agrees.
  if (!CallHook(connection, hook, kHookBegin, product)) {
    // Refused: the hook goes back where the log says it is, for next time.
    if (!hook.IsEmpty()) TargetMoveFile(connection, hook, hookHome);
    return false;
  }

  Standard standard(connection);
  const cetl::list<LogEntry>& entries = log.Entries();
  // Entries are undone from last to first. Since an install logs a folder before its contents,
  // files and values go before the folders and keys that hold them.
  for (auto entry = entries.end(); entry != entries.begin();) {
    --entry;
    Undo(connection, standard, *entry);
  }

  // The log is deleted only after its entries have been undone. Its read-only attribute is cleared
  // first.
  TargetSetFileAttributes(connection, logPath, 0);
  TargetDeleteFile(connection, logPath);
  // The answers of unregisterproduct and of the end hook are ignored; the uninstall already counts
  // as done.
  unregisterproduct(connection, product);
  CallHook(connection, hook, kHookEnd, product);
  if (!hook.IsEmpty()) TargetDeleteFile(connection, hook);

  // The uninstaller is the maker's, shared by its products: it stays while
  // another product's log is there, and goes with the last one, after which
  // the folders it kept from going are tried again.
  if (!AnyLogLeft(connection, maker)) {
    string uninstaller = maker + "\\" + kUninstallerName;
    TargetSetFileAttributes(connection, uninstaller, 0);
    TargetDeleteFile(connection, uninstaller);
    // The folders skipped earlier, such as the maker folder while it still held the log and
    // uninstaller, are tried once more.
    RemoveFolders(connection, standard, log);
  }
  return true;
}
