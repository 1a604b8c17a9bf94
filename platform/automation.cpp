/*
 * Creates and frees arrays that carry their own element type and bounds, and wide strings that
 * carry their own length. An array is a header with its bounds plus a separate zeroed data block,
 * and its lock count decides whether SafeArrayDestroy may free it. A string is one block with a
 * byte count in front of the characters; an array of strings frees them through SysFreeString.
 */
#include "platform/automation.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// 0 marks a type the arrays cannot hold, which SafeArrayCreate turns into nullptr.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    default:
      return 0;
  }
}

// Number of elements over all dimensions, or false when the product does not fit.
bool CountElements(UINT dims, const SAFEARRAYBOUND* bounds, ULONG elementSize, std::size_t* bytes) {
  // Starting from the element size makes the result a byte count: 4-byte elements in dimensions of
  // 10 and 20 go 4, 40, 800.
  std::size_t total = elementSize;
  for (UINT dim = 0; dim < dims; ++dim) {
    // Dividing first finds an overflow before it happens; the zero test keeps an empty dimension
    // from dividing by zero.
    if (bounds[dim].cElements != 0 &&
        total > std::numeric_limits<std::size_t>::max() / bounds[dim].cElements) {
      return false;
    }
    total *= bounds[dim].cElements;
  }
  *bytes = total;
  return true;
}

std::size_t DataBytes(const SAFEARRAY* array) {
  std::size_t bytes = 0;
  // The result can be ignored: SafeArrayCreate refused bounds that overflow.
  CountElements(array->cDims, array->rgsabound, array->cbElements, &bytes);
  return bytes;
}

HRESULT CheckDimension(SAFEARRAY* array, UINT dim, void* out) {
  if (array == nullptr || out == nullptr) {
    return E_INVALIDARG;
  }
  if (dim < 1 || dim > array->cDims) {
    return DISP_E_BADINDEX;
  }
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const ULONG elementSize = ElementSize(vt);
  std::size_t bytes = 0;
  // cDims has 16 bits, hence the limit, and `bounds` is tested before CountElements reads it.
  if (elementSize == 0 || dims == 0 || dims > std::numeric_limits<USHORT>::max() ||
      bounds == nullptr || !CountElements(dims, bounds, elementSize, &bytes)) {
    return nullptr;
  }
  // The struct declares one bound, so the size is taken from where the bounds begin plus one entry
  // per dimension.
  const std::size_t headerBytes = offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, headerBytes));
  if (array == nullptr) {
    return nullptr;
  }
  // An array with no elements keeps a null pvData and is still valid.
  if (bytes > 0) {
    array->pvData = std::calloc(1, bytes);
    if (array->pvData == nullptr) {
      std::free(array);
      return nullptr;
    }
  }
  array->cDims = static_cast<USHORT>(dims);
  array->cbElements = elementSize;
  array->vt = vt;
  std::memcpy(array->rgsabound, bounds, dims * sizeof(SAFEARRAYBOUND));
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  const SAFEARRAYBOUND bound = {elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (array == nullptr || vt == nullptr) {
    return E_INVALIDARG;
  }
  *vt = array->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound) {
  const HRESULT result = CheckDimension(array, dim, lowerBound);
  if (SUCCEEDED(result)) {
    *lowerBound = array->rgsabound[dim - 1].lLbound;
  }
  return result;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound) {
  const HRESULT result = CheckDimension(array, dim, upperBound);
  if (SUCCEEDED(result)) {
    // Lower bound 1 with 5 elements gives 5; lower bound 0 with none gives -1.
    const SAFEARRAYBOUND& bound = array->rgsabound[dim - 1];
    // Wraps as the platform's does: an empty dimension has its upper bound below its lower one.
    *upperBound =
        static_cast<LONG>(static_cast<std::uint32_t>(bound.lLbound) + bound.cElements - 1u);
  }
  return result;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  if (array->cLocks == std::numeric_limits<ULONG>::max()) {
    return E_UNEXPECTED;
  }
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  if (array->cLocks == 0) {
    return E_UNEXPECTED;
  }
  --array->cLocks;
  return S_OK;
}

// Takes a lock that SafeArrayUnaccessData must give back. A null `data` is refused before locking,
// so that failure leaves no lock behind.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (data == nullptr) {
    return E_INVALIDARG;
  }
  const HRESULT result = SafeArrayLock(array);
  *data = SUCCEEDED(result) ? array->pvData : nullptr;
  return result;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  return SafeArrayUnlock(array);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) {
    return S_OK;
  }
  if (array->cLocks > 0) {
    return DISP_E_ARRAYISLOCKED;
  }
  // The strings are separate allocations, so they go before the block that points at them; entries
  // never filled in are null and are skipped.
  if (array->vt == VT_BSTR && array->pvData != nullptr) {
    auto* strings = static_cast<BSTR*>(array->pvData);
    for (std::size_t i = 0; i < DataBytes(array) / sizeof(BSTR); ++i) {
      SysFreeString(strings[i]);
    }
  }
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

namespace {

using ByteCount = std::uint32_t;

std::size_t TextLength(const OLECHAR* text) {
  std::size_t length = 0;
  while (text[length] != 0) {
    ++length;
  }
  return length;
}

// Steps back in bytes, not characters, to the count, which is also the start of the allocation.
// `text` must not be null.
ByteCount* Prefix(BSTR text) {
  return reinterpret_cast<ByteCount*>(reinterpret_cast<char*>(text) - sizeof(ByteCount));
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) {
    return nullptr;
  }
  const std::size_t length = TextLength(text);
  // Keeps the cast to UINT below from cutting the length short.
  if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) {
    return nullptr;
  }
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  if (bytes > std::numeric_limits<ByteCount>::max()) {
    return nullptr;
  }
  // Three characters take 4 + 6 + 2 = 12 bytes: count, text and closing zero, which the count
  // leaves out.
  auto* block = static_cast<char*>(std::malloc(sizeof(ByteCount) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) {
    return nullptr;
  }
  const ByteCount byteCount = static_cast<ByteCount>(bytes);
  std::memcpy(block, &byteCount, sizeof byteCount);
  auto* characters = reinterpret_cast<BSTR>(block + sizeof(ByteCount));
  if (text != nullptr) {
    std::memcpy(characters, text, bytes);
  } else {
    std::memset(characters, 0, bytes);
  }
  characters[length] = 0;
  return characters;
}

// Reads the stored count, so zeros inside the text are counted: 6 bytes give 3.
UINT SysStringLen(BSTR text) {
  return text == nullptr ? 0 : *Prefix(text) / static_cast<UINT>(sizeof(OLECHAR));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) {
    std::free(Prefix(text));
  }
}
