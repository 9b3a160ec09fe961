// The reader of uninstall logs, which a setup and an uninstaller read from
// a target: whatever the bytes, it reads as far as they are sound, and what
// it read is written back so that reading it again gives the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/tl_dialog.h"
#include "setup/toolkit/sl_uninst.h"

namespace {

bool Same(const UninstallLog& a, const UninstallLog& b) {
  if (a.Count() != b.Count()) return false;
  auto other = b.Entries().begin();
  for (const LogEntry& entry : a.Entries()) {
    if (!(entry == *other)) return false;
    ++other;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An entry the log cannot hold is traced; the fuzzer makes thousands.
  static const DebugTraceSink quiet = SetDebugTraceSink([](const char*) {});
  (void)quiet;
  if (size > (1u << 20)) return 0;
  UninstallLog log;
  ParseLogText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &log);
  if (log.Count() > size / 4) std::abort();
  string text = LogText(log);
  UninstallLog again;
  ParseLogText(text.Narrow(), text.Length(), &again);
  if (!Same(log, again)) std::abort();
  return 0;
}
