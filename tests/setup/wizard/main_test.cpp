// The wizard's install sequence on the desktop of a scratch home and on
// simulated handhelds, with a payload of a stand-in game and the real
// uninstaller, and the setup's own texts: whole installs and uninstalls,
// second installs, installs that fail or are killed halfway.
#include "setup/wizard/main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "setup/toolkit/sl_internal.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

struct Status {
  int32_t bar;
  int32_t percent;
  std::string text;
  bool operator==(const Status&) const = default;
};

std::vector<Status>& Statuses() {
  static std::vector<Status> statuses;
  return statuses;
}

void Collect(uint16_t command, MessageLong value, void*) {
  if (command != kCommandUpdateStatus) return;
  auto* status = reinterpret_cast<UPDATESTATUS*>(value);
  Statuses().push_back({status->bar, status->percent, status->text});
  ReleaseStatus(status);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const char kLogPath[] = "Program Files/Qualen Software/Uninstall Log for Vorlan.txt";
const char kLinkPath[] = "Documents and Settings/All Users/Start Menu/Programs/Games/Vorlan.lnk";

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeScratchHome("main_test");
    Statuses().clear();
    previous_ = SetDebugTraceSink(CollectTrace);
    payloadBytes_ = ReadBytes(STANDIN_PAYLOAD);
    ASSERT_FALSE(payloadBytes_.empty());
    payload_ = new ZIPFILE(payloadBytes_.data(), static_cast<uint32_t>(payloadBytes_.size()), 0);
    work_.payload = payload_;
    work_.receiver.deliver = Collect;
    SeedShellFolders();
  }
  void TearDown() override {
    delete payload_;
    SetDebugTraceSink(previous_);
    RemoveScratchHome(home_);
  }

  // What the setup finds: the language chosen on its welcome page.
  void StartSetup() { InitLanguage(kLanguageProduct, kTextLanguages); }

  std::string Host(const std::string& path) const { return home_.driveC + "/" + path; }

  // Everything a desktop has that an install could touch.
  std::vector<std::string> DesktopState() {
    std::vector<std::string> state = Tree(home_.driveC);
    for (const std::string& name : Tree(home_.data)) state.push_back("data/" + name);
    for (const std::string& line : DumpRegistry()) state.push_back(line);
    return state;
  }

  // The uninstall as the desktop runs it: the registered command.
  void UninstallDesktop() {
    string command =
        ReadRegistryString(nullptr, RegistryRoot::LocalMachine,
                           string(kDesktopUninstallKey) + "\\Vorlan", "UninstallString");
    string library, function, arguments;
    ASSERT_TRUE(ParseUninstallCommand(command, &library, &function, &arguments));
    DynamicModule* module = LoadModule(library.Narrow());
    ASSERT_NE(module, nullptr);
    auto call = reinterpret_cast<RundllFunction>(FindModuleFunction(module, function.Narrow()));
    ASSERT_NE(call, nullptr);
    call(0, 0, arguments.Narrow(), 1);
    UnloadModule(module);
  }

  // The game leaves its records behind when it has run.
  void PlayTheGame(RegistryKey root = kRegistryCurrentUser) {
    RegistryKey key;
    ASSERT_EQ(CreateRegistryKey(root, "Software\\Qualen\\Vorlan", &key), kErrorSuccess);
    SetRegistryValue(key, u"Settings", RegistryValueType::Binary, "\0\0\1\0settings", 12);
    SetRegistryValue(key, u"SavedGame", RegistryValueType::Binary, "\0\0\1\0game", 8);
    CloseRegistryKey(key);
  }

  std::vector<uint8_t> Member(const char* name) {
    const ZIPENTRY* entry = payload_->Find(name);
    EXPECT_NE(entry, nullptr) << name;
    if (!entry) return {};
    return std::vector<uint8_t>(entry->uncompressedData,
                                entry->uncompressedData + entry->cbUncompressed);
  }

  ScratchHome home_;
  DebugTraceSink previous_ = nullptr;
  std::vector<uint8_t> payloadBytes_;
  ZIPFILE* payload_ = nullptr;
  InstallWork work_;
};

const std::vector<std::string> kDesktopLog = {
    "deletedir { \"C:\\Program Files\\Qualen Software\" }",
    "deletekey { \"HKCU\\Software\" }",
    "deletekey { \"HKCU\\Software\\Qualen\" }",
    "deletekey { \"HKCU\\Software\\Qualen\\Vorlan\" }",
    "deleteval { \"HKCU\\Software\\Qualen\\Vorlan\" \"Settings\" }",
    "deleteval { \"HKCU\\Software\\Qualen\\Vorlan\" \"SavedGame\" }",
    "deletekey { \"HKLM\\SOFTWARE\" }",
    "deletekey { \"HKLM\\SOFTWARE\\Qualen\" }",
    "deletekey { \"HKLM\\SOFTWARE\\Qualen\\NLS\" }",
    "deleteval { \"HKLM\\SOFTWARE\\Qualen\\NLS\" \"Lang-Vorlan CE\" }",
    "deleteval { \"HKLM\\SOFTWARE\\Qualen\\NLS\" \"Opt-Vorlan CE\" }",
    "deletedir { \"C:\\Program Files\" }",
    "deletedir { \"C:\\Program Files\\Vorlan\" }",
    "deletefile { \"C:\\Program Files\\Vorlan\\vorlan.exe\" }",
    "deletedir { \"C:\\Documents and Settings\" }",
    "deletedir { \"C:\\Documents and Settings\\All Users\" }",
    "deletedir { \"C:\\Documents and Settings\\All Users\\Start Menu\" }",
    "deletedir { \"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\" }",
    "deletedir { \"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Games\" }",
    "deletefile { \"C:\\Documents and Settings\\All Users\\Start "
    "Menu\\Programs\\Games\\Vorlan.lnk\" }",
};

std::vector<std::string> LogEntries(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  EXPECT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "#");
  EXPECT_EQ(lines[8], std::string(79, '#'));
  EXPECT_EQ(lines[9], "");
  return std::vector<std::string>(lines.begin() + std::min<size_t>(10, lines.size()), lines.end());
}

// The whole desktop install: program folder, Games menu entry, uninstall
// registration and log; then the game runs and leaves its records, and the
// uninstall takes away exactly what the install and the game made, leaving
// another program's file and key where they are.
TEST_F(InstallTest, TheDesktopInstallAndItsUninstall) {
  WriteText(Host("Program Files/Other/other.exe"), "another program");
  RegistryKey other;
  ASSERT_EQ(CreateRegistryKey(kRegistryCurrentUser, "Software\\Other", &other), kErrorSuccess);
  SetRegistryValue(other, u"Kept", RegistryValueType::Number, "\1\0\0\0", 4);
  CloseRegistryKey(other);
  std::vector<std::string> before = DesktopState();
  StartSetup();

  SetupLib library(0);
  ASSERT_TRUE(InstallTarget(work_, library.DesktopToolkit(), kDesktopBar))
      << work_.errorText.Narrow();
  EXPECT_EQ(ReadBytes(Host("Program Files/Vorlan/vorlan.exe")), Member("native/vorlan.exe"));
  EXPECT_EQ(ReadBytes(Host("Program Files/Qualen Software/uninstaller.dll")),
            Member("native/uninstaller.dll"));
  EXPECT_EQ(LogEntries(ReadText(Host(kLogPath))), kDesktopLog);
  ShellLink link;
  ASSERT_TRUE(ReadShellLink(("C:\\" + std::string(kLinkPath)).c_str(), &link));
  EXPECT_EQ(link.target, u"C:\\Program Files\\Vorlan\\vorlan.exe");
  std::string entry = ReadText(home_.data + "/applications/vorlan-Games-Vorlan.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + Host("Program Files/Vorlan/vorlan.exe") + "\"\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nCategories=Game;\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(home_.data + "/icons/hicolor/48x48/apps/vorlan-Games-Vorlan.png"),
            ReadBytes(STANDIN_ICON_48));
  std::vector<std::string> registry = DumpRegistry();
  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorlan";
  EXPECT_TRUE(Has(registry, key + ": DisplayName = \"Vorlan\""));
  EXPECT_TRUE(Has(registry, key + ": UninstallString = \"rundll32 \"C:\\Program Files\\Qualen "
                                  "Software\\uninstaller.dll\",Uninstall Vorlan\""));

  ASSERT_FALSE(Statuses().empty());
  EXPECT_EQ(Statuses().front(),
            (Status{kDesktopBar, 0, "Saving uninstall information\n0% complete"}));
  EXPECT_EQ(Statuses().back(), (Status{kDesktopBar, 100, "Finishing setup\n100% complete"}));
  for (const Status& expected :
       {Status{kDesktopBar, 5, "Installing vorlan.exe\n5% complete"},
        Status{kDesktopBar, 95, "Installing vorlan.exe\n95% complete"},
        Status{kDesktopBar, 100, "Installing uninstaller.dll\n100% complete"}})
    EXPECT_NE(std::find(Statuses().begin(), Statuses().end(), expected), Statuses().end())
        << expected.text;

  PlayTheGame();
  UninstallDesktop();
  EXPECT_EQ(DesktopState(), before);
}

// A second install keeps the first one's log, with every entry once and in
// the order of its first appearance, and entries only an older log had.
TEST_F(InstallTest, ASecondInstallKeepsTheFirstOnesLog) {
  WriteText(Host(kLogPath), "deletefile { \"C:\\Old\\file.txt\" }\n");
  StartSetup();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SetupLib library(0);
    ASSERT_TRUE(InstallTarget(work_, library.DesktopToolkit(), kDesktopBar));
    // The maker folder was there, with the old log in it: it is entered
    // where the uninstaller's folders are.
    std::vector<std::string> expected = {"deletefile { \"C:\\Old\\file.txt\" }"};
    expected.insert(expected.end(), kDesktopLog.begin() + 1, kDesktopLog.end());
    expected.push_back(kDesktopLog.front());
    EXPECT_EQ(LogEntries(ReadText(Host(kLogPath))), expected);
  }
}

// Disk errors end the install with the reason the wizard shows; what was
// made stays, and the log on disk covers it, so the uninstall takes it away.
TEST_F(InstallTest, FailuresGiveTheirReasonAndLeaveALogThatCoversWhatWasMade) {
  struct Case {
    const char* name;
    const char* inTheWay;  // a folder, or a file when it ends in ".file"
    const char* made;      // the test's own folder around it
    const char* reason;
  } cases[] = {
      {"the game", "Program Files/Vorlan/vorlan.exe", "Program Files/Vorlan",
       "Setup was unable to install the file C:\\Program Files\\Vorlan\\vorlan.exe. The disk may "
       "be full, or an existing copy of the file may be in use."},
      {"the uninstaller", "Program Files/Qualen Software/uninstaller.dll",
       "Program Files/Qualen Software",
       "Setup was unable to finish saving uninstall information. The disk may be full."},
      {"the maker folder", "Program Files/Qualen Software.file", "Program Files/Qualen Software",
       "Setup was unable to create the directory C:\\Program Files\\Qualen Software. The disk may "
       "be full, or a file with the same name may already exist."},
  };
  StartSetup();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string blocker = test.inTheWay;
    bool file = EndsWith(blocker, ".file");
    if (file) {
      blocker.resize(blocker.size() - 5);
      WriteText(Host(blocker), "in the way");
    } else {
      fs::create_directories(Host(blocker));
    }
    std::vector<std::string> before = Tree(home_.driveC);
    SetupLib library(0);
    work_.errorText = "";
    EXPECT_FALSE(InstallTarget(work_, library.DesktopToolkit(), kDesktopBar));
    EXPECT_STREQ(work_.errorText.Narrow(), test.reason);
    if (!file) {
      std::vector<std::string> log = LogEntries(ReadText(Host(kLogPath)));
      EXPECT_TRUE(Has(log, "deletedir { \"C:\\Program Files\\Vorlan\" }"));
      ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
    }
    EXPECT_EQ(Tree(home_.driveC), before);
    fs::remove_all(Host(test.made));
  }
}

TEST_F(InstallTest, StatusLinesInBothLanguages) {
  StartSetup();
  struct Case {
    int32_t kind;
    const char* english;
    const char* esperanto;
  } cases[] = {
      {STATUS_INSTALLING, "Installing vorlan.exe\n42% complete",
       "Instalanta vorlan.exe\n42% kompleta"},
      {STATUS_CREATINGFOLDER, "Creating folder vorlan.exe\n42% complete",
       "Kreanta dosieron vorlan.exe\n42% kompleta"},
      {STATUS_UPDATINGREGISTRY, "Updating registry\n42% complete",
       "\xD8isdatiganta registraron\n42% kompleta"},
      {STATUS_SAVINGUNINSTALL, "Saving uninstall information\n42% complete",
       "Registranta malinstalajn informojn\n42% kompleta"},
      {STATUS_FINISHING, "Finishing setup\n42% complete", "Kompletanta instalado\n42% kompleta"},
      {9, "Saving uninstall information\n42% complete",
       "Registranta malinstalajn informojn\n42% kompleta"},
  };
  for (uint16_t language : {kLanguageEnglish, kLanguageEsperanto}) {
    ASSERT_TRUE(SetLanguage(language));
    for (const Case& test : cases) {
      // The setup's 8-bit text holds Esperanto's letters as ISO 8859-3.
      string text = StatusText(test.kind, 42, "C:\\Program Files\\Vorlan/vorlan.exe");
      EXPECT_STREQ(text.Narrow(), language == kLanguageEnglish ? test.english : test.esperanto);
    }
  }
}

// A status line longer than the record holds is cut to fit.
TEST_F(InstallTest, LongStatusLinesAreCut) {
  StartSetup();
  SetupLib library(0);
  ASSERT_TRUE(InstallTarget(work_, library.DesktopToolkit(), kDesktopBar));
  Statuses().clear();
  std::string name = "C:\\" + std::string(250, 'n') + ".txt";
  library.DesktopToolkit()->writefile(name.c_str(), "x", 1, 0, 100);
  ASSERT_FALSE(Statuses().empty());
  EXPECT_EQ(Statuses().front().text.size(), 255u);
  EXPECT_EQ(Statuses().front().text, "Installing " + std::string(244, 'n'));
}

// A handheld install through the worker, as the wizard runs it for "both":
// the desktop on the first bar, the handheld on the second; then the
// handheld's own uninstall takes away exactly what was installed there,
// whether the files went packed or plainly.
TEST_F(InstallTest, BothTargetsThroughTheWorker) {
  struct Case {
    const char* name;
    const char* helper;
  } cases[] = {{"with the helper", "libzzrapi.so"}, {"without the helper", nullptr}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    StartSetup();
    std::string device =
        PlugDevice(home_.folder + "/" + test.name, DeviceSettings{kCeProcessorArm, 0}, test.helper);
    std::vector<std::string> filesBefore = Tree(device + "/fs");
    std::vector<std::string> registryBefore = DumpDeviceRegistry(device);
    {
      SetupLib library(2000);
      ASSERT_NE(library.DeviceToolkit(), nullptr);
      work_.library = &library;
      work_.targetChoice = kInstallBoth;
      work_.receiver = InstallReceiver{};
      work_.receiver.threadId = GetCurrentThreadId();
      ThreadHandle worker = StartInstallWorker(&work_);
      ASSERT_TRUE(worker);
      std::vector<int32_t> bars;
      Message message;
      int32_t ended = -1;
      while (ended < 0 && GetNextMessage(&message)) {
        if (message.message != kMessageCommand) continue;
        if ((message.word & 0xFFFF) == kCommandUpdateStatus) {
          auto* status = reinterpret_cast<UPDATESTATUS*>(message.value);
          if (bars.empty() || bars.back() != status->bar) bars.push_back(status->bar);
          ReleaseStatus(status);
        } else if ((message.word & 0xFFFF) == kCommandInstallDone) {
          ended = static_cast<int32_t>(message.value);
        }
      }
      EXPECT_EQ(WaitForThreadEnd(worker, kWaitForever), WaitResult::Signalled);
      CloseThreadHandle(worker);
      EXPECT_EQ(ended, 1) << work_.errorText.Narrow();
      EXPECT_EQ(bars, (std::vector<int32_t>{kDesktopBar, kHandheldBar}));
    }
    std::string files = device + "/fs";
    EXPECT_EQ(ReadBytes(files + "/Program Files/Vorlan/vorlan.exe"), Member("arm/vorlan.exe"));
    EXPECT_EQ(ReadBytes(files + "/Program Files/Qualen Software/uninstaller.dll"),
              Member("arm/uninstaller.dll"));
    std::string target = "\"\\Program Files\\Vorlan\\vorlan.exe\"";
    EXPECT_EQ(ReadText(files + "/Windows/Start Menu/Programs/Games/Vorlan.lnk"),
              std::to_string(target.size()) + "#" + target);
    std::vector<std::string> registry = DumpDeviceRegistry(device);
    for (const char* line : {"HKLM\\Software\\Apps\\Vorlan: InstlDir = \"Vorlan\"",
                             "HKLM\\Software\\Apps\\Vorlan: IsvFile = \"\\Program Files\\Qualen "
                             "Software\\uninstaller.dll\"",
                             "HKLM\\Software\\Apps\\Vorlan: Instl = (4, 4 bytes)",
                             "HKLM\\Software\\Apps\\Vorlan: InstlDirCnt = (4, 4 bytes)",
                             "HKLM\\Software\\Qualen\\NLS: Lang-Vorlan CE = \"EN\""})
      EXPECT_TRUE(Has(registry, line)) << line;

    RegistryStore* store = OpenRegistryStore(DeviceRegistryFile(device).c_str());
    PlayTheGame(GetRegistryStoreRoot(store, RegistryRoot::CurrentUser));
    CloseRegistryStore(store);
    DynamicModule* module =
        LoadModule(DeviceFileRoot(device), u"\\Program Files\\Qualen Software\\uninstaller.dll");
    ASSERT_NE(module, nullptr);
    reinterpret_cast<RundllFunction>(FindModuleFunction(module, "Uninstall"))(0, 0, "Vorlan", 1);
    UnloadModule(module);
    EXPECT_EQ(Tree(files), filesBefore);
    EXPECT_EQ(DumpDeviceRegistry(device), registryBefore);
    UninstallDesktop();
  }
}

// The payload has no build for a handheld of another processor.
TEST_F(InstallTest, AHandheldOfAnotherProcessor) {
  StartSetup();
  for (uint16_t architecture : {kCeProcessorMips, uint16_t{0}}) {
    SCOPED_TRACE(architecture);
    PlugDevice(home_.folder + "/device" + std::to_string(architecture),
               DeviceSettings{architecture, 0});
    SetupLib library(2000);
    ASSERT_NE(library.DeviceToolkit(), nullptr);
    EXPECT_FALSE(InstallTarget(work_, library.DeviceToolkit(), kDesktopBar));
    EXPECT_STREQ(work_.errorText.Narrow(),
                 "Setup was unable to install the file \\Program Files\\Vorlan\\vorlan.exe. The "
                 "disk may be full, or an existing copy of the file may be in use.");
  }
}

// An install killed at any report, while it saves its log or writes a
// file, leaves a log that covers everything it made: the uninstall then
// takes it all away. The install runs in a child process that kills itself
// at the chosen report, and another child uninstalls. The language choice
// is the setup's, made before the install, so it is left out of the
// comparison.
TEST_F(InstallTest, AKilledInstallIsUndoneByItsLog) {
  auto state = [&] {
    SelectDefaultRegistryStore(home_.registry.c_str());
    std::vector<std::string> lines;
    for (const std::string& line : DesktopState())
      if (line.rfind("HKLM\\Software\\Qualen", 0) != 0) lines.push_back(line);
    return lines;
  };
  auto runChild = [&](auto body) {
    pid_t child = fork();
    if (child == 0) {
      // The child has a connection of its own to the registry.
      SelectDefaultRegistryStore(home_.registry.c_str());
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  };

  // A whole install first, to know its reports; of these, every save of
  // the log, the first and last piece of each file and every hundredth
  // report are the stops.
  std::vector<std::string> before = state();
  StartSetup();
  {
    SetupLib library(0);
    ASSERT_TRUE(InstallTarget(work_, library.DesktopToolkit(), kDesktopBar));
  }
  ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
  ASSERT_EQ(state(), before);
  std::vector<Status> reports = Statuses();
  std::vector<size_t> stops;
  auto writing = [&](size_t k) { return reports[k].text.rfind("Installing", 0) == 0; };
  for (size_t k = 0; k < reports.size(); ++k)
    if (!writing(k) || k == 0 || k + 1 == reports.size() || !writing(k - 1) || !writing(k + 1) ||
        k % 100 == 0)
      stops.push_back(k + 1);
  ASSERT_GT(stops.size(), 10u);

  for (size_t stop : stops) {
    SCOPED_TRACE("killed at report " + std::to_string(stop) + ": " + reports[stop - 1].text);
    static size_t countdown;
    countdown = stop;
    int status = runChild([&] {
      StartSetup();
      work_.receiver.deliver = [](uint16_t command, MessageLong value, void*) {
        if (command == kCommandUpdateStatus) ReleaseStatus(reinterpret_cast<UPDATESTATUS*>(value));
        if (--countdown == 0) raise(SIGKILL);
      };
      SetupLib library(0);
      InstallTarget(work_, library.DesktopToolkit(), kDesktopBar);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    runChild([&] { uninstallfromlog(nullptr, "Vorlan"); });
    EXPECT_EQ(state(), before);
    if (HasFailure()) break;
  }
}

}  // namespace
