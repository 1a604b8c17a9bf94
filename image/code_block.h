#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/termination.h"
#include "image/code_image.h"

// The fixed values a block for this tool carries.
inline constexpr std::uint16_t kCodeBlockMagic = 0xC0DE;
inline constexpr std::uint16_t kCodeBlockType = 1;
inline constexpr std::uint32_t kCodeBlockStartAddress = 0x80400000;
inline constexpr char kCodeBlockTarget[] = "R7";
inline constexpr std::uint8_t kCodeHeaderVersionX = 1;
inline constexpr std::uint8_t kCodeHeaderVersionY = 2;

// The first 92 bytes of a code block, every field as its host value. The block holds them
// little-endian; ReadCodeBlockHeader and WriteCodeBlockHeader convert. The spans the tool does
// not use are carried through unchanged.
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

// `block` holds at least sizeof(CodeBlockHeader) bytes.
CodeBlockHeader ReadCodeBlockHeader(const std::uint8_t* block);
void WriteCodeBlockHeader(const CodeBlockHeader& header, std::uint8_t* block);

// One condition a block must meet before the tool programs it, and how the run ends when it
// does not.
struct CodeBlockCheck {
  const char* condition;
  const char* failureMessage;
  ExitCode exitCode;
  bool (*holds)(const CodeImage& image);
};

// The checks in the order the tool makes them: the first that fails decides. The checks after
// the checksum read the header, so they need a block longer than it.
std::span<const CodeBlockCheck> CodeBlockChecks();

// Checks the block's length, checksum and header in their fixed order, ending the run at the
// first failure; then records the carried release and writes the release line.
void ValidateCodeBlock(const CodeImage& image);
