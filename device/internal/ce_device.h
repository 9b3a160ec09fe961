#pragma once
// The state the sources of the device connection library share. One device
// is plugged in at a time, the one VORLAN_DEVICE names when CeRapiInit or
// CeRapiInitEx runs; its connection lives until CeRapiUninit. Every exported
// function holds the device's lock while it runs, and the "...Locked"
// helpers expect it held.
//
// The device's last error (CeGetLastError) is the reason the latest device
// call failed, kept apart from the desktop's own last error.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/ce_rapi.h"
#include "platform/crossing.h"
#include "platform/file.h"
#include "platform/registry.h"

#define VORLAN_DEVICE_EXPORT extern "C" __attribute__((visibility("default")))

// Every export, declared from the interface's list, so that a definition of
// another type does not compile.
#define VORLAN_DECLARE_EXPORT(result, name, parameters, arguments) \
  VORLAN_DEVICE_EXPORT result name parameters;
VORLAN_RAPI_FUNCTIONS(VORLAN_DECLARE_EXPORT)
#undef VORLAN_DECLARE_EXPORT

// A file, a search or a registry key handed out to the desktop.
struct DeviceObject {
  enum class Kind { None, File, Search, Key };
  Kind kind = Kind::None;
  FileHandle file = kInvalidFile;
  FileSearch* search = nullptr;
  RegistryKey key = kRegistryNoKey;
};

struct DeviceState {
  std::mutex lock;
  bool initialised = false;
  bool connected = false;  // a device has answered
  bool stopping = false;
  std::condition_variable stop;
  std::thread answer;  // waits out the device's answer time
  CrossingEvent answered;
  std::string folder;
  FileRoot root;
  RegistryStore* registry = nullptr;
  uint32_t lastError = 0;
  int32_t rapiError = 0;

  struct Slot {
    uint32_t generation = 0;
    DeviceObject object;
  };
  std::vector<Slot> objects;
};

DeviceState& TheDevice();

// Holds the device's lock for a device call.
class DeviceCall {
 public:
  DeviceCall() : device(TheDevice()), hold_(device.lock) {}

  // False, with the device's last error set, while no device has answered.
  bool Ready();
  // Keeps the platform's last error as the device's, and passes result on.
  template <class T>
  T Note(T result) {
    KeepPlatformError();
    return result;
  }
  // Sets the device's last error and answers result.
  template <class T>
  T Fail(uint32_t error, T result) {
    device.lastError = error;
    return result;
  }
  void KeepPlatformError();

  DeviceState& device;

 private:
  std::lock_guard<std::mutex> hold_;
};

CeHandle AddObjectLocked(DeviceState& device, const DeviceObject& object);
// The object of a handle of that kind, or null.
DeviceObject* FindObjectLocked(DeviceState& device, CeHandle handle, DeviceObject::Kind kind);
// Closes the object and frees its handle; false for a handle of no object.
bool CloseObjectLocked(DeviceState& device, CeHandle handle);

// The platform key behind a root or an open key; kRegistryNoKey for neither.
RegistryKey RegistryKeyLocked(DeviceState& device, CeKey key);

// A file time in the record's two halves and back.
FILETIME ToFiletime(uint64_t time);
uint64_t FromFiletime(const FILETIME& time);
