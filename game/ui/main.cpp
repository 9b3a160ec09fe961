/*
 * The program's entry, its main window, its options page and its stored settings. VorlanMain first
 * looks for an earlier copy through a hidden window guarded by a named mutex, then opens the main
 * dialog, runs the logo screen while media load, builds the board and plays frames until the
 * window is gone. The main dialog procedure sends commands on to the game, the tutorial and the
 * options page. The options page edits g_settings in place, and the settings are written back
 * after each showing of the page and when the window is destroyed. g_mainWindow, g_boardWindow and
 * g_active are shared by the procedures, the frame loop and the board's callback, and are cleared
 * when the window goes.
 */
#include "game/ui/main.h"

#include <cstdio>
#include <cstdlib>

#include "common/language.h"
#include "common/registry.h"
#include "engine/cea_main.h"
#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "foundation/tl_string.h"
#include "game/flow/game_record.h"
#include "game/flow/sequencer.h"
#include "game/opponent/titan.h"
#include "game/ui/graphics.h"
#include "game/ui/human.h"
#include "game/ui/logo.h"
#include "game/ui/sounds.h"
#include "game/ui/tutorial.h"
#include "platform/dialog.h"
#include "platform/instance.h"
#include "platform/shell.h"

#include <string>

const char16_t kSettingsValueName[] = u"Settings";

// ---------------------------------------------------------------------------
// Settings.

namespace {

// The settings for the whole run. GameSettings hands out a reference to this record, and the
// options page changes it in place.
SettingsRecord g_settings = DefaultSettings();
bool g_firstRun = false;

RegKey SettingsKey() {
  return RegKey(string(kVorlanRegistryPath), string(kSettingsValueName));
}

// Reads the index-th 32-bit field low byte first, at byte offset 4 × index. For example, bytes 02
// 00 00 00 at index 1 give strength 2. The bit pattern passes unchanged into int32_t, so an
// out-of-range stored value reaches DecodeSettings, which rejects it.
int32_t ReadField(const uint8_t* bytes, uint32_t index) {
  const uint8_t* field = bytes + 4 * index;
  return static_cast<int32_t>(
      static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
      (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24));
}

bool IsFlag(int32_t value) {
  return value == 0 || value == 1;
}

}  // namespace

SettingsRecord DefaultSettings() {
  // In field order: reserved, strength, side1Computer, side2Computer, sound. Only side 2 starts as
  // the computer.
  return SettingsRecord{0, kStrengthMedium, 0, 1, 1};
}

void EncodeSettings(const SettingsRecord& settings, uint8_t (&bytes)[sizeof(SettingsRecord)]) {
  const int32_t fields[] = {settings.reserved, settings.strength, settings.side1Computer,
                            settings.side2Computer, settings.sound};
  // Five fields of four bytes each, 20 bytes in all, low byte first, the mirror of ReadField. For
  // example, strength 1 fills bytes 4 to 7 with 01 00 00 00.
  for (uint32_t index = 0; index < 5; ++index) {
    for (uint32_t byte = 0; byte < 4; ++byte) {
      bytes[4 * index + byte] =
          static_cast<uint8_t>(static_cast<uint32_t>(fields[index]) >> (8 * byte));
    }
  }
}

bool DecodeSettings(const uint8_t* bytes, uint32_t size, SettingsRecord* settings) {
  if (!bytes || size < sizeof(SettingsRecord)) return false;
  // The record is decoded into a local copy and reaches *settings only after every check passes,
  // so a rejected value leaves the caller's record as it was. The reserved field is never checked.
  SettingsRecord read{ReadField(bytes, 0), ReadField(bytes, 1), ReadField(bytes, 2),
                      ReadField(bytes, 3), ReadField(bytes, 4)};
  if (read.strength < kStrengthLow || read.strength > kStrengthHigh) return false;
  if (!IsFlag(read.side1Computer) || !IsFlag(read.side2Computer) || !IsFlag(read.sound)) {
    return false;
  }
  *settings = read;
  return true;
}

bool ReadSettings(SettingsRecord* settings) {
  RegKey key = SettingsKey();
  // The versioned read pads a short value with zeros, which would read as
  // "Low, both sides people, silent": a cut value is a missing one.
  if (key.ValueSize() < 4 + sizeof(SettingsRecord)) return false;
  // A value shorter than 24 bytes, four beyond the 20-byte record, has already been turned away
  // above.
  uint8_t bytes[sizeof(SettingsRecord)];
  if (!key.ReadVersioned(kRegVersion10, bytes, sizeof(bytes))) return false;
  return DecodeSettings(bytes, sizeof(bytes), settings);
}

bool WriteSettings(const SettingsRecord& settings) {
  uint8_t bytes[sizeof(SettingsRecord)];
  EncodeSettings(settings, bytes);
  return SettingsKey().WriteVersioned(kRegVersion10, bytes, sizeof(bytes));
}

SettingsRecord& GameSettings() {
  return g_settings;
}

bool IsFirstRun() {
  return g_firstRun;
}

// On success g_settings holds the stored record and the flag stays false. Any failure, whether
// missing, short, of another version or out of range, is treated like a first start. The result of
// the write is not checked; if it fails, the next start reads nothing again and is again a first
// run.
void LoadSettingsAtStart() {
  g_firstRun = false;
  if (ReadSettings(&g_settings)) return;
  g_firstRun = true;
  g_settings = DefaultSettings();
  WriteSettings(g_settings);
}

bool IsComputerSide(int32_t side) {
  // Side 1 means black; any other side number reads the white field.
  return (side == 1 ? g_settings.side1Computer : g_settings.side2Computer) != 0;
}

// ---------------------------------------------------------------------------
// One running copy.

namespace {

std::u16string WithSuffix(const char16_t* name, const char16_t* suffix) {
  return std::u16string(name) + suffix;
}

}  // namespace

WindowHandle FindPreviousInstance(const char16_t* name) {
  std::u16string mutexName = WithSuffix(name, u" Mutex");
  std::u16string ipcClass = WithSuffix(name, u" IPC");
  // The mutex is created already owned, so two copies starting at the same moment cannot both find
  // no hidden window and both make one. It is released and closed before returning. When no mutex
  // handle comes back, the check goes ahead unguarded.
  NamedMutexHandle mutex = CreateNamedMutex(mutexName.c_str(), true);
  WindowHandle previous;
  WindowHandle ipc = FindTopLevelWindow(ipcClass.c_str());
  if (ipc) {
    // Word 0 holds the main window that RegisterInstance stores once this program's dialog starts.
    previous = WindowHandle::FromWord(GetWindowWord(ipc, 0));
  } else {
    WindowClass description;
    // The hidden class copies the static class, adds one window word for the handle and places the
    // window off-screen at -10, -10, 5 by 5. If the copy fails, no hidden window is made and later
    // copies cannot find this one.
    if (CopyWindowClass(kStaticClassName, &description)) {
      description.name = ipcClass;
      description.windowWords = 1;
      description.procedure = DefaultWindowProcedure;
      RegisterWindowClass(description);
      CreateWindowOfClass(ipcClass.c_str(), u"", kStylePopup, -10, -10, 5, 5, WindowHandle(), 0,
                          nullptr);
    }
  }
  if (mutex) {
    ReleaseNamedMutex(mutex);
    CloseNamedMutex(mutex);
  }
  return previous;
}

bool RegisterInstance(const char16_t* name, WindowHandle window) {
  WindowHandle ipc = FindTopLevelWindow(WithSuffix(name, u" IPC").c_str());
  if (!ipc) return false;
  SetWindowWord(ipc, 0, window.ToWord());
  return true;
}

void UnregisterInstance(const char16_t* name) {
  std::u16string ipcClass = WithSuffix(name, u" IPC");
  WindowHandle ipc = FindTopLevelWindow(ipcClass.c_str());
  // Only a hidden window owned by this thread is destroyed, so another copy's window found by the
  // same class name is left alone.
  if (ipc && GetWindowThreadId(ipc) == GetCurrentThreadId()) DestroyWindow(ipc);
}

void BringToFront(WindowHandle window) {
  constexpr uint32_t kKeepPlace = kPlaceNoMove | kPlaceNoSize;
  // Making the window topmost and at once not topmost lifts it above every other window without
  // leaving it pinned on top. kKeepPlace keeps its position and size.
  PlaceWindow(window, Stacking::kTopMost, 0, 0, 0, 0, kKeepPlace);
  PlaceWindow(window, Stacking::kNotTopMost, 0, 0, 0, 0, kKeepPlace);
  SetForegroundWindow(window);
}

// ---------------------------------------------------------------------------
// Strings.

std::u16string LoadGameString(uint32_t id) {
  // Ids are shifted by the current language's offset. An entry is length-prefixed and not
  // terminated: {3, 'A', 'B', 'C'} gives "ABC".
  const char16_t* entry = GetStringEntry(id + GetLanguageOffset());
  if (!entry) return std::u16string();
  return std::u16string(entry + 1, entry[0]);
}

// ---------------------------------------------------------------------------
// The main window.

namespace {

WindowHandle g_mainWindow;
AnimWindow* g_boardWindow = nullptr;
// Cleared on deactivation. It pauses the frame loop and makes the pause event return 0.
bool g_active = true;

constexpr uint16_t kStringTitle = 2;
// A script event of the main window's own: stops the frame loop while the
// window is inactive.
constexpr intptr_t kPauseEvent = -1;
constexpr uint16_t kProgramIcon = 113;

intptr_t GameWindowCallback(AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) {
  switch (code) {
    case kAnimWindowDestroyed:
      // The window frees its objects itself, before the main window goes.
      ForgetDrag();
      // Clearing this ends RunMainWindow's loop and makes ShowBoard skip EndUpdate on the
      // destroyed window.
      g_boardWindow = nullptr;
      break;
    case kAnimWindowBackground:
      PaintBoardBackground(window, reinterpret_cast<Graphic*>(value), IsLogoRunning());
      break;
    case kAnimWindowBeforeTick:
      BeforeFrame();
      break;
    case kAnimWindowPainted:
      SequencerAfterFrame();
      break;
    case kAnimWindowEvent:
      // The pause event answers 0 while the window is inactive; every other script event goes to
      // DispatchTimedEvent.
      if (value == kPauseEvent) return g_active ? 1 : 0;
      return DispatchTimedEvent(value, parameter);
    default:
      break;
  }
  return 1;
}

// Commands of the board's own buttons. Their press and release notifications are handled apart
// from the click in HandleCommand.
bool IsBoardButtonCommand(uint16_t command) {
  switch (command) {
    case kCommandMenu:
    case kCommandBack:
    case kCommandNew:
    case kCommandHelp:
    case kCommandExit:
    case kCommandDone:
    case kCommandNext:
      return true;
    default:
      return false;
  }
}

// A place on the desktop for the window: centred in the part of the screen
// that panels leave free.
Point WindowPlace() {
  Rect work = GetWorkArea();
  if (IsRectangleEmpty(work)) return Point{0, 0};
  // Example: a 480 by 600 work area at 0, 0 gives x = (480 - 240) / 2 = 120 and y = (600 - 294) /
  // 2 = 153. In a work area smaller than the window the result goes negative, and the clamp below
  // puts the corner at the work area's top-left.
  int32_t x = work.left + (work.Width() - kMainWindowWidth) / 2;
  int32_t y = work.top + (work.Height() - kMainWindowHeight) / 2;
  return Point{x > work.left ? x : work.left, y > work.top ? y : work.top};
}

void InitialiseMainWindow(WindowHandle dialog) {
  g_mainWindow = dialog;
  g_active = true;
  // Stores the dialog in the hidden window, so a later copy can post kCommandActivate to it.
  RegisterInstance(kProgramName, dialog);
  WindowHandle child = GetDialogItem(dialog, kBoardWindowId);
  g_boardWindow = AnimWindow::FromWindow(child);
  if (g_boardWindow) {
    g_boardWindow->SetCallback(GameWindowCallback);
    g_boardWindow->AddMessageHook(HumanStylusHook, HookClasses(kHookMouse, 0));
    g_boardWindow->SetFrameRate(kBoardFramesPerSecond);
  }
  SetWindowText(dialog, LoadGameString(kStringTitle).c_str());
  Point place = WindowPlace();
  MoveWindow(dialog, place.x, place.y, kMainWindowWidth, kMainWindowHeight);
  // The board fills the dialog from its own origin.
  if (child) MoveWindow(child, 0, 0, kMainWindowWidth, kMainWindowHeight);
}

void DestroyMainWindow() {
  // The search and the logo stop before the game and the board objects they may use are freed. The
  // settings are written before the hidden window is destroyed and the globals are cleared.
  StopSearch();
  CancelLogo();
  ReleaseGame();
  FreeBoardObjects();
  FreeTutorialText();
  SetDisplayPaletteGroup(nullptr);
  // While the logo runs, its loader may still be loading the art on its own
  // thread: the entry frees it once the logo has waited for the loader.
  if (!IsLogoRunning()) {
    FreeArt();
    FreeSounds();
  }
  WriteSettings(g_settings);
  UnregisterInstance(kProgramName);
  g_mainWindow = WindowHandle();
  g_boardWindow = nullptr;
}

void HandleCommand(WindowHandle dialog, uint16_t command, uint16_t notification,
                   MessageLong value) {
  // A board button's press plays the click and its release is only reported. Both return without
  // acting. Any other notification is reported as a click and then carries out the command below.
  if (IsBoardButtonCommand(command)) {
    if (notification == kNotifyButtonPressed) {
      PlaySound(kSoundButtonClick);
      NoteButtonCommand(notification);
      return;
    }
    if (notification == kNotifyButtonReleased) {
      NoteButtonCommand(notification);
      return;
    }
    NoteButtonCommand(kNotifyButtonClicked);
  }
  switch (command) {
    case kCommandClose:
    case kCommandExit:
      DestroyWindow(dialog);
      break;
    case kCommandMenu:
      RunOptionsPage();
      break;
    case kCommandNew:
      NewGame();
      break;
    case kCommandDone:
      // In the tutorial, Done ends it; otherwise it commits the person's pending move.
      if (IsTutorialMode()) {
        EndTutorial();
      } else {
        CommitPersonMove();
      }
      break;
    case kCommandHelp:
      // The game's buttons go at once: none of them may act while the
      // game's pieces fly off.
      ShowButtonSet(false, 0);
      StartTutorial(true);
      break;
    case kCommandNext:
      TutorialNext();
      break;
    case kCommandBack:
      TutorialBack();
      break;
    case kCommandComputerMove:
      // The long parameter carries the computer's move as a pointer.
      HandleComputerMove(reinterpret_cast<MOVE*>(value));
      break;
    case kCommandActivate:
      // Posted by a second copy of the program from VorlanMain.
      BringToFront(dialog);
      break;
    default:
      break;
  }
}

}  // namespace

WindowHandle MainWindow() {
  return g_mainWindow;
}

AnimWindow* BoardWindow() {
  return g_boardWindow;
}

MessageResult MainDialogProcedure(WindowHandle dialog, uint32_t message, MessageWord word,
                                  MessageLong value) {
  switch (message) {
    case kMessageInitDialog:
      InitialiseMainWindow(dialog);
      return 0;
    case kMessageCommand:
      HandleCommand(dialog, LowWord(word), HighWord(word), value);
      return 1;
    case kMessageActivate:
      // Deactivation schedules the pause event at the current frame so the loop stops. Activation
      // restores the full-screen layout and shell bars, then raises the window.
      g_active = LowWord(word) != kActivationInactive;
      if (!g_active && g_boardWindow) {
        g_boardWindow->ScheduleEvent(g_boardWindow->GetCurrentFrame(), kPauseEvent, 0);
      }
      if (g_active) {
        InitFullScreenDialog(dialog, kFullScreenNoMenuBar);
        SetShellBars(dialog, kShellShowTaskBar | kShellShowStartIcon | kShellHideInputButton);
        BringToFront(dialog);
      }
      return 0;
    case kMessageDestroy:
      DestroyMainWindow();
      return 0;
    default:
      return 0;
  }
}

bool LoadGameMedia() {
  // Stops at the first failure, so the art is never loaded when the sounds fail.
  if (!LoadSounds()) return false;
  return LoadArt();
}

void ShowBoard() {
  AnimWindow* board = g_boardWindow;
  if (!board) return;
  board->BeginUpdate();
  SetDisplayPaletteGroup(ArtPalette);
  BuildBoardObjects(board);
  // A stored game comes first. Without one, a first run starts the tutorial with the game's
  // buttons hidden, and a later run starts a new game.
  if (RestoreGame()) {
    ShowButtonSet(true);
  } else if (IsFirstRun()) {
    ShowButtonSet(false, 0);
    StartTutorial(false);
  } else {
    ShowButtonSet(true);
    NewGame();
  }
  // If the board window was destroyed while it was being built, g_boardWindow no longer matches
  // and the freed window is not touched.
  if (g_boardWindow == board) board->EndUpdate();
}

WindowHandle OpenMainWindow(ResourceModule module) {
  std::srand(EngineClock());
  // The settings are read before the dialog exists, so InitialiseMainWindow and ShowBoard already
  // see them.
  LoadSettingsAtStart();
  InitLanguage(kProgramName, 1);
  if (!InitAnimation(module, 0)) return WindowHandle();
  WindowClass windowClass;
  windowClass.name = kMainWindowClass;
  windowClass.procedure = DialogWindowProcedure;
  windowClass.windowWords = 1;
  windowClass.cursor = kCursorArrow;
  windowClass.icon = kProgramIcon;
  RegisterWindowClass(windowClass);
  WindowHandle main = CreateLangDialog(kMainDialog, WindowHandle(), MainDialogProcedure, 0);
  if (!main) return WindowHandle();
  ShowWindow(main, kShowNormal);
  BringToFront(main);
  return main;
}

void RunMainWindow() {
  WindowHandle main = g_mainWindow;
  while (WindowExists(main) && g_boardWindow) {
    if (!g_active) {
      // Behind another window the board does not animate.
      Message message;
      // While inactive, messages are taken one at a time. A false return means a quit message,
      // which is posted again with its code so an outer loop still sees it.
      if (!GetNextMessage(&message)) {
        PostQuit(static_cast<int32_t>(message.word));
        break;
      }
      DispatchWindowMessage(message);
      continue;
    }
    AnimWindow* board = g_boardWindow;
    board->Resynchronise();
    // RunFrames(-1) plays until it returns. A false return with the window gone ends the loop.
    if (!board->RunFrames(-1) && !WindowExists(main)) break;
  }
}

int32_t VorlanMain(ResourceModule module) {
  if (WindowHandle previous = FindPreviousInstance(kProgramName)) {
    // A later copy only wakes the earlier one and exits with status 0.
    PostWindowMessage(previous, kMessageCommand, MakeWordParameter(kCommandActivate, 0), 0);
    return 0;
  }
  WindowHandle main = OpenMainWindow(module);
  if (!main) {
    // Opening failed after FindPreviousInstance had made the hidden window, so it is destroyed
    // here.
    UnregisterInstance(kProgramName);
    return 1;
  }
  if (!g_boardWindow || !LogoScreen(g_boardWindow, LoadGameMedia)) {
    // Closed by the person during the logo, or the art could not be had.
    bool failed = WindowExists(main);
    if (failed) {
      std::fprintf(stderr, "vorlan: the game's art could not be loaded\n");
      DestroyWindow(main);
    }
    FreeArt();
    FreeSounds();
    return failed ? 1 : 0;
  }
  if (WindowExists(main)) {
    ShowBoard();
    RunMainWindow();
  }
  if (WindowExists(main)) DestroyWindow(main);
  ReleaseSearch();
  return 0;
}

// ---------------------------------------------------------------------------
// The options page.

namespace {

// A strength s has its name at 20 + 2 × s.
constexpr uint16_t kStringStrengthNames = 20;  // Low, Medium, High at 20, 22, 24
constexpr uint16_t kStringBlack = 26;
constexpr uint16_t kStringWhite = 28;
constexpr uint16_t kStringEnglish = 30;
constexpr uint16_t kStringEsperanto = 32;
constexpr uint16_t kStringOptionsTitle = 62;
constexpr uint16_t kLanguageEnglish = 1033;

// The check states of controls.h (1 checked, 0 not), whose button style
// names the animated buttons' header uses too.
bool IsChecked(WindowHandle dialog, uint32_t id) {
  return IsDialogButtonChecked(dialog, id) == 1;
}

void SetChecked(WindowHandle dialog, uint32_t id, bool checked) {
  CheckDialogButton(dialog, id, checked ? 1 : 0);
}

void RefreshStrengthLabel(WindowHandle dialog) {
  // Reads the strength from the radio buttons: High gives 2, Medium 1, anything else 0. For
  // example, Medium checked gives id 20 + 2 = 22.
  int32_t strength = IsChecked(dialog, kOptionHigh) ? 2 : IsChecked(dialog, kOptionMedium) ? 1 : 0;
  SetDialogItemText(dialog, kOptionStrengthLabel,
                    LoadGameString(kStringStrengthNames + 2 * strength).c_str());
}

void RefreshColorLabel(WindowHandle dialog) {
  uint16_t name = IsChecked(dialog, kOptionWhite) ? kStringWhite : kStringBlack;
  SetDialogItemText(dialog, kOptionColorLabel, LoadGameString(name).c_str());
}

void RefreshGroups(WindowHandle dialog) {
  bool computer = IsChecked(dialog, kOptionComputer);
  for (uint32_t id :
       {kOptionStrengthTitle, kOptionLow, kOptionMedium, kOptionHigh, kOptionStrengthLabel,
        kOptionColorTitle, kOptionBlack, kOptionWhite, kOptionColorLabel}) {
    // The strength and colour controls are enabled only when the computer is chosen as opponent.
    EnableDialogItem(dialog, id, computer);
  }
  RefreshStrengthLabel(dialog);
  RefreshColorLabel(dialog);
}

void InitialiseOptions(WindowHandle dialog) {
  InitFullScreenDialog(dialog, kFullScreenDoneButton | kFullScreenSize);
  const SettingsRecord& settings = g_settings;
  ClearDialogItemEntries(dialog, kOptionLanguage);
  int32_t english = AddDialogItemEntry(dialog, kOptionLanguage,
                                       LoadGameString(kStringEnglish).c_str(), kLanguageEnglish);
  int32_t esperanto = AddDialogItemEntry(
      dialog, kOptionLanguage, LoadGameString(kStringEsperanto).c_str(), kLanguageEsperanto);
  SetDialogItemSelection(dialog, kOptionLanguage,
                         GetLanguageId() == kLanguageEnglish ? english : esperanto);
  SetChecked(dialog, kOptionSound, settings.sound != 0);
  bool bothPeople = !settings.side1Computer && !settings.side2Computer;
  CheckRadioButton(dialog, kOptionHuman, kOptionComputer,
                   bothPeople ? kOptionHuman : kOptionComputer);
  // Relies on Low, Medium and High having consecutive ids 1020 to 1022, so strength 2 checks 1022.
  CheckRadioButton(dialog, kOptionLow, kOptionHigh,
                   kOptionLow + static_cast<uint32_t>(settings.strength));
  // The colour shown is the person's. When both sides are computer, black is shown, and accepting
  // the page then makes side 1 a person.
  bool black = !settings.side1Computer || (settings.side1Computer && settings.side2Computer);
  CheckRadioButton(dialog, kOptionBlack, kOptionWhite, black ? kOptionBlack : kOptionWhite);
  RefreshGroups(dialog);
  SetWindowText(dialog, LoadGameString(kStringOptionsTitle).c_str());
}

void AcceptOptions(WindowHandle dialog) {
  SettingsRecord& settings = g_settings;
  // Two people keeps the stored strength; with a computer, the person's colour decides which side
  // the computer takes.
  if (IsChecked(dialog, kOptionHuman)) {
    settings.side1Computer = 0;
    settings.side2Computer = 0;
  } else {
    bool black = IsChecked(dialog, kOptionBlack);
    settings.side1Computer = black ? 0 : 1;
    settings.side2Computer = black ? 1 : 0;
    settings.strength = IsChecked(dialog, kOptionHigh)     ? kStrengthHigh
                        : IsChecked(dialog, kOptionMedium) ? kStrengthMedium
                                                           : kStrengthLow;
  }
  settings.sound = IsChecked(dialog, kOptionSound) ? 1 : 0;
  // Both OK and Cancel reach this, so closing the page always keeps what it shows.
  EndDialog(dialog, 1);
}

void ChangeLanguage(WindowHandle dialog, bool* again) {
  int32_t selection = GetDialogItemSelection(dialog, kOptionLanguage);
  if (selection < 0) return;
  auto language = static_cast<uint16_t>(GetDialogItemEntryData(dialog, kOptionLanguage, selection));
  // No selection, or the language already in use, changes nothing.
  if (language == GetLanguageId()) return;
  if (!SetLanguage(language)) return;
  RefreshBoardLanguage();
  if (g_mainWindow) SetWindowText(g_mainWindow, LoadGameString(kStringTitle).c_str());
  if (g_boardWindow) g_boardWindow->Invalidate(nullptr, Recompose::FromBackground);
  // Asks RunOptionsPage to open the page again in the new language; this page is accepted and
  // closed.
  if (again) *again = true;
  AcceptOptions(dialog);
}

}  // namespace

MessageResult OptionsDialogProcedure(WindowHandle dialog, uint32_t message, MessageWord word,
                                     MessageLong value) {
  // Holds the bool* passed at initialisation for as long as the page is open. Only one page runs
  // at a time.
  static bool* again = nullptr;
  switch (message) {
    case kMessageInitDialog:
      again = reinterpret_cast<bool*>(value);
      InitialiseOptions(dialog);
      return 0;
    case kMessageCommand:
      switch (LowWord(word)) {
        case kOptionHuman:
        case kOptionComputer:
          RefreshGroups(dialog);
          return 1;
        case kOptionLow:
        case kOptionMedium:
        case kOptionHigh:
          RefreshStrengthLabel(dialog);
          return 1;
        case kOptionBlack:
        case kOptionWhite:
          RefreshColorLabel(dialog);
          return 1;
        case kOptionLanguage:
          if (HighWord(word) == kNotifySelectionChange) ChangeLanguage(dialog, again);
          return 1;
        case kCommandOk:
        case kCommandCancel:
          AcceptOptions(dialog);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

void RunOptionsPage() {
  // Outside the tutorial the turn is stopped while the page is open and started again afterwards.
  // The settings are written after every showing of the page.
  if (!IsTutorialMode()) StopTurn();
  bool again = true;
  while (again) {
    again = false;
    LangDialogBox(kOptionsDialog, g_mainWindow, OptionsDialogProcedure,
                  reinterpret_cast<MessageLong>(&again));
    WriteSettings(g_settings);
  }
  if (!IsTutorialMode()) StartTurn(-1);
}
