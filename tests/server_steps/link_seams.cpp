/*
 * Stands between the tool and four library routines: each wrapper either passes the call on or
 * makes it fail. The switches and the list of destroyed arrays are shared by the whole test
 * executable and last until a test resets them.
 */
#include "tests/server_steps/link_seams.h"

#include <cstdint>

namespace {
bool refuseCreation = false;
bool failBlockCheck = false;
bool failUuidCreation = false;
std::vector<ArrayDestroyed> destroyed;
}  // namespace

void RefuseArrayCreation(bool refuse) {
  refuseCreation = refuse;
}

const std::vector<ArrayDestroyed>& ArraysDestroyed() {
  return destroyed;
}

void ForgetArraysDestroyed() {
  destroyed.clear();
}

void FailBlockCheck(bool fail) {
  failBlockCheck = fail;
}

void FailUuidCreation(bool fail) {
  failUuidCreation = fail;
}

// The linker sends the calls of SafeArrayCreate, SafeArrayDestroy, BlockCrc and UuidCreate here,
// and these
// __real_ names to the routines themselves.
extern "C" {
// The names carry the mangled parameter types, so a changed signature needs a changed name here
// and in the linker options. extern "C" stops them from being mangled again.
SAFEARRAY* __real__Z15SafeArrayCreatetjPK14SAFEARRAYBOUND(VARTYPE vt, UINT dims,
                                                          const SAFEARRAYBOUND* bounds);
HRESULT __real__Z16SafeArrayDestroyP9SAFEARRAY(SAFEARRAY* array);
std::uint32_t __real__ZN7quorvik5image8BlockCrcEPKvj(const void* words, std::uint32_t n);
RPC_STATUS __real__Z10UuidCreateP4GUID(UUID* uuid);

SAFEARRAY* __wrap__Z15SafeArrayCreatetjPK14SAFEARRAYBOUND(VARTYPE vt, UINT dims,
                                                          const SAFEARRAYBOUND* bounds) {
  return refuseCreation ? nullptr
                        : __real__Z15SafeArrayCreatetjPK14SAFEARRAYBOUND(vt, dims, bounds);
}

HRESULT __wrap__Z16SafeArrayDestroyP9SAFEARRAY(SAFEARRAY* array) {
  const HRESULT result = __real__Z16SafeArrayDestroyP9SAFEARRAY(array);
  // The pointer is kept as a mark of identity; after a successful destroy it must not be
  // dereferenced.
  destroyed.push_back({array, result});
  return result;
}

std::uint32_t __wrap__ZN7quorvik5image8BlockCrcEPKvj(const void* words, std::uint32_t n) {
  const std::uint32_t crc = __real__ZN7quorvik5image8BlockCrcEPKvj(words, n);
  // An intact block gives 0, which becomes 1; with the lowest bit set the result cannot be zero.
  return failBlockCheck ? crc | 1 : crc;
}

RPC_STATUS __wrap__Z10UuidCreateP4GUID(UUID* uuid) {
  if (failUuidCreation) {
    *uuid = UUID{};
    return RPC_S_UUID_NO_ADDRESS;
  }
  return __real__Z10UuidCreateP4GUID(uuid);
}
}
