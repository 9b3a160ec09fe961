// The board screen as a player feels it: loading the game's art (what the
// logo screen waits for), a frame while the game waits for a person (only
// the flames move), a frame while a piece hops, and a
// frame while a full pyramid is flung off the board (thirty pieces in
// flight, the heaviest picture the game draws). The window is the game's:
// 240 × 294 on the headless backend, the art from the game's resources.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/cea_main.h"
#include "engine/cea_window.h"
#include "game/ui/display.h"
#include "game/ui/graphics.h"

namespace {

intptr_t BoardCallback(AnimWindow* window, int32_t code, intptr_t value, intptr_t parameter) {
  if (code == kAnimWindowBackground) {
    PaintBoardBackground(window, reinterpret_cast<Graphic*>(value), false);
  } else if (code == kAnimWindowBeforeTick) {
    BeforeFrame();
  } else if (code == kAnimWindowEvent) {
    HandleDisplayEvent(static_cast<int32_t>(value), parameter);
  }
  return 1;
}

struct BoardScreen {
  BoardScreen() {
    setenv("VORLAN_BACKEND", "headless", 1);
    InitAnimation(GetProgramResourceModule(), 0);
    if (!BoardImage) LoadArt();
    handle = CreateWindowOfClass(kAnimWindowClass, u"bench", kStylePopup | kStyleVisible, 0, 0,
                                 kBoardWidth, kBoardHeight, {}, 0, nullptr);
    window = AnimWindow::FromWindow(handle);
    window->SetCallback(&BoardCallback);
    BuildBoardObjects(window);
    ShowButtonSet(true);
    ShowBanner(kTurnBanner, kBannerYourTurn);
    TraysBack(0, -1, true, 9, 9);
    window->RunToScriptEnd();
  }
  ~BoardScreen() {
    FreeBoardObjects();
    DestroyWindow(handle);
  }
  void FillBoard() {
    for (int32_t p = 1; p <= TopPosition; ++p) PlacePiece(p, p % 2 + 1);
  }

  WindowHandle handle;
  AnimWindow* window = nullptr;
};

void BM_LoadArt(benchmark::State& state) {
  setenv("VORLAN_BACKEND", "headless", 1);
  InitAnimation(GetProgramResourceModule(), 0);
  FreeArt();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadArt());
    state.PauseTiming();
    FreeArt();
    state.ResumeTiming();
  }
  LoadArt();
}
BENCHMARK(BM_LoadArt)->Unit(benchmark::kMillisecond);

void BM_FrameWaitingForAPerson(benchmark::State& state) {
  BoardScreen screen;
  for (int32_t p : {1, 2, 6, 7, 17}) PlacePiece(p, 1);
  for (int32_t p : {3, 5, 10, 11}) PlacePiece(p, 2);
  for (auto _ : state) screen.window->RunFrame();
}
BENCHMARK(BM_FrameWaitingForAPerson)->Unit(benchmark::kMicrosecond);

void BM_FrameDuringAHop(benchmark::State& state) {
  BoardScreen screen;
  for (auto _ : state) {
    if (screen.window->GetCurrentFrame() >= screen.window->GetScriptEnd()) {
      state.PauseTiming();
      if (ANIMOBJECT* piece = PieceAt(26))
        HandleDisplayEvent(kEventDeleteObject, reinterpret_cast<intptr_t>(piece));
      AnimateMove(2, 0, 26, -1);
      state.ResumeTiming();
    }
    screen.window->RunFrame();
  }
}
BENCHMARK(BM_FrameDuringAHop)->Unit(benchmark::kMicrosecond);

void BM_FrameWhileClearingAPyramid(benchmark::State& state) {
  BoardScreen screen;
  for (auto _ : state) {
    if (screen.window->GetCurrentFrame() >= screen.window->GetScriptEnd()) {
      state.PauseTiming();
      screen.FillBoard();
      ClearBoard(0, 0, -1);
      state.ResumeTiming();
    }
    screen.window->RunFrame();
  }
}
BENCHMARK(BM_FrameWhileClearingAPyramid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
