/*
 * Builds device records as raw little-endian bytes for the server step tests and sets up the state
 * those tests share. RecordBytes lays out one record; MakeRecord copies those bytes into a
 * DeviceRecord and DetectionOf joins several end to end, so both keep the same layout. The fixture
 * clears the process-wide run record and the scripted keys before it initialises COM.
 */
#include "tests/server_steps/server_test_support.h"

#include <algorithm>
#include <cstring>

#include "platform/com.h"
#include "run_end/run_record.h"
#include "tests/image/code_block_fixture.h"
#include "tests/support/fakes.h"

using namespace quorvik;

namespace {

void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t fieldSize,
             const std::string& text) {
  std::memcpy(bytes.data() + offset, text.data(), std::min(text.size(), fieldSize));
}

}  // namespace

std::vector<std::uint8_t> RecordBytes(const DeviceFields& fields) {
  // Zero filling matters: bytes no field covers, such as 10 and 11, stay zero, and a short text is
  // ended by the zeros after it.
  std::vector<std::uint8_t> bytes(wire::kDeviceRecordSize, 0);
  PutLittleEndian(bytes, 0, fields.locatorA, 4);
  PutLittleEndian(bytes, 4, fields.locatorB, 4);
  PutLittleEndian(bytes, 8, fields.locatorC, 2);
  PutLittleEndian(bytes, 12, fields.deviceTag, 4);
  PutText(bytes, 16, 32, fields.typeName);
  PutLittleEndian(bytes, 48, fields.bootBranch, 2);
  PutLittleEndian(bytes, 50, fields.bootVersion, 2);
  PutLittleEndian(bytes, 84, fields.infoLevel, 2);
  // The cast keeps the bits of a negative number: -1 becomes four 0xFF bytes.
  PutLittleEndian(bytes, 88, static_cast<std::uint32_t>(fields.serialNumber), 4);
  PutLittleEndian(bytes, 92, fields.accessDomain, 2);
  PutLittleEndian(bytes, 94, fields.accessSubdomain, 2);
  PutLittleEndian(bytes, 160, fields.codeVersionMajor, 2);
  PutLittleEndian(bytes, 162, fields.codeVersionMinor, 2);
  PutLittleEndian(bytes, 164, fields.codeVersionPatch, 2);
  PutText(bytes, 168, wire::kDeviceRecordSize - 168, fields.label);
  return bytes;
}

DeviceRecord MakeRecord(const DeviceFields& fields) {
  DeviceRecord record;
  const std::vector<std::uint8_t> bytes = RecordBytes(fields);
  std::memcpy(record.bytes, bytes.data(), wire::kDeviceRecordSize);
  return record;
}

std::vector<std::uint8_t> DetectionOf(const std::vector<DeviceFields>& devices) {
  std::vector<std::uint8_t> bytes;
  for (const DeviceFields& device : devices) {
    const std::vector<std::uint8_t> record = RecordBytes(device);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Needs four bytes from `offset` on, as the indexing is unchecked. Bytes 44 33 22 11 give
// 0x11223344; each is widened first so that the shift by 24 stays unsigned.
std::uint32_t LittleEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

void ServerStepTest::SetUp() {
  ThisRunRecord() = {};
  ScriptConsoleKeys({});
  // S_FALSE, returned when the thread already has COM initialised, fails the test too.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

// A step that ended the run has already uninitialised; one that returned has not.
void ServerStepTest::TearDown() {
  CoUninitialize();
}
