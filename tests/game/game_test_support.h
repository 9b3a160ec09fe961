#pragma once
// The game program on the headless backend for the game's tests: a private
// registry, the main window opened as the program opens it (without the
// logo's two seconds: the art is loaded directly), frames played one at a
// time, and the stylus driven with injected mouse input. Each test may
// "restart" the program: close the window and open it again on the same
// registry, as a new process would find it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/language.h"
#include "common/registry.h"
#include "engine/cea_window.h"
#include "foundation/tl_memory.h"
#include "game/flow/game_record.h"
#include "game/flow/sequencer.h"
#include "game/opponent/titan.h"
#include "game/ui/display.h"
#include "game/ui/graphics.h"
#include "game/ui/human.h"
#include "game/ui/main.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/resource.h"

inline bool SamePositionForTest(const BoardPosition& a, const BoardPosition& b) {
  return a.mask1 == b.mask1 && a.mask2 == b.mask2 && a.side == b.side && a.hand1 == b.hand1 &&
         a.hand2 == b.hand2;
}

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORLAN_BACKEND", "headless", 1);
    setenv("VORLAN_AUDIO", "null", 1);
    char pattern[] = "/tmp/vorlan_game_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Running copies find each other through the runtime folder; tests that
    // run side by side must not find each other's.
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    ASSERT_TRUE(SelectDefaultRegistryStore((folder_ + "/registry.db").c_str()));
  }

  void TearDown() override {
    Close();
    SelectDefaultRegistryStore(":memory:");
    std::filesystem::remove_all(folder_);
  }

  // Stores the settings a test plays with before the program reads them.
  static void StoreSettings(int32_t side1Computer, int32_t side2Computer,
                            int32_t strength = kStrengthLow, int32_t sound = 0) {
    ASSERT_TRUE(WriteSettings(SettingsRecord{0, strength, side1Computer, side2Computer, sound}));
  }

  // Opens the program and shows the board; the first turn is not played yet.
  void Open() {
    main_ = OpenMainWindow(GetProgramResourceModule());
    ASSERT_TRUE(main_);
    ASSERT_NE(BoardWindow(), nullptr);
    ASSERT_TRUE(LoadGameMedia());
    ShowBoard();
    ASSERT_EQ(GetBoardWindow(), BoardWindow());
  }

  // Closes the program's window (which stores the settings) and forgets the
  // game, as the end of the process would.
  void Close() {
    if (main_ && WindowExists(main_)) DestroyWindow(main_);
    main_ = WindowHandle();
    DispatchPendingMessages();
    ResetGameFlow();
  }

  void Restart() {
    Close();
    Open();
  }

  static AnimWindow* Board() { return BoardWindow(); }
  static WindowHandle BoardHandle() { return Board()->GetWindowHandle(); }

  // One frame, then the input and the posted results that have arrived.
  void Frame() {
    if (AnimWindow* board = Board()) board->RunFrame();
    DispatchPendingMessages();
  }

  // Plays frames until the condition holds; false when it did not within
  // the frames given. While the computer thinks no frame is counted.
  bool RunUntil(const std::function<bool()>& condition, int32_t frames = 4000) {
    for (int32_t played = 0; played < frames; ++played) {
      if (condition()) return true;
      while (IsSearchRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DispatchPendingMessages();
      }
      Frame();
    }
    return condition();
  }

  // Until the board waits for a person (every animation played).
  bool RunToPersonTurn() {
    return RunUntil([] { return Game().awaitingPerson != 0 && !IsDragging(); });
  }

  static Point TrayPoint(int32_t side) {
    ANIMOBJECT* tray = GetTrayObject(side);
    const Rect& rect = tray->GetRect();
    return Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }

  static Point Anchor(int32_t position) { return PositionPlacement(position).anchor; }

  // Presses at from, moves there in a few steps, releases at to.
  void Drag(Point from, Point to) {
    InjectMouse(BoardHandle(), kMessageLeftButtonDown, from.x, from.y);
    DispatchPendingMessages();
    for (int32_t step = 1; step <= 4; ++step) {
      InjectMouse(BoardHandle(), kMessageMouseMove, from.x + (to.x - from.x) * step / 4,
                  from.y + (to.y - from.y) * step / 4);
      DispatchPendingMessages();
    }
    InjectMouse(BoardHandle(), kMessageLeftButtonUp, to.x, to.y);
    DispatchPendingMessages();
  }

  // Presses and releases a board button in its middle.
  void Press(BoardButton which) {
    ANIMBUTTON* button = GetBoardButton(which);
    ASSERT_NE(button, nullptr);
    Rect rect = button->GetRect();
    InjectClick(BoardHandle(), (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    DispatchPendingMessages();
  }

  // Whether the board's resting pieces are exactly those of the position.
  static bool BoardShows(const BoardPosition& position) {
    for (int32_t p = 1; p <= TopPosition; ++p) {
      bool occupied = ((position.mask1 | position.mask2) & PositionBit(p)) != 0;
      if ((PieceAt(p) != nullptr) != occupied) return false;
    }
    return true;
  }

  // Stores a game in progress as the program would have.
  static void StoreGame(const BoardPosition& position, int32_t active = 1) {
    GameRecord record{};
    record.active = active;
    record.position = position;
    ASSERT_TRUE(SaveGameRecord(record));
  }

  std::string folder_;
  WindowHandle main_;
};
