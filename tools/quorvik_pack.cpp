// quorvik-pack: builds, inspects and samples the code blocks that quorvik carries.
#include <crypto++/cryptlib.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "image/block_crc.h"
#include "tools/inspect_code_block.h"
#include "tools/pack_code_block.h"
#include "tools/pack_files.h"
#include "tools/sample_firmware_body.h"

namespace {

// Input the packer cannot use ends it with one line and this code; inspect's "the tool would
// refuse this" is 1.
constexpr int kUnusableInput = 2;
constexpr int kRefused = 1;

int Fail(const std::string& message) {
  std::fprintf(stderr, "quorvik-pack: %s\n", message.c_str());
  return kUnusableInput;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Builds, inspects and samples the code blocks that quorvik carries."};
  app.require_subcommand(1);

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
  std::size_t sampleSize = kSampleBodySize;
  CLI::App* sampleCommand =
      app.add_subcommand("sample", "Write a deterministic sample firmware body");
  sampleCommand->add_option("--out", sampleOut, "Where the body goes")
      ->type_name("FILE")
      ->required();
  sampleCommand->add_option("--size", sampleSize, "Length in bytes")
      ->type_name("BYTES")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{0}, std::size_t{kLargestBody}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    return Fail(error.what());
  }

  BuildCrcTable();
  try {
    if (*buildCommand) {
      if (!blockOut.empty()) {
        build.blockOut = blockOut;
      }
      BuildCodeBlockStream(build);
    } else if (*inspectCommand) {
      return InspectCodeBlockFile(inspected) ? 0 : kRefused;
    } else if (*sampleCommand) {
      WriteFileAtomically(sampleOut, SampleFirmwareBody(sampleSize));
    }
  } catch (const PackError& error) {
    return Fail(error.what());
  } catch (const CryptoPP::Exception& error) {
    return Fail(error.GetWhat());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  return 0;
}
