/*
 * Runs ValidateCodeBlock over blocks built in memory and checks what it prints, whether it ends
 * the run, and with which exit code. The checks are expected in a fixed order: length, checksum,
 * then the header fields. A case that is meant to reach a header check therefore stamps the
 * checksum again after its change, while the last two cases leave it stale on purpose.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "image/block_crc.h"
#include "image/code_block.h"
#include "tests/image/code_block_fixture.h"
#include "tests/support/run_harness.h"

using namespace quorvik::image;

namespace {

constexpr std::uint32_t kLength = 4096;

// Runs the validation under the harness, so a refusal comes back as a RunEnd that the test can
// examine.
RunEnd Validate(Bytes& block) {
  return RunUntilEnd([&] {
    ValidateCodeBlock(CodeImage{block.data(), static_cast<std::uint32_t>(block.size())});
  });
}

std::string Ending(const std::string& message) {
  return message + "\nPress space to exit\n";
}

class ValidatingACodeBlock : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, and ARefusedBlock inherits it, so the table is built
  // before the first case of either suite.
  static void SetUpTestSuite() { BuildCrcTable(); }
};

TEST_F(ValidatingACodeBlock, AcceptsAValidBlockAndNamesItsRelease) {
  Bytes block = ValidCodeBlock(kLength);
  const Bytes before = block;
  const RunEnd end = Validate(block);
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(end.output, "Ready to program R7 firmware release 1.7.3(0)\n");
  // Validation gets a pointer to the block's own bytes, so this shows that it changed none of
  // them.
  EXPECT_EQ(block, before);
}

TEST_F(ValidatingACodeBlock, PrintsReleaseNumbersAsUnsigned) {
  Bytes block = ValidCodeBlock(kLength);
  // The release is three 16-bit numbers at offsets 74, 76 and 78. 65535 would come out as -1 if it
  // were printed as a signed 16-bit value.
  PutLittleEndian(block, 74, 65535, 2);
  PutLittleEndian(block, 76, 0, 2);
  PutLittleEndian(block, 78, 12, 2);
  StampWithCrc32Bzip2(block);
  EXPECT_EQ(Validate(block).output, "Ready to program R7 firmware release 65535.0.12(0)\n");
}

// The target name ends at its zero byte; what follows it in its 32 bytes is not part of it.
TEST_F(ValidatingACodeBlock, IgnoresTheFieldsItDoesNotUse) {
  Bytes block = ValidCodeBlock(kLength);
  // Many of these offsets border on fields that are used: 12 follows the end field, 19 and 47 lie
  // in the target name after its zero, 49 and 52 enclose the two version bytes, and 73 and 80
  // enclose the release.
  for (const std::size_t offset : {12, 15, 19, 47, 48, 49, 52, 56, 73, 80, 83, 84, 91}) {
    block[offset] = 0xA5;
  }
  StampWithCrc32Bzip2(block);
  EXPECT_FALSE(Validate(block).ended);
}

struct Fault {
  const char* what;
  std::function<void(Bytes&)> apply;  // the checksum is re-stamped afterwards
  const char* message;
  int exitCode;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.what;
}

class ARefusedBlock : public ValidatingACodeBlock, public ::testing::WithParamInterface<Fault> {};

TEST_P(ARefusedBlock, EndsTheRunWithItsMessage) {
  Bytes block = ValidCodeBlock(kLength);
  GetParam().apply(block);
  StampWithCrc32Bzip2(block);
  const RunEnd end = Validate(block);
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exitCode, GetParam().exitCode);
  EXPECT_EQ(end.output, Ending(GetParam().message));
}

// Zeroes the whole field, offsets 16 to 47, so that nothing of the old name remains behind a
// shorter one. The size is passed because the terminator is not copied; it must not exceed 32.
void SetTarget(Bytes& block, const char* name, std::size_t size) {
  std::fill(block.begin() + 16, block.begin() + 48, 0);
  std::memcpy(block.data() + 16, name, size);
}

INSTANTIATE_TEST_SUITE_P(
    EachCheck, ARefusedBlock,
    ::testing::Values(
        Fault{"magic", [](Bytes& b) { PutLittleEndian(b, 0, 0xDEC0, 2); }, "BAD CODE BLOCK MAGIC",
              1},
        Fault{"block type", [](Bytes& b) { PutLittleEndian(b, 2, 2, 2); }, "NOT A CODE BLOCK", 1},
        Fault{"lower-case target", [](Bytes& b) { SetTarget(b, "r7", 2); }, "NOT R7 CODE", 1},
        Fault{"longer target", [](Bytes& b) { SetTarget(b, "R7X", 3); }, "NOT R7 CODE", 1},
        Fault{"empty target", [](Bytes& b) { SetTarget(b, "", 0); }, "NOT R7 CODE", 1},
        Fault{"target after a wrong block type",
              [](Bytes& b) {
                // Both fields are wrong here; the message shows that the block type is checked
                // before the target.
                PutLittleEndian(b, 2, 0, 2);
                SetTarget(b, "R9", 2);
              },
              "NOT A CODE BLOCK", 1},
        Fault{"start", [](Bytes& b) { PutLittleEndian(b, 4, 0x80400004, 4); },
              "CODE BLOCK START FIELD INCORRECT", 1},
        // The end comes from the fixed start, so a start and end moved together still fail.
        Fault{"start and end moved together",
              [](Bytes& b) {
                PutLittleEndian(b, 4, 0x80000000, 4);
                // The end field holds the address of the last byte: 0x80000000 + 4096 - 1 =
                // 0x80000FFF.
                PutLittleEndian(b, 8, 0x80000000 + kLength - 1, 4);
              },
              "CODE BLOCK START FIELD INCORRECT", 1},
        Fault{"end one past the last byte",
              [](Bytes& b) { PutLittleEndian(b, 8, 0x80400000 + kLength, 4); },
              "CODE BLOCK END FIELD INCORRECT", 1},
        Fault{"header version X", [](Bytes& b) { b[50] = 2; }, "UNKNOWN CODE HEADER X VERSION",
              128},
        Fault{"header version Y", [](Bytes& b) { b[51] = 3; }, "UNKNOWN CODE HEADER Y VERSION",
              129},
        Fault{"both header versions",
              [](Bytes& b) {
                // X is checked first, so its exit code 128 wins over the 129 of Y.
                b[50] = 2;
                b[51] = 3;
              },
              "UNKNOWN CODE HEADER X VERSION", 128}));

TEST_F(ValidatingACodeBlock, ChecksTheLengthBeforeTheChecksum) {
  Bytes block = ValidCodeBlock(kLength);
  // Makes the length 4097. The next line also breaks the checksum, so the message tells which
  // check came first.
  block.push_back(0);
  block[0] ^= 0xFF;
  const RunEnd end = Validate(block);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending("CODE BLOCK SIZE NOT A MULTIPLE OF 4"));
}

TEST_F(ValidatingACodeBlock, ChecksTheChecksumBeforeAnyHeaderField) {
  Bytes changedHeader = ValidCodeBlock(kLength);
  // Turns release 1.7.3 into 1.7.4. Other release numbers are accepted when stamped, so only the
  // stale checksum can refuse this block.
  PutLittleEndian(changedHeader, 78, 4, 2);
  Bytes wrongMagicAndChecksum = ValidCodeBlock(kLength);
  wrongMagicAndChecksum[0] = 0;
  wrongMagicAndChecksum[1000] ^= 1;
  for (Bytes* block : {&changedHeader, &wrongMagicAndChecksum}) {
    const RunEnd end = Validate(*block);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.output, Ending("CODE BLOCK CRC CHECK FAILED"));
  }
}

}  // namespace
