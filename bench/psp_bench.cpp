// Reading a 240 × 320 24-bit PSP image, as the programs load their art:
// through the Graphic constructor from memory, once with each channel
// compression. The deflate case is set against a bare zlib inflate of the
// same three channels into a ready buffer, and the channel decoder alone
// against the same, so that the figures say what the reader adds on top of
// zlib: the buffers, the block walk, the blank graphic and placing the bytes
// into its pixels.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "engine/cea_graphic.h"
#include "engine/cea_psp.h"
#include "foundation/tl_memory.h"
#include "tools/common/psp_writer.h"

namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 320;
constexpr uint32_t kPixels = kWidth * kHeight;

// Art-like pixels: a shaded background, a few glossy discs and a little
// grain, so that no compressor has an easy or a hopeless time.
PspLayer Picture() {
  PspLayer layer = MakePspLayer(kWidth, kHeight);
  uint32_t mix = 2463534242u;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      mix ^= mix << 13;
      mix ^= mix >> 17;
      mix ^= mix << 5;
      int32_t red = 40 + y / 4, green = 60 + x / 4, blue = 120;
      for (int32_t disc = 0; disc < 4; ++disc) {
        int32_t dx = x - (40 + disc * 50), dy = y - (60 + disc * 60);
        int32_t distance = dx * dx + dy * dy;
        if (distance < 30 * 30) {
          red = 255 - distance / 8;
          green = 200 - distance / 10;
          blue = 40 + disc * 40;
        }
      }
      if (mix % 16 == 0) red += 3;
      layer.red.push_back(static_cast<uint8_t>(red));
      layer.green.push_back(static_cast<uint8_t>(green));
      layer.blue.push_back(static_cast<uint8_t>(blue));
    }
  }
  return layer;
}

const PspLayer& Layer() {
  static const PspLayer layer = Picture();
  return layer;
}

const std::vector<uint8_t>& File(int64_t compression) {
  static std::vector<uint8_t> files[3];
  std::vector<uint8_t>& file = files[compression];
  if (file.empty()) {
    PspImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.bitDepth = 24;
    image.compression = static_cast<PspCompression>(compression);
    image.layers.push_back(Layer());
    std::string error;
    WritePspImage(image, &file, &error);
  }
  return file;
}

const char* kCompressionNames[] = {"none", "run-length", "deflate"};

// The three channels as the file stores them deflated.
const std::vector<std::vector<uint8_t>>& DeflatedChannels() {
  static const std::vector<std::vector<uint8_t>> channels = {
      EncodePspDeflate(Layer().red.data(), kPixels),
      EncodePspDeflate(Layer().green.data(), kPixels),
      EncodePspDeflate(Layer().blue.data(), kPixels)};
  return channels;
}

void ReadPsp(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(state.range(0));
  for (auto _ : state) {
    Graphic graphic(file.data(), static_cast<uint32_t>(file.size()));
    if (graphic.GetWidth() != kWidth) state.SkipWithError("the image was not read");
    benchmark::DoNotOptimize(graphic.m.NotChild.bits);
  }
  state.SetBytesProcessed(state.iterations() * kPixels * 3);
  state.SetLabel(kCompressionNames[state.range(0)]);
}

void DecodeDeflatedChannels(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::vector<uint8_t>& channel : DeflatedChannels()) {
      uint32_t decoded = 0;
      uint8_t* bytes = DecompressPspChannel(channel.data(), static_cast<uint32_t>(channel.size()),
                                            kPspDeflateCompression, kPixels, &decoded);
      if (!bytes) state.SkipWithError("a channel did not decode");
      benchmark::DoNotOptimize(bytes);
      MEM_FREE(bytes);
    }
  }
  state.SetBytesProcessed(state.iterations() * kPixels * 3);
}

void BareInflate(benchmark::State& state) {
  std::vector<uint8_t> out(kPixels);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& channel : DeflatedChannels()) {
      z_stream stream{};
      stream.next_in = const_cast<Bytef*>(channel.data());
      stream.avail_in = static_cast<uInt>(channel.size());
      stream.next_out = out.data();
      stream.avail_out = kPixels;
      inflateInit(&stream);
      if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
      inflateEnd(&stream);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * kPixels * 3);
}

BENCHMARK(ReadPsp)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeDeflatedChannels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareInflate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& report) {
    report.PrintRatio("deflated image through Graphic / bare inflate", "ReadPsp/2", "BareInflate");
    report.PrintRatio("channel decoder / bare inflate", "DecodeDeflatedChannels", "BareInflate");
    report.PrintRatio("plain image / deflated image", "ReadPsp/0", "ReadPsp/2");
    report.PrintRatio("run-length image / deflated image", "ReadPsp/1", "ReadPsp/2");
  });
}
