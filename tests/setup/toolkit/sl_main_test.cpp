// The setup library: its toolkits, and the connection it makes once.
#include "setup/toolkit/sl_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup_test_support.h"

namespace {

using namespace setup_test;

// Each test gets a scratch home and collects trace lines through the shared CollectTrace into
// Traced(), which is emptied first.
class SetupLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeScratchHome("sl_main_test");
    Traced().clear();
    previous_ = SetDebugTraceSink(CollectTrace);
  }
  void TearDown() override {
    SetDebugTraceSink(previous_);
    RemoveScratchHome(home_);
  }

  ScratchHome home_;
  DebugTraceSink previous_ = nullptr;
};

TEST_F(SetupLibTest, WithoutAHandheldThereIsTheDesktopAlone) {
  {
    // The library lives in an inner scope so its destructor has run before the trace is checked.
    // That lets the last two lines be the destroy messages.
    SetupLib library(50);
    EXPECT_EQ(library.Connect(0), nullptr);
    ASSERT_NE(library.DesktopToolkit(), nullptr);
    EXPECT_EQ(library.DesktopToolkit()->Target(), kTargetDesktop);
    EXPECT_EQ(library.DeviceToolkit(), nullptr);
  }
  // There must be at least four lines: the constructing line first, the success line somewhere,
  // and the two destroy lines last.
  ASSERT_GE(Traced().size(), 4u);
  EXPECT_EQ(Traced().front(), "setuplib: constructing library\n");
  EXPECT_EQ(Traced()[Traced().size() - 2], "setuplib: destroying library\n");
  EXPECT_EQ(Traced().back(), "setuplib: library destroyed\n");
  EXPECT_NE(
      std::find(Traced().begin(), Traced().end(), "setuplib: library constructed successfully\n"),
      Traced().end());
}

// Connect with 0 only asks; a rescan with a time connects once and makes the
// handheld's toolkit, and asking again answers the same connection.
TEST_F(SetupLibTest, ARescanFindsTheHandheldOnce) {
  // With 0 the library only asks and never waits, so even after a device is plugged, Connect(0)
  // still answers null.
  SetupLib library(0);
  EXPECT_EQ(library.Connect(0), nullptr);
  PlugDevice(home_.folder + "/device", DeviceSettings{kCeProcessorShx, 0});
  EXPECT_EQ(library.Connect(0), nullptr);
  RapiConnection* connection = library.Connect(kRescanMilliseconds);
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(library.DeviceToolkit(), nullptr);
  EXPECT_EQ(library.DeviceToolkit()->Target(), kTargetDevice);
  EXPECT_EQ(library.DeviceToolkit()->Connection(), connection);
  EXPECT_STREQ(library.DeviceToolkit()->ProcessorKind().Narrow(), "shx");
  SetupToolkit* device = library.DeviceToolkit();
  // Asking again returns the same connection and keeps the same toolkit pointer, so no second
  // toolkit is made.
  EXPECT_EQ(library.Connect(kRescanMilliseconds), connection);
  EXPECT_EQ(library.DeviceToolkit(), device);
}

}  // namespace
