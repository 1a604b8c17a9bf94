// The detection answer through the listing of devices and the operator's choice. The input
// holds the detection answer (TakeArrayAnswer), then what is typed: a byte below 128 types the
// serial number of the record it picks, when the answer holds whole records; any other byte
// types that many (up to 31) bytes of the input as they are. The server takes the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filebytes/little_endian.h"
#include "server_steps/device_selection.h"
#include "tests/fuzz/fuzzed_server.h"

using namespace quorvik;

namespace {

constexpr std::size_t kSerialNumberOffset = 88;
constexpr std::uint8_t kTypesRawBytes = 128;
constexpr std::size_t kLongestTyping = 32;

std::string TakeTyping(FuzzInput& input, const ArrayAnswer& detection) {
  const auto choice = input.Take<std::uint8_t>();
  if (choice >= kTypesRawBytes) {
    const std::span<const std::uint8_t> typed = input.TakeBytes(choice % kLongestTyping);
    return {typed.begin(), typed.end()};
  }
  const std::size_t records = detection.dataBytes / wire::kDeviceRecordSize;
  if (records == 0) {
    return "";
  }
  const auto* record = static_cast<const std::uint8_t*>(detection.array->pvData) +
                       choice % records * wire::kDeviceRecordSize;
  const auto serialNumber =
      static_cast<std::int32_t>(filebytes::ReadLittleEndian32(record + kSerialNumberOffset));
  return std::to_string(serialNumber) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input({data, size});
  const ArrayAnswer detection = TakeArrayAnswer(input, VT_UI1, UINT16_MAX);
  const std::string typed = TakeTyping(input, detection);
  FuzzedServer server(input, detection);
  RunServerStep([&] { SelectDevice(&server); }, typed);
  return 0;
}
