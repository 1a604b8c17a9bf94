// A flash that takes longer than any default time limit of the bus still completes.
#include <gtest/gtest.h>

#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

TEST(LongFlash, AFortySecondFlashCompletes) {
  TestFolder folder;
  nlohmann::json fleet = SmallFleet();
  fleet["devices"][0]["flashSeconds"] = 40;
  const ProcessResult run =
      RunToolUnderSim(QUORVIK_TOOL, WriteFleet(folder, fleet), folder / "state", "1234\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Code flash program ... complete (4"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nPROGRAMMING SUCCESSFUL\n"), std::string::npos) << run.output;
}

}  // namespace
