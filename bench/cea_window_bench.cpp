// A frame of the game's window as the animated window paints it: a 240 × 294
// window with 40 moving 55 × 55 objects (pieces with a transparent colour),
// every object moved a few pixels before each paint, so that every paint
// recomposes the dirty rectangles, draws the objects clipped to them and
// copies them to the window; and the same with 3 moving objects, as a move of
// the game looks. The peer composes the same picture from scratch (the whole
// background, then every object whole) into a buffer without copying it
// anywhere: what a window without dirty regions would do at least. Forty
// pieces cover the whole window, so there the dirty regions cannot save
// anything and cost their copy to the window; with a few they save most of
// the work. The ratios follow the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/bench_report.h"
#include "engine/cea_graphic.h"
#include "engine/cea_main.h"
#include "engine/cea_object.h"
#include "engine/cea_window.h"
#include "foundation/tl_memory.h"

namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 294;
constexpr int32_t kPiece = 55;
constexpr int32_t kObjects = 40;
constexpr Color kKey = MakeColor(248, 0, 248);

// A round piece on the transparent colour.
Graphic* MakePiece(Color color) {
  auto* piece =
      MEM_NEW(Graphic, "GRAPHIC", kPiece, kPiece, 0, static_cast<const PaletteQuad*>(nullptr));
  for (int32_t y = 0; y < kPiece; ++y) {
    for (int32_t x = 0; x < kPiece; ++x) {
      int32_t dx = 2 * x - kPiece + 1;
      int32_t dy = 2 * y - kPiece + 1;
      piece->SetPixelColor(x, y, dx * dx + dy * dy < kPiece * kPiece ? color : kKey);
    }
  }
  piece->SetTransparency(kKey);
  return piece;
}

struct Scene {
  explicit Scene(int32_t count) {
    setenv("VORLAN_BACKEND", "headless", 1);
    InitAnimation(GetProgramResourceModule(), 0);
    handle = CreateWindowOfClass(kAnimWindowClass, u"bench", kStylePopup | kStyleVisible, 0, 0,
                                 kWidth, kHeight, {}, 0, nullptr);
    window = AnimWindow::FromWindow(handle);
    Graphic* background = window->GetBackground();
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        background->SetPixelColor(
            x, y, ((x / 30 + y / 30) & 1) ? MakeColor(200, 160, 96) : MakeColor(128, 88, 48));
      }
    }
    pieces[0] = MakePiece(MakeColor(200, 30, 30));
    pieces[1] = MakePiece(MakeColor(30, 60, 200));
    uint32_t seed = 1;
    for (int32_t i = 0; i < count; ++i) {
      auto* object = MEM_NEW(ANIMOBJECT, "ANIMOBJECT", window, pieces[i & 1], 100 + i);
      seed = seed * 1103515245u + 12345u;
      int32_t x = static_cast<int32_t>((seed >> 8) % (kWidth - kPiece));
      seed = seed * 1103515245u + 12345u;
      int32_t y = static_cast<int32_t>((seed >> 8) % (kHeight - kPiece));
      object->MoveTo(x, y);
      objects.push_back({object, x, y, 1 + i % 3, 1 + (i / 3) % 3});
    }
    window->RunFrame();
  }
  ~Scene() {
    DestroyWindow(handle);
    MEM_DELETE(pieces[0]);
    MEM_DELETE(pieces[1]);
  }

  // Moves every object a few pixels, bouncing at the edges.
  void Step() {
    for (Moving& m : objects) {
      m.x += m.dx;
      m.y += m.dy;
      if (m.x < 0 || m.x > kWidth - kPiece) m.dx = -m.dx;
      if (m.y < 0 || m.y > kHeight - kPiece) m.dy = -m.dy;
      m.object->MoveTo(m.x, m.y);
    }
  }

  struct Moving {
    ANIMOBJECT* object;
    int32_t x, y, dx, dy;
  };
  WindowHandle handle;
  AnimWindow* window = nullptr;
  Graphic* pieces[2] = {};
  std::vector<Moving> objects;
};

void PaintMovingObjects(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    scene.Step();
    scene.window->RunFrame();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["paints/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PaintMovingObjects)->Arg(kObjects)->Arg(3);

void ComposeWholeFrame(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  auto* canvas =
      MEM_NEW(Graphic, "GRAPHIC", kWidth, kHeight, 0, static_cast<const PaletteQuad*>(nullptr));
  Graphic* background = scene.window->GetBackground();
  for (auto _ : state) {
    scene.Step();
    background->DrawTo(canvas, 0, 0);
    for (ANIMOBJECT* o = scene.window->GetBackObject(); o; o = scene.window->GetObjectInFront(o)) {
      o->Draw(canvas, nullptr);
    }
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  MEM_DELETE(canvas);
}
BENCHMARK(ComposeWholeFrame)->Arg(kObjects)->Arg(3);

// An animated window at rest: a frame with nothing to recompose.
void PaintAtRest(benchmark::State& state) {
  Scene scene(kObjects);
  for (auto _ : state) scene.window->RunFrame();
  state.counters["paints/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PaintAtRest);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& r) {
    r.PrintRatio("dirty-region paint / whole recomposition, 40 objects", "PaintMovingObjects/40",
                 "ComposeWholeFrame/40");
    r.PrintRatio("dirty-region paint / whole recomposition, 3 objects", "PaintMovingObjects/3",
                 "ComposeWholeFrame/3");
  });
}
