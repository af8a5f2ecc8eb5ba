#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ulvek::testing {

struct ChildResult {
  int exitStatus = -1;  // -1 when it did not exit by itself (killed after the time limit)
  std::string out;
  std::string err;
  std::chrono::milliseconds ran{0};
  long peakResidentKilobytes = 0;  // the child's own peak memory (ru_maxrss)
};

// A program run as a child process in a given working folder, without a shell: `input` is written
// to its standard input (then closed), its standard output and error are collected.
class ChildProcess {
 public:
  // `environment` entries replace or add variables; an empty value removes one.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& workFolder,
               std::string input = {}, const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The arguments the running child shows to everyone on this machine (/proc/<pid>/cmdline).
  std::string VisibleCommandLine() const;

  void Signal(int signalNumber) const;

  // Collects the output until the child ends; kills it once `limit` has passed.
  ChildResult Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::thread inputWriter_;
  std::chrono::steady_clock::time_point started_;
};

// Runs a program to its end (at most `limit`).
ChildResult RunChild(std::vector<std::string> argv, const std::filesystem::path& workFolder,
                     std::string input = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(60),
                     const std::map<std::string, std::string>& environment = {});

}  // namespace ulvek::testing
