// The device's registry: its own store, with the three roots and the keys
// handed out as handles. Every call answers a system error code, 0 on
// success, and keeps it as the device's last error.
#include "device/internal/ce_device.h"

namespace {

// Stores the code as the device's last error and returns it signed, so each registry call reports
// and remembers the same value at once.
int32_t Answer(DeviceCall& call, uint32_t error) {
  call.device.lastError = error;
  return static_cast<int32_t>(error);
}

// The key behind a handle, or false with the call's answer in *error.
bool KeyOf(DeviceCall& call, CeKey key, RegistryKey* found, int32_t* error) {
  // A device that is not ready is the one failure here that returns without going through Answer,
  // so the last error is left as it was.
  if (!call.Ready()) {
    *error = static_cast<int32_t>(kCeErrorDeviceNotConnected);
    return false;
  }
  *found = RegistryKeyLocked(call.device, key);
  // kRegistryNoKey means the handle names no open key, which is answered as an invalid handle.
  if (*found == kRegistryNoKey) {
    *error = Answer(call, kErrorInvalidHandle);
    return false;
  }
  return true;
}

// Wraps an opened key in a Key object in the device's table; on success the object owns the key,
// and the handle is what CeRegCloseKey later takes back. If the table refuses it, the key is
// closed here so it is not left open without a handle, and *result is left untouched.
int32_t HandOut(DeviceCall& call, RegistryKey opened, CeKey* result) {
  DeviceObject object;
  object.kind = DeviceObject::Kind::Key;
  object.key = opened;
  CeHandle handle = AddObjectLocked(call.device, object);
  if (handle == kCeInvalidHandle) {
    CloseRegistryKey(opened);
    return Answer(call, kErrorNotEnoughMemory);
  }
  *result = handle;
  return Answer(call, kErrorSuccess);
}

}  // namespace

// The handle is checked before result, so a bad handle wins over a null result; reserved and
// access are ignored.
VORLAN_DEVICE_EXPORT int32_t CeRegOpenKeyEx(CeKey key, const char16_t* subkey, uint32_t reserved,
                                            uint32_t access, CeKey* result) {
  (void)reserved, (void)access;
  DeviceCall call;
  RegistryKey parent;
  int32_t error;
  if (!KeyOf(call, key, &parent, &error)) return error;
  if (!result) return Answer(call, kErrorInvalidParameter);
  RegistryKey opened;
  // A null subkey is passed on as an empty name; any error from the store is answered unchanged.
  uint32_t opening = OpenRegistryKey(parent, subkey ? subkey : u"", &opened);
  if (opening != kErrorSuccess) return Answer(call, opening);
  return HandOut(call, opened, result);
}

// Keys are made with no class; the disposition tells whether one was new.
VORLAN_DEVICE_EXPORT int32_t CeRegCreateKeyEx(CeKey key, const char16_t* subkey, uint32_t reserved,
                                              char16_t* className, uint32_t options,
                                              uint32_t access, void* security, CeKey* result,
                                              uint32_t* disposition) {
  (void)reserved, (void)className, (void)options, (void)access, (void)security;
  DeviceCall call;
  RegistryKey parent;
  int32_t error;
  if (!KeyOf(call, key, &parent, &error)) return error;
  if (!result) return Answer(call, kErrorInvalidParameter);
  RegistryKey created;
  bool fresh = false;
  uint32_t creating = CreateRegistryKey(parent, subkey ? subkey : u"", &created, &fresh);
  if (creating != kErrorSuccess) return Answer(call, creating);
  // The disposition is written before HandOut, so it is set even when HandOut then fails with not
  // enough memory.
  if (disposition) *disposition = fresh ? kCeCreatedNewKey : kCeOpenedExistingKey;
  return HandOut(call, created, result);
}

VORLAN_DEVICE_EXPORT int32_t CeRegCloseKey(CeKey key) {
  DeviceCall call;
  // The three roots are never in the object table: closing one always succeeds and changes
  // nothing.
  if (key == kCeClassesRoot || key == kCeCurrentUser || key == kCeLocalMachine)
    return Answer(call, kErrorSuccess);
  // A live handle of another kind, or a handle already closed, is answered as an invalid handle.
  if (!FindObjectLocked(call.device, key, DeviceObject::Kind::Key))
    return Answer(call, kErrorInvalidHandle);
  CloseObjectLocked(call.device, key);
  return Answer(call, kErrorSuccess);
}

// As on the handheld, a key goes with everything below it.
VORLAN_DEVICE_EXPORT int32_t CeRegDeleteKey(CeKey key, const char16_t* subkey) {
  DeviceCall call;
  RegistryKey parent;
  int32_t error;
  if (!KeyOf(call, key, &parent, &error)) return error;
  // A null or empty name is refused before the store is asked, so a deletion always names
  // something below the handle's key.
  if (!subkey || !*subkey) return Answer(call, kErrorInvalidParameter);
  RegistryKey existing;
  // Opening first lets a missing subkey return the store's own error before any delete is tried;
  // the probe key is closed again before the tree goes.
  uint32_t opening = OpenRegistryKey(parent, subkey, &existing);
  if (opening != kErrorSuccess) return Answer(call, opening);
  CloseRegistryKey(existing);
  return Answer(call, DeleteRegistryTree(parent, subkey));
}

VORLAN_DEVICE_EXPORT int32_t CeRegEnumKeyEx(CeKey key, uint32_t index, char16_t* name,
                                            uint32_t* nameLength, uint32_t* reserved,
                                            char16_t* className, uint32_t* classLength,
                                            FILETIME* lastWrite) {
  (void)reserved;
  DeviceCall call;
  RegistryKey found;
  int32_t error;
  if (!KeyOf(call, key, &found, &error)) return error;
  // nameLength is in and out, handed straight to the store.
  if (!name || !nameLength) return Answer(call, kErrorInvalidParameter);
  uint32_t result = EnumerateRegistryKey(found, index, name, nameLength);
  // Keys carry no class or write time: on success the class is emptied (only if it has room) with
  // length 0, and the time is zero. On failure none of these outputs are touched.
  if (result == kErrorSuccess) {
    if (classLength) {
      if (className && *classLength) className[0] = 0;
      *classLength = 0;
    }
    if (lastWrite) *lastWrite = FILETIME{0, 0};
  }
  return Answer(call, result);
}

VORLAN_DEVICE_EXPORT int32_t CeRegEnumValue(CeKey key, uint32_t index, char16_t* name,
                                            uint32_t* nameLength, uint32_t* reserved,
                                            uint32_t* type, uint8_t* data, uint32_t* dataSize) {
  (void)reserved;
  DeviceCall call;
  RegistryKey found;
  int32_t error;
  if (!KeyOf(call, key, &found, &error)) return error;
  // data without dataSize is refused; dataSize without data goes through to the store.
  if (!name || !nameLength || (data && !dataSize)) return Answer(call, kErrorInvalidParameter);
  RegistryValueType valueType;
  uint32_t result =
      EnumerateRegistryValue(found, index, name, nameLength, &valueType, data, dataSize);
  // The type is written only on success.
  if (result == kErrorSuccess && type) *type = static_cast<uint32_t>(valueType);
  return Answer(call, result);
}

VORLAN_DEVICE_EXPORT int32_t CeRegDeleteValue(CeKey key, const char16_t* name) {
  DeviceCall call;
  RegistryKey found;
  int32_t error;
  if (!KeyOf(call, key, &found, &error)) return error;
  // The name goes to the store as given, null included; nothing is checked here.
  return Answer(call, DeleteRegistryValue(found, name));
}

VORLAN_DEVICE_EXPORT int32_t CeRegQueryInfoKey(CeKey key, char16_t* className,
                                               uint32_t* classLength, uint32_t* reserved,
                                               uint32_t* subkeyCount, uint32_t* longestSubkey,
                                               uint32_t* longestClass, uint32_t* valueCount,
                                               uint32_t* longestValueName, uint32_t* largestValue,
                                               uint32_t* securityDescriptorSize,
                                               FILETIME* lastWrite) {
  (void)reserved;
  DeviceCall call;
  RegistryKey found;
  int32_t error;
  if (!KeyOf(call, key, &found, &error)) return error;
  // Zeroed first, so any field the store leaves unset reads as 0.
  RegistryKeyInfo info{};
  uint32_t result = QueryRegistryKeyInfo(found, &info);
  if (result != kErrorSuccess) return Answer(call, result);
  // Every output is optional. Class, longest class, security descriptor size and write time are
  // always reported as empty or zero; only the counts and sizes come from the store.
  if (classLength) {
    if (className && *classLength) className[0] = 0;
    *classLength = 0;
  }
  if (subkeyCount) *subkeyCount = info.subkeyCount;
  if (longestSubkey) *longestSubkey = info.longestSubkeyName;
  if (longestClass) *longestClass = 0;
  if (valueCount) *valueCount = info.valueCount;
  if (longestValueName) *longestValueName = info.longestValueName;
  if (largestValue) *largestValue = info.largestValueSize;
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return Answer(call, kErrorSuccess);
}

VORLAN_DEVICE_EXPORT int32_t CeRegQueryValueEx(CeKey key, const char16_t* name, uint32_t* reserved,
                                               uint32_t* type, uint8_t* data, uint32_t* dataSize) {
  (void)reserved;
  DeviceCall call;
  RegistryKey found;
  int32_t error;
  if (!KeyOf(call, key, &found, &error)) return error;
  // Same rule as enumeration: a buffer needs its size, a size alone is allowed.
  if (data && !dataSize) return Answer(call, kErrorInvalidParameter);
  RegistryValueType valueType;
  uint32_t result = QueryRegistryValue(found, name, &valueType, data, dataSize);
  if (result == kErrorSuccess && type) *type = static_cast<uint32_t>(valueType);
  return Answer(call, result);
}

VORLAN_DEVICE_EXPORT int32_t CeRegSetValueEx(CeKey key, const char16_t* name, uint32_t reserved,
                                             uint32_t type, const uint8_t* data,
                                             uint32_t dataSize) {
  (void)reserved;
  DeviceCall call;
  RegistryKey found;
  int32_t error;
  if (!KeyOf(call, key, &found, &error)) return error;
  // Null data is accepted only with a size of 0; the type number is cast to RegistryValueType
  // unchecked.
  if (!data && dataSize) return Answer(call, kErrorInvalidParameter);
  return Answer(
      call, SetRegistryValue(found, name, static_cast<RegistryValueType>(type), data, dataSize));
}
