// The system journal, where a station keeps the record of every run. Tests link their own
// journal.
#pragma once

#include <string>
#include <vector>

// Sends one structured entry to the system journal. Each field is a "NAME=value" text: NAME of
// upper-case letters, digits and underscores, not beginning with an underscore; the value any
// bytes, line ends included, passed on unchanged. On a machine without a journal, or one that
// refuses the entry, nothing is sent; either way it reports nothing, writes nothing to the
// console and returns.
void SendJournalEntry(const std::vector<std::string>& fields);
