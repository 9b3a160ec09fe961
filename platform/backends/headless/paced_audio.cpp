// Wave output without a sound card: a thread of the device's own takes the
// queued blocks one after another and holds each for as long as a sound card
// would take to play it, then reports it done. A block that arrives after
// the queue ran dry starts at once, as after an underrun; nothing is made up
// for the gap. The capture form writes each block to its WAVE file as it
// starts to play, and rewrites the header's two sizes after every block, so
// the file is whole whenever it is read.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal/wave_device.h"
#include "platform/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest data chunk whose RIFF size still fits 32 bits.
constexpr uint32_t kMaximumDataBytes = 0xFFFFFFFFu - (kWaveFileHeaderSize - 8);

void TraceCaptureFailure(const std::string& path, const char* what) {
  std::string line = "capture: " + path + ": " + what + ": " + std::strerror(errno) + "\n";
  WriteTrace(line.c_str());
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t written = pwrite(descriptor, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

// One capture file of this run. The first device on a path makes the file
// afresh; later ones reopen it and add behind what is there.
struct CaptureFile {
  std::string path;
  WaveFormat format{};
  uint32_t dataBytes = 0;
  int descriptor = -1;
  bool inUse = false;
  bool failed = false;  // a write failed: traced once, the rest is dropped

  bool Append(const uint8_t* block, uint32_t size) {
    if (descriptor < 0 || failed) return false;
    if (size > kMaximumDataBytes - dataBytes) size = kMaximumDataBytes - dataBytes;
    if (size == 0) return true;
    uint8_t header[kWaveFileHeaderSize];
    MakeWaveFileHeader(format, dataBytes + size, header);
    if (!WriteAll(descriptor, block, size, kWaveFileHeaderSize + static_cast<off_t>(dataBytes)) ||
        !WriteAll(descriptor, header + 4, 4, 4) || !WriteAll(descriptor, header + 40, 4, 40)) {
      TraceCaptureFailure(path, "cannot write");
      failed = true;
      return false;
    }
    dataBytes += size;
    return true;
  }
};

struct CaptureFiles {
  std::mutex lock;
  std::deque<CaptureFile> files;  // a deque keeps each file where it is
};

CaptureFiles& Captures() {
  static CaptureFiles* captures = new CaptureFiles;  // outlives every device
  return *captures;
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.samplesPerSecond == b.samplesPerSecond && a.channels == b.channels &&
         a.bitsPerSample == b.bitsPerSample;
}

CaptureFile* TakeCaptureFile(const char* path, const WaveFormat& format) {
  CaptureFiles& captures = Captures();
  std::lock_guard<std::mutex> guard(captures.lock);
  CaptureFile* file = nullptr;
  for (CaptureFile& known : captures.files) {
    if (known.path == path) file = &known;
  }
  if (file && (file->inUse || !SameFormat(file->format, format))) return nullptr;
  if (file) {
    file->descriptor = open(path, O_RDWR | O_CLOEXEC);
    if (file->descriptor >= 0) {
      file->inUse = true;
      return file;
    }
  } else {
    file = &captures.files.emplace_back();
    file->path = path;
  }
  file->format = format;
  file->dataBytes = 0;
  file->failed = false;
  file->descriptor = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  uint8_t header[kWaveFileHeaderSize];
  MakeWaveFileHeader(format, 0, header);
  if (file->descriptor < 0 || !WriteAll(file->descriptor, header, sizeof header, 0)) {
    TraceCaptureFailure(file->path, "cannot create");
    if (file->descriptor >= 0) close(file->descriptor);
    file->descriptor = -1;
    return nullptr;
  }
  file->inUse = true;
  return file;
}

void ReleaseCaptureFile(CaptureFile* file) {
  std::lock_guard<std::mutex> guard(Captures().lock);
  if (file->descriptor >= 0) close(file->descriptor);
  file->descriptor = -1;
  file->inUse = false;
}

class PacedWaveOutput final : public WaveOutput {
 public:
  PacedWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context,
                  CaptureFile* capture)
      : format_(format), done_(done), context_(context), capture_(capture) {}

  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  bool Write(const uint8_t* block, uint32_t size) override {
    if (size == 0 || size % WaveFrameBytes(format_) != 0) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_) return false;
    queue_.push_back({block, size});
    changed_.notify_all();
    return true;
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // What was still queued plays out at once: into the file, if any.
    for (const Block& block : queue_) {
      if (capture_) capture_->Append(block.data, block.size);
    }
    queue_.clear();
    if (capture_) ReleaseCaptureFile(capture_);
    capture_ = nullptr;
  }

 private:
  struct Block {
    const uint8_t* data;
    uint32_t size;
  };

  Clock::duration Duration(uint32_t size) const {
    uint64_t frames = size / WaveFrameBytes(format_);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(frames * uint64_t{1000000000} / format_.samplesPerSecond));
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point end = Clock::now();
    for (;;) {
      changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      Block block = queue_.front();
      queue_.pop_front();
      lock.unlock();
      if (capture_) capture_->Append(block.data, block.size);
      Clock::time_point now = Clock::now();
      end = (end > now ? end : now) + Duration(block.size);
      lock.lock();
      if (changed_.wait_until(lock, end, [this] { return closing_; })) return;
      lock.unlock();
      done_(context_, block.data);
      lock.lock();
    }
  }

  const WaveFormat format_;
  const WaveDoneFunction done_;
  void* const context_;
  CaptureFile* capture_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;
  bool closing_ = false;
};

}  // namespace

WaveOutput* OpenPacedWaveOutput(const WaveFormat& format, WaveDoneFunction done, void* context,
                                const char* capturePath) {
  CaptureFile* capture = nullptr;
  if (capturePath) {
    capture = TakeCaptureFile(capturePath, format);
    if (!capture) return nullptr;
  }
  auto* output = new (std::nothrow) PacedWaveOutput(format, done, context, capture);
  if (!output || !output->Start()) {
    if (capture) ReleaseCaptureFile(capture);
    delete output;
    return nullptr;
  }
  return output;
}
