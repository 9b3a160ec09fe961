#pragma once
// The desktop's shell: where its special folders are, and shortcuts; and
// the handheld shell's full-screen requests, which the desktop only records.
//
// The shell keeps its folders in the desktop registry, where the setup looks
// them up: "ProgramFilesDir" under HKLM
// "Software\Microsoft\Windows\CurrentVersion", and "Common Programs" and
// "Common Startup" under its "Explorer\Shell Folders", each a path on drive
// C. A fresh registry has none of them, so on first use the shell gives the
// desktop what every desktop has: those values (a value that is already
// there is never overwritten, whoever wrote it), the folders they name with
// the menu's Games group, the key under which programs register their
// uninstall commands, and the user's "Software" key.
//
// A shortcut (a "link") is a small file of ours at the shortcut's path: the
// target's system path, the show command and a description, stored as
// ShellLinkHeader and two UTF-16 texts. A link that lies under the Programs
// folder is also a menu entry of this desktop: writing it writes a
// freedesktop.org desktop entry into $XDG_DATA_HOME/applications, named after
// the link's place below the Programs folder, and the target program's icon
// (the first icon group of its resources, when it has one) into
// $XDG_DATA_HOME/icons/hicolor; deleting the link removes both again, and
// the folders made for them once they are empty. A
// desktop entry is only ever removed when it names the link being deleted,
// so entries of other programs are safe.
//
// Paths are system paths (platform/file.h): 8-bit text in the ANSI code page
// or UTF-16. Failures answer false and leave the reason as the last error.

#include <cstdint>
#include <string>

#include "platform/window.h"

// A file that is there but is not a link.
constexpr uint32_t kErrorInvalidData = 13;

// The registry's shell values, as the setup reads them.
inline constexpr char kDesktopVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr char kDesktopShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char kDesktopUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr char kDesktopUserSoftwareKey[] = "Software";  // under HKCU
inline constexpr char kShellProgramFilesValue[] = "ProgramFilesDir";
inline constexpr char kShellProgramsValue[] = "Common Programs";
inline constexpr char kShellStartupValue[] = "Common Startup";

// The menu group below the Programs folder that games go into.
inline constexpr char kShellGamesGroup[] = "Games";

// The values a fresh desktop gets.
inline constexpr char kShellDefaultProgramFiles[] = "C:\\Program Files";
inline constexpr char kShellDefaultPrograms[] =
    "C:\\Documents and Settings\\All Users\\Start Menu\\Programs";
inline constexpr char kShellDefaultStartup[] =
    "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup";

// Gives the desktop registry (the default store) each shell value and key it
// lacks, and drive C the folders the values name. False when the registry
// cannot be written.
bool SeedShellFolders();

// --- Links ----------------------------------------------------------------------

constexpr uint32_t kShellLinkSignature = 0x4B4E4C56;  // "VLNK"
constexpr uint16_t kShellLinkVersion = 1;

// A link file: this header, then targetLength UTF-16 units of the target and
// descriptionLength units of the description, little-endian, without
// terminators; nothing after them.
struct ShellLinkHeader {
  uint32_t signature;
  uint16_t version;
  uint16_t showCommand;
  uint16_t targetLength;  // at least 1
  uint16_t descriptionLength;
};
static_assert(sizeof(ShellLinkHeader) == 12);

struct ShellLink {
  std::u16string target;  // a system path
  int32_t showCommand = kShowNormal;
  std::u16string description;
};

// A link's bytes; false when they are not exactly one link (a text holding a
// NUL, lengths that disagree with the size, an empty target).
bool ParseShellLink(const uint8_t* data, size_t size, ShellLink* link);
// The bytes of a link; false when a text is too long for its field.
bool FormatShellLink(const ShellLink& link, std::string* bytes);

// Writes the link file (replacing a file there) and, under the Programs
// folder, the menu entry and icon. The target must be a path the file layer
// accepts; it need not exist yet.
bool WriteShellLink(const char* linkPath, const ShellLink& link);
bool WriteShellLink(const char16_t* linkPath, const ShellLink& link);

// Reads a link file; false when it is missing or not a link.
bool ReadShellLink(const char* linkPath, ShellLink* link);
bool ReadShellLink(const char16_t* linkPath, ShellLink* link);

// Removes the menu entry and icon made for a link at this path, when there
// are such, and deletes the link file. False when the file could not be
// deleted (a missing file: kErrorFileNotFound).
bool DeleteShellLink(const char* linkPath);
bool DeleteShellLink(const char16_t* linkPath);

// The file name of the desktop entry a link at this path has (without the
// folder), or empty when the path does not lie under the Programs folder.
std::string GetShellLinkEntryName(const char16_t* linkPath);

// --- The handheld's full-screen layout --------------------------------------------
//
// On the handheld the shell makes a dialog fill the screen, and shows or
// hides its own task bar, start icon and input panel button. A desktop window
// keeps its frame and the desktop's panels stay where they are, so here both
// calls only record what the program asked for (the last request of each
// kind, per window), which is what a test can look at.

// How a dialog is made full-screen.
constexpr uint32_t kFullScreenDoneButton = 0x01;  // a Done button in the title bar
constexpr uint32_t kFullScreenSize = 0x04;        // sized to fill the screen
constexpr uint32_t kFullScreenNoMenuBar = 0x10;   // full screen, no menu bar below

// The shell's bars while the window is in front.
constexpr uint32_t kShellShowTaskBar = 0x01;
constexpr uint32_t kShellHideTaskBar = 0x02;
constexpr uint32_t kShellShowInputButton = 0x04;
constexpr uint32_t kShellHideInputButton = 0x08;
constexpr uint32_t kShellShowStartIcon = 0x10;
constexpr uint32_t kShellHideStartIcon = 0x20;

bool InitFullScreenDialog(WindowHandle dialog, uint32_t how);
bool SetShellBars(WindowHandle window, uint32_t bars);

struct ShellLayoutRecord {
  uint32_t dialogFlags = 0;  // the last InitFullScreenDialog
  uint32_t bars = 0;         // the last SetShellBars
  int32_t requests = 0;      // how many calls of either kind
};
// What was asked for this window; false when nothing was (or it is not a
// window).
bool GetShellLayoutRecord(WindowHandle window, ShellLayoutRecord* record);
