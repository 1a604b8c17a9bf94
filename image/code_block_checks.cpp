/*
 * Holds the ordered conditions a code block must meet, each a small predicate paired with its
 * message and exit code. ValidateCodeBlock walks the table from the top and stops at the first
 * that fails, so a later predicate may rely on those above it.
 */
#include <cstring>

#include "image/block_crc.h"
#include "image/code_block.h"

namespace quorvik::image {

namespace {

// Copies the header out afresh on each call, so the block must hold at least a whole header;
// LoadCodeImage returns more than 1024 bytes.
wire::CodeBlockHeader HeaderOf(const CodeImage& image) {
  return wire::ReadCodeBlockHeader(image.buffer);
}

// The checksum takes whole words, so bytes dropped by length / 4 would otherwise go unchecked.
bool LengthIsWhole(const CodeImage& image) {
  return image.length % 4 == 0;
}

// Verified before any header field is read: a damaged block is reported as damaged, whatever
// its header then says.
bool ChecksumVerifies(const CodeImage& image) {
  return BlockCrc(image.buffer, image.length / 4) == 0;
}

bool MagicIsRight(const CodeImage& image) {
  return HeaderOf(image).magic == wire::kCodeBlockMagic;
}

bool IsCodeBlock(const CodeImage& image) {
  return HeaderOf(image).blockType == wire::kCodeBlockType;
}

bool TargetIsR7(const CodeImage& image) {
  const wire::CodeBlockHeader header = HeaderOf(image);
  // Compares every byte of the constant, with no stop at a zero byte.
  return std::memcmp(header.targetName, wire::kCodeBlockTarget, sizeof wire::kCodeBlockTarget) == 0;
}

bool StartIsCodeFlash(const CodeImage& image) {
  return HeaderOf(image).startAddress == wire::kCodeBlockStartAddress;
}

// Expected from the fixed start and the length, not from the header's own start field.
bool EndMatchesLength(const CodeImage& image) {
  // A block of 0x1000 bytes from 0x80400000 must end at 0x80400FFF, its last byte rather than the
  // one after.
  return HeaderOf(image).endAddress == wire::kCodeBlockStartAddress + image.length - 1;
}

bool HeaderVersionXKnown(const CodeImage& image) {
  return HeaderOf(image).headerVersionX == wire::kCodeHeaderVersionX;
}

bool HeaderVersionYKnown(const CodeImage& image) {
  return HeaderOf(image).headerVersionY == wire::kCodeHeaderVersionY;
}

constexpr CodeBlockCheck kChecks[] = {
    {"length is a multiple of 4", "CODE BLOCK SIZE NOT A MULTIPLE OF 4", Failure, LengthIsWhole},
    {"checksum verifies", "CODE BLOCK CRC CHECK FAILED", Failure, ChecksumVerifies},
    {"magic is 0xC0DE", "BAD CODE BLOCK MAGIC", Failure, MagicIsRight},
    {"block type is 1", "NOT A CODE BLOCK", Failure, IsCodeBlock},
    {"target is R7", "NOT R7 CODE", Failure, TargetIsR7},
    {"start address is 0x80400000", "CODE BLOCK START FIELD INCORRECT", Failure, StartIsCodeFlash},
    {"end address is the last byte's", "CODE BLOCK END FIELD INCORRECT", Failure, EndMatchesLength},
    {"header version X is 1", "UNKNOWN CODE HEADER X VERSION", UnknownHeaderXVersion,
     HeaderVersionXKnown},
    {"header version Y is 2", "UNKNOWN CODE HEADER Y VERSION", UnknownHeaderYVersion,
     HeaderVersionYKnown},
};

}  // namespace

std::span<const CodeBlockCheck> CodeBlockChecks() {
  // The array is static, so the span stays valid for the whole run.
  return kChecks;
}

}  // namespace quorvik::image
