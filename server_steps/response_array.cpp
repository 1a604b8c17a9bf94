#include "server_steps/response_array.h"

namespace quorvik {

bool LockResponseVector(SAFEARRAY* array, VARTYPE elementType) {
  VARTYPE actualType = VT_EMPTY;
  return array != nullptr && SUCCEEDED(SafeArrayGetVartype(array, &actualType)) &&
         actualType == elementType && array->cDims == 1 && SafeArrayLock(array) == S_OK;
}

bool ReadVectorBounds(SAFEARRAY* array, VectorBounds& bounds) {
  LONG upperBound = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &bounds.lowerBound)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upperBound))) {
    return false;
  }
  // Counted modulo 2^32, as the bounds are kept: an empty vector has its upper bound one below
  // its lower bound.
  bounds.elementCount =
      static_cast<std::uint32_t>(upperBound) - static_cast<std::uint32_t>(bounds.lowerBound) + 1u;
  return true;
}

}  // namespace quorvik
