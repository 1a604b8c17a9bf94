/*
 * Converts a code block's header between its stored little-endian bytes and a struct in host
 * order. Reading copies and then swaps, writing swaps and then copies; on a little-endian host the
 * swap step does nothing.
 */
#include <bit>
#include <cstring>

#include "image/code_block.h"

namespace {

// The same exchange turns host values into little-endian ones and back.
CodeBlockHeader SwappedToLittleEndian(CodeBlockHeader header) {
  if constexpr (std::endian::native == std::endian::big) {
    const auto swap16 = [](std::uint16_t& field) {
      field = static_cast<std::uint16_t>((field >> 8) | (field << 8));
    };
    const auto swap32 = [](std::uint32_t& field) { field = __builtin_bswap32(field); };
    swap16(header.magic);
    swap16(header.blockType);
    swap32(header.startAddress);
    swap32(header.endAddress);
    swap16(header.codeOffset);
    swap32(header.programmedTime);
    swap16(header.releaseMajor);
    swap16(header.releaseMinor);
    swap16(header.releasePatch);
    swap16(header.minBootBranch);
    swap16(header.minBootVersion);
  }
  return header;
}

}  // namespace

CodeBlockHeader ReadCodeBlockHeader(const std::uint8_t* block) {
  CodeBlockHeader header;
  // Copying instead of casting the pointer lets the block start at any alignment.
  std::memcpy(&header, block, sizeof header);
  return SwappedToLittleEndian(header);
}

void WriteCodeBlockHeader(const CodeBlockHeader& header, std::uint8_t* block) {
  // The swap works on a copy, so the caller's header keeps its host order.
  const CodeBlockHeader stored = SwappedToLittleEndian(header);
  std::memcpy(block, &stored, sizeof stored);
}
