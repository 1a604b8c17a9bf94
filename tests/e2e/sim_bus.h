// A private bus on which vorlane-sim is registered for activation, made with scripts/sim-run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/processes.h"

// The command line that runs what follows it under sim-run with this fleet and state.
std::vector<std::string> SimRunCommand(const std::filesystem::path& fleet,
                                       const std::filesystem::path& state,
                                       const std::string& simulator = VORLANE_SIM);

// `command` on a private bus of its own on which no server is registered.
std::vector<std::string> OnBusWithoutServer(const std::vector<std::string>& command);

// Holds the bus open for its lifetime and makes it this process's system bus meanwhile.
class SimBus {
 public:
  SimBus(const std::filesystem::path& fleet, const std::filesystem::path& state,
         const std::string& simulator = VORLANE_SIM);
  ~SimBus();

  const std::string& Address() const { return address_; }

 private:
  RunningProcess holder_;
  std::string address_;
};
