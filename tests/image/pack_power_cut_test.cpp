// The packer's outputs under a power cut at each step of writing them: every output holds its
// old or its whole new content, never a part, and the next run writes them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "filebytes/staged_file.h"
#include "image/block_crc.h"
#include "tests/support/cut_short.h"
#include "tools/pack_code_block.h"

using namespace quorvik::image;
using namespace quorvik::pack;

namespace {

class PackFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildCrcTable();
    std::string pattern = (std::filesystem::temp_directory_path() / "pack.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  BuildRequest Request(const std::string& release) const {
    return {folder_ / "body", release, "4.30", folder_ / "out.stream", folder_ / "out.block"};
  }

  std::filesystem::path folder_;
};

std::string Read(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Half of it bytes that do not compress: the tool takes a stream that is neither small nor as
// large as its block.
std::string IncompressibleBody() {
  std::string body(20000, '\0');
  std::uint32_t value = 1;
  for (char& byte : std::span(body).first(body.size() / 2)) {
    value = value * 1664525u + 1013904223u;
    byte = static_cast<char>(value >> 24);
  }
  return body;
}

struct Outputs {
  std::string stream, block;
  bool operator==(const Outputs&) const = default;
};

std::vector<std::pair<filebytes::WriteStep, std::string>> stepsSeen;

void SeeStep(filebytes::WriteStep step, const std::filesystem::path& file) {
  stepsSeen.emplace_back(step, file.filename().string());
}

// Each output is written and synced before the first is renamed into place, and the folder is
// synced after each rename, so that a committed output outlives a power cut.
TEST_F(PackFolder, StagesEveryOutputThenRenamesEachAndSyncsItsFolder) {
  Write(folder_ / "body", IncompressibleBody());
  stepsSeen.clear();
  filebytes::WatchWriteSteps(SeeStep);
  BuildCodeBlockStream(Request("1.7.3"));
  filebytes::WatchWriteSteps(nullptr);
  using Step = filebytes::WriteStep;
  ASSERT_EQ(stepsSeen.size(), 10u);
  const Step expected[] = {Step::Create, Step::Write,     Step::SyncFile, Step::Create,
                           Step::Write,  Step::SyncFile,  Step::Rename,   Step::SyncFolder,
                           Step::Rename, Step::SyncFolder};
  for (std::size_t i = 0; i < stepsSeen.size(); ++i) {
    EXPECT_EQ(stepsSeen[i].first, expected[i]) << "step " << i << " of " << stepsSeen[i].second;
  }
  EXPECT_EQ(stepsSeen[7].second, "out.stream");
  EXPECT_EQ(stepsSeen[9].second, "out.block");
}

TEST_F(PackFolder, ACutAtEachStepLeavesEachOutputOldOrNewAndTheNextRunWritesThem) {
  Write(folder_ / "body", IncompressibleBody());
  BuildCodeBlockStream(Request("1.6.0"));
  const Outputs old{Read(folder_ / "out.stream"), Read(folder_ / "out.block")};
  BuildCodeBlockStream(Request("1.7.3"));
  const Outputs fresh{Read(folder_ / "out.stream"), Read(folder_ / "out.block")};
  ASSERT_NE(old.stream, fresh.stream);
  ASSERT_NE(old.block, fresh.block);

  const auto restoreOld = [&] {
    Write(folder_ / "out.stream", old.stream);
    Write(folder_ / "out.block", old.block);
  };
  restoreOld();
  const int steps = RunCutShort(-1, [&] { BuildCodeBlockStream(Request("1.7.3")); });
  ASSERT_GT(steps, 0);
  for (int cut = 0; cut < steps; ++cut) {
    restoreOld();
    ASSERT_EQ(RunCutShort(cut, [&] { BuildCodeBlockStream(Request("1.7.3")); }), kCutShort)
        << "step " << cut;
    const Outputs left{Read(folder_ / "out.stream"), Read(folder_ / "out.block")};
    EXPECT_TRUE(left.stream == old.stream || left.stream == fresh.stream) << "step " << cut;
    EXPECT_TRUE(left.block == old.block || left.block == fresh.block) << "step " << cut;
    // Every output is staged before the first is committed: none is new before the stream.
    EXPECT_FALSE(left.block == fresh.block && left.stream == old.stream) << "step " << cut;

    BuildCodeBlockStream(Request("1.7.3"));
    EXPECT_EQ((Outputs{Read(folder_ / "out.stream"), Read(folder_ / "out.block")}), fresh)
        << "step " << cut;
  }
}

}  // namespace
