// A fresh working directory for one test, where the test executable's relative key path
// ("domain-access.key") points; the previous directory is restored afterwards.
#pragma once

#include <sys/types.h>

#include <string>

class KeyFileDirectory {
 public:
  KeyFileDirectory();
  ~KeyFileDirectory();
  KeyFileDirectory(const KeyFileDirectory&) = delete;
  KeyFileDirectory& operator=(const KeyFileDirectory&) = delete;

  static constexpr char kKeyFile[] = "domain-access.key";

  // Writes the key file with exactly `mode`, whatever the umask.
  void Write(const std::string& content, mode_t mode) const;
  std::string path() const { return directory_; }

 private:
  std::string previous_;
  std::string directory_;
};
