// Reads a fleet file, section by section in the order of the format. The schema has checked the
// structure by then; what is checked here is what a schema cannot say: texts that must fit
// their place in a record in bytes, the key file, the devices a fault names, and a fleet that
// no server could present.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "filebytes/dotted_numbers.h"
#include "filebytes/hex.h"
#include "sim/device_record.h"
#include "sim/fleet.h"
#include "sim/fleet_consistency.h"
#include "sim/fleet_schema.h"
#include "sim/fleet_syntax.h"
#include "sim/json_path.h"

namespace vorlane_sim {

namespace {

using nlohmann::json;

// Ends the reading with a FleetError in the form "$.path: message"; [[noreturn]] lets callers go
// on as if the refused case were gone.
[[noreturn]] void Refuse(const std::string& path, const std::string& message) {
  throw FleetError(path + ": " + message);
}

// A text as a record or a name keeps it: at most `maxBytes` bytes, then a terminating zero.
std::string Text(const json& value, const std::string& path, std::size_t maxBytes) {
  // The limit counts bytes, not characters: a two-byte UTF-8 letter uses up two of `maxBytes`. The
  // terminating zero is not counted, so a caller with a fixed field passes its size less one.
  const auto text = value.get<std::string>();
  if (text.size() > maxBytes) {
    Refuse(path, "longer than " + std::to_string(maxBytes) + " bytes");
  }
  if (text.find('\0') != std::string::npos) {
    Refuse(path, "holds a zero character");
  }
  return text;
}

// "a.b" or "a.b.c", each part a number from 0 to 65535: the schema lets no other through.
std::vector<std::uint16_t> DottedNumbers(const json& value, std::size_t count) {
  return filebytes::ParseDottedNumbers(value.get<std::string>(), count).value();
}

// Turns "3.12.4" into the numbers 3, 12 and 4, in that order. Serves both the server's version and
// a device's `code`.
wire::ReleaseNumber Release(const json& value) {
  const std::vector<std::uint16_t> numbers = DottedNumbers(value, 3);
  return {numbers[0], numbers[1], numbers[2]};
}

wire::ReleaseNumber ServerVersion(const json& root) {
  return Release(root.at("server").at("version"));
}

std::map<std::uint16_t, std::string> AccessLevelNames(const json& root) {
  std::map<std::uint16_t, std::string> names;
  // A named copy, not a temporary in the loop's head: items() only refers to the object, which
  // must live until the loop ends. A fleet without this section yields an empty map.
  const json levels = root.value("accessLevels", json::object());
  for (const auto& [level, name] : levels.items()) {
    names[static_cast<std::uint16_t>(std::stoul(level))] =
        Text(name, JsonChild("$.accessLevels", level), 255);
  }
  return names;
}

// Flattens the section into one IdentityList for each entry, in file order. Lists are not merged
// here, even when two name the same domain and subdomain.
std::vector<IdentityList> Identities(const json& root) {
  std::vector<IdentityList> lists;
  const json entries = root.value("identities", json::array());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& entry = entries[i];
    IdentityList list{entry.at("accessDomain").get<std::uint16_t>(),
                      entry.at("accessSubdomain").get<std::uint16_t>(),
                      {}};
    // Paths are built along with the indexes, so a name too long is reported as, say,
    // "$.identities[0].list[2].name".
    const std::string listPath = JsonChild(JsonElement("$.identities", i), "list");
    for (std::size_t j = 0; j < entry.at("list").size(); ++j) {
      const json& identity = entry.at("list")[j];
      list.identities.push_back(
          {identity.at("group").get<std::uint16_t>(), identity.at("id").get<std::uint16_t>(),
           identity.at("level").get<std::uint16_t>(),
           Text(identity.at("name"), JsonChild(JsonElement(listPath, j), "name"), 255)});
    }
    lists.push_back(std::move(list));
  }
  // Runs after the loop because it takes all the lists together, not one at a time.
  CheckIdentityNamesAgree(lists);
  return lists;
}

// The key's 16 hex digits; a line end after them is allowed. The key never appears in a message.
std::shared_ptr<const wire::DomainAccessKey> DomainKey(const json& root,
                                                       const std::filesystem::path& fleetFolder) {
  // A null pointer stands for a fleet that names no key file; it is not an error.
  if (!root.contains("domainKeyFile")) {
    return nullptr;
  }
  const std::string path = "$.domainKeyFile";
  // A relative name is looked up from the fleet file's folder, not the working folder; an absolute
  // one replaces that folder altogether, as operator/ does for paths.
  const std::filesystem::path file = fleetFolder / Text(root.at("domainKeyFile"), path, 4096);
  const std::string cannotRead = "cannot read the key file " + file.string() + ": ";
  // A key is a line of 16 digits: anything but a small regular file is no key file, and is
  // not read (a device or a pipe could be read without end).
  constexpr std::uintmax_t kLargestKeyFile = 64;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    Refuse(path, cannotRead + "it is missing");
  }
  // The order matters: the size is asked only of a regular file, and both tests come before the
  // file is opened, since opening a pipe could already block. The error_code forms keep a failure
  // from throwing a filesystem exception in place of a FleetError.
  if (!std::filesystem::is_regular_file(file, error) ||
      std::filesystem::file_size(file, error) > kLargestKeyFile || error) {
    Refuse(path, cannotRead + "not a small regular file");
  }
  std::ifstream stream(file);
  std::string content;
  if (!stream || !std::getline(stream, content)) {
    Refuse(path, cannotRead + std::strerror(errno));
  }
  // The first getline has dropped one line end, so a file of digits and a single line end leaves
  // `rest` empty. A second line end, even with nothing after it, lands in `rest` and the file is
  // refused.
  std::string rest;
  std::getline(stream, rest, '\0');
  auto key = std::make_shared<wire::DomainAccessKey>();
  const bool decoded = filebytes::DecodeHex(content, key->bytes);
  if (!rest.empty() || !decoded) {
    Refuse(path, "the key file " + file.string() + " must hold exactly 16 hex digits");
  }
  return key;
}

// Copies the text without a terminating zero and checks no bounds: the caller must have limited
// the text with Text() and must pass a record that is zero behind it.
void PutText(DeviceRecordBytes& record, std::size_t offset, const std::string& text) {
  std::memcpy(record.data() + offset, text.data(), text.size());
}

// Builds the same bytes that a `record` entry would give directly, from the fields of one device.
// `path` is the device's own path and is used to name a text that does not fit.
DeviceRecordBytes RecordOfFields(const json& device, const std::string& path) {
  using namespace wire::record_offset;
  // Zeroed first, because PutText relies on it for the end of each text, and bytes that no field
  // covers stay zero.
  DeviceRecordBytes record{};
  std::uint8_t* bytes = record.data();
  const json& locator = device.at("locator");
  WriteU32(bytes, kLocatorA, locator[0].get<std::uint32_t>());
  WriteU32(bytes, kLocatorB, locator[1].get<std::uint32_t>());
  WriteU16(bytes, kLocatorC, locator[2].get<std::uint16_t>());
  WriteU32(bytes, kDeviceTag, device.at("deviceTag").get<std::uint32_t>());
  PutText(record, kTypeName,
          Text(device.at("typeName"), JsonChild(path, "typeName"), kTypeNameBytes - 1));
  const std::vector<std::uint16_t> boot = DottedNumbers(device.at("boot"), 2);
  WriteU16(bytes, kBootBranch, boot[0]);
  WriteU16(bytes, kBootVersion, boot[1]);
  WriteU16(bytes, kInfoLevel, device.at("infoLevel").get<std::uint16_t>());
  // The serial number is signed in the file and stored by its bits: -1 becomes 0xFFFFFFFF.
  WriteU32(bytes, kSerialNumber,
           static_cast<std::uint32_t>(device.at("serialNumber").get<std::int32_t>()));
  WriteU16(bytes, kAccessDomain, device.at("accessDomain").get<std::uint16_t>());
  WriteU16(bytes, kAccessSubdomain, device.at("accessSubdomain").get<std::uint16_t>());
  const wire::ReleaseNumber code = Release(device.at("code"));
  WriteU16(bytes, kCodeVersionMajor, code.major);
  WriteU16(bytes, kCodeVersionMinor, code.minor);
  WriteU16(bytes, kCodeVersionPatch, code.patch);
  // The label takes what is left of the record from its offset on, less one byte for the
  // terminating zero.
  PutText(record, kLabel,
          Text(device.at("label"), JsonChild(path, "label"), wire::kDeviceRecordSize - kLabel - 1));
  return record;
}

// Reads each device either from `record`, the hex text of its bytes, or from single fields. Both
// end as the same kind of record, so later steps such as Faults need not know which form the file
// used.
std::vector<FleetDevice> Devices(const json& root) {
  std::vector<FleetDevice> devices;
  const json& entries = root.at("devices");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& entry = entries[i];
    FleetDevice device;
    if (entry.contains("record")) {
      filebytes::DecodeHex(entry.at("record").get<std::string>(), device.record);
    } else {
      device.record = RecordOfFields(entry, JsonElement("$.devices", i));
    }
    // These two lie outside the record and may accompany either form; left out, they mean no flash
    // time and no duplicate.
    device.flashSeconds = entry.value("flashSeconds", 0.0);
    device.duplicateSerialNumber = entry.value("duplicateSerialNumber", false);
    devices.push_back(device);
  }
  CheckDevicesDiffer(devices, entries);
  return devices;
}

// Any 32-bit value: an integer, or a text "0x" and up to 8 hex digits.
std::int32_t ResultValue(const json& value) {
  // The text form skips "0x" and reads the rest as hex: "0x80004005" is 2147500037, which the cast
  // turns into -2147467259.
  if (value.is_string()) {
    return static_cast<std::int32_t>(std::stoul(value.get<std::string>().substr(2), nullptr, 16));
  }
  // The parser stores a number without a minus sign as unsigned. So 2147500037 must be read as 32
  // unsigned bits and then cast, while -2147467259 is read as signed; both give the same result.
  return value.is_number_unsigned() ? static_cast<std::int32_t>(value.get<std::uint32_t>())
                                    : value.get<std::int32_t>();
}

// Turns one rule into a call, an optional device and one effect. The effect follows from which key
// is present, tested in the order below, so the first match would win if a rule held several.
FaultRule Fault(const json& rule, const std::string& path, const std::set<std::int32_t>& serials) {
  FaultRule fault;
  fault.call = rule.at("call").get<std::string>();
  if (rule.contains("device")) {
    fault.deviceSerial = rule.at("device").get<std::int32_t>();
    // Without this check a mistyped serial number would make a rule that never applies, and nobody
    // would be told.
    if (serials.count(*fault.deviceSerial) == 0) {
      Refuse(JsonChild(path, "device"), "no device of the fleet has this serial number");
    }
  }
  if (rule.contains("hresult")) {
    fault.effect = FaultEffect::Result;
    fault.result = ResultValue(rule.at("hresult"));
  } else if (rule.contains("status")) {
    fault.effect = FaultEffect::Status;
    fault.status = rule.at("status").get<std::uint16_t>();
  } else if (rule.contains("reference")) {
    fault.effect = FaultEffect::NoReference;
  } else if (rule.contains("response")) {
    const json& response = rule.at("response");
    // `response` has three shapes: null for no response at all, an object giving a length, and a
    // text naming the kind of bad file.
    if (response.is_null()) {
      fault.effect = FaultEffect::NoResponse;
    } else if (response.is_object()) {
      fault.effect = FaultEffect::ResponseLength;
      fault.length = response.at("length").get<std::uint32_t>();
    } else {
      fault.effect =
          response == "unreadable" ? FaultEffect::UnreadableFile : FaultEffect::UnsealedFile;
    }
  } else if (rule.contains("error")) {
    fault.effect = FaultEffect::ErrorReply;
    fault.errorName = rule.at("error").get<std::string>();
  } else if (rule.contains("wrongSignature")) {
    // A method declares the signature of its replies; the server object's OpenDevice answers
    // for every device.
    if (fault.deviceSerial && fault.call == "OpenDevice") {
      Refuse(JsonChild(path, "device"), "OpenDevice cannot answer one device in another signature");
    }
    fault.effect = FaultEffect::WrongSignature;
  } else if (rule.contains("noAnswer")) {
    fault.effect = FaultEffect::NoAnswer;
  } else {
    // What remains when none of the keys above is present. A new effect needs its own branch
    // before this one, or its rules would be read as crashes.
    fault.effect = FaultEffect::Crash;
  }
  return fault;
}

std::vector<FaultRule> Faults(const json& root, const std::vector<FleetDevice>& devices) {
  std::set<std::int32_t> serials;
  for (const FleetDevice& device : devices) {
    // Taken from the finished records, so devices given as hex count like those given by fields.
    serials.insert(SerialNumberOf(device.record));
  }
  std::vector<FaultRule> faults;
  const json rules = root.value("faults", json::array());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    faults.push_back(Fault(rules[i], JsonElement("$.faults", i), serials));
  }
  return faults;
}

}  // namespace

Fleet ParseFleet(std::string_view text, const std::filesystem::path& fleetFolder) {
  const json root = ParseFleetText(text);
  // Must come before the readers below: they call at() and get() without tests of their own, and a
  // missing key or wrong type would surface as the library's exception, without the FleetError
  // that callers expect.
  CheckFleetStructure(root);
  Fleet fleet;
  fleet.serverVersion = ServerVersion(root);
  fleet.accessLevels = AccessLevelNames(root);
  fleet.identityLists = Identities(root);
  fleet.domainKey = DomainKey(root, fleetFolder);
  fleet.devices = Devices(root);
  // Needs the devices already read, since rules are checked against their serial numbers.
  fleet.faults = Faults(root, fleet.devices);
  return fleet;
}

Fleet LoadFleet(const std::filesystem::path& file) {
  std::error_code error;
  // Tested first because on Linux a folder can be opened as a stream and fails only when read.
  if (std::filesystem::is_directory(file, error)) {
    throw FleetError("$: cannot read the file: it is a folder");
  }
  std::ifstream stream(file);
  if (!stream) {
    throw FleetError(std::string("$: cannot read the file: ") + std::strerror(errno));
  }
  std::string text;
  try {
    // The iterators read straight from the file buffer and bypass the stream's state, so a read
    // error arrives as an exception, not as a failed stream.
    text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    throw FleetError(std::string("$: cannot read the file: ") + std::strerror(errno));
  }
  return ParseFleet(text, file.parent_path());
}

}  // namespace vorlane_sim
