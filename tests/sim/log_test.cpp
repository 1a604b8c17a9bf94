// The simulator's log as lines on standard error: each begins with its priority, a write that
// fails (a full disk) costs that line alone, and a kind of line comes in bounded bursts, but for
// the outcomes of flashes that were written.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "sim/device_status.h"
#include "sim/log_line.h"
#include "sim/outcome_log.h"
#include "tests/e2e/test_fleet.h"

using namespace vorlane_sim;

namespace {

// Standard error goes to `file` for the lifetime of the object, and back afterwards.
class StandardErrorTo {
 public:
  explicit StandardErrorTo(const std::filesystem::path& file) : saved_(dup(STDERR_FILENO)) {
    const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_GE(opened, 0) << file;
    dup2(opened, STDERR_FILENO);
    close(opened);
  }
  ~StandardErrorTo() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StandardErrorTo(const StandardErrorTo&) = delete;
  StandardErrorTo& operator=(const StandardErrorTo&) = delete;

 private:
  int saved_;
};

std::string TextOf(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

TEST(SimulatorLog, LinesAppearAgainOnceTheDiskHasRoom) {
  const TestFolder folder;
  const DeviceLabel device{0, 1234, "1b4e28ba-2fa1-41d2-883f-0016d3cca427"};
  {
    const StandardErrorTo full("/dev/full");
    LogFlash(device, 0);
  }
  const StandardErrorTo roomy(folder / "log");
  LogReset(device, 0);
  EXPECT_NE(
      TextOf(folder / "log").find("group 1b4e28ba-2fa1-41d2-883f-0016d3cca427: reset accepted"),
      std::string::npos)
      << TextOf(folder / "log");
}

TEST(SimulatorLog, WritesABurstOfAKindAndCountsTheRest) {
  const TestFolder folder;
  const StandardErrorTo file(folder / "log");
  std::string burst;
  for (int line = 0; line < 25; ++line) {
    LogLine(LOG_NOTICE, "a line of the test's", "line " + std::to_string(line));
    burst += line < 10 ? "<5>vorlane-sim: line " + std::to_string(line) + "\n" : "";
  }
  LogSuppressedLines();
  EXPECT_EQ(TextOf(folder / "log"),
            burst + "<4>vorlane-sim: 15 similar messages suppressed (a line of the test's)\n");
}

// A client's refused flashes are bounded on their own: however many, they hide no outcome of a
// flash that was written, which is the server's half of a run's record.
TEST(SimulatorLog, RefusedFlashesHideNoFlashThatWasWritten) {
  LogSuppressedLines();  // what earlier tests left untold is not this test's
  const TestFolder folder;
  const StandardErrorTo file(folder / "log");
  const DeviceLabel device{3, 1234, ""};
  const struct {
    DeviceStatus status;
    const char* text;
  } refusals[] = {{kGroupBusy, "0x0101"},
                  {kGroupNotHeld, "0x0103"},
                  {kWrongAddress, "0x0201"},
                  {kWrongLength, "0x0202"},
                  {kBadChecksum, "0x0203"}};
  const std::string flash = "vorlane-sim: device 3 (serial 1234), no group: flash ";
  std::string expected;
  for (int refused = 0; refused < 25; ++refused) {
    const auto& refusal = refusals[refused % std::size(refusals)];
    LogFlash(device, refusal.status);
    expected += refused < 10 ? "<4>" + flash + "failed, status " + refusal.text + "\n" : "";
  }
  for (int written = 0; written < 25; ++written) {
    LogFlash(device, kWriteFailed);
    LogFlash(device, kAccepted);
    expected += "<4>" + flash + "failed, status 0x0204\n<6>" + flash + "written\n";
  }
  LogSuppressedLines();
  EXPECT_EQ(
      TextOf(folder / "log"),
      expected + "<4>vorlane-sim: 15 similar messages suppressed (flash refused on device 3)\n");
}

}  // namespace
