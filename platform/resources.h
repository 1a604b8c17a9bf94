// Read-only blobs that travel inside the executable, found by type and integer identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com.h"

using WORD = std::uint16_t;
using LPCSTR = const char*;
using HMODULE = struct ModuleTag*;  // nullptr: the running executable, the only module here

struct ResourceBlob;
using HRSRC = const ResourceBlob*;
using HGLOBAL = const ResourceBlob*;

// A name or type given as an integer identifier rather than a text: the identifier sits in the
// low 16 bits of a pointer value that no text can have.
inline bool IS_INTRESOURCE(LPCSTR name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}

// The resource with integer identifier `name` and text type `type` (compared exactly) in
// `module`; nullptr when there is none. Text names are not used by this system, so they find
// nothing.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's size in bytes; 0 for no resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// A handle to the resource's bytes; nullptr when the resource has none to give.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The resource's first byte, read-only, valid until the process ends; nullptr for no handle.
const void* LockResource(HGLOBAL data);

// One blob in the executable. `bytes` may be nullptr for a resource that is listed but cannot
// be loaded.
struct ResourceBlob {
  LPCSTR type;
  WORD id;
  const std::uint8_t* bytes;
  DWORD size;
};

// The blobs of the running executable. Each executable links one definition of its own; an
// executable that links none gets the platform library's empty table, a weak definition.
std::span<const ResourceBlob> ModuleResources();
