// The uninstall log (its text, written and read back), the registration, and
// the uninstall that undoes a log, on the desktop of a scratch home.
#include "setup/toolkit/sl_uninst.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/shell.h"
#include "setup/toolkit/sl_internal.h"
#include "setup/toolkit/sl_toolkit.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

// Renders each entry as its kind's number, a space and its path, and adds " | " and the value only
// for deleteval. This lets whole logs compare as string vectors. For example, the cases below
// expect deleteval "HKCU\K" with value "V" to come out as "3 HKCU\K | V".
std::vector<std::string> Described(const UninstallLog& log) {
  std::vector<std::string> lines;
  for (const LogEntry& entry : log.Entries()) {
    std::string line = std::to_string(entry.kind) + " " + entry.path.Narrow();
    if (entry.kind == deleteval) line += " | " + std::string(entry.value.Narrow());
    lines.push_back(line);
  }
  return lines;
}

// Hands ParseLogText the text with its byte length and describes the entries it kept. The parser's
// result is ignored, so a damaged text is judged only by the entries that survive the reading.
std::vector<std::string> Parsed(const std::string& text) {
  UninstallLog log;
  ParseLogText(text.data(), static_cast<uint32_t>(text.size()), &log);
  return Described(log);
}

// The fixed header that LogText puts before the entries: comment lines, a rule of 79 '#'
// characters, then one empty line.
const std::vector<std::string> kHeader = {
    "#",
    "# This uninstall log is automatically generated during installation",
    "# and is used by the Qualen Software uninstaller for removing this",
    "# product from your machine.",
    "#",
    "# If this file is missing or damaged, Windows will be unable to",
    "# automatically uninstall this product.",
    "#",
    std::string(79, '#'),
    "",
};

TEST(UninstallLogText, HeaderThenOneLinePerEntryInOrder) {
  UninstallLog log;
  ASSERT_TRUE(log.Add(deletekey, "HKCU\\Software"));
  ASSERT_TRUE(log.Add(deleteval, "HKCU\\Software\\Qualen\\Vorlan", "Saved Game"));
  ASSERT_TRUE(log.Add(deletedir, "C:\\Program Files\\Vorlan"));
  ASSERT_TRUE(log.Add(deletefile, "C:\\Program Files\\Vorlan\\vorlan.exe"));
  ASSERT_TRUE(log.Add(apphook, "C:\\Hooks\\hook.dll"));
  // After the header comes one line per entry, in the order of the Add calls: the keyword, then
  // the quoted path in braces, and for deleteval the quoted value as well.
  std::vector<std::string> expected = kHeader;
  for (const char* line : {"deletekey { \"HKCU\\Software\" }",
                           "deleteval { \"HKCU\\Software\\Qualen\\Vorlan\" \"Saved Game\" }",
                           "deletedir { \"C:\\Program Files\\Vorlan\" }",
                           "deletefile { \"C:\\Program Files\\Vorlan\\vorlan.exe\" }",
                           "apphook { \"C:\\Hooks\\hook.dll\" }"})
    expected.push_back(line);
  std::string text = LogText(log).Narrow();
  EXPECT_EQ(Lines(text), expected);
  // The text ends with a line feed and holds no carriage return. Reading it back gives the same
  // entries, so the written form round-trips through the parser.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(Parsed(text), Described(log));
}

// A double quote, line feed or carriage return in a path or value would end the quoted text or the
// line early. Add therefore refuses each such entry, and nothing reaches the log.
TEST(UninstallLogText, TextsThatWouldBreakALineAreRefused) {
  UninstallLog log;
  EXPECT_FALSE(log.Add(deletefile, "C:\\a\"b"));
  EXPECT_FALSE(log.Add(deletedir, "C:\\a\nb"));
  EXPECT_FALSE(log.Add(deleteval, "HKCU\\Software", "a\rb"));
  EXPECT_EQ(log.Count(), 0u);
}

// Has matches kind, path and value case-sensitively. The same path under another kind, or a value
// differing only in case, is not found.
TEST(UninstallLogText, LookupsCompareExactly) {
  UninstallLog log;
  log.Add(deletedir, "C:\\Games");
  log.Add(deleteval, "HKCU\\Software", "Settings");
  EXPECT_TRUE(log.Has(deletedir, "C:\\Games"));
  EXPECT_FALSE(log.Has(deletedir, "C:\\GAMES"));
  EXPECT_FALSE(log.Has(deletefile, "C:\\Games"));
  EXPECT_TRUE(log.Has(deleteval, "HKCU\\Software", "Settings"));
  EXPECT_FALSE(log.Has(deleteval, "HKCU\\Software", "settings"));
}

// A damaged log is read entry by entry as far as it is sound.
TEST(UninstallLogText, ReadAsFarAsItIsSound) {
  // Each case names its damage, gives the raw text, and lists the descriptions expected. The cases
  // show that keywords are read without regard to case and CRLF line ends are accepted. An
  // unquoted path is taken as one word, and the last entry needs no final newline. Everything from
  // the first unsound entry on is dropped, so the entries before it are kept.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"nothing", "", {}},
      {"only comments", "# one\n#two words\n\n", {}},
      {"keywords in capitals, a comment between entries",
       "DELETEDIR { \"C:\\A\" }\n# a comment { \"x\" }\nDeleteVal { \"HKCU\\K\" \"V\" }\n",
       {"0 C:\\A", "3 HKCU\\K | V"}},
      {"a path with spaces, quoted; one without quotes",
       "deletefile { \"C:\\Program Files\\a b.txt\" }\r\ndeletedir { C:\\Plain }",
       {"1 C:\\Program Files\\a b.txt", "0 C:\\Plain"}},
      {"an entry without its closing brace keeps those before",
       "deletedir { \"C:\\A\" }\ndeletedir { \"C:\\B\" \ndeletedir { \"C:\\C\" }\n",
       {"0 C:\\A"}},
      {"the log cut inside an entry",
       "deletedir { \"C:\\A\" }\ndeletefile { \"C:\\A\\b",
       {"0 C:\\A"}},
      {"an unknown keyword stops the reading",
       "deletedir { \"C:\\A\" }\nerase { \"C:\\B\" }\ndeletedir { \"C:\\C\" }\n",
       {"0 C:\\A"}},
      {"a keyword without its brace", "deletedir \"C:\\A\" }\n", {}},
      {"a bare (eof) ends the reading",
       "deletedir { \"C:\\A\" }\n(eof)\ndeletedir { \"C:\\B\" }\n",
       {"0 C:\\A"}},
      {"a brace where the path should be", "deletedir { } }\n", {}},
      {"a value missing from deleteval", "deleteval { \"HKCU\\K\" }\n", {}},
      {"a quote closed by the line's end",
       "deletedir { \"C:\\A\n}\ndeletedir { \"C:\\B\" }",
       {"0 C:\\A", "0 C:\\B"}},
      {"a word holding a quote", "deletefile { C:\\a\"b }\n", {}},
  };
  for (const Case& test : cases) {
    // Labels any failure with the case's name, since all cases share one loop.
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Parsed(test.text), test.entries);
  }
}

// UninstallCommand builds a rundll32 line: the quoted library path, a comma, the function name, a
// space, then the product. ParseUninstallCommand must split that same line back into its three
// parts.
TEST(UninstallCommand, TheRegistrationsFormIsReadBack) {
  string command =
      UninstallCommand("C:\\Program Files\\Qualen Software\\uninstaller.dll", "Vorlan");
  EXPECT_STREQ(command.Narrow(),
               "rundll32 \"C:\\Program Files\\Qualen Software\\uninstaller.dll\",Uninstall Vorlan");
  // The understood cases accept the program name in capitals with ".EXE" and an unquoted library.
  // They also show the extra space before the arguments being skipped and empty arguments being
  // allowed. Another program, a space instead of the comma, an unclosed quote, no function, an
  // empty library or an empty command are all refused.
  struct Case {
    const char* command;
    bool understood;
    const char* library;
    const char* function;
    const char* arguments;
  } cases[] = {
      {command.Narrow(), true, "C:\\Program Files\\Qualen Software\\uninstaller.dll", "Uninstall",
       "Vorlan"},
      {"RUNDLL32.EXE C:\\u.dll,Remove  two words", true, "C:\\u.dll", "Remove", "two words"},
      {"rundll32 \"C:\\u.dll\",Uninstall", true, "C:\\u.dll", "Uninstall", ""},
      {"regsvr32 \"C:\\u.dll\",Uninstall Vorlan", false, "", "", ""},
      {"rundll32 \"C:\\u.dll\" Uninstall", false, "", "", ""},
      {"rundll32 \"C:\\u.dll,Uninstall", false, "", "", ""},
      {"rundll32 \"C:\\u.dll\",", false, "", "", ""},
      {"rundll32 \"\",Uninstall", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.command);
    string library, function, arguments;
    // ASSERT stops at the first case whose verdict differs. The outputs of a refused command are
    // never compared.
    ASSERT_EQ(ParseUninstallCommand(test.command, &library, &function, &arguments),
              test.understood);
    if (!test.understood) continue;
    EXPECT_STREQ(library.Narrow(), test.library);
    EXPECT_STREQ(function.Narrow(), test.function);
    EXPECT_STREQ(arguments.Narrow(), test.arguments);
  }
}

// Each test gets a fresh scratch home whose drive C and registry the toolkit calls act on. Debug
// trace output is sent to a collector while the test runs.
class UninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeScratchHome("sl_uninst_test");
    Traced().clear();
    // The sink that was set before is kept so TearDown can put it back. The collected trace is
    // cleared first so it holds only this test's output.
    previous_ = SetDebugTraceSink(CollectTrace);
    SeedShellFolders();
  }
  void TearDown() override {
    // The sink is restored before the home is removed, so nothing traces into the collector once
    // the test is over.
    SetDebugTraceSink(previous_);
    RemoveScratchHome(home_);
  }

  // Maps a path relative to drive C, written with forward slashes, onto its place in the host file
  // system.
  std::string Host(const std::string& path) const { return home_.driveC + "/" + path; }

  void MakeFile(const std::string& path, const std::string& text = "x") {
    WriteText(Host(path), text);
  }

  // When a value name is given, it is set as a 4-byte Number. A failed ASSERT here returns only
  // from this helper; the calling test goes on.
  void MakeKey(RegistryKey root, const char* path, const char* value = nullptr) {
    RegistryKey key;
    ASSERT_EQ(CreateRegistryKey(root, path, &key), kErrorSuccess);
    if (value) SetRegistryValue(key, value, RegistryValueType::Number, "\1\0\0\0", 4);
    CloseRegistryKey(key);
  }

  // Reports whether the key can be opened, and closes it again when it can.
  bool KeyExists(RegistryKey root, const char* path) {
    RegistryKey key;
    if (OpenRegistryKey(root, path, &key) != kErrorSuccess) return false;
    CloseRegistryKey(key);
    return true;
  }

  // The log of the product "Vorlan" in the desktop's maker folder.
  void WriteLog(const std::string& entries) {
    // uninstallfromlog finds a product's log under exactly this name in the maker folder, as the
    // tests below rely on.
    MakeFile("Program Files/Qualen Software/Uninstall Log for Vorlan.txt", entries);
  }

  ScratchHome home_;
  DebugTraceSink previous_ = nullptr;
};

TEST_F(UninstallTest, RegistrationNamesTheUninstallerForTheProduct) {
  // Registration writes DisplayName and UninstallString under the desktop's Uninstall key.
  // Unregistering removes only the product's subkey. A name holding a backslash would name nested
  // keys, so it is refused.
  ASSERT_TRUE(registerproduct(nullptr, "Vorlan"));
  std::vector<std::string> registry = DumpRegistry();
  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorlan";
  EXPECT_NE(std::find(registry.begin(), registry.end(), key + ": DisplayName = \"Vorlan\""),
            registry.end());
  EXPECT_NE(std::find(registry.begin(), registry.end(),
                      key + ": UninstallString = \"rundll32 \"C:\\Program Files\\Qualen "
                            "Software\\uninstaller.dll\",Uninstall Vorlan\""),
            registry.end())
      << ::testing::PrintToString(registry);
  EXPECT_TRUE(unregisterproduct(nullptr, "Vorlan"));
  // substr(5) drops the five characters "HKLM\" so the rest is a path under kRegistryLocalMachine.
  EXPECT_FALSE(KeyExists(kRegistryLocalMachine, key.substr(5).c_str()));
  EXPECT_TRUE(KeyExists(kRegistryLocalMachine, kDesktopUninstallKey));
  EXPECT_FALSE(registerproduct(nullptr, "Two\\Keys"));
}

// The files are moved into drive C's root under a name with a fixed prefix. The extension is taken
// from the file name alone, so "file" gets no dot even though its folder's name has one, while
// "file.dll" keeps ".dll". Two moves get distinct names.
TEST_F(UninstallTest, MoveToTempKeepsTheExtensionOfTheFileOnly) {
  MakeFile("Some.Folder/file", "a");
  MakeFile("Some.Folder/file.dll", "b");
  string moved;
  ASSERT_TRUE(movetotemp(nullptr, "C:\\Some.Folder\\file", &moved));
  EXPECT_EQ(std::string(moved.Narrow()).rfind("C:\\This File Is Safe To Delete (#", 0), 0u);
  EXPECT_EQ(std::string(moved.Narrow()).find('.'), std::string::npos) << moved.Narrow();
  string second;
  ASSERT_TRUE(movetotemp(nullptr, "C:\\Some.Folder\\file.dll", &second));
  EXPECT_TRUE(EndsWith(second.Narrow(), ".dll")) << second.Narrow();
  EXPECT_NE(moved, second);
  // Skipping the three characters "C:\" turns the moved name into a path under the host's drive C,
  // where the second file's text must now be.
  EXPECT_EQ(ReadText(home_.driveC + "/" + std::string(second.Narrow() + 3)), "b");
  EXPECT_FALSE(movetotemp(nullptr, "C:\\Some.Folder\\missing", &moved));
  // On a missing file the move fails and leaves the output empty.
  EXPECT_TRUE(moved.IsEmpty());
}

// What another program keeps beside the product stays: a file in the
// shared program files folder and a key under HKCU\Software.
TEST_F(UninstallTest, OnlyWhatTheLogListsGoesAndSharedPlacesStay) {
  MakeFile("Program Files/Vorlan/vorlan.exe");
  MakeFile("Program Files/Other/other.exe");
  // The product's executable is made read-only, and the uninstall removes it all the same.
  chmod(Host("Program Files/Vorlan/vorlan.exe").c_str(), 0444);
  MakeKey(kRegistryCurrentUser, "Software\\Qualen\\Vorlan", "Settings");
  MakeKey(kRegistryCurrentUser, "Software\\Other", "Kept");
  ASSERT_TRUE(registerproduct(nullptr, "Vorlan"));
  // The lambda builds the log on the spot, and its text becomes the product's log file. The log
  // lists shared parents like "C:\Program Files" and "HKCU\Software" next to the product's own
  // entries.
  WriteLog(LogText([] {
             UninstallLog log;
             log.Add(deletekey, "HKCU\\Software");
             log.Add(deletekey, "HKCU\\Software\\Qualen");
             log.Add(deletekey, "HKCU\\Software\\Qualen\\Vorlan");
             log.Add(deleteval, "HKCU\\Software\\Qualen\\Vorlan", "Settings");
             log.Add(deletedir, "C:\\Program Files");
             log.Add(deletedir, "C:\\Program Files\\Vorlan");
             log.Add(deletefile, "C:\\Program Files\\Vorlan\\vorlan.exe");
             log.Add(deletedir, "C:\\Program Files\\Qualen Software");
             return log;
           }())
               .Narrow());
  // The uninstaller sits beside the log, so the maker folder goes only because no other product's
  // log remains there.
  MakeFile("Program Files/Qualen Software/uninstaller.dll");

  ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
  // Tree lists paths relative to the folder, with folders marked by a trailing slash. Only the
  // other program's folder is left.
  EXPECT_EQ(Tree(home_.driveC + "/Program Files"),
            (std::vector<std::string>{"Other/", "Other/other.exe"}));
  EXPECT_FALSE(KeyExists(kRegistryCurrentUser, "Software\\Qualen"));
  EXPECT_TRUE(KeyExists(kRegistryCurrentUser, "Software\\Other"));
  EXPECT_TRUE(KeyExists(kRegistryCurrentUser, "Software"));
  EXPECT_FALSE(
      KeyExists(kRegistryLocalMachine, (std::string(kDesktopUninstallKey) + "\\Vorlan").c_str()));
  // The program files folder is the desktop's own, empty or not.
  fs::remove_all(Host("Program Files/Other"));
  EXPECT_TRUE(fs::is_directory(Host("Program Files")));
}

// The uninstaller is shared by the maker's products: it stays while another
// product's log is beside it.
TEST_F(UninstallTest, TheUninstallerGoesWithTheLastProduct) {
  // A second product's log beside the uninstaller keeps the maker folder through the first
  // uninstall. The second uninstall then finds no other log and removes the folder with the
  // uninstaller.
  MakeFile("Program Files/Qualen Software/uninstaller.dll");
  MakeFile("Program Files/Qualen Software/Uninstall Log for Other.txt",
           "deletedir { \"C:\\Program Files\\Qualen Software\" }\n");
  WriteLog("deletedir { \"C:\\Program Files\\Qualen Software\" }\n");
  ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
  EXPECT_EQ(Tree(Host("Program Files/Qualen Software")),
            (std::vector<std::string>{"Uninstall Log for Other.txt", "uninstaller.dll"}));
  ASSERT_TRUE(uninstallfromlog(nullptr, "Other"));
  EXPECT_FALSE(fs::exists(Host("Program Files/Qualen Software")));
}

// Paths from the log never leave drive C, whatever the log says.
TEST_F(UninstallTest, PathsOffTheDriveAreLeftAlone) {
  // The log's entries climb out of drive C with "..", or name a network share, drive D, a relative
  // path, a key without a root, or an unknown root. Drive D is mapped through the environment
  // variable to a real folder, so its file would be reachable. The log names each of these
  // targets, yet all of them stay.
  std::string outside = home_.folder + "/outside";
  WriteText(outside + "/keep.txt", "keep");
  fs::create_directories(outside + "/empty");
  WriteText(home_.folder + "/d/file.txt", "d");
  setenv("VORLAN_DRIVE_D", (home_.folder + "/d").c_str(), 1);
  WriteLog(
      "deletefile { \"C:\\..\\outside\\keep.txt\" }\n"
      "deletedir { \"C:\\..\\outside\\empty\" }\n"
      "deletefile { \"\\\\server\\share\\keep.txt\" }\n"
      "deletefile { \"D:\\file.txt\" }\n"
      "deletefile { \"relative.txt\" }\n"
      "deletekey { \"Software\" }\n"
      "deletekey { \"HKXX\\Software\" }\n");
  // relative.txt really exists on drive C, so a relative path resolved against C would show as a
  // deletion.
  MakeFile("relative.txt");
  ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
  EXPECT_EQ(ReadText(outside + "/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(outside + "/empty"));
  EXPECT_EQ(ReadText(home_.folder + "/d/file.txt"), "d");
  EXPECT_TRUE(fs::exists(Host("relative.txt")));
  unsetenv("VORLAN_DRIVE_D");
}

TEST_F(UninstallTest, ADamagedLogIsUndoneAsFarAsItIsSound) {
  MakeFile("A/a.txt");
  MakeFile("B/b.txt");
  // The unknown keyword "broken" ends the reading after the first two entries. Those are undone
  // and B is untouched, yet the uninstall still reports success.
  WriteLog(
      "deletefile { \"C:\\A\\a.txt\" }\ndeletedir { \"C:\\A\" }\nbroken { \"C:\\B\\b.txt\" }\n");
  ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
  EXPECT_FALSE(fs::exists(Host("A")));
  EXPECT_TRUE(fs::exists(Host("B/b.txt")));
}

TEST_F(UninstallTest, WithoutALogThereIsNothingToUndo) {
  // With no log file for the product the uninstall fails.
  EXPECT_FALSE(uninstallfromlog(nullptr, "Vorlan"));
}

// A link's menu entry goes with the link.
TEST_F(UninstallTest, ALinksMenuEntryGoesWithIt) {
  // WriteShellLink also makes a menu entry under the home's data folder, named by
  // GetShellLinkEntryName. Deleting the link through the log must remove both.
  // kFileInvalidAttributes shows the link itself is gone.
  MakeFile("Program Files/Vorlan/vorlan.exe");
  const char* link =
      "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Games\\Vorlan.lnk";
  ShellLink made;
  made.target = u"C:\\Program Files\\Vorlan\\vorlan.exe";
  ASSERT_TRUE(WriteShellLink(link, made));
  std::string entry = home_.data + "/applications/" + GetShellLinkEntryName(Widen(link).c_str());
  ASSERT_TRUE(fs::exists(entry));
  WriteLog(std::string("deletefile { \"") + link + "\" }\n");
  ASSERT_TRUE(uninstallfromlog(nullptr, "Vorlan"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(GetFileAttributes(link), kFileInvalidAttributes);
}

// A hook named by the log is asked first; when it refuses, nothing is
// undone and it goes back where the log has it.
TEST_F(UninstallTest, AHookCanRefuseTheUninstall) {
  // The stub hook libraries append each call they receive to the file named by STUB_HOOK_LOG. With
  // libstub_v2.so only OnUninstallBegin is called and the uninstall returns false. The file and
  // hook.dll stay. With libstub_v1.so both calls are logged and both files are removed.
  std::string hooks = home_.folder + "/hooks.txt";
  setenv("STUB_HOOK_LOG", hooks.c_str(), 1);
  struct Case {
    const char* library;
    bool agrees;
  } cases[] = {{"libstub_v2.so", false}, {"libstub_v1.so", true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.library);
    // The call record is removed before each case, so it holds that case's calls alone.
    fs::remove(hooks);
    MakeFile("A/a.txt");
    WriteText(Host("Hooks/hook.dll"), ReadText(ProgramFolder() + "/" + test.library));
    WriteLog("apphook { \"C:\\Hooks\\hook.dll\" }\ndeletefile { \"C:\\A\\a.txt\" }\n");
    EXPECT_EQ(uninstallfromlog(nullptr, "Vorlan"), test.agrees);
    EXPECT_EQ(fs::exists(Host("A/a.txt")), !test.agrees);
    EXPECT_EQ(fs::exists(Host("Hooks/hook.dll")), !test.agrees);
    EXPECT_EQ(ReadText(hooks), test.agrees ? "OnUninstallBegin Vorlan\nOnUninstallEnd Vorlan\n"
                                           : "OnUninstallBegin Vorlan\n");
  }
  unsetenv("STUB_HOOK_LOG");
}

// The file is written over in place and cut at the end, so that what it
// held is readable at every moment; a read-only one is written all the same.
TEST_F(UninstallTest, TheLogFileIsRewrittenInPlace) {
  std::string path = "C:\\Program Files\\Qualen Software\\Uninstall Log for Vorlan.txt";
  // The old log is 4000 '#' characters and read-only. WriteLogFile must still write over it and
  // cut it to the new length, so no '#' is left after the new entry.
  WriteLog(std::string(4000, '#'));
  chmod(Host("Program Files/Qualen Software/Uninstall Log for Vorlan.txt").c_str(), 0444);
  ASSERT_TRUE(WriteLogFile(nullptr, path.c_str(), "deletedir { \"C:\\A\" }\n"));
  EXPECT_EQ(ReadText(Host("Program Files/Qualen Software/Uninstall Log for Vorlan.txt")),
            "deletedir { \"C:\\A\" }\n");
  UninstallLog log;
  ASSERT_TRUE(ReadLogFile(nullptr, path.c_str(), &log));
  EXPECT_EQ(Described(log), (std::vector<std::string>{"0 C:\\A"}));
  // Reading a log file that does not exist fails.
  EXPECT_FALSE(ReadLogFile(nullptr, "C:\\missing.txt", &log));
}

}  // namespace
