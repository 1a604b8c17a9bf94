// What a run of the built tool over SmallFleet() writes, piece by piece, as a transcript without
// a terminal (the typed number is not echoed) and with the flash's figure hidden
// (WithFlashTimeHidden).
#pragma once

#include <string>

inline const std::string kBannerLine =
    "Quorvik R7 code flash programmer - Copyright (c) 2026 Quorvik Engineering\n";
inline const std::string kReleased =
    kBannerLine + "Ready to program R7 firmware release 1.7.3(0)\n";
inline const std::string kSerialPrompt =
    "Please enter the serial number of the device you wish to program : ";
inline const std::string kIdentityLines =
    "Access as Supervisor : Full access\nAccess as Operator : Read only\n";
inline const std::string kFlashOpen = "Code flash program ... ";
inline const std::string kFlashed = kFlashOpen + "complete (#secs)\n";
inline const std::string kResetOpen = "Reset request ... ";
inline const std::string kCommunicationError = "ERROR COMMUNICATING WITH SERVER";

// The line of each device of SmallFleet() as it comes from the fleet.
inline const std::string kBenchR7 = "Found : R7#1234 (Bench) BootV4.30 CodeV1.6.0";
inline const std::string kKeyedR9 = "Found : R9#4077 (Bench) BootV4.30 CodeV1.6.0";
inline const std::string kBenchR3 = "Found : R3#2001 (Bench) BootV4.30 CodeV1.6.0";

// Up to the serial-number prompt, with the R7's boot code as the fleet gives it.
inline std::string Asked(const std::string& r7Boot = "4.30") {
  return kReleased + "Found : R7#1234 (Bench) BootV" + r7Boot + " CodeV1.6.0\n" + kKeyedR9 + "\n" +
         kBenchR3 + "\n" + kSerialPrompt;
}

// The last two lines of every run.
inline std::string Ended(const std::string& message) {
  return message + "\nPress space to exit\n";
}

inline const std::string kProgrammedTail =
    kFlashed + kResetOpen + "accepted\n" + Ended("PROGRAMMING SUCCESSFUL");
