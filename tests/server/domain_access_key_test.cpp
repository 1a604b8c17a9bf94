/*
 * Runs ReadDomainAccessKey on real files and compares either the decoded bytes or the text printed
 * when the run ends. Each case writes a file with a chosen content and mode, then reads it through
 * ReadKey, which catches the end of the run so that the test can go on. Further tests cover paths
 * that are not regular files and the wiping of the key's memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "server/domain_access_key.h"
#include "tests/server/key_file_directory.h"
#include "tests/support/fakes.h"
#include "tests/support/run_harness.h"

namespace {

using Key = std::vector<std::uint8_t>;

// What reading the key gives: the key bytes, or the run's output when it ended.
struct KeyRead {
  bool ended;
  std::string output;
  Key key;
};

// Reads the key under RunUntilEnd and hands back what happened. The key bytes are copied out
// inside the callback, as the key object is gone once it returns; a run that ends during the read
// leaves the returned key empty.
KeyRead ReadKey(const char* path = KeyFileDirectory::kKeyFile) {
  ScriptConsoleKeys({});
  KeyRead read{false, {}, {}};
  const RunEnd end = RunUntilEnd([&] {
    DomainAccessKey key;
    ReadDomainAccessKey(path, key);
    read.key.assign(key.bytes, key.bytes + kDomainAccessKeySize);
  });
  read.ended = end.ended;
  read.output = end.output;
  // The harness reports -1 when the callback returned; a refusal must end the run with exit code
  // 1.
  EXPECT_EQ(end.exitCode, end.ended ? 1 : -1);
  return read;
}

std::string Ending(const std::string& message) {
  return message + "\nPress space to exit\n";
}

// Two digits make one byte, the first being the high half: "23" gives 0x23. Both letter cases must
// give these same bytes.
const Key kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

constexpr char kMalformed[] = "DOMAIN ACCESS KEY FILE MALFORMED";
constexpr char kOpenToOthers[] = "DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS";
constexpr char kWellFormed[] = "0123456789abcdef\n";

struct KeyFileCase {
  const char* name;
  std::string content;
  mode_t mode;
  const char* message;  // nullptr when the key is read
};

class KeyFile : public testing::TestWithParam<KeyFileCase> {};

// An accepted file is checked by its bytes, a refused one by its whole output, so extra text would
// fail the case.
TEST_P(KeyFile, HoldsSixteenHexDigitsAndIsTheOwnersAlone) {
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

// The content cases sit next to the one accepted shape: sixteen digits and at most one line feed.
// "Prefixed" is also sixteen characters long, so it is the x that spoils it, not the length.
// "ZeroByte" passes its length, since the string would otherwise stop at the zero and repeat
// "FifteenDigits". Mode 0610 passes because execute permission lets the group neither read nor
// write.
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
                    KeyFileCase{"GroupRead", kWellFormed, 0640, kOpenToOthers},
                    KeyFileCase{"GroupWrite", kWellFormed, 0620, kOpenToOthers},
                    KeyFileCase{"OthersRead", kWellFormed, 0604, kOpenToOthers},
                    KeyFileCase{"OthersWrite", kWellFormed, 0602, kOpenToOthers},
                    // Its permissions are judged before its content.
                    KeyFileCase{"MalformedAndOpen", "key", 0644, kOpenToOthers}),
    [](const testing::TestParamInfo<KeyFileCase>& info) { return info.param.name; });

TEST(KeyFileKind, OnlyARegularFileAtThePathItselfIsRead) {
  const KeyFileDirectory directory;
  directory.Write("0123456789abcdef\n", 0600);
  // The link leads to a well-formed file with mode 0600, so only the link itself can be the reason
  // for the refusal.
  ASSERT_EQ(symlink(KeyFileDirectory::kKeyFile, "link.key"), 0);
  ASSERT_EQ(mkdir("directory.key", 0700), 0);
  ASSERT_EQ(mkfifo("pipe.key", 0600), 0);
  for (const char* path : {"link.key", "directory.key", "pipe.key"}) {
    EXPECT_EQ(ReadKey(path).output, Ending("DOMAIN ACCESS KEY FILE IS NOT A REGULAR FILE")) << path;
  }
  EXPECT_EQ(ReadKey("missing.key").output, Ending("COULD NOT OPEN DOMAIN ACCESS KEY FILE"));
}

TEST(DomainAccessKeyStorage, IsWipedWhenTheKeyGoesOutOfScope) {
  // The buffer outlives the object placed in it, which lets the bytes be looked at after the
  // destructor has run.
  alignas(DomainAccessKey) unsigned char storage[sizeof(DomainAccessKey)];
  auto* key = new (storage) DomainAccessKey;
  // A nonzero fill, so that zeros found later must come from the destructor.
  std::memset(key->bytes, 0xA5, sizeof key->bytes);
  key->~DomainAccessKey();
  for (const unsigned char byte : storage) {
    EXPECT_EQ(byte, 0);
  }
}

}  // namespace
