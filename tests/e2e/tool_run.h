// Runs a built quorvik under sim-run the way an operator with no terminal would: in a session
// of its own, so that its final key wait ends at once, with the serial number on its input.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/processes.h"

ProcessResult RunToolUnderSim(const std::string& tool, const std::filesystem::path& fleet,
                              const std::filesystem::path& state, const std::string& input);

std::vector<std::string> LinesOf(const std::string& text);

// "Code flash program ... complete (S.SSSsecs)" with any figure of three decimals.
bool IsTimedFlashLine(const std::string& line);
