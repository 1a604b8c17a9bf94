#include "report/read_journal.h"

#include <sched.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "report/journal_files.h"
#include "report/pair_records.h"
#include "report/read_together.h"
#include "report/text_forms.h"
#include "wire/journal_record.h"

namespace quorvik::report {
namespace {

struct JournalCloser {
  void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};
using Journal = std::unique_ptr<sd_journal, JournalCloser>;

// The journal library returns errors as negated errno values, so a result of -2 is looked up as 2,
// "No such file or directory".
[[noreturn]] void Fail(const std::string& what, int negative_errno) {
  throw std::runtime_error(what + ": " + std::strerror(-negative_errno));
}

// The folders sd_journal_open reads.
const std::vector<std::string> kLocalJournalFolders = {"/var/log/journal", "/run/log/journal"};

std::string Where(const ReportOptions& options) {
  if (!options.directory.empty()) {
    return options.directory;
  }
  if (!options.files.empty()) {
    return Joined(options.files, ", ");
  }
  return kLocalJournalFolders[0] + " and " + kLocalJournalFolders[1];
}

// Null, and the negative errno, when the files cannot be opened.
std::pair<Journal, int> OpenFiles(const std::vector<std::string>& files) {
  std::vector<const char*> paths;
  for (const auto& file : files) {
    paths.push_back(file.c_str());
  }
  paths.push_back(nullptr);
  sd_journal* journal = nullptr;
  const int result = sd_journal_open_files(&journal, paths.data(), 0);
  return {Journal(result < 0 ? nullptr : journal), result};
}

void AddMatch(sd_journal* journal, std::string_view field, const std::string& value) {
  const std::string match = std::string(field) + "=" + value;
  const int result = sd_journal_add_match(journal, match.data(), match.size());
  if (result < 0) {
    Fail("cannot match " + match, result);
  }
}

void AddDisjunction(sd_journal* journal) {
  const int result = sd_journal_add_disjunction(journal);
  if (result < 0) {
    Fail("cannot match the server's entries", result);
  }
}

// The server's word on what a flash left in its device, and what the device then holds.
const std::pair<std::string_view, DeviceHolds> kFlashOutcomes[] = {
    {wire::kFlashWritten, DeviceHolds::kTheRelease},
    {wire::kFlashWrittenNotReset, DeviceHolds::kTheRelease},
    {wire::kFlashWriteFailed, DeviceHolds::kUnknown},
    {wire::kFlashCutShort, DeviceHolds::kUnknown},
};

void AddPlaceMatches(sd_journal* journal, const ReportOptions& options) {
  for (const auto& station : options.stations) {
    AddMatch(journal, "_HOSTNAME", station);
  }
  for (const auto& serial_number : options.serial_numbers) {
    AddMatch(journal, wire::kSerialNumberField, serial_number);
  }
}

// The entries of the station's programming server, by fields the journal sets itself and no
// client can: the system unit of the process that sent it, and that it came through the
// journal's own protocol, not as a line of its output that could carry any text.
constexpr char kServerTransport[] = "journal";

// Matches of one field are alternatives; those of different fields must all hold. The tool's
// entries are matched by every filter, the server's unit's by those of the station and the
// device: the server's entries name no release, and come from another program. Their transport
// and words are checked as each is read: sd-journal joins each further field of a match over the
// index of each entry, which matching the flashes' outcomes, the resets' and the transport took
// 12.2 s over a million runs, the unit alone 7.3 s.
void AddMatches(sd_journal* journal, const ReportOptions& options) {
  AddMatch(journal, "MESSAGE_ID", wire::kRunEndedMessageId);
  AddMatch(journal, "MESSAGE_ID", wire::kFlashBeganMessageId);
  for (const auto& release : options.releases) {
    AddMatch(journal, wire::kReleaseField, release);
  }
  for (const auto& executable : options.executables) {
    AddMatch(journal, "_EXE", executable);
  }
  AddPlaceMatches(journal, options);
  AddDisjunction(journal);
  AddMatch(journal, "_SYSTEMD_UNIT", options.server_unit);
  AddPlaceMatches(journal, options);
}

std::optional<DeviceHolds> FlashHolds(std::string_view told) {
  for (const auto& [outcome, holds] : kFlashOutcomes) {
    if (told == outcome) {
      return holds;
    }
  }
  return std::nullopt;
}

bool FromServer(const JournalEntry& entry, const ReportOptions& options) {
  return entry.systemd_unit.seen == 1 && entry.systemd_unit.value == options.server_unit &&
         entry.transport.seen == 1 && entry.transport.value == kServerTransport;
}

ServerWord ReadServerWord(const JournalEntry& entry) {
  return {entry.hostname.value, entry.machine_id.value,
          entry.flash_outcome.value == wire::kFlashWritten,
          entry.reset_outcome.value == wire::kResetAccepted};
}

// Texts of entries, kept where a view of them stays valid: sd-journal's own are valid only until
// the journal is asked for anything else, and the entries are taken on another thread.
class KeptTexts {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.size() > room_) {
      const std::size_t size = std::max(text.size(), kChunk);
      chunks_.push_back(std::make_unique<char[]>(size));
      next_ = chunks_.back().get();
      room_ = size;
    }
    char* kept = next_;
    std::memcpy(kept, text.data(), text.size());
    next_ += text.size();
    room_ -= text.size();
    return {kept, text.size()};
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

void Take(EntryField& field, std::string_view value, KeptTexts& texts) {
  if (field.seen++ == 0) {
    field.value = texts.Keep(value);
  }
}

JournalEntry ReadEntry(sd_journal* journal, std::uint64_t realtime_usec, KeptTexts& texts) {
  JournalEntry entry;
  entry.realtime_usec = realtime_usec;
  const std::pair<std::string_view, EntryField JournalEntry::*> wanted[] = {
      {"_HOSTNAME", &JournalEntry::hostname},
      {wire::kReleaseField, &JournalEntry::release},
      {wire::kDeviceTypeField, &JournalEntry::device_type},
      {wire::kSerialNumberField, &JournalEntry::serial_number},
      {wire::kFlashSecondsField, &JournalEntry::flash_seconds},
      {wire::kFinalMessageField, &JournalEntry::final_message},
      {wire::kExitCodeField, &JournalEntry::exit_code},
      {wire::kFailedCallField, &JournalEntry::failed_call},
      {"_MACHINE_ID", &JournalEntry::machine_id},
      {"MESSAGE_ID", &JournalEntry::message_id},
      {wire::kGroupIdField, &JournalEntry::group_id},
      {wire::kDeviceStatusField, &JournalEntry::device_status},
      {wire::kFlashOutcomeField, &JournalEntry::flash_outcome},
      {wire::kResetOutcomeField, &JournalEntry::reset_outcome},
      {"_SYSTEMD_UNIT", &JournalEntry::systemd_unit},
      {"_TRANSPORT", &JournalEntry::transport},
  };
  const void* data = nullptr;
  size_t length = 0;
  sd_journal_restart_data(journal);
  // One walk over the entry's fields: each lookup by name would walk them again.
  while (sd_journal_enumerate_available_data(journal, &data, &length) > 0) {
    const std::string_view item(static_cast<const char*>(data), length);
    const std::string_view name = item.substr(0, item.find('='));
    for (const auto& [wanted_name, member] : wanted) {
      if (name == wanted_name && name.size() < item.size()) {
        Take(entry.*member, item.substr(name.size() + 1), texts);
        break;
      }
    }
  }
  return entry;
}

std::string Counted(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "2 files and 1 folder"
std::string Unreadable(const JournalFiles& found) {
  std::string text;
  if (!found.unreadable_files.empty()) {
    text = Counted(found.unreadable_files.size(), "file");
  }
  if (!found.unreadable_folders.empty()) {
    text += (text.empty() ? "" : " and ") + Counted(found.unreadable_folders.size(), "folder");
  }
  return text;
}

const char* Them(const JournalFiles& found) {
  return found.unreadable_files.size() + found.unreadable_folders.size() == 1 ? "it" : "them";
}

// "members of group adm may read them"
std::string Readers(const JournalFiles& found) {
  return (found.groups.size() == 1 ? "members of group " : "members of groups ") +
         Joined(found.groups, ", ") + " may read " + Them(found);
}

// The journal files of the folders that this process may read, by name: a station's files of one
// journal in the order it wrote them. Those it may not are told as a warning, and none at all
// fails the report.
std::vector<std::string> CheckJournalFiles(const ReportOptions& options, const RecordSink& sink) {
  if (!options.files.empty()) {
    const JournalFiles tried = TryJournalFiles(options.files);
    if (!tried.unreadable_files.empty()) {
      throw std::runtime_error("cannot read " + Joined(tried.unreadable_files, ", ") +
                               ": permission denied; " + Readers(tried));
    }
    return tried.readable_files;
  }
  const std::string where = Where(options);
  struct stat folder {};
  if (!options.directory.empty() && stat(options.directory.c_str(), &folder) != 0) {
    Fail("cannot open " + where, -errno);
  }
  if (!options.directory.empty() && !S_ISDIR(folder.st_mode)) {
    Fail("cannot open " + where, -ENOTDIR);
  }
  JournalFiles found = FindJournalFiles(options.directory.empty() ? kLocalJournalFolders
                                                                  : std::vector{options.directory});
  const bool some_unreadable = !found.unreadable_files.empty() || !found.unreadable_folders.empty();
  if (found.readable_files.empty() && some_unreadable) {
    throw std::runtime_error("cannot read the journal in " + where + ": permission denied to " +
                             Unreadable(found) + "; " + Readers(found));
  }
  if (some_unreadable) {
    sink.warning("cannot read " + Unreadable(found) + " of the journal in " + where +
                 " (permission denied), so the runs in " + Them(found) + " are left out; " +
                 Readers(found));
  }
  if (found.readable_files.empty()) {
    sink.warning("no journal files in " + where);
  }
  std::sort(found.readable_files.begin(), found.readable_files.end());
  return std::move(found.readable_files);
}

bool Filtered(const ReportOptions& options) {
  return options.since_usec || options.until_usec || !options.releases.empty() ||
         !options.stations.empty() || !options.serial_numbers.empty() ||
         !options.executables.empty();
}

// A cursor is the journal's text for one exact position, by which the entry can be found again. An
// empty text means none could be had.
std::string Cursor(sd_journal* journal) {
  char* cursor = nullptr;
  if (sd_journal_get_cursor(journal, &cursor) < 0) {
    return {};
  }
  std::string text(cursor);
  // The library allocates the cursor with malloc and leaves it to the caller to free.
  std::free(cursor);
  return text;
}

// An entry of the tool's or the server's as a reader read it, for the pairing.
struct EntryRead {
  JournalEntry entry;
  // After the report's period, it only closes the group of a flash begun in it.
  bool after_period = false;
  // Why a run's end within the period cannot be read, and where it is.
  std::optional<UnreadableReason> fault;
  std::string_view cursor;
};

// Entries of one file, in its order, with the texts they view.
struct EntryBatch {
  std::vector<EntryRead> entries;
  KeptTexts texts;
};

// One entry of the tool's or the server's, to its place in the pairing.
void Pair(const EntryRead& read, const ReportOptions& options, RecordPairing& pairing,
          const std::function<void(UnreadableRecord)>& unreadable) {
  const JournalEntry& entry = read.entry;
  if (entry.message_id.value == wire::kRunEndedMessageId) {
    if (!read.after_period && !read.fault) {
      pairing.RunEnded(ReadRunRecord(entry));
      return;
    }
    if (read.fault) {
      unreadable({entry.realtime_usec, std::string(entry.hostname.value),
                  std::string(entry.machine_id.value), std::string(read.cursor), read.fault->text});
    }
    if (entry.group_id.seen == 1) {
      pairing.RunNotCounted(entry.group_id.value);
    }
  } else if (entry.message_id.value == wire::kFlashBeganMessageId) {
    if (auto interrupted = ReadFlashBegan(entry); interrupted && !read.after_period) {
      pairing.FlashBegan(std::move(*interrupted));
    }
  } else if (FromServer(entry, options) && entry.group_id.seen == 1) {
    pairing.ServerTold(entry.group_id.value, ReadServerWord(entry));
  }
}

void SeekHead(sd_journal* journal) {
  const int sought = sd_journal_seek_head(journal);
  if (sought < 0) {
    Fail("cannot seek in the journal", sought);
  }
}

// To the next entry that the matches take; false past the last.
bool Next(sd_journal* journal) {
  const int moved = sd_journal_next(journal);
  if (moved < 0) {
    Fail("cannot read the journal", moved);
  }
  return moved > 0;
}

// Looked up in the journal's index of the group's field, where remembering every run's end until
// its flash's entry might come would grow with the records read.
bool RunEndedIn(sd_journal* journal, const std::string& group_id) {
  sd_journal_flush_matches(journal);
  AddMatch(journal, "MESSAGE_ID", wire::kRunEndedMessageId);
  AddMatch(journal, wire::kGroupIdField, group_id);
  SeekHead(journal);
  return Next(journal);
}

// Empty when the entry has no such field; valid until the journal is asked for anything else.
std::string_view FieldOf(sd_journal* journal, const char* field) {
  const void* data = nullptr;
  size_t length = 0;
  if (sd_journal_get_data(journal, field, &data, &length) < 0) {
    return {};
  }
  const std::string_view item(static_cast<const char*>(data), length);
  return item.substr(std::min(item.size(), std::strlen(field) + 1));
}

// Goes over the entries of the station's server's of a group, looked up in the journal's index of
// the group whatever the period and the filters (the server's entries come a little before their
// run's end, and name no release), until `enough` is true of one; whether it was. The group's few
// entries are checked one by one, which is cheaper than matching the unit's many in the index too.
bool AnyServerEntryOf(sd_journal* journal, const ReportOptions& options,
                      const std::string& group_id, const std::function<bool()>& enough) {
  sd_journal_flush_matches(journal);
  AddMatch(journal, wire::kGroupIdField, group_id);
  SeekHead(journal);
  while (Next(journal)) {
    if (FieldOf(journal, "_SYSTEMD_UNIT") == options.server_unit &&
        FieldOf(journal, "_TRANSPORT") == kServerTransport && enough()) {
      return true;
    }
  }
  return false;
}

// Whether the station's server confirms the run's success, on the run's own machine as the report
// tells stations apart: by machine and host name, by a flash it wrote and a reset its device
// accepted, both in the run's group, where the tool's record could say anything.
bool ServerConfirms(sd_journal* journal, const ReportOptions& options, const RunRecord& run) {
  if (!run.group_id) {
    return false;
  }
  bool written = false;
  bool reset = false;
  return AnyServerEntryOf(journal, options, *run.group_id, [&] {
    if (FieldOf(journal, "_MACHINE_ID") != run.machine_id ||
        FieldOf(journal, "_HOSTNAME") != run.station) {
      return false;
    }
    written = written || FieldOf(journal, wire::kFlashOutcomeField) == wire::kFlashWritten;
    reset = reset || FieldOf(journal, wire::kResetOutcomeField) == wire::kResetAccepted;
    return written && reset;
  });
}

std::string UnconfirmedWarning(std::uint64_t count, const ReportOptions& options) {
  const bool one = count == 1;
  const char* its = one ? "its" : "their";
  return std::to_string(count) +
         (one ? " run that told of success is" : " runs that told of success are") +
         " not confirmed by " + its + " station's programming server " + options.server_unit +
         " (no flash written and reset accepted in " + its +
         " group from that unit on that machine): left out of the runs and the yield and shown "
         "apart";
}

// Entries handed over together: few enough that the pairing waits little for a reader, many
// enough that handing them over costs little beside reading them.
constexpr std::size_t kEntriesInBatch = 512;
// Batches read and not yet taken, for each reader.
constexpr std::size_t kBatchesWaitingPerReader = 4;

void ReadFile(sd_journal* journal, const ReportOptions& options,
              const GiveBatch<EntryBatch>& give) {
  AddMatches(journal, options);
  if (options.since_usec) {
    const int result = sd_journal_seek_realtime_usec(journal, *options.since_usec);
    if (result < 0) {
      Fail("cannot seek in the journal", result);
    }
  }
  EntryBatch batch;
  batch.entries.reserve(kEntriesInBatch);
  while (Next(journal)) {
    std::uint64_t realtime_usec = 0;
    if (sd_journal_get_realtime_usec(journal, &realtime_usec) < 0) {
      continue;
    }
    // A file's entries are in the order written, not always in time: every entry is checked.
    if (options.since_usec && realtime_usec < *options.since_usec) {
      continue;
    }
    EntryRead& read = batch.entries.emplace_back();
    read.entry = ReadEntry(journal, realtime_usec, batch.texts);
    read.after_period = options.until_usec && realtime_usec >= *options.until_usec;
    if (read.entry.message_id.value == wire::kRunEndedMessageId && !read.after_period) {
      read.fault = RunRecordFault(read.entry);
      if (read.fault) {
        read.cursor = batch.texts.Keep(Cursor(journal));
      }
    }
    if (batch.entries.size() == kEntriesInBatch) {
      if (!give(std::move(batch))) {
        return;
      }
      batch = EntryBatch();
      batch.entries.reserve(kEntriesInBatch);
    }
  }
  if (!batch.entries.empty()) {
    give(std::move(batch));
  }
}

// A reader for each core this process may run on, four at most: past three or four the one thread
// that pairs and counts is what the report waits for (a million records took 3.3 s with four
// readers, 2.8 to 3.0 s with six to fourteen), and each reader more burns a core and maps a file
// more.
constexpr int kMostReaders = 4;

std::size_t Readers() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
    return 1;
  }
  return static_cast<std::size_t>(std::clamp(CPU_COUNT(&cores), 1, kMostReaders));
}

// Runs of files in order, one for each reader, of about equal sizes: a reader reads a station's
// next file after the one before, so that a run's entries on either side of the end of a file are
// paired as they are read, without a look in the journal's index, which touches every file.
std::vector<InputRun> RunsOfFiles(const std::vector<std::string>& files, std::size_t readers) {
  readers = std::min(readers, files.size());
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (const auto& file : files) {
    struct stat found {};
    sizes.push_back(stat(file.c_str(), &found) == 0 ? static_cast<std::uint64_t>(found.st_size)
                                                    : 0);
    total += sizes.back();
  }
  std::vector<InputRun> runs;
  std::uint64_t read = 0;
  std::size_t begin = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    read += sizes[index];
    const std::size_t files_left = files.size() - index - 1;
    const std::size_t runs_left = readers - runs.size() - 1;
    const bool share_read = read * readers >= total * (runs.size() + 1);
    if (runs_left > 0 && files_left >= runs_left && (share_read || files_left == runs_left)) {
      runs.push_back({begin, index + 1});
      begin = index + 1;
    }
  }
  if (begin < files.size()) {
    runs.push_back({begin, files.size()});
  }
  return runs;
}

// What the first of the server's entries of the group that tells of its flash's end says the
// device holds.
std::optional<DeviceHolds> ServerHolds(sd_journal* journal, const ReportOptions& options,
                                       const std::string& group_id) {
  std::optional<DeviceHolds> holds;
  AnyServerEntryOf(journal, options, group_id, [&] {
    holds = FlashHolds(FieldOf(journal, wire::kFlashOutcomeField));
    return holds.has_value();
  });
  return holds;
}

}  // namespace

void ReadJournal(const ReportOptions& options, const RecordSink& sink) {
  const std::vector<std::string> files = CheckJournalFiles(options, sink);
  // Every file at once, for the lookups in the journal's indexes.
  Journal whole;
  const auto whole_journal = [&] {
    if (!whole) {
      auto [journal, result] = OpenFiles(files);
      if (!journal) {
        Fail("cannot open " + Where(options), result);
      }
      whole = std::move(journal);
    }
    return whole.get();
  };
  // Each file alone, not one merge of them all: sd-journal's merge of many files maps a window
  // of each for every entry it gives, and past some dozens of files its cache of windows thrashes
  // (10 times the records in 116 files took 50 times as long as in 13). Each reader opens its
  // files one by one, so that no more are open than readers; those that cannot be opened are told
  // in order.
  std::vector<int> open_results(files.size(), 0);
  std::uint64_t records = 0;
  std::uint64_t unconfirmed = 0;
  RecordPairing pairing([&](const RunRecord& run) {
    ++records;
    // A failure counts whoever sent it: it can only lower the yield. A success the server's
    // entries confirmed while its group was open needs no look in the index.
    if (!run.Succeeded() || run.confirmed) {
      sink.run(run);
      return;
    }
    // Its server's entries are in another file: a station's own journal keeps an operator's
    // entries apart from the system's, or a file ended between the run's entries.
    RunRecord confirmed_run = run;
    confirmed_run.confirmed = ServerConfirms(whole_journal(), options, run);
    unconfirmed += confirmed_run.confirmed ? 0 : 1;
    sink.run(confirmed_run);
  });
  const auto unreadable = [&](UnreadableRecord record) {
    ++records;
    sink.unreadable(std::move(record));
  };
  const auto read = [&](std::size_t index, const GiveBatch<EntryBatch>& give) {
    auto [journal, result] = OpenFiles({files[index]});
    open_results[index] = result;
    if (journal) {
      ReadFile(journal.get(), options, give);
    }
  };
  const auto take = [&](EntryBatch& batch) {
    for (const auto& entry : batch.entries) {
      Pair(entry, options, pairing, unreadable);
    }
  };
  ReadTogether<EntryBatch>(RunsOfFiles(files, Readers()), kBatchesWaitingPerReader, read, take);
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (open_results[index] < 0 && !options.files.empty()) {
      Fail("cannot open " + files[index], open_results[index]);
    }
    if (open_results[index] < 0) {
      sink.warning("cannot open " + files[index] + " (" + std::strerror(-open_results[index]) +
                   "), so the runs in it are left out");
    }
  }
  pairing.Finish(
      {[&](const std::string& group_id) { return RunEndedIn(whole_journal(), group_id); },
       [&](const std::string& group_id) {
         return ServerHolds(whole_journal(), options, group_id);
       }});
  if (unconfirmed != 0) {
    sink.warning(UnconfirmedWarning(unconfirmed, options));
  }
  if (records == 0 && !files.empty()) {
    sink.warning(Filtered(options) ? "no run record matches the filters given"
                                   : "no run records in " + Where(options));
  }
}

}  // namespace quorvik::report
