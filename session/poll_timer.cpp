/*
 * Runs a function periodically on its own thread, with a condition variable so that stopping cuts
 * the wait short.
 */
#include "session/poll_timer.h"

#include <utility>

namespace ulvek {

PollTimer::~PollTimer() { Stop(); }

void PollTimer::Start(std::chrono::milliseconds period, std::function<void()> tick) {
  // Assigning to a thread that is still joinable would terminate the program.
  Stop();
  if (period <= std::chrono::milliseconds::zero()) {
    period = std::chrono::milliseconds(1);
  }
  std::lock_guard lock(mutex_);
  stopping_ = false;
  thread_ = std::thread([this, period, tick = std::move(tick)] {
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, period, [this] { return stopping_; })) {
      // Unlocked during the tick, so Stop() can set its flag meanwhile.
      lock.unlock();
      tick();
      lock.lock();
    }
  });
}

void PollTimer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace ulvek
