// SIGTERM and SIGINT, the service manager's and a terminal's request to stop, taken from their
// default action (ending the process at once, under a flash being written) and handed to a
// thread of their own, which asks the server to stop once its flashes are done.
#pragma once

#include <functional>
#include <thread>

namespace vorlane_sim {

// Holds both signals back in the calling thread and every thread it makes from then on; a
// signal sent meanwhile waits for StopSignals. Before any other thread is made: a thread that
// does not hold them back would be ended by them.
void HoldStopSignals();

class StopSignals {
 public:
  // `stop` runs on the watching thread once, at the first of the signals held back, with its
  // number; later ones change nothing.
  explicit StopSignals(std::function<void(int signal)> stop);
  // Ends the watching thread, after `stop` when it runs.
  ~StopSignals();

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Watch(const std::function<void(int)>& stop) const;

  int signals_;  // the held signals, read as a descriptor
  int ended_;    // becomes readable when the watching thread is to end
  std::thread watcher_;
};

}  // namespace vorlane_sim
