// Fleets, folders and code blocks for the end-to-end tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/image/crc32_bzip2.h"

// A fresh folder, removed with everything in it at the end.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteTextFile(const std::filesystem::path& file, const std::string& text);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
// The temporary files (*.new) that the simulator left in its state folder, which may be missing.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& state);

// The key of the keyed domain in the fleets below, and the file they name for it.
inline constexpr std::uint8_t kTestDomainKey[8] = {0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a, 0x79, 0x88};
inline constexpr const char* kTestDomainKeyFileName = "domain.key";
// kTestDomainKey as the key file spells it: 16 hexadecimal digits.
std::string TestDomainKeyDigits();

// Three devices: an R7 (#1234, identity 7 of domain 5 may program it), an R9 of the keyed
// domain (#4077) and an R3 (#2001); `flashSeconds` 0 each.
nlohmann::json SmallFleet();

// Writes `fleet` and the key file into `folder`; returns the fleet file.
std::filesystem::path WriteFleet(const TestFolder& folder, const nlohmann::json& fleet);

struct Release {
  std::uint16_t major, minor, patch;
};

// A code block of `length` bytes (a multiple of 4) holding `release`, whose last four bytes
// carry, most significant first, the CRC-32/BZIP2 of the bytes before them.
std::vector<std::uint8_t> MakeCodeBlock(std::size_t length, Release release);
