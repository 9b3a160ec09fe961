/*
 * Starts a host program with posix_spawn and waits for its end with waitpid. StartProgram copies
 * this process's environment, leaves out the entries the settings name, and appends the settings.
 * It then points argv and envp into strings that stay alive until the spawn returns.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

extern char** environ;

namespace {

// The name must be followed by '=', so a setting "PATH" matches "PATH=..." but not "PATHX=...".
// The comparison is case-sensitive.
bool NamesSetting(const char* entry, const EnvironmentSetting& setting) {
  return std::strncmp(entry, setting.name.c_str(), setting.name.size()) == 0 &&
         entry[setting.name.size()] == '=';
}

}  // namespace

uint32_t StartProgram(const std::string& hostPath, const std::vector<std::string>& arguments,
                      const std::vector<EnvironmentSetting>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    for (const EnvironmentSetting& setting : settings) replaced |= NamesSetting(*entry, setting);
    // An entry named by any setting is dropped here, and its new value is appended after the loop.
    if (!replaced) environment.push_back(*entry);
  }
  for (const EnvironmentSetting& setting : settings)
    environment.push_back(setting.name + "=" + setting.value);

  std::vector<char*> argv{const_cast<char*>(hostPath.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // envp points into environment's strings, so the strings must not change until posix_spawn has
  // copied them.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t process = 0;
  int error = posix_spawn(&process, hostPath.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (error != 0) {
    // ENOENT and ENOTDIR mean the file is not there; every other spawn error counts as access
    // denied.
    SetLastErrorCode(error == ENOENT || error == ENOTDIR ? kErrorFileNotFound : kErrorAccessDenied);
    return 0;
  }
  SetLastErrorCode(kErrorSuccess);
  return static_cast<uint32_t>(process);
}

int32_t WaitForProgram(uint32_t processId) {
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(static_cast<pid_t>(processId), &status, 0);
  } while (ended < 0 && errno == EINTR);
  if (ended < 0 || processId == 0) {
    SetLastErrorCode(kErrorInvalidHandle);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by signal 15 gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
