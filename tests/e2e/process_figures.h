// What another process holds and has used, as /proc shows it: for the tests and the soak that
// watch the simulator's resources.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

struct ProcessFigures {
  std::uintmax_t virtualBytes;  // VmSize
  std::size_t mappings;         // lines of /proc/PID/maps
  std::size_t descriptors;      // entries of /proc/PID/fd
  std::size_t threads;          // entries of /proc/PID/task
};

ProcessFigures FiguresOf(pid_t pid);
// The figures of `pid` once `settled` holds for them; the last ones read when it has not within
// a limit that only stops a hang.
ProcessFigures SettledFiguresOf(pid_t pid,
                                const std::function<bool(const ProcessFigures&)>& settled);

// Processor time (user and system) in clock ticks: of the thread `thread` of `pid`, and of the
// whole process, threads that have ended included.
std::uint64_t ThreadTicks(pid_t pid, pid_t thread);
std::uint64_t ProcessTicks(pid_t pid);
