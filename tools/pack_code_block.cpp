#include "tools/pack_code_block.h"

#include <algorithm>
#include <cstring>

#include "filebytes/dotted_numbers.h"
#include "filebytes/staged_file.h"
#include "image/block_crc.h"
#include "image/code_block.h"
#include "tools/pack_files.h"
#include "tools/zlib_stream.h"

namespace quorvik::pack {

namespace {

std::vector<std::uint16_t> ParseDottedNumbers(const std::string& text, std::size_t count,
                                              const std::string& option, const char* form) {
  std::optional<std::vector<std::uint16_t>> numbers = filebytes::ParseDottedNumbers(text, count);
  if (!numbers) {
    throw PackError(option + " must be " + form + " with numbers 0 to 65535, not '" + text + "'");
  }
  // The tool, the package's metadata and its version write the numbers without leading zeros;
  // given with them, the version would not name the release its block carries.
  std::string written;
  for (const std::uint16_t number : *numbers) {
    written += (written.empty() ? "" : ".") + std::to_string(number);
  }
  if (written != text) {
    throw PackError(option + " must be written as the tool writes it, " + written + ", not '" +
                    text + "'");
  }
  return *std::move(numbers);
}

wire::CodeBlockHeader HeaderFor(std::uint32_t length, wire::ReleaseNumber release,
                                BootCodeNumber minBoot) {
  // Value initialisation leaves programmedTime, the unused spans and the tail of targetName zero.
  wire::CodeBlockHeader header{};
  header.magic = wire::kCodeBlockMagic;
  header.blockType = wire::kCodeBlockType;
  header.startAddress = wire::kCodeBlockStartAddress;
  // `length` counts the whole block, header and checksum word included, and the end address is
  // inclusive: a 100-byte block ends at start + 99.
  header.endAddress = wire::kCodeBlockStartAddress + length - 1;
  // sizeof takes the terminating zero along, so "R7" copies 3 bytes.
  std::memcpy(header.targetName, wire::kCodeBlockTarget, sizeof wire::kCodeBlockTarget);
  header.codeOffset = sizeof(wire::CodeBlockHeader);
  header.headerVersionX = wire::kCodeHeaderVersionX;
  header.headerVersionY = wire::kCodeHeaderVersionY;
  header.releaseMajor = release.major;
  header.releaseMinor = release.minor;
  header.releasePatch = release.patch;
  header.minBootBranch = minBoot.branch;
  header.minBootVersion = minBoot.version;
  return header;
}

// The same two conditions the tool checks before it looks inside the block.
void RefuseUnloadableStream(std::size_t streamSize, std::size_t blockSize) {
  if (streamSize < image::kSmallestCodeResource) {
    throw PackError("the stream is " + std::to_string(streamSize) +
                    " bytes; the tool refuses streams under " +
                    std::to_string(image::kSmallestCodeResource) + " bytes");
  }
  // A stream exactly as long as the block is refused too, not only a longer one.
  if (blockSize <= streamSize) {
    throw PackError("the stream (" + std::to_string(streamSize) +
                    " bytes) is not shorter than the block (" + std::to_string(blockSize) +
                    " bytes); the tool refuses it");
  }
}

// Whether `bytes` begin with the fields every block the packer makes begins with.
bool BeginsAsCodeBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sizeof(wire::CodeBlockHeader)) {
    return false;
  }
  const wire::CodeBlockHeader header = wire::ReadCodeBlockHeader(bytes.data());
  return header.magic == wire::kCodeBlockMagic && header.blockType == wire::kCodeBlockType &&
         header.startAddress == wire::kCodeBlockStartAddress;
}

// The packer's own outputs, packed again, would give the device a block whose code is a block.
// Their header is in a stream's first few hundred bytes; a few kilobytes inflate to no more than
// a few megabytes, whatever the body.
void RefusePackedOutput(const std::filesystem::path& path, std::span<const std::uint8_t> body) {
  constexpr std::size_t kStreamStart = 4096;
  if (BeginsAsCodeBlock(body)) {
    throw PackError(path.string() + ": is a code block already, not a firmware body");
  }
  if (BeginsAsZlibStream(body) && BeginsAsCodeBlock(InflatedStart(body, kStreamStart))) {
    throw PackError(path.string() + ": is the zlib stream of a code block, not a firmware body");
  }
}

}  // namespace

wire::ReleaseNumber ParseReleaseNumber(const std::string& text, const std::string& option) {
  const auto numbers = ParseDottedNumbers(text, 3, option, "MAJOR.MINOR.PATCH");
  return {numbers[0], numbers[1], numbers[2]};
}

BootCodeNumber ParseBootCodeNumber(const std::string& text, const std::string& option) {
  const auto numbers = ParseDottedNumbers(text, 2, option, "BRANCH.VERSION");
  return {numbers[0], numbers[1]};
}

std::vector<std::uint8_t> PackCodeBlock(std::span<const std::uint8_t> body,
                                        wire::ReleaseNumber release, BootCodeNumber minBoot) {
  // Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay as they are.
  const std::size_t paddedBody = (body.size() + 3) / 4 * 4;
  std::vector<std::uint8_t> block(sizeof(wire::CodeBlockHeader) + paddedBody + 4, 0);
  // Keeps its value only for a body of at most kLargestBody bytes. BuildCodeBlockStream gets that
  // limit from ReadWholeFile; another caller has to see to it.
  const auto length = static_cast<std::uint32_t>(block.size());
  wire::WriteCodeBlockHeader(HeaderFor(length, release, minBoot), block.data());
  std::copy(body.begin(), body.end(), block.begin() + sizeof(wire::CodeBlockHeader));
  // Comes last, once header, body and padding hold their final bytes.
  image::StampBlockCrc(block.data(), length);
  return block;
}

void BuildCodeBlockStream(const BuildRequest& request) {
  const wire::ReleaseNumber release = ParseReleaseNumber(request.release, "--release");
  const BootCodeNumber minBoot = ParseBootCodeNumber(request.minBoot, "--min-boot");
  std::vector<NamedFile> outputs = {{"--out", request.out}};
  if (request.blockOut) {
    outputs.push_back({"--block-out", *request.blockOut});
  }
  RefuseSharedFiles({{"--body", request.body}}, outputs);
  const std::vector<std::uint8_t> body = ReadWholeFile(
      request.body,
      {kLargestBody, "the block of a body over " + std::to_string(kLargestBody) +
                         " bytes is larger than the " + std::to_string(wire::kLargestCodeBlock) +
                         " bytes a programming server takes"});
  RefusePackedOutput(request.body, body);
  const std::vector<std::uint8_t> block = PackCodeBlock(body, release, minBoot);
  const std::vector<std::uint8_t> stream = Deflate(block);
  RefuseUnloadableStream(stream.size(), block.size());
  filebytes::StagedFile streamFile(OutputFile(request.out), stream);
  std::optional<filebytes::StagedFile> blockFile;
  if (request.blockOut) {
    blockFile.emplace(OutputFile(*request.blockOut), block);
  }
  streamFile.Commit();
  if (blockFile) {
    blockFile->Commit();
  }
}

}  // namespace quorvik::pack
