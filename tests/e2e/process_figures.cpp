/*
 * Reads a process's memory size, mappings, descriptors, threads and processor ticks from its
 * folder in /proc. Each call reads the files afresh, and the figures come from separate reads, so
 * a running process may change between them. SettledFiguresOf repeats FiguresOf until the caller's
 * condition holds.
 */
#include "tests/e2e/process_figures.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::filesystem::path ProcFolder(pid_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

std::size_t EntriesOf(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::directory_iterator entries(folder, error);
  // A folder that cannot be opened, as when the process has gone, counts as 0 entries.
  return error ? 0 : static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// utime and stime, fields 14 and 15 of a stat file; the name in field 2 may hold blanks, so
// the count starts after its closing parenthesis.
std::uint64_t TicksOfStat(const std::filesystem::path& file) {
  std::ifstream stream(file);
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  std::istringstream fields(text.substr(text.rfind(')') + 1));
  std::string field;
  // The first field after the parenthesis is number 3, so eleven are skipped to reach 14. An
  // unreadable file leaves both numbers at 0.
  for (int skipped = 3; skipped <= 13; ++skipped) {
    fields >> field;
  }
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  fields >> user >> system;
  return user + system;
}

}  // namespace

ProcessFigures FiguresOf(pid_t pid) {
  ProcessFigures figures{};
  std::ifstream status(ProcFolder(pid) / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) {
      // The number starts after the seven characters of "VmSize:" and is in kB; stoull skips the
      // blanks before it and stops at the unit, so 2048 kB gives 2097152.
      figures.virtualBytes = std::stoull(line.substr(7)) * 1024;
    }
  }
  std::ifstream maps(ProcFolder(pid) / "maps");
  for (std::string line; std::getline(maps, line);) {
    ++figures.mappings;
  }
  figures.descriptors = EntriesOf(ProcFolder(pid) / "fd");
  figures.threads = EntriesOf(ProcFolder(pid) / "task");
  return figures;
}

ProcessFigures SettledFiguresOf(pid_t pid,
                                const std::function<bool(const ProcessFigures&)>& settled) {
  using namespace std::chrono_literals;
  // After 30 seconds the last figures are returned even if unsettled, so the caller has to check
  // them itself.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  ProcessFigures figures = FiguresOf(pid);
  while (!settled(figures) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(20ms);
    figures = FiguresOf(pid);
  }
  return figures;
}

std::uint64_t ThreadTicks(pid_t pid, pid_t thread) {
  return TicksOfStat(ProcFolder(pid) / "task" / std::to_string(thread) / "stat");
}

std::uint64_t ProcessTicks(pid_t pid) {
  return TicksOfStat(ProcFolder(pid) / "stat");
}
