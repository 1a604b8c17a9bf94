/*
 * Builds the byte images the server tests feed to the code and supplies an independent checksum to
 * judge its results. Device fields become fixed-size records, singly or joined into a detection
 * result, and MakeCodeBlock makes a code block that ends in its checksum. Numbers are stored low
 * byte first, except the checksum word, which is stored high byte first. The fixture's set-up and
 * tear-down for console keys and COM are here too.
 */
#include "tests/server/server_test_support.h"

#include <algorithm>
#include <cstring>

#include "platform/com.h"
#include "tests/support/fakes.h"

namespace {

// Low byte first: 0x1234 is stored as 34 12. The caller must leave room, as the offset is not
// checked.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Text longer than the field is cut, and then no zero follows it; shorter text relies on the
// buffer having been zeroed beforehand.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t fieldSize,
             const std::string& text) {
  std::memcpy(bytes.data() + offset, text.data(), std::min(text.size(), fieldSize));
}

}  // namespace

std::vector<std::uint8_t> RecordBytes(const DeviceFields& fields) {
  // Starting from zeros gives the gaps between fields a fixed value, such as bytes 10 and 11
  // between locatorC and deviceTag.
  std::vector<std::uint8_t> bytes(kDeviceRecordSize, 0);
  Put32(bytes, 0, fields.locatorA);
  Put32(bytes, 4, fields.locatorB);
  Put16(bytes, 8, fields.locatorC);
  Put32(bytes, 12, fields.deviceTag);
  PutText(bytes, 16, 32, fields.typeName);
  Put16(bytes, 48, fields.bootBranch);
  Put16(bytes, 50, fields.bootVersion);
  Put16(bytes, 84, fields.infoLevel);
  Put32(bytes, 88, static_cast<std::uint32_t>(fields.serialNumber));
  Put16(bytes, 92, fields.accessDomain);
  Put16(bytes, 94, fields.accessSubdomain);
  Put16(bytes, 160, fields.codeVersionMajor);
  Put16(bytes, 162, fields.codeVersionMinor);
  Put16(bytes, 164, fields.codeVersionPatch);
  // The label takes all the space left after byte 168, so it can never run past the record.
  PutText(bytes, 168, kDeviceRecordSize - 168, fields.label);
  return bytes;
}

DeviceRecord MakeRecord(const DeviceFields& fields) {
  DeviceRecord record;
  const std::vector<std::uint8_t> bytes = RecordBytes(fields);
  std::memcpy(record.bytes, bytes.data(), kDeviceRecordSize);
  return record;
}

// Records follow each other without a header or count, so the device count is the size divided by
// kDeviceRecordSize; no devices give an empty vector.
std::vector<std::uint8_t> DetectionOf(const std::vector<DeviceFields>& devices) {
  std::vector<std::uint8_t> bytes;
  for (const DeviceFields& device : devices) {
    const std::vector<std::uint8_t> record = RecordBytes(device);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Works bit by bit from the highest bit, without a table, so that it shares no shortcut with the
// code under test. Zero length gives 0, the complement of the starting value.
std::uint32_t ReferenceCrc32Bzip2(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= std::uint32_t{bytes[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
  }
  return ~crc;
}

// The last four bytes hold the checksum of all those before them. The block must have at least
// four bytes, or the subtraction wraps round.
bool ChecksumWordIsRight(const std::vector<std::uint8_t>& block) {
  const std::size_t body = block.size() - 4;
  const std::uint32_t stored = std::uint32_t{block[body]} << 24 |
                               std::uint32_t{block[body + 1]} << 16 |
                               std::uint32_t{block[body + 2]} << 8 | block[body + 3];
  return stored == ReferenceCrc32Bzip2(block.data(), body);
}

// Length counts the whole block, checksum included, and must leave room for the header fields,
// which reach up to byte 83, and the four checksum bytes.
std::vector<std::uint8_t> MakeCodeBlock(std::uint16_t minBootBranch, std::uint16_t minBootVersion,
                                        std::uint32_t length) {
  std::vector<std::uint8_t> block(length, 0);
  for (std::size_t i = 92; i < length - 4; ++i) {
    // The first term alone repeats every 256 bytes; the second moves the pattern on every 512, so
    // swapped chunks show up. Byte 92 is 0x84 and byte 604 is 0x85.
    block[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  }
  Put16(block, 0, 0xC0DE);
  Put16(block, 2, 1);
  Put32(block, 4, 0x80400000);
  // The end is inclusive: a length of 0x1000 gives 0x80400FFF.
  Put32(block, 8, 0x80400000 + length - 1);
  PutText(block, 16, 32, "R7");
  Put16(block, 48, 92);
  block[50] = 1;
  block[51] = 2;
  Put16(block, 74, 1);
  Put16(block, 76, 7);
  Put16(block, 78, 3);
  Put16(block, 80, minBootBranch);
  Put16(block, 82, minBootVersion);
  // Must come after every other write, since the checksum covers the header as well as the
  // pattern.
  const std::uint32_t crc = ReferenceCrc32Bzip2(block.data(), length - 4);
  for (int i = 0; i < 4; ++i) {
    block[length - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  return block;
}

std::uint32_t LittleEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

void ServerStepTest::SetUp() {
  ScriptConsoleKeys({});
  // S_FALSE would mean COM was still initialised on this thread from before, so anything but S_OK
  // stops the test here.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

// A step that ended the run has already uninitialised; one that returned has not.
void ServerStepTest::TearDown() {
  CoUninitialize();
}
