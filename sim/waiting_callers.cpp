#include "sim/waiting_callers.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>

#include "wire/bus_names.h"

namespace vorlane_sim {

namespace {

// The bus hands over the calls it held with the name; later ones come within this of each other.
constexpr std::uint64_t kQuietMicroseconds = 200'000;
// A stream of calls keeps a server that cannot serve no longer than this.
constexpr std::chrono::seconds kLongest{2};

// Every call is answered here, the bus's Peer methods too: the bus library would answer Ping
// itself, and a caller would take the server for a running one.
int RefuseCall(sd_bus_message* message, void*, sd_bus_error*) {
  std::uint8_t type = 0;
  if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) {
    return 0;
  }
  sd_bus_reply_method_errorf(message, wire::kNotStartedError,
                             "the programming server could not start; its log says why");
  return 1;
}

sd_bus* OpenBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (address.empty()) {
    return sd_bus_open_system(&bus) < 0 ? nullptr : bus;
  }
  if (sd_bus_new(&bus) < 0) {
    return nullptr;
  }
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace

void AnswerWaitingCallers(const std::string& address) noexcept {
  sd_bus* bus = OpenBus(address);
  if (bus == nullptr) {
    return;
  }
  if (sd_bus_add_filter(bus, nullptr, RefuseCall, nullptr) >= 0 &&
      sd_bus_request_name(bus, wire::kBusName, 0) >= 0) {
    const auto end = std::chrono::steady_clock::now() + kLongest;
    while (std::chrono::steady_clock::now() < end) {
      const int processed = sd_bus_process(bus, nullptr);
      if (processed < 0 || (processed == 0 && sd_bus_wait(bus, kQuietMicroseconds) <= 0)) {
        break;
      }
    }
  }
  sd_bus_flush_close_unref(bus);
}

}  // namespace vorlane_sim
