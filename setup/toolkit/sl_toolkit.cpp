// The toolkit's operations on its target.
//
// Contents:
//   The record          the toolkit's data and progress reports
//   Folders             GetFolder, ProcessorKind
//   The log             openjournal, rewriting, entering a change
//   Folders and keys    createfolders, createkeys, setstring,
//                       deletevalonuninstall, registerlanguage
//   Files               writefile and the device's packed transfer,
//                       installfile, linkfile, finalize, Invoke
#include "setup/toolkit/sl_toolkit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zz.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/crossing.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/shell.h"
#include "setup/toolkit/sl_internal.h"

// --- The record ----------------------------------------------------------------------

struct SetupToolkit::SetupToolkit_m_t {
  SetupLib* owner = nullptr;
  uint32_t target = kTargetDesktop;
  RapiConnection* connection = nullptr;
  string folders[5];
  ProgressCallback callback = nullptr;
  int32_t callbackValue = 0;
  int32_t percent = 0;
  int32_t helperVersion = -1;
  string logProduct;
  string logPath;
  UninstallLog log;
  int32_t logActive = 0;
  uint8_t logOpen = 0;
  uint8_t logDirty = 0;
  string processor;  // ProcessorKind, once asked
};

namespace {

constexpr char kLanguageKey[] = "SOFTWARE\\Qualen\\NLS";
constexpr const char* kLanguagePrefixes[] = {"Lang-", "Opt-"};
constexpr char kVersionFunction[] = "GetUninstallVersion";
constexpr char kHelperVersionFunction[] = "GetZZRAPIVersion";
constexpr char16_t kExpandFunction[] = u"DecompressFile";
constexpr uint32_t kExpandInputSize = 1040;

struct ProcessorName {
  uint16_t architecture;
  const char* name;
};
constexpr ProcessorName kProcessors[] = {{kCeProcessorMips, "mips"},
                                         {kCeProcessorPowerPc, "ppc"},
                                         {kCeProcessorShx, "shx"},
                                         {kCeProcessorArm, "arm"}};

// The folders above a path, shallowest first: each prefix that ends before a
// backslash, but no empty one and no drive ("C:").
std::vector<string> FoldersAbove(const string& path) {
  std::vector<string> folders;
  const char* text = path.Narrow();
  for (uint32_t at = 0; text[at]; ++at) {
    if (text[at] != '\\' || at == 0) continue;
    if (at == 2 && text[1] == ':') continue;
    folders.push_back(path.Substring(0, static_cast<int32_t>(at)));
  }
  return folders;
}

std::vector<string> KeysAbove(const string& key) {
  std::vector<string> keys;
  const char* text = key.Narrow();
  for (uint32_t at = 0; text[at]; ++at)
    if (text[at] == '\\' && at > 0) keys.push_back(key.Substring(0, static_cast<int32_t>(at)));
  return keys;
}

// Whether the log lists the change already: a value by its key and name,
// anything else by its path.
bool Lists(const UninstallLog& log, int32_t kind, const string& path, const string& value) {
  return kind == deleteval ? log.Has(kind, path, value) : log.Has(kind, path);
}

// A decimal version from a helper's answer; 0 for none.
int32_t VersionOf(const string& text) {
  return static_cast<int32_t>(std::strtol(text.Narrow(), nullptr, 10));
}

// Text from the UTF-16 output block of a helper: up to its size or its
// terminator, whichever comes first.
string OutputText(const uint8_t* output, uint32_t size) {
  std::u16string text;
  for (uint32_t at = 0; output && at + 1 < size; at += 2) {
    char16_t unit = static_cast<char16_t>(output[at] | output[at + 1] << 8);
    if (!unit) break;
    text.push_back(unit);
  }
  return string(text.c_str());
}

}  // namespace

SetupToolkit::SetupToolkit(SetupLib* owner, uint32_t target, RapiConnection* connection)
    : m(MEM_NEW(SetupToolkit_m_t, "SetupToolkit_m_t")) {
  m->owner = owner;
  m->target = target;
  m->connection = connection;
}

SetupToolkit::~SetupToolkit() {
  MEM_DELETE(m);
}

uint32_t SetupToolkit::Target() const {
  return m->target;
}

RapiConnection* SetupToolkit::Connection() const {
  return m->connection;
}

void SetupToolkit::SetProgressCallback(ProgressCallback callback, int32_t value) {
  m->callback = callback;
  m->callbackValue = value;
}

void SetupToolkit::Report(int32_t kind, int32_t percent, const string& path) {
  if (percent != -1) m->percent = percent;
  if (m->callback) m->callback(kind, m->percent, path, m->callbackValue);
}

// --- Folders -------------------------------------------------------------------------

string SetupToolkit::GetFolder(int32_t kind) {
  if (kind < FOLDER_ROOT || kind > FOLDER_STARTUP) return string("");
  if (m->folders[kind].IsEmpty()) m->folders[kind] = FindTargetFolder(m->connection, kind);
  return m->folders[kind];
}

string SetupToolkit::ProcessorKind() {
  if (!m->connection) return string("native");
  if (m->processor.IsEmpty()) {
    SYSTEM_INFO info;
    std::memset(&info, 0xFE, sizeof(info));
    CeGetSystemInfo(m->connection, &info);
    m->processor = "unknown";
    for (const ProcessorName& processor : kProcessors)
      if (processor.architecture == info.wProcessorArchitecture) m->processor = processor.name;
  }
  return m->processor;
}

// --- The log ---------------------------------------------------------------------------

bool SetupToolkit::openjournal(const string& product) {
  string maker = GetFolder(FOLDER_MAKER);
  std::vector<string> missing;
  if (IsTargetPath(m->connection, maker)) {
    std::vector<string> chain = FoldersAbove(maker);
    chain.push_back(maker);
    for (const string& folder : chain)
      if (TargetFileAttributes(m->connection, folder) == kNoAttributes) missing.push_back(folder);
  }
  if (!createfolders(maker, Including::Itself, Creation::Create)) {
    DebugTrace("setuplib: openjournal failed to create %s\n", maker);
    return false;
  }
  m->logPath = maker + LogFileName(product);
  m->logProduct = product;
  m->logOpen = 1;
  m->log.Clear();
  ReadLogFile(m->connection, m->logPath, &m->log);
  ++m->logActive;

  // The folders made just now hold the log itself, so they could not be
  // entered before they were made; they are entered now, and the file is
  // written at once, so that the log covers them from here on.
  bool added = false;
  for (const string& folder : missing)
    if (!m->log.Has(deletedir, folder) && m->log.Add(deletedir, folder)) added = true;
  if (added && !WriteLogFile(m->connection, m->logPath, LogText(m->log))) m->logDirty = 1;
  return true;
}

bool SetupToolkit::RewriteLog() {
  if (!m->logOpen) return false;
  m->logDirty = 0;
  Report(STATUS_SAVINGUNINSTALL, -1, string(""));
  if (WriteLogFile(m->connection, m->logPath, LogText(m->log))) return true;
  // Written or not, the next rewrite tries again with everything.
  m->logDirty = 1;
  DebugTrace("setuplib: writefile failed to write %s\n", m->logPath);
  return false;
}

bool SetupToolkit::LogIsOpen() const {
  return m->logOpen != 0;
}

bool SetupToolkit::LogIsDirty() const {
  return m->logDirty != 0;
}

const string& SetupToolkit::LogPath() const {
  return m->logPath;
}

const UninstallLog& SetupToolkit::Log() const {
  return m->log;
}

// Enters a change that is about to be made and saves the log, while logging
// is active. False when the change must not be made: it cannot be entered,
// or the file would not cover it.
bool SetupToolkit::LogChange(int32_t kind, const string& path, const string& value) {
  if (m->logActive <= 0 || Lists(m->log, kind, path, value)) return true;
  return m->log.Add(kind, path, value) && RewriteLog();
}

// Enters something to undo that is not made here, while logging is active;
// the next rewrite saves it. False when it cannot be entered.
bool SetupToolkit::LogLater(int32_t kind, const string& path, const string& value) {
  if (m->logActive <= 0 || Lists(m->log, kind, path, value)) return true;
  if (!m->log.Add(kind, path, value)) return false;
  m->logDirty = 1;
  return true;
}

// --- Folders and keys ---------------------------------------------------------------------

bool SetupToolkit::createfolders(const string& path, Including including, Creation creation) {
  if (!IsTargetPath(m->connection, path)) {
    DebugTrace("setuplib: %s does not lie on the target\n", path);
    return false;
  }
  std::vector<string> folders = FoldersAbove(path);
  if (including == Including::Itself && path.Narrow()[path.Length() - 1] != '\\')
    folders.push_back(path);
  for (const string& folder : folders) {
    if (creation == Creation::LogOnly) {
      if (!LogLater(deletedir, folder, string(""))) return false;
      continue;
    }
    if (!LogChange(deletedir, folder, string(""))) return false;
    uint32_t attributes = TargetFileAttributes(m->connection, folder);
    // A file of that name is in the way, not the folder that was wanted.
    if (attributes != kNoAttributes && !(attributes & kFileAttributeDirectory)) return false;
    if (attributes != kNoAttributes) continue;
    if (!TargetCreateFolder(m->connection, folder)) return false;
  }
  return true;
}

bool SetupToolkit::createkeys(RegistryRoot root, const string& key, Including including,
                              Creation creation) {
  if (key.IsEmpty()) return false;
  std::vector<string> keys = KeysAbove(key);
  if (including == Including::Itself) keys.push_back(key);
  for (const string& each : keys) {
    string display = KeyDisplayName(root, each);
    if (creation == Creation::LogOnly) {
      if (!LogLater(deletekey, display, string(""))) return false;
      continue;
    }
    if (!LogChange(deletekey, display, string(""))) return false;
    if (!CreateRegistryKeyOn(m->connection, root, each)) return false;
  }
  return true;
}

bool SetupToolkit::setstring(RegistryRoot root, const string& key, const string& name,
                             const string& text) {
  if (!createkeys(root, key, Including::Itself, Creation::Create)) return false;
  if (!LogChange(deleteval, KeyDisplayName(root, key), name)) return false;
  return WriteRegistryString(m->connection, root, key, name, text);
}

void SetupToolkit::deletevalonuninstall(RegistryRoot root, const string& key, const string& name) {
  createkeys(root, key, Including::Itself, Creation::LogOnly);
  LogLater(deleteval, KeyDisplayName(root, key), name);
}

bool SetupToolkit::registerlanguage(const string& product) {
  for (const char* prefix : kLanguagePrefixes) {
    string name = string(prefix) + product;
    deletevalonuninstall(RegistryRoot::LocalMachine, kLanguageKey, name);
    if (!m->connection) continue;
    string chosen = ReadRegistryString(nullptr, RegistryRoot::LocalMachine, kLanguageKey, name);
    if (!setstring(RegistryRoot::LocalMachine, kLanguageKey, name, chosen)) return false;
  }
  return true;
}

// --- Files ---------------------------------------------------------------------------------

int32_t SetupToolkit::HelperVersion() {
  if (!m->connection) return 0;
  if (m->helperVersion == -1) {
    string output;
    bool made = Invoke(GetFolder(FOLDER_MAKER) + "\\" + kHelperName, kHelperVersionFunction,
                       string(""), &output);
    m->helperVersion = made ? VersionOf(output) : 0;
  }
  return m->helperVersion;
}

bool SetupToolkit::writefile(const string& destination, const void* data, uint32_t count,
                             int32_t first, int32_t last) {
  if (!IsTargetPath(m->connection, destination)) {
    DebugTrace("setuplib: %s does not lie on the target\n", destination);
    return false;
  }
  uint8_t* packed = nullptr;
  uint32_t packedSize = 0;
  if (m->connection && count > kLargestPlainTransfer && HelperVersion() > 0 &&
      !PackBlock(data, count, &packed, &packedSize)) {
    packed = nullptr;
  }
  string output = packed ? TemporaryName(m->connection, string(""), string(""), 0) : destination;
  const auto* bytes = static_cast<const uint8_t*>(packed ? packed : data);
  uint32_t total = packed ? packedSize : count;

  // A file in the way is cleared of its read-only attribute and taken away
  // first: a program or library that is running from it keeps its old bytes
  // rather than see them change under it.
  TargetSetFileAttributes(m->connection, output, 0);
  TargetDeleteFile(m->connection, output);
  TargetFile file;
  if (!OpenTargetFile(m->connection, output, TargetOpening::CreateAlways, &file)) {
    DebugTrace(m->connection ? "setuplib: rapi writefile failed to create %s\n"
                             : "setuplib: writefile failed to create %s\n",
               output);
    ReleaseBlock(packed);
    return false;
  }
  bool written = true;
  if (first == -1) {
    written = WriteTargetFile(file, bytes, total);
  } else {
    Report(STATUS_INSTALLING, first, destination);
    for (uint32_t done = 0; written && done < total;) {
      uint32_t piece = std::min(kWritePiece, total - done);
      written = WriteTargetFile(file, bytes + done, piece);
      if (!written) break;
      done += piece;
      int64_t percent = first + int64_t{last - first} * done / total;
      Report(STATUS_INSTALLING, static_cast<int32_t>(percent), destination);
    }
  }
  written = CloseTargetFile(file) && written;

  if (written && packed && !Expand(output, destination)) {
    // The helper failed: it is not asked again, and this file goes plainly.
    ReleaseBlock(packed);
    m->helperVersion = 0;
    return writefile(destination, data, count, first, last);
  }
  ReleaseBlock(packed);
  if (!written) DebugTrace("setuplib: writefile failed to write %s\n", destination);
  return written;
}

bool SetupToolkit::Expand(const string& packedPath, const string& destination) {
  // The helper's block holds two paths of the handheld's longest; longer
  // ones get a block of their own size rather than run past its end.
  uint32_t size = 0;
  uint8_t* input =
      MakeInvokeBlock({packedPath.Wide(), destination.Wide()}, kExpandInputSize, &size);
  if (!input) return false;
  string helper = GetFolder(FOLDER_MAKER) + "\\" + kHelperName;
  uint32_t outputSize = 0;
  uint8_t* output = nullptr;
  int32_t result = CeRapiInvoke(m->connection, helper.Wide(), kExpandFunction, size, input,
                                &outputSize, &output, nullptr, 0);
  FreeLocalBlock(output);
  return result == 0;
}

const ZIPENTRY* FindPayloadEntry(const ZIPFILE* archive, const string& entryName) {
  if (!archive) return nullptr;
  string name = entryName;
  name.ReplaceAll("\\", "/");
  if (name.Narrow()[0] == '/') name = name.Substring(1);
  ZIPENTRY* entry = archive->Find(name.Narrow());
  if (!entry) return nullptr;
  if (!entry->IsExtracted()) {
    try {
      entry->Extract();
    } catch (const cetl::exception&) {
      return nullptr;
    }
  }
  return entry;
}

bool SetupToolkit::installfile(const string& destination, const ZIPFILE* archive,
                               const string& entryName, int32_t first, int32_t last) {
  const ZIPENTRY* entry = FindPayloadEntry(archive, entryName);
  if (!entry) {
    DebugTrace("setuplib: installfile failed to find %s\n", entryName);
    SetLastErrorCode(kErrorFileNotFound);
    return false;
  }
  if (!createfolders(destination, Including::AboveOnly, Creation::Create)) return false;
  if (!LogChange(deletefile, destination, string(""))) return false;
  return writefile(destination, entry->uncompressedData, entry->cbUncompressed, first, last);
}

bool SetupToolkit::linkfile(const string& shortcut, const string& target) {
  if (!createfolders(shortcut, Including::AboveOnly, Creation::Create)) return false;
  if (!LogChange(deletefile, shortcut, string(""))) return false;
  // A read-only shortcut in the way is replaced like any other file.
  TargetSetFileAttributes(m->connection, shortcut, 0);
  TargetDeleteFile(m->connection, shortcut);
  bool made = false;
  if (m->connection) {
    std::u16string path = shortcut.Wide();
    std::u16string quoted = string(sformat("\"%s\"", target)).Wide();
    made = IsTargetPath(m->connection, target) &&
           CeSHCreateShortcut(m->connection, path.data(), quoted.data()) != 0;
  } else {
    ShellLink link;
    link.target = Widen(target.Narrow());
    link.showCommand = kShowNormal;
    link.description = link.target;
    made = IsTargetPath(nullptr, target) && WriteShellLink(shortcut.Narrow(), link);
  }
  if (!made) DebugTrace("setuplib: linkfile failed to create %s\n", shortcut);
  return made;
}

bool SetupToolkit::finalize(const ZIPFILE* archive, const string& entryName, int32_t unused,
                            int32_t first, int32_t last) {
  (void)unused;
  const ZIPENTRY* entry = FindPayloadEntry(archive, entryName);
  if (!entry) {
    DebugTrace("setuplib: could not find %s for finalize\n", entryName);
    SetLastErrorCode(kErrorFileNotFound);
    return false;
  }
  if (m->logDirty && !RewriteLog()) return false;

  string uninstaller = GetFolder(FOLDER_MAKER) + "\\" + kUninstallerName;
  string version;
  bool current =
      Invoke(uninstaller, kVersionFunction, string(""), &version) && VersionOf(version) > 1;
  if (!current &&
      (!createfolders(uninstaller, Including::AboveOnly, Creation::Create) ||
       !writefile(uninstaller, entry->uncompressedData, entry->cbUncompressed, first, last)))
    return false;
  Report(STATUS_FINISHING, last, string(""));
  // Without its registration the product could not be found to be
  // uninstalled, so a failed one fails the install.
  if (!registerproduct(m->connection, m->logProduct)) {
    DebugTrace("setuplib: could not register %s for uninstall\n", m->logProduct);
    return false;
  }
  return true;
}

bool SetupToolkit::Invoke(const string& path, const string& function, const string& input,
                          string* output) {
  *output = "";
  uint32_t size = 0;
  uint8_t* block = MakeInvokeBlock({input.Wide()}, 0, &size);
  if (!block) return false;
  uint32_t outputSize = 0;
  uint8_t* answer = nullptr;
  int32_t result = -1;
  if (m->connection) {
    result = CeRapiInvoke(m->connection, path.Wide(), function.Wide(), size, block, &outputSize,
                          &answer, nullptr, 0);
  } else {
    // The called function frees the input, as one called through RAPI does;
    // when there is none to call, it is freed here.
    DynamicModule* module = IsTargetPath(nullptr, path) ? LoadModule(path.Narrow()) : nullptr;
    auto call =
        module
            ? reinterpret_cast<CeExtensionFunction>(FindModuleFunction(module, function.Narrow()))
            : nullptr;
    if (call)
      result = call(size, block, &outputSize, &answer, nullptr);
    else
      FreeLocalBlock(block);
    if (module) UnloadModule(module);
  }
  if (result == 0 && answer) *output = OutputText(answer, outputSize);
  FreeLocalBlock(answer);
  return result == 0;
}
