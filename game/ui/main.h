#pragma once
// The game program: its entry, its main window, the options page and the
// settings.
//
// Only one copy runs per user. The first copy leaves a small hidden window
// whose class is named after the program ("Vorlan CE IPC") and whose first
// window word holds the main window; a second copy finds it (in any process
// of the user), posts the main window command 1031, which brings the first
// copy to the front, and ends. A named mutex keeps two copies starting at
// the same moment from both believing they are the first.
//
// The settings (who plays each side, the computer's strength, sound on or
// off) live in the registry value "Settings" next to the saved game, as a
// versioned binary value of five 32-bit fields. A value that cannot be read,
// is short or holds a field out of range counts as missing: the program then
// runs with the defaults, as on its very first start, and writes them.
//
// The main window is the dialog 100 (English) or 101 (Esperanto) of class
// "VorlanClass"; its only child, 1001, is the animated window of the board,
// which runs at 20 frames per second. Everything happens on the thread that
// runs VorlanMain, except the computer's search and the loader behind the
// logo screen.

#include <cstdint>
#include <string>

#include "engine/cea_window.h"
#include "game/ui/display.h"
#include "platform/resource.h"
#include "platform/window.h"

// Commands of the main window (kMessageCommand, low word) besides the board
// buttons' (display.h) and the computer's move (titan.h).
constexpr uint16_t kCommandClose = 2;
constexpr uint16_t kCommandActivate = 1031;  // from a second copy of the program
// High words of a board button's command.
constexpr uint16_t kNotifyButtonPressed = 2;
constexpr uint16_t kNotifyButtonReleased = 3;

constexpr uint32_t kMainDialog = 100;     // + the language offset
constexpr uint32_t kOptionsDialog = 104;  // + the language offset
constexpr uint32_t kBoardWindowId = 1001;
constexpr char16_t kMainWindowClass[] = u"VorlanClass";
constexpr char16_t kProgramName[] = u"Vorlan CE";
constexpr int32_t kMainWindowWidth = 240;
constexpr int32_t kMainWindowHeight = 294;
constexpr double kBoardFramesPerSecond = 20;

// --- Settings ------------------------------------------------------------------------

struct SettingsRecord {
  int32_t reserved;       // kept as read; 0 in a new record
  int32_t strength;       // kStrengthLow, kStrengthMedium or kStrengthHigh
  int32_t side1Computer;  // 1 when the computer plays black
  int32_t side2Computer;  // 1 when the computer plays white
  int32_t sound;          // 1 when sound effects play
};
static_assert(sizeof(SettingsRecord) == 20);

extern const char16_t kSettingsValueName[];

// Medium strength, black a person, white the computer, sound on.
SettingsRecord DefaultSettings();

// The stored form, little-endian field by field.
void EncodeSettings(const SettingsRecord& settings, uint8_t (&bytes)[sizeof(SettingsRecord)]);
// False, with settings unchanged, for fewer than 20 bytes or a field out of
// range (a strength other than 0-2, a flag other than 0 or 1).
bool DecodeSettings(const uint8_t* bytes, uint32_t size, SettingsRecord* settings);

// "Settings" through the versioned read (version 1.0). False when missing,
// short, of another version or out of range.
bool ReadSettings(SettingsRecord* settings);
bool WriteSettings(const SettingsRecord& settings);

// The program's settings while it runs, and whether this start found none.
SettingsRecord& GameSettings();
bool IsFirstRun();
// Reads the settings; when there are none takes the defaults, sets the
// first-run flag and writes them at once.
void LoadSettingsAtStart();

// Whether the computer plays side (1 or 2), by the settings.
bool IsComputerSide(int32_t side);

// --- One running copy ------------------------------------------------------------------

// The main window of a running copy of the program name, or null; when there
// is none, the hidden window that lets later copies find this one is made.
WindowHandle FindPreviousInstance(const char16_t* name);
// Stores window in the hidden window of name, for later copies to find.
bool RegisterInstance(const char16_t* name, WindowHandle window);
// Brings window above every other and makes it the foreground window.
void BringToFront(WindowHandle window);
// Destroys the hidden window made by FindPreviousInstance (program end).
void UnregisterInstance(const char16_t* name);

// --- The program -----------------------------------------------------------------------

// The program's entry: answers the exit status.
int32_t VorlanMain(ResourceModule module);

// The steps of the entry after the check for a running copy. Opening reads
// the settings, starts the language and the engine and shows the main
// window (null when the engine or the window cannot start); ShowBoard builds
// the board once the art is loaded and restores the stored game or starts a
// new one; RunMainWindow plays frames until the main window is gone, pausing
// while it is inactive.
WindowHandle OpenMainWindow(ResourceModule module);
void ShowBoard();
void RunMainWindow();

// The main window and the board's animated window while they exist.
WindowHandle MainWindow();
AnimWindow* BoardWindow();

// The main window's dialog procedure (commands, initialisation, activation,
// destruction).
MessageResult MainDialogProcedure(WindowHandle dialog, uint32_t message, MessageWord word,
                                  MessageLong value);

// Runs the options page (command 1003) until it is accepted without a
// change of language.
void RunOptionsPage();
// The options page's dialog procedure (dialog 104/105); its value is a
// bool* that a change of language sets, asking for the page again.
MessageResult OptionsDialogProcedure(WindowHandle dialog, uint32_t message, MessageWord word,
                                     MessageLong value);

// The loader behind the logo screen: the sound effects, then the art.
bool LoadGameMedia();
// The text of a string-table id in the current language (empty when
// missing).
std::u16string LoadGameString(uint32_t id);

// The dialog controls of the options page.
constexpr uint32_t kOptionLanguage = 1013;
constexpr uint32_t kOptionHuman = 1014;
constexpr uint32_t kOptionComputer = 1015;
constexpr uint32_t kOptionLow = 1020;
constexpr uint32_t kOptionMedium = 1021;
constexpr uint32_t kOptionHigh = 1022;
constexpr uint32_t kOptionStrengthLabel = 1023;
constexpr uint32_t kOptionStrengthTitle = 1024;
constexpr uint32_t kOptionBlack = 1025;
constexpr uint32_t kOptionWhite = 1026;
constexpr uint32_t kOptionColorLabel = 1027;
constexpr uint32_t kOptionColorTitle = 1028;
constexpr uint32_t kOptionSound = 1032;
