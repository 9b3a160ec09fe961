// A stand-in for the maker's libraries on a target, built three times:
// stub_v0 and stub_v1 answer the versions "0" and "1" and let an uninstall
// go on, stub_v2 answers "2" and refuses it. As the device helper zzrapi.dll
// it answers its version but cannot expand anything. Version questions and
// hook calls are written, one line each, to the host file STUB_HOOK_LOG
// names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/ce_rapi.h"
#include "platform/crossing.h"
#include "platform/encoding.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int32_t AnswerVersion(uint8_t* input, uint32_t* outputSize, uint8_t** output) {
  FreeLocalBlock(input);
  const char16_t version[] = STUB_VERSION;
  auto* block = static_cast<uint8_t*>(AllocateLocalBlock(sizeof(version)));
  std::memcpy(block, version, sizeof(version));
  *output = block;
  *outputSize = sizeof(version);
  return 0;
}

uint8_t Hook(const char* function, const char16_t* product) {
  if (const char* log = std::getenv("STUB_HOOK_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::string line = function;
      if (*product) line += " " + Utf16ToUtf8(product);
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
  return STUB_HOOK_ANSWER;
}

}  // namespace

STUB_EXPORT int32_t GetZZRAPIVersion(uint32_t, uint8_t* input, uint32_t* outputSize,
                                     uint8_t** output, void*) {
  Hook("GetZZRAPIVersion", u"");
  return AnswerVersion(input, outputSize, output);
}

STUB_EXPORT int32_t GetUninstallVersion(uint32_t, uint8_t* input, uint32_t* outputSize,
                                        uint8_t** output, void*) {
  return AnswerVersion(input, outputSize, output);
}

STUB_EXPORT int32_t DecompressFile(uint32_t, uint8_t* input, uint32_t*, uint8_t**, void*) {
  FreeLocalBlock(input);
  return kCeResultFail;
}

STUB_EXPORT uint8_t OnUninstallBegin(const char16_t* product) {
  return Hook("OnUninstallBegin", product);
}

STUB_EXPORT uint8_t OnUninstallEnd(const char16_t* product) {
  return Hook("OnUninstallEnd", product);
}
