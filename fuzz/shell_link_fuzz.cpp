// The reader of the desktop's link files: a file it takes for a link is
// exactly the bytes that link is written as, and nothing it reads lies
// outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShellLink link;
  if (!ParseShellLink(data, size, &link)) return 0;
  if (link.target.empty() || 2 * (link.target.size() + link.description.size()) > size)
    std::abort();
  std::string bytes;
  if (!FormatShellLink(link, &bytes) || bytes.size() != size ||
      std::memcmp(bytes.data(), data, size) != 0)
    std::abort();
  return 0;
}
