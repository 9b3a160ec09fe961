#pragma once
// What instance.cpp gives the window service: the top-level windows of other
// processes of the same user, found by class and reached by number.
//
// A window handle names its process in its top bits (the rest is the window
// service's own; see window_state.h), so a handle read from another process's
// window word says where to ask.

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace instance_detail {

constexpr uint64_t kWindowProcessShift = 42;

constexpr uint64_t ProcessOfWindow(WindowHandle window) {
  return window.value >> kWindowProcessShift;
}

// A top-level window made or destroyed here, under its class key (the class
// name folded and in UTF-8, which is what the other processes compare).
void PublishTopLevelWindow(WindowHandle window, const std::string& classKey);
void WithdrawTopLevelWindow(WindowHandle window, const std::string& classKey);

// Another process's top-level window of that class; null when there is none.
WindowHandle FindRemoteTopLevelWindow(const std::string& classKey);

// The calls that another process answers for its own windows. The last error
// is set as the other process set it, kErrorInvalidHandle when it is gone.
bool RemoteWindowExists(WindowHandle window);
bool RemoteGetWindowWord(WindowHandle window, int32_t index, intptr_t* value);
bool RemotePostMessage(WindowHandle window, uint32_t message, MessageWord word, MessageLong value);

}  // namespace instance_detail
