/*
 * Loads the device library at run time and keeps at most one process-wide connection, guarded by a
 * mutex. ConnectRapi resolves every name in kRapiFunctionNames into a new RapiConnection, calls
 * CeRapiInitEx and waits on its event. If any step fails, it tears the record down through
 * CloseRecord and returns null. CloseRapi accepts only the open connection, forgets it and tears
 * it down. The generated forwarding functions look up their resolved address by index and call it.
 */
#include "setup/toolkit/rapi.h"

#include <mutex>

#include "foundation/tl_dialog.h"
#include "foundation/tl_memory.h"
#include "platform/crossing.h"

namespace {

struct OpenConnection {
  std::mutex lock;
  RapiConnection* connection = nullptr;
};

OpenConnection& TheOpenConnection() {
  static OpenConnection* open = new OpenConnection;  // never destroyed: closing may run at exit
  return *open;
}

// Calls the library's uninitialise entry only when the module is loaded and the entry is set, then
// unloads the module and frees the record.
void CloseRecord(RapiConnection* connection) {
  DebugTrace("rapi: uninitializing\n");
  if (connection->module) {
    if (auto uninitialise =
            reinterpret_cast<CeRapiUninitFunction>(connection->functions[CeRapiUninitIndex]))
      uninitialise();
    UnloadModule(connection->module);
  }
  MEM_DELETE(connection);
  DebugTrace("rapi: uninitialization complete\n");
}

// Without a connection, traces the function's name and returns null, which makes a forwarding
// function return a value-initialised result.
ModuleFunction Resolved(RapiConnection* connection, RapiFunctionIndex index) {
  if (connection) return connection->functions[index];
  DebugTrace("rapi: %s called without a connection\n", kRapiFunctionNames[index]);
  return nullptr;
}

}  // namespace

RapiConnection* ConnectRapi(uint32_t milliseconds) {
  OpenConnection& open = TheOpenConnection();
  // The lock is held through the whole connect, so a concurrent caller waits and then receives the
  // same connection.
  std::lock_guard<std::mutex> hold(open.lock);
  if (open.connection) return open.connection;

  DebugTrace("rapi: initializing...\n");
  DynamicModule* module = LoadModule("rapi.dll");
  if (!module) {
    DebugTrace("rapi: failed to load rapi.dll; error %ld\n", GetLastErrorCode());
    return nullptr;
  }
  RapiConnection* connection = MEM_NEW(RapiConnection, "RAPI");
  if (!connection) {
    UnloadModule(module);
    return nullptr;
  }
  connection->module = module;
  for (uint32_t index = 0; index < kRapiFunctionCount; ++index) {
    connection->functions[index] = FindModuleFunction(module, kRapiFunctionNames[index]);
    if (!connection->functions[index]) {
      DebugTrace("rapi: failed to find functions in rapi.dll; error %ld\n", GetLastErrorCode());
      CloseRecord(connection);
      return nullptr;
    }
  }

  DebugTrace("rapi: calling CeRapiInitEx\n");
  // The first field carries the structure's size. The call fills in the event that is waited on
  // below.
  RAPIINIT init{sizeof(RAPIINIT), 0, 0};
  int32_t result =
      reinterpret_cast<CeRapiInitExFunction>(connection->functions[CeRapiInitExIndex])(&init);
  if (result != kCeResultOk) {
    DebugTrace("rapi: CeRapiInitEx failed; error %ld\n", result);
    CloseRecord(connection);
    return nullptr;
  }
  // Only whether the event comes in time counts; the result field is not
  // looked at.
  if (WaitForCrossingEvent(CrossingEvent{init.heRapiInit}, milliseconds) != WaitResult::Signalled) {
    DebugTrace("rapi: CeRapiInitEx timed out\n");
    CloseRecord(connection);
    return nullptr;
  }
  DebugTrace("rapi: initialization succeeded\n");
  // Published only after every step has succeeded.
  open.connection = connection;
  return connection;
}

void CloseRapi(RapiConnection* connection) {
  OpenConnection& open = TheOpenConnection();
  std::lock_guard<std::mutex> hold(open.lock);
  // Refuses null and any record other than the open one. The open one is forgotten before
  // teardown, so a later Connect starts afresh.
  if (!connection || connection != open.connection) {
    DebugTrace("rapi: close called for a connection that is not open (0x%08lX)\n", connection);
    return;
  }
  open.connection = nullptr;
  CloseRecord(connection);
}

// One family: every forwarding function is this one, for its own function.
#define VORLAN_RAPI_FORWARD(result, name, parameters, arguments)                         \
  result name VORLAN_RAPI_WITH_CONNECTION parameters {                                   \
    auto function = reinterpret_cast<name##Function>(Resolved(connection, name##Index)); \
    if (!function) return result();                                                      \
    return function arguments;                                                           \
  }
// Expands once per device function, giving each one a body that casts its resolved address to its
// own function type.
VORLAN_RAPI_DEVICE_FUNCTIONS(VORLAN_RAPI_FORWARD)
#undef VORLAN_RAPI_FORWARD
