// A programming server whose every answer comes from the fuzz input: result codes, arrays of
// any element type, shape and bounds the platform can make, and names of any characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "server_steps/server_interfaces.h"
#include "tests/fuzz/fuzz_input.h"

struct ArrayAnswer {
  HRESULT result;
  SAFEARRAY* array;  // nullptr for none
  std::size_t dataBytes;
};

// Laid out in the input as: the result (4 bytes); a shape byte (bit 0 no array, bit 1 a second
// dimension, bit 2 another element type, bit 3 another lower bound), each set bit's value in
// that order (the second dimension's element count in 1 byte, taken modulo 4; an index into the
// element types in 1; the lower bound in 4); the element count of the first dimension (2 bytes,
// taken modulo `largestCount` + 1); then the array's data, as far as the input reaches. `usualType`
// is the element type the tool expects.
ArrayAnswer TakeArrayAnswer(FuzzInput& input, VARTYPE usualType, std::uint16_t largestCount);

// Answers detection with the answer it is given, which the caller takes from the input first
// so that it can type a serial number the answer holds. Takes every other answer from the input
// when it is asked: the identity list as an array answer (of at most 200 elements), each name as
// its result (4 bytes) and its name (a length byte, 255 for no name, then that many characters of 2
// bytes). The steps never reach its other operations.
class FuzzedServer final : public quorvik::IServer {
 public:
  FuzzedServer(FuzzInput& input, ArrayAnswer detection) : input_(input), detection_(detection) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT GetIdentities(std::uint16_t, std::uint16_t, std::int32_t, std::int32_t, std::int32_t,
                        SAFEARRAY** identities) override;
  HRESULT GetAccessLevelName(std::uint16_t, BSTR* name) override;
  HRESULT GetIdentityName(std::uint16_t, std::uint16_t, BSTR* name) override;
  HRESULT DetectDevices(SAFEARRAY** devices) override;
  HRESULT OpenDevice(quorvik::DeviceLocator, quorvik::IDeviceInterface** device) override;
  HRESULT GetVersion(std::uint16_t* major, std::uint16_t* minor) override;
  HRESULT GetPatchVersion(std::uint16_t* patch) override;

 private:
  HRESULT TakeName(BSTR* name);

  FuzzInput& input_;
  ArrayAnswer detection_;
};

// Runs a server step with COM initialised, as the run has it when the step begins, and with
// standard input fed from `typed`; the step's output is dropped. A step that returns must have
// released every array and name the server gave it; after one that ended the run, they are
// released here. The executable is linked with --wrap for SafeArrayDestroy and SysFreeString
// (quorvik_fuzzed_server does it) so that their releases are seen.
void RunServerStep(const std::function<void()>& step, std::string_view typed = "");
