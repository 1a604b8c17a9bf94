// A journal of the test's own: the socket where programs send their journal entries, in a mount
// namespace of the test process, so that the tool's records come to the test and never reach a
// journal of the machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where programs send journal entries.
inline const std::filesystem::path kJournalSocket = "/run/systemd/journal/socket";

// Gives this process, and every process it starts from now on, a mount namespace of its own in
// which the folder of kJournalSocket is an empty folder of its own. Call it while the process
// has one thread. Returns why that could not be done, or an empty text.
std::string MakeJournalFolderOfOurOwn();

// A socket bound at kJournalSocket for its lifetime, receiving what programs send there.
class JournalSocket {
 public:
  JournalSocket();
  ~JournalSocket();
  JournalSocket(const JournalSocket&) = delete;
  JournalSocket& operator=(const JournalSocket&) = delete;

  // Every datagram that has come since the last call, each as its bytes.
  std::vector<std::string> Received();
  // False when no datagram has come within a limit that only stops a hang.
  bool WaitForDatagram() const;

 private:
  int socket_ = -1;
};

// Leaves at kJournalSocket a socket that nothing receives on any more, as a journal that has
// gone away leaves it.
void LeaveDeadJournalSocket();

// A datagram of the journal's native protocol as its "NAME=value" fields: a field is either
// NAME=value up to a line end, or NAME, a line end, the value's length as 64 bits little-endian,
// the value and a line end. Fails the test on anything else.
std::vector<std::string> JournalFieldsOf(const std::string& datagram);
