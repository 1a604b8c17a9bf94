#include "report/journal_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quorvik::report {
namespace {

namespace fs = std::filesystem;

bool Denied(int error) {
  return error == EACCES || error == EPERM;
}

bool IsJournalFileName(const std::string& name) {
  return name.ends_with(".journal") || name.ends_with(".journal~");
}

bool IsMachineFolderName(const std::string& name) {
  sd_id128_t id;
  return sd_id128_from_string(name.c_str(), &id) >= 0;
}

// The owner group of the file, by name where it has one.
std::string OwnerGroup(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return "unknown";
  }
  struct group entry {};
  struct group* result = nullptr;
  char buffer[4096];
  if (getgrgid_r(status.st_gid, &entry, buffer, sizeof buffer, &result) == 0 && result) {
    return result->gr_name;
  }
  return std::to_string(status.st_gid);
}

void NoteUnreadable(JournalFiles& found, std::vector<std::string>& list, const std::string& path) {
  list.push_back(path);
  std::string group = OwnerGroup(path);
  if (std::find(found.groups.begin(), found.groups.end(), group) == found.groups.end()) {
    found.groups.push_back(std::move(group));
  }
}

void CheckFile(JournalFiles& found, const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor >= 0) {
    close(descriptor);
    found.readable_files.push_back(path);
  } else if (Denied(errno)) {
    NoteUnreadable(found, found.unreadable_files, path);
  }
}

void FindIn(JournalFiles& found, const fs::path& folder, bool is_top) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    if (Denied(error.value())) {
      NoteUnreadable(found, found.unreadable_folders, folder.string());
    }
    return;
  }
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (IsJournalFileName(name) && entry.is_regular_file(error)) {
      CheckFile(found, entry.path().string());
    } else if (is_top && IsMachineFolderName(name) && entry.is_directory(error)) {
      FindIn(found, entry.path(), false);
    }
  }
}

}  // namespace

JournalFiles FindJournalFiles(const std::vector<std::string>& folders) {
  JournalFiles found;
  for (const auto& folder : folders) {
    FindIn(found, folder, true);
  }
  return found;
}

JournalFiles TryJournalFiles(const std::vector<std::string>& files) {
  JournalFiles tried;
  for (const auto& file : files) {
    CheckFile(tried, file);
  }
  return tried;
}

}  // namespace quorvik::report
