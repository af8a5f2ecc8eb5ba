#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ulvek {

// One thread that runs queued tasks one after another, in the order they were posted. Everything
// a dispenser session does over its FTP connection runs here, so the connection only ever belongs
// to this thread.
class SerialWorker {
 public:
  SerialWorker();
  // Stops the worker (see Stop).
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues a task. False once the worker has been stopped: the task is dropped.
  bool Post(std::function<void()> task);
  // Waits until nothing is queued or running. False on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Drops what is queued, lets the running task end and joins the thread. Whoever stops the
  // worker makes the running task end soon (the session raises its cancel flag first). Called from
  // a task itself, it only drops the queue and marks the worker stopped.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ulvek
