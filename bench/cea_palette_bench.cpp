// Closing a palette group over the game's art: ten 8-bit sheets of about
// 100,000 pixels each (1 MB in all), drawn from 200 colours in palettes of
// their own, merged into one palette. The first close places the colours
// and rewrites every pixel; later closes find every colour in place. The peer
// is the floor of any remap: one pass of a 256-entry table over the same
// pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_report.h"
#include "engine/cea_palette.h"

namespace {

constexpr int32_t kSheets = 10;
constexpr int32_t kSide = 320;
constexpr int32_t kColors = 200;

Color SharedColor(int32_t i) {
  return MakeColor(static_cast<uint8_t>(i * 5), static_cast<uint8_t>(255 - i),
                   static_cast<uint8_t>(i * 11));
}

// Sheet s uses 40 of the shared colours, each at an index of its own.
std::vector<std::unique_ptr<Graphic>> MakeSheets() {
  std::vector<std::unique_ptr<Graphic>> sheets;
  for (int32_t s = 0; s < kSheets; ++s) {
    std::vector<PaletteQuad> palette(256);
    for (int32_t i = 0; i < 40; ++i) {
      Color c = SharedColor((s * 17 + i * 3) % kColors);
      palette[10 + i * 5] = {ColorBlue(c), ColorGreen(c), ColorRed(c), 0};
    }
    auto sheet = std::make_unique<Graphic>(kSide, kSide, 8, palette.data());
    for (int32_t y = 0; y < kSide; ++y) {
      uint8_t* row = sheet->m.NotChild.bits + y * sheet->m.NotChild.cbPitch;
      for (int32_t x = 0; x < kSide; ++x)
        row[x] = static_cast<uint8_t>(10 + ((x / 8 + y / 8) % 40) * 5);
    }
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

void CloseFirstTime(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto sheets = MakeSheets();
    auto group = std::make_unique<PaletteGroup>();
    group->Open();
    for (auto& sheet : sheets) group->Add(sheet.get());
    state.ResumeTiming();
    group->Close();
    benchmark::ClobberMemory();
    state.PauseTiming();
    group.reset();
    sheets.clear();
    state.ResumeTiming();
  }
}

void CloseAgain(benchmark::State& state) {
  auto sheets = MakeSheets();
  PaletteGroup group;
  group.Open();
  for (auto& sheet : sheets) group.Add(sheet.get());
  group.Close();
  for (auto _ : state) {
    group.Open();
    group.Close();
    benchmark::ClobberMemory();
  }
}

void TableRemap(benchmark::State& state) {
  auto sheets = MakeSheets();
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  for (auto _ : state) {
    for (auto& sheet : sheets) {
      for (int32_t y = 0; y < kSide; ++y) {
        uint8_t* row = sheet->m.NotChild.bits + y * sheet->m.NotChild.cbPitch;
        for (int32_t x = 0; x < kSide; ++x) row[x] = table[row[x]];
      }
    }
    benchmark::ClobberMemory();
  }
}

BENCHMARK(CloseFirstTime)->Unit(benchmark::kMillisecond);
BENCHMARK(CloseAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(TableRemap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& report) {
    report.PrintRatio("first close of 10 sheets / bare table remap", "CloseFirstTime",
                      "TableRemap");
    report.PrintRatio("later close of 10 sheets / bare table remap", "CloseAgain", "TableRemap");
  });
}
