/*
 * Covers start-up: writing, reading and checking the settings record in the registry, finding an
 * already-running copy by name, and the whole program on the board, namely the first-run tutorial,
 * the modal options page, switching language, a second copy bringing the first forward, and
 * resuming after the process is killed. MainTest points the default registry store at a database
 * file in a fresh temporary folder, so each test starts with nothing stored. The options tests run
 * the modal page on the test's thread and play the person from an OptionsHelper thread that finds
 * the page by its title and clicks its controls.
 */
#include "game/ui/main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/registry.h"
#include "game/flow/game_record.h"
#include "game/ui/tutorial.h"
#include "platform/dialog.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/game/game_test_support.h"

namespace {

class MainTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so pattern becomes the new folder's name, and the registry
  // store lives inside it.
  void SetUp() override {
    char pattern[] = "/tmp/main_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(SelectDefaultRegistryStore((folder_ + "/registry.db").c_str()));
  }
  void TearDown() override {
    // The store goes back to memory before the folder is removed, so nothing is left pointing at
    // the deleted file.
    SelectDefaultRegistryStore(":memory:");
    std::filesystem::remove_all(folder_);
  }
  static RegKey Key() { return RegKey(string(kVorlanRegistryPath), string(kSettingsValueName)); }

  std::string folder_;
};

void ExpectSettings(const SettingsRecord& settings, const SettingsRecord& expected,
                    const char* name) {
  EXPECT_EQ(settings.reserved, expected.reserved) << name;
  EXPECT_EQ(settings.strength, expected.strength) << name;
  EXPECT_EQ(settings.side1Computer, expected.side1Computer) << name;
  EXPECT_EQ(settings.side2Computer, expected.side2Computer) << name;
  EXPECT_EQ(settings.sound, expected.sound) << name;
}

TEST_F(MainTest, FirstRunStoresTheDefaults) {
  LoadSettingsAtStart();
  EXPECT_TRUE(IsFirstRun());
  // The defaults are strength 1, side 1 played by a person and side 2 by the computer, with sound
  // on, and the first start also writes them.
  ExpectSettings(GameSettings(), SettingsRecord{0, 1, 0, 1, 1}, "defaults");
  EXPECT_FALSE(IsComputerSide(1));
  EXPECT_TRUE(IsComputerSide(2));
  SettingsRecord stored{};
  ASSERT_TRUE(ReadSettings(&stored));
  ExpectSettings(stored, DefaultSettings(), "stored");

  // The next start finds them and is no first run.
  LoadSettingsAtStart();
  EXPECT_FALSE(IsFirstRun());
}

TEST_F(MainTest, SettingsKeepTheirFieldsAndLayout) {
  const SettingsRecord chosen{77, 2, 1, 0, 0};
  ASSERT_TRUE(WriteSettings(chosen));
  // ReadBinary gives the stored bytes as written, so the exact comparison pins the stored form
  // byte for byte, and any change to the encoding shows here.
  RegBlob blob = Key().ReadBinary();
  ASSERT_EQ(blob.size, 24u);
  const uint8_t expected[] = {0, 0, 1, 0, 77, 0, 0, 0, 2, 0, 0, 0,
                              1, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::string(blob.data, blob.data + blob.size), std::string(expected, expected + 24));
  LoadSettingsAtStart();
  EXPECT_FALSE(IsFirstRun());
  ExpectSettings(GameSettings(), chosen, "read back");
  EXPECT_TRUE(IsComputerSide(1));
  EXPECT_FALSE(IsComputerSide(2));
}

TEST_F(MainTest, UnreadableSettingsGiveTheDefaults) {
  uint8_t good[sizeof(SettingsRecord)];
  // good is a valid encoding; each case copies it, spoils one thing (size, version or a byte
  // inside the buffer) and writes it under the settings key before a fresh start.
  EncodeSettings(SettingsRecord{0, 2, 1, 1, 0}, good);
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t size;
    uint32_t offset;  // a byte to spoil, or 20 for none
    uint8_t value;
  };
  const Case cases[] = {
      {"cut short", kRegVersion10, 16, 20, 0},
      {"version 2.0", 0x00020000, 20, 20, 0},
      {"strength 3", kRegVersion10, 20, 4, 3},
      {"strength -1", kRegVersion10, 20, 7, 0xFF},
      {"a side flag of 2", kRegVersion10, 20, 8, 2},
      {"a sound flag of 5", kRegVersion10, 20, 16, 5},
  };
  for (const Case& c : cases) {
    uint8_t bytes[sizeof(SettingsRecord)];
    std::copy(good, good + sizeof(good), bytes);
    if (c.offset < sizeof(bytes)) bytes[c.offset] = c.value;
    ASSERT_TRUE(Key().WriteVersioned(c.version, bytes, c.size)) << c.name;
    // A spoiled record is rejected as a whole: the start counts as a first run and falls back to
    // the defaults instead of keeping the fields that did read.
    LoadSettingsAtStart();
    EXPECT_TRUE(IsFirstRun()) << c.name;
    ExpectSettings(GameSettings(), DefaultSettings(), c.name);
  }
}

TEST(Instance, TheFirstCopyIsFoundThroughItsHiddenWindow) {
  const char16_t name[] = u"Instance Test";
  EXPECT_FALSE(FindPreviousInstance(name)) << "no copy runs yet";
  WindowHandle main = CreateWindowOfClass(kStaticClassName, u"main", kStylePopup, 0, 0, 10, 10,
                                          WindowHandle(), 0, nullptr);
  ASSERT_TRUE(main);
  ASSERT_TRUE(RegisterInstance(name, main));
  EXPECT_EQ(FindPreviousInstance(name), main);
  BringToFront(main);
  EXPECT_EQ(GetForegroundWindow(), main);
  UnregisterInstance(name);
  EXPECT_FALSE(RegisterInstance(name, main));
  DestroyWindow(main);
}

// ---------------------------------------------------------------------------
// The program on the board.

class ProgramTest : public GameTest {};

TEST_F(ProgramTest, FirstRunOpensTheTutorialWhoseDonePlaysBlackAgainstTheComputer) {
  Open();
  EXPECT_TRUE(IsFirstRun());
  ExpectSettings(GameSettings(), DefaultSettings(), "first run");
  // The tutorial is ready once its Next button exists and is enabled; until then the game is
  // inactive and the normal buttons are absent.
  ASSERT_TRUE(RunUntil([] {
    ANIMBUTTON* next = GetBoardButton(kButtonNext);
    return IsTutorialRunning() && next && next->IsEnabled();
  }));
  EXPECT_EQ(GetTutorialStep(), 0);
  EXPECT_EQ(Game().active, 0);
  EXPECT_EQ(GetBoardButton(kButtonBack), nullptr);
  EXPECT_NE(GetBoardButton(kButtonTutorialDone), nullptr);
  for (BoardButton button : {kButtonNew, kButtonMenu, kButtonHelp, kButtonExit}) {
    EXPECT_EQ(GetBoardButton(button), nullptr) << button;
  }
  EXPECT_TRUE(GetPulseFlags() & kPulseNext);
  ASSERT_NE(GetTutorialTextBox(), nullptr);
  EXPECT_EQ(std::u16string(GetTutorialTextBox()->GetText().Text()), LoadGameString(34));
  EXPECT_TRUE(BoardShows(BoardPosition{}));

  // Done ends the tutorial and starts a game in which side 1 moves first against the computer.
  Press(kButtonTutorialDone);
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_EQ(Game().active, 1);
  EXPECT_EQ(Game().position.side, 1);
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerYourTurn);
  for (BoardButton button : {kButtonNew, kButtonMenu, kButtonHelp, kButtonExit}) {
    EXPECT_NE(GetBoardButton(button), nullptr) << button;
  }
  // The computer answers a move, and the board waits again.
  Drag(TrayPoint(1), Anchor(1));
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_EQ(Game().position.side, 1);
  EXPECT_EQ(Game().position.hand2, 14);

  // The next start is no first run: it resumes the game.
  Restart();
  EXPECT_FALSE(IsFirstRun());
  EXPECT_FALSE(IsTutorialRunning());
  EXPECT_EQ(Game().active, 1);
}

// The options page is modal: a helper thread plays the person in front of
// it while the test's thread runs the page's loop.
class OptionsHelper {
 public:
  // The thread starts in thread_'s initializer and runs steps at once against this helper; failed
  // is declared before thread_, so it is already built when the thread can first touch it, and
  // that order must stay.
  template <class Steps>
  explicit OptionsHelper(Steps steps) : thread_([this, steps] { steps(*this); }) {}
  // Joining here makes the block holding the helper wait for its steps before the test checks
  // anything.
  ~OptionsHelper() { thread_.join(); }

  // The open page whose title is title, or null after a generous wait.
  WindowHandle WaitForPage(const char16_t* title) {
    // Polls about once a millisecond, up to 20000 tries, roughly 20 seconds, for a visible
    // top-level window found under the name Dialog whose text is exactly title; on timeout it sets
    // failed and gives an empty handle.
    for (int32_t tries = 0; tries < 20000; ++tries) {
      WindowHandle page = FindTopLevelWindow(u"Dialog");
      char16_t text[64] = {};
      if (page && IsWindowVisible(page) && GetWindowText(page, text, 64) > 0 &&
          std::u16string(text) == title) {
        return page;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    failed = true;
    return WindowHandle();
  }

  // Clicks the middle of the control's client area, so the click lands inside the control whatever
  // its size.
  static void Click(WindowHandle page, uint32_t id) {
    WindowHandle control = GetDialogItem(page, id);
    Rect rect;
    GetClientRectangle(control, &rect);
    InjectClick(control, rect.Width() / 2, rect.Height() / 2);
  }

  std::atomic<bool> failed{false};

 private:
  std::thread thread_;
};

TEST_F(ProgramTest, OptionsPageTakesALocalHumanOpponent) {
  StoreSettings(0, 1, kStrengthHigh, 1);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerYourTurn);
  // The handheld's layout requests, which the desktop only records: the
  // active main window full-screen without a menu bar, the shell's task bar
  // and start icon shown and its input button hidden.
  ShellLayoutRecord mainLayout;
  ASSERT_TRUE(GetShellLayoutRecord(MainWindow(), &mainLayout));
  EXPECT_EQ(mainLayout.dialogFlags, kFullScreenNoMenuBar);
  EXPECT_EQ(mainLayout.bars, kShellShowTaskBar | kShellShowStartIcon | kShellHideInputButton);
  ShellLayoutRecord pageLayout;
  {
    // The helper runs while Press(kButtonMenu) below holds the test's thread in the page's modal
    // loop; OK ends that loop, so Press returns.
    OptionsHelper helper([&pageLayout](OptionsHelper& self) {
      WindowHandle page = self.WaitForPage(u"Vorlan - Options");
      if (!page) return;
      GetShellLayoutRecord(page, &pageLayout);
      OptionsHelper::Click(page, kOptionSound);
      // Toggling sound and choosing a human opponent gives sound off and side 2 a person, with the
      // strength unchanged.
      OptionsHelper::Click(page, kOptionHuman);
      OptionsHelper::Click(page, kCommandOk);
    });
    Press(kButtonMenu);
    EXPECT_FALSE(helper.failed);
  }
  EXPECT_EQ(pageLayout.dialogFlags, kFullScreenDoneButton | kFullScreenSize);
  ExpectSettings(GameSettings(), SettingsRecord{0, kStrengthHigh, 0, 0, 0}, "accepted");
  SettingsRecord stored{};
  ASSERT_TRUE(ReadSettings(&stored));
  ExpectSettings(stored, GameSettings(), "stored");
  ASSERT_TRUE(RunToPersonTurn());
  // With both sides people, the banner names the side to move instead of saying it is the person's
  // turn.
  EXPECT_EQ(GetBannerMessage(kTurnBanner), kBannerBlacksTurn) << "the turn restarts";
}

// On the desktop the page's way out is its caption's close box, which asks
// the page to close: that accepts it like Done.
TEST_F(ProgramTest, OptionsPageClosedFromItsCaptionAccepts) {
  StoreSettings(0, 1, kStrengthLow, 1);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  {
    OptionsHelper helper([](OptionsHelper& self) {
      WindowHandle page = self.WaitForPage(u"Vorlan - Options");
      if (!page) return;
      OptionsHelper::Click(page, kOptionHigh);
      PostWindowMessage(page, kMessageClose, 0, 0);
      // Waits up to about 5 seconds for the page to go after the close request.
      for (int32_t tries = 0; tries < 5000 && WindowExists(page); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (WindowExists(page)) {
        // Left open: the test fails, and Done lets it finish.
        self.failed = true;
        OptionsHelper::Click(page, kCommandOk);
      }
    });
    Press(kButtonMenu);
    EXPECT_FALSE(helper.failed);
  }
  ExpectSettings(GameSettings(), SettingsRecord{0, kStrengthHigh, 0, 1, 1}, "accepted");
}

TEST_F(ProgramTest, OptionsPageSwitchesTheLanguageAndOpensAgain) {
  StoreSettings(0, 1);
  Open();
  ASSERT_TRUE(RunToPersonTurn());
  ASSERT_EQ(GetLanguageId(), 1033);
  {
    OptionsHelper helper([](OptionsHelper& self) {
      WindowHandle page = self.WaitForPage(u"Vorlan - Options");
      if (!page) return;
      // What the drop-down list does when the person picks its second entry.
      SendDialogItemMessage(page, kOptionLanguage, kMessageComboSetSelection, 1, 0);
      PostWindowMessage(page, kMessageCommand,
                        MakeWordParameter(kOptionLanguage, kNotifySelectionChange),
                        GetDialogItem(page, kOptionLanguage).ToWord());
      // The page reopens in the new language, so the helper waits again under the translated title
      // before pressing OK.
      WindowHandle again = self.WaitForPage(u"Vorlan - Elektoj");
      if (!again) return;
      OptionsHelper::Click(again, kCommandOk);
    });
    Press(kButtonMenu);
    EXPECT_FALSE(helper.failed);
  }
  EXPECT_EQ(GetLanguageId(), kLanguageEsperanto);
  ASSERT_TRUE(RunToPersonTurn());
  Frame();
  // The turn banner shows its Esperanto frame.
  bool esperanto = false;
  for (ANIMOBJECT* object = Board()->GetFrontObject(); object;
       object = Board()->GetObjectBehind(object)) {
    esperanto |= object->GetGraphic() == BannerFrames[kBannerYourTurn];
  }
  EXPECT_TRUE(esperanto);
  char16_t title[32] = {};
  GetWindowText(MainWindow(), title, 32);
  // The main window keeps its title after the switch.
  EXPECT_EQ(std::u16string(title), u"Vorlan");
  // Puts back the language id asserted at the start, so later tests do not run in Esperanto.
  SetLanguage(1033);
}

TEST_F(ProgramTest, SecondCopyBringsTheFirstForward) {
  // Nothing may be registered under the program's name before this test, or the spawned copy would
  // meet some other window.
  ASSERT_FALSE(FindPreviousInstance(kProgramName));
  Open();
  WindowHandle other = CreateWindowOfClass(kStaticClassName, u"other", kStylePopup | kStyleVisible,
                                           0, 0, 20, 20, WindowHandle(), 0, nullptr);
  ASSERT_TRUE(other);
  SetForegroundWindow(other);
  ASSERT_EQ(GetForegroundWindow(), other);

  pid_t child = 0;
  char program[] = VORLAN_PROGRAM;
  char* arguments[] = {program, nullptr};
  // The spawned copy must exit with status 0, and the first copy's main window must then come to
  // the front.
  ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, arguments, environ), 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Polls for up to about 10 seconds, dispatching pending messages between checks, until this
  // process's main window is in front.
  for (int32_t tries = 0; tries < 10000 && GetForegroundWindow() != main_; ++tries) {
    DispatchPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(GetForegroundWindow(), main_);
  DestroyWindow(other);
  // Unregistering leaves the name free for later tests.
  UnregisterInstance(kProgramName);
}

TEST_F(ProgramTest, KilledProgramResumesItsStoredTurn) {
  StoreSettings(0, 0);
  const std::string registry = folder_ + "/registry.db";
  // The child inherits this environment, so it is given this test's registry file, and the game
  // record it stores can be read here.
  setenv("VORLAN_REGISTRY", registry.c_str(), 1);
  pid_t child = 0;
  char program[] = VORLAN_PROGRAM;
  char* arguments[] = {program, nullptr};
  ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, arguments, environ), 0);
  // The running copy stores the game when the first turn starts.
  GameRecord stored{};
  int status = 0;
  pid_t ended = 0;
  // Polls for up to about 60 seconds for a stored game record; a child that exits first ends the
  // wait and fails the assertion below.
  for (int32_t tries = 0; tries < 60000 && !LoadGameRecord(&stored); ++tries) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(ended, child) << "the program ended by itself, status " << status;
  // SIGKILL ends the child at once, with no shutdown of its own, and the wait below reaps it.
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(stored.active, 1);

  // A copy killed this way must not be found as a running instance.
  EXPECT_FALSE(FindPreviousInstance(kProgramName)) << "a killed copy is not found";
  Open();
  EXPECT_EQ(Game().active, 1);
  ASSERT_TRUE(RunToPersonTurn());
  // The reopened game stands at the stored position, so the killed copy's turn resumes where it
  // was.
  EXPECT_TRUE(SamePositionForTest(Game().position, stored.position));
  UnregisterInstance(kProgramName);
}

}  // namespace
