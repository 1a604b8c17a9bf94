#include "sim/device_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/device_record.h"

namespace {

using nlohmann::json;

constexpr std::uint16_t kReadyForCodeLevel = 1000;
constexpr std::uint16_t kRunningCodeLevel = 1001;

[[noreturn]] void FailOn(const std::filesystem::path& file, const std::string& what) {
  throw std::runtime_error(file.string() + ": " + what);
}

void SyncOrFail(int fd, const std::filesystem::path& file) {
  if (fsync(fd) != 0) {
    FailOn(file, std::strerror(errno));
  }
}

// Written beside the file, synced, then renamed over it: a reader sees the old or the new
// content, never a part.
void ReplaceFile(const std::filesystem::path& file, const void* data, std::size_t size) {
  const std::filesystem::path temporary = file.string() + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    FailOn(temporary, std::strerror(errno));
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      close(fd);
      FailOn(temporary, std::strerror(errno));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  SyncOrFail(fd, temporary);
  close(fd);
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    FailOn(file, std::strerror(errno));
  }
  const int folder = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    SyncOrFail(folder, file.parent_path());
    close(folder);
  }
}

json ReleaseJson(const ReleaseNumber& release) {
  return json::array({release.major, release.minor, release.patch});
}

ReleaseNumber ReleaseOfJson(const json& value) {
  return {value.at(0).get<std::uint16_t>(), value.at(1).get<std::uint16_t>(),
          value.at(2).get<std::uint16_t>()};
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

DeviceState StateFolder::Load(std::size_t device) const {
  const std::filesystem::path file = StateFile(device);
  DeviceState state;
  std::ifstream stream(file);
  if (!stream) {
    return state;
  }
  try {
    const json saved = json::parse(stream);
    state.code = CodeOfName(saved.at("code").get<std::string>());
    if (state.code == DeviceState::Code::Flashed) {
      state.running = ReleaseOfJson(saved.at("running"));
    }
    if (!saved.at("pending").is_null()) {
      state.pending = ReleaseOfJson(saved.at("pending"));
    }
    if (saved.at("flashing").get<bool>()) {
      state.code = DeviceState::Code::None;
      state.pending.reset();
    }
  } catch (const std::exception& error) {
    FailOn(file, std::string("damaged: ") + error.what());
  }
  return state;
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
