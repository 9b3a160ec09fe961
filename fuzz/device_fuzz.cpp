// The handheld's small readers of outside bytes: a shortcut file's text and
// the input block of a helper function called through CeRapiInvoke. A
// shortcut's target never runs past the bytes, and one that is read back
// writes the same text; the texts of an input block lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/device.h"
#include "platform/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string target;
  if (ParseShortcutText(data, size, &target)) {
    if (target.size() > size) std::abort();
    std::string again = ShortcutText(target);
    std::u16string back;
    if (!ParseShortcutText(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &back) ||
        back != Windows1252ToUtf16(Utf16ToWindows1252(target)))
      std::abort();
  }
  for (size_t count : {size_t{1}, size_t{2}, size_t{3}}) {
    std::vector<std::u16string> texts;
    bool split = SplitInvokeTexts(data, static_cast<uint32_t>(size), count, &texts);
    if (split != (texts.size() == count)) std::abort();
    size_t units = 0;
    for (const std::u16string& text : texts) units += text.size() + 1;
    if (units * 2 > size) std::abort();
  }
  return 0;
}
