/*
 * Runs the tool under the simulator and makes its transcript comparable from run to run. The one
 * part that varies is the time the flash took, so a single parser, TimedFigureLength, serves both
 * the check of one line and the rewriting of a whole text. ShownDevices uses the same run with
 * empty input to list what detection prints.
 */
#include "tests/e2e/tool_run.h"

#include <cctype>
#include <sstream>

#include "tests/e2e/sim_bus.h"
#include "tests/e2e/test_fleet.h"

namespace {

const std::string kFigureHead = "complete (";
const std::string kFigureTail = "secs)";

bool IsDigitAt(const std::string& text, std::size_t at) {
  return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0;
}

// The length of "S.SSSsecs)" at `at`, with any number of whole seconds; 0 when there is none.
std::size_t TimedFigureLength(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (IsDigitAt(text, end)) {
    ++end;
  }
  if (end == at || end >= text.size() || text[end] != '.') {
    return 0;
  }
  for (int decimal = 0; decimal < 3; ++decimal) {
    if (!IsDigitAt(text, ++end)) {
      return 0;
    }
  }
  ++end;
  // `end` is now just past the third decimal and at most the text's size, which compare accepts.
  // "12.345secs)" gives 6 + 5 = 11.
  return text.compare(end, kFigureTail.size(), kFigureTail) == 0 ? end + kFigureTail.size() - at
                                                                 : 0;
}

}  // namespace

ProcessResult RunToolUnderSim(const std::string& tool, const std::filesystem::path& fleet,
                              const std::filesystem::path& state, const std::string& input,
                              const std::string& simulator, const ProcessOptions& options) {
  std::vector<std::string> command = SimRunCommand(fleet, state, simulator);
  // With -w setsid waits for the tool and passes on its exit code even where it has to fork.
  command.insert(command.end(), {"setsid", "-w", tool});
  return RunProcess(command, input, options);
}

bool IsTimedFlashLine(const std::string& line) {
  const std::string head = "Code flash program ... " + kFigureHead;
  // The figure must reach the end of the line, so trailing text makes this false.
  return line.compare(0, head.size(), head) == 0 &&
         TimedFigureLength(line, head.size()) == line.size() - head.size();
}

std::string WithFlashTimeHidden(const std::string& text) {
  std::string hidden;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(kFigureHead, from)) != std::string::npos;) {
    at += kFigureHead.size();
    hidden.append(text, from, at - from);
    // A length of 0 leaves the text as it was: the head is already copied and the search resumes
    // right after it.
    const std::size_t figure = TimedFigureLength(text, at);
    if (figure > 0) {
      hidden += "#" + kFigureTail;
    }
    from = at + figure;
  }
  return hidden.append(text, from);
}

std::vector<std::string> ShownDevices(const std::filesystem::path& state) {
  // The fleet gets a folder of its own, so nothing but the run itself touches `state`.
  const TestFolder folder;
  const ProcessResult detection =
      RunToolUnderSim(QUORVIK_TOOL, WriteFleet(folder, SmallFleet()), state, "");
  std::vector<std::string> devices;
  for (const std::string& line : LinesOf(detection.output)) {
    if (line.rfind("Found : ", 0) == 0) {
      devices.push_back(line);
    }
  }
  return devices;
}
