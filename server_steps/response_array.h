// Arrays the server answers with are outside input: their shape is checked before a byte of
// them is read.
#pragma once

#include <cstdint>

#include "platform/automation.h"

namespace quorvik {

// Locks `array` when it is a one-dimensional array of `elementType`; false (array untouched)
// when it is missing, of another shape or type, or cannot be locked.
bool LockResponseVector(SAFEARRAY* array, VARTYPE elementType);

struct VectorBounds {
  LONG lowerBound;
  std::uint32_t elementCount;
};

// The bounds of a vector that LockResponseVector accepted; false when they cannot be read.
bool ReadVectorBounds(SAFEARRAY* array, VectorBounds& bounds);

}  // namespace quorvik
