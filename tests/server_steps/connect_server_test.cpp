/*
 * Checks how the tool obtains its server and decides whether the server's version will do, against
 * a scripted fake. The fixture's fake is told what activation and the version calls shall give;
 * the step then runs under RunUntilEnd, and the tests look at its result, its output and the calls
 * the fake recorded. A failed call ends the run with a message, whereas a version that is too low
 * merely makes CheckServerVersion return false.
 */
#include <gtest/gtest.h>

#include "server_steps/server_connection.h"
#include "tests/server_steps/server_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

using ConnectServerTest = ServerStepTest;

// The good path hands back the very pointer the fake gave out and prints nothing.
TEST_F(ConnectServerTest, ActivatesTheRegisteredServerAsALocalServer) {
  IServer* server = nullptr;
  const RunEnd end = RunUntilEnd([&] { server = ConnectServer(); });
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(server, fake.server());
  EXPECT_EQ(end.output, "");
}

struct ActivationCase {
  const char* name;
  HRESULT result;
  // Kept apart from the result because a successful activation may still hand back no server.
  bool givesServer;
  const char* expectedMessage;
};

// Joins the fixture with the parameter interface, since ServerStepTest is not itself a
// parameterised fixture.
class ConnectServerFailure : public ServerStepTest,
                             public testing::WithParamInterface<ActivationCase> {};

TEST_P(ConnectServerFailure, EndsTheRunWithItsMessage) {
  fake.script.activationResult = GetParam().result;
  fake.script.activationGivesServer = GetParam().givesServer;
  // The returned pointer is ignored: the run is expected to end before there is one.
  const RunEnd end = RunUntilEnd([] { ConnectServer(); });
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, std::string(GetParam().expectedMessage) + "\nPress space to exit\n");
}

// The result is judged before the pointer: a negative one is a communication error even though no
// server came back either. S_FALSE is positive and so counts as success, which leaves the missing
// server as the reason.
INSTANTIATE_TEST_SUITE_P(
    Activation, ConnectServerFailure,
    testing::Values(
        ActivationCase{"NegativeResult", CO_E_SERVER_EXEC_FAILURE, false,
                       "ERROR COMMUNICATING WITH SERVER"},
        // A failed activation that also hands back nothing is still a communication error.
        ActivationCase{"ClassNotRegistered", REGDB_E_CLASSNOTREG, false,
                       "ERROR COMMUNICATING WITH SERVER"},
        ActivationCase{"SuccessWithoutServer", S_OK, false, "COULD NOT CONNECT TO VORLANE SERVER"},
        ActivationCase{"PositiveResultWithoutServer", S_FALSE, false,
                       "COULD NOT CONNECT TO VORLANE SERVER"}),
    [](const testing::TestParamInfo<ActivationCase>& info) { return info.param.name; });

// A plain TEST without the fixture, so no fake is set up and the console keys and COM must be
// prepared here.
TEST(ConnectServerWithoutAnyServer, IsACommunicationError) {
  ScriptConsoleKeys({});
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  const RunEnd end = RunUntilEnd([] { ConnectServer(); });
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, "ERROR COMMUNICATING WITH SERVER\nPress space to exit\n");
}

// The server's version, the version required of it, and what must come of comparing them.
struct VersionCase {
  const char* name;
  std::uint16_t serverMajor, serverMinor, serverPatch;
  std::uint16_t requiredMajor, requiredMinor, requiredPatch;
  bool accepted;
  // Whether the patch number has to be fetched, which takes a second call to the server.
  bool patchAsked;
};

class CheckServerVersionCase : public ServerStepTest,
                               public testing::WithParamInterface<VersionCase> {};

TEST_P(CheckServerVersionCase, ComparesAndAsksForThePatchOnlyWhenNeeded) {
  const VersionCase& c = GetParam();
  fake.script.major = c.serverMajor;
  fake.script.minor = c.serverMinor;
  fake.script.patch = c.serverPatch;
  // Starts as the opposite of what is expected, so a check that never assigned it would fail.
  bool accepted = !c.accepted;
  const RunEnd end = RunUntilEnd([&] {
    accepted = CheckServerVersion(fake.server(), c.requiredMajor, c.requiredMinor, c.requiredPatch);
  });
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(accepted, c.accepted);
  // The exact list of calls shows that the patch was not fetched when major and minor had already
  // settled the matter.
  const std::vector<std::string> expected =
      c.patchAsked ? std::vector<std::string>{"GetVersion", "GetPatchVersion"}
                   : std::vector<std::string>{"GetVersion"};
  EXPECT_EQ(fake.operations(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CheckServerVersionCase,
    testing::Values(VersionCase{"SamePatch", 2, 13, 2, 2, 13, 2, true, true},
                    VersionCase{"LowerPatch", 2, 13, 1, 2, 13, 2, false, true},
                    VersionCase{"HigherPatch", 2, 13, 3, 2, 13, 2, true, true},
                    VersionCase{"HigherMinor", 2, 14, 0, 2, 13, 2, true, false},
                    VersionCase{"HigherMajor", 3, 0, 0, 2, 13, 2, true, false},
                    VersionCase{"HighestMajor", 65535, 0, 0, 2, 13, 2, true, false},
                    VersionCase{"LowerMinor", 2, 12, 9, 2, 13, 2, false, false},
                    VersionCase{"LowerMajorHigherMinor", 1, 99, 9, 2, 13, 2, false, false},
                    // Servers before 2.7 know no patch number: only a required patch 0 passes.
                    VersionCase{"OldServerNoPatchRequired", 2, 5, 9, 2, 5, 0, true, false},
                    VersionCase{"OldServerPatchRequired", 2, 5, 9, 2, 5, 1, false, false},
                    VersionCase{"MajorAboveTwoIsAsked", 3, 0, 1, 3, 0, 1, true, true},
                    VersionCase{"FirstServerWithPatch", 2, 7, 0, 2, 7, 1, false, true}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// Names the call that fails and the calls expected up to and including it.
struct VersionFailureCase {
  const char* name;
  const char* failingOperation;
  std::vector<std::string> operations;
};

class CheckServerVersionFailure : public ServerStepTest,
                                  public testing::WithParamInterface<VersionFailureCase> {};

// The required version is 2.13.2, and the patch is fetched only when major and minor match. The
// GetPatchVersion case therefore needs the fake's unscripted version to be 2.13; with another one
// the failing call would never be made.
TEST_P(CheckServerVersionFailure, EndsBeforeAnyComparison) {
  fake.script.FailCall(GetParam().failingOperation, 0, RPC_E_DISCONNECTED);
  const RunEnd end = RunUntilEnd([&] { CheckServerVersion(fake.server(), 2, 13, 2); });
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, "ERROR COMMUNICATING WITH SERVER\nPress space to exit\n");
  // The failed call is itself on record, and nothing may follow it.
  EXPECT_EQ(fake.operations(), GetParam().operations);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CheckServerVersionFailure,
    testing::Values(VersionFailureCase{"GetVersion", "GetVersion", {"GetVersion"}},
                    VersionFailureCase{
                        "GetPatchVersion", "GetPatchVersion", {"GetVersion", "GetPatchVersion"}}),
    [](const testing::TestParamInfo<VersionFailureCase>& info) { return info.param.name; });

}  // namespace
