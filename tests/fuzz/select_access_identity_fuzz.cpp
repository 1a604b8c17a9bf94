// The identity list and the names of its identities and access levels through the choice of an
// identity. The input holds the device's access domain and subdomain (2 bytes each, as the
// record holds them), then the server's answers in the order it is asked.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server_steps/access_identity.h"
#include "tests/fuzz/fuzzed_server.h"

using namespace quorvik;

namespace {

constexpr std::size_t kAccessDomainOffset = 92;  // the subdomain follows it

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input({data, size});
  DeviceRecord device{};
  const std::span<const std::uint8_t> domains = input.TakeBytes(4);
  std::memcpy(device.bytes + kAccessDomainOffset, domains.data(), domains.size());
  FuzzedServer server(input, {E_NOTIMPL, nullptr, 0});
  RunServerStep([&] { SelectAccessIdentity(&server, device); });
  return 0;
}
