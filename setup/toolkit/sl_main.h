#pragma once
// SetupLib: the setup library, the install engine of the setup. It owns the
// connection to a handheld (rapi.h) and a toolkit per target (sl_toolkit.h):
// the desktop's, made with the library, and the handheld's, made once a
// connection exists. A connection is made at most once and kept until the
// library goes; Connect with 0 milliseconds only asks whether there is one.
//
// Construction tries to connect for kStartConnectMilliseconds; the steps are
// traced ("setuplib: ...").

#include <cstdint>

#include "setup/toolkit/rapi.h"
#include "setup/toolkit/sl_toolkit.h"

constexpr uint32_t kStartConnectMilliseconds = 500;
constexpr uint32_t kRescanMilliseconds = 1000;

class SetupLib {
 public:
  SetupLib();
  // connectMilliseconds 0: no connection is tried.
  explicit SetupLib(uint32_t connectMilliseconds);
  ~SetupLib();
  SetupLib(const SetupLib&) = delete;
  SetupLib& operator=(const SetupLib&) = delete;

  // With milliseconds above 0 and no connection yet, tries to connect for
  // that long and, when it does, makes the device toolkit. Answers the
  // connection there is, or null.
  RapiConnection* Connect(uint32_t milliseconds);

  SetupToolkit* DesktopToolkit() const;
  // Null while there is no connection.
  SetupToolkit* DeviceToolkit() const;

 private:
  struct SetupLib_m_t;
  SetupLib_m_t* m;
};
