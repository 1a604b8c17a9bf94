#include "server_steps/key_file_reach.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quorvik {

namespace {

constexpr uid_t kRoot = 0;

constexpr const char* kUnreadable = "COULD NOT OPEN DOMAIN ACCESS KEY FILE";
constexpr const char* kOpenByAccessList =
    "DOMAIN ACCESS KEY FILE IS OPEN TO OTHERS BY AN ACCESS LIST";
constexpr const char* kChangeableFolder = "DOMAIN ACCESS KEY FILE IS IN A FOLDER OTHERS CAN CHANGE";

struct AccessListRelease {
  void operator()(void* list) const { acl_free(list); }
};
using AccessList = std::unique_ptr<std::remove_pointer_t<acl_t>, AccessListRelease>;

bool Allows(acl_permset_t permissions, acl_perm_t permission) {
  return acl_get_perm(permissions, permission) == 1;
}

// Whether an entry for a named user or group lets them do `permission`, as far as the mask
// lets any such entry.
bool NamedEntryGrants(acl_t list, acl_perm_t permission) {
  bool named = false;
  bool masked = false;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permissions = nullptr;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0) {
      return true;
    }
    if (tag == ACL_MASK) {
      masked = !Allows(permissions, permission);
    } else if (tag == ACL_USER || tag == ACL_GROUP) {
      named = named || Allows(permissions, permission);
    }
  }
  return named && !masked;
}

// An access list that a file system does not keep grants nothing beyond the mode bits.
bool NoAccessListKept() {
  return errno == ENOTSUP || errno == ENOSYS;
}

const char* AccessListRefusalOfFile(int fd) {
  const AccessList list(acl_get_fd(fd));
  if (!list) {
    return NoAccessListKept() ? nullptr : kUnreadable;
  }
  const bool opened =
      NamedEntryGrants(list.get(), ACL_READ) || NamedEntryGrants(list.get(), ACL_WRITE);
  return opened ? kOpenByAccessList : nullptr;
}

// A folder that anyone but root or the file's owner owns, or may write, lets them put another
// file in the key file's place. In a sticky folder (as /tmp) only an entry's owner and root may
// remove or rename it, so others writing there cannot replace what the path names. A folder's
// access list needs no look of its own: its group bits show its mask, which bounds what any
// named user or group may do.
bool OthersCanChange(const std::filesystem::path& folder, uid_t fileOwner) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return true;
  }
  if (status.st_uid != kRoot && status.st_uid != fileOwner) {
    return true;
  }
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
}

const char* FolderRefusal(const char* path, uid_t fileOwner) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::unique_ptr<char, decltype(&std::free)> resolved(
      realpath(folder.empty() ? "." : folder.c_str(), nullptr), &std::free);
  if (!resolved) {
    return kUnreadable;
  }
  for (folder = resolved.get();; folder = folder.parent_path()) {
    if (OthersCanChange(folder, fileOwner)) {
      return kChangeableFolder;
    }
    if (folder == folder.root_path()) {
      return nullptr;
    }
  }
}

}  // namespace

const char* KeyFileReachRefusal(int fd, const char* path) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return kUnreadable;
  }
  if (const char* refusal = AccessListRefusalOfFile(fd)) {
    return refusal;
  }
  return FolderRefusal(path, status.st_uid);
}

}  // namespace quorvik
