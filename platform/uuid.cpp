#include "platform/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

RPC_STATUS UuidCreate(UUID* uuid) {
  auto* bytes = reinterpret_cast<unsigned char*>(uuid);
  std::size_t filled = 0;
  while (filled < sizeof(UUID)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(UUID) - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return RPC_S_UUID_NO_ADDRESS;
    }
    filled += static_cast<std::size_t>(got);
  }
  uuid->Data3 = static_cast<std::uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);
  uuid->Data4[0] = static_cast<std::uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);
  return RPC_S_OK;
}
