// vorlan-sound: the engine's sounds from the command line.
//
//   vorlan-sound info FILE.wav          what the loader read, and what it made of it
//   vorlan-sound convert IN.wav OUT.wav the loader's converted samples as a WAVE file
//   vorlan-sound play FILE.wav...       all the sounds started together through the
//                                       engine's mixer, on the device VORLAN_AUDIO names
//
// A file that is not a RIFF WAVE sound the engine can load gets one line on
// standard error and exit status 2; a failure to write or to play, status 1.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cea_sound.h"
#include "foundation/tl_memory.h"
#include "platform/audio.h"
#include "platform/clock.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitInvalid = 2;
constexpr const char* kProgram = "vorlan-sound";
// Larger files are no sound effects, and their sizes would not fit the
// loader's 32-bit lengths.
constexpr std::streamoff kLargestFile = 256 * 1024 * 1024;

int Usage() {
  std::fprintf(stderr, "usage: %s info FILE.wav | convert IN.wav OUT.wav | play FILE.wav...\n",
               kProgram);
  return kExitInvalid;
}

int Refuse(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), why.c_str());
  return kExitInvalid;
}

bool ReadHostFile(const char* path, std::vector<uint8_t>* bytes, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || size > kLargestFile) {
    *why = size < 0 ? "cannot be read" : "is larger than any sound effect";
    return false;
  }
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) {
    *why = "cannot be read";
    return false;
  }
  return true;
}

std::string FormatName(uint16_t tag, uint16_t subFormat) {
  switch (tag) {
    case kWaveFormatPcm:
      return "PCM";
    case kWaveFormatIeeeFloat:
      return "IEEE float";
    case kWaveFormatALaw:
      return "A-law";
    case kWaveFormatMuLaw:
      return "mu-law";
    case kWaveFormatExtensible:
      return "extensible (" + (subFormat ? FormatName(subFormat, 0) : std::string("unknown")) + ")";
    default:
      return "format " + std::to_string(tag);
  }
}

std::string Describe(const SoundFormat& format, uint16_t subFormat, uint32_t bytes) {
  char seconds[64] = "";
  uint32_t frameBytes = format.channels * (format.bitsPerSample / 8u);
  if (frameBytes && format.samplesPerSecond) {
    std::snprintf(seconds, sizeof seconds, " (%.3f s)",
                  static_cast<double>(bytes / frameBytes) / format.samplesPerSecond);
  }
  return FormatName(format.formatTag, subFormat) + ", " + std::to_string(format.channels) +
         (format.channels == 1 ? " channel, " : " channels, ") +
         std::to_string(format.samplesPerSecond) + " per second, " +
         std::to_string(format.bitsPerSample) + " bits, " + std::to_string(bytes) + " bytes" +
         seconds;
}

// A file read and loaded; a one-line refusal when it cannot be.
struct LoadedFile {
  std::vector<uint8_t> bytes;
  WaveData wave{};
  SOUND* sound = nullptr;

  LoadedFile() = default;
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;
  ~LoadedFile() { MEM_DELETE(sound); }

  bool Load(const char* path, int* status) {
    std::string why;
    if (!ReadHostFile(path, &bytes, &why)) {
      *status = Refuse(path, why);
      return false;
    }
    uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!ReadWaveData(bytes.data(), size, &wave)) {
      *status = Refuse(path, "not a RIFF WAVE file with a format and samples");
      return false;
    }
    sound = MEM_NEW(SOUND, "SOUND", bytes.data(), size);
    if (!sound || !sound->IsLoaded()) {
      *status = Refuse(
          path, Describe(wave.format, wave.subFormat, wave.length) + ": cannot be converted");
      return false;
    }
    return true;
  }
};

int Info(int argc, char** argv) {
  if (argc != 1) return Usage();
  LoadedFile file;
  int status = 0;
  if (!file.Load(argv[0], &status)) return status;
  std::printf(
      "%s\n  file:   %s\n  loaded: %s\n", argv[0],
      Describe(file.wave.format, file.wave.subFormat, file.wave.length).c_str(),
      Describe(file.sound->GetFormat(), kWaveFormatPcm, file.sound->GetSampleLength()).c_str());
  return 0;
}

int Convert(int argc, char** argv) {
  if (argc != 2) return Usage();
  LoadedFile file;
  int status = 0;
  if (!file.Load(argv[0], &status)) return status;
  const SoundFormat& format = file.sound->GetFormat();
  WaveFormat out{format.samplesPerSecond, format.channels, format.bitsPerSample};
  uint8_t header[kWaveFileHeaderSize];
  MakeWaveFileHeader(out, file.sound->GetSampleLength(), header);
  std::ofstream written(argv[1], std::ios::binary | std::ios::trunc);
  written.write(reinterpret_cast<const char*>(header), sizeof header);
  written.write(reinterpret_cast<const char*>(file.sound->GetSamples()),
                file.sound->GetSampleLength());
  written.close();
  if (!written) {
    std::fprintf(stderr, "%s: %s: cannot be written\n", kProgram, argv[1]);
    return kExitFailed;
  }
  return 0;
}

int Play(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::vector<LoadedFile> files(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    int status = 0;
    if (!files[static_cast<size_t>(i)].Load(argv[i], &status)) return status;
  }
  bool started = true;
  {
    SoundStartGroup together;
    for (LoadedFile& file : files) {
      file.sound->Play(false);
      started = started && file.sound->GetPlayCount() == 1;
    }
  }
  if (!started) {
    std::fprintf(stderr, "%s: no sound device could be opened: nothing was played\n", kProgram);
    return kExitFailed;
  }
  for (;;) {
    int32_t playing = 0;
    for (const LoadedFile& file : files) playing += file.sound->GetPlayCount();
    if (playing == 0) break;
    SleepMilliseconds(20);
  }
  // Destroying the last sound closes the device once it has played out.
  for (LoadedFile& file : files) {
    MEM_DELETE(file.sound);
    file.sound = nullptr;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "info") return Info(argc - 2, argv + 2);
  if (command == "convert") return Convert(argc - 2, argv + 2);
  if (command == "play") return Play(argc - 2, argv + 2);
  return Usage();
}
