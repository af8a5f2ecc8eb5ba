/*
 * Runs the built ulvek-hash-password program as a child process and checks its output, messages
 * and exit code. RunProgram gives it pipes, so it reads the password from plain input;
 * TerminalSession gives it a pseudo terminal, so it prompts twice and must not echo. In both,
 * standard output is a pipe of its own, which keeps the result line apart from prompts and errors.
 * The hashes it prints are checked with VerifyOperatorPassword. Pipe ends must be closed on the
 * right side, or a reader waits forever for the end of the data.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/password_hash.h"

namespace ulvek {
namespace {

// An exitCode of -1 means that the pipes could not be made or that the child was ended by a
// signal; a normal exit gives 0 to 255.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Takes over `fd` and closes it. It returns only when every write end of the pipe is closed, or
// when a read fails.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t count = 0;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  close(fd);
  return text;
}

// Runs the built program with `arguments`, `input` on a pipe as its standard input (so not a
// terminal). Input and output are small enough for the pipe buffers.
RunResult RunProgram(const std::vector<std::string>& arguments, const std::string& input) {
  const std::string program = std::string(ULVEK_BINARY_DIR) + "/ulvek-hash-password";
  int in[2];
  int out[2];
  int err[2];
  RunResult result;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The copies made by dup2 stay open. If the child kept in[1], its own standard input would
    // never reach an end.
    for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    alarm(60);  // a program that hangs is ended instead of hanging the test
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test process.
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: with out[1] or err[1] still open here,
  // ReadAll would never see the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A program that refuses its command line may end before it reads a byte: the write then
  // finds the pipe closed (EPIPE), which must not take the test down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0 && errno != EPIPE) {
    ADD_FAILURE() << "write";
  }
  // Gives the program its end of input, which the cases with no line end or no input at all depend
  // on.
  close(in[1]);
  result.out = ReadAll(out[0]);
  result.err = ReadAll(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(HashPasswordProgramTest, PrintsTheDeploymentLineForTheFirstInputLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"two words \n", "two words "},  // blanks belong to the password
      {"crlf\r\n", "crlf"},
      {"no line end", "no line end"},
      {"first\nsecond\n", "first"},
  };
  for (const auto& [input, password] : cases) {
    SCOPED_TRACE(input);
    const RunResult run = RunProgram({"--iterations", "1000"}, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The whole line the deployment file takes.
    ASSERT_TRUE(run.out.starts_with("password_hash = ")) << run.out;
    ASSERT_TRUE(run.out.ends_with("\n")) << run.out;
    const std::string prefix = "password_hash = ";
    // Drops the prefix and the final line feed, which is the 1 subtracted here.
    const std::string encoded = run.out.substr(prefix.size(), run.out.size() - prefix.size() - 1);
    EXPECT_TRUE(encoded.starts_with("pbkdf2-sha256$1000$")) << encoded;
    EXPECT_TRUE(VerifyOperatorPassword(password, encoded)) << encoded;
  }
  const RunResult defaults = RunProgram({}, "pw\n");
  EXPECT_TRUE(defaults.out.starts_with("password_hash = pbkdf2-sha256$" +
                                       std::to_string(kDefaultPasswordHashIterations) + "$"));
}

TEST(HashPasswordProgramTest, RefusesBadUseWithoutOutputOrEcho) {
  const std::string secretLooking = "Hunter2-as-argument";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
  };
  // Each case has one thing wrong: the argument cases get a usable password on standard input, and
  // the last two have valid arguments but no password. The counts lie just outside the range, at
  // 999 and 10000001.
  const Case cases[] = {
      {"password as argument", {secretLooking}, "pw\n"},
      {"too few iterations", {"--iterations", "999"}, "pw\n"},
      {"too many iterations", {"--iterations=10000001"}, "pw\n"},
      {"iterations not a number", {"--iterations", "lots"}, "pw\n"},
      {"iterations missing", {"--iterations"}, "pw\n"},
      {"unknown option", {"--password=" + secretLooking}, "pw\n"},
      {"no input", {"--iterations", "1000"}, ""},
      {"empty line", {"--iterations", "1000"}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunProgram(c.arguments, c.input);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    // A message may name the option at fault but must not repeat its value, which could be a real
    // password.
    EXPECT_EQ(run.err.find(secretLooking), std::string::npos) << run.err;
  }
}

// The program on a pseudo terminal, answering its prompts the way an operator would.
class TerminalSession {
 public:
  // On failure the constructor returns early and child_ stays -1, which started() reports. The
  // pseudo terminal must be granted and unlocked before its other side can be opened.
  TerminalSession() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string terminal = ptsname(master_);
    const std::string program = std::string(ULVEK_BINARY_DIR) + "/ulvek-hash-password";
    int out[2];
    if (pipe(out) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      setsid();  // the terminal opened next becomes the controlling one
      // Only the child opens this side. When it ends, the last handle is gone and reading the
      // master fails, which is how ReadTerminal notices the end.
      const int slave = open(terminal.c_str(), O_RDWR);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDERR_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(slave);
      close(out[0]);
      close(out[1]);
      close(master_);
      alarm(60);
      execl(program.c_str(), program.c_str(), "--iterations", "1000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    stdout_ = out[0];
  }

  // Ends a child that a failed assertion left waiting at a prompt. After Finish, child_ is -1, so
  // a process number that may have been reused is not killed.
  ~TerminalSession() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (stdout_ >= 0) close(stdout_);
  }

  bool started() const { return child_ > 0; }

  // Waits up to 10 s for `text` on the terminal; everything seen is kept in transcript().
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches from seen_ on, so text matched by an earlier call does not count again. The
    // deadline covers the whole wait, and each read gets only the time left.
    while (transcript_.find(text, seen_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadTerminal(static_cast<int>(left.count()))) return false;
    }
    seen_ = transcript_.find(text, seen_) + text.size();
    return true;
  }

  // `line` needs its own "\n" to complete the input. Wait for the prompt first: text sent while
  // the terminal still echoes would land in the transcript.
  void Type(const std::string& line) {
    if (write(master_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "typing failed";
    }
  }

  // Reads the terminal to its end, then the program's stdout and exit code.
  int Finish(std::string& out) {
    // Ends when the terminal closes or stays silent for 10 s.
    while (ReadTerminal(10000)) {
    }
    char buffer[512];
    ssize_t count = 0;
    while ((count = read(stdout_, buffer, sizeof buffer)) > 0) out.append(buffer, count);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& transcript() const { return transcript_; }

 private:
  // Returns false on a timeout as well as at the end of the terminal; callers cannot tell the two
  // apart.
  bool ReadTerminal(int timeoutMs) {
    pollfd entry{master_, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) return false;
    char buffer[256];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;  // the program closed the terminal
    transcript_.append(buffer, count);
    return true;
  }

  int master_ = -1;
  int stdout_ = -1;
  pid_t child_ = -1;
  std::string transcript_;
  // Position in transcript_ just after the last match of WaitFor.
  size_t seen_ = 0;
};

TEST(HashPasswordProgramTest, TerminalInputIsAskedTwiceWithoutEcho) {
  const std::string typed = "typed-Secret 42";
  {
    TerminalSession session;
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
    session.Type(typed + "\n");
    ASSERT_TRUE(session.WaitFor("Repeat password: ")) << session.transcript();
    session.Type(typed + "\n");
    std::string out;
    EXPECT_EQ(session.Finish(out), 0) << session.transcript();
    EXPECT_EQ(session.transcript().find(typed), std::string::npos) << session.transcript();
    const std::string prefix = "password_hash = ";
    ASSERT_TRUE(out.starts_with(prefix) && out.ends_with("\n")) << out;
    EXPECT_TRUE(
        VerifyOperatorPassword(typed, out.substr(prefix.size(), out.size() - prefix.size() - 1)))
        << out;
  }
  {
    TerminalSession session;
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
    session.Type(typed + "\n");
    ASSERT_TRUE(session.WaitFor("Repeat password: ")) << session.transcript();
    // One character more than the first answer: the mismatch must give exit code 1 and no hash
    // line.
    session.Type(typed + "x\n");
    std::string out;
    EXPECT_EQ(session.Finish(out), 1) << session.transcript();
    EXPECT_EQ(out, "");
    EXPECT_EQ(session.transcript().find(typed), std::string::npos) << session.transcript();
  }
}

TEST(HashPasswordProgramTest, HelpDescribesTheOptions) {
  // Empty input is refused in the test above, so exit code 0 shows that help does not depend on a
  // password.
  const RunResult run = RunProgram({"--help"}, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("--iterations"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace ulvek
