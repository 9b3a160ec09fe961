#pragma once
// What passes from one library of the process to another. Each shared library
// of ours carries its own copy of this layer, with its own handle tables and
// its own memory manager, so a block or an event that is handed across must
// be of a kind every copy knows: these two live in the C library and the
// kernel, which a process has only once.
//
// Local blocks are memory that one side allocates and the other frees: the
// input and output of a call into a library on the handheld, the lists the
// device library hands out. Whoever the contract names frees a block, exactly
// once, through FreeLocalBlock, in whichever library it runs.
//
// Crossing events are automatic events (platform/thread.h) whose handle means
// the same in every library: the device library's signal that a handheld has
// answered.

#include <cstdint>

#include "platform/thread.h"

// A zero-filled block, or null (kErrorNotEnoughMemory). A size of 0 gives a
// block all the same.
void* AllocateLocalBlock(uint32_t size);

// Frees a block from AllocateLocalBlock; null is ignored. An address that is
// no live block is refused with a trace line (kErrorInvalidParameter) as far
// as it can be told, which a second free cannot always be.
bool FreeLocalBlock(void* block);

// The size the block was allocated with; 0 for null.
uint32_t GetLocalBlockSize(const void* block);

struct CrossingEvent {
  uint32_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(CrossingEvent, CrossingEvent) = default;
};

// A new event, not set; a null handle on failure.
CrossingEvent CreateCrossingEvent();
bool SignalCrossingEvent(CrossingEvent event);
// Signalled takes the event's signal, so the next wait waits again.
WaitResult WaitForCrossingEvent(CrossingEvent event, uint32_t milliseconds);
bool CloseCrossingEvent(CrossingEvent event);
