// The code block a device takes: a 92-byte header, the code, and a trailing checksum word. The
// tool checks and sends it, the packer writes it and a server checks it as a device would.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wire/device_record_layout.h"

namespace wire {

// The fixed values a block for R7 code carries.
inline constexpr std::uint16_t kCodeBlockMagic = 0xC0DE;
inline constexpr std::uint16_t kCodeBlockType = 1;
inline constexpr std::uint32_t kCodeBlockStartAddress = kCodeFlashAddress;
inline constexpr char kCodeBlockTarget[] = "R7";
inline constexpr std::uint8_t kCodeHeaderVersionX = 1;
inline constexpr std::uint8_t kCodeHeaderVersionY = 2;

// The longest block a programming server takes: no device's code flash is larger. A server
// refuses a longer one with status 0x0202 before it reads it, and the packer makes none.
inline constexpr std::uint32_t kLargestCodeBlock = 64u << 20;

// The first 92 bytes of a code block, every field as its host value. The block holds them
// little-endian; ReadCodeBlockHeader and WriteCodeBlockHeader convert. The spans no field names
// are carried through unchanged.
struct CodeBlockHeader {
  std::uint16_t magic;
  std::uint16_t blockType;
  std::uint32_t startAddress;
  std::uint32_t endAddress;  // address of the block's last byte
  std::uint8_t unused12[4];
  char targetName[32];  // ended by a zero byte
  std::uint16_t codeOffset;
  std::uint8_t headerVersionX;
  std::uint8_t headerVersionY;
  std::uint32_t programmedTime;  // seconds since 1970, 0xFFFFFFFF after 2038-01-18
  std::uint8_t unused56[18];
  std::uint16_t releaseMajor;
  std::uint16_t releaseMinor;
  std::uint16_t releasePatch;
  std::uint16_t minBootBranch;
  std::uint16_t minBootVersion;
  std::uint8_t unused84[8];
};
static_assert(sizeof(CodeBlockHeader) == 92);
static_assert(offsetof(CodeBlockHeader, targetName) == 16);
static_assert(offsetof(CodeBlockHeader, codeOffset) == 48);
static_assert(offsetof(CodeBlockHeader, programmedTime) == 52);
static_assert(offsetof(CodeBlockHeader, releaseMajor) == 74);
static_assert(offsetof(CodeBlockHeader, minBootVersion) == 82);

// The same exchange turns host values into little-endian ones and back.
inline CodeBlockHeader SwappedToLittleEndian(CodeBlockHeader header) {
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

// `block` holds at least sizeof(CodeBlockHeader) bytes.
inline CodeBlockHeader ReadCodeBlockHeader(const std::uint8_t* block) {
  CodeBlockHeader header;
  std::memcpy(&header, block, sizeof header);
  return SwappedToLittleEndian(header);
}

inline void WriteCodeBlockHeader(const CodeBlockHeader& header, std::uint8_t* block) {
  const CodeBlockHeader stored = SwappedToLittleEndian(header);
  std::memcpy(block, &stored, sizeof stored);
}

}  // namespace wire
