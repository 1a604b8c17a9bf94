#include <cctype>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/device_record.h"
#include "sim/fleet.h"

namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& path, const std::string& message) {
  throw FleetError(path + ": " + message);
}

std::string Child(const std::string& path, const std::string& key) {
  return path + "." + key;
}

std::string Element(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

void RequireObject(const json& value, const std::string& path,
                   std::initializer_list<const char*> allowedKeys) {
  if (!value.is_object()) {
    Refuse(path, "expected an object");
  }
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (const char* allowed : allowedKeys) {
      known = known || key == allowed;
    }
    if (!known) {
      Refuse(Child(path, key), "unknown key");
    }
  }
}

const json& Member(const json& object, const std::string& path, const char* key) {
  if (!object.contains(key)) {
    Refuse(Child(path, key), "missing");
  }
  return object.at(key);
}

const json& Array(const json& value, const std::string& path) {
  if (!value.is_array()) {
    Refuse(path, "expected an array");
  }
  return value;
}

std::int64_t Integer(const json& value, const std::string& path, std::int64_t lowest,
                     std::int64_t highest) {
  const std::string range =
      "expected an integer from " + std::to_string(lowest) + " to " + std::to_string(highest);
  if (!value.is_number_integer()) {
    Refuse(path, range);
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(highest)) {
      Refuse(path, range);
    }
    return static_cast<std::int64_t>(number);
  }
  const auto number = value.get<std::int64_t>();
  if (number < lowest || number > highest) {
    Refuse(path, range);
  }
  return number;
}

std::uint16_t U16(const json& value, const std::string& path) {
  return static_cast<std::uint16_t>(Integer(value, path, 0, 0xFFFF));
}

std::uint32_t U32(const json& value, const std::string& path) {
  return static_cast<std::uint32_t>(Integer(value, path, 0, 0xFFFFFFFF));
}

std::string Text(const json& value, const std::string& path, std::size_t maxBytes) {
  if (!value.is_string()) {
    Refuse(path, "expected a string");
  }
  const auto text = value.get<std::string>();
  if (text.size() > maxBytes) {
    Refuse(path, "longer than " + std::to_string(maxBytes) + " bytes");
  }
  if (text.find('\0') != std::string::npos) {
    Refuse(path, "holds a zero character");
  }
  return text;
}

// "a.b" or "a.b.c", each part a number from 0 to 65535.
std::vector<std::uint16_t> DottedNumbers(const json& value, const std::string& path,
                                         std::size_t parts) {
  const std::string expected =
      parts == 2 ? "expected a version such as \"4.30\"" : "expected a version such as \"1.6.0\"";
  if (!value.is_string()) {
    Refuse(path, expected);
  }
  std::vector<std::uint16_t> numbers;
  std::istringstream text(value.get<std::string>());
  std::string part;
  while (std::getline(text, part, '.')) {
    if (part.empty() || part.size() > 5 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(c) != 0; }) ||
        std::stoul(part) > 0xFFFF) {
      Refuse(path, expected);
    }
    numbers.push_back(static_cast<std::uint16_t>(std::stoul(part)));
  }
  if (numbers.size() != parts || value.get<std::string>().back() == '.') {
    Refuse(path, expected);
  }
  return numbers;
}

ReleaseNumber Release(const json& value, const std::string& path) {
  const std::vector<std::uint16_t> numbers = DottedNumbers(value, path, 3);
  return {numbers[0], numbers[1], numbers[2]};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// False when `text` is not exactly 2 * `count` hex digits.
bool DecodeHex(const std::string& text, std::uint8_t* bytes, std::size_t count) {
  if (text.size() != 2 * count) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

double FlashSeconds(const json& device, const std::string& path) {
  if (!device.contains("flashSeconds")) {
    return 0;
  }
  const json& value = device.at("flashSeconds");
  const double kLongest = 3600;
  if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > kLongest) {
    Refuse(Child(path, "flashSeconds"), "expected a number of seconds from 0 to 3600");
  }
  return value.get<double>();
}

void PutText(DeviceRecordBytes& record, std::size_t offset, const std::string& text) {
  std::memcpy(record.data() + offset, text.data(), text.size());
}

DeviceRecordBytes RecordOfFields(const json& device, const std::string& path) {
  using namespace record_offset;
  RequireObject(device, path,
                {"typeName", "serialNumber", "label", "infoLevel", "boot", "code", "accessDomain",
                 "accessSubdomain", "deviceTag", "locator", "flashSeconds"});
  DeviceRecordBytes record{};
  std::uint8_t* bytes = record.data();
  const json& locator = Array(Member(device, path, "locator"), Child(path, "locator"));
  if (locator.size() != 3) {
    Refuse(Child(path, "locator"), "expected [a, b, c]");
  }
  WriteU32(bytes, kLocatorA, U32(locator[0], Element(Child(path, "locator"), 0)));
  WriteU32(bytes, kLocatorB, U32(locator[1], Element(Child(path, "locator"), 1)));
  WriteU16(bytes, kLocatorC, U16(locator[2], Element(Child(path, "locator"), 2)));
  WriteU32(bytes, kDeviceTag, U32(Member(device, path, "deviceTag"), Child(path, "deviceTag")));
  PutText(record, kTypeName,
          Text(Member(device, path, "typeName"), Child(path, "typeName"), kTypeNameBytes - 1));
  const std::vector<std::uint16_t> boot =
      DottedNumbers(Member(device, path, "boot"), Child(path, "boot"), 2);
  WriteU16(bytes, kBootBranch, boot[0]);
  WriteU16(bytes, kBootVersion, boot[1]);
  WriteU16(bytes, kInfoLevel, U16(Member(device, path, "infoLevel"), Child(path, "infoLevel")));
  const std::int64_t serial =
      Integer(Member(device, path, "serialNumber"), Child(path, "serialNumber"),
              std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  WriteU32(bytes, kSerialNumber, static_cast<std::uint32_t>(serial));
  WriteU16(bytes, kAccessDomain,
           U16(Member(device, path, "accessDomain"), Child(path, "accessDomain")));
  WriteU16(bytes, kAccessSubdomain,
           U16(Member(device, path, "accessSubdomain"), Child(path, "accessSubdomain")));
  const ReleaseNumber code = Release(Member(device, path, "code"), Child(path, "code"));
  WriteU16(bytes, kCodeVersionMajor, code.major);
  WriteU16(bytes, kCodeVersionMinor, code.minor);
  WriteU16(bytes, kCodeVersionPatch, code.patch);
  PutText(
      record, kLabel,
      Text(Member(device, path, "label"), Child(path, "label"), kDeviceRecordBytes - kLabel - 1));
  return record;
}

FleetDevice Device(const json& device, const std::string& path) {
  FleetDevice result;
  if (device.is_object() && device.contains("record")) {
    RequireObject(device, path, {"record", "flashSeconds"});
    const json& record = device.at("record");
    if (!record.is_string() ||
        !DecodeHex(record.get<std::string>(), result.record.data(), kDeviceRecordBytes)) {
      Refuse(Child(path, "record"), "expected the record's 1256 bytes as 2512 hex digits");
    }
  } else {
    result.record = RecordOfFields(device, path);
  }
  result.flashSeconds = FlashSeconds(device, path);
  return result;
}

IdentityList Identities(const json& entry, const std::string& path) {
  RequireObject(entry, path, {"accessDomain", "accessSubdomain", "list"});
  IdentityList result;
  result.accessDomain = U16(Member(entry, path, "accessDomain"), Child(path, "accessDomain"));
  result.accessSubdomain =
      U16(Member(entry, path, "accessSubdomain"), Child(path, "accessSubdomain"));
  const std::string listPath = Child(path, "list");
  const json& list = Array(Member(entry, path, "list"), listPath);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = Element(listPath, i);
    RequireObject(list[i], at, {"group", "id", "level", "name"});
    result.identities.push_back({U16(Member(list[i], at, "group"), Child(at, "group")),
                                 U16(Member(list[i], at, "id"), Child(at, "id")),
                                 U16(Member(list[i], at, "level"), Child(at, "level")),
                                 Text(Member(list[i], at, "name"), Child(at, "name"), 255)});
  }
  return result;
}

std::map<std::uint16_t, std::string> AccessLevelNames(const json& levels, const std::string& path) {
  if (!levels.is_object()) {
    Refuse(path, "expected an object of level numbers and names");
  }
  std::map<std::uint16_t, std::string> names;
  for (const auto& [key, name] : levels.items()) {
    const std::string at = Child(path, key);
    if (key.empty() || key.size() > 5 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(c) != 0; }) ||
        std::stoul(key) > 0xFFFF) {
      Refuse(at, "not a level number from 0 to 65535");
    }
    names[static_cast<std::uint16_t>(std::stoul(key))] = Text(name, at, 255);
  }
  return names;
}

// The key's 16 hex digits; a line end after them is allowed. The key never appears in a message.
DomainAccessKey KeyOfFile(const json& value, const std::string& path,
                          const std::filesystem::path& fleetFolder) {
  const std::filesystem::path file = fleetFolder / Text(value, path, 4096);
  // A key is a line of 16 digits: anything but a small regular file is no key file, and is
  // not read (a device or a pipe could be read without end).
  constexpr std::uintmax_t kLargestKeyFile = 64;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error) ||
      std::filesystem::file_size(file, error) > kLargestKeyFile || error) {
    Refuse(path, "cannot read the key file " + file.string() + ": not a small regular file");
  }
  std::ifstream stream(file);
  std::string content;
  if (!stream || !std::getline(stream, content)) {
    Refuse(path, "cannot read the key file " + file.string());
  }
  std::string rest;
  std::getline(stream, rest, '\0');
  DomainAccessKey key{};
  if (!rest.empty() || !DecodeHex(content, key.data(), key.size())) {
    Refuse(path, "the key file " + file.string() + " must hold exactly 16 hex digits");
  }
  return key;
}

// Two or more dot-separated elements of letters, digits and underscores, none starting with a
// digit: what the bus accepts as an error name.
bool IsBusErrorName(const std::string& name) {
  std::size_t elements = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(name.find('.', start), name.size());
    const std::string_view element(name.data() + start, end - start);
    if (element.empty() || std::isdigit(static_cast<unsigned char>(element.front())) != 0 ||
        !std::all_of(element.begin(), element.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      return false;
    }
    ++elements;
    if (end == name.size()) {
      return elements >= 2;
    }
    start = end + 1;
  }
}

struct CallTraits {
  const char* name;
  bool onDevice;        // `device` may name the device the call is about
  bool hasStatus;       // `status` applies
  bool handsOutObject;  // `reference: null` applies
  bool hasResponse;     // `response: null` applies
  bool hasArray;        // `response: {"length": N}` applies
  bool hasMemoryFile;   // `response: "unreadable"` and `response: "unsealed"` apply
};

constexpr CallTraits kCalls[] = {
    {"GetIdentities", false, false, false, true, true, false},
    {"GetAccessLevelName", false, false, false, true, false, false},
    {"GetIdentityName", false, false, false, true, false, false},
    {"DetectDevices", false, false, false, true, true, true},
    {"OpenDevice", true, false, true, false, false, false},
    {"GetVersion", false, false, false, false, false, false},
    {"GetPatchVersion", false, false, false, false, false, false},
    {"OpenCodeProgrammingByKey", true, false, true, false, false, false},
    {"OpenCodeProgramming", true, false, true, false, false, false},
    {"AcquireProgrammingGroup", true, true, false, false, false, false},
    {"ProgramCodeFlash", true, true, false, false, false, false},
    {"RequestReset", true, true, false, false, false, false},
};

const CallTraits* FindCall(const std::string& name) {
  for (const CallTraits& call : kCalls) {
    if (name == call.name) {
      return &call;
    }
  }
  return nullptr;
}

// Any 32-bit value: an integer, or a text "0x" and up to 8 hex digits.
std::int32_t ResultValue(const json& value, const std::string& path) {
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    std::uint32_t number = 0;
    bool valid = text.size() > 2 && text.size() <= 10 && text.rfind("0x", 0) == 0;
    for (std::size_t i = 2; valid && i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      valid = digit >= 0;
      number = number << 4 | static_cast<std::uint32_t>(digit);
    }
    if (valid) {
      return static_cast<std::int32_t>(number);
    }
  } else if (value.is_number_integer()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        Integer(value, path, std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFF)));
  }
  Refuse(path, "expected a 32-bit result: an integer or a text such as \"0x80004005\"");
}

FaultRule Fault(const json& rule, const std::string& path, const std::set<std::int32_t>& serials) {
  RequireObject(rule, path,
                {"call", "device", "hresult", "status", "reference", "response", "crash", "error",
                 "wrongSignature"});
  FaultRule fault;
  fault.call = Text(Member(rule, path, "call"), Child(path, "call"), 64);
  const CallTraits* call = FindCall(fault.call);
  if (call == nullptr) {
    Refuse(Child(path, "call"), "no server call is named " + fault.call);
  }
  if (rule.contains("device")) {
    const std::string at = Child(path, "device");
    if (!call->onDevice) {
      Refuse(at, fault.call + " is not about one device");
    }
    fault.deviceSerial = static_cast<std::int32_t>(
        Integer(rule.at("device"), at, std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max()));
    if (serials.count(*fault.deviceSerial) == 0) {
      Refuse(at, "no device of the fleet has this serial number");
    }
  }
  const int effects = static_cast<int>(rule.contains("hresult") + rule.contains("status") +
                                       rule.contains("reference") + rule.contains("response") +
                                       rule.contains("crash") + rule.contains("error") +
                                       rule.contains("wrongSignature"));
  if (effects != 1) {
    Refuse(path,
           "expected exactly one of hresult, status, reference, response, crash, error, "
           "wrongSignature");
  }
  if (rule.contains("hresult")) {
    fault.effect = FaultEffect::Result;
    fault.result = ResultValue(rule.at("hresult"), Child(path, "hresult"));
  } else if (rule.contains("status")) {
    const std::string at = Child(path, "status");
    if (!call->hasStatus) {
      Refuse(at, fault.call + " returns no status");
    }
    fault.effect = FaultEffect::Status;
    fault.status = static_cast<std::uint16_t>(Integer(rule.at("status"), at, 1, 0xFFFF));
  } else if (rule.contains("reference")) {
    const std::string at = Child(path, "reference");
    if (!call->handsOutObject) {
      Refuse(at, fault.call + " hands out no object");
    }
    if (!rule.at("reference").is_null()) {
      Refuse(at, "expected null");
    }
    fault.effect = FaultEffect::NoReference;
  } else if (rule.contains("response")) {
    const std::string at = Child(path, "response");
    const json& response = rule.at("response");
    if (!call->hasResponse) {
      Refuse(at, fault.call + " returns no array or text");
    }
    if (response.is_null()) {
      fault.effect = FaultEffect::NoResponse;
    } else if (response.is_string()) {
      if (!call->hasMemoryFile || (response != "unreadable" && response != "unsealed")) {
        Refuse(at, call->hasMemoryFile ? "expected null, {\"length\": N}, \"unreadable\" or "
                                         "\"unsealed\""
                                       : "expected null");
      }
      fault.effect =
          response == "unreadable" ? FaultEffect::UnreadableFile : FaultEffect::UnsealedFile;
    } else {
      if (!call->hasArray) {
        Refuse(at, "expected null");
      }
      RequireObject(response, at, {"length"});
      fault.effect = FaultEffect::ResponseLength;
      fault.length = static_cast<std::uint32_t>(
          Integer(Member(response, at, "length"), Child(at, "length"), 0, 1 << 30));
    }
  } else if (rule.contains("error")) {
    fault.effect = FaultEffect::ErrorReply;
    fault.errorName = Text(rule.at("error"), Child(path, "error"), 255);
    if (!IsBusErrorName(fault.errorName)) {
      Refuse(Child(path, "error"),
             "expected a bus error name such as \"org.example.Error.Failed\"");
    }
  } else if (rule.contains("wrongSignature")) {
    if (rule.at("wrongSignature") != true) {
      Refuse(Child(path, "wrongSignature"), "expected true");
    }
    // A method declares the signature of its replies; the server object's OpenDevice answers
    // for every device.
    if (fault.deviceSerial && fault.call == "OpenDevice") {
      Refuse(Child(path, "device"), "OpenDevice cannot answer one device in another signature");
    }
    fault.effect = FaultEffect::WrongSignature;
  } else {
    if (rule.at("crash") != true) {
      Refuse(Child(path, "crash"), "expected true");
    }
    fault.effect = FaultEffect::Crash;
  }
  return fault;
}

Fleet FleetOfJson(const json& root, const std::filesystem::path& fleetFolder) {
  const std::string path = "$";
  RequireObject(root, path,
                {"server", "accessLevels", "identities", "domainKeyFile", "devices", "faults"});
  Fleet fleet;
  const json& server = Member(root, path, "server");
  RequireObject(server, "$.server", {"version"});
  fleet.serverVersion = Release(Member(server, "$.server", "version"), "$.server.version");
  if (root.contains("accessLevels")) {
    fleet.accessLevels = AccessLevelNames(root.at("accessLevels"), "$.accessLevels");
  }
  if (root.contains("identities")) {
    const json& lists = Array(root.at("identities"), "$.identities");
    for (std::size_t i = 0; i < lists.size(); ++i) {
      fleet.identityLists.push_back(Identities(lists[i], Element("$.identities", i)));
    }
  }
  if (root.contains("domainKeyFile")) {
    fleet.domainKey = KeyOfFile(root.at("domainKeyFile"), "$.domainKeyFile", fleetFolder);
  }
  const json& devices = Array(Member(root, path, "devices"), "$.devices");
  std::set<std::int32_t> serials;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    fleet.devices.push_back(Device(devices[i], Element("$.devices", i)));
    serials.insert(SerialNumberOf(fleet.devices.back().record));
  }
  if (root.contains("faults")) {
    const json& faults = Array(root.at("faults"), "$.faults");
    for (std::size_t i = 0; i < faults.size(); ++i) {
      fleet.faults.push_back(Fault(faults[i], Element("$.faults", i), serials));
    }
  }
  return fleet;
}

}  // namespace

Fleet ParseFleet(std::string_view text, const std::filesystem::path& fleetFolder) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& error) {  // a syntax error, or a number beyond a double
    throw FleetError(std::string("$: not JSON: ") + error.what());
  }
  return FleetOfJson(root, fleetFolder);
}

Fleet LoadFleet(const std::filesystem::path& file) {
  std::ifstream stream(file);
  if (!stream) {
    throw FleetError("$: cannot read " + file.string());
  }
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return ParseFleet(text, file.parent_path());
}
