#include "sim/device_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "filebytes/file_descriptor.h"
#include "filebytes/staged_file.h"
#include "sim/device_record.h"

namespace vorlane_sim {

namespace {

using nlohmann::json;

// A rename cannot replace a folder. An empty one holds nothing of anyone's and goes; what is
// in one that is not empty is left for the administrator to look at.
void RemoveFolderInTheWay(const std::filesystem::path& file) {
  struct stat status {};
  if (lstat(file.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || rmdir(file.c_str()) == 0) {
    return;
  }
  throw filebytes::FileWriteError(file, "a folder is in the way and must be removed", errno);
}

// Written beside the file, synced, then renamed over it: a reader sees the old or the new
// content, never a part. The temporary's name is fixed, as the simulator is the one writer of its
// folder.
void ReplaceFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  filebytes::StagedFile staged(file, file.string() + ".new", bytes, 0644);
  RemoveFolderInTheWay(file);
  staged.Commit();
}

// Letters and digits stand for themselves, every other byte is %XX: no name can hold a
// separator, a dot of its own or a byte a file name cannot.
std::string FileNamePart(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
      encoded += c;
    } else {
      encoded += {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
  }
  return encoded;
}

std::string TypeNameOf(const DeviceRecordBytes& record) {
  const char* start = reinterpret_cast<const char*>(record.data() + wire::record_offset::kTypeName);
  return {start, strnlen(start, wire::record_offset::kTypeNameBytes)};
}

// "device-TYPE-SERIAL"; a device the fleet lists besides another of its serial number adds its
// locator, which no two devices share.
std::string FileStem(const FleetDevice& device) {
  const std::uint8_t* bytes = device.record.data();
  std::string stem = "device-" + FileNamePart(TypeNameOf(device.record)) + "-" +
                     FileNamePart(std::to_string(SerialNumberOf(device.record)));
  if (device.duplicateSerialNumber) {
    stem += "-at-" + std::to_string(ReadU32(bytes, wire::record_offset::kLocatorA)) + "." +
            std::to_string(ReadU32(bytes, wire::record_offset::kLocatorB)) + "." +
            std::to_string(ReadU16(bytes, wire::record_offset::kLocatorC));
  }
  return stem;
}

// The whole of a small regular file. Opened without following a link or waiting on a pipe or a
// device, and read only once it is known to be a regular file.
std::string ReadStateText(const std::filesystem::path& file) {
  filebytes::FileDescriptor fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    throw std::runtime_error(errno == ELOOP ? "a symbolic link" : std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) {
    throw std::runtime_error(std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error("not a regular file");
  }
  constexpr off_t kLargestStateFile = 4096;
  if (status.st_size > kLargestStateFile) {
    throw std::runtime_error("larger than a state file can be");
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t count = read(fd.get(), text.data() + got, text.size() - got);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      throw std::runtime_error(count < 0 ? std::strerror(errno) : "shorter than its size");
    }
    got += static_cast<std::size_t>(count);
  }
  return text;
}

json ReleaseJson(const wire::ReleaseNumber& release) {
  return json::array({release.major, release.minor, release.patch});
}

std::uint16_t ReleasePart(const json& value) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFF) {
    throw std::runtime_error("a release number that is no integer from 0 to 65535");
  }
  return value.get<std::uint16_t>();
}

wire::ReleaseNumber ReleaseOfJson(const json& value) {
  if (!value.is_array() || value.size() != 3) {
    throw std::runtime_error("a release that is not three numbers");
  }
  return {ReleasePart(value[0]), ReleasePart(value[1]), ReleasePart(value[2])};
}

const char* CodeName(DeviceState::Code code) {
  switch (code) {
    case DeviceState::Code::Fleet:
      return "fleet";
    case DeviceState::Code::Flashed:
      return "flashed";
    case DeviceState::Code::None:
      return "none";
  }
  return "none";
}

DeviceState::Code CodeOfName(const std::string& name) {
  if (name == "fleet") {
    return DeviceState::Code::Fleet;
  }
  if (name == "flashed") {
    return DeviceState::Code::Flashed;
  }
  if (name == "none") {
    return DeviceState::Code::None;
  }
  throw std::runtime_error("unknown code state " + name);
}

DeviceState StateOfJson(const json& saved) {
  DeviceState state;
  const json& code = saved.at("code");
  if (!code.is_string()) {
    throw std::runtime_error("a code state that is no text");
  }
  state.code = CodeOfName(code.get<std::string>());
  if (state.code == DeviceState::Code::Flashed) {
    state.running = ReleaseOfJson(saved.at("running"));
  }
  if (!saved.at("pending").is_null()) {
    state.pending = ReleaseOfJson(saved.at("pending"));
  }
  const json& flashing = saved.at("flashing");
  if (!flashing.is_boolean()) {
    throw std::runtime_error("a flashing flag that is neither true nor false");
  }
  if (flashing.get<bool>()) {
    state.code = DeviceState::Code::None;
    state.pending.reset();
  }
  return state;
}

}  // namespace

StateFolder::StateFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

std::filesystem::path StateFolder::StateFile(const FleetDevice& device) const {
  return folder_ / (FileStem(device) + ".json");
}

std::filesystem::path StateFolder::BlockFile(const FleetDevice& device) const {
  return folder_ / (FileStem(device) + ".block");
}

SavedState StateFolder::Load(const FleetDevice& device) const {
  const std::filesystem::path file = StateFile(device);
  try {
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0) {
      if (errno == ENOENT) {
        return {};
      }
      throw std::runtime_error(std::strerror(errno));
    }
    return {StateOfJson(json::parse(ReadStateText(file))), {}};
  } catch (const std::exception& damage) {
    DeviceState noCode;
    noCode.code = DeviceState::Code::None;
    return {noCode, damage.what()};
  }
}

void StateFolder::Save(const FleetDevice& device, const DeviceState& state) const {
  json saved = {{"code", CodeName(state.code)},
                {"pending", state.pending ? ReleaseJson(*state.pending) : json(nullptr)},
                {"flashing", state.flashing}};
  if (state.code == DeviceState::Code::Flashed) {
    saved["running"] = ReleaseJson(state.running);
  }
  const std::string text = saved.dump(2) + "\n";
  ReplaceFile(StateFile(device), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void StateFolder::SaveBlock(const FleetDevice& device, std::span<const std::uint8_t> block) const {
  ReplaceFile(BlockFile(device), block);
}

namespace {

// What lies between "device-" and ".json" or ".block" in a device's file name; none for another
// file.
std::optional<std::string_view> DeviceFileStem(std::string_view name) {
  constexpr std::string_view kPrefix = "device-";
  if (!name.starts_with(kPrefix)) {
    return std::nullopt;
  }
  for (const std::string_view suffix : {std::string_view(".json"), std::string_view(".block")}) {
    if (name.size() >= kPrefix.size() + suffix.size() && name.ends_with(suffix)) {
      return name.substr(kPrefix.size(), name.size() - kPrefix.size() - suffix.size());
    }
  }
  return std::nullopt;
}

// Older simulators named a device's files by its place in the fleet: device-N.json.
bool NamedByPlace(std::string_view stem) {
  return !stem.empty() &&
         std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<UnownedFile> StateFolder::UnownedFiles(const Fleet& fleet) const {
  std::set<std::string> owned;
  for (const FleetDevice& device : fleet.devices) {
    owned.insert(StateFile(device).filename().string());
    owned.insert(BlockFile(device).filename().string());
  }
  std::vector<UnownedFile> unowned;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    const std::optional<std::string_view> stem = DeviceFileStem(name);
    if (stem && owned.count(name) == 0) {
      unowned.push_back({entry.path(), NamedByPlace(*stem)});
    }
  }
  std::sort(unowned.begin(), unowned.end(),
            [](const UnownedFile& a, const UnownedFile& b) { return a.path < b.path; });
  return unowned;
}

}  // namespace vorlane_sim
