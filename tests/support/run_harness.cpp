#include "tests/support/run_harness.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/fakes.h"

namespace {

FILE* capture = nullptr;

FILE* TemporaryFileHolding(std::string_view text) {
  FILE* file = std::tmpfile();
  if (file == nullptr) {
    throw std::runtime_error("no temporary file");
  }
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  std::rewind(file);
  return file;
}

// Reads without moving the file's offset, which standard output shares while redirected.
std::string ReadAll(FILE* file) {
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = pread(fileno(file), chunk, sizeof chunk, text.size())) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Swaps a file onto a standard descriptor for its lifetime, with the stream's buffer emptied on
// both sides so nothing read or written before leaks across.
class Redirection {
 public:
  Redirection(FILE* stream, FILE* file) : stream_(stream), saved_(dup(fileno(stream))) {
    std::fflush(stream_);
    __fpurge(stream_);
    dup2(fileno(file), fileno(stream_));
    std::clearerr(stream_);
  }
  ~Redirection() {
    std::fflush(stream_);
    __fpurge(stream_);
    dup2(saved_, fileno(stream_));
    close(saved_);
    std::clearerr(stream_);
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

 private:
  FILE* stream_;
  int saved_;
};

}  // namespace

std::string CapturedOutputSoFar() {
  std::fflush(stdout);
  return capture == nullptr ? std::string() : ReadAll(capture);
}

RunEnd RunUntilEnd(const std::function<void()>& piece, std::string_view standardInput) {
  FILE* input = TemporaryFileHolding(standardInput);
  capture = TemporaryFileHolding("");
  RunEnd end{false, -1, {}};
  {
    Redirection in(stdin, input);
    Redirection out(stdout, capture);
    try {
      piece();
    } catch (const ProcessEnded& ended) {
      end.ended = true;
      end.exitCode = ended.exitCode;
    }
  }
  end.output = ReadAll(capture);
  std::fclose(capture);
  capture = nullptr;
  std::fclose(input);
  return end;
}
