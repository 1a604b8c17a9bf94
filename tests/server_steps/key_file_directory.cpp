/*
 * Moves the process into a new temporary directory and back again, and writes the key file there
 * by its relative name; the working directory is shared by the whole process.
 */
#include "tests/server_steps/key_file_directory.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

KeyFileDirectory::KeyFileDirectory() {
  char current[PATH_MAX];
  EXPECT_NE(getcwd(current, sizeof current), nullptr);
  previous_ = current;
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvik-key-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  directory_ = pattern;
  EXPECT_EQ(chdir(directory_.c_str()), 0);
}

KeyFileDirectory::~KeyFileDirectory() {
  EXPECT_EQ(chdir(previous_.c_str()), 0);
  std::filesystem::remove_all(directory_);
}

void KeyFileDirectory::Write(const std::string& content, mode_t mode) const {
  // The temporary stream closes at the semicolon, so the content is written before the mode
  // changes.
  std::ofstream(kKeyFile, std::ios::binary) << content;
  EXPECT_EQ(chmod(kKeyFile, mode), 0);
}
