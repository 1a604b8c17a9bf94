// vorlane-sim behind a small script that keeps what the simulator logs and the process id of its
// last start, for tests that read the log or end the simulator themselves.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class LoggedSimulator {
 public:
  // The script, the log and the process id live in `folder`. With `largestFileBytes`, a write
  // beyond that size fails in the simulator (EFBIG), as on a full disk.
  explicit LoggedSimulator(const std::filesystem::path& folder,
                           std::optional<std::uintmax_t> largestFileBytes = std::nullopt,
                           const std::string& simulator = VORLANE_SIM);

  // What sim-run and SimBus are given as the simulator.
  std::string Executable() const { return (folder_ / "vorlane-sim").string(); }
  std::string Log() const;
  // -1 while it has never been started.
  pid_t Pid() const;
  // How many times `text` appears in the log so far.
  std::size_t TimesLogged(const std::string& text) const;
  // False when `text` has not appeared `times` times within a limit that only stops a hang.
  bool WaitForLog(const std::string& text, std::size_t times = 1) const;

 private:
  std::filesystem::path folder_;
};
