#include "session/serial_worker.h"

#include <exception>
#include <utility>

namespace ulvek {

SerialWorker::SerialWorker() : thread_([this] { Run(); }) {}

SerialWorker::~SerialWorker() { Stop(); }

bool SerialWorker::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return false;
    }
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool SerialWorker::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

void SerialWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  idle_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

void SerialWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      break;  // stopping, and nothing left that may run
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (const std::exception&) {
      // The operations report their failures themselves; an exception that still escapes one
      // (out of memory, say) must not take the worker, and with it every later operation, down.
    }
    task = nullptr;  // release what the task holds before reporting idle
    lock.lock();
    running_ = false;
    if (queue_.empty()) {
      idle_.notify_all();
    }
  }
  running_ = false;
  idle_.notify_all();
}

}  // namespace ulvek
