/*
 * Prepares on disk what an end-to-end run needs and reads back what it left. A test creates a
 * TestFolder, passes the JSON of SmallFleet(), as it is or changed, to WriteFleet, and gives the
 * returned path to the simulator. The fleet names its key file by bare name, and WriteFleet puts
 * both files in one folder. MakeCodeBlock works apart from this, in memory.
 */
#include "tests/e2e/test_fleet.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

TestFolder::TestFolder() {
  // mkdtemp replaces the six X's in place, so it needs a writable string, and the path is taken
  // from it only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvik-e2e.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("no temporary folder");
  }
  path_ = pattern;
}

TestFolder::~TestFolder() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteTextFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& state) {
  std::vector<std::string> names;
  std::error_code missing;
  // With the error code, a folder that does not exist gives an end iterator instead of an
  // exception, so the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(state, missing)) {
    if (entry.path().extension() == ".new") {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

nlohmann::json SmallFleet() {
  using nlohmann::json;
  const auto device = [](const char* type, int serial, int domain, int subdomain, std::uint32_t tag,
                         json locator) {
    return json{{"typeName", type},       {"serialNumber", serial},
                {"label", "Bench"},       {"infoLevel", 1100},
                {"boot", "4.30"},         {"code", "1.6.0"},
                {"accessDomain", domain}, {"accessSubdomain", subdomain},
                {"deviceTag", tag},       {"locator", locator},
                {"flashSeconds", 0}};
  };
  // json::array spells out the lists, because nlohmann reads bare braces holding only pairs that
  // start with a string as an object.
  return {
      {"server", {{"version", "2.13.2"}}},
      {"accessLevels", {{"0", "Full access"}, {"2", "Read only"}}},
      {"identities",
       json::array(
           {{{"accessDomain", 5},
             {"accessSubdomain", 1},
             {"list",
              json::array({{{"group", 1}, {"id", 7}, {"level", 0}, {"name", "Supervisor"}},
                           {{"group", 1}, {"id", 9}, {"level", 2}, {"name", "Operator"}}})}}})},
      {"domainKeyFile", kTestDomainKeyFileName},
      {"devices", json::array({device("R7", 1234, 5, 1, 0x12345678, {1, 16, 1}),
                               device("R9", 4077, 29, 0, 4077000, {2, 2, 3}),
                               device("R3", 2001, 5, 1, 2001, {1, 17, 2})})},
  };
}

std::string TestDomainKeyDigits() {
  std::string key;
  for (const std::uint8_t byte : kTestDomainKey) {
    static const char kDigits[] = "0123456789abcdef";
    // The high half comes first, so 0x1f becomes "1f".
    key += kDigits[byte >> 4];
    key += kDigits[byte & 0xF];
  }
  return key;
}

std::filesystem::path WriteFleet(const TestFolder& folder, const nlohmann::json& fleet) {
  WriteTextFile(folder / kTestDomainKeyFileName, TestDomainKeyDigits() + "\n");
  const std::filesystem::path file = folder / "fleet.json";
  WriteTextFile(file, fleet.dump(2));
  return file;
}

std::vector<std::uint8_t> MakeCodeBlock(std::size_t length, Release release) {
  std::vector<std::uint8_t> block(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The filler wraps at 256: index 36 gives 255 and index 37 gives 6.
    block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  const auto put16 = [&](std::size_t offset, std::uint16_t value) {
    block[offset] = static_cast<std::uint8_t>(value);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  // Each number is stored low byte first, without a bounds check. The three end at byte 79 and the
  // checksum takes the last four, so `length` must be at least 84.
  put16(74, release.major);
  put16(76, release.minor);
  put16(78, release.patch);
  // Stamped last, because the checksum covers the release numbers.
  StampWithCrc32Bzip2(block);
  return block;
}
