// A seam on the array routines the tool's code calls (the test executable is linked with
// --wrap for them): it can refuse to make arrays and records what was destroyed.
#pragma once

#include <vector>

#include "platform/automation.h"

struct ArrayDestroyed {
  SAFEARRAY* array;
  HRESULT result;
};

// While set, SafeArrayCreate hands out nothing, as when memory runs out.
void RefuseArrayCreation(bool refuse);
const std::vector<ArrayDestroyed>& ArraysDestroyed();
void ForgetArraysDestroyed();
