// Which journal files sd-journal finds in its folders, and which of them this process may not
// read: sd-journal passes over a file it cannot open without a word, so the report looks itself.
#pragma once

#include <string>
#include <vector>

namespace quorvik::report {

struct JournalFiles {
  std::vector<std::string> readable_files;
  std::vector<std::string> unreadable_files;
  // A folder that cannot be listed: how many files it holds is unknown.
  std::vector<std::string> unreadable_folders;
  // The groups owning what could not be read, each once: their members may read it.
  std::vector<std::string> groups;
};

// The files sd-journal opens for a folder: *.journal and *.journal~ in it and in its
// subfolders named by a machine id. A folder that does not exist holds none.
JournalFiles FindJournalFiles(const std::vector<std::string>& folders);

// The files given, each tried as those found are.
JournalFiles TryJournalFiles(const std::vector<std::string>& files);

}  // namespace quorvik::report
