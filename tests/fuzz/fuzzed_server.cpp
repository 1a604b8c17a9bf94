#include "tests/fuzz/fuzzed_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

// Every element type the platform's arrays hold, and one they do not.
constexpr VARTYPE kElementTypes[] = {VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4,   VT_UI4,
                                     VT_R4,  VT_R8, VT_I8, VT_UI8, VT_BSTR, VT_EMPTY};

constexpr std::uint8_t kNoArray = 1;
constexpr std::uint8_t kSecondDimension = 2;
constexpr std::uint8_t kOtherElementType = 4;
constexpr std::uint8_t kOtherLowerBound = 8;
constexpr std::uint8_t kNoName = 255;
// A second dimension multiplies the array's size; whether it is there matters, not how long.
constexpr std::uint8_t kLargestSecondDimension = 3;
// Every identity costs two name calls; a list of thousands tells no more than one of dozens.
constexpr std::uint16_t kLargestIdentityList = 200;

// What the server's answers have handed out and the step has not released.
std::set<SAFEARRAY*> arraysHeld;
std::set<BSTR> namesHeld;

}  // namespace

// The linker sends the step's calls of SafeArrayDestroy and SysFreeString here, and these
// __real_ names to the routines themselves.
extern "C" {
HRESULT __real__Z16SafeArrayDestroyP9SAFEARRAY(SAFEARRAY* array);
void __real__Z13SysFreeStringPDs(BSTR text);

HRESULT __wrap__Z16SafeArrayDestroyP9SAFEARRAY(SAFEARRAY* array) {
  const HRESULT result = __real__Z16SafeArrayDestroyP9SAFEARRAY(array);
  if (SUCCEEDED(result)) {
    arraysHeld.erase(array);
  }
  return result;
}

void __wrap__Z13SysFreeStringPDs(BSTR text) {
  namesHeld.erase(text);
  __real__Z13SysFreeStringPDs(text);
}
}

namespace {

// A run that ends keeps what it holds until the process ends, as the tool does by design; the
// fuzzer's process goes on to the next input, so it is released here.
void ReleaseWhatTheRunHeld() {
  for (SAFEARRAY* array : std::exchange(arraysHeld, {})) {
    while (SUCCEEDED(SafeArrayUnlock(array))) {
    }
    __real__Z16SafeArrayDestroyP9SAFEARRAY(array);
  }
  for (BSTR name : std::exchange(namesHeld, {})) {
    __real__Z13SysFreeStringPDs(name);
  }
}

}  // namespace

ArrayAnswer TakeArrayAnswer(FuzzInput& input, VARTYPE usualType, std::uint16_t largestCount) {
  const auto result = input.Take<HRESULT>();
  const auto shape = input.Take<std::uint8_t>();
  SAFEARRAYBOUND bounds[2] = {{0, 0}, {1, 0}};
  if ((shape & kSecondDimension) != 0) {
    bounds[1].cElements = input.Take<std::uint8_t>() % (kLargestSecondDimension + 1);
  }
  VARTYPE type = usualType;
  if ((shape & kOtherElementType) != 0) {
    type = kElementTypes[input.Take<std::uint8_t>() % std::size(kElementTypes)];
  }
  if ((shape & kOtherLowerBound) != 0) {
    bounds[0].lLbound = input.Take<LONG>();
  }
  bounds[0].cElements = input.Take<std::uint16_t>() % (ULONG{largestCount} + 1);
  if ((shape & kNoArray) != 0) {
    return {result, nullptr, 0};
  }
  SAFEARRAY* array = SafeArrayCreate(type, (shape & kSecondDimension) != 0 ? 2 : 1, bounds);
  if (array == nullptr) {
    return {result, nullptr, 0};
  }
  arraysHeld.insert(array);
  const std::size_t dataBytes =
      std::size_t{bounds[0].cElements} * bounds[1].cElements * array->cbElements;
  // An array of strings keeps its null ones: bytes from the input are no strings.
  if (type != VT_BSTR) {
    const std::span<const std::uint8_t> data = input.TakeBytes(dataBytes);
    if (!data.empty()) {
      std::memcpy(array->pvData, data.data(), data.size());
    }
  }
  return {result, array, dataBytes};
}

HRESULT FuzzedServer::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IServer || iid == IID_IUnknown) {
    *object = static_cast<IServer*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FuzzedServer::GetIdentities(std::uint16_t, std::uint16_t, std::int32_t, std::int32_t,
                                    std::int32_t, SAFEARRAY** identities) {
  const ArrayAnswer answer = TakeArrayAnswer(input_, VT_I2, kLargestIdentityList);
  *identities = answer.array;
  return answer.result;
}

HRESULT FuzzedServer::GetAccessLevelName(std::uint16_t, BSTR* name) {
  return TakeName(name);
}

HRESULT FuzzedServer::GetIdentityName(std::uint16_t, std::uint16_t, BSTR* name) {
  return TakeName(name);
}

HRESULT FuzzedServer::DetectDevices(SAFEARRAY** devices) {
  *devices = detection_.array;
  return detection_.result;
}

HRESULT FuzzedServer::OpenDevice(DeviceLocator, IDeviceInterface** device) {
  *device = nullptr;
  return E_NOTIMPL;
}

HRESULT FuzzedServer::GetVersion(std::uint16_t*, std::uint16_t*) {
  return E_NOTIMPL;
}

HRESULT FuzzedServer::GetPatchVersion(std::uint16_t*) {
  return E_NOTIMPL;
}

HRESULT FuzzedServer::TakeName(BSTR* name) {
  const auto result = input_.Take<HRESULT>();
  const auto length = input_.Take<std::uint8_t>();
  *name = nullptr;
  if (length != kNoName) {
    std::vector<OLECHAR> characters(length);
    for (OLECHAR& character : characters) {
      character = input_.Take<OLECHAR>();
    }
    *name = SysAllocStringLen(characters.data(), length);
    namesHeld.insert(*name);
  }
  return result;
}

void RunServerStep(const std::function<void()>& step, std::string_view typed) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A step that ends the run has uninitialised COM on its way out.
  if (!RunUntilEnd(step, typed).ended) {
    CoUninitialize();
    if (!arraysHeld.empty() || !namesHeld.empty()) {
      std::fprintf(stderr, "The step returned still holding %zu arrays and %zu names\n",
                   arraysHeld.size(), namesHeld.size());
      std::abort();
    }
  }
  ReleaseWhatTheRunHeld();
}
