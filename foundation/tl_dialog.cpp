/*
 * Routes debug text and alerts to a replaceable trace sink or a message box, and loads dialog
 * templates shifted by a per-language id offset. Trace text is formatted, given a trailing
 * newline, converted from UTF-16 to UTF-8 and handed to the installed sink, or to the platform
 * trace when none is set. Message boxes run on the calling thread or on a thread of their own that
 * frees the parameter record. The sink and language are read through atomics, so either may be
 * swapped while other threads trace or open dialogs.
 */
#include "foundation/tl_dialog.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "foundation/tl_memory.h"
#include "platform/encoding.h"
#include "platform/messagebox.h"
#include "platform/resource.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace {

// Null sends trace lines to WriteTrace.
std::atomic<DebugTraceSink> g_sink{nullptr};
// Null means templates are looked up by their own id in the program's resources.
std::atomic<const DialogLanguage*> g_dialogLanguage{nullptr};

constexpr uint32_t kAlertType = 0x41;  // OK and Cancel, information icon
constexpr char kAlertCaption[] = "OK=Continue X=Quit";

void SendLine(string& line) {
  // Appended in place, so the caller's string gains the newline too.
  if (line.Find(static_cast<TCHAR>(0x0A)) < 0) line += static_cast<TCHAR>(0x0A);
  const char16_t* text = line.Wide();
  uint32_t length = line.Length();
  // At most three bytes per UTF-16 unit; a pair of units makes four.
  char small[512];
  char* utf8 = small;
  // For example 170 units need 511 bytes and fit the stack buffer; 171 need 514 and go to the
  // heap. A failed allocation drops the line silently.
  if (3 * static_cast<size_t>(length) + 1 > sizeof(small)) {
    utf8 = static_cast<char*>(MEM_ALLOC(3 * static_cast<size_t>(length) + 1, "3*cchText+1"));
    if (!utf8) return;
  }
  size_t used = 0;
  std::u16string_view units(text, length);
  for (size_t i = 0; i < units.size();) {
    char32_t code = ReadUtf16(units, &i);
    if (IsSurrogate(code)) code = 0xFFFD;  // a lone half of a pair
    used += EncodeUtf8(code, utf8 + used);
  }
  utf8[used] = 0;
  DebugTraceSink sink = g_sink.load(std::memory_order_acquire);
  if (sink) {
    sink(utf8);
  } else {
    WriteTrace(utf8);
  }
  if (utf8 != small) MEM_FREE(utf8);
}

int32_t ShowOnThisThread(const MESSAGE_PARAMS* params) {
  return RunMessageBox(WindowHandle{}, params->text.Wide(), params->caption.Wide(), params->type);
}

// The box's own thread owns the record and frees it.
uint32_t MessageBoxThread(void* parameter) {
  auto* params = static_cast<MESSAGE_PARAMS*>(parameter);
  ShowOnThisThread(params);
  MEM_DELETE(params);
  return 0;
}

void Alert(int32_t mode, const string& text) {
  if (mode != 0) {
    // A copy, since SendLine may append a newline to the string it is given.
    string line(text);
    SendLine(line);
    return;
  }
  // Cancel ends the whole process with status 0; OK returns to the caller.
  if (ShowMessageBox(kAlertType, string(kAlertCaption), text) == kCommandCancel) std::exit(0);
}

const uint8_t* FindTemplate(uint32_t id, uint32_t* size) {
  const DialogLanguage* language = g_dialogLanguage.load(std::memory_order_acquire);
  // A language hook is final: a null from it is not retried against the program's resources.
  if (language && language->findTemplate) return language->findTemplate(id, size);
  ResourceHandle resource =
      FindResource(GetProgramResourceModule(), kResourceTypeDialog, static_cast<uint16_t>(id));
  if (!resource) return nullptr;
  *size = GetResourceSize(resource);
  return LoadResourceData(resource);
}

// The template of a base id in the current language; traced when missing.
const uint8_t* LanguageTemplate(uint32_t id, uint32_t* size, const char* operation) {
  const DialogLanguage* language = g_dialogLanguage.load(std::memory_order_acquire);
  uint32_t offset = language && language->offset ? language->offset() : 0;
  *size = 0;
  // Summed in 64 bits, so that an id near the top of its range cannot wrap
  // round to a small template id.
  uint64_t full = static_cast<uint64_t>(id) + offset;
  // For example id 0xFFF0 with offset 0x20 sums to 0x10010, above the 16-bit resource range, so it
  // is reported missing rather than loaded.
  const uint8_t* data = full <= 0xFFFF ? FindTemplate(static_cast<uint32_t>(full), size) : nullptr;
  if (!data) DebugTrace("%s could not find dialog template %lu", operation, id + offset);
  return data;
}

MemReportAnswer MemoryReportBox(const char* caption, const char* text) {
  int32_t answer =
      RunMessageBox(WindowHandle{}, text, caption, kMessageBoxOkCancel | kMessageBoxIconStop);
  // Debug makes the memory manager break into the debugger; any other answer continues.
  return answer == kCommandCancel ? MemReportAnswer::Debug : MemReportAnswer::Continue;
}

}  // namespace

void DebugTraceList(const char* format, const FormatArgumentList& arguments) {
  sformat line(format, arguments);
  SendLine(line);
}

void DebugTraceList(const char16_t* format, const FormatArgumentList& arguments) {
  sformat line(format, arguments);
  SendLine(line);
}

DebugTraceSink SetDebugTraceSink(DebugTraceSink sink) {
  // Returns the previous sink; passing null sends later lines to WriteTrace again.
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}

void DebugAlertList(int32_t mode, const char* format, const FormatArgumentList& arguments) {
  Alert(mode, sformat(format, arguments));
}

void DebugAlertList(int32_t mode, const char16_t* format, const FormatArgumentList& arguments) {
  Alert(mode, sformat(format, arguments));
}

int32_t ShowMessageBox(uint32_t type, const string& caption, const string& text) {
  MESSAGE_PARAMS* params = MEM_NEW(MESSAGE_PARAMS, "MESSAGE_PARAMS");
  if (!params) return 0;
  params->type = type;
  params->caption = caption;
  params->text = text;
  // With no icon chosen, a box with any button bits gets a question icon and one without gets
  // information.
  if ((params->type & kMessageBoxIconMask) == 0) {
    params->type |= (params->type & kMessageBoxButtonMask) ? kMessageBoxIconQuestion
                                                           : kMessageBoxIconInformation;
  }
  if ((params->type & kMessageBoxOwnThread) == 0) {
    int32_t answer = ShowOnThisThread(params);
    MEM_DELETE(params);
    return answer;
  }
  // Cleared so the platform box never sees the flag. From here the answer is not awaited: the call
  // returns 0 and the thread frees the record.
  params->type &= ~kMessageBoxOwnThread;
  ThreadHandle thread = StartThread(MessageBoxThread, params);
  if (!thread) {
    DebugTrace("ShowMessageBox could not start the thread of its box");
    MEM_DELETE(params);
    return 0;
  }
  // Closing the handle only releases it; the box keeps running.
  CloseThreadHandle(thread);
  return 0;
}

WindowHandle CreateLangDialog(uint32_t id, WindowHandle parent, DialogProcedure procedure,
                              MessageLong value) {
  uint32_t size = 0;
  const uint8_t* data = LanguageTemplate(id, &size, "CreateLangDialog");
  if (!data) return {};
  return CreateDialogFromTemplate(data, size, parent, procedure, value);
}

intptr_t LangDialogBox(uint32_t id, WindowHandle parent, DialogProcedure procedure,
                       MessageLong value) {
  uint32_t size = 0;
  const uint8_t* data = LanguageTemplate(id, &size, "LangDialogBox");
  if (!data) return -1;
  return RunDialogFromTemplate(data, size, parent, procedure, value);
}

void SetDialogLanguage(const DialogLanguage* language) {
  // Only the pointer is stored, so the language object must outlive every dialog lookup that may
  // load it.
  g_dialogLanguage.store(language, std::memory_order_release);
}

void InstallMemoryReportBox() {
  // Replaces the manager's standard error writer with a stop-icon OK/Cancel box.
  MemSetReportBox(MemoryReportBox);
}
