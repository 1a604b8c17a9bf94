/*
 * Checks how SelectDevice turns the server's detection bytes into a printed list, reads a serial
 * number and returns the record of the matching device. Tests describe devices as DeviceFields,
 * which DetectionOf packs into the fake's response before the step runs with the typed text as its
 * input. A device's level decides what its line shows, and level together with type decides
 * whether it can be chosen. Other suites cover typed entries, malformed response arrays, the run
 * record and the messages that end a run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "run_end/run_record.h"
#include "server_steps/device_selection.h"
#include "tests/server_steps/server_test_support.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

// Has no line break, so whatever is written next, such as an ending message, follows on the same
// line.
constexpr char kPrompt[] = "Please enter the serial number of the device you wish to program : ";

std::string Ending(const std::string& message) {
  return message + "\nPress space to exit\n";
}

class SelectDeviceTest : public ServerStepTest {
 protected:
  // Replaces the whole detection response, then feeds typed to the step as its input. chosen
  // changes only when SelectDevice returns.
  RunEnd Select(const std::vector<DeviceFields>& devices, std::string_view typed) {
    fake.script.detectionBytes = DetectionOf(devices);
    return RunUntilEnd([&] { chosen = SelectDevice(fake.server()); }, typed);
  }
  // The device's line as the listing writes it.
  std::string LineOf(const DeviceFields& device) {
    fake.script.detectionBytes = DetectionOf({device});
    // With nothing typed no device can be chosen, so the run ends after the listing; the cut at
    // the first line break drops the prompt and the ending message.
    const RunEnd end = RunUntilEnd([&] { SelectDevice(fake.server()); }, "");
    return end.output.substr(0, end.output.find('\n'));
  }

  DeviceRecord chosen{};
};

struct LineCase {
  const char* name;
  DeviceFields device;
  std::string line;
};

class DeviceLine : public SelectDeviceTest, public testing::WithParamInterface<LineCase> {};

TEST_P(DeviceLine, FormatsItsFieldsWithinTheirBounds) {
  EXPECT_EQ(LineOf(GetParam().device), GetParam().line);
}

// The fields hold the same values at every level, so a difference between two lines can come only
// from the level, serial number or type passed in.
DeviceFields At(std::uint16_t level, std::int32_t serialNumber = 42, std::string type = "R7") {
  DeviceFields device;
  device.infoLevel = level;
  device.serialNumber = serialNumber;
  device.typeName = std::move(type);
  device.label = "Left bay";
  device.bootBranch = 4;
  device.bootVersion = 28;
  device.codeVersionMajor = 1;
  device.codeVersionMinor = 6;
  device.codeVersionPatch = 9;
  return device;
}

DeviceFields WithLabel(DeviceFields device, std::string label) {
  device.label = std::move(label);
  return device;
}

// A device's level decides which pieces its line shows, band by band: the line is the same at
// both ends of a band.
struct LevelBand {
  const char* name;
  std::uint16_t lowest;
  std::uint16_t highest;
  const char* line;
};

class LevelLine : public SelectDeviceTest, public testing::WithParamInterface<LevelBand> {};

// The bands adjoin without gaps, so testing both ends puts each threshold between two neighbouring
// values: 700 still hides the serial number and 701 shows it.
TEST_P(LevelLine, IsTheSameAtBothEndsOfItsBand) {
  for (const std::uint16_t level : {GetParam().lowest, GetParam().highest}) {
    EXPECT_EQ(LineOf(At(level)), GetParam().line) << "at level " << level;
  }
}

// Going up, the boot version appears at 101, the serial number at 701 and the label at 801; the
// not-ready note goes at 1000, and the code version needs 1001.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelLine,
    testing::Values(
        LevelBand{"Level0To100", 0, 100,
                  "Found : R7 (NO SERIAL NUMBER) (BAD BOOT CODE) NOT READY FOR CODE PROGRAMMING"},
        LevelBand{"Level101To700", 101, 700,
                  "Found : R7 (NO SERIAL NUMBER) BootV4.28 NOT READY FOR CODE PROGRAMMING"},
        LevelBand{"Level701To800", 701, 800,
                  "Found : R7#0042 BootV4.28 NOT READY FOR CODE PROGRAMMING"},
        LevelBand{"Level801To999", 801, 999,
                  "Found : R7#0042 (Left bay) BootV4.28 NOT READY FOR CODE PROGRAMMING"},
        LevelBand{"Level1000", 1000, 1000, "Found : R7#0042 (Left bay) BootV4.28"},
        LevelBand{"Level1001To65535", 1001, 65535,
                  "Found : R7#0042 (Left bay) BootV4.28 CodeV1.6.9"}),
    [](const testing::TestParamInfo<LevelBand>& info) { return info.param.name; });

// Serial numbers are zero-padded to a width of four that includes the sign, so -5 becomes -005,
// while 123456 is wider and stays uncut. The long label has 1256 - 168 = 1088 characters, which
// leaves no room for a zero byte before the record ends.
INSTANTIATE_TEST_SUITE_P(
    Fields, DeviceLine,
    testing::Values(
        LineCase{"SerialPaddedToFour", At(1000, 7), "Found : R7#0007 (Left bay) BootV4.28"},
        LineCase{"SerialWiderThanFour", At(1000, 123456), "Found : R7#123456 (Left bay) BootV4.28"},
        LineCase{"NegativeSerial", At(1000, -5), "Found : R7#-005 (Left bay) BootV4.28"},
        LineCase{"EmptyTypeAndLabel", WithLabel(At(1000, 42, ""), ""),
                 "Found : #0042 () BootV4.28"},
        // Texts without their zero byte end at their field's end, never beyond the record.
        LineCase{"TypeFillingItsField", At(1000, 42, std::string(32, 'T')),
                 "Found : " + std::string(32, 'T') + "#0042 (Left bay) BootV4.28"},
        LineCase{"LabelFillingTheRecord", WithLabel(At(1000), std::string(1256 - 168, 'L')),
                 "Found : R7#0042 (" + std::string(1256 - 168, 'L') + ") BootV4.28"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

struct EligibilityCase {
  const char* type;
  std::uint16_t level;
  bool eligible;
};

class Eligibility : public SelectDeviceTest, public testing::WithParamInterface<EligibilityCase> {};

// The only way to see eligibility is whether the device can be chosen.
TEST_P(Eligibility, IsTheExactAcceptedTypeAtLevel1000OrMore) {
  // The second device is eligible in every case, so the prompt is reached even when the first is
  // not. Without it a refused device would end the run with the message that no devices are
  // available.
  const RunEnd end = Select({At(GetParam().level, 42, GetParam().type), At(1000, 1, "R3")}, "42");
  if (GetParam().eligible) {
    EXPECT_FALSE(end.ended) << end.output;
    EXPECT_EQ(chosen.serialNumber(), 42);
  } else {
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_TRUE(
        end.output.ends_with(Ending("THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND")));
  }
}

// Types match exactly: a different case, a trailing blank, a longer name or a mere prefix is
// refused. For R7 the level limit lies between 999 and 1000. The suite has no name generator, so
// its cases are numbered by position.
INSTANTIATE_TEST_SUITE_P(
    Types, Eligibility,
    testing::Values(EligibilityCase{"R3", 1000, true}, EligibilityCase{"R7", 1000, true},
                    EligibilityCase{"TR3", 1001, true}, EligibilityCase{"R9", 65535, true},
                    EligibilityCase{"R7", 999, false}, EligibilityCase{"r7", 1000, false},
                    EligibilityCase{"R7 ", 1000, false}, EligibilityCase{"R", 1000, false},
                    EligibilityCase{"R77", 1000, false}, EligibilityCase{"TR", 1000, false},
                    EligibilityCase{"R5", 1000, false}, EligibilityCase{"", 1000, false}));

TEST_F(SelectDeviceTest, ListsEveryDeviceThenPromptsAndCopiesTheChosenRecord) {
  DeviceFields chosenFields = At(1001, 42);
  // Gives the record a field that the line does not show, which only the byte comparison below can
  // check.
  chosenFields.deviceTag = 0x01020304;
  const RunEnd end = Select({At(1000, 7, "R3"), At(500, 9), chosenFields}, "42\n");
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(end.output,
            "Found : R3#0007 (Left bay) BootV4.28\n"
            "Found : R7 (NO SERIAL NUMBER) BootV4.28 NOT READY FOR CODE PROGRAMMING\n"
            "Found : R7#0042 (Left bay) BootV4.28 CodeV1.6.9\n" +
                std::string(kPrompt));
  // Compares the full record, so every byte has to be copied and not just the fields the listing
  // uses.
  EXPECT_EQ(std::memcmp(chosen.bytes, RecordBytes(chosenFields).data(), wire::kDeviceRecordSize),
            0);
  EXPECT_EQ(fake.operations(), std::vector<std::string>{"DetectDevices"});
}

struct TypedCase {
  const char* name;
  const char* typed;
  bool found;
};

class TypedSerialNumber : public SelectDeviceTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedSerialNumber, SelectsOnlyAWholeNumberOfAListedDevice) {
  // Both devices are eligible, so the result depends on the typed text alone; -5 is listed so that
  // a signed entry has something to match.
  const RunEnd end = Select({At(1000, 42), At(1000, -5)}, GetParam().typed);
  EXPECT_EQ(end.ended, !GetParam().found) << end.output;
  if (!GetParam().found) {
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_TRUE(end.output.ends_with(
        kPrompt + Ending("THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND")));
  }
}

// Blanks and empty lines before the number are skipped, and letters after it do not spoil it:
// 42abc selects 42. 0042 is read as decimal 42, not as octal 34.
INSTANTIATE_TEST_SUITE_P(
    Entries, TypedSerialNumber,
    testing::Values(TypedCase{"Plain", "42\n", true}, TypedCase{"LeadingBlanks", "  42\n", true},
                    TypedCase{"BlankLinesFirst", "\n\n42\n", true},
                    TypedCase{"FollowedByLetters", "42abc\n", true},
                    TypedCase{"Negative", "-5\n", true}, TypedCase{"Word", "abc\n", false},
                    TypedCase{"NothingTyped", "", false}, TypedCase{"Unlisted", "43\n", false},
                    TypedCase{"LeadingZeroes", "0042\n", true}),
    [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

// The tags tell apart two records with equal serial numbers. The third device, number 43, shows
// that the later match wins and not simply the last device in the list.
TEST_F(SelectDeviceTest, OfTwoDevicesWithTheSameSerialNumberTheLaterWins) {
  DeviceFields first = At(1000, 42);
  first.deviceTag = 1;
  DeviceFields second = At(1000, 42, "R9");
  second.deviceTag = 2;
  DeviceFields third = At(1000, 43);
  third.deviceTag = 3;
  Select({first, second, third}, "42\n");
  EXPECT_EQ(chosen.deviceTag(), 2u);
}

// At level 900 the line shows #0042, but the device is not eligible. Device 1 is, which lets the
// run get as far as the prompt.
TEST_F(SelectDeviceTest, AShownSerialNumberOfADeviceNotReadySelectsNothing) {
  const RunEnd end = Select({At(1000, 1), At(900, 42)}, "42\n");
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_TRUE(
      end.output.ends_with(Ending("THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND")));
}

struct RecordedDeviceCase {
  const char* name;
  DeviceFields device;
  std::optional<CodeVersion> code;
};

class RecordedDevice : public SelectDeviceTest,
                       public testing::WithParamInterface<RecordedDeviceCase> {};

TEST_P(RecordedDevice, IsTheChosenOneAsItsLineShowedIt) {
  DeviceFields other = At(1001, 7, "R3");
  // Differs from the 28 that At sets, so a boot version recorded from the wrong device would fail.
  other.bootVersion = 99;
  Select({other, GetParam().device}, "42\n");
  // Fatal when no device was recorded, because the next line dereferences it.
  ASSERT_TRUE(ThisRunRecord().device.has_value());
  const ChosenDevice& recorded = *ThisRunRecord().device;
  EXPECT_EQ(recorded.typeName, GetParam().device.typeName);
  EXPECT_EQ(recorded.serialNumber, 42);
  EXPECT_EQ(recorded.boot.branch, 4);
  EXPECT_EQ(recorded.boot.version, 28);
  EXPECT_EQ(recorded.code.has_value(), GetParam().code.has_value());
  if (recorded.code && GetParam().code) {
    EXPECT_EQ(recorded.code->major, GetParam().code->major);
    EXPECT_EQ(recorded.code->minor, GetParam().code->minor);
    EXPECT_EQ(recorded.code->patch, GetParam().code->patch);
  }
}

// At fills in code version 1.6.9 at both levels. At 1000 the line leaves it out, so the record
// must hold none, although the bytes contain it.
INSTANTIATE_TEST_SUITE_P(
    Levels, RecordedDevice,
    testing::Values(RecordedDeviceCase{"WithItsCodeVersion", At(1001, 42, "TR3"),
                                       CodeVersion{1, 6, 9}},
                    RecordedDeviceCase{"ReadyButShowingNoCodeVersion", At(1000, 42), std::nullopt}),
    [](const testing::TestParamInfo<RecordedDeviceCase>& info) { return info.param.name; });

// The device could have been chosen, but 43 matches nothing; being listed is not enough to be
// recorded.
TEST_F(SelectDeviceTest, ARunEndedBeforeAChoiceRecordsNoDevice) {
  const RunEnd end = Select({At(1001, 42)}, "43\n");
  EXPECT_TRUE(end.ended);
  EXPECT_FALSE(ThisRunRecord().device.has_value());
}

// count is in elements, not bytes, and comes before the lower bound, unlike in
// SafeArrayCreateVector.
SAFEARRAY* VectorOfBytes(VARTYPE type, ULONG count, LONG lowerBound = 0) {
  return SafeArrayCreateVector(type, lowerBound, count);
}

struct DetectionCase {
  const char* name;
  std::function<SAFEARRAY*()> array;
  const char* output;
};

class DetectionResponse : public SelectDeviceTest,
                          public testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionResponse, EndsTheRunBeforeAnythingIsListed) {
  fake.script.detectionArray = GetParam().array;
  // Calls the step directly and not through Select, since the scripted array supplies the
  // response. The typed 42 is offered although the run must end before any prompt.
  const RunEnd end = RunUntilEnd([&] { SelectDevice(fake.server()); }, "42\n");
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending(GetParam().output));
}

// A record takes 1256 bytes, so 1255 and 1257 are refused. Zero bytes are a valid response without
// devices and get their own message. The 628 VT_I2 elements also make 1256 bytes, so only their
// type is wrong.
INSTANTIATE_TEST_SUITE_P(
    Arrays, DetectionResponse,
    testing::Values(
        DetectionCase{"Missing", [] { return nullptr; }, "DEVICE DETECT RESPONSE INVALID"},
        DetectionCase{"Empty", [] { return VectorOfBytes(VT_UI1, 0); }, "NO DEVICES FOUND"},
        DetectionCase{"OneByteShort", [] { return VectorOfBytes(VT_UI1, 1255); },
                      "DEVICE DETECT RESPONSE INVALID"},
        DetectionCase{"OneByteOver", [] { return VectorOfBytes(VT_UI1, 1257); },
                      "DEVICE DETECT RESPONSE INVALID"},
        DetectionCase{"OtherElementType", [] { return VectorOfBytes(VT_I2, 628); },
                      "DEVICE DETECT RESPONSE INVALID"},
        DetectionCase{"TwoDimensions",
                      [] {
                        // The first dimension alone has the length of one record, but the second
                        // has no elements, so the array holds no data. Judging by the first bound
                        // only would accept it.
                        const SAFEARRAYBOUND bounds[] = {{1256, 0}, {0, 0}};
                        return SafeArrayCreate(VT_UI1, 2, bounds);
                      },
                      "DEVICE DETECT RESPONSE INVALID"},
        DetectionCase{"CannotBeLocked",
                      [] {
                        SAFEARRAY* array = VectorOfBytes(VT_UI1, 1256);
                        // A lock count at its maximum leaves no room for another lock, so the
                        // bytes cannot be reached although type and length are right.
                        array->cLocks = 0xFFFFFFFF;
                        return array;
                      },
                      "DEVICE DETECT RESPONSE INVALID"}),
    [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

TEST_F(SelectDeviceTest, CountsTheBytesBetweenTheBoundsWhateverTheLowerBound) {
  const std::vector<std::uint8_t> bytes = DetectionOf({At(1000, 42), At(1000, 43)});
  fake.script.detectionArray = [&] {
    // Two records are 2512 bytes, so the indexes run from 5 to 2516 and the length is 2516 - 5 +
    // 1. Taking the upper bound plus one would give 2517, not a whole number of records.
    SAFEARRAY* array = VectorOfBytes(VT_UI1, static_cast<ULONG>(bytes.size()), 5);
    // pvData points at the first element whatever the lower bound, so the copy needs no offset.
    std::memcpy(array->pvData, bytes.data(), bytes.size());
    return array;
  };
  // Picks the second record, which is found only if the records are read from the right start.
  const RunEnd end = RunUntilEnd([&] { chosen = SelectDevice(fake.server()); }, "43\n");
  EXPECT_FALSE(end.ended) << end.output;
  EXPECT_EQ(chosen.serialNumber(), 43);
}

// The two devices fail for different reasons: R7 is one level short, while R8 has the level but
// not an accepted type. Only the first line says not ready, so a line without that note does not
// mean the device can be chosen.
TEST_F(SelectDeviceTest, NoEligibleDeviceEndsTheRunAfterTheListWithoutPrompting) {
  const RunEnd end = Select({At(999, 42), At(1000, 43, "R8")}, "42\n");
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output,
            "Found : R7#0042 (Left bay) BootV4.28 NOT READY FOR CODE PROGRAMMING\n"
            "Found : R8#0043 (Left bay) BootV4.28\n" +
                Ending("NO DEVICES AVAILABLE TO PROGRAM"));
}

TEST_F(SelectDeviceTest, AFailedDetectionIsACommunicationError) {
  // Index 0 is the first DetectDevices call. Select still scripts a valid device, so the failure
  // result alone has to end the run, before anything is listed.
  fake.script.FailCall("DetectDevices", 0, RPC_E_SERVER_DIED);
  const RunEnd end = Select({At(1000, 42)}, "42\n");
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending("ERROR COMMUNICATING WITH SERVER"));
}

}  // namespace
