// Who can reach the key file beyond what its mode bits show: users and groups its access list
// names, and whoever may change a folder above it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "server_steps/domain_access_key.h"
#include "tests/server_steps/key_file_directory.h"
#include "tests/support/fakes.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

constexpr char kWellFormed[] = "0123456789abcdef\n";
constexpr char kOpenByAccessList[] = "DOMAIN ACCESS KEY FILE IS OPEN TO OTHERS BY AN ACCESS LIST";
constexpr char kChangeableFolder[] = "DOMAIN ACCESS KEY FILE IS IN A FOLDER OTHERS CAN CHANGE";

// Accounts of a station that do not exist here: the kernel judges ids, not names.
constexpr uid_t kSomeUser = 4242;
constexpr gid_t kSomeGroup = 4444;

void SetAccessList(const char* path, const std::string& text) {
  const acl_t list = acl_from_text(text.c_str());
  ASSERT_NE(list, nullptr) << text;
  EXPECT_EQ(acl_set_file(path, ACL_TYPE_ACCESS, list), 0) << text;
  acl_free(list);
}

// Root's file for the operators' group (this executable takes "users" for it), as a station
// with several operators keeps it: 0640 as its mode bits show.
void RootsFileForTheOperators() {
  const group* operators = getgrnam("users");
  ASSERT_NE(operators, nullptr) << "no group 'users' on this machine";
  ASSERT_EQ(chown(KeyFileDirectory::kKeyFile, 0, operators->gr_gid), 0);
}

struct ReachCase {
  const char* name;
  mode_t fileMode;
  // Done in the key file's folder once the file is there.
  std::function<void(const KeyFileDirectory&)> change;
  const char* message;  // nullptr when the key is read
};

void PrintTo(const ReachCase& reach, std::ostream* out) {
  *out << reach.name;
}

std::function<void(const KeyFileDirectory&)> FileAccessList(std::string text) {
  return [=](const KeyFileDirectory&) {
    RootsFileForTheOperators();
    SetAccessList(KeyFileDirectory::kKeyFile, text);
  };
}

std::function<void(const KeyFileDirectory&)> FolderMode(mode_t mode) {
  return [=](const KeyFileDirectory& directory) {
    ASSERT_EQ(chmod(directory.path().c_str(), mode), 0);
  };
}

class KeyFileReach : public testing::TestWithParam<ReachCase> {};

TEST_P(KeyFileReach, IsRefusedWhenOthersCanReadOrReplaceTheFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving files to other users needs root";
  }
  const ReachCase& reach = GetParam();
  const KeyFileDirectory directory;
  directory.Write(kWellFormed, reach.fileMode);
  reach.change(directory);
  ScriptConsoleKeys({});
  const RunEnd end = RunUntilEnd([&] {
    wire::DomainAccessKey key;
    ReadDomainAccessKey(KeyFileDirectory::kKeyFile, key);
  });
  if (reach.message == nullptr) {
    EXPECT_FALSE(end.ended) << end.output;
  } else {
    EXPECT_EQ(end.output, std::string(reach.message) + " (" + KeyFileDirectory::kKeyFile +
                              ")\nPress space to exit\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Station, KeyFileReach,
    testing::Values(
        ReachCase{"RootsForTheOperators", 0640, FileAccessList("u::rw-,g::r--,o::---"), nullptr},
        // The mode bits still show 0640: the group bits are the list's mask.
        ReachCase{"AlsoForANamedUser", 0640,
                  FileAccessList("u::rw-,g::r--,u:4242:r--,m::r--,o::---"), kOpenByAccessList},
        ReachCase{"AlsoForANamedGroup", 0640,
                  FileAccessList("u::rw-,g::r--,g:4444:r--,m::r--,o::---"), kOpenByAccessList},
        ReachCase{"NamedUserGrantedNothing", 0640,
                  FileAccessList("u::rw-,g::r--,u:4242:---,m::r--,o::---"), nullptr},
        ReachCase{"NamedUserMaskedOut", 0600,
                  FileAccessList("u::rw-,g::---,u:4242:r--,m::---,o::---"), nullptr},
        ReachCase{"FolderWritableByOthers", 0600, FolderMode(0777), kChangeableFolder},
        ReachCase{"FolderWritableByItsGroup", 0600, FolderMode(0770), kChangeableFolder},
        // Others may add names to a sticky folder but not remove or rename the owner's.
        ReachCase{"StickyFolderWritableByAll", 0600, FolderMode(01777), nullptr},
        ReachCase{"FolderWritableByANamedUser", 0600,
                  [](const KeyFileDirectory& directory) {
                    SetAccessList(directory.path().c_str(),
                                  "u::rwx,g::r-x,u:4242:rwx,m::rwx,o::r-x");
                  },
                  kChangeableFolder},
        ReachCase{"FolderOfAnotherUser", 0600,
                  [](const KeyFileDirectory& directory) {
                    ASSERT_EQ(chown(directory.path().c_str(), kSomeUser, kSomeGroup), 0);
                  },
                  kChangeableFolder},
        ReachCase{"FolderAboveWritableByOthers", 0600,
                  [](const KeyFileDirectory& directory) {
                    // The key file moves one folder down; the folder above opens to all.
                    ASSERT_EQ(mkdir("inner", 0755), 0);
                    ASSERT_EQ(rename(KeyFileDirectory::kKeyFile,
                                     (std::string("inner/") + KeyFileDirectory::kKeyFile).c_str()),
                              0);
                    ASSERT_EQ(chdir("inner"), 0);
                    ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
                  },
                  kChangeableFolder}),
    [](const testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

}  // namespace
