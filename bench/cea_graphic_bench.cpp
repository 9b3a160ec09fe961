// Graphic drawing as a frame of the game does it: a 55 × 55 piece (a disc on
// the key blue) drawn onto a 240 × 294 buffer. Each transparent draw is set
// against an opaque draw of the same rectangle in the same run: through the
// run table when both sides have one depth, through the mask (AND, then OR)
// when 8-bit art meets a 16-bit buffer. Blending a translucent piece into
// 16 bits is counted in draws per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_report.h"
#include "engine/cea_graphic.h"

namespace {

constexpr int32_t kBufferWidth = 240;
constexpr int32_t kBufferHeight = 294;
constexpr int32_t kPiece = 55;
constexpr Color kKey = MakeColor(0, 0, 255);

// The piece: a shaded disc of radius 25 on the key colour, index 1 in 8 bits.
std::unique_ptr<Graphic> MakePiece(int32_t depth) {
  std::vector<PaletteQuad> palette(256);
  palette[1] = {255, 0, 0, 0};
  for (int i = 2; i < 256; ++i) {
    palette[i] = {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  }
  auto piece = std::make_unique<Graphic>(kPiece, kPiece, depth, palette.data());
  for (int32_t y = 0; y < kPiece; ++y) {
    for (int32_t x = 0; x < kPiece; ++x) {
      int32_t dx = x - 27, dy = y - 27;
      if (dx * dx + dy * dy > 25 * 25) {
        piece->SetPixelColor(x, y, kKey);
      } else {
        piece->SetPixelColor(x, y, piece->ValueToColor(static_cast<uint32_t>(2 + (x + y) % 250)));
      }
    }
  }
  return piece;
}

std::unique_ptr<Graphic> MakeBuffer(int32_t depth) {
  auto buffer = std::make_unique<Graphic>(kBufferWidth, kBufferHeight, depth);
  for (int32_t y = 0; y < kBufferHeight; ++y) {
    for (int32_t x = 0; x < kBufferWidth; ++x) buffer->SetPixelValue(x, y, (x * 7 + y) & 0xFF);
  }
  return buffer;
}

// Positions over the buffer, so that no draw finds the pixels in cache from
// the one before more than a frame would.
void DrawPieces(Graphic& piece, Graphic& buffer, benchmark::State& state) {
  int32_t position = 0;
  for (auto _ : state) {
    int32_t x = (position * 37) % (kBufferWidth - kPiece);
    int32_t y = (position * 53) % (kBufferHeight - kPiece);
    piece.DrawTo(&buffer, x, y);
    ++position;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void TransparentSameDepth(benchmark::State& state) {
  int32_t depth = static_cast<int32_t>(state.range(0));
  auto piece = MakePiece(depth);
  auto buffer = MakeBuffer(depth);
  piece->SetTransparency(kKey);
  DrawPieces(*piece, *buffer, state);
}

void OpaqueSameDepth(benchmark::State& state) {
  int32_t depth = static_cast<int32_t>(state.range(0));
  auto piece = MakePiece(depth);
  auto buffer = MakeBuffer(depth);
  DrawPieces(*piece, *buffer, state);
}

void MaskedEightInto16(benchmark::State& state) {
  auto piece = MakePiece(8);
  auto buffer = MakeBuffer(16);
  piece->SetTransparency(kKey);
  DrawPieces(*piece, *buffer, state);
}

void OpaqueEightInto16(benchmark::State& state) {
  auto piece = MakePiece(8);
  auto buffer = MakeBuffer(16);
  DrawPieces(*piece, *buffer, state);
}

void TranslucentInto16(benchmark::State& state) {
  auto piece = MakePiece(static_cast<int32_t>(state.range(0)));
  auto buffer = MakeBuffer(16);
  // As the drag image: 150 over the disc, nothing over the key.
  piece->SetTranslucency(kTranslucencyMap);
  Translucency* translucency = piece->GetTranslucency();
  for (int32_t y = 0; y < kPiece; ++y) {
    for (int32_t x = 0; x < kPiece; ++x) {
      translucency->opacityMap[y * kPiece + x] = piece->GetPixelColor(x, y) == kKey ? 0 : 150;
    }
  }
  DrawPieces(*piece, *buffer, state);
}

BENCHMARK(TransparentSameDepth)->Arg(8)->Arg(16);
BENCHMARK(OpaqueSameDepth)->Arg(8)->Arg(16);
BENCHMARK(MaskedEightInto16);
BENCHMARK(OpaqueEightInto16);
BENCHMARK(TranslucentInto16)->Arg(8)->Arg(16);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& report) {
    report.PrintRatio("8-bit piece through the run table / opaque copy", "TransparentSameDepth/8",
                      "OpaqueSameDepth/8");
    report.PrintRatio("16-bit piece through the run table / opaque copy", "TransparentSameDepth/16",
                      "OpaqueSameDepth/16");
    report.PrintRatio("8-bit piece into 16 bits through the mask / opaque copy",
                      "MaskedEightInto16", "OpaqueEightInto16");
  });
}
