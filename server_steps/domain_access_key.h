// The credential that opens code programming on devices of the keyed access domain. It is a
// setting of the installation, never part of the source: each executable is built with the path
// of the file that holds it, and the tool reads it only at the moment it is needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/domain_access_key.h"

namespace quorvik {

// Fixed per executable when it is built: where the key is, and the name of the group whose
// members may read it in a file that root owns.
extern const char kDomainAccessKeyFile[];
extern const char kOperatorsGroup[];

// Fills `key` from the file at `path`: a regular file that the key file rule accepts (see
// key_file_rule.h) and the operator running the tool can read, holding exactly 16 hexadecimal
// digits and at most one line end. Ends the run otherwise, with a message that says why and
// names `path`.
void ReadDomainAccessKey(const char* path, wire::DomainAccessKey& key);

}  // namespace quorvik
