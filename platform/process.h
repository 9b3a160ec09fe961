#pragma once
// Other programs, started from a host file with additions to their
// environment: a program installed on a simulated handheld runs with that
// device's registry and file system as its own (platform/file.h and
// platform/registry.h read theirs from the environment).

#include <cstdint>
#include <string>
#include <vector>

struct EnvironmentSetting {
  std::string name;
  std::string value;
};

// Starts the program at hostPath with the arguments (the program's own name
// comes first by itself) and this process's environment with the settings
// added or replaced. Returns the new process's id, or 0 with the last error
// set: kErrorFileNotFound for a file that is not there, kErrorAccessDenied
// for one that cannot be run.
uint32_t StartProgram(const std::string& hostPath, const std::vector<std::string>& arguments,
                      const std::vector<EnvironmentSetting>& settings);

// Waits for the end of a program this process started and answers its exit
// status (128 + the signal's number when a signal ended it), or -1 for an id
// that names no program of ours.
int32_t WaitForProgram(uint32_t processId);
