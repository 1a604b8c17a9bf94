#include "tools/inspect_code_block.h"

#include <crypto++/cryptlib.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "image/block_crc.h"
#include "image/code_block.h"
#include "image/stream_digest.h"
#include "tools/carried_stream.h"
#include "tools/pack_files.h"
#include "tools/zlib_stream.h"

namespace quorvik::pack {

namespace {

struct Verdict {
  std::string condition;
  bool holds;
  std::string refusal;  // the tool's final message and exit code when it does not hold
};

std::string Refusal(const char* message, int exitCode) {
  return "\"" + std::string(message) + "\", exit code " + std::to_string(exitCode);
}

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += pair;
  }
  return text;
}

// The name up to its terminating zero, with anything unprintable shown as \xNN.
std::string Printable(const char (&name)[32]) {
  std::string text = "\"";
  std::size_t i = 0;
  for (; i < sizeof name && name[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  text += "\"";
  return i == sizeof name ? text + " (no terminating zero)" : text;
}

void PrintHeader(const wire::CodeBlockHeader& header) {
  std::printf("magic: 0x%04X\n", header.magic);
  std::printf("blockType: %u\n", header.blockType);
  std::printf("startAddress: 0x%08X\n", header.startAddress);
  std::printf("endAddress: 0x%08X\n", header.endAddress);
  std::printf("unused 12-15: %s\n", Hex(header.unused12, sizeof header.unused12).c_str());
  std::printf("targetName: %s\n", Printable(header.targetName).c_str());
  std::printf("codeOffset: %u\n", header.codeOffset);
  std::printf("headerVersionX: %u\n", header.headerVersionX);
  std::printf("headerVersionY: %u\n", header.headerVersionY);
  std::printf("programmedTime: %u\n", header.programmedTime);
  std::printf("unused 56-73: %s\n", Hex(header.unused56, sizeof header.unused56).c_str());
  std::printf("releaseMajor: %u\n", header.releaseMajor);
  std::printf("releaseMinor: %u\n", header.releaseMinor);
  std::printf("releasePatch: %u\n", header.releasePatch);
  std::printf("minBootBranch: %u\n", header.minBootBranch);
  std::printf("minBootVersion: %u\n", header.minBootVersion);
  std::printf("unused 84-91: %s\n", Hex(header.unused84, sizeof header.unused84).c_str());
  std::printf("release: %u.%u.%u\n", header.releaseMajor, header.releaseMinor, header.releasePatch);
}

// What the tool checks while loading the stream, before it looks inside the block.
std::vector<Verdict> LoadingVerdicts(std::size_t streamSize,
                                     const std::optional<std::size_t>& blockSize) {
  std::vector<Verdict> verdicts;
  verdicts.push_back(
      {"stream is at least " + std::to_string(image::kSmallestCodeResource) + " bytes",
       streamSize >= image::kSmallestCodeResource, Refusal("CODE RESOURCE TOO SMALL", Failure)});
  verdicts.push_back(
      {"stream inflates", blockSize.has_value(), Refusal("CODE DECOMPRESSION FAILED", Failure)});
  if (blockSize) {
    verdicts.push_back({"block is longer than the stream", *blockSize > streamSize,
                        Refusal("CODE DECOMPRESSION DIDN'T!!!", Failure)});
    verdicts.push_back({"block length fits 32 bits",
                        *blockSize <= std::numeric_limits<std::uint32_t>::max(),
                        Refusal("CODE DECOMPRESSION FAILED", Failure)});
  }
  return verdicts;
}

std::vector<Verdict> BlockVerdicts(std::vector<std::uint8_t>& block) {
  const image::CodeImage image{block.data(), static_cast<std::uint32_t>(block.size())};
  // Only the length and checksum checks come before the header is read; the tool never meets
  // a block shorter than its header, a file given here may be one.
  constexpr std::size_t kChecksBeforeHeader = 2;
  const bool headerFits = block.size() >= sizeof(wire::CodeBlockHeader);
  std::vector<Verdict> verdicts;
  for (const image::CodeBlockCheck& check : image::CodeBlockChecks()) {
    const bool readsHeader = verdicts.size() >= kChecksBeforeHeader;
    verdicts.push_back({check.condition, (!readsHeader || headerFits) && check.holds(image),
                        Refusal(check.failureMessage, check.exitCode)});
  }
  return verdicts;
}

void PrintBlock(const std::vector<std::uint8_t>& block) {
  std::printf("length: %zu bytes\n", block.size());
  if (block.size() < sizeof(wire::CodeBlockHeader)) {
    std::printf("header: missing, the block is shorter than its %zu bytes\n",
                sizeof(wire::CodeBlockHeader));
    return;
  }
  PrintHeader(wire::ReadCodeBlockHeader(block.data()));
  if (block.size() % 4 == 0) {
    std::printf("checksumWord: %s\n", Hex(block.data() + block.size() - 4, 4).c_str());
  }
  const bool intact =
      image::BlockCrc(block.data(), static_cast<std::uint32_t>(block.size() / 4)) == 0;
  std::printf("checksum: %s\n", intact ? "verifies" : "does not verify");
}

bool PrintVerdicts(const std::vector<Verdict>& verdicts) {
  std::printf("checks:\n");
  const Verdict* deciding = nullptr;
  for (const Verdict& verdict : verdicts) {
    std::printf("  %s  %s\n", verdict.holds ? "pass" : "FAIL", verdict.condition.c_str());
    if (!verdict.holds && deciding == nullptr) {
      deciding = &verdict;
    }
  }
  if (deciding == nullptr) {
    std::printf("verdict: accepted\n");
    return true;
  }
  std::printf("verdict: refused, the tool ends with %s\n", deciding->refusal.c_str());
  return false;
}

// The tool takes what it carries for a zlib stream, whatever its first bytes are.
bool InspectStream(const std::vector<std::uint8_t>& stream) {
  std::printf("form: zlib stream of %zu bytes\n", stream.size());
  std::printf("sha256: %s\n", image::StreamSha256(stream.data(), stream.size()).c_str());
  std::optional<std::vector<std::uint8_t>> block;
  try {
    block = Inflate(stream);
  } catch (const CryptoPP::Exception& damage) {
    std::printf("inflates: no, %s\n", damage.GetWhat().c_str());
  }
  std::vector<Verdict> verdicts =
      LoadingVerdicts(stream.size(), block ? std::optional(block->size()) : std::nullopt);
  if (block) {
    PrintBlock(*block);
    for (Verdict& verdict : BlockVerdicts(*block)) {
      verdicts.push_back(std::move(verdict));
    }
  }
  return PrintVerdicts(verdicts);
}

bool InspectExecutable(const std::optional<std::vector<std::uint8_t>>& stream) {
  if (!stream) {
    std::printf("form: executable without section %s\n", kCarriedStreamSection);
    return PrintVerdicts({{"executable carries resource IMAGE 1001", false,
                           Refusal("CODE RESOURCE NOT FOUND", Failure)}});
  }
  std::printf("carried: resource IMAGE 1001, section %s\n", kCarriedStreamSection);
  return InspectStream(*stream);
}

}  // namespace

bool InspectCodeBlockFile(const std::filesystem::path& path) {
  constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint8_t> bytes = ReadWholeFile(
      path,
      {kLargest, "larger than the " + std::to_string(kLargest) + " bytes a block's length holds"});
  if (IsExecutableFile(bytes)) {
    const std::optional<std::vector<std::uint8_t>> stream = CarriedStream(bytes, path);
    std::printf("file: %s\n", path.c_str());
    return InspectExecutable(stream);
  }
  std::printf("file: %s\n", path.c_str());
  return InspectCodeBlock(std::move(bytes));
}

bool InspectCodeBlock(std::vector<std::uint8_t> bytes) {
  if (BeginsAsZlibStream(bytes)) {
    return InspectStream(bytes);
  }
  std::printf("form: raw code block\n");
  PrintBlock(bytes);
  return PrintVerdicts(BlockVerdicts(bytes));
}

}  // namespace quorvik::pack
