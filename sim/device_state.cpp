#include "sim/device_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_descriptor.h"
#include "sim/device_record.h"

namespace {

using nlohmann::json;

constexpr std::uint16_t kReadyForCodeLevel = 1000;
constexpr std::uint16_t kRunningCodeLevel = 1001;

[[noreturn]] void FailOn(const std::filesystem::path& file, int error) {
  throw std::runtime_error(file.string() + ": " + std::strerror(error));
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Written beside the file, synced, then renamed over it: a reader sees the old or the new
// content, never a part. A temporary file that cannot take its place is removed, so that a
// failed write takes no room.
void ReplaceFile(const std::filesystem::path& file, const void* data, std::size_t size) {
  const std::filesystem::path temporary = file.string() + ".new";
  FileDescriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    FailOn(temporary, errno);
  }
  const bool written = WriteAll(fd.get(), static_cast<const std::uint8_t*>(data), size) &&
                       fsync(fd.get()) == 0 && close(fd.release()) == 0;
  if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    FailOn(written ? file : temporary, error);
  }
  FileDescriptor folder(open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && fsync(folder.get()) != 0) {
    FailOn(file.parent_path(), errno);
  }
}

json ReleaseJson(const ReleaseNumber& release) {
  return json::array({release.major, release.minor, release.patch});
}

std::uint16_t ReleasePart(const json& value) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFF) {
    throw std::runtime_error("a release number that is no integer from 0 to 65535");
  }
  return value.get<std::uint16_t>();
}

ReleaseNumber ReleaseOfJson(const json& value) {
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

std::filesystem::path StateFolder::StateFile(std::size_t device) const {
  return folder_ / ("device-" + std::to_string(device) + ".json");
}

std::filesystem::path StateFolder::BlockFile(std::size_t device) const {
  return folder_ / ("device-" + std::to_string(device) + ".block");
}

SavedState StateFolder::Load(std::size_t device) const {
  const std::filesystem::path file = StateFile(device);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return {};
  }
  try {
    if (error) {
      throw std::runtime_error(error.message());
    }
    if (!std::filesystem::is_regular_file(status)) {
      throw std::runtime_error("not a regular file");
    }
    std::ifstream stream(file);
    if (!stream) {
      throw std::runtime_error(std::strerror(errno));
    }
    return {StateOfJson(json::parse(stream)), {}};
  } catch (const std::exception& damage) {
    DeviceState noCode;
    noCode.code = DeviceState::Code::None;
    return {noCode, damage.what()};
  }
}

void StateFolder::Save(std::size_t device, const DeviceState& state) const {
  json saved = {{"code", CodeName(state.code)},
                {"pending", state.pending ? ReleaseJson(*state.pending) : json(nullptr)},
                {"flashing", state.flashing}};
  if (state.code == DeviceState::Code::Flashed) {
    saved["running"] = ReleaseJson(state.running);
  }
  const std::string text = saved.dump(2) + "\n";
  ReplaceFile(StateFile(device), text.data(), text.size());
}

void StateFolder::SaveBlock(std::size_t device, std::span<const std::uint8_t> block) const {
  ReplaceFile(BlockFile(device), block.data(), block.size());
}

DeviceRecordBytes PresentedRecord(const FleetDevice& device, const DeviceState& state) {
  DeviceRecordBytes record = device.record;
  std::uint8_t* bytes = record.data();
  const auto showCode = [bytes](const ReleaseNumber& release) {
    WriteU16(bytes, record_offset::kCodeVersionMajor, release.major);
    WriteU16(bytes, record_offset::kCodeVersionMinor, release.minor);
    WriteU16(bytes, record_offset::kCodeVersionPatch, release.patch);
  };
  if (state.code == DeviceState::Code::None) {
    WriteU16(bytes, record_offset::kInfoLevel, kReadyForCodeLevel);
    showCode({});
  } else if (state.code == DeviceState::Code::Flashed) {
    const std::uint16_t level = ReadU16(bytes, record_offset::kInfoLevel);
    WriteU16(bytes, record_offset::kInfoLevel, std::max(level, kRunningCodeLevel));
    showCode(state.running);
  }
  return record;
}
