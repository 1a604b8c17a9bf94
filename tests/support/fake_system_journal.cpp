#include <utility>

#include "platform/system_journal.h"
#include "tests/support/fakes.h"

namespace {
std::vector<std::vector<std::string>> entriesSent;
std::function<void()> sentObserver;
}  // namespace

const std::vector<std::vector<std::string>>& JournalEntriesSent() {
  return entriesSent;
}

void ForgetJournalEntries() {
  entriesSent.clear();
}

void OnJournalEntrySent(std::function<void()> observer) {
  sentObserver = std::move(observer);
}

void SendJournalEntry(const std::vector<std::string>& fields) {
  entriesSent.push_back(fields);
  if (sentObserver) {
    sentObserver();
  }
}
