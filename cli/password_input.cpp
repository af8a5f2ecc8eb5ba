#include "cli/password_input.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ulvek::cli {
namespace {

// The terminal whose echo is off, for the signal handler that must switch it back on.
volatile std::sig_atomic_t gEchoOffFd = -1;
termios gSavedTerminal{};

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void RestoreEchoAndReraise(int signalNumber) {
  const int fd = gEchoOffFd;
  if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &gSavedTerminal);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &gSavedTerminal) != 0) return;
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = RestoreEchoAndReraise;
      sigemptyset(&action.sa_mask);
      sigaction(kRestoringSignals[i], &action, &previous_[i]);
    }
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON;
    gEchoOffFd = fd_;
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    if (!active_) Restore();
  }
  ~EchoOff() { Restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }

 private:
  void Restore() {
    if (restored_ || gEchoOffFd < 0) return;
    restored_ = true;
    tcsetattr(fd_, TCSAFLUSH, &gSavedTerminal);
    gEchoOffFd = -1;
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
      sigaction(kRestoringSignals[i], &previous_[i], nullptr);
    }
  }

  int fd_;
  bool active_ = false;
  bool restored_ = false;
  struct sigaction previous_[std::size(kRestoringSignals)]{};
};

void WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  other.Wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    Wipe();
    text_ = std::move(other.text_);
    other.Wipe();
  }
  return *this;
}

void SecretText::Wipe() {
  // Also the bytes beyond the size: a moved-from or shortened string keeps them in its buffer.
  text_.resize(text_.capacity());
  OPENSSL_cleanse(text_.data(), text_.size());
  text_.clear();
}

SecretReadResult ReadSecretLine(std::FILE* input) {
  SecretReadResult result;
  std::string line;
  line.reserve(256);  // growing would leave copies of the first characters behind
  bool sawAnything = false;
  for (int c = std::fgetc(input); c != EOF; c = std::fgetc(input)) {
    sawAnything = true;
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (!sawAnything) {
    result.error = "standard input ended before a password line";
    return result;
  }
  DropLineEnd(line);
  result.ok = true;
  result.secret = SecretText(std::move(line));
  return result;
}

SecretReadResult ReadSecretFromTerminal(int terminalFd, const std::string& prompt) {
  SecretReadResult result;
  if (terminalFd < 0 || !isatty(terminalFd)) {
    result.error = "no terminal to ask for the password; use --password-stdin";
    return result;
  }
  WriteAll(terminalFd, prompt);
  std::string line;
  line.reserve(256);
  {
    EchoOff echoOff(terminalFd);
    if (!echoOff.active()) {
      result.error = "cannot switch off the terminal's echo; use --password-stdin";
      return result;
    }
    char c = 0;
    while (true) {
      const ssize_t n = read(terminalFd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        OPENSSL_cleanse(line.data(), line.size());
        WriteAll(terminalFd, "\n");
        result.error = "the terminal closed before a password was typed";
        return result;
      }
      if (c == '\n') break;
      line += c;
    }
    c = 0;
  }
  WriteAll(terminalFd, "\n");
  DropLineEnd(line);
  result.ok = true;
  result.secret = SecretText(std::move(line));
  return result;
}

int OpenControllingTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace ulvek::cli
