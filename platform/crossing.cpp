#include "platform/crossing.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/trace.h"

namespace {

// A block is preceded by this header, which keeps the caller's bytes
// 16-byte aligned and lets a foreign address be told from a block.
struct alignas(16) LocalBlockHeader {
  uint32_t mark;
  uint32_t size;
};
static_assert(sizeof(LocalBlockHeader) == 16);

constexpr uint32_t kLiveMark = 0x4C6F4361;   // "LoCa"
constexpr uint32_t kFreedMark = 0x46726565;  // "Free"

LocalBlockHeader* HeaderOf(const void* block) {
  return const_cast<LocalBlockHeader*>(static_cast<const LocalBlockHeader*>(block) - 1);
}

// The handle of an event is its descriptor plus one, so that 0 stays none.
int DescriptorOf(CrossingEvent event) {
  return static_cast<int>(event.value) - 1;
}

}  // namespace

void* AllocateLocalBlock(uint32_t size) {
  auto* header = static_cast<LocalBlockHeader*>(std::calloc(1, sizeof(LocalBlockHeader) + size));
  if (!header) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return nullptr;
  }
  header->mark = kLiveMark;
  header->size = size;
  return header + 1;
}

bool FreeLocalBlock(void* block) {
  if (!block) return true;
  LocalBlockHeader* header = HeaderOf(block);
  if (header->mark != kLiveMark) {
    WriteTrace("FreeLocalBlock called with an address that is no live local block\n");
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  header->mark = kFreedMark;
  std::free(header);
  return true;
}

uint32_t GetLocalBlockSize(const void* block) {
  return block ? HeaderOf(block)->size : 0;
}

CrossingEvent CreateCrossingEvent() {
  int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (descriptor < 0) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return {};
  }
  return {static_cast<uint32_t>(descriptor) + 1};
}

bool SignalCrossingEvent(CrossingEvent event) {
  if (!event) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  uint64_t one = 1;
  if (write(DescriptorOf(event), &one, sizeof(one)) == sizeof(one)) return true;
  // A counter already at its limit is as set as it can be.
  if (errno == EAGAIN) return true;
  SetLastErrorCode(kErrorInvalidHandle);
  return false;
}

WaitResult WaitForCrossingEvent(CrossingEvent event, uint32_t milliseconds) {
  if (!event) {
    SetLastErrorCode(kErrorInvalidHandle);
    return WaitResult::Failed;
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    uint64_t count;
    // Reading takes the whole count: the event is automatic, one signal or
    // several wake one wait.
    if (read(DescriptorOf(event), &count, sizeof(count)) == sizeof(count))
      return WaitResult::Signalled;
    if (errno != EAGAIN && errno != EINTR) {
      SetLastErrorCode(kErrorInvalidHandle);
      return WaitResult::Failed;
    }
    int timeout = -1;
    if (milliseconds != kWaitForever) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return WaitResult::TimedOut;
      timeout = static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
    }
    pollfd waiting{DescriptorOf(event), POLLIN, 0};
    if (poll(&waiting, 1, timeout) < 0 && errno != EINTR) {
      SetLastErrorCode(kErrorInvalidHandle);
      return WaitResult::Failed;
    }
    if (waiting.revents & POLLNVAL) {
      SetLastErrorCode(kErrorInvalidHandle);
      return WaitResult::Failed;
    }
  }
}

bool CloseCrossingEvent(CrossingEvent event) {
  if (!event || close(DescriptorOf(event)) != 0) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  return true;
}
