#include "tests/e2e/simulator_log.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/test_fleet.h"

namespace {

std::string TextOf(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

LoggedSimulator::LoggedSimulator(const std::filesystem::path& folder,
                                 std::optional<std::uintmax_t> largestFileBytes,
                                 const std::string& simulator)
    : folder_(folder) {
  // The file size limit counts blocks of 512 bytes; an ignored SIGXFSZ stays ignored across
  // exec, so that the write fails instead of ending the process.
  const std::string limit =
      largestFileBytes ? "trap '' XFSZ\nulimit -f " + std::to_string(*largestFileBytes / 512) + "\n"
                       : "";
  // The bus starts the script with no output of its own: the log is the simulator's only trace.
  // A fleet check before the start is no start of the server, and answers whoever asked.
  WriteTextFile(Executable(), "#!/bin/sh\n[ \"$1\" != --check ] || exec '" + simulator +
                                  "' \"$@\"\necho $$ >'" + (folder_ / "vorlane-sim.pid").string() +
                                  "'\n" + limit + "exec '" + simulator + "' \"$@\" 2>>'" +
                                  (folder_ / "vorlane-sim.log").string() + "'\n");
  std::filesystem::permissions(Executable(), std::filesystem::perms::owner_all);
}

std::string LoggedSimulator::Log() const {
  return TextOf(folder_ / "vorlane-sim.log");
}

pid_t LoggedSimulator::Pid() const {
  std::istringstream text(TextOf(folder_ / "vorlane-sim.pid"));
  pid_t pid = -1;
  text >> pid;
  return pid;
}

std::size_t LoggedSimulator::TimesLogged(const std::string& text) const {
  return Occurrences(Log(), text);
}

bool LoggedSimulator::WaitForLog(const std::string& text, std::size_t times) const {
  using namespace std::chrono_literals;
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (Occurrences(Log(), text) < times) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}
