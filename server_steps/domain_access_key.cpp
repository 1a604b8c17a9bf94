#include "server_steps/domain_access_key.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "filebytes/file_descriptor.h"
#include "filebytes/hex.h"
#include "run_end/termination.h"
#include "server_steps/key_file_reach.h"
#include "server_steps/key_file_rule.h"

namespace quorvik {

namespace {

constexpr std::size_t kKeyDigits = 2 * wire::kDomainAccessKeyBytes;

// Wipes what it covers when it goes out of scope; explicit_bzero is never optimised away.
class WipeOnExit {
 public:
  WipeOnExit(void* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  ~WipeOnExit() { explicit_bzero(bytes_, size_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* bytes_;
  std::size_t size_;
};

// Ends the run with `reason` and the file's path. The path is fixed when the executable is built
// and holds no control character, so the message stays one line; a path keeps its own case.
[[noreturn]] void RefuseKeyFile(const char* reason, const char* path) {
  const std::string message = std::string(reason) + " (" + path + ")";
  ExitWithMessage(Failure, message.c_str());
}

// Opens without following a link, without blocking on a pipe and without taking a terminal,
// then judges what was opened rather than what the path named a moment before.
int OpenKeyFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    return fd;
  }
  switch (errno) {
    case ELOOP:
      RefuseKeyFile("DOMAIN ACCESS KEY FILE IS NOT A REGULAR FILE", path);
    // Who of the operators may read root's file is the kernel's to decide, by the groups it
    // knows the operator in; the tool asks nothing more of its own.
    case EACCES:
      RefuseKeyFile("DOMAIN ACCESS KEY FILE IS NOT READABLE BY THE OPERATOR", path);
    default:
      RefuseKeyFile("COULD NOT OPEN DOMAIN ACCESS KEY FILE", path);
  }
}

// The operators' group by its id; none when the system knows no group of that name.
std::optional<gid_t> OperatorsGroupId() {
  group entry{};
  group* found = nullptr;
  std::vector<char> text(1024);
  int failed = 0;
  while ((failed = getgrnam_r(kOperatorsGroup, &entry, text.data(), text.size(), &found)) ==
         ERANGE) {
    text.resize(text.size() * 2);
  }
  if (failed != 0 || found == nullptr) {
    return std::nullopt;
  }
  return entry.gr_gid;
}

void CheckKeyFileStatus(int fd, const char* path) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    RefuseKeyFile("DOMAIN ACCESS KEY FILE IS NOT A REGULAR FILE", path);
  }
  const KeyFileHolding holding{status.st_uid, status.st_gid, status.st_mode};
  if (const char* refusal = KeyFileRefusal(holding, geteuid(), OperatorsGroupId())) {
    RefuseKeyFile(refusal, path);
  }
}

// Reads up to `size` bytes; one byte more than a well-formed file holds shows what follows.
std::size_t ReadUpTo(int fd, char* text, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = read(fd, text + filled, size - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

bool ParseKey(const char* text, std::size_t length, wire::DomainAccessKey& key) {
  if (length != kKeyDigits && !(length == kKeyDigits + 1 && text[kKeyDigits] == '\n')) {
    return false;
  }
  return filebytes::DecodeHex({text, kKeyDigits}, key.bytes);
}

}  // namespace

void ReadDomainAccessKey(const char* path, wire::DomainAccessKey& key) {
  const filebytes::FileDescriptor file(OpenKeyFile(path));
  CheckKeyFileStatus(file.get(), path);
  if (const char* refusal = KeyFileReachRefusal(file.get(), path)) {
    RefuseKeyFile(refusal, path);
  }
  char text[kKeyDigits + 2];
  const WipeOnExit wipeText(text, sizeof text);
  const std::size_t length = ReadUpTo(file.get(), text, sizeof text);
  if (!ParseKey(text, length, key)) {
    RefuseKeyFile("DOMAIN ACCESS KEY FILE MALFORMED", path);
  }
}

}  // namespace quorvik
