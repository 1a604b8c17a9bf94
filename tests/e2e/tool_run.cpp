#include "tests/e2e/tool_run.h"

#include <cctype>
#include <sstream>

#include "tests/e2e/sim_bus.h"

ProcessResult RunToolUnderSim(const std::string& tool, const std::filesystem::path& fleet,
                              const std::filesystem::path& state, const std::string& input) {
  std::vector<std::string> command = SimRunCommand(fleet, state);
  command.insert(command.end(), {"setsid", "-w", tool});
  return RunProcess(command, input);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool IsTimedFlashLine(const std::string& line) {
  const std::string head = "Code flash program ... complete (";
  const std::string tail = "secs)";
  if (line.size() < head.size() + tail.size() + 5 || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string figure = line.substr(head.size(), line.size() - head.size() - tail.size());
  const std::size_t point = figure.find('.');
  if (point == 0 || point == std::string::npos || figure.size() - point != 4) {
    return false;
  }
  for (std::size_t i = 0; i < figure.size(); ++i) {
    if (i != point && std::isdigit(static_cast<unsigned char>(figure[i])) == 0) {
      return false;
    }
  }
  return true;
}
