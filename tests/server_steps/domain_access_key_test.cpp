/*
 * Tests who may own a key file, who may read it, and what it must contain. KeyFile writes files as
 * the current user and varies content and mode; StationKeyFile gives files to other accounts and
 * reads them under another effective user, which needs root; KeyFileRule puts owner, group and
 * mode straight to KeyFileRefusal and so runs for anyone. The remaining tests cover paths that are
 * not regular files and the wiping of the key's memory. Reads go through RunUntilEnd, so a refusal
 * becomes output that can be compared.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <optional>
#include <ostream>

#include "server_steps/domain_access_key.h"
#include "server_steps/key_file_rule.h"
#include "tests/server_steps/key_file_directory.h"
#include "tests/support/fakes.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

using Key = std::vector<std::uint8_t>;

// What reading the key gives: the key bytes, or the run's output when it ended.
struct KeyRead {
  // Tells a refusal from a key that was read; the other two fields are to be understood by it.
  bool ended;
  std::string output;
  Key key;
};

// Copies the key out inside the callback, because the key object does not outlive it. If the run
// ends during the read, the copy is never made and the key in the result stays empty.
KeyRead ReadKey(const char* path = KeyFileDirectory::kKeyFile) {
  ScriptConsoleKeys({});
  KeyRead read{false, {}, {}};
  const RunEnd end = RunUntilEnd([&] {
    wire::DomainAccessKey key;
    ReadDomainAccessKey(path, key);
    read.key.assign(key.bytes, key.bytes + wire::kDomainAccessKeyBytes);
  });
  read.ended = end.ended;
  read.output = end.output;
  // Exit code -1 is the harness's mark for a callback that returned; each refusal must exit with
  // 1.
  EXPECT_EQ(end.exitCode, end.ended ? 1 : -1);
  return read;
}

// A refusal names the file as its path was given.
std::string Ending(const std::string& message,
                   const std::string& path = KeyFileDirectory::kKeyFile) {
  // The path stands in brackets after the message, so cases that read another file must pass its
  // path here too.
  return message + " (" + path + ")\nPress space to exit\n";
}

// What the digits decode to, two per byte with the high half first: "AB" and "ab" both give 0xAB.
const Key kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

constexpr char kMalformed[] = "DOMAIN ACCESS KEY FILE MALFORMED";
constexpr char kOpenToOthers[] = "DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS";
// Writing has a message of its own and takes precedence: mode 0660 lets the group both read and
// write, and is reported as writable.
constexpr char kWritableByOthers[] = "DOMAIN ACCESS KEY FILE IS WRITABLE BY GROUP OR OTHERS";
constexpr char kForeignOwner[] = "DOMAIN ACCESS KEY FILE IS NOT OWNED BY ROOT OR BY THE OPERATOR";
// For root's file only: the group may read it, but the group is not the operators'.
constexpr char kOpenToAnotherGroup[] =
    "DOMAIN ACCESS KEY FILE IS OPEN TO A GROUP OTHER THAN THE OPERATORS";
// The kernel's refusal to open the file, as opposed to a refusal by the ownership rule.
constexpr char kUnreadable[] = "DOMAIN ACCESS KEY FILE IS NOT READABLE BY THE OPERATOR";
constexpr char kWellFormed[] = "0123456789abcdef\n";

struct KeyFileCase {
  const char* name;
  std::string content;
  mode_t mode;
  const char* message;  // nullptr when the key is read
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const KeyFileCase& file, std::ostream* out) {
  *out << file.name;
}

class KeyFile : public testing::TestWithParam<KeyFileCase> {};

// Files of the user running the test; the group may not read them, whoever that user is.
TEST_P(KeyFile, HoldsSixteenHexDigitsAndIsTheOwnersAlone) {
  // Must exist before the write and outlive the read, since the file lives in it.
  const KeyFileDirectory directory;
  directory.Write(GetParam().content, GetParam().mode);
  const KeyRead read = ReadKey();
  if (GetParam().message == nullptr) {
    EXPECT_FALSE(read.ended) << read.output;
    EXPECT_EQ(read.key, kKey);
  } else {
    EXPECT_EQ(read.output, Ending(GetParam().message));
  }
}

// All the files belong to the user running the test. Accepted content is sixteen hex digits with
// at most one line feed; "Prefixed" has the right length but an x among its characters. "ZeroByte"
// gives its length explicitly, or the string would end at the zero and be the fifteen-digit case
// again. Of the modes, 0610 passes because execute alone opens nothing, 0620 and 0602 are reported
// as writable, and 0604 as open.
INSTANTIATE_TEST_SUITE_P(
    Files, KeyFile,
    testing::Values(KeyFileCase{"LowerCase", "0123456789abcdef", 0600, nullptr},
                    KeyFileCase{"UpperCase", "0123456789ABCDEF", 0600, nullptr},
                    KeyFileCase{"OneLineEnd", "0123456789AbCdEf\n", 0600, nullptr},
                    KeyFileCase{"Empty", "", 0600, kMalformed},
                    KeyFileCase{"FifteenDigits", "0123456789abcde", 0600, kMalformed},
                    KeyFileCase{"SeventeenDigits", "0123456789abcdef0", 0600, kMalformed},
                    KeyFileCase{"TwoLineEnds", "0123456789abcdef\n\n", 0600, kMalformed},
                    KeyFileCase{"CarriageReturn", "0123456789abcdef\r\n", 0600, kMalformed},
                    KeyFileCase{"TrailingBlank", "0123456789abcdef ", 0600, kMalformed},
                    KeyFileCase{"LeadingBlank", " 0123456789abcdef", 0600, kMalformed},
                    KeyFileCase{"Prefixed", "0x0123456789abcd", 0600, kMalformed},
                    KeyFileCase{"NotHex", "0123456789abcdeg", 0600, kMalformed},
                    KeyFileCase{"ZeroByte", std::string("0123456789abcde\0", 16), 0600, kMalformed},
                    KeyFileCase{"OwnerRead", kWellFormed, 0400, nullptr},
                    KeyFileCase{"OwnerAll", kWellFormed, 0700, nullptr},
                    KeyFileCase{"GroupExecute", kWellFormed, 0610, nullptr},
                    KeyFileCase{"GroupWrite", kWellFormed, 0620, kWritableByOthers},
                    KeyFileCase{"OthersRead", kWellFormed, 0604, kOpenToOthers},
                    KeyFileCase{"OthersWrite", kWellFormed, 0602, kWritableByOthers},
                    // Its permissions are judged before its content.
                    KeyFileCase{"MalformedAndOpen", "key", 0644, kOpenToOthers}),
    [](const testing::TestParamInfo<KeyFileCase>& info) { return info.param.name; });

// A station's accounts, none of which exists: the kernel judges ids, not names.
constexpr uid_t kRoot = 0;
// Must not be 0, for root would pass the kernel's permission checks whatever the mode.
constexpr uid_t kOperator = 4242;
constexpr uid_t kOtherUser = 4343;
// Stands for any group that is not the operators'; OperatorsGroup also falls back on it.
constexpr gid_t kOtherGroup = 4444;

// The group this executable was built to take for the operators' group.
gid_t OperatorsGroup() {
  const group* entry = getgrnam("users");
  EXPECT_NE(entry, nullptr) << "no group 'users' on this machine";
  // Without the group the test has already failed above; the fallback merely avoids following a
  // null pointer.
  return entry != nullptr ? entry->gr_gid : kOtherGroup;
}

// Switches the effective user and groups for its lifetime, as when that user runs the tool;
// needs root, and gives root back.
class RunningAs {
 public:
  // The groups are changed while the process is still root, since giving up the user id first
  // would take away the right to change them. The list must not be empty, because its first entry
  // becomes the effective group.
  RunningAs(uid_t user, std::vector<gid_t> groups) {
    EXPECT_EQ(setgroups(groups.size(), groups.data()), 0);
    EXPECT_EQ(setegid(groups.front()), 0);
    EXPECT_EQ(seteuid(user), 0);
  }
  ~RunningAs() {
    // Root comes back first, as the calls after it need its rights. This works because seteuid
    // changed only the effective id and left the saved one at root.
    EXPECT_EQ(seteuid(kRoot), 0);
    EXPECT_EQ(setegid(kRoot), 0);
    const gid_t rootsGroup = 0;
    // Leaves group 0 as the only supplementary group, whatever the list was before.
    EXPECT_EQ(setgroups(1, &rootsGroup), 0);
  }
  // A copy would switch back to root a second time, at the end of its own lifetime.
  RunningAs(const RunningAs&) = delete;
  RunningAs& operator=(const RunningAs&) = delete;
};

// One file on a station and one account reading it. Owner, group and mode describe the file, the
// reader's fields the account that runs the tool.
struct StationCase {
  const char* name;
  uid_t owner;
  bool operatorsGroup;  // the file's group: the operators' group, or another
  mode_t mode;
  uid_t reader;
  bool readerInOperators;  // whether the reader is in the operators' group, else in the other
  const char* message;     // nullptr when the key is read
};

void PrintTo(const StationCase& station, std::ostream* out) {
  *out << station.name;
}

class StationKeyFile : public testing::TestWithParam<StationCase> {};

// A station where several operators program keyed devices: root's file, of the operators'
// group, readable by the group alone; or the operator's own file. Files of anyone else are
// refused, as are files others may write.
TEST_P(StationKeyFile, IsRootsForTheOperatorsOrTheOperatorsOwn) {
  // Both chown to another user and the switch in RunningAs need root, so other users skip these
  // cases; KeyFileRule still checks the rule for them.
  if (geteuid() != kRoot) {
    GTEST_SKIP() << "giving files to other users needs root";
  }
  const StationCase& station = GetParam();
  const gid_t operators = OperatorsGroup();
  const KeyFileDirectory directory;
  // Lets other accounts pass through the directory to a name they know, without listing it.
  // Otherwise the reader could not reach the file and its mode would never be tested.
  ASSERT_EQ(chmod(directory.path().c_str(), 0711), 0);
  directory.Write(kWellFormed, station.mode);
  // Done after the write, while the test is still root; from here on the file belongs to the
  // station's account.
  ASSERT_EQ(chown(KeyFileDirectory::kKeyFile, station.owner,
                  station.operatorsGroup ? operators : kOtherGroup),
            0);
  ScriptConsoleKeys({});
  // Declared outside the callback so that the bytes are still there for the comparison.
  Key key;
  const RunEnd end = RunUntilEnd([&] {
    // Lives only inside the callback, so when the read returns, root is back before the checks and
    // the directory's clean-up.
    const RunningAs reader(station.reader, {station.readerInOperators ? operators : kOtherGroup});
    wire::DomainAccessKey read;
    ReadDomainAccessKey(KeyFileDirectory::kKeyFile, read);
    key.assign(read.bytes, read.bytes + wire::kDomainAccessKeyBytes);
  });
  if (station.message == nullptr) {
    EXPECT_FALSE(end.ended) << end.output;
    EXPECT_EQ(key, kKey);
  } else {
    EXPECT_EQ(end.output, Ending(station.message));
  }
}

// "ReadByAnOutsider" has an owner, group and mode the rule accepts, but the reader is not in the
// group, so the kernel stops it. Root reads the same file without being in the group. An
// operator's own file may not be opened even to the operators' group: 0640 is fine for root's file
// only. A foreign owner is refused even when root could read the file, and is reported ahead of
// the mode, as 0604 shows.
INSTANTIATE_TEST_SUITE_P(
    Stations, StationKeyFile,
    testing::Values(
        StationCase{"RootsForTheOperators", kRoot, true, 0640, kOperator, true, nullptr},
        StationCase{"RootsForTheOperatorsReadOnly", kRoot, true, 0440, kOperator, true, nullptr},
        StationCase{"RootsForTheOperatorsReadByRoot", kRoot, true, 0640, kRoot, false, nullptr},
        StationCase{"RootsForTheOperatorsReadByAnOutsider", kRoot, true, 0640, kOperator, false,
                    kUnreadable},
        StationCase{"RootsForAnotherGroup", kRoot, false, 0640, kOperator, false,
                    kOpenToAnotherGroup},
        StationCase{"RootsForTheOperatorsToWrite", kRoot, true, 0660, kOperator, true,
                    kWritableByOthers},
        StationCase{"RootsForEveryone", kRoot, true, 0644, kOperator, true, kOpenToOthers},
        StationCase{"TheOperatorsOwn", kOperator, false, 0600, kOperator, false, nullptr},
        StationCase{"TheOperatorsOwnForTheOperators", kOperator, true, 0640, kOperator, true,
                    kOpenToOthers},
        StationCase{"AnotherUsersReadByRoot", 65534, false, 0600, kRoot, false, kForeignOwner},
        StationCase{"AnotherUsersForTheOperators", kOtherUser, true, 0640, kOperator, true,
                    kForeignOwner},
        StationCase{"AnotherUsersForEveryone", kOtherUser, false, 0604, kOperator, true,
                    kForeignOwner}),
    [](const testing::TestParamInfo<StationCase>& info) { return info.param.name; });

// One call of KeyFileRefusal: the file's owner, group and mode, the user running the tool, and the
// operators' group.
struct RuleCase {
  KeyFileHolding file;
  uid_t operatorUser;
  // Empty when there is no operators' group to compare with; no file's group can match it then.
  std::optional<gid_t> operatorsGroup;
  const char* refusal;  // nullptr when the key may be taken
};

// Every owner, group and mode against the rule itself, whoever runs the test.
TEST(KeyFileRule, TakesTheOperatorsOwnFileOrRootsFileForTheOperatorsGroup) {
  // Invented ids are enough here, since the rule gets them as arguments and no file or account is
  // touched.
  constexpr uid_t kUser = 1000;
  constexpr uid_t kSomeoneElse = 2000;
  constexpr gid_t kOperators = 500;
  constexpr gid_t kAnotherGroup = 600;
  // Rows go by owner: the user's own files, root's, then someone else's. Own files pass while
  // group and others can neither read nor write, so 0711 passes and 0640 does not. Root's file may
  // also be group-readable, but only for the operators' group: group 0 is refused even when root
  // runs the tool, and so is every group when none is configured. The last row shows that root may
  // not take a user's file, though that user may.
  const RuleCase cases[] = {
      {{kUser, kAnotherGroup, 0600}, kUser, kOperators, nullptr},
      {{kUser, kAnotherGroup, 0400}, kUser, kOperators, nullptr},
      {{kUser, kAnotherGroup, 0711}, kUser, kOperators, nullptr},
      {{kUser, kOperators, 0600}, kUser, kOperators, nullptr},
      {{kUser, kOperators, 0640}, kUser, kOperators, kOpenToOthers},
      {{kUser, kAnotherGroup, 0604}, kUser, kOperators, kOpenToOthers},
      {{kUser, kAnotherGroup, 0620}, kUser, kOperators, kWritableByOthers},
      {{kUser, kAnotherGroup, 0602}, kUser, kOperators, kWritableByOthers},
      {{kRoot, kRoot, 0600}, kUser, kOperators, nullptr},
      {{kRoot, kOperators, 0640}, kUser, kOperators, nullptr},
      {{kRoot, kOperators, 0440}, kUser, kOperators, nullptr},
      {{kRoot, kOperators, 0640}, kRoot, kOperators, nullptr},
      {{kRoot, kAnotherGroup, 0640}, kUser, kOperators, kOpenToAnotherGroup},
      {{kRoot, kRoot, 0640}, kRoot, kOperators, kOpenToAnotherGroup},
      {{kRoot, kOperators, 0640}, kUser, std::nullopt, kOpenToAnotherGroup},
      {{kRoot, kOperators, 0660}, kUser, kOperators, kWritableByOthers},
      {{kRoot, kOperators, 0644}, kUser, kOperators, kOpenToOthers},
      {{kSomeoneElse, kAnotherGroup, 0600}, kUser, kOperators, kForeignOwner},
      {{kSomeoneElse, kOperators, 0640}, kUser, kOperators, kForeignOwner},
      {{kUser, kAnotherGroup, 0600}, kRoot, kOperators, kForeignOwner},
  };
  for (const RuleCase& rule : cases) {
    const char* refusal = KeyFileRefusal(rule.file, rule.operatorUser, rule.operatorsGroup);
    // Compares the text rather than the pointers, and takes two null pointers as equal, so
    // accepted rows need no branch of their own.
    EXPECT_STREQ(refusal, rule.refusal)
        << "owner " << rule.file.owner << ", group " << rule.file.group << ", mode " << std::oct
        << rule.file.mode << std::dec << ", run by " << rule.operatorUser;
  }
}

// The entry at the path must itself be a regular file; being able to reach one through it is not
// enough.
TEST(KeyFileKind, OnlyARegularFileAtThePathItselfIsRead) {
  const KeyFileDirectory directory;
  directory.Write("0123456789abcdef\n", 0600);
  // Its target would be accepted under its own name, which leaves the link as the only reason to
  // refuse.
  ASSERT_EQ(symlink(KeyFileDirectory::kKeyFile, "link.key"), 0);
  ASSERT_EQ(mkdir("directory.key", 0700), 0);
  // A plain blocking open of a pipe for reading waits for a writer, and none comes here, so such
  // an open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo("pipe.key", 0600), 0);
  for (const char* path : {"link.key", "directory.key", "pipe.key"}) {
    EXPECT_EQ(ReadKey(path).output, Ending("DOMAIN ACCESS KEY FILE IS NOT A REGULAR FILE", path));
  }
  // A missing file has its own message, distinct from that for an entry of the wrong kind.
  EXPECT_EQ(ReadKey("missing.key").output,
            Ending("COULD NOT OPEN DOMAIN ACCESS KEY FILE", "missing.key"));
}

TEST(DomainAccessKeyStorage, IsWipedWhenTheKeyGoesOutOfScope) {
  // Raw memory that stays valid after the object in it is destroyed, aligned as the type requires.
  alignas(wire::DomainAccessKey) unsigned char storage[sizeof(wire::DomainAccessKey)];
  auto* key = new (storage) wire::DomainAccessKey;
  // Without a nonzero fill, memory that happened to be zero would pass even if nothing had been
  // wiped.
  std::memset(key->bytes, 0xA5, sizeof key->bytes);
  // Called by hand because placement new leaves the end of the object's life to the caller.
  key->~DomainAccessKey();
  // Goes over the whole object, not just its key bytes, so any other byte left nonzero fails as
  // well.
  for (const unsigned char byte : storage) {
    EXPECT_EQ(byte, 0);
  }
}

}  // namespace
