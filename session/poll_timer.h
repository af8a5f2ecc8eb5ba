#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ulvek {

// Calls a function every period on a thread of its own until stopped. The function must return
// quickly (the session's Poll() only queues work).
class PollTimer {
 public:
  PollTimer() = default;
  ~PollTimer();
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;

  // Starts ticking, or changes the period of a running timer.
  void Start(std::chrono::milliseconds period, std::function<void()> tick);
  // Stops ticking and waits for a tick in progress to end.
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ulvek
