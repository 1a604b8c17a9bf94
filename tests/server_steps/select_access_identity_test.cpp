/*
 * Checks how SelectAccessIdentity lists a device's identities, picks one and records it, or ends
 * the run with a message. Tests script the fake server first and then call Select, which runs the
 * step and returns how the run ended and what it wrote, while the fixture keeps the chosen
 * identity. An identity list is a flat row of 16-bit triples (group, identity, access level) in
 * which only level 0 counts as sufficient. Parameterized suites build on the same fixture for the
 * choice, the recorded group, malformed arrays and failed calls.
 */
#include <gtest/gtest.h>

#include "run_end/run_record.h"
#include "server_steps/access_identity.h"
#include "tests/server_steps/server_test_support.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

std::string Ending(const std::string& message) {
  return message + "\nPress space to exit\n";
}

class SelectAccessIdentityTest : public ServerStepTest {
 protected:
  // The script has to be filled before RunUntilEnd starts the step. chosen is assigned only if
  // SelectAccessIdentity returns, so a run that ends inside it leaves the old value.
  RunEnd Select(std::vector<std::int16_t> elements, DeviceFields device = {}) {
    fake.script.identityElements = std::move(elements);
    return RunUntilEnd([&] { chosen = SelectAccessIdentity(fake.server(), MakeRecord(device)); });
  }
  // Starts at a value no case expects, so an expected 0 must have come from the step.
  std::uint16_t chosen = 0xDEAD;
};

TEST_F(SelectAccessIdentityTest, TheKeyedAccessDomainAsksAndWritesNothing) {
  DeviceFields keyed;
  keyed.accessDomain = wire::kKeyedAccessDomain;
  // The list offers identity 5 at level 0; the result 0 and the absence of calls show that it is
  // not even fetched.
  const RunEnd end = Select({1, 5, 0}, keyed);
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(end.output, "");
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(SelectAccessIdentityTest, TheKeyedAccessDomainIsRecordedInPlaceOfAnIdentity) {
  DeviceFields keyed;
  keyed.accessDomain = wire::kKeyedAccessDomain;
  Select({1, 5, 0}, keyed);
  EXPECT_EQ(ThisRunRecord().keyedDomain, std::optional<std::uint16_t>(29));
  EXPECT_FALSE(ThisRunRecord().identity.has_value());
}

TEST_F(SelectAccessIdentityTest, AsksForTheDevicesDomainAndWritesEveryIdentityWithItsLevel) {
  DeviceFields device;
  device.accessDomain = 0xBEEF;
  device.accessSubdomain = 0x0102;
  fake.script.identityNames[{1, 5}] = u"Operator";
  // In the expected output the accented letter is the single byte E9 and the Chinese character a
  // question mark.
  fake.script.identityNames[{2, 0xFFFF}] = u"Caf\u00e9 \u4e2d";
  fake.script.accessLevelNames[0] = u"Full";
  fake.script.accessLevelNames[3] = u"Read only";
  const RunEnd end = Select({1, 5, 0, 2, -1, 3}, device);
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(chosen, 5);
  EXPECT_EQ(end.output, "Access as Operator : Full\nAccess as Caf\xe9 ? : Read only\n");
  EXPECT_EQ(fake.ArgumentsOf("GetIdentities"),
            (std::vector<std::uint64_t>{0xBEEF, 0x0102, 0, 0, 1}));
  // Elements travel zero-extended: -1 is identity 65535.
  EXPECT_EQ(fake.operations(),
            (std::vector<std::string>{"GetIdentities", "GetIdentityName", "GetAccessLevelName",
                                      "GetIdentityName", "GetAccessLevelName"}));
  // Index 3 is the second GetIdentityName: a triple's identity name and level name are both asked
  // before the next triple starts.
  EXPECT_EQ(fake.calls()[3].arguments, (std::vector<std::uint64_t>{2, 0xFFFF}));
}

TEST_F(SelectAccessIdentityTest, NullNamesAreWrittenAsEmptyTexts) {
  fake.script.nullNames = true;
  const RunEnd end = Select({1, 5, 0});
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(end.output, "Access as  : \n");
}

struct TieBreakCase {
  const char* name;
  std::vector<std::int16_t> elements;
  std::uint16_t chosen;
};

class TieBreak : public SelectAccessIdentityTest,
                 public testing::WithParamInterface<TieBreakCase> {};

TEST_P(TieBreak, PrefersIdentity0ElseTheFirstWithSufficientAccess) {
  const RunEnd end = Select(GetParam().elements);
  EXPECT_FALSE(end.ended) << end.output;
  EXPECT_EQ(chosen, GetParam().chosen);
  // One line per triple, even when an earlier one already settles the choice: nine elements give
  // three lines.
  EXPECT_EQ(std::count(end.output.begin(), end.output.end(), '\n'),
            static_cast<long>(GetParam().elements.size() / 3));
}

// In InsufficientFirst, identity 3 has level 2 and is passed over, 4 is the first at level 0, and
// 6 comes too late. In Identity0AfterOthers, identity 0 of group 7 beats the earlier 4 and 6.
INSTANTIATE_TEST_SUITE_P(
    Lists, TieBreak,
    testing::Values(TieBreakCase{"Identity0Later", {1, 5, 0, 2, 0, 0}, 0},
                    TieBreakCase{"FirstOfTwo", {1, 5, 0, 1, 7, 0}, 5},
                    TieBreakCase{"Identity0WithoutAccess", {1, 0, 1, 1, 9, 0}, 9},
                    TieBreakCase{"Identity0First", {1, 0, 0, 1, 5, 0}, 0},
                    TieBreakCase{"InsufficientFirst", {1, 3, 2, 1, 4, 0, 1, 6, 0}, 4},
                    TieBreakCase{"Identity0AfterOthers", {1, 4, 0, 1, 6, 0, 7, 0, 0}, 0}),
    [](const testing::TestParamInfo<TieBreakCase>& info) { return info.param.name; });

struct RecordedIdentityCase {
  const char* name;
  std::vector<std::int16_t> elements;
  std::optional<ChosenIdentity> recorded;
};

class RecordedIdentity : public SelectAccessIdentityTest,
                         public testing::WithParamInterface<RecordedIdentityCase> {};

TEST_P(RecordedIdentity, IsTheChosenOneWithItsGroup) {
  Select(GetParam().elements);
  const std::optional<ChosenIdentity>& recorded = ThisRunRecord().identity;
  // Fatal on a mismatch, so a recorded value below implies an expected one to dereference.
  ASSERT_EQ(recorded.has_value(), GetParam().recorded.has_value());
  if (recorded) {
    EXPECT_EQ(recorded->identityGroup, GetParam().recorded->identityGroup);
    EXPECT_EQ(recorded->identityId, GetParam().recorded->identityId);
  }
  EXPECT_FALSE(ThisRunRecord().keyedDomain.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RecordedIdentity,
    testing::Values(
        RecordedIdentityCase{"FirstSufficient", {3, 4, 2, 5, 6, 0, 8, 9, 0}, ChosenIdentity{5, 6}},
        RecordedIdentityCase{"Identity0Later", {3, 4, 0, 7, 0, 0}, ChosenIdentity{7, 0}},
        RecordedIdentityCase{"NoneSufficient", {3, 4, 2}, std::nullopt}),
    [](const testing::TestParamInfo<RecordedIdentityCase>& info) { return info.param.name; });

TEST_F(SelectAccessIdentityTest, NoSufficientAccessEndsTheRunAfterAllLines) {
  const RunEnd end = Select({1, 4, 2});
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, "Access as Identity 1.4 : Level 2\n" +
                            Ending("NO IDENTITY WITH SUFFICIENT ACCESS FOUND"));
}

// Zero elements form a valid list, so the run ends for want of access, not with the invalid
// response message.
TEST_F(SelectAccessIdentityTest, AnEmptyListHasNoSufficientAccess) {
  const RunEnd end = Select({});
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending("NO IDENTITY WITH SUFFICIENT ACCESS FOUND"));
}

struct ListCase {
  const char* name;
  std::function<SAFEARRAY*()> array;
};

class InvalidIdentityList : public SelectAccessIdentityTest,
                            public testing::WithParamInterface<ListCase> {};

TEST_P(InvalidIdentityList, EndsTheRunBeforeAnyNameIsAsked) {
  fake.script.identityArray = GetParam().array;
  // Empty elements alone would give the insufficient access message, so the expected text also
  // shows that the scripted array took their place.
  const RunEnd end = Select({});
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending("DEVICE DETECT RESPONSE INVALID"));
  EXPECT_EQ(fake.operations(), std::vector<std::string>{"GetIdentities"});
}

// Four elements are not a whole number of triples; three VT_I4 have the right count but the wrong
// type; a lower bound of 1 is refused even with three VT_I2.
INSTANTIATE_TEST_SUITE_P(
    Arrays, InvalidIdentityList,
    testing::Values(ListCase{"Missing", [] { return nullptr; }},
                    ListCase{"FourElements", [] { return SafeArrayCreateVector(VT_I2, 0, 4); }},
                    ListCase{"OtherElementType", [] { return SafeArrayCreateVector(VT_I4, 0, 3); }},
                    ListCase{"LowerBoundNotZero",
                             [] { return SafeArrayCreateVector(VT_I2, 1, 3); }},
                    ListCase{"CannotBeLocked",
                             [] {
                               SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, 3);
                               // With the lock count at its 32-bit maximum, no further lock can be
                               // counted and locking fails.
                               array->cLocks = 0xFFFFFFFF;
                               return array;
                             }}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

struct CallFailureCase {
  const char* name;
  const char* operation;
  // Zero-based and counted per operation: GetAccessLevelName 1 is the second level name, though
  // the fifth call overall.
  int index;
  const char* linesBefore;
};

class IdentityCallFailure : public SelectAccessIdentityTest,
                            public testing::WithParamInterface<CallFailureCase> {};

// A line appears only once both its names have arrived, so a failure at the second level name
// leaves the first line and no part of the second.
TEST_P(IdentityCallFailure, KeepsTheLinesAlreadyWritten) {
  fake.script.FailCall(GetParam().operation, GetParam().index, E_FAIL);
  const RunEnd end = Select({1, 5, 0, 2, 6, 0});
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, GetParam().linesBefore + Ending("ERROR COMMUNICATING WITH SERVER"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, IdentityCallFailure,
    testing::Values(CallFailureCase{"GetIdentities", "GetIdentities", 0, ""},
                    CallFailureCase{"FirstIdentityName", "GetIdentityName", 0, ""},
                    CallFailureCase{"SecondIdentityName", "GetIdentityName", 1,
                                    "Access as Identity 1.5 : Level 0\n"},
                    CallFailureCase{"SecondAccessLevelName", "GetAccessLevelName", 1,
                                    "Access as Identity 1.5 : Level 0\n"}),
    [](const testing::TestParamInfo<CallFailureCase>& info) { return info.param.name; });

}  // namespace
