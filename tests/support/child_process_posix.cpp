/*
 * Starts a program with posix_spawn, its three standard streams on pipes, and gathers what it
 * prints and how it ended. The constructor spawns the child and hands the input to a writer
 * thread; Wait reads both output pipes until they end or the limit passes, then reaps the child.
 * pid_ ties the methods together: it is positive while there is a child to signal or reap, and -1
 * after Wait. So VisibleCommandLine and Signal belong between construction and Wait, and Wait is
 * called once per object.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/child_process.h"

extern char** environ;

namespace ulvek::testing {
namespace {

// Drops every inherited variable named in `changes`, then adds back those with a value. With {A:
// "1", B: ""} neither inherited A nor B is kept, and only "A=1" is appended.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!changes.contains(name)) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

// The pointers lead into the strings of `texts`, so that vector must stay alive and unchanged
// while they are used. The closing nullptr is how posix_spawn finds the end of a list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::filesystem::path& workFolder,
                           std::string input, const std::map<std::string, std::string>& environment)
    : started_(std::chrono::steady_clock::now()) {
  // A child that exits without reading its input must not take the test down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  // With O_CLOEXEC the child keeps only the copies dup2 makes on 0, 1 and 2. If it also inherited
  // the write end of its own input pipe, it would never see the end of its input.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
  // Its own session: no controlling terminal to ask a password on, and no signal from ours.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> environmentTexts = ChildEnvironment(environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> environmentPointers = Pointers(environmentTexts);
  // posix_spawn does not search PATH, so argv must not be empty and its first entry must be a path
  // to the program.
  const int error = posix_spawn(&pid_, argvPointers[0], &actions, &attributes, argvPointers.data(),
                                environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child has its own copies of these ends. If the write ends stayed open here, the output
  // pipes would never report their end and Wait would run into its limit.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (error != 0) {
    close(inPipe[1]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // A separate writer, so a child that does not read its input cannot block the test.
  inputWriter_ = std::thread([fd = inPipe[1], input = std::move(input)] {
    std::size_t written = 0;
    while (written < input.size()) {
      // A pipe may take only part of a large input, so the loop goes on from `written`. With
      // SIGPIPE ignored, a child that is gone shows up as a failed write, which ends the loop.
      const ssize_t n = write(fd, input.data() + written, input.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    // This close is what tells the child that its input is complete; with an empty input it
    // happens straight away.
    close(fd);
  });
}

// The kill comes before the join: a writer stuck on a full pipe gets free once the reading end is
// gone. After Wait, pid_ is -1 and only the descriptors are left to close.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (inputWriter_.joinable()) inputWriter_.join();
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

// The arguments come back as the kernel shows them, each ended by a NUL byte: "tool" and "-v" read
// as "tool\0-v\0". The text can still be empty when the two seconds are over.
std::string ChildProcess::VisibleCommandLine() const {
  // Right after the start the kernel may still be setting up the new program's arguments, and
  // the file reads empty for a moment.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), {});
    if (!text.empty() || std::chrono::steady_clock::now() > giveUp) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::Signal(int signalNumber) const {
  // The guard matters because kill with pid -1 would signal every process this one may signal.
  if (pid_ > 0) kill(pid_, signalNumber);
}

ChildResult ChildProcess::Wait(std::chrono::milliseconds limit) {
  ChildResult result;
  // The limit counts from the start of the child, not from this call: with 5 s allowed and Wait
  // called after 2 s, 3 s remain.
  const auto giveUp = started_ + limit;
  bool killed = false;
  std::chrono::steady_clock::time_point killedAt;
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      kill(pid_, SIGKILL);
      killed = true;
      killedAt = std::chrono::steady_clock::now();
    }
    // Whatever it started may still hold the pipes; do not wait for that.
    if (killed && std::chrono::steady_clock::now() - killedAt > std::chrono::seconds(2)) break;
    // A negative timeout would make poll wait forever, but once `left` is used up `killed` is set
    // and 1000 is taken instead. Before that, 5000 ms left gives a wait of 200 and 50 ms left
    // gives 50; the cap also keeps a very long limit within int.
    if (poll(fds, 2, killed ? 1000 : static_cast<int>(std::min<long>(left.count(), 200))) < 0 &&
        errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll reports a hang-up even though only POLLIN was asked for, so a closed pipe gets here
      // too and read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips entries with a negative descriptor. The descriptor itself stays open in
        // outFd_ or errFd_ until the destructor closes it.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, apart from other children the test has run.
  wait4(pid_, &status, 0, &usage);
  // Once reaped, the pid may be given to another process, so the destructor must not see it any
  // more.
  pid_ = -1;
  result.peakResidentKilobytes = usage.ru_maxrss;
  if (inputWriter_.joinable()) inputWriter_.join();
  // A child ended by any signal gets -1, and so does one killed at the limit, whatever its status
  // says.
  result.exitStatus = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.ran = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_);
  return result;
}

ChildResult RunChild(std::vector<std::string> argv, const std::filesystem::path& workFolder,
                     std::string input, std::chrono::milliseconds limit,
                     const std::map<std::string, std::string>& environment) {
  ChildProcess child(std::move(argv), workFolder, std::move(input), environment);
  return child.Wait(limit);
}

}  // namespace ulvek::testing
