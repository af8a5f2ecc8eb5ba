#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ulvek::testing {

// A server program that a test starts on 127.0.0.1 and owns for its lifetime. The program announces
// itself with a line "LISTENING 127.0.0.1 <port>" on stdout; everything it prints (stdout and
// stderr) is collected in the background so that it never blocks on a full pipe. In a Windows
// build, run under Wine, the servers are Linux programs: the Linux-side broker
// (tests/support/server_broker.py) starts them, and this object speaks to it.
class ServerProcess {
 public:
  // Starts argv[0] with the arguments (no shell); waits for "LISTENING 127.0.0.1 <port>" on stdout.
  // Throws std::runtime_error (with the output so far) when it does not come within 15 s.
  explicit ServerProcess(std::vector<std::string> argv);
  // For a program that announces nothing: ready once 127.0.0.1:<port> accepts a TCP connection.
  // Throws std::runtime_error (with the output so far) when it does not within 15 s, or when the
  // program ends first.
  ServerProcess(std::vector<std::string> argv, unsigned short port);
  ~ServerProcess();  // stop()
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  unsigned short port() const;
  std::string output() const;  // all it printed so far (stdout and stderr), thread-safe
  bool running() const;
  void stop();  // SIGTERM, SIGKILL after 2 s, reap; idempotent

 private:
  void Launch();
  void CollectOutput();
  bool WaitForAnnouncement();
  bool WaitForPort(unsigned short port);
  [[noreturn]] void FailToStart(const std::string& what);
  bool ReapIfExited() const;  // needs mutex_ held

  std::vector<std::string> argv_;
  mutable std::mutex mutex_;
  std::condition_variable outputGrew_;
  std::string output_;
  bool outputClosed_ = false;
  bool stopping_ = false;
  mutable pid_t pid_ = -1;
  unsigned short port_ = 0;
  int readEnd_ = -1;
  std::thread reader_;
#ifdef _WIN32
  int brokerId_ = 0;  // the broker's name for the server; 0 when it is not running
#endif
};

}  // namespace ulvek::testing
