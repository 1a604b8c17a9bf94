// The credential that opens code programming on devices of the keyed access domain, as the
// tool sends it and a server compares it.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>

namespace wire {

inline constexpr std::size_t kDomainAccessKeyBytes = 8;

// Wiped when it goes out of scope, whichever way the scope is left; never copied, so that the
// key is in memory only where it is held.
struct DomainAccessKey {
  std::uint8_t bytes[kDomainAccessKeyBytes];

  DomainAccessKey() = default;
  DomainAccessKey(const DomainAccessKey&) = delete;
  DomainAccessKey& operator=(const DomainAccessKey&) = delete;
  // explicit_bzero is never optimised away.
  ~DomainAccessKey() { explicit_bzero(bytes, sizeof bytes); }
};

}  // namespace wire
