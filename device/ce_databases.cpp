// The object store's databases. The simulated handheld has none and makes
// none: searches find nothing, and everything that would open, make, change
// or mount a database fails with kErrorCallNotImplemented.
#include "device/internal/ce_device.h"

namespace {

// Only sets the device's last error when DeviceCall reports Ready. It then hands back the caller's
// failure value unchanged, so each stub below fits on one line.
template <class T>
T NotKept(T result) {
  DeviceCall call;
  if (call.Ready()) call.device.lastError = kErrorCallNotImplemented;
  return result;
}

// Same shape as NotKept, but it records kErrorNoMoreItems. A search then reads as having found
// nothing rather than as a call the device lacks.
template <class T>
T NoneFound(T result) {
  DeviceCall call;
  if (call.Ready()) call.device.lastError = kErrorNoMoreItems;
  return result;
}

}  // namespace

// Every stub below fails with a value of its own return type: object id 0, handle
// kCeInvalidHandle, or 0 for the int32_t results.
VORLAN_DEVICE_EXPORT CeObjectId CeCreateDatabase(char16_t*, uint32_t, uint16_t, SORTORDERSPEC*) {
  return NotKept(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT int32_t CeDeleteDatabase(CeObjectId) {
  return NotKept(0);
}
VORLAN_DEVICE_EXPORT int32_t CeDeleteRecord(CeHandle, CeObjectId) {
  return NotKept(0);
}
// Hands back kCeInvalidHandle with kErrorNoMoreItems. A caller's find loop therefore ends at once
// instead of reporting the call as unsupported.
VORLAN_DEVICE_EXPORT CeHandle CeFindFirstDatabase(uint32_t) {
  return NoneFound(kCeInvalidHandle);
}
// Any handle, including one never issued, gives id 0 and kErrorNoMoreItems.
VORLAN_DEVICE_EXPORT CeObjectId CeFindNextDatabase(CeHandle) {
  return NoneFound(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT int32_t CeOidGetInfo(CeObjectId, CEOIDINFO*) {
  return NotKept(0);
}
VORLAN_DEVICE_EXPORT CeHandle CeOpenDatabase(CeObjectId*, char16_t*, uint32_t, uint32_t, CeWindow) {
  return NotKept(kCeInvalidHandle);
}
VORLAN_DEVICE_EXPORT CeObjectId CeReadRecordProps(CeHandle, uint32_t, uint16_t*, uint32_t*,
                                                  uint8_t**, uint32_t*) {
  return NotKept(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT CeObjectId CeSeekDatabase(CeHandle, uint32_t, uint32_t, uint32_t*) {
  return NotKept(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT int32_t CeSetDatabaseInfo(CeObjectId, CEDBASEINFO*) {
  return NotKept(0);
}

// Every database of the type: there are none, which is a success.
VORLAN_DEVICE_EXPORT int32_t CeFindAllDatabases(uint32_t, uint16_t, uint16_t* foundCount,
                                                CEDB_FIND_DATA** found) {
  // Both outputs are cleared before the Ready check, so even a failed call leaves a count of 0 and
  // a null list. A ready call returns 1 without touching the last error.
  DeviceCall call;
  if (foundCount) *foundCount = 0;
  if (found) *found = nullptr;
  return call.Ready() ? 1 : 0;
}

VORLAN_DEVICE_EXPORT CeHandle CeFindFirstDatabaseEx(CEGUID*, uint32_t) {
  return NoneFound(kCeInvalidHandle);
}
VORLAN_DEVICE_EXPORT CeObjectId CeFindNextDatabaseEx(CeHandle, CEGUID*) {
  return NoneFound(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT CeObjectId CeCreateDatabaseEx(CEGUID*, CEDBASEINFO*) {
  return NotKept(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT int32_t CeSetDatabaseInfoEx(CEGUID*, CeObjectId, CEDBASEINFO*) {
  return NotKept(0);
}
VORLAN_DEVICE_EXPORT CeHandle CeOpenDatabaseEx(CEGUID*, CeObjectId*, char16_t*, uint32_t, uint32_t,
                                               CENOTIFYREQUEST*) {
  return NotKept(kCeInvalidHandle);
}
VORLAN_DEVICE_EXPORT int32_t CeDeleteDatabaseEx(CEGUID*, CeObjectId) {
  return NotKept(0);
}
VORLAN_DEVICE_EXPORT CeObjectId CeReadRecordPropsEx(CeHandle, uint32_t, uint16_t*, uint32_t*,
                                                    uint8_t**, uint32_t*, CeHandle) {
  return NotKept(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT CeObjectId CeWriteRecordProps(CeHandle, CeObjectId, uint16_t, CEPROPVAL*) {
  return NotKept(CeObjectId{0});
}
VORLAN_DEVICE_EXPORT int32_t CeMountDBVol(CEGUID*, char16_t*, uint32_t) {
  return NotKept(0);
}
VORLAN_DEVICE_EXPORT int32_t CeUnmountDBVol(CEGUID*) {
  return NotKept(0);
}
VORLAN_DEVICE_EXPORT int32_t CeFlushDBVol(CEGUID*) {
  return NotKept(0);
}
// Enumerating volumes reports that none are left. Mounting, unmounting and flushing report the
// call as unimplemented instead.
VORLAN_DEVICE_EXPORT int32_t CeEnumDBVolumes(CEGUID*, char16_t*, uint32_t) {
  return NoneFound(0);
}
VORLAN_DEVICE_EXPORT int32_t CeOidGetInfoEx(CEGUID*, CeObjectId, CEOIDINFO*) {
  return NotKept(0);
}
