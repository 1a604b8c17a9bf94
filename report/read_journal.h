// Reads the run records out of journal files through sd-journal: only the entries of the run
// kind, within the options' time range and filters, oldest first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/report_options.h"
#include "report/run_record.h"

namespace quorvik::report {

// An entry of the run kind that could not be read, and where it is.
struct UnreadableRecord {
  std::uint64_t realtime_usec = 0;
  std::string station;
  std::string machine_id;
  std::string cursor;
  std::string reason;
};

struct RecordSink {
  std::function<void(const RunRecord&)> run;
  std::function<void(UnreadableRecord)> unreadable;
  // Why the report may leave runs out, or holds none, in one line.
  std::function<void(std::string)> warning;
};

// Throws std::runtime_error when the journal cannot be opened or read, also when it has files and
// this process may read none of them.
void ReadJournal(const ReportOptions& options, const RecordSink& sink);

}  // namespace quorvik::report
