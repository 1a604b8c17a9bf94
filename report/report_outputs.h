// The report's output forms, each writing the whole summary.
#pragma once

#include <cstdint>
#include <ostream>

#include "report/report_options.h"
#include "report/summary.h"

namespace quorvik::report {

void WriteTable(std::ostream& out, const Summary& summary, bool per_day);
void WriteJson(std::ostream& out, const Summary& summary, bool per_day);
// One row per group; the other lists are in the JSON.
void WriteCsv(std::ostream& out, const Summary& summary, bool per_day);
// The page also says when it was made (microseconds since the epoch), of which period and with
// which filters.
void WriteHtml(std::ostream& out, const Summary& summary, const ReportOptions& options,
               std::uint64_t made_usec);

}  // namespace quorvik::report
