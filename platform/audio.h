#pragma once
// Wave output: a sound device that plays blocks of PCM samples in the order
// they were queued and tells its owner, from the device's own thread, when
// each block has been played. The owner keeps a ring of blocks and refills a
// block only after it has come back; until then the device reads it in place.
//
// Which device the process plays on is chosen at the first open from the
// environment variable VORLAN_AUDIO:
//   sdl           the sound card, through SDL2 audio (the default). A machine
//                 without one simply has no device: opening fails quietly,
//                 and is not tried again until a device is selected anew.
//   null          plays into nothing at the pace of a sound card, so that
//                 blocks come back as they would from a real one.
//   capture:FILE  as null, and appends every block played to the WAVE file
//                 FILE (a host path), whose header is correct after every
//                 block. The first open of a run starts the file afresh;
//                 later opens add to it, if their format is the file's.
// A value naming none of these is traced and sdl is used.
//
// Samples are 8-bit unsigned or 16-bit signed little-endian, channels
// interleaved.

#include <cstdint>

struct WaveFormat {
  uint32_t samplesPerSecond;  // 1,000 to 192,000
  uint16_t channels;          // 1 or 2
  uint16_t bitsPerSample;     // 8 or 16
};

// An open device.
struct WaveOutput;

// Called on the device's thread with the address of a block that has been
// played. It runs while the device delivers sound, so it must be quick and
// must not call the device back.
using WaveDoneFunction = void (*)(void* context, const uint8_t* block);

// Null when the format is not one of the above or no device can play it.
WaveOutput* OpenWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context);

// Queues a block of whole sample frames behind those already queued. The
// bytes must stay untouched until done reports the block. False for an empty
// or partial frame or a closed device.
bool WriteWaveOutput(WaveOutput* output, const uint8_t* block, uint32_t size);

// Lets the queued blocks play out (a device without a sound card plays them
// out at once), then closes the device. Once it returns no block is reported
// done any more, and every block is the owner's again. Null is ignored.
void CloseWaveOutput(WaveOutput* output);

// Replaces the choice read from VORLAN_AUDIO for later opens (same texts);
// null reads the variable again. False, changing nothing, for a text that
// names no device. Tests and tools point each run at a capture file of their
// own with it.
bool SelectWaveOutput(const char* device);

// A WAVE file: the 44-byte header of a file holding dataBytes of samples in
// format (a RIFF chunk with a 16-byte "fmt " chunk, then the "data" chunk).
constexpr uint32_t kWaveFileHeaderSize = 44;
void MakeWaveFileHeader(const WaveFormat& format, uint32_t dataBytes,
                        uint8_t header[kWaveFileHeaderSize]);
