// Runs a piece of the tool in-process with standard input fed from a text and standard output
// captured, until it ends the process through the fake ExitProcess.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct RunEnd {
  bool ended;  // false when the piece returned instead of ending the process
  int exitCode;
  std::string output;
};

RunEnd RunUntilEnd(const std::function<void()>& piece, std::string_view standardInput = "");

// What the piece has written so far, for observers that run during it.
std::string CapturedOutputSoFar();
