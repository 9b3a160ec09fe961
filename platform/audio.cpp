/*
 * Picks the process's wave device once, lazily, and hands each open to it. The choice sits in one
 * process-wide selection guarded by a mutex: it is read from VORLAN_AUDIO at the first open, or
 * set by SelectWaveOutput. null and capture opens go to the paced output, and sdl opens go to the
 * SDL output. A failed SDL open sets noSoundCard, so later sdl opens return null until the
 * selection is made anew. Writes and closes forward to the device object, and MakeWaveFileHeader
 * builds the WAVE header the capture files use.
 */
#include "platform/audio.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/internal/wave_device.h"
#include "platform/trace.h"

namespace {

enum class DeviceKind { Sdl, Null, Capture };

struct DeviceChoice {
  DeviceKind kind = DeviceKind::Sdl;
  std::string capturePath;
};

// A text of just "capture:" fails because a path must follow the eight prefix characters;
// "capture:out.wav" gives the path "out.wav". On false, *choice is untouched.
bool ParseDevice(const char* text, DeviceChoice* choice) {
  if (std::strcmp(text, "sdl") == 0) {
    *choice = {DeviceKind::Sdl, {}};
  } else if (std::strcmp(text, "null") == 0) {
    *choice = {DeviceKind::Null, {}};
  } else if (std::strncmp(text, "capture:", 8) == 0 && text[8] != '\0') {
    *choice = {DeviceKind::Capture, text + 8};
  } else {
    return false;
  }
  return true;
}

DeviceChoice FromEnvironment() {
  DeviceChoice choice;
  const char* wanted = std::getenv("VORLAN_AUDIO");
  // An unset or empty variable keeps the default sdl without a trace; only a nonempty text that
  // fails to parse is traced.
  if (wanted && *wanted && !ParseDevice(wanted, &choice)) {
    WriteTrace("VORLAN_AUDIO is neither sdl, null nor capture:FILE: using sdl\n");
  }
  return choice;
}

// The choice is read at the first open, not at start-up of the process, so
// that a program may still select a device before it plays anything.
struct DeviceSelection {
  std::mutex lock;
  bool made = false;
  DeviceChoice choice;
  // Looking for a sound card can take a while (a sound server is asked
  // first), and the game opens the device whenever a sound starts while it
  // is closed: once none was found, sounds stay silent without asking again.
  bool noSoundCard = false;
};

DeviceSelection& Selection() {
  static DeviceSelection* selection = new DeviceSelection;  // outlives every device
  return *selection;
}

bool IsPlayableFormat(const WaveFormat& format) {
  return (format.channels == 1 || format.channels == 2) &&
         (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
         format.samplesPerSecond >= 1000 && format.samplesPerSecond <= 192000;
}

void PutLittleEndian(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

WaveOutput* OpenWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context) {
  if (!done || !IsPlayableFormat(format)) return nullptr;
  DeviceChoice choice;
  {
    DeviceSelection& selection = Selection();
    std::lock_guard<std::mutex> guard(selection.lock);
    // made is false at the first open and after SelectWaveOutput(nullptr), so the variable is read
    // again then and noSoundCard starts over.
    if (!selection.made) {
      selection.choice = FromEnvironment();
      selection.made = true;
      selection.noSoundCard = false;
    }
    // Only sdl is blocked by noSoundCard; null and capture always try to open.
    if (selection.choice.kind == DeviceKind::Sdl && selection.noSoundCard) return nullptr;
    // The choice is copied so that the device opens without the lock held.
    choice = selection.choice;
  }
  switch (choice.kind) {
    case DeviceKind::Null:
      return OpenPacedWaveOutput(format, done, context, nullptr);
    case DeviceKind::Capture:
      return OpenPacedWaveOutput(format, done, context, choice.capturePath.c_str());
    case DeviceKind::Sdl: {
#ifdef VORLAN_HAVE_SDL
      WaveOutput* output = OpenSdlWaveOutput(format, done, context);
#else
      WaveOutput* output = nullptr;
#endif
      // The open ran unlocked, so the mark takes the lock again.
      if (!output) {
        DeviceSelection& selection = Selection();
        std::lock_guard<std::mutex> guard(selection.lock);
        selection.noSoundCard = true;
      }
      return output;
    }
  }
  return nullptr;
}

bool WriteWaveOutput(WaveOutput* output, const uint8_t* block, uint32_t size) {
  // A null output or block gives false; any other check is the device's.
  return output && block && output->Write(block, size);
}

void CloseWaveOutput(WaveOutput* output) {
  if (!output) return;
  // Close comes first, so no block is reported done once the object is deleted.
  output->Close();
  delete output;
}

bool SelectWaveOutput(const char* device) {
  DeviceSelection& selection = Selection();
  std::lock_guard<std::mutex> guard(selection.lock);
  // Clearing made makes the next open read VORLAN_AUDIO again.
  if (!device) {
    selection.made = false;
    return true;
  }
  DeviceChoice choice;
  if (!ParseDevice(device, &choice)) return false;
  selection.choice = choice;
  selection.made = true;
  selection.noSoundCard = false;
  return true;
}

void MakeWaveFileHeader(const WaveFormat& format, uint32_t dataBytes,
                        uint8_t header[kWaveFileHeaderSize]) {
  // Bytes per frame. For example, stereo 16-bit gives 2 × ((16 + 7) / 8) = 4, and at 44,100 Hz the
  // byte rate is 176,400.
  uint32_t blockAlign = format.channels * ((format.bitsPerSample + 7u) / 8u);
  std::memcpy(header, "RIFF", 4);
  // RIFF size counts everything after its first 8 bytes: 36 + dataBytes.
  PutLittleEndian(header + 4, kWaveFileHeaderSize - 8 + dataBytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLittleEndian(header + 16, 16, 4);
  PutLittleEndian(header + 20, 1, 2);  // PCM
  PutLittleEndian(header + 22, format.channels, 2);
  PutLittleEndian(header + 24, format.samplesPerSecond, 4);
  PutLittleEndian(header + 28, format.samplesPerSecond * blockAlign, 4);
  PutLittleEndian(header + 32, blockAlign, 2);
  PutLittleEndian(header + 34, format.bitsPerSample, 2);
  std::memcpy(header + 36, "data", 4);
  PutLittleEndian(header + 40, dataBytes, 4);
}
