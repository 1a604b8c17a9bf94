#include "platform/system_journal.h"

#include <sys/uio.h>

// The entry says where it comes from in fields of its own; the library's source location of this
// call would say nothing.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

void SendJournalEntry(const std::vector<std::string>& fields) {
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  for (const std::string& field : fields) {
    parts.push_back({const_cast<char*>(field.data()), field.size()});
  }
  // A journal that cannot take the entry costs the record, never the run: the result is not
  // looked at.
  sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}
