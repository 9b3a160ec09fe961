#pragma once
// The setup's connection to a handheld. rapi.dll (device/ce_rapi.h) is not
// linked: Connect loads it by name, resolves its 78 functions in order into
// a RapiConnection, initialises it and waits, for as long as it is given,
// for a device to answer. Without the library, without one of its
// functions, or without an answer in time there is no connection, and the
// setup offers the desktop alone.
//
// Every device function then has a forwarding function of the same name
// that takes the connection first and calls the resolved address with its
// own arguments unchanged.
//
// A process holds one connection at a time: Connect while one is open
// answers it at once, and Close forgets it. The steps of Connect and Close
// are traced ("rapi: ...").

#include <cstdint>

#include "device/ce_rapi.h"
#include "platform/module.h"

struct RapiConnection {
  DynamicModule* module;
  ModuleFunction functions[kRapiFunctionCount];  // in the order of kRapiFunctionNames
};

// The connection, or null after one trace line naming the step that failed.
RapiConnection* ConnectRapi(uint32_t milliseconds);

// Uninitialises the library, unloads it and frees the record. A record that
// is not the open connection is refused with a trace line.
void CloseRapi(RapiConnection* connection);

// The forwarding functions. A null connection gets a trace line and a zero
// result.
#define VORLAN_RAPI_WITH_CONNECTION(...) (RapiConnection * connection __VA_OPT__(, ) __VA_ARGS__)
#define VORLAN_RAPI_FORWARD_DECLARATION(result, name, parameters, arguments) \
  result name VORLAN_RAPI_WITH_CONNECTION parameters;
VORLAN_RAPI_DEVICE_FUNCTIONS(VORLAN_RAPI_FORWARD_DECLARATION)
#undef VORLAN_RAPI_FORWARD_DECLARATION
