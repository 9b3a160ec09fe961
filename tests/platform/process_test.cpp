/*
 * Checks program launching: StartProgram returns a nonzero process number, or 0 with the reason
 * left in GetLastErrorCode. WaitForProgram turns how the program ended into one number: its exit
 * status, 128 plus the signal number, or -1 for process 0.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/error.h"

namespace {

// The shell is the program: its exit status tells what it saw.
TEST(ProcessTest, ProgramsSeeTheirArgumentsAndTheSettings) {
  setenv("PROCESS_TEST_KEPT", "kept", 1);
  setenv("PROCESS_TEST_REPLACED", "old", 1);
  // The element after the "-c" script becomes $0, so "zero" and "one" check argument order; the
  // settings list overrides one inherited variable, adds another, and leaves the third as
  // inherited.
  uint32_t process = StartProgram(
      "/bin/sh",
      {"-c",
       "test \"$0\" = zero && test \"$1\" = one && test \"$PROCESS_TEST_KEPT\" = kept "
       "&& test \"$PROCESS_TEST_REPLACED\" = new && test \"$PROCESS_TEST_ADDED\" = added "
       "&& exit 7",
       "zero", "one"},
      {{"PROCESS_TEST_REPLACED", "new"}, {"PROCESS_TEST_ADDED", "added"}});
  ASSERT_NE(process, 0u);
  EXPECT_EQ(WaitForProgram(process), 7);
}

TEST(ProcessTest, ProgramsThatCannotStartAreRefused) {
  EXPECT_EQ(StartProgram("/no/such/program", {}, {}), 0u);
  EXPECT_EQ(GetLastErrorCode(), kErrorFileNotFound);
  std::string plain = std::filesystem::temp_directory_path() / "process_test_plain.txt";
  std::ofstream(plain) << "not a program";
  EXPECT_EQ(StartProgram(plain, {}, {}), 0u);
  EXPECT_EQ(GetLastErrorCode(), kErrorAccessDenied);
  std::filesystem::remove(plain);
  EXPECT_EQ(WaitForProgram(0), -1);
}

TEST(ProcessTest, ASignalEndsWithItsNumber) {
  uint32_t process = StartProgram("/bin/sh", {"-c", "kill -9 $$"}, {});
  ASSERT_NE(process, 0u);
  EXPECT_EQ(WaitForProgram(process), 128 + 9);
}

}  // namespace
