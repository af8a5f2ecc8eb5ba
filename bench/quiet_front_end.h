#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "session/session_events.h"

namespace ulvek::bench {

// A front end that shows nothing and lets the benchmark wait for step outcomes.
class QuietFrontEnd : public SessionEvents {
 public:
  void StepFinished(const StepReport& report) override {
    std::lock_guard lock(mutex_);
    finished_.push_back({report.step, report.outcome});
    changed_.notify_all();
  }

  // True when `step` finished successfully within `timeout`.
  bool WaitFor(SessionStep step, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    bool succeeded = false;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& [each, outcome] : finished_) {
        if (each == step) {
          succeeded = outcome == StepOutcome::kSucceeded;
          return true;
        }
      }
      return false;
    });
    return succeeded;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<SessionStep, StepOutcome>> finished_;
};

}  // namespace ulvek::bench
