// The report's output forms, each writing the whole summary.
#pragma once

#include <ostream>

#include "report/summary.h"

namespace quorvik::report {

void WriteTable(std::ostream& out, const Summary& summary, bool per_day);
void WriteJson(std::ostream& out, const Summary& summary, bool per_day);
// One row per group; the other lists are in the JSON.
void WriteCsv(std::ostream& out, const Summary& summary, bool per_day);
void WriteHtml(std::ostream& out, const Summary& summary, bool per_day);

}  // namespace quorvik::report
