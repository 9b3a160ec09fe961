#pragma once
// The setup library's primitives, each with a desktop branch and a device
// branch chosen by whether a connection is given: the desktop's own file and
// registry calls, or the device's through RAPI (setup/toolkit/rapi.h) with
// UTF-16 text. The toolkit (sl_toolkit) and the uninstall side (sl_uninst)
// are built on them, so that every operation works on either target alike.
//
// A target's paths are checked before use: a path from the uninstall log,
// from the registry or from the caller must name a place on the target's own
// drive (the desktop's drive C, written "C:\..." or "\...") or in the
// device's file system ("\..."), with no "." or ".." step, no empty step and
// no character a name cannot hold. Registry keys are written in the log by
// their display names (HKLM\SOFTWARE\Qualen\NLS).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/tl_string.h"
#include "platform/registry.h"
#include "setup/toolkit/rapi.h"

// --- Paths -------------------------------------------------------------------------

// True when path names a place on the target: see above.
bool IsTargetPath(RapiConnection* connection, const string& path);
bool IsDesktopPath(const string& path);
bool IsDevicePath(const string& path);

// --- Registry primitives -------------------------------------------------------------

// The display name of a key ("HKCU\Software\Qualen"); a root outside the
// three is shown by the subkey alone.
string KeyDisplayName(RegistryRoot root, const string& key);
// Reads a display name back: the first five characters against "HKLM\",
// "HKCU\" and "HKCR\" without regard to case. False for any other name and
// for an empty subkey.
bool ParseKeyDisplayName(const string& name, RegistryRoot* root, string* key);

// At most 1024 bytes of a string value; empty when the key or the value is
// missing.
string ReadRegistryString(RapiConnection* connection, RegistryRoot root, const string& key,
                          const string& name);
// Set in an existing key, a string as UTF-16 with its terminator; false when
// the key cannot be opened or the value written.
bool WriteRegistryString(RapiConnection* connection, RegistryRoot root, const string& key,
                         const string& name, const string& text);
bool WriteRegistryNumber(RapiConnection* connection, RegistryRoot root, const string& key,
                         const string& name, uint32_t value);
// True when the key exists afterwards.
bool CreateRegistryKeyOn(RapiConnection* connection, RegistryRoot root, const string& key);
bool RegistryKeyExists(RapiConnection* connection, RegistryRoot root, const string& key);
// Deletes a key that has neither subkeys nor values; a key with either stays
// (false). The device would take a key with everything below it, so the
// question is always asked first.
bool DeleteEmptyRegistryKey(RapiConnection* connection, RegistryRoot root, const string& key);
// Deletes a key with what it holds; a key that still has subkeys stays.
bool DeleteRegistryKeyOn(RapiConnection* connection, RegistryRoot root, const string& key);
bool DeleteRegistryValueOn(RapiConnection* connection, RegistryRoot root, const string& key,
                           const string& name);

// --- Files ------------------------------------------------------------------------------

constexpr uint32_t kNoAttributes = 0xFFFFFFFF;  // what a missing file answers

uint32_t TargetFileAttributes(RapiConnection* connection, const string& path);
bool TargetSetFileAttributes(RapiConnection* connection, const string& path, uint32_t attributes);
bool TargetCreateFolder(RapiConnection* connection, const string& path);
bool TargetRemoveFolder(RapiConnection* connection, const string& path);
bool TargetDeleteFile(RapiConnection* connection, const string& path);
bool TargetMoveFile(RapiConnection* connection, const string& from, const string& to);

// A file opened on the target for writing.
struct TargetFile {
  RapiConnection* connection = nullptr;
  intptr_t handle = -1;  // a file descriptor on the desktop, a device handle
};
enum class TargetOpening { CreateAlways, OpenAlways };
bool OpenTargetFile(RapiConnection* connection, const string& path, TargetOpening opening,
                    TargetFile* file);
bool WriteTargetFile(TargetFile& file, const void* data, uint32_t count);
// Cuts the file at its current position.
bool EndTargetFile(TargetFile& file);
bool CloseTargetFile(TargetFile& file);

// Reads a whole file into a buffer of the memory manager ("*pcbData"). False
// when it cannot be opened or read; an empty file gives no buffer.
bool ReadTargetFile(RapiConnection* connection, const string& path, uint8_t** data, uint32_t* size);

// A name on the target that nothing uses yet, made from "\This File Is Safe
// To Delete (#%ld)" and the tick count, in the target's root (on the desktop
// on the drive of near, when near names one), ending in extension.
string TemporaryName(RapiConnection* connection, const string& near, const string& extension,
                     uint32_t attempt);

// --- Folders -----------------------------------------------------------------------------

// The folder kinds of the toolkit (sl_toolkit.h), found afresh: no cache.
string FindTargetFolder(RapiConnection* connection, int32_t kind);

// --- Calls through RAPI ----------------------------------------------------------------

// The input block of a call: the texts one after another, each ended by a
// zero unit, in a local block (which the called function frees) of at least
// least bytes. size is set to the texts' bytes; null when no block could be
// had.
uint8_t* MakeInvokeBlock(std::initializer_list<std::u16string> texts, uint32_t least,
                         uint32_t* size);
