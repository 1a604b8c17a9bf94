#include "server_steps/key_file_rule.h"

#include <sys/stat.h>

namespace quorvik {

namespace {
constexpr uid_t kRoot = 0;
}

const char* KeyFileRefusal(const KeyFileHolding& file, uid_t operatorUser,
                           std::optional<gid_t> operatorsGroup) {
  if (file.owner != kRoot && file.owner != operatorUser) {
    return "DOMAIN ACCESS KEY FILE IS NOT OWNED BY ROOT OR BY THE OPERATOR";
  }
  if ((file.mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "DOMAIN ACCESS KEY FILE IS WRITABLE BY GROUP OR OTHERS";
  }
  // Only root's file may be shared, and only with the operators: an operator's own file shared
  // with a group stays that operator's to change at will.
  if ((file.mode & S_IROTH) != 0 || ((file.mode & S_IRGRP) != 0 && file.owner != kRoot)) {
    return "DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS";
  }
  if ((file.mode & S_IRGRP) != 0 && file.group != operatorsGroup) {
    return "DOMAIN ACCESS KEY FILE IS OPEN TO A GROUP OTHER THAN THE OPERATORS";
  }
  return nullptr;
}

}  // namespace quorvik
