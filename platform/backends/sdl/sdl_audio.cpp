// Wave output on the sound card through SDL2 audio. SDL's audio thread asks
// for sound in small pieces; the piece is cut from the queued blocks, and a
// block is reported done from that thread as soon as its last byte has been
// handed over. When nothing is queued the card gets silence. SDL converts
// the format to whatever the card plays.
//
// Each open takes SDL's audio subsystem and each close gives it back, so a
// process that never plays a sound never starts it. Both go through
// sdl_subsystem, as the screen may be starting SDL's video on another thread
// at the same moment.

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/backends/sdl/sdl_subsystem.h"
#include "platform/internal/wave_device.h"

namespace {

// Frames SDL asks for at a time: about 23 ms at 22,050 per second.
constexpr uint16_t kPieceFrames = 512;

// Looking for a sound card, ALSA's library writes several lines to standard
// error when there is none, although a missing card is no fault of the
// program's. Its error handler is replaced by one that says nothing; ALSA is
// looked for only where SDL itself would find it.
void QuietAlsaErrorHandler(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // kept loaded: the handler stays installed for SDL's use
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(QuietAlsaErrorHandler);
  });
}

class SdlWaveOutput final : public WaveOutput {
 public:
  SdlWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context)
      : format_(format), done_(done), context_(context) {}

  bool Open() {
    SilenceAlsa();
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format_.samplesPerSecond);
    wanted.format = format_.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format_.channels);
    wanted.samples = kPieceFrames;
    wanted.callback = &SdlWaveOutput::Fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = OpenSdlAudio(wanted, &obtained);
    if (device_ == 0) return false;
    silence_ = obtained.silence;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  bool Write(const uint8_t* block, uint32_t size) override {
    if (size == 0 || size % WaveFrameBytes(format_) != 0) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_) return false;
    queue_.push_back({block, size, 0});
    queuedBytes_ += size;
    return true;
  }

  void Close() override {
    std::unique_lock<std::mutex> lock(mutex_);
    // A card that has stopped asking must not keep the caller forever: the
    // wait allows what is queued plus a generous half second.
    uint64_t bytesPerSecond = uint64_t{format_.samplesPerSecond} * WaveFrameBytes(format_);
    auto limit = std::chrono::milliseconds(500 + queuedBytes_ * 1000 / bytesPerSecond);
    drained_.wait_for(lock, limit, [this] { return queue_.empty(); });
    closing_ = true;
    lock.unlock();
    // Returns once SDL's thread has left Fill for good.
    CloseSdlAudio(device_);
  }

 private:
  struct Block {
    const uint8_t* data;
    uint32_t size;
    uint32_t taken;
  };

  static void SDLCALL Fill(void* userdata, Uint8* stream, int length) {
    static_cast<SdlWaveOutput*>(userdata)->FillPiece(stream, static_cast<uint32_t>(length));
  }

  void FillPiece(uint8_t* stream, uint32_t length) {
    std::vector<const uint8_t*>& finished = finished_;
    finished.clear();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      while (length > 0 && !queue_.empty() && !closing_) {
        Block& block = queue_.front();
        uint32_t piece = std::min(length, block.size - block.taken);
        std::memcpy(stream, block.data + block.taken, piece);
        stream += piece;
        length -= piece;
        block.taken += piece;
        queuedBytes_ -= piece;
        if (block.taken == block.size) {
          finished.push_back(block.data);
          queue_.pop_front();
        }
      }
      if (queue_.empty()) drained_.notify_all();
    }
    std::memset(stream, silence_, length);
    for (const uint8_t* block : finished) done_(context_, block);
  }

  const WaveFormat format_;
  const WaveDoneFunction done_;
  void* const context_;
  SDL_AudioDeviceID device_ = 0;
  uint8_t silence_ = 0;
  std::mutex mutex_;
  std::condition_variable drained_;
  std::deque<Block> queue_;
  uint64_t queuedBytes_ = 0;
  bool closing_ = false;
  std::vector<const uint8_t*> finished_;  // only SDL's thread touches it
};

}  // namespace

WaveOutput* OpenSdlWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context) {
  auto* output = new (std::nothrow) SdlWaveOutput(format, done, context);
  if (output && !output->Open()) {
    delete output;
    return nullptr;
  }
  return output;
}
