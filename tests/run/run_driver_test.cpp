/*
 * Checks that a programming run refuses a thread on which COM is already initialised, and that it
 * leaves the COM count balanced.
 */
#include <gtest/gtest.h>

#include "platform/com.h"
#include "run/run_programming.h"
#include "tests/support/fakes.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

TEST(RunProgramming, RefusesAThreadWhereComWasAlreadyInitialised) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // The one space answers the prompt at the end.
  ScriptConsoleKeys({' '});
  const RunEnd end = RunUntilEnd([] { RunProgramming(); });
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output,
            "Quorvik R7 code flash programmer - Copyright (c) 2026 Quorvik Engineering\n"
            "FAILED TO INITIALISE COM\n"
            "Press space to exit\n");
  // The run's own uninitialisation balanced the S_FALSE one; this one balances the test's.
  CoUninitialize();
  // S_OK instead of S_FALSE shows that the count was back at zero.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
