// Arbitrary files through the packer's inspection: zlib streams that inflate or do not, and raw
// blocks of any length, also shorter than a header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/block_crc.h"
#include "tests/fuzz/discard_standard_output.h"
#include "tools/inspect_code_block.h"

using namespace quorvik::image;
using namespace quorvik::pack;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildCrcTable();
  DiscardStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InspectCodeBlock(std::vector<std::uint8_t>(data, data + size));
  return 0;
}
