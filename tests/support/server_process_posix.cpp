/*
 * Starts a server as a child process with its output on a pipe, waits until it is ready, and later
 * ends it with its process group. A reader thread appends the output to output_ under mutex_ and
 * wakes the wait for the announcement; the constructor that is given a port probes that port
 * instead. pid_ stays set until stop() has reaped the child, then stop() joins the reader and
 * closes the pipe, in that order.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "tests/support/server_process.h"

namespace ulvek::testing {
namespace {

constexpr auto kAnnouncementTimeout = std::chrono::seconds(15);
constexpr auto kGracePeriod = std::chrono::seconds(2);
constexpr std::string_view kAnnouncement = "LISTENING 127.0.0.1 ";

std::optional<unsigned short> PortFromLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.starts_with(kAnnouncement)) return std::nullopt;
  line.remove_prefix(kAnnouncement.size());
  if (line.empty() || line.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

// The port from the first announcement among the complete lines of `text`.
std::optional<unsigned short> FindAnnouncedPort(std::string_view text) {
  // Text after the last line end is left out, since a port that has arrived in part, such as 80 of
  // 8080, would pass for the whole number.
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    if (auto port = PortFromLine(text.substr(start, end - start))) return port;
  }
  return std::nullopt;
}

void WriteRaw(int fd, const char* text) {
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> argv) : argv_(std::move(argv)) {
  if (argv_.empty()) throw std::runtime_error("ServerProcess needs a program to start");
  Launch();
  // The reader uses readEnd_, so it starts only after Launch has set it.
  reader_ = std::thread([this] { CollectOutput(); });
  if (!WaitForAnnouncement()) FailToStart("did not announce a listening port");
}

ServerProcess::ServerProcess(std::vector<std::string> argv, unsigned short port)
    : argv_(std::move(argv)) {
  if (argv_.empty()) throw std::runtime_error("ServerProcess needs a program to start");
  Launch();
  reader_ = std::thread([this] { CollectOutput(); });
  if (!WaitForPort(port)) FailToStart("did not accept connections on its port");
  port_ = port;
}

void ServerProcess::FailToStart(const std::string& what) {
  // stop() joins the reader, so the message below holds all that was collected. It must be called
  // here because the destructor does not run when a constructor throws.
  stop();
  throw std::runtime_error("server " + argv_[0] + " " + what + "; it printed:\n" + output());
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::Launch() {
  int ends[2];
  // Close-on-exec keeps both ends out of programs started later; the copies that dup2 makes on the
  // child's stdout and stderr do not carry the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::vector<char*> args;
  for (auto& arg : argv_) args.push_back(arg.data());
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    // Kept first, because close may change errno.
    int error = errno;
    close(ends[0]);
    close(ends[1]);
    throw std::runtime_error(std::string("cannot fork: ") + std::strerror(error));
  }
  if (pid == 0) {
    // Its own process group, so that stop() also ends any helper processes the server forks.
    setpgid(0, 0);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    execvp(args[0], args.data());
    // Reached only when execvp fails. The text goes down the pipe and so shows up in output().
    WriteRaw(STDERR_FILENO, "cannot start ");
    WriteRaw(STDERR_FILENO, args[0]);
    WriteRaw(STDERR_FILENO, "\n");
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    _exit(127);
  }
  // Set it from this side too, so the group exists before any signal is sent to it.
  setpgid(pid, pid);
  // While the parent held a write end, the reader could never see the end of the output.
  close(ends[1]);
  readEnd_ = ends[0];
  std::lock_guard lock(mutex_);
  pid_ = pid;
}

void ServerProcess::CollectOutput() {
  char buffer[4096];
  for (;;) {
    pollfd watch{readEnd_, POLLIN, 0};
    // The 100 ms limit lets the loop look at stopping_ even when no output comes.
    int ready = poll(&watch, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // Nothing to read: give up only once the process is gone (a forked helper may still hold
      // the pipe open, and must not keep the test waiting).
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      continue;
    }
    ssize_t count = ready < 0 ? -1 : read(readEnd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<size_t>(count));
    outputGrew_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Lets WaitForAnnouncement give up as soon as the output ends instead of sitting out the 15 s.
  outputClosed_ = true;
  outputGrew_.notify_all();
}

bool ServerProcess::WaitForAnnouncement() {
  std::unique_lock lock(mutex_);
  std::optional<unsigned short> port;
  // The condition runs with mutex_ held, before the first wait and after each wake-up. It searches
  // the whole output, as the line may arrive in pieces.
  outputGrew_.wait_for(lock, kAnnouncementTimeout, [&] {
    port = FindAnnouncedPort(output_);
    return port.has_value() || outputClosed_;
  });
  if (!port) return false;
  port_ = *port;
  return true;
}

bool ServerProcess::WaitForPort(unsigned short port) {
  const auto deadline = std::chrono::steady_clock::now() + kAnnouncementTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before each probe, so a program that has ended fails the start at once.
    if (!running()) return false;
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // A socket whose connect failed cannot be relied on for another try, so each round makes a new
    // one.
    close(probe);
    if (accepted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool ServerProcess::ReapIfExited() const {
  if (pid_ <= 0) return true;
  // WNOWAIT leaves the process a zombie: its id stays reserved until stop() reaps it, so signals
  // sent to its group can never reach an unrelated process.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return true;
  }
  // With WNOHANG, waitid also succeeds while the child is still running; si_pid then stays at the
  // zero set above.
  return info.si_pid == pid_;
}

unsigned short ServerProcess::port() const { return port_; }

std::string ServerProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

bool ServerProcess::running() const {
  std::lock_guard lock(mutex_);
  return !ReapIfExited();
}

void ServerProcess::stop() {
  pid_t pid;
  {
    std::lock_guard lock(mutex_);
    pid = pid_;
  }
  if (pid > 0) {
    // A negative id signals the whole group, which the child leads since Launch.
    kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kGracePeriod;
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < deadline) {
      {
        // Locked for each check only, so the reader and callers of output() are not held up during
        // the sleeps.
        std::lock_guard lock(mutex_);
        exited = ReapIfExited();
      }
      if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Also ends whatever the server forked and left behind.
    kill(-pid, SIGKILL);
    int status = 0;
    // Reaping frees the process id, so it must come after the last kill.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    pid_ = -1;
  }
  {
    std::lock_guard lock(mutex_);
    // Set once the child is gone. The reader looks at it only when poll finds nothing, so output
    // already in the pipe is still collected.
    stopping_ = true;
  }
  if (reader_.joinable()) reader_.join();
  // Closed only after the join, as the reader uses the descriptor until it ends.
  if (readEnd_ >= 0) {
    close(readEnd_);
    readEnd_ = -1;
  }
}

}  // namespace ulvek::testing
