// The connection: initialising and uninitialising, the errors, the buffers
// the library hands out, calling a function of a library on the device, and
// the table of handles.
#include <chrono>
#include <cstring>

#include "device/device.h"
#include "device/internal/ce_device.h"
#include "platform/encoding.h"
#include "platform/module.h"

namespace {

// Results returned when initialisation or uninitialisation is called out of order; they are also
// kept as the last result.
constexpr int32_t kAlreadyInitialised = static_cast<int32_t>(0x80041001);
constexpr int32_t kNotInitialised = static_cast<int32_t>(0x80041002);
// The low 16 bits of a handle hold the slot index plus 1; the bits above hold the slot's
// generation.
constexpr uint32_t kIndexBits = 16;

// The device's state; when the library is unloaded without CeRapiUninit,
// a thread still waiting out the answer time is stopped first.
struct DeviceHolder {
  DeviceState state;
  ~DeviceHolder() {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      state.stopping = true;
    }
    state.stop.notify_all();
    if (state.answer.joinable()) state.answer.join();
  }
};

// Waits out the answer time unless stopping is set first, then marks the device connected and
// signals answered; a stop ends the wait early and leaves it unconnected.
void Answer(DeviceState& device, uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(device.lock);
  device.stop.wait_for(hold, std::chrono::milliseconds(milliseconds),
                       [&device] { return device.stopping; });
  if (device.stopping) return;
  device.connected = true;
  SignalCrossingEvent(device.answered);
}

// Finds the plugged-in device and sets its answer going. Expects the lock
// held. Without a device, initialisation succeeds all the same and nothing
// ever answers.
int32_t InitialiseLocked(DeviceState& device) {
  // A second initialisation fails and leaves the first one's state untouched.
  if (device.initialised) return device.rapiError = kAlreadyInitialised;
  device.answered = CreateCrossingEvent();
  if (!device.answered) return device.rapiError = kCeResultFail;
  device.initialised = true;
  device.stopping = false;
  device.rapiError = kCeResultOk;
  std::string folder = PluggedDeviceFolder();
  if (!IsDeviceFolder(folder)) return kCeResultOk;
  device.registry = OpenRegistryStore(DeviceRegistryFile(folder).c_str());
  if (!device.registry) return kCeResultOk;
  device.folder = folder;
  device.root = DeviceFileRoot(folder);
  // An answer time of 0 answers at once, kAnswerNever never answers, and any other value answers
  // after that many milliseconds on its own thread.
  uint32_t answerTime = ReadDeviceSettings(device.registry).answerMilliseconds;
  if (answerTime == 0) {
    device.connected = true;
    SignalCrossingEvent(device.answered);
  } else if (answerTime != kAnswerNever) {
    device.answer = std::thread(Answer, std::ref(device), answerTime);
  }
  return kCeResultOk;
}

// Expects the lock not held: the answering thread needs it to end.
int32_t Uninitialise(DeviceState& device) {
  std::thread answer;
  {
    std::lock_guard<std::mutex> hold(device.lock);
    if (!device.initialised) return device.rapiError = kNotInitialised;
    device.stopping = true;
    // The thread is moved out under the lock but joined after releasing it, because Answer must
    // take the lock to return.
    answer = std::move(device.answer);
  }
  device.stop.notify_all();
  if (answer.joinable()) answer.join();
  std::lock_guard<std::mutex> hold(device.lock);
  for (size_t index = 0; index < device.objects.size(); ++index) {
    DeviceState::Slot& slot = device.objects[index];
    // Each open slot's handle is rebuilt from its generation and index, so CloseObjectLocked also
    // closes the platform object.
    if (slot.object.kind != DeviceObject::Kind::None)
      CloseObjectLocked(device, (slot.generation << kIndexBits) | (index + 1));
  }
  if (device.registry) CloseRegistryStore(device.registry);
  CloseCrossingEvent(device.answered);
  device.registry = nullptr;
  device.answered = CrossingEvent{};
  device.folder.clear();
  device.root = FileRoot{};
  device.initialised = false;
  device.connected = false;
  device.rapiError = kCeResultOk;
  return kCeResultOk;
}

}  // namespace

// The static holder is built on first use, and its destructor stops the answering thread when the
// library goes away.
DeviceState& TheDevice() {
  static DeviceHolder holder;
  return holder.state;
}

// Failure is recorded as the last error, which CeGetLastError reads back.
bool DeviceCall::Ready() {
  if (device.connected) return true;
  device.lastError = kCeErrorDeviceNotConnected;
  return false;
}

void DeviceCall::KeepPlatformError() {
  device.lastError = GetLastErrorCode();
}

// --- Handles -----------------------------------------------------------------

CeHandle AddObjectLocked(DeviceState& device, const DeviceObject& object) {
  // Reuses the first free slot or appends one. Each use steps the slot's generation through 1 to
  // 32767, skipping 0, so a handle to an earlier object in the slot fails the generation check.
  // Slot index 2 at generation 5 gives handle (5 << 16) | 3.
  size_t index = 0;
  while (index < device.objects.size() &&
         device.objects[index].object.kind != DeviceObject::Kind::None)
    ++index;
  // The index plus 1 must fit in 16 bits, so at most 65535 slots exist.
  if (index >= (1u << kIndexBits) - 1) return kCeInvalidHandle;
  if (index == device.objects.size()) device.objects.emplace_back();
  DeviceState::Slot& slot = device.objects[index];
  slot.generation = (slot.generation + 1) & 0x7FFF;
  if (slot.generation == 0) slot.generation = 1;
  slot.object = object;
  return (CeHandle{slot.generation} << kIndexBits) | (index + 1);
}

DeviceObject* FindObjectLocked(DeviceState& device, CeHandle handle, DeviceObject::Kind kind) {
  size_t index = handle & ((1u << kIndexBits) - 1);
  // Index 0, a slot past the end and a handle with the top bit set are never valid; the kind must
  // match too, so a file handle is not accepted as a key.
  if (index == 0 || index > device.objects.size() || handle >> 31) return nullptr;
  DeviceState::Slot& slot = device.objects[index - 1];
  if (slot.generation != handle >> kIndexBits || slot.object.kind != kind) return nullptr;
  return &slot.object;
}

// Tries each kind in turn because the handle does not carry its kind; closing resets the object to
// free but keeps the slot's generation for its next use.
bool CloseObjectLocked(DeviceState& device, CeHandle handle) {
  for (DeviceObject::Kind kind :
       {DeviceObject::Kind::File, DeviceObject::Kind::Search, DeviceObject::Kind::Key}) {
    DeviceObject* object = FindObjectLocked(device, handle, kind);
    if (!object) continue;
    if (kind == DeviceObject::Kind::File) CloseFile(object->file);
    if (kind == DeviceObject::Kind::Search) CloseFileSearch(object->search);
    if (kind == DeviceObject::Kind::Key) CloseRegistryKey(object->key);
    *object = DeviceObject{};
    return true;
  }
  return false;
}

// Predefined roots map to the roots of the stored registry; any other value is looked up as an
// open key handle.
RegistryKey RegistryKeyLocked(DeviceState& device, CeKey key) {
  if (!device.registry) return kRegistryNoKey;
  switch (key) {
    case kCeClassesRoot:
      return GetRegistryStoreRoot(device.registry, RegistryRoot::ClassesRoot);
    case kCeCurrentUser:
      return GetRegistryStoreRoot(device.registry, RegistryRoot::CurrentUser);
    case kCeLocalMachine:
      return GetRegistryStoreRoot(device.registry, RegistryRoot::LocalMachine);
  }
  DeviceObject* object = FindObjectLocked(device, key, DeviceObject::Kind::Key);
  return object ? object->key : kRegistryNoKey;
}

// Splits 64 bits into low and high 32-bit halves; FromFiletime joins them back.
FILETIME ToFiletime(uint64_t time) {
  return FILETIME{static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32)};
}

uint64_t FromFiletime(const FILETIME& time) {
  return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// --- Exports -------------------------------------------------------------------

// Waits for the device's answer; with no device, or one that never answers,
// there is nothing to wait for and the call fails at once.
VORLAN_DEVICE_EXPORT int32_t CeRapiInit() {
  DeviceState& device = TheDevice();
  CrossingEvent answered;
  {
    std::lock_guard<std::mutex> hold(device.lock);
    int32_t result = InitialiseLocked(device);
    if (result != kCeResultOk) return result;
    // Only a device that has answered, or that has a thread still to answer, is waited for.
    bool willAnswer = device.connected || device.answer.joinable();
    if (willAnswer) answered = device.answered;
  }
  // On failure the connection is undone, so a later initialisation can start afresh.
  if (!answered || WaitForCrossingEvent(answered, kWaitForever) != WaitResult::Signalled) {
    Uninitialise(device);
    return device.rapiError = CeResultFromError(kCeErrorDeviceNotConnected);
  }
  return kCeResultOk;
}

// Returns right after initialising; the caller waits on the event handed back in heRapiInit. The
// structure must carry its own size.
VORLAN_DEVICE_EXPORT int32_t CeRapiInitEx(RAPIINIT* init) {
  if (!init || init->cbSize != sizeof(RAPIINIT)) return kCeResultInvalidArgument;
  DeviceState& device = TheDevice();
  std::lock_guard<std::mutex> hold(device.lock);
  int32_t result = InitialiseLocked(device);
  if (result != kCeResultOk) return result;
  init->heRapiInit = device.answered.value;
  init->hrRapiInit = kCeResultOk;
  return kCeResultOk;
}

VORLAN_DEVICE_EXPORT int32_t CeRapiUninit() {
  return Uninitialise(TheDevice());
}

VORLAN_DEVICE_EXPORT int32_t CeRapiGetError() {
  DeviceCall call;
  return call.device.rapiError;
}

VORLAN_DEVICE_EXPORT uint32_t CeGetLastError() {
  DeviceCall call;
  return call.device.lastError;
}

// Fails with an invalid-argument result when FreeLocalBlock does not accept the buffer.
VORLAN_DEVICE_EXPORT int32_t CeRapiFreeBuffer(void* buffer) {
  return FreeLocalBlock(buffer) ? kCeResultOk : kCeResultInvalidArgument;
}

// The input block is the desktop's and is freed here, whatever happens. The
// function on the device gets a copy of its own, which it frees, and its
// output block is copied back into one for the desktop, which frees it with
// CeRapiFreeBuffer or FreeLocalBlock: each side frees what it was given.
VORLAN_DEVICE_EXPORT int32_t CeRapiInvoke(const char16_t* dllPath, const char16_t* functionName,
                                          uint32_t inputSize, uint8_t* input, uint32_t* outputSize,
                                          uint8_t** output, void** stream, uint32_t reserved) {
  (void)reserved;
  if (outputSize) *outputSize = 0;
  if (output) *output = nullptr;
  // The input size is cut to the block's real size, so a larger claim is never read past the
  // block.
  inputSize = std::min(inputSize, GetLocalBlockSize(input));
  FileRoot root;
  {
    DeviceCall call;
    if (!call.Ready()) {
      FreeLocalBlock(input);
      return CeResultFromError(kCeErrorDeviceNotConnected);
    }
    root = call.device.root;
  }
  // Only block input and output are handled; passing a stream is refused.
  if (!dllPath || !functionName || stream) {
    FreeLocalBlock(input);
    return kCeResultInvalidArgument;
  }
  DynamicModule* module = LoadModule(root, dllPath);
  if (!module) {
    FreeLocalBlock(input);
    return CeResultFromError(GetLastErrorCode());
  }
  auto function = reinterpret_cast<CeExtensionFunction>(
      FindModuleFunction(module, Utf16ToUtf8(functionName).c_str()));
  if (!function) {
    uint32_t error = GetLastErrorCode();
    UnloadModule(module);
    FreeLocalBlock(input);
    return CeResultFromError(error);
  }
  // The copy is made before the desktop block is freed, since that block is freed on every path.
  auto* deviceInput = static_cast<uint8_t*>(AllocateLocalBlock(inputSize));
  if (deviceInput && inputSize) std::memcpy(deviceInput, input, inputSize);
  FreeLocalBlock(input);
  if (!deviceInput) {
    UnloadModule(module);
    return CeResultFromError(kErrorNotEnoughMemory);
  }
  uint32_t deviceOutputSize = 0;
  uint8_t* deviceOutput = nullptr;
  int32_t result = function(inputSize, deviceInput, &deviceOutputSize, &deviceOutput, nullptr);
  if (deviceOutput) {
    // A size beyond the block the function gave is not believed.
    uint32_t size = std::min(deviceOutputSize, GetLocalBlockSize(deviceOutput));
    auto* copy = static_cast<uint8_t*>(AllocateLocalBlock(size));
    if (copy && size) std::memcpy(copy, deviceOutput, size);
    FreeLocalBlock(deviceOutput);
    // With nowhere to put the output, the copy is freed here and the caller keeps size 0 and a
    // null pointer.
    if (copy && output && outputSize) {
      *output = copy;
      *outputSize = size;
    } else {
      FreeLocalBlock(copy);
    }
  }
  // The module is unloaded only after its output is copied, and the function's own result is
  // returned whatever became of the output.
  UnloadModule(module);
  return result;
}
