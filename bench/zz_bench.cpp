// Packing and unpacking through the packed-block wrapper against calling LZO
// directly on the same data, with the same kind of buffers: what the wrapper
// adds is its lock, the memory manager's buffers and the size checks. Two
// megabyte-sized inputs: an 8-bit picture like the game's art (flat areas,
// gradients and edges) and a text.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "engine/zz.h"

namespace {

// Both inputs are exactly this long; the pack benchmarks pass kSize, not input.size(), so they
// depend on it.
constexpr uint32_t kSize = 1 << 20;

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> pixels(kSize);
  for (uint32_t y = 0; y < 1024; ++y) {
    for (uint32_t x = 0; x < 1024; ++x) {
      // dx and dy are unsigned and wrap below 128, but their squares still come out right mod
      // 2^32: x % 256 = 100 gives dx = 2^32 - 28 and dx * dx = 784, so each 256 × 256 tile holds
      // one disc of radius 90.
      uint32_t dx = x % 256 - 128, dy = y % 256 - 128;
      bool inside = dx * dx + dy * dy < 90 * 90;
      // Inside a disc the pixels form diagonal bands 32 pixels wide that cycle through 64 shades
      // from 16; outside, a flat value from 200 to 207 steps up every 128 rows.
      pixels[y * 1024 + x] = static_cast<uint8_t>(inside ? 16 + (x + y) / 32 % 64 : 200 + y / 128);
    }
  }
  return pixels;
}

std::vector<uint8_t> Text() {
  static const char* kWords[] = {"the",    "pyramid", "piece", "tray", "raise", "place", "top",
                                 "square", "line",    "take",  "back", "black", "white", "turn"};
  std::vector<uint8_t> text;
  uint32_t mix = 2463534242u;
  while (text.size() < kSize) {
    mix ^= mix << 13;
    mix ^= mix >> 17;
    mix ^= mix << 5;
    std::string word = kWords[mix % 14];
    text.insert(text.end(), word.begin(), word.end());
    // The separator is a newline when mix % 11 is 0, about one in eleven, and a space otherwise.
    text.push_back(mix % 11 ? ' ' : '\n');
  }
  text.resize(kSize);
  return text;
}

const std::vector<uint8_t>& Input(int64_t which) {
  static const std::vector<uint8_t> picture = Picture();
  static const std::vector<uint8_t> text = Text();
  return which == 0 ? picture : text;
}

const char* InputName(int64_t which) {
  return which == 0 ? "picture" : "text";
}

void PackWrapper(benchmark::State& state) {
  const std::vector<uint8_t>& input = Input(state.range(0));
  for (auto _ : state) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    // PackBlock allocates the block it returns, so each iteration pays an allocation, which
    // ReleaseBlock undoes.
    if (!PackBlock(input.data(), kSize, &block, &size)) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(block);
    ReleaseBlock(block);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.SetLabel(InputName(state.range(0)));
}

void PackDirect(benchmark::State& state) {
  const std::vector<uint8_t>& input = Input(state.range(0));
  // LZO requires lzo_init before any other call; the compressor's work memory is allocated once,
  // outside the timing loop.
  lzo_init();
  void* work = std::malloc(LZO1X_1_MEM_COMPRESS);
  for (auto _ : state) {
    // The output is sized kSize + kSize / 16 + 64 + 3, LZO1X's worst-case growth, plus four bytes
    // in front to match the wrapper's block, whose first four bytes UnpackDirect skips.
    auto* block = static_cast<uint8_t*>(std::malloc(kSize + kSize / 16 + 64 + 3 + 4));
    lzo_uint size = 0;
    lzo1x_1_compress(input.data(), kSize, block + 4, &size, work);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  std::free(work);
  state.SetBytesProcessed(state.iterations() * kSize);
  state.SetLabel(InputName(state.range(0)));
}

// The wrapper's own packed form, built before timing, so both unpack benchmarks read the same
// bytes.
std::vector<uint8_t> Packed(int64_t which) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  PackBlock(Input(which).data(), kSize, &block, &size);
  std::vector<uint8_t> packed(block, block + size);
  ReleaseBlock(block);
  return packed;
}

void UnpackWrapper(benchmark::State& state) {
  std::vector<uint8_t> packed = Packed(state.range(0));
  for (auto _ : state) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!UnpackBlock(packed.data(), static_cast<uint32_t>(packed.size()), &data, &size))
      state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(data);
    ReleaseBlock(data);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.SetLabel(InputName(state.range(0)));
}

void UnpackDirect(benchmark::State& state) {
  std::vector<uint8_t> packed = Packed(state.range(0));
  lzo_init();
  for (auto _ : state) {
    auto* data = static_cast<uint8_t*>(std::malloc(kSize + kSize / 16 + 64 + 3));
    // The size goes in as the output room and comes back as the decoded length; kSize suffices
    // because the data unpacks to exactly that.
    lzo_uint size = kSize;
    // Skips the wrapper's four leading bytes to reach the bare LZO1X data; decompression takes no
    // work memory.
    lzo1x_decompress_safe(packed.data() + 4, packed.size() - 4, data, &size, nullptr);
    benchmark::DoNotOptimize(data);
    std::free(data);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.SetLabel(InputName(state.range(0)));
}

// Argument 0 is the picture and 1 the text; the runs are named like PackWrapper/0, the names main
// looks up.
BENCHMARK(PackWrapper)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PackDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnpackWrapper)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnpackDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& report) {
    for (const char* which : {"0", "1"}) {
      // Turns the name suffix back into the input index for the label.
      std::string input = InputName(std::string(which) == "0" ? 0 : 1);
      report.PrintRatio("pack " + input + ", wrapper / LZO", std::string("PackWrapper/") + which,
                        std::string("PackDirect/") + which);
      report.PrintRatio("unpack " + input + ", wrapper / LZO",
                        std::string("UnpackWrapper/") + which,
                        std::string("UnpackDirect/") + which);
    }
  });
}
