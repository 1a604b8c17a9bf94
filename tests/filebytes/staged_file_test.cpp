#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Gives each test a new empty folder and removes it with all its content afterwards, so Names()
// shows only what the test itself made.
class AFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "filebytes.XXXXXX").string();
    // mkdtemp replaces the X's inside the string, so the pattern holds the real path only after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Path(const char* name) const { return folder_ / name; }

  static void Write(const std::filesystem::path& file, const std::string& text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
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
    // A directory is listed in no particular order; sorting lets the tests compare whole lists.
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
    // The three are the old file, file.new and a temporary whose name StagedFile chose itself.
    EXPECT_EQ(Names().size(), 3u) << "both temporaries are written before any commit";
  }
  EXPECT_EQ(Read(Path("file")), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"file"});
}

TEST_F(AFolder, TheFileTakesTheModeLessTheUmask) {
  // The umask belongs to the whole process, so it is put back before the checks. With 027, both
  // 0666 and 0644 come out as 0640.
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

constexpr int kSavers = 2;
std::atomic<int> saversArrived{0};

// The savers' threads each reach the writing of their file together, where reading the umask by
// setting it would overlap with another thread's doing so. They spin rather than sleep, so that
// they go on at once, each on a core of its own.
void LineUpAtWrite(filebytes::WriteStep step, const std::filesystem::path&) {
  if (step == filebytes::WriteStep::Write) {
    const int allArrived = (saversArrived.fetch_add(1) / kSavers + 1) * kSavers;
    while (saversArrived.load() < allArrived) {
    }
  }
}

TEST_F(AFolder, FilesSavedFromSeveralThreadsAtOnceAllTakeTheUmask) {
  constexpr int kSavesEach = 200;
  filebytes::WatchWriteSteps(LineUpAtWrite);
  const mode_t mask = umask(077);
  std::atomic<int> notPrivate{0};
  std::vector<std::thread> savers;
  for (int saver = 0; saver < kSavers; ++saver) {
    savers.emplace_back([this, saver, &notPrivate] {
      const std::string name = "file" + std::to_string(saver);
      const std::filesystem::path named = Path(name.c_str());
      for (int save = 0; save < kSavesEach; ++save) {
        if (saver % 2 == 0) {
          filebytes::ReplaceFileDurably(named, Bytes("x"), 0666);
        } else {
          filebytes::StagedFile(named, named.string() + ".new", Bytes("x"), 0666).Commit();
        }
        struct stat status {};
        if (stat(named.c_str(), &status) != 0 || (status.st_mode & 07777) != 0600) {
          ++notPrivate;
        }
      }
    });
  }
  for (std::thread& saver : savers) {
    saver.join();
  }
  filebytes::WatchWriteSteps(nullptr);
  EXPECT_EQ(notPrivate, 0) << "of " << kSavers * kSavesEach << " files saved";
  EXPECT_EQ(umask(mask), 077u);
}

TEST_F(AFolder, EachFailedStepNamesItsFileAndLeavesNoTemporary) {
  Write(Path("file"), "old");
  std::filesystem::create_directory(Path("folder"));
  // A folder with something in it cannot be removed to make room for the temporary, unlike the
  // empty one in the next test.
  std::filesystem::create_directories(Path("file.new/kept"));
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
       Path("file.new").string() +
           ": a folder is in the way and must be removed: Directory not empty"},
      {"a folder in the file's place",
       [&] { filebytes::ReplaceFileDurably(Path("folder"), Bytes("x")); },
       Path("folder").string() + ": cannot replace: Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      c.write();
      // Reached only if the write did not throw, which is a failure in every case here.
      ADD_FAILURE() << c.what << ": written";
    } catch (const filebytes::FileWriteError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(Read(Path("file")), "old");
  // The file.new listed here is the folder made above, not a temporary.
  EXPECT_EQ(Names(), (std::vector<std::string>{"file", "file.new", "folder"}));
}

// Whatever an earlier writer or anyone else left at the temporary's name is neither followed nor
// waited on: the file is written new, and what a link points to stays as it was.
TEST_F(AFolder, WhatIsFoundAtTheTemporaryNameIsReplacedUnfollowed) {
  // Opening a pipe for writing blocks until someone reads it, so a writer that opened the leftover
  // would hang here.
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> leave;
  } leftovers[] = {
      {"a file", [](const std::filesystem::path& at) { Write(at, "half"); }},
      {"a link to a file elsewhere",
       [this](const std::filesystem::path& at) {
         std::filesystem::create_symlink(Path("outside"), at);
       }},
      {"a dangling link",
       [this](const std::filesystem::path& at) {
         std::filesystem::create_symlink(Path("nowhere"), at);
       }},
      {"a pipe", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
      {"an empty folder",
       [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
  };
  for (const auto& leftover : leftovers) {
    Write(Path("outside"), "outside");
    leftover.leave(Path("file.new"));
    filebytes::StagedFile(Path("file"), Path("file.new"), Bytes("new")).Commit();
    EXPECT_EQ(Read(Path("file")), "new") << leftover.what;
    EXPECT_EQ(Read(Path("outside")), "outside") << leftover.what;
    // The list also shows that the dangling link was not followed, for that would have created a
    // file named nowhere.
    EXPECT_EQ(Names(), (std::vector<std::string>{"file", "outside"})) << leftover.what;
  }
}

// The step reported last. The callback captures nothing, so what it needs is kept in these
// globals.
filebytes::WriteStep watchedStep;
std::filesystem::path plantedLink, linkTarget;

// What another user could do between the leftover's removal and the temporary's creation.
void PlantLinkAtCreate(filebytes::WriteStep step, const std::filesystem::path&) {
  // Acts only when Create follows another step. If Create is reported twice running, the link is
  // planted once; a second attempt would throw because the name is taken.
  if (step == filebytes::WriteStep::Create && watchedStep != step) {
    std::filesystem::create_symlink(linkTarget, plantedLink);
  }
  watchedStep = step;
}

TEST_F(AFolder, ALinkPlantedAfterTheLeftoverIsRemovedIsNotWrittenThrough) {
  Write(Path("outside"), "outside");
  plantedLink = Path("file.new");
  linkTarget = Path("outside");
  // Any step but Create will do: a value left at Create would keep the link from being planted.
  watchedStep = filebytes::WriteStep::SyncFolder;
  filebytes::WatchWriteSteps(PlantLinkAtCreate);
  try {
    filebytes::StagedFile(Path("file"), Path("file.new"), Bytes("new")).Commit();
    ADD_FAILURE() << "written";
  } catch (const filebytes::FileWriteError& error) {
    // The error shows that the temporary is created only under a free name, so a link found there
    // stops the write.
    EXPECT_EQ(error.what(), Path("file.new").string() + ": cannot create: File exists");
  }
  // Left in place, the callback would go on planting links during later writes in this process.
  filebytes::WatchWriteSteps(nullptr);
  EXPECT_EQ(Read(Path("outside")), "outside");
  EXPECT_FALSE(std::filesystem::exists(Path("file")));
}

TEST(WriteAll, WritesEveryByteThroughAPipeThatTakesLessAtATime) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // One mebibyte is far more than a pipe holds by default, so it cannot go through in one piece
  // before the reader takes some out.
  const std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
  std::vector<std::uint8_t> received;
  // Has to run beside the write: without a reader, WriteAll would block as soon as the pipe was
  // full.
  std::thread reader([&] {
    std::uint8_t chunk[4096];
    ssize_t got = 0;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
      received.insert(received.end(), chunk, chunk + got);
    }
  });
  EXPECT_TRUE(filebytes::WriteAll(ends[1], bytes.data(), bytes.size()));
  // The reader's loop ends when read returns 0, which needs the write end closed. Joining first
  // would wait for ever.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, FailsWithTheReasonOfTheFailedWrite) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process before
  // write can return EPIPE.
  signal(SIGPIPE, SIG_IGN);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(filebytes::WriteAll(ends[1], &byte, 1));
  // WriteAll reports the reason through errno, so read it before any other call can change it.
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

}  // namespace
