#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filebytes/staged_file.h"
#include "filebytes/write_all.h"

namespace {

class AFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "filebytes.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Path(const char* name) const { return folder_ / name; }

  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST_F(AFolder, ACommittedFileHoldsTheNewContentAndNothingElseIsLeft) {
  Write(Path("file"), "old");
  filebytes::ReplaceFileDurably(Path("file"), Bytes("new content"));
  EXPECT_EQ(Read(Path("file")), "new content");
  EXPECT_EQ(Names(), std::vector<std::string>{"file"});
}

TEST_F(AFolder, AStagedFileDroppedUncommittedLeavesTheOldContentAndNoTrace) {
  Write(Path("file"), "old");
  {
    filebytes::StagedFile staged(Path("file"), Bytes("new"));
    filebytes::StagedFile named(Path("file"), Path("file.new"), Bytes("new"));
    EXPECT_EQ(Names().size(), 3u) << "both temporaries are written before any commit";
  }
  EXPECT_EQ(Read(Path("file")), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"file"});
}

TEST_F(AFolder, TheFileTakesTheModeLessTheUmask) {
  const mode_t mask = umask(027);
  filebytes::ReplaceFileDurably(Path("file"), Bytes("x"), 0666);
  filebytes::StagedFile(Path("named"), Path("named.new"), Bytes("x"), 0644).Commit();
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat(Path("file").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(Path("named").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(AFolder, EachFailedStepNamesItsFileAndLeavesNoTemporary) {
  Write(Path("file"), "old");
  std::filesystem::create_directory(Path("folder"));
  std::filesystem::create_directory(Path("file.new"));
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a missing folder", [&] { filebytes::ReplaceFileDurably(Path("none/file"), Bytes("x")); },
       Path("none/file").string() + ": cannot create: No such file or directory"},
      {"a temporary that cannot be made",
       [&] { filebytes::StagedFile(Path("file"), Path("file.new"), Bytes("x")); },
       Path("file.new").string() + ": cannot create: Is a directory"},
      {"a folder in the file's place",
       [&] { filebytes::ReplaceFileDurably(Path("folder"), Bytes("x")); },
       Path("folder").string() + ": cannot replace: Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << c.what << ": written";
    } catch (const filebytes::FileWriteError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(Read(Path("file")), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"file", "file.new", "folder"}));
}

TEST(WriteAll, WritesEveryByteThroughAPipeThatTakesLessAtATime) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    std::uint8_t chunk[4096];
    ssize_t got = 0;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
      received.insert(received.end(), chunk, chunk + got);
    }
  });
  EXPECT_TRUE(filebytes::WriteAll(ends[1], bytes.data(), bytes.size()));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, FailsWithTheReasonOfTheFailedWrite) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  signal(SIGPIPE, SIG_IGN);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(filebytes::WriteAll(ends[1], &byte, 1));
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

}  // namespace
