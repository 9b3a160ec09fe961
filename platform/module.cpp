/*
 * Loads shared libraries for names given in the system's form and hands out their functions. Each
 * LoadModule overload checks its name, turns a system path into a host path through TranslatePath
 * and passes both to LoadNamed. LoadNamed tries the candidate files in turn with dlopen and wraps
 * the first handle that opens in a heap DynamicModule. FindModuleFunction and UnloadModule take
 * that wrapper, and UnloadModule closes the handle and frees it. Each call except GetProgramFolder
 * sets the thread's last error, on success too.
 */
#include "platform/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/trace.h"

// Holds the dlopen handle. LoadNamed allocates it, and UnloadModule closes the handle and deletes
// the wrapper.
struct DynamicModule {
  void* library = nullptr;
};

namespace {

// The host library name a system name stands for: rapi.dll -> librapi.so.
// Empty for a name that is a host library name already.
std::string MappedName(const std::string& name) {
  if (EndsWithoutAsciiCase(name, ".so")) return std::string();
  // Examples: "RAPI.SO" gives an empty string, "rapi" and "rapi.dll" both give "librapi.so", and
  // ".dll" alone leaves an empty base, so it also gives an empty string.
  std::string base = EndsWithoutAsciiCase(name, ".dll") ? name.substr(0, name.size() - 4) : name;
  return base.empty() ? std::string() : "lib" + base + ".so";
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  // readlink does not add a terminator, so only length bytes are used; one byte of the buffer is
  // kept back.
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::string();
  std::string program(buffer.data(), static_cast<size_t>(length));
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The path of the entry of folder named name without regard to ASCII case:
// the system's names are not case-sensitive, "RAPI.DLL" is "rapi.dll".
std::string InFolder(const std::string& folder, const std::string& name) {
  // The exact spelling is tried first, so the folder is only scanned when that spelling is
  // missing.
  std::string exact = folder + "/" + name;
  if (IsFile(exact)) return exact;
  std::string best;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      std::string candidate = entry->d_name;
      // When several entries differ only in case, the byte-wise smallest one wins, so the choice
      // never depends on readdir's order. For example, "Rapi.dll" beats "rapi.dll" because 'R'
      // sorts before 'r'.
      if (EqualWithoutAsciiCase(candidate, name) && (best.empty() || candidate < best))
        best = candidate;
    }
    closedir(directory);
  }
  // With no match the exact path comes back, and the IsFile check in OpenLibraryFile then turns it
  // away.
  return best.empty() ? exact : folder + "/" + best;
}

// Opens a library file that exists; a file that is there but cannot be
// loaded is worth a trace line, since no later candidate will explain it.
void* OpenLibraryFile(const std::string& path) {
  if (!IsFile(path)) return nullptr;
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with a reason
  // instead of at the first call. RTLD_LOCAL keeps the library's symbols out of the global
  // namespace.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    WriteTrace(
        ("LoadModule could not load " + path + ": " + (reason ? reason : "") + "\n").c_str());
  }
  return library;
}

// A name without a slash is looked for on the library search path.
void* OpenFromSearchPath(const std::string& name) {
  if (name.empty()) return nullptr;
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A miss on the search path is expected and is not traced; reading dlerror clears the message so
  // a later dlerror does not report this old failure.
  if (!library) dlerror();
  return library;
}

bool IsSystemPath(const std::string& name) {
  // A backslash, a slash, or a second character ':' (as in "C:") marks a system path.
  return name.find('\\') != std::string::npos || name.find('/') != std::string::npos ||
         (name.size() >= 2 && name[1] == ':');
}

// With a host path only that file is tried, and then its mapped sibling in the same folder.
// Otherwise, for "rapi.dll", the order is librapi.so and then rapi.dll in the program's folder,
// and after that librapi.so and then rapi.dll on the search path.
DynamicModule* LoadNamed(const std::string& name, const std::string& systemPathHost) {
  void* library = nullptr;
  if (!systemPathHost.empty()) {
    library = OpenLibraryFile(systemPathHost);
    if (!library) {
      size_t slash = systemPathHost.rfind('/');
      std::string mapped = MappedName(systemPathHost.substr(slash + 1));
      if (!mapped.empty())
        library = OpenLibraryFile(InFolder(systemPathHost.substr(0, slash), mapped));
    }
  } else {
    std::string mapped = MappedName(name);
    std::string folder = ProgramFolder();
    if (!folder.empty() && !mapped.empty()) library = OpenLibraryFile(InFolder(folder, mapped));
    if (!library && !folder.empty()) library = OpenLibraryFile(InFolder(folder, name));
    if (!library) library = OpenFromSearchPath(mapped);
    if (!library) library = OpenFromSearchPath(name);
  }
  if (!library) {
    // Every way of failing, a file that exists but will not load included, is reported as
    // kErrorModuleNotFound.
    SetLastErrorCode(kErrorModuleNotFound);
    return nullptr;
  }
  SetLastErrorCode(kErrorSuccess);
  // The caller owns the wrapper and must hand it back to UnloadModule.
  return new DynamicModule{library};
}

}  // namespace

DynamicModule* LoadModule(const char* name) {
  if (!name || !*name) {
    WriteTrace("LoadModule called without a name\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::string text(name);
  if (!IsSystemPath(text)) {
    // Plain names are ASCII in practice; other bytes go through as they are.
    return LoadNamed(text, std::string());
  }
  std::string host;
  // A system path that cannot be translated is reported as not found, without trying any file.
  if (!TranslatePath(name, &host)) {
    SetLastErrorCode(kErrorModuleNotFound);
    return nullptr;
  }
  return LoadNamed(text, host);
}

DynamicModule* LoadModule(const char16_t* name) {
  if (!name || !*name) {
    WriteTrace("LoadModule called without a name\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::u16string wide(name);
  bool systemPath = wide.find(u'\\') != std::u16string::npos ||
                    wide.find(u'/') != std::u16string::npos ||
                    (wide.size() >= 2 && wide[1] == u':');
  if (systemPath) {
    std::string host;
    if (!TranslatePath(name, &host)) {
      SetLastErrorCode(kErrorModuleNotFound);
      return nullptr;
    }
    // The name is left empty because, once a host path is given, LoadNamed uses only that path.
    return LoadNamed(std::string(), host);
  }
  // A library name outside ASCII cannot be a name we ship.
  std::string narrow;
  for (char16_t unit : wide) {
    // Any unit above 0x7F rejects the name. The rest are ASCII, so each unit narrows to one byte
    // unchanged.
    if (unit > 0x7F) {
      SetLastErrorCode(kErrorModuleNotFound);
      return nullptr;
    }
    narrow.push_back(static_cast<char>(unit));
  }
  return LoadNamed(narrow, std::string());
}

DynamicModule* LoadModule(const FileRoot& root, const char16_t* path) {
  if (!path || !*path) {
    WriteTrace("LoadModule called without a name\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::string host;
  if (!TranslatePath(root, path, &host)) {
    SetLastErrorCode(kErrorModuleNotFound);
    return nullptr;
  }
  return LoadNamed(std::string(), host);
}

std::string GetProgramFolder() {
  return ProgramFolder();
}

ModuleFunction FindModuleFunction(DynamicModule* module, const char* name) {
  if (!module || !name) {
    WriteTrace("FindModuleFunction called without a module or a name\n");
    // A null module gives kErrorInvalidHandle, and a null name with a valid module gives
    // kErrorInvalidParameter.
    SetLastErrorCode(module ? kErrorInvalidParameter : kErrorInvalidHandle);
    return nullptr;
  }
  // Any pending error message is cleared first, so the dlerror call after a miss clears only what
  // this lookup left.
  dlerror();
  void* address = dlsym(module->library, name);
  if (!address) {
    dlerror();
    SetLastErrorCode(kErrorFunctionNotFound);
    return nullptr;
  }
  SetLastErrorCode(kErrorSuccess);
  return reinterpret_cast<ModuleFunction>(address);
}

bool UnloadModule(DynamicModule* module) {
  if (!module) {
    WriteTrace("UnloadModule called without a module\n");
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  // The wrapper is freed even when dlclose fails, so the pointer is invalid after either result.
  bool closed = dlclose(module->library) == 0;
  delete module;
  SetLastErrorCode(closed ? kErrorSuccess : kErrorGeneralFailure);
  return closed;
}
