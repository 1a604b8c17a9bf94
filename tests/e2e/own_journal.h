// The test executables that run the built tool keep its journal entries away from the machine's
// journal: their main (own_journal_main.cpp, in place of GoogleTest's) gives the process a
// journal folder of its own before any test starts, where nothing listens unless a test binds a
// JournalSocket there. Where that folder cannot be made the tests run all the same, and say that
// the records of their runs went to the machine's journal.
#pragma once

#include <string>

// Why the process has no journal folder of its own; empty when it has one.
const std::string& OwnJournalRefusal();
