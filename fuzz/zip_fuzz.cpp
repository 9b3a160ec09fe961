// The archive reader over arbitrary bytes, lazily and all at once. Besides
// not crashing: an entry that throws stays unextracted, an extracted entry's
// bytes can all be read (the sanitizer watches where they lie), a copy holds
// the same bytes, and every entry is found again by its name in capitals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cetl/exception.h"
#include "setup/toolkit/unzipper.h"

namespace {

volatile uint8_t readSum;

void Check(const uint8_t* data, size_t size) {
  ZIPFILE zip(data, static_cast<uint32_t>(size), 1);
  for (auto& [name, entry] : zip.Entries()) {
    std::string upper = entry->Narrow();
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    if (zip.Find(upper.c_str()) != entry) std::abort();
    try {
      entry->Extract();
    } catch (const cetl::exception&) {
      if (entry->IsExtracted()) std::abort();
      continue;
    }
    uint8_t sum = 0;
    for (uint32_t k = 0; k < entry->cbUncompressed; ++k) sum ^= entry->uncompressedData[k];
    ZIPENTRY copy(*entry);
    if (copy.cbUncompressed != entry->cbUncompressed ||
        (copy.cbUncompressed &&
         std::memcmp(copy.uncompressedData, entry->uncompressedData, copy.cbUncompressed) != 0))
      std::abort();
    readSum = sum;  // keeps the reads
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    Check(data, size);
  } catch (const cetl::exception&) {
  }
  try {
    ZIPFILE eager(data, static_cast<uint32_t>(size), 0);
  } catch (const cetl::exception&) {
  }
  return 0;
}
