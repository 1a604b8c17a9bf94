// quorvik-pack: builds, inspects and samples the code blocks that quorvik carries.
#include <crypto++/cryptlib.h>
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "filebytes/staged_file.h"
#include "image/block_crc.h"
#include "tools/inspect_code_block.h"
#include "tools/pack_code_block.h"
#include "tools/pack_files.h"
#include "tools/sample_firmware_body.h"

namespace quorvik::pack {
namespace {

// Input the packer cannot use ends it with one line and this code; inspect's "the tool would
// refuse this" is 1.
constexpr int kUnusableInput = 2;
constexpr int kRefused = 1;

int Fail(const std::string& message) {
  std::fprintf(stderr, "quorvik-pack: %s\n", message.c_str());
  return kUnusableInput;
}

// The parser would take a word it does not know for a stray argument and report only that a
// subcommand is missing.
std::optional<std::string> UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  // No argument or a leading option is left to the parser, which handles --help, --version and a
  // missing subcommand.
  if (argc < 2 || argv[1][0] == '-') {
    return std::nullopt;
  }
  // An empty filter yields all registered subcommands; the overload without a parameter yields
  // only parsed ones, and parsing has not happened yet.
  for (const CLI::App* subcommand : app.get_subcommands({})) {
    if (subcommand->check_name(argv[1])) {
      return std::nullopt;
    }
  }
  return std::string("unknown subcommand '") + argv[1] + "'; expected build, inspect or sample";
}

std::size_t ByteCount(const std::string& text, const std::string& option, std::uint64_t largest) {
  std::uint64_t count = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  // from_chars skips no spaces and takes no sign for an unsigned number. `stop != end` turns down
  // trailing text, as in "12k", and `error` catches text without digits and a value past 64 bits.
  if (text.empty() || error != std::errc() || stop != end || count > largest) {
    throw PackError(option + " must be a number of bytes from 0 to " + std::to_string(largest) +
                    ", not '" + text + "'");
  }
  return static_cast<std::size_t>(count);
}

}  // namespace
}  // namespace quorvik::pack

// Declares the three subcommands, parses the command line and runs the chosen one. Exit code 0
// means done or accepted, 1 that inspect found a file the tool would refuse, 2 that the input
// could not be used. Options are bound to local variables by reference, so those must outlive
// app.parse.
int main(int argc, char** argv) {
  using namespace quorvik::pack;
  CLI::App app{"Builds, inspects and samples the code blocks that quorvik carries."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quorvik-pack " QUORVIK_VERSION);

  BuildRequest build;
  std::string blockOut;
  CLI::App* buildCommand =
      app.add_subcommand("build", "Pack a firmware body into the zlib stream of a code block");
  buildCommand->add_option("--body", build.body, "Firmware body")->type_name("FILE")->required();
  buildCommand->add_option("--release", build.release, "Release number")
      ->type_name("MAJOR.MINOR.PATCH")
      ->required();
  buildCommand->add_option("--min-boot", build.minBoot, "Oldest boot code it runs on")
      ->type_name("BRANCH.VERSION")
      ->required();
  buildCommand->add_option("--out", build.out, "Where the zlib stream goes")
      ->type_name("FILE")
      ->required();
  buildCommand->add_option("--block-out", blockOut, "Where the inflated block goes as well")
      ->type_name("FILE");

  std::filesystem::path inspected;
  CLI::App* inspectCommand = app.add_subcommand(
      "inspect", "Show a stream or raw block and whether quorvik would accept it");
  inspectCommand->add_option("file", inspected, "zlib stream or raw code block")
      ->type_name("FILE")
      ->required();

  std::filesystem::path sampleOut;
  // Kept as text so that ByteCount, not the parser, judges form and range. It is set before
  // add_option because capture_default_str copies the value for the help text.
  std::string sampleSize = std::to_string(kSampleBodySize);
  CLI::App* sampleCommand =
      app.add_subcommand("sample", "Write a deterministic sample firmware body");
  sampleCommand->add_option("--out", sampleOut, "Where the body goes")
      ->type_name("FILE")
      ->required();
  sampleCommand->add_option("--size", sampleSize, "Length in bytes")
      ->type_name("BYTES")
      ->capture_default_str();

  if (const auto unknown = UnknownSubcommand(app, argc, argv)) {
    return Fail(*unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    // CLI::Success derives from CLI::ParseError, so its handler has to stand first; otherwise
    // --help and --version would end as errors.
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& error) {
    return Fail(error.what());
  }

  // Done before any command runs, so that the table is ready when PackCodeBlock stamps a checksum.
  quorvik::image::BuildCrcTable();
  try {
    // A CLI::App is true once its subcommand was parsed; require_subcommand(1) has made sure that
    // exactly one was.
    if (*buildCommand) {
      if (!blockOut.empty()) {
        build.blockOut = blockOut;
      }
      BuildCodeBlockStream(build);
    } else if (*inspectCommand) {
      return InspectCodeBlockFile(inspected) ? 0 : kRefused;
    } else if (*sampleCommand) {
      // Capping the size at kLargestBody keeps the sample within the body length that build reads.
      filebytes::ReplaceFileDurably(
          OutputFile(sampleOut), SampleFirmwareBody(ByteCount(sampleSize, "--size", kLargestBody)));
    }
  } catch (const PackError& error) {
    return Fail(error.what());
  } catch (const filebytes::FileWriteError& error) {
    return Fail(error.what());
  } catch (const CryptoPP::Exception& error) {
    return Fail(error.GetWhat());
  } catch (const std::bad_alloc&) {
    // Bodies, blocks and streams are held in memory whole, so a very large one can end here.
    return Fail("out of memory");
  }
  return 0;
}
