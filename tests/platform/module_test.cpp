/*
 * Tests how the platform module layer loads shared libraries, using the small test library built
 * beside this program. Each test loads it under a different name and then calls its exported
 * functions through FindModuleFunction: system-style names with a .dll suffix in any case, the
 * bare name, or the host file name; drive paths that SetDriveFolder maps to a temporary folder;
 * paths under a FileRoot; and the library search path, which a forked child sets before running
 * this program again. Every successful load is paired with UnloadModule. After each failing call,
 * the test reads GetLastErrorCode to check which error was recorded.
 */
#include "platform/module.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {

using AddFunction = int32_t (*)(int32_t, int32_t);
using CountFunction = int32_t (*)();

// The test library is built beside this program as libvorlan_test_module.so.
std::string ProgramFolder() {
  // /proc/self/exe is the Linux link to the running executable, so its parent is the build folder
  // that holds the test library; read_symlink throws if the link cannot be read.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string TestLibrary() {
  // Used both to check that the library exists and as the source file that the path tests copy
  // into their temporary folders.
  return ProgramFolder() + "/libvorlan_test_module.so";
}

// Returns -1 when the symbol is absent, so a lookup failure makes the equality checks fail instead
// of calling through a null pointer.
int32_t Add(DynamicModule* module, int32_t a, int32_t b) {
  auto add = reinterpret_cast<AddFunction>(FindModuleFunction(module, "ModuleTestAdd"));
  return add ? add(a, b) : -1;
}

TEST(ModuleTest, SystemNamesFindTheLibraryBesideTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(TestLibrary()));
  // Every one of these spellings must resolve to the library beside the program, and a successful
  // load must leave the last error at kErrorSuccess.
  for (const char* name : {"vorlan_test_module.dll", "VORLAN_TEST_MODULE.DLL", "vorlan_test_module",
                           "libvorlan_test_module.so"}) {
    DynamicModule* module = LoadModule(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(GetLastErrorCode(), kErrorSuccess);
    EXPECT_EQ(Add(module, 2, 3), 5) << name;
    EXPECT_TRUE(UnloadModule(module));
  }
  // Same lookup through the char16_t overload, with a mixed-case suffix.
  DynamicModule* module = LoadModule(u"vorlan_test_module.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Add(module, -4, 1), -3);
  EXPECT_TRUE(UnloadModule(module));
}

TEST(ModuleTest, MissingLibrariesAndFunctionsFailCleanly) {
  // An unknown name and an empty name fail with different error codes: not found for the first,
  // invalid parameter for the second.
  EXPECT_EQ(LoadModule("rapi-that-is-not-there.dll"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorModuleNotFound);
  EXPECT_EQ(LoadModule(""), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidParameter);

  DynamicModule* module = LoadModule("vorlan_test_module.dll");
  ASSERT_NE(module, nullptr);
  // A valid module asked for a symbol it does not export gives null and kErrorFunctionNotFound.
  EXPECT_EQ(FindModuleFunction(module, "CeOidGetInfoEx"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorFunctionNotFound);
  EXPECT_TRUE(UnloadModule(module));
  // A null module is reported as an invalid handle, and unloading null returns false.
  EXPECT_EQ(FindModuleFunction(nullptr, "ModuleTestAdd"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorInvalidHandle);
  EXPECT_FALSE(UnloadModule(nullptr));
}

// ModuleTestCount keeps a static counter, so if both names map to one loaded copy the calls count
// 1, 2, and after the first unload the third call through the second handle still reads 3 rather
// than restarting at 1.
TEST(ModuleTest, LoadsShareOneCopyUntilTheLastUnload) {
  DynamicModule* first = LoadModule("vorlan_test_module.dll");
  DynamicModule* second = LoadModule("libvorlan_test_module.so");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto countFirst = reinterpret_cast<CountFunction>(FindModuleFunction(first, "ModuleTestCount"));
  auto countSecond = reinterpret_cast<CountFunction>(FindModuleFunction(second, "ModuleTestCount"));
  ASSERT_NE(countFirst, nullptr);
  EXPECT_EQ(countFirst(), 1);
  EXPECT_EQ(countSecond(), 2);
  EXPECT_TRUE(UnloadModule(first));
  EXPECT_EQ(countSecond(), 3);  // still loaded through the second
  EXPECT_TRUE(UnloadModule(second));
}

class ModulePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array; folder_
    // then holds the created path.
    char pattern[] = "/tmp/module_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // Clears the drive C mapping before the folder is removed, so no later lookup resolves C: into
    // a deleted path.
    SetDriveFolder('C', nullptr);
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

TEST_F(ModulePathTest, SystemPathsLoadThatFile) {
  // Drive C maps to folder_/c. The folders are created in a different case from the path passed to
  // LoadModule, so the load also checks that each path component and the file name are matched
  // regardless of case.
  ASSERT_TRUE(SetDriveFolder('C', (folder_ + "/c").c_str()));
  std::filesystem::create_directories(folder_ + "/c/Program Files/Qualen Software");
  std::filesystem::copy_file(TestLibrary(),
                             folder_ + "/c/Program Files/Qualen Software/uninstaller.dll");
  DynamicModule* module = LoadModule("c:\\program files\\qualen software\\UNINSTALLER.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Add(module, 20, 22), 42);
  EXPECT_TRUE(UnloadModule(module));
  // The host name of the same library is found in that folder too.
  std::filesystem::copy_file(TestLibrary(), folder_ + "/c/libhelper.so");
  // C:\helper.dll must resolve to the host-named libhelper.so in the drive's root folder.
  module = LoadModule(u"C:\\helper.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(UnloadModule(module));
  // The folder named here does not exist, so the load fails with kErrorModuleNotFound.
  EXPECT_EQ(LoadModule(u"C:\\nowhere\\uninstaller.dll"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorModuleNotFound);
  // A path cannot reach out of its drive.
  EXPECT_EQ(LoadModule("C:\\..\\..\\libvorlan_test_module.so"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorModuleNotFound);
}

// Run in a child process started with the library search path set; skipped
// when run on its own.
TEST(ModuleSearchPath, NamesAreLookedForOnTheLibraryPath) {
  // The parent sets this variable to a folder path; without it, the test is skipped so a normal
  // run does not depend on LD_LIBRARY_PATH.
  if (!std::getenv("MODULE_TEST_SEARCH_CHILD")) GTEST_SKIP() << "runs as a child only";
  // searched.dll maps to libsearched.so, which lies only in the folder on the child's
  // LD_LIBRARY_PATH.
  DynamicModule* module = LoadModule("searched.dll");
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(Add(module, 1, 1), 2);
  EXPECT_TRUE(UnloadModule(module));
  // Tells the parent that this test really ran.
  std::filesystem::create_directory(std::getenv("MODULE_TEST_SEARCH_CHILD"));
}

TEST_F(ModulePathTest, NamesAreLookedForOnTheLibraryPathAfterTheProgramFolder) {
  std::filesystem::copy_file(TestLibrary(), folder_ + "/libsearched.so");
  // The parent's own search path lacks folder_, so this load must fail; it shows that the child's
  // success comes from the path it was given.
  EXPECT_EQ(LoadModule("searched.dll"), nullptr);  // not on this process's path
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The dynamic loader reads LD_LIBRARY_PATH only when a program starts, so the variable is set
    // in the child before execl replaces its image.
    setenv("LD_LIBRARY_PATH", folder_.c_str(), 1);
    setenv("MODULE_TEST_SEARCH_CHILD", (folder_ + "/ran").c_str(), 1);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // Runs this same executable again, limited to the ModuleSearchPath suite.
    execl(program.c_str(), program.c_str(), "--gtest_filter=ModuleSearchPath.*",
          static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without running the forked copy's exit handlers,
    // and 127 makes the parent's exit-status check fail.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // An exit status of 0 would also come from a skipped test, so the folder that the child creates
  // at its end proves that the test body ran.
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/ran"));
}

}  // namespace

// A library lying in a handheld's file system is loaded from there, by its
// system name or as the host library beside it.
TEST(ModuleTest, LibrariesUnderARootFolderAreFoundThere) {
  char pattern[] = "/tmp/module_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::filesystem::create_directories(folder + "/fs/Program Files/Qualen Software");
  std::filesystem::copy_file(TestLibrary(),
                             folder + "/fs/Program Files/Qualen Software/helper.dll");
  std::filesystem::copy_file(TestLibrary(),
                             folder + "/fs/Program Files/Qualen Software/libother.so");
  // FileRoot makes folder/fs the root that backslash paths resolve under.
  FileRoot root{folder + "/fs"};
  // The first path differs from the file on disk only in case; the second names other.dll, which
  // has to resolve to the host-named libother.so beside it.
  for (const char16_t* path : {u"\\program files\\qualen software\\HELPER.DLL",
                               u"\\Program Files\\Qualen Software\\other.dll"}) {
    DynamicModule* module = LoadModule(root, path);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Add(module, 20, 22), 42);
    EXPECT_TRUE(UnloadModule(module));
  }
  EXPECT_EQ(LoadModule(root, u"\\Program Files\\missing.dll"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), kErrorModuleNotFound);
  // A ".." component may not climb above the root folder.
  EXPECT_EQ(LoadModule(root, u"\\..\\escape.dll"), nullptr);
  std::filesystem::remove_all(folder);
}
