// A resource layer for tests, holding one resource that can fail at each step of loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources.h"

struct FakeResource {
  bool present = true;
  std::vector<std::uint8_t> bytes = {};
  std::optional<DWORD> reportedSize =
      std::nullopt;  // what SizeofResource answers instead of the bytes' count
  bool loads = true;
  bool locks = true;
};

void SetFakeResource(FakeResource resource);

// The calls made since SetFakeResource, in order: "find <type> <id>", "size", "load", "lock".
const std::vector<std::string>& FakeResourceCalls();
