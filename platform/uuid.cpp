#include "platform/uuid.h"

#include <systemd/sd-id128.h>

RPC_STATUS UuidCreate(UUID* uuid) {
  sd_id128_t id;
  if (sd_id128_randomize(&id) < 0) {
    *uuid = UUID{};
    return RPC_S_UUID_NO_ADDRESS;
  }
  // sd-id128 keeps the identifier's bytes in the order of its text, as UuidBytes gives them.
  const std::uint8_t* bytes = id.bytes;
  uuid->Data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                std::uint32_t{bytes[2]} << 8 | bytes[3];
  uuid->Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  uuid->Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) {
    uuid->Data4[i] = bytes[8 + i];
  }
  return RPC_S_OK;
}
