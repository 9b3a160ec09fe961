/*
 * Holds the library's private record: a desktop toolkit made at construction and a device toolkit
 * made only once Connect succeeds, both given the same connection; the destructor closes the
 * connection before deleting the toolkits.
 */
#include "setup/toolkit/sl_main.h"

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"

struct SetupLib::SetupLib_m_t {
  RapiConnection* connection = nullptr;
  SetupToolkit* desktop = nullptr;
  SetupToolkit* device = nullptr;
};

SetupLib::SetupLib() : SetupLib(kStartConnectMilliseconds) {}

SetupLib::SetupLib(uint32_t connectMilliseconds) {
  DebugTrace("setuplib: constructing library");
  m = MEM_NEW(SetupLib_m_t, "SetupLib_m_t");
  // A null connection is what sends the desktop toolkit's primitives down their desktop branch.
  m->desktop = MEM_NEW(SetupToolkit, "SETUPTOOLKIT", this, kTargetDesktop, nullptr);
  Connect(connectMilliseconds);
  DebugTrace("setuplib: library constructed successfully");
}

SetupLib::~SetupLib() {
  DebugTrace("setuplib: destroying library");
  if (m->connection) CloseRapi(m->connection);
  MEM_DELETE(m->desktop);
  MEM_DELETE(m->device);
  MEM_DELETE(m);
  DebugTrace("setuplib: library destroyed");
}

RapiConnection* SetupLib::Connect(uint32_t milliseconds) {
  // A failed try leaves both the connection and the device toolkit null, so a later call with
  // milliseconds above 0 tries again.
  if (milliseconds && !m->connection) {
    m->connection = ConnectRapi(milliseconds);
    if (m->connection)
      m->device = MEM_NEW(SetupToolkit, "SETUPTOOLKIT", this, kTargetDevice, m->connection);
  }
  return m->connection;
}

SetupToolkit* SetupLib::DesktopToolkit() const {
  return m->desktop;
}

SetupToolkit* SetupLib::DeviceToolkit() const {
  return m->device;
}
