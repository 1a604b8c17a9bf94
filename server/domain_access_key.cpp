#include "server/domain_access_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/termination.h"
#include "platform/file_descriptor.h"

namespace {

constexpr std::size_t kKeyDigits = 2 * kDomainAccessKeySize;
constexpr mode_t kGroupOrOthersAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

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

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  return -1;
}

// Opens without following a link, without blocking on a pipe and without taking a terminal,
// then judges what was opened rather than what the path named a moment before.
int OpenKeyFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    ExitWithMessage(Failure, errno == ELOOP ? "DOMAIN ACCESS KEY FILE IS NOT A REGULAR FILE"
                                            : "COULD NOT OPEN DOMAIN ACCESS KEY FILE");
  }
  return fd;
}

void CheckKeyFileStatus(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ExitWithMessage(Failure, "DOMAIN ACCESS KEY FILE IS NOT A REGULAR FILE");
  }
  if ((status.st_mode & kGroupOrOthersAccess) != 0) {
    ExitWithMessage(Failure, "DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS");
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

bool ParseKey(const char* text, std::size_t length, DomainAccessKey& key) {
  if (length != kKeyDigits && !(length == kKeyDigits + 1 && text[kKeyDigits] == '\n')) {
    return false;
  }
  for (std::size_t i = 0; i < kDomainAccessKeySize; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    key.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

DomainAccessKey::~DomainAccessKey() {
  explicit_bzero(bytes, sizeof bytes);
}

void ReadDomainAccessKey(const char* path, DomainAccessKey& key) {
  const FileDescriptor file(OpenKeyFile(path));
  CheckKeyFileStatus(file.get());
  char text[kKeyDigits + 2];
  const WipeOnExit wipeText(text, sizeof text);
  const std::size_t length = ReadUpTo(file.get(), text, sizeof text);
  if (!ParseKey(text, length, key)) {
    ExitWithMessage(Failure, "DOMAIN ACCESS KEY FILE MALFORMED");
  }
}
