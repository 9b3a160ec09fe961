// Sound effects: loading and conversion, the voice table, and the
// process-wide mixer with its thread and output device.
//
//   1. The RIFF walk
//   2. Conversion to the mixer's format
//   3. The voice table and the filling of a buffer (SoundMixer)
//   4. The process-wide mixer
//   5. SOUND

#include "engine/cea_sound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/audio.h"
#include "platform/file.h"
#include "platform/thread.h"

// ===========================================================================
// 1. The RIFF walk

namespace {

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The sub-format of an extensible "fmt " chunk is a GUID whose first two
// bytes are the format tag it stands for; the rest is the same for all.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t kExtensibleChunkSize = 40;

}  // namespace

bool ReadWaveData(const uint8_t* data, uint32_t size, WaveData* wave) {
  *wave = WaveData{};
  if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
      std::memcmp(data + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool haveFormat = false;
  uint32_t position = 12;
  while (size - position > 8) {
    const uint8_t* chunk = data + position;
    uint32_t chunkSize = Read32(chunk + 4);
    position += 8;
    if (chunkSize > size - position) break;
    const uint8_t* body = data + position;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && (chunkSize == 16 || chunkSize >= 18)) {
      SoundFormat& format = wave->format;
      format.formatTag = Read16(body);
      format.channels = Read16(body + 2);
      format.samplesPerSecond = Read32(body + 4);
      format.averageBytesPerSecond = Read32(body + 8);
      format.blockAlign = Read16(body + 12);
      format.bitsPerSample = Read16(body + 14);
      format.extraSize = chunkSize >= 18 ? Read16(body + 16) : 0;
      wave->subFormat = format.formatTag;
      if (format.formatTag == kWaveFormatExtensible) {
        wave->subFormat = 0;  // names nothing unless the chunk holds the GUID
        if (chunkSize >= kExtensibleChunkSize && format.extraSize >= 22 &&
            std::memcmp(body + 26, kSubFormatTail, sizeof kSubFormatTail) == 0) {
          wave->subFormat = Read16(body + 24);
        }
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      wave->samples = body;
      wave->length = chunkSize;
      break;
    }
    position += chunkSize;
  }
  return haveFormat && wave->samples && wave->length != 0;
}

// ===========================================================================
// 2. Conversion to the mixer's format
//
// Three steps, each skipped when the samples are already what it makes:
// to PCM (decoding floating point and the two companded 8-bit codes into
// 16-bit PCM), to 22,050 samples per second with the same sample size, and
// to 8 bits. Each step writes a new buffer (tag "cbOut") and frees the one
// the previous step made.
//
// The rate is changed by band-limited interpolation: every output sample is
// the input convolved with a Kaiser-windowed sinc centred on the output
// sample's time. The sinc's cutoff lies a little below the lower of the two
// Nyquist frequencies, so that when samples are dropped nothing above the
// new Nyquist frequency folds back as an audible alias.

namespace {

constexpr uint32_t kLowestRate = 1000;
constexpr uint32_t kHighestRate = 384000;
constexpr uint32_t kLargestConverted = 0x7FFFFFFF;

// Zero crossings of the sinc on each side, table entries per crossing, the
// window's shape, and the cutoff as a share of the lower Nyquist frequency.
// Together, from 44,100 per second: flat to 9 kHz, and nothing from above
// 11 kHz left above the noise of 8 bits.
constexpr int32_t kZeroCrossings = 24;
constexpr int32_t kTableSteps = 256;
constexpr double kKaiserBeta = 8.0;
constexpr double kCutoff = 0.9;

constexpr double kPi = 3.14159265358979323846;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

// The windowed sinc at kTableSteps points per zero crossing, from the
// centre outwards, with two zeros past the end for the interpolation.
using SincTable = std::array<float, kZeroCrossings * kTableSteps + 2>;

const SincTable& WindowedSinc() {
  static const SincTable table = [] {
    SincTable values{};
    const double scale = 1.0 / BesselI0(kKaiserBeta);
    for (int32_t i = 0; i < kZeroCrossings * kTableSteps; ++i) {
      double x = static_cast<double>(i) / kTableSteps;
      double sinc = i == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      double r = x / kZeroCrossings;
      double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) * scale;
      values[static_cast<size_t>(i)] = static_cast<float>(sinc * window);
    }
    return values;
  }();
  return table;
}

// Samples as numbers in [-1, 1), read and written at 8 (unsigned), 16, 24
// and 32 bits (signed), little-endian.
float ReadPcm(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
    case 1:
      return static_cast<float>(p[0] - 128) / 128.0f;
    case 2:
      return static_cast<float>(static_cast<int16_t>(Read16(p))) / 32768.0f;
    case 3: {
      uint32_t bits = uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
      return static_cast<float>(static_cast<int32_t>(bits) / 256) / 8388608.0f;
    }
    default:
      return static_cast<float>(static_cast<double>(static_cast<int32_t>(Read32(p))) /
                                2147483648.0);
  }
}

void WritePcm(uint8_t* p, uint32_t bytes, double value) {
  // Floating-point files may hold anything: NaN is silence, the rest is held
  // inside the range before it is rounded.
  value = std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
  switch (bytes) {
    case 1: {
      long sample = std::clamp(std::lround(value * 128.0), -128L, 127L);
      p[0] = static_cast<uint8_t>(sample + 128);
      return;
    }
    case 2: {
      long sample = std::clamp(std::lround(value * 32768.0), -32768L, 32767L);
      p[0] = static_cast<uint8_t>(sample);
      p[1] = static_cast<uint8_t>(sample >> 8);
      return;
    }
    case 3: {
      long sample = std::clamp(std::lround(value * 8388608.0), -8388608L, 8388607L);
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(sample >> (8 * i));
      return;
    }
    default: {
      long long sample =
          std::clamp(std::llround(value * 2147483648.0), -2147483648LL, 2147483647LL);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(sample >> (8 * i));
      return;
    }
  }
}

int32_t DecodeMuLaw(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  int32_t exponent = (code >> 4) & 7;
  int32_t magnitude = (((code & 0x0F) << 3) + 0x84) << exponent;
  magnitude -= 0x84;
  return code & 0x80 ? -magnitude : magnitude;
}

int32_t DecodeALaw(uint8_t code) {
  code ^= 0x55;
  int32_t exponent = (code >> 4) & 7;
  int32_t magnitude = (code & 0x0F) << 4;
  magnitude = exponent == 0 ? magnitude + 8 : (magnitude + 0x108) << (exponent - 1);
  return code & 0x80 ? magnitude : -magnitude;
}

double DecodeFloat(const uint8_t* p, uint32_t bytes) {
  if (bytes == 4) {
    uint32_t bits = Read32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  uint64_t bits = uint64_t{Read32(p)} | uint64_t{Read32(p + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The samples being converted: the caller's bytes at first, then each
// step's own buffer.
struct Conversion {
  uint16_t formatTag;  // the effective one: an extensible chunk's sub-format
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  const uint8_t* data;
  uint32_t length;          // whole frames
  uint8_t* made = nullptr;  // the last step's buffer, or null

  uint32_t SampleBytes() const { return bits / 8u; }
  uint32_t FrameBytes() const { return channels * SampleBytes(); }
  uint32_t Frames() const { return length / FrameBytes(); }

  // A step's output buffer, filled with 128 as the conversion expects.
  uint8_t* NewOutput(uint64_t bytes) {
    if (bytes == 0 || bytes > kLargestConverted) return nullptr;
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(bytes), "cbOut"));
    if (out) std::memset(out, 128, static_cast<size_t>(bytes));
    return out;
  }

  void Replace(uint8_t* out, uint32_t bytes) {
    if (made) MEM_FREE(made);
    made = out;
    data = out;
    length = bytes;
  }

  void Abandon() {
    if (made) MEM_FREE(made);
    made = nullptr;
  }
};

bool IsConvertible(const SoundFormat& format, uint16_t tag) {
  if (format.channels < 1 || format.channels > 2) return false;
  if (format.samplesPerSecond < kLowestRate || format.samplesPerSecond > kHighestRate) {
    return false;
  }
  uint16_t bits = format.bitsPerSample;
  bool known = false;
  switch (tag) {
    case kWaveFormatPcm:
      known = bits == 8 || bits == 16 || bits == 24 || bits == 32;
      break;
    case kWaveFormatIeeeFloat:
      known = bits == 32 || bits == 64;
      break;
    case kWaveFormatALaw:
    case kWaveFormatMuLaw:
      known = bits == 8;
      break;
    default:
      break;
  }
  return known && format.blockAlign == format.channels * (bits / 8u);
}

bool ToPcm(Conversion& c) {
  if (c.formatTag == kWaveFormatPcm) return true;
  uint32_t samples = c.Frames() * c.channels;
  uint8_t* out = c.NewOutput(uint64_t{samples} * 2);
  if (!out) return false;
  for (uint32_t i = 0; i < samples; ++i) {
    double value;
    if (c.formatTag == kWaveFormatIeeeFloat) {
      value = DecodeFloat(c.data + i * c.SampleBytes(), c.SampleBytes());
    } else if (c.formatTag == kWaveFormatMuLaw) {
      value = DecodeMuLaw(c.data[i]) / 32768.0;
    } else {
      value = DecodeALaw(c.data[i]) / 32768.0;
    }
    WritePcm(out + 2 * i, 2, value);
  }
  c.Replace(out, samples * 2);
  c.formatTag = kWaveFormatPcm;
  c.bits = 16;
  return true;
}

bool ToMixerRate(Conversion& c) {
  if (c.rate == kSoundSamplesPerSecond) return true;
  const uint32_t inFrames = c.Frames();
  const uint64_t outFrames = (uint64_t{inFrames} * kSoundSamplesPerSecond + c.rate / 2) / c.rate;
  uint8_t* out = c.NewOutput(outFrames * c.FrameBytes());
  if (!out) return false;
  auto* signal =
      static_cast<float*>(MEM_ALLOC(sizeof(float) * inFrames, "sizeof(float) * cFrames"));
  if (!signal) {
    MEM_FREE(out);
    return false;
  }

  const SincTable& table = WindowedSinc();
  const double step = static_cast<double>(c.rate) / kSoundSamplesPerSecond;  // input per output
  const double cutoff = std::min(1.0, 1.0 / step) * kCutoff;  // of the input's Nyquist frequency
  const double reach = kZeroCrossings / cutoff;               // input samples on each side
  const double tableScale = cutoff * kTableSteps;
  const int64_t lastInput = static_cast<int64_t>(inFrames) - 1;
  for (uint32_t channel = 0; channel < c.channels; ++channel) {
    for (uint32_t i = 0; i < inFrames; ++i) {
      signal[i] = ReadPcm(c.data + i * c.FrameBytes() + channel * c.SampleBytes(), c.SampleBytes());
    }
    for (uint64_t n = 0; n < outFrames; ++n) {
      double time = static_cast<double>(n) * step;
      int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(time - reach)));
      int64_t last = std::min<int64_t>(lastInput, static_cast<int64_t>(std::floor(time + reach)));
      double sum = 0;
      for (int64_t k = first; k <= last; ++k) {
        double position = std::fabs(time - static_cast<double>(k)) * tableScale;
        auto index = static_cast<size_t>(position);
        if (index >= table.size() - 1) continue;
        double fraction = position - static_cast<double>(index);
        double weight = table[index] + fraction * (table[index + 1] - table[index]);
        sum += signal[k] * weight;
      }
      WritePcm(out + n * c.FrameBytes() + channel * c.SampleBytes(), c.SampleBytes(), sum * cutoff);
    }
  }
  MEM_FREE(signal);
  c.Replace(out, static_cast<uint32_t>(outFrames * c.FrameBytes()));
  c.rate = kSoundSamplesPerSecond;
  return true;
}

bool ToMixerSampleSize(Conversion& c) {
  if (c.bits == kSoundBitsPerSample) return true;
  uint32_t samples = c.Frames() * c.channels;
  uint8_t* out = c.NewOutput(samples);
  if (!out) return false;
  for (uint32_t i = 0; i < samples; ++i) {
    WritePcm(out + i, 1, ReadPcm(c.data + i * c.SampleBytes(), c.SampleBytes()));
  }
  c.Replace(out, samples);
  c.bits = kSoundBitsPerSample;
  return true;
}

}  // namespace

// ===========================================================================
// 3. The voice table and the filling of a buffer

SoundMixer::~SoundMixer() {
  FreeVoices();
  if (left_) MEM_FREE(left_);
  if (right_) MEM_FREE(right_);
}

bool SoundMixer::AddVoice(const SOUNDVOICE& voice) {
  uint32_t slot = 0;
  while (slot < voiceCount_ && (voices_[slot].samples || voices_[slot].owned)) ++slot;
  if (slot == voiceCount_) {
    if (!MEM_GROW(voices_, voiceCount_, slot + 1, 1)) return false;
    MEM_TARE(voices_);
  }
  voices_[slot] = voice;
  voices_[slot].position = 0;
  return true;
}

void SoundMixer::StopVoices(const uint8_t* samples) {
  for (uint32_t i = 0; i < voiceCount_; ++i) {
    if (samples && voices_[i].samples == samples) EndVoice(voices_[i]);
  }
}

bool SoundMixer::HasVoices() const {
  for (uint32_t i = 0; i < voiceCount_; ++i) {
    if (voices_[i].samples || voices_[i].owned) return true;
  }
  return false;
}

void SoundMixer::FreeVoices() {
  if (voices_) MEM_FREE(voices_);
  voices_ = nullptr;
  voiceCount_ = 0;
}

SOUND* SoundMixer::TakeEndedSound() {
  for (uint32_t i = 0; i < voiceCount_; ++i) {
    if (!voices_[i].samples && voices_[i].owned) {
      SOUND* sound = voices_[i].owned;
      voices_[i].owned = nullptr;
      return sound;
    }
  }
  return nullptr;
}

void SoundMixer::EndVoice(SOUNDVOICE& voice) {
  if (voice.playCount && *voice.playCount > 0) --*voice.playCount;
  if (voice.notifyWindow) {
    PostWindowMessage(voice.notifyWindow, kMessageSoundEnded, voice.word, voice.value);
  }
  SOUND* owned = voice.owned;
  voice = SOUNDVOICE{};
  voice.owned = owned;  // deleted by whoever takes it, once the table is not in use
}

bool SoundMixer::GrowAccumulators(uint32_t samples) {
  if (!MEM_GROW(left_, leftCount_, samples, 128)) return false;
  MEM_TARE(left_);
  if (!MEM_GROW(right_, rightCount_, samples, 128)) return false;
  MEM_TARE(right_);
  return true;
}

bool SoundMixer::FillBuffer(uint8_t* buffer, bool stereoOutput, FillMode mode) {
  const uint32_t needed = stereoOutput ? kSoundBufferBytes / 2 : kSoundBufferBytes;
  inputPeak_ = 0;
  sumPeak_ = 0;
  bool mixed = false;
  if (GrowAccumulators(needed)) {
    std::fill(left_, left_ + needed, 0);
    std::fill(right_, right_ + needed, 0);
    for (uint32_t v = 0; v < voiceCount_; ++v) {
      SOUNDVOICE& voice = voices_[v];
      if (!voice.samples) continue;
      const uint32_t frameBytes = voice.stereo ? 2 : 1;
      uint32_t covered = 0;
      while (covered < needed) {
        uint32_t piece = std::min((voice.length - voice.position) / frameBytes, needed - covered);
        if (piece == 0) break;
        // Locals, so that the compiler knows the sums do not overlap the
        // samples or the peak, and can add many samples at once.
        const uint8_t* from = voice.samples + voice.position;
        int32_t* left = left_ + covered;
        int32_t* right = right_ + covered;
        int32_t peak = inputPeak_;
        if (voice.stereo) {
          for (uint32_t i = 0; i < piece; ++i) {
            int32_t l = from[2 * i] - 128;
            int32_t r = from[2 * i + 1] - 128;
            peak = std::max(peak, std::max(std::abs(l), std::abs(r)));
            left[i] += l;
            right[i] += r;
          }
        } else {
          for (uint32_t i = 0; i < piece; ++i) {
            int32_t s = from[i] - 128;
            peak = std::max(peak, std::abs(s));
            left[i] += s;
            right[i] += s;
          }
        }
        inputPeak_ = peak;
        covered += piece;
        voice.position += piece * frameBytes;
        if (voice.position >= voice.length) {
          if (!voice.loop) break;
          voice.position = 0;
        }
      }
      if (covered == 0) {
        EndVoice(voice);
      } else {
        mixed = true;
      }
    }
  }
  if (!mixed && mode == FillMode::Optional) return false;

  std::memset(buffer, 128, kSoundBufferBytes);
  if (!mixed) return true;
  // The peak of the finished sums: partial sums of voices that cancel out
  // must not turn the buffer down.
  for (uint32_t i = 0; i < needed; ++i) {
    sumPeak_ = std::max({sumPeak_, std::abs(left_[i]), stereoOutput ? std::abs(right_[i]) : 0});
  }
  if (sumPeak_ == 0) return true;
  // |sum| <= sumPeak_, so a sample never moves further from the centre than
  // the largest input; only +128 itself needs holding at 255.
  auto scale = [this](int32_t sum) {
    return static_cast<uint8_t>(std::min(sum * inputPeak_ / sumPeak_ + 128, 255));
  };
  if (stereoOutput) {
    for (uint32_t i = 0; i < needed; ++i) {
      buffer[2 * i] = scale(left_[i]);
      buffer[2 * i + 1] = scale(right_[i]);
    }
  } else {
    for (uint32_t i = 0; i < needed; ++i) buffer[i] = scale(left_[i]);
  }
  return true;
}

// ===========================================================================
// 4. The process-wide mixer
//
// Made on the first call that needs it and kept for the rest of the process.
// Everything below that ends in Locked expects the mixer's lock held.

struct SoundMixerBuffer {
  uint8_t* data = nullptr;       // tag "cbBuffer"; null while the device is closed
  std::atomic<bool> done{true};  // free to fill: set by the device's thread
};

struct SoundMixerState {
  CriticalSection lock;
  EventHandle event;
  ThreadHandle thread;
  bool running = false;  // the thread started
  bool shuttingDown = false;
  SoundMixer voices;
  WaveOutput* device = nullptr;
  bool stereo = false;
  SoundMixerBuffer buffers[kSoundBufferCount];
};

namespace {

std::atomic<SoundMixerState*> existingMixer{nullptr};

void BufferDone(void* context, const uint8_t* block) {
  auto* mixer = static_cast<SoundMixerState*>(context);
  for (SoundMixerBuffer& buffer : mixer->buffers) {
    if (buffer.data == block) buffer.done.store(true);
  }
  SignalEvent(mixer->event);
}

void CloseDeviceLocked(SoundMixerState* mixer) {
  if (!mixer->device) return;
  CloseWaveOutput(mixer->device);
  mixer->device = nullptr;
  for (SoundMixerBuffer& buffer : mixer->buffers) {
    if (buffer.data) MEM_FREE(buffer.data);
    buffer.data = nullptr;
    buffer.done.store(true);
  }
}

bool OpenDeviceLocked(SoundMixerState* mixer) {
  if (mixer->device) return true;
  WaveFormat format{kSoundSamplesPerSecond, 2, kSoundBitsPerSample};
  mixer->device = OpenWaveOutput(format, BufferDone, mixer);
  mixer->stereo = mixer->device != nullptr;
  if (!mixer->device) {
    format.channels = 1;
    mixer->device = OpenWaveOutput(format, BufferDone, mixer);
  }
  if (!mixer->device) return false;
  for (SoundMixerBuffer& buffer : mixer->buffers) {
    buffer.data = static_cast<uint8_t*>(MEM_ALLOC(kSoundBufferBytes, "cbBuffer"));
    buffer.done.store(true);
    if (!buffer.data) {
      CloseDeviceLocked(mixer);
      return false;
    }
  }
  return true;
}

void DeleteEndedSoundsLocked(SoundMixerState* mixer) {
  while (SOUND* sound = mixer->voices.TakeEndedSound()) MEM_DELETE(sound);
}

// Refills every buffer the device has given back: while three or fewer are
// queued, a buffer is written even if it holds only silence.
void FillBuffersLocked(SoundMixerState* mixer) {
  if (!mixer->device) return;
  uint32_t queued = 0;
  for (const SoundMixerBuffer& buffer : mixer->buffers) {
    if (!buffer.done.load()) ++queued;
  }
  for (SoundMixerBuffer& buffer : mixer->buffers) {
    if (!buffer.done.load()) continue;
    auto mode = queued > 3 ? SoundMixer::FillMode::Optional : SoundMixer::FillMode::Forced;
    if (mixer->voices.FillBuffer(buffer.data, mixer->stereo, mode)) {
      // Marked before it is queued: the device may hand it back at once.
      buffer.done.store(false);
      if (!WriteWaveOutput(mixer->device, buffer.data, kSoundBufferBytes)) {
        buffer.done.store(true);
      }
    }
    ++queued;
  }
  DeleteEndedSoundsLocked(mixer);
}

uint32_t RunMixer(void* parameter) {
  auto* mixer = static_cast<SoundMixerState*>(parameter);
  for (;;) {
    if (WaitForEvent(mixer->event, kWaitForever) == WaitResult::Failed) return 1;
    CriticalSectionLock hold(mixer->lock);
    if (mixer->shuttingDown) return 0;
    FillBuffersLocked(mixer);
  }
}

// At exit the thread stops and the device plays out what it holds, so that a
// capture file ends with everything that was mixed.
void StopMixerAtExit() {
  SoundMixerState* mixer = existingMixer.load();
  if (!mixer || !mixer->running) return;
  {
    CriticalSectionLock hold(mixer->lock);
    mixer->shuttingDown = true;
    if (mixer->device) CloseWaveOutput(mixer->device);
    mixer->device = nullptr;
  }
  SignalEvent(mixer->event);
  WaitForThreadEnd(mixer->thread, 1000);
}

SoundMixerState* StartMixer() {
  auto* mixer = MEM_NEW(SoundMixerState, "SOUNDMIXER");
  if (!mixer) return nullptr;
  MEM_TARE(mixer);
  mixer->event = CreateEventHandle(EventReset::Automatic, false);
  if (mixer->event) mixer->thread = StartThread(RunMixer, mixer, ThreadPriority::AboveNormal);
  mixer->running = static_cast<bool>(mixer->thread);
  if (!mixer->running) {
    DebugTrace("SOUND mixer: the mixing thread could not be started, so no sound will play");
  } else {
    std::atexit(StopMixerAtExit);
  }
  existingMixer.store(mixer);
  return mixer;
}

SoundMixerState* GetMixer() {
  static SoundMixerState* const mixer = StartMixer();
  return mixer;
}

}  // namespace

SoundStartGroup::SoundStartGroup() : mixer_(GetMixer()) {
  if (mixer_) mixer_->lock.Enter();
}

SoundStartGroup::~SoundStartGroup() {
  if (mixer_) mixer_->lock.Leave();
}

// ===========================================================================
// 5. SOUND

SOUND::SOUND(const TCHAR* fileName) {
  FileHandle file = OpenFile(fileName, FileAccess::Read, FileCreation::OpenExisting);
  if (file == kInvalidFile) return;
  int64_t size = GetFileSize(file);
  if (size > 0 && size <= kLargestConverted) {
    auto* data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size), "cbData"));
    uint32_t read = 0;
    if (data && ReadFile(file, data, static_cast<uint32_t>(size), &read) && read == size) {
      Load(data, read);
    }
    if (data) MEM_FREE(data);
  }
  CloseFile(file);
}

SOUND::SOUND(const void* data, uint32_t size) {
  Load(static_cast<const uint8_t*>(data), size);
}

SOUND::SOUND(ResourceModule module, ResourceName name) {
  ResourceHandle resource = FindResource(module, "SOUND", name);
  if (!resource) resource = FindResource(module, "WAVE", name);
  if (!resource) return;
  Load(LoadResourceData(resource), GetResourceSize(resource));
}

SOUND::SOUND(const SoundFormat& format, const void* data, uint32_t size) {
  if (!data || size == 0) return;
  WaveData wave{format, format.formatTag, static_cast<const uint8_t*>(data), size};
  LoadSamples(wave);
}

SOUND::~SOUND() {
  SoundMixerState* mixer = existingMixer.load();
  if (mixer) {
    CriticalSectionLock hold(mixer->lock);
    // Whatever the play count says, no voice may outlive the samples.
    mixer->voices.StopVoices(samples_);
  }
  playCount_ = 0;
  loop_ = 0;
  if (samples_) MEM_FREE(samples_);
  samples_ = nullptr;
  sampleLength_ = 0;
  format_ = SoundFormat{};
  if (mixer) {
    CriticalSectionLock hold(mixer->lock);
    if (!mixer->voices.HasVoices()) {
      mixer->voices.FreeVoices();
      CloseDeviceLocked(mixer);
    }
  }
}

void SOUND::Load(const uint8_t* data, uint32_t size) {
  WaveData wave;
  if (ReadWaveData(data, size, &wave)) LoadSamples(wave);
}

void SOUND::LoadSamples(const WaveData& wave) {
  const uint16_t tag =
      wave.format.formatTag == kWaveFormatExtensible ? wave.subFormat : wave.format.formatTag;
  if (!IsConvertible(wave.format, tag)) return;
  Conversion c{tag,
               wave.format.channels,
               wave.format.samplesPerSecond,
               wave.format.bitsPerSample,
               wave.samples,
               0};
  // Only whole frames: a stray byte at the end would be read as half a frame.
  c.length = wave.length - wave.length % c.FrameBytes();
  if (c.length == 0) return;
  if (!ToPcm(c) || !ToMixerRate(c) || !ToMixerSampleSize(c)) {
    c.Abandon();
    return;
  }
  if (!c.made) {
    c.made = static_cast<uint8_t*>(MEM_ALLOC(c.length, "cbSignal"));
    if (!c.made) return;
    std::memcpy(c.made, c.data, c.length);
  }
  samples_ = c.made;
  sampleLength_ = c.length;
  format_ = SoundFormat{kWaveFormatPcm,
                        c.channels,
                        kSoundSamplesPerSecond,
                        kSoundSamplesPerSecond * c.channels,
                        c.channels,
                        kSoundBitsPerSample,
                        0};
}

void SOUND::Play(bool loop) {
  Start(loop, Ownership::Caller);
}

void SOUND::Start(bool loop, Ownership ownership) {
  bool started = false;
  SoundMixerState* mixer = IsLoaded() ? GetMixer() : nullptr;
  if (mixer && mixer->running) {
    CriticalSectionLock hold(mixer->lock);
    loop_ = loop ? 1 : 0;
    bool playable = format_.formatTag == kWaveFormatPcm &&
                    format_.bitsPerSample == kSoundBitsPerSample &&
                    format_.samplesPerSecond == kSoundSamplesPerSecond &&
                    (format_.channels == 1 || format_.channels == 2);
    if (playable && !mixer->shuttingDown && OpenDeviceLocked(mixer)) {
      SOUNDVOICE voice{};
      voice.stereo = format_.channels == 2;
      voice.samples = samples_;
      voice.length = sampleLength_;
      voice.loop = loop_;
      voice.notifyWindow = notifyWindow_;
      voice.word = reinterpret_cast<MessageWord>(this);
      voice.value = notifyValue_;
      voice.playCount = &playCount_;
      voice.owned = ownership == Ownership::Mixer ? this : nullptr;
      if (mixer->voices.AddVoice(voice)) {
        ++playCount_;
        started = true;
        SignalEvent(mixer->event);
      }
    }
  }
  if (!started && ownership == Ownership::Mixer) MEM_DELETE(this);
}

void SOUND::Stop() {
  SoundMixerState* mixer = existingMixer.load();
  if (!mixer) return;
  CriticalSectionLock hold(mixer->lock);
  if (playCount_ == 0) return;
  mixer->voices.StopVoices(samples_);
  playCount_ = 0;
  loop_ = 0;
}

void SOUND::SetNotify(WindowHandle window, MessageLong value) {
  SoundMixerState* mixer = existingMixer.load();
  if (mixer) mixer->lock.Enter();
  notifyWindow_ = window;
  notifyValue_ = value;
  if (mixer) mixer->lock.Leave();
}

int32_t SOUND::GetPlayCount() const {
  SoundMixerState* mixer = existingMixer.load();
  if (!mixer) return playCount_;
  CriticalSectionLock hold(mixer->lock);
  return playCount_;
}

bool SOUND::IsLooping() const {
  SoundMixerState* mixer = existingMixer.load();
  if (!mixer) return loop_ != 0;
  CriticalSectionLock hold(mixer->lock);
  return loop_ != 0;
}

void PlaySilence() {
  SoundMixerState* mixer = GetMixer();
  if (!mixer) return;
  {
    CriticalSectionLock hold(mixer->lock);
    if (mixer->device) return;
  }
  static const uint8_t silence[16] = {128, 128, 128, 128, 128, 128, 128, 128,
                                      128, 128, 128, 128, 128, 128, 128, 128};
  SoundFormat format{kWaveFormatPcm, 1, kSoundSamplesPerSecond, kSoundSamplesPerSecond, 1, 8, 0};
  SOUND* sound = MEM_NEW(SOUND, "SOUND", format, silence, static_cast<uint32_t>(sizeof silence));
  if (sound) sound->Start(false, SOUND::Ownership::Mixer);
}
