// zzrapi.dll, the maker's helper on the handheld: it expands files that the
// setup sends packed (engine/zz.h). Its functions are called through
// CeRapiInvoke; each frees its input block and answers its output in a block
// of its own (platform/crossing.h). It runs "on" the device: the paths it is
// given are the device's, inside the file system of the device VORLAN_DEVICE
// names.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/ce_rapi.h"
#include "device/device.h"
#include "engine/zz.h"
#include "platform/crossing.h"

#define ZZRAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The version this helper answers: it can expand packed blocks.
constexpr char16_t kVersion[] = u"1";

// Packed files above this are refused rather than read whole.
constexpr uint32_t kLargestPackedFile = 256u << 20;

int32_t Failure(uint32_t error) {
  return CeResultFromError(error ? error : kErrorGeneralFailure);
}

bool ReadPacked(const FileRoot& root, const std::u16string& path, std::vector<uint8_t>* bytes) {
  FileHandle file = OpenFile(root, path.c_str(), FileAccess::Read, FileCreation::OpenExisting);
  if (file == kInvalidFile) return false;
  int64_t size = GetFileSize(file);
  bool read = size >= 0 && size <= kLargestPackedFile;
  if (read) {
    bytes->resize(static_cast<size_t>(size));
    uint32_t done = 0;
    read = ReadFile(file, bytes->data(), static_cast<uint32_t>(size), &done) && done == size;
  } else {
    SetLastErrorCode(kErrorNotEnoughMemory);
  }
  CloseFile(file);
  return read;
}

bool WriteUnpacked(const FileRoot& root, const std::u16string& path, const uint8_t* data,
                   uint32_t size) {
  SetFileAttributes(root, path.c_str(), 0);
  FileHandle file = OpenFile(root, path.c_str(), FileAccess::Write, FileCreation::CreateAlways);
  if (file == kInvalidFile) return false;
  bool written = WriteFile(file, data, size, nullptr);
  return CloseFile(file) && written;
}

}  // namespace

// Input: an empty text. Output: the version as decimal UTF-16 text with its
// terminator.
ZZRAPI_EXPORT int32_t GetZZRAPIVersion(uint32_t inputSize, uint8_t* input, uint32_t* outputSize,
                                       uint8_t** output, void* stream) {
  (void)inputSize, (void)stream;
  FreeLocalBlock(input);
  if (!outputSize || !output) return kCeResultInvalidArgument;
  auto* text = static_cast<uint8_t*>(AllocateLocalBlock(sizeof(kVersion)));
  if (!text) return Failure(kErrorNotEnoughMemory);
  std::memcpy(text, kVersion, sizeof(kVersion));
  *output = text;
  *outputSize = sizeof(kVersion);
  return kCeResultOk;
}

// Input: two texts, each with its terminator: a file holding a packed block
// and the destination. Expands the block into the destination (replacing
// it, read-only or not) and removes the packed file. 0 on success; no
// output.
ZZRAPI_EXPORT int32_t DecompressFile(uint32_t inputSize, uint8_t* input, uint32_t* outputSize,
                                     uint8_t** output, void* stream) {
  (void)stream;
  if (outputSize) *outputSize = 0;
  if (output) *output = nullptr;
  std::vector<std::u16string> paths;
  bool split = SplitInvokeTexts(input, inputSize, 2, &paths);
  FreeLocalBlock(input);
  if (!split || paths[0].empty() || paths[1].empty()) return kCeResultInvalidArgument;
  std::string folder = PluggedDeviceFolder();
  if (!IsDeviceFolder(folder)) return Failure(kCeErrorDeviceNotConnected);
  FileRoot root = DeviceFileRoot(folder);

  std::vector<uint8_t> packed;
  if (!ReadPacked(root, paths[0], &packed)) return Failure(GetLastErrorCode());
  // The helper is loaded for this call alone: it unpacks into memory of its
  // own, so that it leaves nothing of the packer's behind when unloaded.
  uint32_t size = 0;
  auto packedSize = static_cast<uint32_t>(packed.size());
  if (!GetUnpackedSize(packed.data(), packedSize, &size)) return Failure(kCeErrorInvalidData);
  std::vector<uint8_t> data(size);
  if (!UnpackBlockInto(packed.data(), packedSize, data.data(), size))
    return Failure(kCeErrorInvalidData);
  if (!WriteUnpacked(root, paths[1], data.data(), size)) return Failure(GetLastErrorCode());
  SetFileAttributes(root, paths[0].c_str(), 0);
  DeleteFile(root, paths[0].c_str());
  return kCeResultOk;
}
