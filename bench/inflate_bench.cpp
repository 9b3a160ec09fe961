// The archive reader's own inflate against zlib's on the same streams: a
// megabyte of program (the first megabyte of this benchmark's own file) and a
// megabyte of text, both deflated as zip deflates by default (level 6); and a
// stream of a few bytes, where only what every inflate pays up front counts.
// The ratios follow the table, then the memory the decoder holds.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "cetl/exception.h"
#include "setup/toolkit/deflate.h"

namespace {

constexpr size_t kSize = 1 << 20;

std::vector<uint8_t> Program() {
  // The running benchmark's own executable, read through the Linux /proc link, so the program
  // input needs no file beside it.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<uint8_t> bytes(kSize);
  in.read(reinterpret_cast<char*>(bytes.data()), kSize);
  // gcount is what the read got; an executable under a megabyte gives a shorter input, and every
  // later size check follows data.size(), not kSize.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::vector<uint8_t> Text() {
  static const char* kWords[] = {"the",   "pyramid", "piece", "tray", "raise", "place",
                                 "top",   "square",  "line",  "take", "back",  "black",
                                 "white", "turn",    "wins",  "hand", "board", "layer"};
  std::vector<uint8_t> text;
  // A fixed seed and the shift-xor steps give the same word sequence on every run, so timings
  // compare across runs.
  uint32_t mix = 2463534242u;
  while (text.size() < kSize) {
    mix ^= mix << 13;
    mix ^= mix >> 17;
    mix ^= mix << 5;
    std::string word = kWords[mix % 18];
    text.insert(text.end(), word.begin(), word.end());
    // The separator is a space unless mix % 13 is 0; among the residues 0, 13 and 26 mod 39 that
    // this leaves, 13 and 26 give a newline and 0 a full stop, so about 1 separator in 39 is a
    // stop and 2 are newlines.
    text.push_back(mix % 13 ? ' ' : (mix % 3 ? '\n' : '.'));
  }
  text.resize(kSize);
  return text;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data) {
  z_stream stream{};
  // Window bits of -15 make a raw deflate stream with no zlib header or checksum, the form zip
  // entries hold; inflateInit2 in Zlib uses the same -15.
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the output for the worst case, so the single Z_FINISH call below can finish
  // the stream; total_out then trims the spare room.
  std::vector<uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Input {
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
};

const Input& TheInput(int64_t which) {
  // Function statics: each input is built and deflated on first use, before the timing loop of
  // whichever benchmark asks first, so this work is never timed.
  static const Input program{Program(), Deflated(Program())};
  static const Input text{Text(), Deflated(Text())};
  static const Input tiny{{'V', 'o', 'r', 'l', 'a', 'n'}, Deflated({'V', 'o', 'r', 'l', 'a', 'n'})};
  // Argument 0 is the program, 1 the text, any other value the tiny stream; kInputNames must keep
  // this order.
  return which == 0 ? program : which == 1 ? text : tiny;
}

const char* kInputNames[] = {"program", "text", "tiny"};

void Ours(benchmark::State& state) {
  const Input& input = TheInput(state.range(0));
  // Both decoders get the same room: the expected size plus 1,024 spare bytes.
  std::vector<uint8_t> out(input.data.size() + 1024);
  for (auto _ : state) {
    uint32_t produced = 0;
    try {
      // Inflate reports failure by throwing; a throw leaves produced at 0.
      produced = Inflate(input.stream.data(), static_cast<uint32_t>(input.stream.size()),
                         out.data(), static_cast<uint32_t>(out.size()));
    } catch (const cetl::exception&) {
      state.SkipWithError("inflate failed");
    }
    if (produced != input.data.size()) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.data.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

void Zlib(benchmark::State& state) {
  const Input& input = TheInput(state.range(0));
  std::vector<uint8_t> out(input.data.size() + 1024);
  for (auto _ : state) {
    z_stream stream{};
    // Initialising and ending inside the loop charges zlib's state set-up to every decode, the
    // up-front cost the tiny input isolates.
    inflateInit2(&stream, -15);
    stream.next_in = const_cast<uint8_t*>(input.stream.data());
    stream.avail_in = static_cast<uInt>(input.stream.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != input.data.size())
      state.SkipWithError("zlib failed");
    inflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.data.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

BENCHMARK(Ours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Zlib)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return RunWithRatios(argc, argv, reporter, [](const RatioReporter& report) {
    for (int which = 0; which < 3; ++which) {
      std::string arg = std::to_string(which);
      // Builds the names the runs were registered under; for example, which = 1 compares "Ours/1"
      // with "Zlib/1" under the label "inflate text, ours / zlib".
      report.PrintRatio(std::string("inflate ") + kInputNames[which] + ", ours / zlib",
                        "Ours/" + arg, "Zlib/" + arg);
    }
    std::printf(
        "memory held while decoding: %u tables of %zu bytes = %zu bytes; between "
        "decodes: %u bytes\n",
        kInflateTableCount, sizeof(HUFFTABLE), kInflateTableCount * sizeof(HUFFTABLE),
        InflateHeldBytes());
  });
}
