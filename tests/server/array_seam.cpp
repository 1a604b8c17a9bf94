/*
 * Stands between the tool's code and the platform's array routines. Creation either reaches the
 * real routine or yields nullptr, as the flag says; destruction always reaches the real routine
 * and is then logged. Flag and log last for the whole process, so a test that uses them must reset
 * both itself.
 */
#include "tests/server/array_seam.h"

namespace {
bool refuseCreation = false;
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

// The linker sends the tool's calls of SafeArrayCreate and SafeArrayDestroy here, and these
// names to the real routines.
extern "C" {
SAFEARRAY* __real__Z15SafeArrayCreatetjPK14SAFEARRAYBOUND(VARTYPE vt, UINT dims,
                                                          const SAFEARRAYBOUND* bounds);
HRESULT __real__Z16SafeArrayDestroyP9SAFEARRAY(SAFEARRAY* array);

SAFEARRAY* __wrap__Z15SafeArrayCreatetjPK14SAFEARRAYBOUND(VARTYPE vt, UINT dims,
                                                          const SAFEARRAYBOUND* bounds) {
  return refuseCreation ? nullptr
                        : __real__Z15SafeArrayCreatetjPK14SAFEARRAYBOUND(vt, dims, bounds);
}

HRESULT __wrap__Z16SafeArrayDestroyP9SAFEARRAY(SAFEARRAY* array) {
  // The real call goes first because its result is part of the entry; afterwards the pointer
  // serves only to identify the array.
  const HRESULT result = __real__Z16SafeArrayDestroyP9SAFEARRAY(array);
  destroyed.push_back({array, result});
  return result;
}
}
