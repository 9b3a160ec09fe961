// vorlan-install: installs the game as the setup wizard does, without its
// window.
//
//   vorlan-install [--target desktop|handheld|both] [--language en|eo]
//
// The wizard's install sequence runs on its worker thread, for the desktop
// (the default), the handheld plugged in (VORLAN_DEVICE), or both; each
// progress report is printed as the wizard's status line, or drawn as a
// progress bar when standard output is a terminal. The language chosen is
// stored for the game as the wizard's welcome page stores it, and the
// install speaks it. The end is the wizard's success or failure text, with
// exit status 0 or 1. Without a handheld that answers, --target handheld or
// both installs nothing and ends with status 1. Bad arguments get one line on
// standard error and exit status 2.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cetl/exception.h"
#include "common/language.h"
#include "platform/encoding.h"
#include "platform/messages.h"
#include "platform/resource.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "setup/toolkit/sl_main.h"
#include "setup/wizard/main.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitInvalid = 2;
constexpr const char* kProgram = "vorlan-install";
constexpr const char* kUsage =
    "usage: vorlan-install [--target desktop|handheld|both] [--language en|eo]";
constexpr int kBarWidth = 30;

int Refuse(const std::string& what, int status = kExitInvalid) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return status;
}

// The setup's 8-bit text as the terminal wants it: in Esperanto its bytes
// are ISO 8859-3, else the ANSI code page.
std::string Printable(const string& text) {
  if (GetLanguageId() != kLanguageEsperanto) return Utf16ToUtf8(text.Wide());
  std::u16string wide;
  for (const char* at = text.Narrow(); *at; ++at) wide.push_back(Iso8859_3ToUnit(*at));
  return Utf16ToUtf8(wide);
}

// A wizard text without its markup, and with its runs of blank lines
// squeezed to one.
std::string PlainText(const string& marked) {
  std::string text = Printable(marked), plain;
  bool inTag = false;
  for (char c : text) {
    if (c == '<') inTag = true;
    if (!inTag) plain += c;
    if (c == '>') inTag = false;
  }
  std::string squeezed;
  for (char c : plain) {
    if (c == '\n' && squeezed.size() >= 2 && squeezed.compare(squeezed.size() - 2, 2, "\n\n") == 0)
      continue;
    squeezed += c;
  }
  return squeezed;
}

class Progress {
 public:
  explicit Progress(bool terminal) : terminal_(terminal) {}

  void Show(const UPDATESTATUS& status) {
    std::string text = Printable(string(status.text));
    std::string first = text.substr(0, text.find('\n'));
    std::string rest = text.find('\n') == std::string::npos ? "" : text.substr(text.find('\n') + 1);
    if (!terminal_) {
      std::string line = rest.empty() ? first : first + ": " + rest;
      if (line != last_) std::printf("%s\n", line.c_str());
      last_ = line;
      return;
    }
    std::string shown = std::to_string(status.bar) + " " + std::to_string(status.percent) + first;
    if (shown == last_) return;
    last_ = shown;
    if (bar_ != 0 && bar_ != status.bar) std::printf("\n");
    bar_ = status.bar;
    int filled = std::clamp(status.percent, 0, 100) * kBarWidth / 100;
    std::printf("\r[%s%s] %3d%%  %s\033[K", std::string(filled, '#').c_str(),
                std::string(kBarWidth - filled, '-').c_str(), status.percent, first.c_str());
    std::fflush(stdout);
  }

  void End() {
    if (terminal_ && bar_ != 0) std::printf("\n");
    std::fflush(stdout);
  }

 private:
  bool terminal_;
  int32_t bar_ = 0;
  std::string last_;
};

}  // namespace

int main(int argc, char** argv) {
  QuietTraceUnlessAsked();
  int32_t choice = kInstallDesktop;
  uint16_t language = kLanguageUnknown;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (size_t k = 0; k < arguments.size(); ++k) {
    const std::string& option = arguments[k];
    bool hasValue = k + 1 < arguments.size();
    if (option == "--help" || option == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    }
    if (option == "--target" && hasValue) {
      const std::string& target = arguments[++k];
      if (target == "desktop")
        choice = kInstallDesktop;
      else if (target == "handheld")
        choice = kInstallHandheld;
      else if (target == "both")
        choice = kInstallBoth;
      else
        return Refuse("unknown target " + target + " (desktop, handheld or both)");
    } else if (option == "--language" && hasValue) {
      const std::string& code = arguments[++k];
      if (code == "en")
        language = kLanguageEnglish;
      else if (code == "eo")
        language = kLanguageEsperanto;
      else
        return Refuse("unknown language " + code + " (en or eo)");
    } else {
      return Refuse(option.rfind("--", 0) == 0 && !hasValue ? option + " wants a value"
                                                            : "unknown argument " + option);
    }
  }

  SetupLib library;
  if (choice != kInstallDesktop && !library.Connect(0))
    return Refuse("no handheld answers (is VORLAN_DEVICE set?); nothing was installed",
                  kExitFailed);

  InitLanguage(kLanguageProduct, kTextLanguages);
  if (language != kLanguageUnknown && !SetLanguage(language))
    return Refuse("the language cannot be stored", kExitFailed);

  try {
    ZIPFILE payload(GetProgramResourceModule(), kPayloadResource, kPayloadResourceType, 0);
    if (payload.Entries().size() == 0) return Refuse("the payload archive is missing", kExitFailed);

    InstallWork work;
    work.library = &library;
    work.payload = &payload;
    work.targetChoice = choice;
    work.receiver.threadId = GetCurrentThreadId();
    ThreadHandle worker = StartInstallWorker(&work);
    if (!worker) return Refuse("the install cannot be started", kExitFailed);

    Progress progress(isatty(STDOUT_FILENO) != 0);
    bool installed = false;
    Message message;
    while (GetNextMessage(&message)) {
      if (message.window || message.message != kMessageCommand) continue;
      uint16_t command = LowWord(message.word);
      if (command == kCommandUpdateStatus) {
        auto* status = reinterpret_cast<UPDATESTATUS*>(message.value);
        progress.Show(*status);
        ReleaseStatus(status);
      } else if (command == kCommandInstallDone) {
        installed = message.value != 0;
        break;
      }
    }
    WaitForThreadEnd(worker, kWaitForever);
    CloseThreadHandle(worker);
    progress.End();

    string ending = installed ? string(StringId(kTextSucceeded))
                              : string(sformat(StringId(kTextFailed), work.errorText));
    std::printf("%s\n", PlainText(ending).c_str());
    return installed ? 0 : kExitFailed;
  } catch (const cetl::exception& error) {
    return Refuse(std::string("the payload archive is damaged: ") + error.message().Narrow(),
                  kExitFailed);
  }
}
