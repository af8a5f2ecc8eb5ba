/*
 * Drives the terminal through file descriptors, with termios for the echo and plain bytes for
 * output. Switching echo off changes the terminal itself, which outlives the process, so the old
 * settings sit in file-wide variables that both the guard object and a signal handler can reach.
 * The handler puts echo back before the signal takes its default effect; the guard puts back the
 * settings and the previous signal actions.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/console.h"

namespace ulvek::platform {
namespace {

// The terminal whose echo is off, for the signal handler that must switch it back on. One at a
// time: a program asks for one password at once.
volatile std::sig_atomic_t gEchoOffFd = -1;
termios gSavedTerminal{};

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction gPreviousActions[std::size(kRestoringSignals)]{};

void RestoreEchoAndReraise(int signalNumber) {
  const int fd = gEchoOffFd;
  if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &gSavedTerminal);
  // The signal is blocked while its handler runs, so the raised one takes its default effect once
  // this returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

bool IsTerminal(int fd) { return fd >= 0 && isatty(fd); }

int OpenTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

void CloseTerminal(int fd) {
  if (fd >= 0) close(fd);
}

bool WriteTerminal(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    // A signal that arrives before anything is written only interrupts the call, so it is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long ReadTerminal(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

EchoOff::EchoOff(int fd) : fd_(fd) {
  if (tcgetattr(fd_, &gSavedTerminal) != 0) return;
  for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = RestoreEchoAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(kRestoringSignals[i], &action, &gPreviousActions[i]);
  }
  termios quiet = gSavedTerminal;
  // ECHONL goes too, since in line mode it would echo the newline even with ECHO off.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  quiet.c_lflag |= ICANON;
  // Set before the terminal changes, so that a signal arriving in between still finds what to
  // restore.
  gEchoOffFd = fd_;
  active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  if (!active_) Restore();
}

EchoOff::~EchoOff() { Restore(); }

void EchoOff::Restore() {
  if (restored_ || gEchoOffFd < 0) return;
  restored_ = true;
  // The handlers stay in place until echo is back, so an interrupt before that still restores it.
  tcsetattr(fd_, TCSAFLUSH, &gSavedTerminal);
  gEchoOffFd = -1;
  for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
    sigaction(kRestoringSignals[i], &gPreviousActions[i], nullptr);
  }
}

}  // namespace ulvek::platform

namespace ulvek::platform {
namespace {

class TerminalBytes final : public ConsoleScreen {
 public:
  bool IsConsoleScreen(std::FILE*) override { return false; }
  bool WriteUtf16(std::FILE*, std::u16string_view) override { return false; }
};

}  // namespace

ConsoleScreen& SystemConsoleScreen() {
  static TerminalBytes screen;
  return screen;
}

bool TakesCursorMovements(int fd) { return IsTerminal(fd); }

// A terminal window on POSIX belongs to its shell, not to the program it runs.
unsigned ProgramsOnConsole() { return 0; }

void WaitForKey(std::string_view prompt) {
  WriteText(stderr, prompt);
  std::fflush(stderr);
  // The rest of the typed line is consumed as well; the end of input also ends the wait.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace ulvek::platform
