#pragma once
// Sound effects. A SOUND holds one effect, read from a RIFF WAVE file,
// resource or memory block and converted once, at load time, to the single
// format the mixer plays: PCM, 22,050 samples per second, 8 bits, with the
// sound's own one or two channels. Mixing is then only additions of 8-bit
// samples and one scaling per output sample.
//
// Any number of sounds play at once, each any number of times: every start
// is a voice. A process-wide mixer, made on the first call that needs it and
// running for the rest of the process, mixes the voices on a thread of its
// own (above normal priority where the platform allows) into a ring of six
// 1,024-byte buffers of the wave output (platform/audio.h): 512 stereo
// frames or 1,024 mono samples, 23 or 46 ms. At least four buffers are kept
// queued, with silence if nothing plays, so that the device never starves;
// beyond that a buffer is only written when something plays. The sum is
// scaled per buffer so that its largest value equals the largest single
// input: a lone sound plays at its own level, and a mix is turned down only
// as far as it must be not to clip.
//
// When a voice ends or is stopped, its sound's notify window (if any, and if
// it still exists) is posted kMessageSoundEnded with the SOUND's address as
// the word and the notify value as the long parameter. The device opens with
// the first voice and closes when a sound is destroyed while nothing plays.
//
// Locking rule: one critical section guards the voices, the device and the
// buffers, shared by the callers and the mixer thread; the device's
// completion only marks its buffer and wakes the thread.
//
// A sound that cannot be read or converted is empty (IsLoaded false), and
// playing it does nothing; without an output device nothing plays and no
// end message comes.

#include <cstdint>

#include "foundation/tchar.h"
#include "platform/messages.h"
#include "platform/resource.h"
#include "platform/window.h"

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatALaw = 6;
constexpr uint16_t kWaveFormatMuLaw = 7;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// The mixer's format.
constexpr uint32_t kSoundSamplesPerSecond = 22050;
constexpr uint16_t kSoundBitsPerSample = 8;

// The wave format of samples, as the first 18 bytes of a "fmt " chunk hold
// it (read field by field, little-endian).
struct SoundFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSecond;
  uint32_t averageBytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

// What the RIFF walk found in a block: the format and where the samples lie
// inside the block.
struct WaveData {
  SoundFormat format;
  // The format an extensible "fmt " chunk names in its sub-format (PCM or
  // IEEE float); otherwise the format tag.
  uint16_t subFormat;
  const uint8_t* samples;
  uint32_t length;  // bytes
};

// The RIFF walk: "RIFF" and "WAVE" in the first 12 bytes, then chunks of a
// 4-byte id and a 4-byte size, one directly behind the other (no padding to
// an even length), while more than 8 bytes remain; a chunk longer than what
// remains ends the walk. A "fmt " chunk of 18 bytes or more gives the whole
// format, one of exactly 16 bytes all but the extra size (0), other sizes
// are ignored; a "data" chunk gives the samples and ends the walk. False
// without a format, without samples or with no sample bytes.
bool ReadWaveData(const uint8_t* data, uint32_t size, WaveData* wave);

class SOUND {
 public:
  // Reads the whole file (a path of the system's, platform/file.h).
  explicit SOUND(const TCHAR* fileName);
  // A RIFF WAVE block; the sound keeps a converted copy.
  SOUND(const void* data, uint32_t size);
  // A resource of type "SOUND", else of type "WAVE".
  SOUND(ResourceModule module, ResourceName name);
  // Bare samples in the given format, without a RIFF wrapping.
  SOUND(const SoundFormat& format, const void* data, uint32_t size);
  // Stops the sound, frees its samples and, when nothing else plays, the
  // voice table and the output device.
  ~SOUND();
  SOUND(const SOUND&) = delete;
  SOUND& operator=(const SOUND&) = delete;

  bool IsLoaded() const { return samples_ != nullptr; }

  // Starts a voice of the sound, looping until stopped when loop is set.
  void Play(bool loop);
  // Stops every voice of the sound, each with its end message.
  void Stop();
  // Where the end messages go; a null window sends none.
  void SetNotify(WindowHandle window, MessageLong value);

  // Voices started and not yet ended or stopped.
  int32_t GetPlayCount() const;
  // Whether the last start was a looping one (cleared by Stop).
  bool IsLooping() const;
  // The converted samples: the mixer's format, whole frames.
  const SoundFormat& GetFormat() const { return format_; }
  const uint8_t* GetSamples() const { return samples_; }
  uint32_t GetSampleLength() const { return sampleLength_; }

 private:
  friend void PlaySilence();
  enum class Ownership { Caller, Mixer };  // Mixer: deleted when its voice ends

  void Load(const uint8_t* data, uint32_t size);
  void LoadSamples(const WaveData& wave);
  void Start(bool loop, Ownership ownership);

  int32_t playCount_ = 0;
  int32_t loop_ = 0;
  WindowHandle notifyWindow_;
  MessageLong notifyValue_ = 0;
  SoundFormat format_{};
  uint8_t* samples_ = nullptr;  // tag "cbOut" or "cbSignal"
  uint32_t sampleLength_ = 0;
};

// When the output device is not open: plays 16 samples of silence once
// through a sound of its own that is deleted when it ends, so that the
// device opens (and closes again) before the first real sound.
void PlaySilence();

struct SoundMixerState;

// Holds the mixer while it lives, so that the sounds started meanwhile all
// begin in the same output buffer, as sounds that belong together should.
// Keep it short: the device is fed only while it is not held.
class SoundStartGroup {
 public:
  SoundStartGroup();
  ~SoundStartGroup();
  SoundStartGroup(const SoundStartGroup&) = delete;
  SoundStartGroup& operator=(const SoundStartGroup&) = delete;

 private:
  SoundMixerState* mixer_;
};

// ---------------------------------------------------------------------------
// The mixer's table of voices and the filling of one output buffer: the
// process-wide mixer holds one, under its lock; the benchmark drives one of
// its own.

// One playing instance of a sound.
struct SOUNDVOICE {
  uint32_t stereo;         // two bytes per sample frame
  const uint8_t* samples;  // null: the slot is free
  uint32_t length;         // bytes, whole frames
  uint32_t position;       // bytes played
  uint32_t loop;
  WindowHandle notifyWindow;
  MessageWord word;    // the SOUND
  MessageLong value;   // its notify value
  int32_t* playCount;  // the SOUND's, lowered when the voice ends; may be null
  SOUND* owned;        // deleted once the voice has ended, or null
};

constexpr uint32_t kSoundBufferBytes = 1024;
constexpr uint32_t kSoundBufferCount = 6;

class SoundMixer {
 public:
  // Forced: the buffer is always written, with silence if nothing plays.
  // Optional: it is left alone when nothing plays.
  enum class FillMode { Forced, Optional };

  SoundMixer() = default;
  ~SoundMixer();
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  // Fills the first free slot or appends one; false when the table cannot
  // grow.
  bool AddVoice(const SOUNDVOICE& voice);
  // Ends every voice playing these samples.
  void StopVoices(const uint8_t* samples);
  // Whether a voice plays, or has ended and still owns a sound to delete.
  bool HasVoices() const;
  // Frees the table (which must have no voices).
  void FreeVoices();

  // Mixes the next kSoundBufferBytes of output (512 frames for stereo
  // output, 1,024 samples for mono) from every voice. A voice that supplies
  // nothing has ended: its play count is lowered and its end message posted.
  // True when the buffer was written.
  bool FillBuffer(uint8_t* buffer, bool stereoOutput, FillMode mode);

  // A sound whose voice ended owning it, taken out of the table for the
  // caller to delete once it is done with the table; null when none is left.
  SOUND* TakeEndedSound();

 private:
  void EndVoice(SOUNDVOICE& voice);
  bool GrowAccumulators(uint32_t samples);

  SOUNDVOICE* voices_ = nullptr;  // tared
  uint32_t voiceCount_ = 0;
  int32_t* left_ = nullptr;  // tared, like right_
  int32_t* right_ = nullptr;
  uint32_t leftCount_ = 0;
  uint32_t rightCount_ = 0;
  int32_t inputPeak_ = 0;
  int32_t sumPeak_ = 0;
};
