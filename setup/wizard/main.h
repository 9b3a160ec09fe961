#pragma once
// The setup wizard's install: the sequence that puts the game on one target
// (InstallTarget), the worker thread that runs it once per chosen target,
// and the progress reports it sends back.
//
// The worker never touches a window: it posts each report as command
// kCommandUpdateStatus with a tared UPDATESTATUS that the receiver frees,
// and the end as kCommandInstallDone with 1 (success) or 0. The receiver is
// the wizard's window, or the loop of a thread of a program that installs
// without one. The first failure stops the worker, with the text that says
// why in the work's error text; nothing is undone, the uninstall log of the
// target covers what was done.
//
// Every text is the English id of a pair of the string table; the language
// offset picks the Esperanto one.

#include <cstdint>

#include "foundation/tl_string.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "setup/toolkit/sl_main.h"
#include "setup/toolkit/unzipper.h"

// --- Texts of the string table ----------------------------------------------------

constexpr uint32_t kTextLanguages = 1;       // "EN,EO"
constexpr uint32_t kTextTitle = 2;           // the main page's title, marked up
constexpr uint32_t kTextCaption = 4;         // "Vorlan Setup"
constexpr uint32_t kTextInstalling = 6;      // positional: %1 percent, %2 file name
constexpr uint32_t kTextCreatingFolder = 8;  // likewise
constexpr uint32_t kTextUpdatingRegistry = 10;
constexpr uint32_t kTextSavingUninstall = 12;
constexpr uint32_t kTextFinishing = 14;
constexpr uint32_t kTextSucceeded = 16;  // marked up
constexpr uint32_t kTextFailed = 18;     // marked up; %s: the reason
constexpr uint32_t kTextNoFolder = 20;   // %s: the folder
constexpr uint32_t kTextNoFile = 22;     // %s: the file
constexpr uint32_t kTextNoUninstall = 24;

// --- Names the install uses -------------------------------------------------------

inline constexpr char kProductName[] = "Vorlan";
inline constexpr char kLanguageProduct[] = "Vorlan CE";
inline constexpr char kGamePathFormat[] = "%s\\%s\\vorlan.exe";           // program files, product
inline constexpr char kGameEntryFormat[] = "%s\\vorlan.exe";              // processor kind
inline constexpr char kShortcutFormat[] = "%s\\Games\\%s.lnk";            // programs, product
inline constexpr char kUninstallerEntryFormat[] = "%s\\uninstaller.dll";  // processor kind

// The payload archive: resource 113 of type "ZIP".
constexpr uint16_t kPayloadResource = 113;
inline constexpr char kPayloadResourceType[] = "ZIP";

// --- Reports ------------------------------------------------------------------------

constexpr uint16_t kCommandUpdateStatus = 1010;  // value: UPDATESTATUS*
constexpr uint16_t kCommandInstallDone = 1012;   // value: 1 installed, 0 failed
constexpr int32_t kDesktopBar = 1008;            // the first progress bar
constexpr int32_t kHandheldBar = 1009;           // the second, when there are two
constexpr int32_t kStatusLine = 1011;

struct UPDATESTATUS {
  int32_t bar;      // the control id of the progress bar
  int32_t percent;  // 0 to 100
  char text[256];   // the status line, NUL-terminated; longer lines are cut
};
static_assert(sizeof(UPDATESTATUS) == 264);

enum TargetChoice : int32_t { kInstallDesktop = 0, kInstallBoth = 1, kInstallHandheld = 2 };

// Where the reports go: a window if there is one, else a thread's own loop
// (thread messages), else a function of the caller's, called on the worker.
struct InstallReceiver {
  WindowHandle window;
  uint32_t threadId = 0;
  void (*deliver)(uint16_t command, MessageLong value, void* context) = nullptr;
  void* context = nullptr;
};

// One install: what the worker needs and what it leaves.
struct InstallWork {
  SetupLib* library = nullptr;
  const ZIPFILE* payload = nullptr;
  int32_t targetChoice = kInstallDesktop;
  InstallReceiver receiver;
  string errorText;  // why the install failed; written before the end is posted
};

// Installs the game on the toolkit's target, reporting for the bar: the log
// opened, the game's own values recorded for removal, the language choice,
// the log saved, the game, its shortcut, then the uninstaller and the
// registration. False, with work.errorText set, at the first failure.
bool InstallTarget(InstallWork& work, SetupToolkit* toolkit, int32_t bar);

// The worker: InstallTarget for the desktop and then the handheld, as the
// choice says, then kCommandInstallDone. A ThreadFunction taking the work.
uint32_t InstallWorker(void* work);
ThreadHandle StartInstallWorker(InstallWork* work);

// The status line of a report, as the progress callback makes it.
string StatusText(int32_t kind, int32_t percent, const string& path);

// Frees a record received with kCommandUpdateStatus.
void ReleaseStatus(UPDATESTATUS* status);
