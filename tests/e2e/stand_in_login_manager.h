// A stand-in for the login manager on a private bus: it answers Inhibit with one end of a pipe
// of its own (the lock ends when every copy of that end is closed, which the other end shows),
// at once or when the test says so, and refuses the calls past the size of its table of locks as
// the login manager does once its table is full.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

struct InhibitCall {
  std::string what;
  std::string who;
  std::string why;
  std::string mode;
  int lockEnd;  // the end of the lock's pipe that the login manager keeps; -1 when refused
};

class StandInLoginManager {
 public:
  struct Behaviour {
    bool answerAtOnce = true;
    // How many locks it gives in all; the calls after them are refused.
    std::size_t tableSize = std::numeric_limits<std::size_t>::max();
  };

  StandInLoginManager(const std::string& busAddress, Behaviour behaviour);
  ~StandInLoginManager();

  // The calls so far, once there are `count` of them; fewer when they do not come.
  std::vector<InhibitCall> Calls(std::size_t count);
  void AnswerHeldCalls();

 private:
  void Inhibit(sdbus::Result<sdbus::UnixFd>&& result, InhibitCall call);

  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  const Behaviour behaviour_;
  std::mutex mutex_;
  std::vector<InhibitCall> calls_;
  std::size_t given_ = 0;
  std::vector<std::pair<sdbus::Result<sdbus::UnixFd>, sdbus::UnixFd>> held_;
};

// Whether every copy of the lock's descriptor is closed within `limit`: the login manager's end
// of the pipe then reads its end.
bool LockEndsWithin(int lockEnd, std::chrono::milliseconds limit);
