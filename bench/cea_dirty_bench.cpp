// Dirty regions as a busy frame fills them: the old and the new rectangle
// of every moving 55 × 55 object of a 240 × 294 window, 80 rectangles in
// all, most of them overlapping a neighbour. Also 1,000 small scattered
// rectangles, a worst case for the pairwise merging. The peer is the
// platform's region union (sorted bands of spans), which answers the same
// question exactly instead of with bounding boxes; the ratios follow the
// table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_report.h"
#include "engine/cea_dirty.h"
#include "platform/region.h"

namespace {

std::vector<Rect> FrameRectangles() {
  std::vector<Rect> rects;
  uint32_t seed = 3;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    int32_t x = static_cast<int32_t>((seed >> 8) % (240 - 55));
    seed = seed * 1103515245u + 12345u;
    int32_t y = static_cast<int32_t>((seed >> 8) % (294 - 55));
    rects.push_back({x, y, x + 55, y + 55});
    rects.push_back({x + 3, y + 2, x + 58, y + 57});
  }
  return rects;
}

std::vector<Rect> ScatteredRectangles() {
  std::vector<Rect> rects;
  uint32_t seed = 5;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1103515245u + 12345u;
    int32_t x = static_cast<int32_t>((seed >> 8) % 2000);
    seed = seed * 1103515245u + 12345u;
    int32_t y = static_cast<int32_t>((seed >> 8) % 2000);
    rects.push_back({x, y, x + 4 + i % 7, y + 3 + i % 5});
  }
  return rects;
}

void MergeInto(benchmark::State& state, const std::vector<Rect>& rects) {
  DIRTYREGION region;
  for (auto _ : state) {
    region.Clear();
    for (const Rect& r : rects) region.Add(r);
    benchmark::DoNotOptimize(region.count);
  }
  state.counters["rectangles"] = region.count;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
}

void UniteInto(benchmark::State& state, const std::vector<Rect>& rects) {
  Region* region = CreateEmptyRegion();
  Region* piece = CreateEmptyRegion();
  for (auto _ : state) {
    SetRegionToRectangle(region, {});
    for (const Rect& r : rects) {
      SetRegionToRectangle(piece, r);
      CombineRegions(region, region, piece, RegionOperation::kOr);
    }
    benchmark::DoNotOptimize(region);
  }
  state.counters["rectangles"] = GetRegionRectangles(region, nullptr, 0);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
  DeleteRegion(piece);
  DeleteRegion(region);
}

void DirtyRegionFrame(benchmark::State& state) {
  MergeInto(state, FrameRectangles());
}
BENCHMARK(DirtyRegionFrame);

void PlatformRegionFrame(benchmark::State& state) {
  UniteInto(state, FrameRectangles());
}
BENCHMARK(PlatformRegionFrame);

void DirtyRegionScattered(benchmark::State& state) {
  MergeInto(state, ScatteredRectangles());
}
BENCHMARK(DirtyRegionScattered);

void PlatformRegionScattered(benchmark::State& state) {
  UniteInto(state, ScatteredRectangles());
}
BENCHMARK(PlatformRegionScattered);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& r) {
    r.PrintRatio("platform region / dirty region, a frame", "PlatformRegionFrame",
                 "DirtyRegionFrame");
    r.PrintRatio("platform region / dirty region, scattered", "PlatformRegionScattered",
                 "DirtyRegionScattered");
  });
}
