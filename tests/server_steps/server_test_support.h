// Records, code blocks and a fixture for driving the server steps against the fake server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server_steps/device_record.h"
#include "tests/server_steps/fake_server.h"

struct DeviceFields {
  std::string typeName = "R7";
  std::int32_t serialNumber = 1234;
  std::uint16_t infoLevel = 1001;
  std::string label = "Bench unit";
  std::uint16_t bootBranch = 4;
  std::uint16_t bootVersion = 28;
  std::uint16_t accessDomain = 3;
  std::uint16_t accessSubdomain = 1;
  std::uint16_t codeVersionMajor = 1;
  std::uint16_t codeVersionMinor = 6;
  std::uint16_t codeVersionPatch = 9;
  std::uint32_t locatorA = 0x11223344;
  std::uint32_t locatorB = 0x55667788;
  std::uint16_t locatorC = 0x99AA;
  std::uint32_t deviceTag = 0xCAFEF00D;
};

// The record's bytes; `typeName` and `label` are copied without their zero byte when they fill
// their field.
std::vector<std::uint8_t> RecordBytes(const DeviceFields& fields);
quorvik::DeviceRecord MakeRecord(const DeviceFields& fields);
std::vector<std::uint8_t> DetectionOf(const std::vector<DeviceFields>& devices);

inline constexpr std::uint32_t kCarriedBlockLength = 1'653'248;

std::uint32_t LittleEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset);

// COM initialised for the test's thread, a fresh fake server registered for the server's class,
// and a run record that holds nothing yet.
class ServerStepTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  FakeServer fake;
};
