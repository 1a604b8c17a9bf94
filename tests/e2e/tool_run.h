// Runs a built quorvik under sim-run the way an operator with no terminal would: in a session
// of its own, so that its final key wait ends at once, with the serial number on its input.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/support/lines.h"

ProcessResult RunToolUnderSim(const std::string& tool, const std::filesystem::path& fleet,
                              const std::filesystem::path& state, const std::string& input,
                              const std::string& simulator = VORLANE_SIM,
                              const ProcessOptions& options = {});

// "Code flash program ... complete (S.SSSsecs)" with any figure of three decimals.
bool IsTimedFlashLine(const std::string& line);

// `text` with every flash figure "complete (S.SSSsecs)" written "complete (#secs)", so that a
// whole transcript can be compared.
std::string WithFlashTimeHidden(const std::string& text);

// The device lines that a fresh simulator of SmallFleet() over the device state in `state`
// shows: what the devices hold, as the next operator sees it.
std::vector<std::string> ShownDevices(const std::filesystem::path& state);
