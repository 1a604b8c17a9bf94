// Whose the domain access key file may be, and who besides its owner may read it. A station
// with one operator keeps the key in that operator's own file, which nobody else may read; a
// station with several keeps it in root's file, which the operators' group may read and nobody
// else. Nobody but the owner may ever write it.
#pragma once

#include <sys/types.h>

#include <optional>

namespace quorvik {

// The file's owner, group and mode bits, as the file system has them.
struct KeyFileHolding {
  uid_t owner;
  gid_t group;
  mode_t mode;
};

// Why a key must not be taken from such a file when `operatorUser` runs the tool, as the final
// message of the run; nullptr when it may. `operatorsGroup` is the id of the operators' group,
// none when the system has no such group.
const char* KeyFileRefusal(const KeyFileHolding& file, uid_t operatorUser,
                           std::optional<gid_t> operatorsGroup);

}  // namespace quorvik
