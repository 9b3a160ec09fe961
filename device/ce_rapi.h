#pragma once
// The interface of the device connection library (rapi.dll, built here as
// librapi.so): the 78 functions through which the desktop reaches a
// connected handheld, its records and its constants. The setup resolves the
// functions by name at run time (setup/toolkit/rapi.h); the simulated
// handheld of device/ implements them.
//
// Records that travel to and from the device keep the handheld's 32-bit
// layout; handles stay opaque numbers the library hands out. Text is UTF-16.
// The device's object-store databases are not simulated, so the records
// their functions take are left opaque here.
//
// Every function is listed once, in resolution order, in
// VORLAN_RAPI_FUNCTIONS(X) as X(result, name, (parameters), (arguments)),
// from which the function types, indexes and names and the setup's
// forwarding functions are made.

#include <cstdint>

// --- Handles and results ----------------------------------------------------

using CeHandle = uintptr_t;  // files, searches, databases
constexpr CeHandle kCeInvalidHandle = ~CeHandle{0};
using CeKey = uintptr_t;  // registry keys
constexpr CeKey kCeClassesRoot = 0x80000000;
constexpr CeKey kCeCurrentUser = 0x80000001;
constexpr CeKey kCeLocalMachine = 0x80000002;
using CeWindow = uintptr_t;
using CeObjectId = uint32_t;

// Results of the connection functions and of CeRapiInvoke.
constexpr int32_t kCeResultOk = 0;
constexpr int32_t kCeResultFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kCeResultInvalidArgument = static_cast<int32_t>(0x80070057);
// A system error code as a result: 0x8007xxxx.
constexpr int32_t CeResultFromError(uint32_t error) {
  return error == 0 ? 0 : static_cast<int32_t>(0x80070000u | (error & 0xFFFF));
}

// --- Constants ---------------------------------------------------------------

// Reasons a device call fails, besides those of platform/error.h.
constexpr uint32_t kCeErrorInvalidData = 13;
constexpr uint32_t kCeErrorInsufficientBuffer = 122;
constexpr uint32_t kCeErrorDeviceNotConnected = 1167;

constexpr uint32_t kCeGenericRead = 0x80000000;
constexpr uint32_t kCeGenericWrite = 0x40000000;
// Creation dispositions: 1 create new, 2 create always, 3 open existing,
// 4 open always, 5 truncate existing.
constexpr uint32_t kCeCreateAlways = 2;
constexpr uint32_t kCeOpenExisting = 3;
constexpr uint32_t kCeInvalidAttributes = 0xFFFFFFFF;
constexpr uint32_t kCeAttributeReadOnly = 0x01;
constexpr uint32_t kCeAttributeDirectory = 0x10;
constexpr uint32_t kCeAttributeNormal = 0x80;
constexpr uint32_t kCeInvalidFileSize = 0xFFFFFFFF;
// CeSetFilePointer's origins.
constexpr uint32_t kCeFileBegin = 0;
constexpr uint32_t kCeFileCurrent = 1;
constexpr uint32_t kCeFileEnd = 2;

// Registry value types and the dispositions of CeRegCreateKeyEx.
constexpr uint32_t kCeRegistryString = 1;
constexpr uint32_t kCeRegistryNumber = 4;
constexpr uint32_t kCeCreatedNewKey = 1;
constexpr uint32_t kCeOpenedExistingKey = 2;

// Processor architectures in SYSTEM_INFO.
constexpr uint16_t kCeProcessorMips = 1;
constexpr uint16_t kCeProcessorPowerPc = 3;
constexpr uint16_t kCeProcessorShx = 4;
constexpr uint16_t kCeProcessorArm = 5;
constexpr uint16_t kCeProcessorUnknown = 0xFFFF;

// Special folders of CeGetSpecialFolderPath.
constexpr int32_t kCeFolderPrograms = 2;
constexpr int32_t kCeFolderPersonal = 5;
constexpr int32_t kCeFolderStartup = 7;
constexpr int32_t kCeFolderStartMenu = 11;

// CeFindAllFiles: only folders, and the fields wanted (all are given).
constexpr uint32_t kCeFindFoldersOnly = 0x100;

constexpr uint32_t kCeMaxPath = 260;

// --- Records -------------------------------------------------------------------

// The initialisation block of CeRapiInitEx: the library answers an event
// (a CrossingEvent of platform/crossing.h) that is set once a device has
// answered, and the result of the attempt.
struct RAPIINIT {
  uint32_t cbSize;  // 12
  uint32_t heRapiInit;
  int32_t hrRapiInit;
};
static_assert(sizeof(RAPIINIT) == 12);

struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

struct CE_FIND_DATA {
  uint32_t dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwOID;
  char16_t cFileName[kCeMaxPath];
};
static_assert(sizeof(CE_FIND_DATA) == 560);

// The device's processor: the architecture is in the low 16 bits of the
// first field. Addresses are the device's own, 32 bits wide.
struct SYSTEM_INFO {
  uint16_t wProcessorArchitecture;
  uint16_t wReserved;
  uint32_t dwPageSize;
  uint32_t lpMinimumApplicationAddress;
  uint32_t lpMaximumApplicationAddress;
  uint32_t dwActiveProcessorMask;
  uint32_t dwNumberOfProcessors;
  uint32_t dwProcessorType;
  uint32_t dwAllocationGranularity;
  uint16_t wProcessorLevel;
  uint16_t wProcessorRevision;
};
static_assert(sizeof(SYSTEM_INFO) == 36);

struct STORE_INFORMATION {
  uint32_t dwStoreSize;
  uint32_t dwFreeSize;
};
static_assert(sizeof(STORE_INFORMATION) == 8);

struct CEOSVERSIONINFO {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  char16_t szCSDVersion[128];
};
static_assert(sizeof(CEOSVERSIONINFO) == 276);

struct MEMORYSTATUS {
  uint32_t dwLength;
  uint32_t dwMemoryLoad;
  uint32_t dwTotalPhys;
  uint32_t dwAvailPhys;
  uint32_t dwTotalPageFile;
  uint32_t dwAvailPageFile;
  uint32_t dwTotalVirtual;
  uint32_t dwAvailVirtual;
};
static_assert(sizeof(MEMORYSTATUS) == 32);

struct SYSTEM_POWER_STATUS_EX {
  uint8_t ACLineStatus;
  uint8_t BatteryFlag;
  uint8_t BatteryLifePercent;
  uint8_t Reserved1;
  uint32_t BatteryLifeTime;
  uint32_t BatteryFullLifeTime;
  uint8_t Reserved2;
  uint8_t BackupBatteryFlag;
  uint8_t BackupBatteryLifePercent;
  uint8_t Reserved3;
  uint32_t BackupBatteryLifeTime;
  uint32_t BackupBatteryFullLifeTime;
};
static_assert(sizeof(SYSTEM_POWER_STATUS_EX) == 24);

struct PROCESS_INFORMATION {
  uint32_t hProcess;
  uint32_t hThread;
  uint32_t dwProcessId;
  uint32_t dwThreadId;
};
static_assert(sizeof(PROCESS_INFORMATION) == 16);

// The object store's records, not simulated.
struct CEGUID;
struct CEOIDINFO;
struct CEDBASEINFO;
struct CEDB_FIND_DATA;
struct CENOTIFYREQUEST;
struct CEPROPVAL;
struct SORTORDERSPEC;

// A function of a library on the device called through CeRapiInvoke. It
// frees the input block (platform/crossing.h) and answers its output, when
// it has one, in a block of its own.
using CeExtensionFunction = int32_t (*)(uint32_t inputSize, uint8_t* input, uint32_t* outputSize,
                                        uint8_t** output, void* stream);

// --- The functions --------------------------------------------------------------

// The connection's own three, which the setup calls only through Connect
// and Close (setup/toolkit/rapi.h), then the device's.
// clang-format off
#define VORLAN_RAPI_CONNECTION_FUNCTIONS(X) \
  X(int32_t, CeRapiInit, (), ()) \
  X(int32_t, CeRapiInitEx, (RAPIINIT* init), (init)) \
  X(int32_t, CeRapiUninit, (), ())
#define VORLAN_RAPI_DEVICE_FUNCTIONS(X) \
  X(int32_t, CeRapiGetError, (), ()) \
  X(int32_t, CeRapiFreeBuffer, (void* buffer), (buffer)) \
  X(int32_t, CeRapiInvoke, (const char16_t* dllPath, const char16_t* functionName, uint32_t inputSize, uint8_t* input, uint32_t* outputSize, uint8_t** output, void** stream, uint32_t reserved), (dllPath, functionName, inputSize, input, outputSize, output, stream, reserved)) \
  X(CeObjectId, CeCreateDatabase, (char16_t* name, uint32_t type, uint16_t sortOrderCount, SORTORDERSPEC* sortOrders), (name, type, sortOrderCount, sortOrders)) \
  X(int32_t, CeDeleteDatabase, (CeObjectId database), (database)) \
  X(int32_t, CeDeleteRecord, (CeHandle database, CeObjectId record), (database, record)) \
  X(CeHandle, CeFindFirstDatabase, (uint32_t type), (type)) \
  X(CeObjectId, CeFindNextDatabase, (CeHandle search), (search)) \
  X(int32_t, CeOidGetInfo, (CeObjectId object, CEOIDINFO* info), (object, info)) \
  X(CeHandle, CeOpenDatabase, (CeObjectId* object, char16_t* name, uint32_t property, uint32_t flags, CeWindow notify), (object, name, property, flags, notify)) \
  X(CeObjectId, CeReadRecordProps, (CeHandle database, uint32_t flags, uint16_t* propertyCount, uint32_t* properties, uint8_t** buffer, uint32_t* bufferSize), (database, flags, propertyCount, properties, buffer, bufferSize)) \
  X(CeObjectId, CeSeekDatabase, (CeHandle database, uint32_t seekType, uint32_t value, uint32_t* index), (database, seekType, value, index)) \
  X(int32_t, CeSetDatabaseInfo, (CeObjectId database, CEDBASEINFO* info), (database, info)) \
  X(CeHandle, CeFindFirstFile, (const char16_t* pattern, CE_FIND_DATA* found), (pattern, found)) \
  X(int32_t, CeFindNextFile, (CeHandle search, CE_FIND_DATA* found), (search, found)) \
  X(int32_t, CeFindClose, (CeHandle search), (search)) \
  X(uint32_t, CeGetFileAttributes, (const char16_t* path), (path)) \
  X(int32_t, CeSetFileAttributes, (const char16_t* path, uint32_t attributes), (path, attributes)) \
  X(CeHandle, CeCreateFile, (const char16_t* path, uint32_t access, uint32_t shareMode, void* security, uint32_t creation, uint32_t flagsAndAttributes, CeHandle templateFile), (path, access, shareMode, security, creation, flagsAndAttributes, templateFile)) \
  X(int32_t, CeReadFile, (CeHandle file, void* buffer, uint32_t count, uint32_t* done, void* overlapped), (file, buffer, count, done, overlapped)) \
  X(int32_t, CeWriteFile, (CeHandle file, const void* data, uint32_t count, uint32_t* done, void* overlapped), (file, data, count, done, overlapped)) \
  X(int32_t, CeCloseHandle, (CeHandle handle), (handle)) \
  X(int32_t, CeFindAllFiles, (const char16_t* pattern, uint32_t flags, uint32_t* foundCount, CE_FIND_DATA** found), (pattern, flags, foundCount, found)) \
  X(int32_t, CeFindAllDatabases, (uint32_t type, uint16_t flags, uint16_t* foundCount, CEDB_FIND_DATA** found), (type, flags, foundCount, found)) \
  X(uint32_t, CeGetLastError, (), ()) \
  X(uint32_t, CeSetFilePointer, (CeHandle file, int32_t distance, int32_t* distanceHigh, uint32_t origin), (file, distance, distanceHigh, origin)) \
  X(int32_t, CeSetEndOfFile, (CeHandle file), (file)) \
  X(int32_t, CeCreateDirectory, (const char16_t* path, void* security), (path, security)) \
  X(int32_t, CeRemoveDirectory, (const char16_t* path), (path)) \
  X(int32_t, CeCreateProcess, (const char16_t* application, const char16_t* commandLine, void* processSecurity, void* threadSecurity, int32_t inheritHandles, uint32_t creationFlags, void* environment, char16_t* currentFolder, void* startup, PROCESS_INFORMATION* process), (application, commandLine, processSecurity, threadSecurity, inheritHandles, creationFlags, environment, currentFolder, startup, process)) \
  X(int32_t, CeMoveFile, (const char16_t* from, const char16_t* to), (from, to)) \
  X(int32_t, CeCopyFile, (const char16_t* from, const char16_t* to, int32_t failIfExists), (from, to, failIfExists)) \
  X(int32_t, CeDeleteFile, (const char16_t* path), (path)) \
  X(uint32_t, CeGetFileSize, (CeHandle file, uint32_t* sizeHigh), (file, sizeHigh)) \
  X(int32_t, CeRegOpenKeyEx, (CeKey key, const char16_t* subkey, uint32_t reserved, uint32_t access, CeKey* result), (key, subkey, reserved, access, result)) \
  X(int32_t, CeRegEnumKeyEx, (CeKey key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* reserved, char16_t* className, uint32_t* classLength, FILETIME* lastWrite), (key, index, name, nameLength, reserved, className, classLength, lastWrite)) \
  X(int32_t, CeRegCreateKeyEx, (CeKey key, const char16_t* subkey, uint32_t reserved, char16_t* className, uint32_t options, uint32_t access, void* security, CeKey* result, uint32_t* disposition), (key, subkey, reserved, className, options, access, security, result, disposition)) \
  X(int32_t, CeRegCloseKey, (CeKey key), (key)) \
  X(int32_t, CeRegDeleteKey, (CeKey key, const char16_t* subkey), (key, subkey)) \
  X(int32_t, CeRegEnumValue, (CeKey key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* reserved, uint32_t* type, uint8_t* data, uint32_t* dataSize), (key, index, name, nameLength, reserved, type, data, dataSize)) \
  X(int32_t, CeRegDeleteValue, (CeKey key, const char16_t* name), (key, name)) \
  X(int32_t, CeRegQueryInfoKey, (CeKey key, char16_t* className, uint32_t* classLength, uint32_t* reserved, uint32_t* subkeyCount, uint32_t* longestSubkey, uint32_t* longestClass, uint32_t* valueCount, uint32_t* longestValueName, uint32_t* largestValue, uint32_t* securityDescriptorSize, FILETIME* lastWrite), (key, className, classLength, reserved, subkeyCount, longestSubkey, longestClass, valueCount, longestValueName, largestValue, securityDescriptorSize, lastWrite)) \
  X(int32_t, CeRegQueryValueEx, (CeKey key, const char16_t* name, uint32_t* reserved, uint32_t* type, uint8_t* data, uint32_t* dataSize), (key, name, reserved, type, data, dataSize)) \
  X(int32_t, CeRegSetValueEx, (CeKey key, const char16_t* name, uint32_t reserved, uint32_t type, const uint8_t* data, uint32_t dataSize), (key, name, reserved, type, data, dataSize)) \
  X(int32_t, CeGetStoreInformation, (STORE_INFORMATION* store), (store)) \
  X(int32_t, CeGetSystemMetrics, (int32_t index), (index)) \
  X(int32_t, CeGetDesktopDeviceCaps, (int32_t index), (index)) \
  X(void, CeGetSystemInfo, (SYSTEM_INFO* info), (info)) \
  X(uint32_t, CeSHCreateShortcut, (char16_t* shortcut, char16_t* target), (shortcut, target)) \
  X(int32_t, CeSHGetShortcutTarget, (char16_t* shortcut, char16_t* target, int32_t room), (shortcut, target, room)) \
  X(int32_t, CeCheckPassword, (char16_t* password), (password)) \
  X(int32_t, CeGetFileTime, (CeHandle file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite), (file, creation, lastAccess, lastWrite)) \
  X(int32_t, CeSetFileTime, (CeHandle file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite), (file, creation, lastAccess, lastWrite)) \
  X(int32_t, CeGetVersionEx, (CEOSVERSIONINFO* version), (version)) \
  X(CeWindow, CeGetWindow, (CeWindow window, uint32_t relation), (window, relation)) \
  X(int32_t, CeGetWindowLong, (CeWindow window, int32_t index), (window, index)) \
  X(int32_t, CeGetWindowText, (CeWindow window, char16_t* text, int32_t room), (window, text, room)) \
  X(int32_t, CeGetClassName, (CeWindow window, char16_t* name, int32_t room), (window, name, room)) \
  X(void, CeGlobalMemoryStatus, (MEMORYSTATUS* status), (status)) \
  X(int32_t, CeGetSystemPowerStatusEx, (SYSTEM_POWER_STATUS_EX* status, int32_t update), (status, update)) \
  X(uint32_t, CeGetTempPath, (uint32_t room, char16_t* path), (room, path)) \
  X(uint32_t, CeGetSpecialFolderPath, (int32_t folder, uint32_t room, char16_t* path), (folder, room, path)) \
  X(CeHandle, CeFindFirstDatabaseEx, (CEGUID* volume, uint32_t type), (volume, type)) \
  X(CeObjectId, CeFindNextDatabaseEx, (CeHandle search, CEGUID* volume), (search, volume)) \
  X(CeObjectId, CeCreateDatabaseEx, (CEGUID* volume, CEDBASEINFO* info), (volume, info)) \
  X(int32_t, CeSetDatabaseInfoEx, (CEGUID* volume, CeObjectId database, CEDBASEINFO* info), (volume, database, info)) \
  X(CeHandle, CeOpenDatabaseEx, (CEGUID* volume, CeObjectId* object, char16_t* name, uint32_t property, uint32_t flags, CENOTIFYREQUEST* notify), (volume, object, name, property, flags, notify)) \
  X(int32_t, CeDeleteDatabaseEx, (CEGUID* volume, CeObjectId database), (volume, database)) \
  X(CeObjectId, CeReadRecordPropsEx, (CeHandle database, uint32_t flags, uint16_t* propertyCount, uint32_t* properties, uint8_t** buffer, uint32_t* bufferSize, CeHandle heap), (database, flags, propertyCount, properties, buffer, bufferSize, heap)) \
  X(CeObjectId, CeWriteRecordProps, (CeHandle database, CeObjectId record, uint16_t propertyCount, CEPROPVAL* values), (database, record, propertyCount, values)) \
  X(int32_t, CeMountDBVol, (CEGUID* volume, char16_t* file, uint32_t flags), (volume, file, flags)) \
  X(int32_t, CeUnmountDBVol, (CEGUID* volume), (volume)) \
  X(int32_t, CeFlushDBVol, (CEGUID* volume), (volume)) \
  X(int32_t, CeEnumDBVolumes, (CEGUID* volume, char16_t* name, uint32_t room), (volume, name, room)) \
  X(int32_t, CeOidGetInfoEx, (CEGUID* volume, CeObjectId object, CEOIDINFO* info), (volume, object, info))
#define VORLAN_RAPI_FUNCTIONS(X) VORLAN_RAPI_CONNECTION_FUNCTIONS(X) VORLAN_RAPI_DEVICE_FUNCTIONS(X)
// clang-format on

#define VORLAN_RAPI_FUNCTION_TYPE(result, name, parameters, arguments) \
  using name##Function = result(*) parameters;
VORLAN_RAPI_FUNCTIONS(VORLAN_RAPI_FUNCTION_TYPE)
#undef VORLAN_RAPI_FUNCTION_TYPE

// Indexes and names in resolution order.
#define VORLAN_RAPI_FUNCTION_INDEX(result, name, parameters, arguments) name##Index,
enum RapiFunctionIndex : uint32_t { VORLAN_RAPI_FUNCTIONS(VORLAN_RAPI_FUNCTION_INDEX) };
#undef VORLAN_RAPI_FUNCTION_INDEX

#define VORLAN_RAPI_FUNCTION_NAME(result, name, parameters, arguments) #name,
inline constexpr const char* kRapiFunctionNames[] = {
    VORLAN_RAPI_FUNCTIONS(VORLAN_RAPI_FUNCTION_NAME)};
#undef VORLAN_RAPI_FUNCTION_NAME

constexpr uint32_t kRapiFunctionCount = 78;
static_assert(sizeof(kRapiFunctionNames) / sizeof(kRapiFunctionNames[0]) == kRapiFunctionCount);
