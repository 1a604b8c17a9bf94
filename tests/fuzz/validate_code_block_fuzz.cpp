// Arbitrary blocks through the tool's checks. The first input byte chooses whether the rest is
// validated as it is or with an intact checksum word stamped on it: random bytes almost never
// carry one, and every header check sits behind the checksum.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/block_crc.h"
#include "image/code_block.h"
#include "tests/fuzz/discard_standard_output.h"
#include "tests/support/fakes.h"

using namespace quorvik::image;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildCrcTable();
  DiscardStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The loader never hands over a block that ends inside its header, nor one of 4 GiB.
  if (size <= 1 + sizeof(wire::CodeBlockHeader) || size > UINT32_MAX) {
    return -1;
  }
  const bool stampChecksum = (data[0] & 1) != 0;
  // A buffer of exactly the block's length, so that a read past its end is caught.
  std::vector<std::uint8_t> block(data + 1, data + size);
  const auto length = static_cast<std::uint32_t>(block.size());
  if (stampChecksum && length % 4 == 0) {
    StampBlockCrc(block.data(), length);
  }
  try {
    ValidateCodeBlock(CodeImage{block.data(), length});
  } catch (const ProcessEnded&) {
    // A refused block ends the run; that is an outcome, not a finding.
  }
  // The run's record of each refusal would be kept for ever, and millions of inputs outgrow the
  // fuzzer's memory limit.
  ForgetJournalEntries();
  return 0;
}
