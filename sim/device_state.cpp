#include "sim/device_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "filebytes/staged_file.h"

namespace vorlane_sim {

namespace {

using nlohmann::json;

// Written beside the file, synced, then renamed over it: a reader sees the old or the new
// content, never a part. The temporary's name is fixed, as the simulator is the one writer of its
// folder.
void ReplaceFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  filebytes::StagedFile(file, file.string() + ".new", bytes, 0644).Commit();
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
  ReplaceFile(StateFile(device), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void StateFolder::SaveBlock(std::size_t device, std::span<const std::uint8_t> block) const {
  ReplaceFile(BlockFile(device), block);
}

}  // namespace vorlane_sim
