/*
 * Settles which identity a run uses on a device. For the keyed access domain it returns at once;
 * otherwise it fetches the server's identity list, checks its shape, prints a line per entry and
 * picks one with sufficient access. The choice goes into the run record and its id is returned. A
 * malformed list, or one with no suitable entry, ends the run with a failure message.
 */
#include <cstdint>

#include "console/console.h"
#include "run_end/run_record.h"
#include "run_end/termination.h"
#include "server_steps/access_identity.h"
#include "server_steps/response_array.h"

namespace quorvik {

namespace {

constexpr std::uint16_t kSufficientAccess = 0;
constexpr std::size_t kElementsPerEntry = 3;

// The identity list shares its failure message with the detection response.
[[noreturn]] void IdentityListInvalid() {
  ExitWithMessage(Failure, "DEVICE DETECT RESPONSE INVALID");
}

// The identity list, checked and locked; its elements are addressed from index 0.
SAFEARRAY* GetIdentities(IServer* server, const DeviceRecord& device) {
  SAFEARRAY* identities = nullptr;
  CheckServerCall(
      server->GetIdentities(device.accessDomain(), device.accessSubdomain(), 0, 0, 1, &identities),
      "GetIdentities");
  if (!LockResponseVector(identities, VT_I2)) {
    IdentityListInvalid();
  }
  return identities;
}

std::size_t EntryCount(SAFEARRAY* identities) {
  VectorBounds bounds{};
  // The remainder check keeps EntryAt inside the array: 6 elements make 2 entries, 7 are refused.
  // An empty list passes as 0 entries and ends in the caller's "no identity" exit.
  if (!ReadVectorBounds(identities, bounds) || bounds.lowerBound != 0 ||
      bounds.elementCount % kElementsPerEntry != 0) {
    IdentityListInvalid();
  }
  return bounds.elementCount / kElementsPerEntry;
}

// Needs the array still locked and an index below EntryCount; index 1 reads elements 3, 4 and 5.
// The casts turn the signed elements into unsigned numbers, so -1 reads as 65535.
IdentityEntry EntryAt(SAFEARRAY* identities, std::size_t index) {
  const auto* elements = static_cast<const std::int16_t*>(identities->pvData);
  const std::int16_t* entry = elements + index * kElementsPerEntry;
  return {static_cast<std::uint16_t>(entry[0]), static_cast<std::uint16_t>(entry[1]),
          static_cast<std::uint16_t>(entry[2])};
}

void WriteIdentity(IServer* server, const IdentityEntry& entry) {
  BSTR identityName = nullptr;
  CheckServerCall(server->GetIdentityName(entry.identityGroup, entry.identityId, &identityName),
                  "GetIdentityName");
  BSTR accessLevelName = nullptr;
  CheckServerCall(server->GetAccessLevelName(entry.accessLevel, &accessLevelName),
                  "GetAccessLevelName");
  WriteWideText(u"Access as %s : %s\n", identityName, accessLevelName);
  SysFreeString(accessLevelName);
  SysFreeString(identityName);
}

}  // namespace

std::uint16_t SelectAccessIdentity(IServer* server, const DeviceRecord& device) {
  if (device.accessDomain() == wire::kKeyedAccessDomain) {
    ThisRunRecord().keyedDomain = wire::kKeyedAccessDomain;
    return 0;
  }
  SAFEARRAY* identities = GetIdentities(server, device);
  const std::size_t entryCount = EntryCount(identities);
  bool found = false;
  IdentityEntry chosen{};
  for (std::size_t i = 0; i < entryCount; ++i) {
    const IdentityEntry entry = EntryAt(identities, i);
    WriteIdentity(server, entry);
    // Identity 0 wins over any other with sufficient access; otherwise the first one does.
    if (entry.accessLevel == kSufficientAccess) {
      // With sufficient ids 5, 0, 7 in that order, 5 is taken as the first, 0 replaces it, and 7
      // is passed over because found is already set.
      if (entry.identityId == 0 || !found) {
        chosen = entry;
      }
      found = true;
    }
  }
  if (!found) {
    ExitWithMessage(Failure, "NO IDENTITY WITH SUFFICIENT ACCESS FOUND");
  }
  // The chosen entry is a copy, so it outlives the array. The unlock comes first because
  // SafeArrayDestroy refuses a locked array.
  SafeArrayUnlock(identities);
  SafeArrayDestroy(identities);
  ThisRunRecord().identity = ChosenIdentity{chosen.identityGroup, chosen.identityId};
  return chosen.identityId;
}

}  // namespace quorvik
