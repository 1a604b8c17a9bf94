// Seams on routines the tool's code calls from other libraries: the test executable is linked
// with --wrap for them, so a test can make them fail and see what they were given.
#pragma once

#include <vector>

#include "platform/automation.h"
#include "platform/uuid.h"

struct ArrayDestroyed {
  SAFEARRAY* array;
  HRESULT result;
};

// While set, SafeArrayCreate hands out nothing, as when memory runs out.
void RefuseArrayCreation(bool refuse);
const std::vector<ArrayDestroyed>& ArraysDestroyed();
void ForgetArraysDestroyed();

// While set, UuidCreate fails as with no random source.
void FailUuidCreation(bool fail);

// While set, BlockCrc finds every block damaged, as a faulty checksum computation would.
void FailBlockCheck(bool fail);
