/*
 * Covers the journal's folder with an empty tmpfs inside a private mount namespace, then binds a
 * datagram socket there to collect what programs send. MakeJournalFolderOfOurOwn has to succeed
 * before a socket is bound, since binding first unlinks whatever stands at the path, and without
 * the private folder that is the machine's own socket. Received hands out raw datagrams, which
 * JournalFieldsOf splits into fields.
 */
#include "tests/e2e/journal_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::string Failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool WriteProcFile(const std::string& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // Flushing makes the write happen now, so that a refusal by the kernel shows in the stream's
  // state returned below.
  out.flush();
  return static_cast<bool>(out);
}

// Without the right to mount, a user namespace of its own gives it, with this user as its root.
std::string EnterMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) {
    return "";
  }
  // Read before unshare: inside a new user namespace with no mapping yet, both calls would return
  // the overflow id.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return Failed("no mount namespace, nor a user namespace to make one in");
  }
  // The order matters: without privileges the kernel accepts a gid_map only after setgroups is
  // denied. For uid 1000 the map reads "0 1000 1", one id with root inside standing for 1000
  // outside.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return "a user namespace whose users cannot be mapped";
  }
  return "";
}

sockaddr_un JournalAddress() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kJournalSocket.c_str(), sizeof address.sun_path - 1);
  return address;
}

int BoundJournalSocket() {
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    throw std::runtime_error(Failed("no socket"));
  }
  // bind fails with EADDRINUSE when the path exists, even if the socket that made it is long
  // closed.
  unlink(kJournalSocket.c_str());
  const sockaddr_un address = JournalAddress();
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    throw std::runtime_error(Failed("cannot bind " + kJournalSocket.string()));
  }
  return socket;
}

}  // namespace

std::string MakeJournalFolderOfOurOwn() {
  if (std::string refused = EnterMountNamespace(); !refused.empty()) {
    return refused;
  }
  // A new namespace may inherit shared mounts, and a tmpfs mounted under one would then appear
  // outside too.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed("cannot keep the namespace's mounts to itself");
  }
  // The deepest folder that exists is covered, so that nothing of the machine's is changed.
  for (std::filesystem::path folder = kJournalSocket.parent_path(); folder != "/";
       folder = folder.parent_path()) {
    // If /run exists but /run/systemd does not, the tmpfs goes over /run and the missing folders
    // are made inside it. The walk stops before "/", which is never covered.
    if (std::filesystem::is_directory(folder)) {
      if (mount("quorvik-journal-test", folder.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return Failed("cannot mount a folder over " + folder.string());
      }
      std::error_code error;
      std::filesystem::create_directories(kJournalSocket.parent_path(), error);
      return error ? "cannot make " + kJournalSocket.parent_path().string() : "";
    }
  }
  return "no folder to cover on the way to " + kJournalSocket.string();
}

JournalSocket::JournalSocket() : socket_(BoundJournalSocket()) {}

JournalSocket::~JournalSocket() {
  close(socket_);
  unlink(kJournalSocket.c_str());
}

std::vector<std::string> JournalSocket::Received() {
  std::vector<std::string> datagrams;
  std::string buffer(1 << 20, '\0');
  // MSG_DONTWAIT turns an empty queue into -1, which ends the loop instead of blocking. A datagram
  // of zero bytes gives 0 and is kept as an empty string.
  for (ssize_t got; (got = recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;) {
    datagrams.emplace_back(buffer.data(), static_cast<std::size_t>(got));
  }
  return datagrams;
}

bool JournalSocket::WaitForDatagram() const {
  constexpr int kHangLimitMilliseconds = 30'000;
  pollfd waiting{socket_, POLLIN, 0};
  // The datagram stays queued for Received. A timeout gives 0 and an error -1, so both count as
  // false.
  return poll(&waiting, 1, kHangLimitMilliseconds) == 1;
}

void LeaveDeadJournalSocket() {
  // Closing does not remove the socket's file, so a sender finds the path but is refused a
  // connection.
  close(BoundJournalSocket());
}

std::vector<std::string> JournalFieldsOf(const std::string& datagram) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < datagram.size()) {
    // Whichever comes first decides the form: "=" means a value on the same line, a line end means
    // a length follows.
    const std::size_t end = datagram.find_first_of("=\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a field without its end at byte " << at;
      break;
    }
    const std::string name = datagram.substr(at, end - at);
    if (datagram[end] == '=') {
      const std::size_t lineEnd = datagram.find('\n', end);
      if (lineEnd == std::string::npos) {
        ADD_FAILURE() << "field " << name << " without its line end";
        break;
      }
      fields.push_back(datagram.substr(at, lineEnd - at));
      at = lineEnd + 1;
      continue;
    }
    std::uint64_t length = 0;
    if (datagram.size() - end - 1 < sizeof length) {
      ADD_FAILURE() << "field " << name << " without its length";
      break;
    }
    for (std::size_t byte = 0; byte < sizeof length; ++byte) {
      // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
      // higher bits.
      length |= std::uint64_t{static_cast<unsigned char>(datagram[end + 1 + byte])} << (8 * byte);
    }
    const std::size_t value = end + 1 + sizeof length;
    if (datagram.size() - value < length + 1 || datagram[value + length] != '\n') {
      ADD_FAILURE() << "field " << name << " shorter than its length " << length;
      break;
    }
    // For "MESSAGE", a line end, length 3, "a\nb" and a line end, end is 7 and value 16; the field
    // becomes "MESSAGE=a\nb" and the next one starts at 20.
    fields.push_back(name + "=" + datagram.substr(value, length));
    at = value + length + 1;
  }
  return fields;
}
