/*
 * Writes and reads the mono 8-bit WAVE layout. EncodeWave writes the fixed 44-byte header before
 * the samples. DecodeWave walks the chunks and reports in plainLayout whether a file matches that
 * layout exactly.
 */
#include "assets/wave_file.h"

#include <cstddef>

#include "assets/bytes.h"

std::vector<uint8_t> EncodeWave(const std::vector<uint8_t>& samples) {
  ByteWriter out;
  out.Text("RIFF");
  // The RIFF size counts everything after itself: 1,000 samples give 1,036.
  out.U32(static_cast<uint32_t>(4 + 8 + 16 + 8 + samples.size()));
  out.Text("WAVE");
  out.Text("fmt ");
  out.U32(16);
  out.U16(1);  // PCM
  out.U16(1);  // one channel
  out.U32(kWaveRate);
  out.U32(kWaveRate);  // bytes a second
  out.U16(1);          // bytes a sample
  out.U16(8);          // bits a sample
  out.Text("data");
  out.U32(static_cast<uint32_t>(samples.size()));
  out.Bytes(samples);
  return out.Take();
}

bool DecodeWave(const std::vector<uint8_t>& bytes, WaveSound* sound, std::string* error) {
  ByteReader in(bytes);
  // The comma expression skips the RIFF size before checking "WAVE".
  if (bytes.size() < 12 || !in.Matches("RIFF") || (in.U32(), !in.Matches("WAVE"))) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  WaveSound out;
  bool haveFormat = false, haveData = false;
  size_t formatAt = 0, dataAt = 0;
  while (in.Remaining() > 8) {
    size_t chunk = in.Position();
    bool isFormat = in.Matches("fmt ");
    // Rewinds so that the "data" test reads the same four bytes as the "fmt " test.
    in.Seek(chunk);
    bool isData = in.Matches("data");
    uint32_t size = in.U32();
    size_t body = in.Position();
    // A chunk claiming more bytes than remain ends the walk, and the checks below then reject the
    // file.
    if (size > in.Remaining()) break;
    if (isFormat && (size == 16 || size >= 18)) {
      out.format = in.U16();
      out.channels = in.U16();
      out.rate = in.U32();
      in.U32();
      in.U16();
      out.bits = in.U16();
      haveFormat = true;
      formatAt = chunk;
    } else if (isData) {
      out.samples.assign(bytes.begin() + static_cast<ptrdiff_t>(body),
                         bytes.begin() + static_cast<ptrdiff_t>(body + size));
      haveData = true;
      dataAt = chunk;
      break;
    }
    in.Seek(body + size);
  }
  if (!haveFormat || !haveData || out.samples.empty()) {
    *error = "the file has no format or no samples";
    return false;
  }
  // The layout is plain when "fmt " is at 12, "data" at 36 and the file is 44 bytes plus the
  // samples.
  out.plainLayout = formatAt == 12 && dataAt == 12 + 8 + 16 && out.format == 1 &&
                    dataAt + 8 + out.samples.size() == bytes.size();
  *sound = std::move(out);
  return true;
}
