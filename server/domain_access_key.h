// The credential that opens code programming on devices of the keyed access domain. It is a
// setting of the installation, never part of the source: each executable is built with the path
// of the file that holds it, and the tool reads it only at the moment it is needed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kDomainAccessKeySize = 8;

// Fixed per executable when it is built.
extern const char kDomainAccessKeyFile[];

// Wiped when it goes out of scope, whichever way the scope is left; never copied.
struct DomainAccessKey {
  std::uint8_t bytes[kDomainAccessKeySize];

  DomainAccessKey() = default;
  DomainAccessKey(const DomainAccessKey&) = delete;
  DomainAccessKey& operator=(const DomainAccessKey&) = delete;
  ~DomainAccessKey();
};

// Fills `key` from the file at `path`: a regular file that neither group nor others may read or
// write, holding exactly 16 hexadecimal digits and at most one line end. Ends the run with its
// own message otherwise.
void ReadDomainAccessKey(const char* path, DomainAccessKey& key);
