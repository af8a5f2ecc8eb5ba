/*
 * Checks how a password is taken in, from a plain stream and from a terminal, and how the object
 * holding it gives it up. Stream tests put their input into a temporary file, while terminal tests
 * drive a pseudo-terminal: the code under test reads the slave end and the test types and watches
 * at the master end. As the terminal read blocks until a line arrives, it runs in a second thread,
 * and its result may be looked at only after that thread is joined.
 */
#include "cli/password_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace ulvek::cli {
namespace {

using namespace std::chrono_literals;

// A stream that yields `text`; closing it frees everything.
std::FILE* StreamOf(const std::string& text) {
  std::FILE* stream = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), stream);
  // Writing leaves the position at the end, and C requires a reposition between writing and
  // reading one stream.
  std::rewind(stream);
  return stream;
}

TEST(ReadSecretLine, TakesOneLineWithoutItsLineEnd) {
  struct Case {
    std::string input;
    bool ok;
    std::string secret;
  };
  // An empty line is a valid, empty secret, but an input that ends before any character is a
  // failure. Only the line end is cut off, so the spaces in " pw1 " stay.
  const Case cases[] = {
      {"pw1\n", true, "pw1"},
      {"pw1\r\n", true, "pw1"},
      {"pw1", true, "pw1"},
      {"\n", true, ""},
      {" pw1 \n", true, " pw1 "},
      {"", false, ""},
      {"first\nsecond\n", true, "first"},
  };
  for (const Case& c : cases) {
    std::FILE* stream = StreamOf(c.input);
    ASSERT_NE(stream, nullptr);
    const SecretReadResult read = ReadSecretLine(stream);
    EXPECT_EQ(read.ok, c.ok) << c.input;
    EXPECT_EQ(read.secret.text(), c.secret) << c.input;
    if (!c.ok) {
      EXPECT_FALSE(read.error.empty());
    }
    std::fclose(stream);
  }
}

// Successive calls share one stream, so each must leave what follows its own line for the next;
// the third finds the end of the input and fails.
TEST(ReadSecretLine, ReadsTheOperatorAndTheDynamicPasswordInTurn) {
  std::FILE* stream = StreamOf("pw1\nDyn-Pass 7\n");
  EXPECT_EQ(ReadSecretLine(stream).secret.text(), "pw1");
  EXPECT_EQ(ReadSecretLine(stream).secret.text(), "Dyn-Pass 7");
  EXPECT_FALSE(ReadSecretLine(stream).ok);
  std::fclose(stream);
}

TEST(SecretText, WipesOnRequestAndAfterAMove) {
  // The text is longer than common small-string buffers, so a move hands over heap memory instead
  // of copying characters.
  SecretText secret(std::string("s3cret-value-longer-than-small"));
  SecretText moved(std::move(secret));
  EXPECT_EQ(secret.text(), "");  // NOLINT(bugprone-use-after-move): the moved-from state is tested
  EXPECT_EQ(moved.text(), "s3cret-value-longer-than-small");
  moved.Wipe();
  EXPECT_EQ(moved.text(), "");
}

// A pseudo-terminal stands in for the technician's terminal.
class PseudoTerminal {
 public:
  // The slave end can be opened only after grantpt and unlockpt. On a failure slave_ stays -1,
  // which ok() reports, and the destructor closes just what was opened. O_NOCTTY keeps the test
  // process from gaining a controlling terminal.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }

  bool EchoOn() const {
    termios settings{};
    tcgetattr(slave_, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

  // What the terminal shows, read until `expected` appears or nothing comes for a while.
  std::string ReadShown(const std::string& expected = {}) {
    std::string shown;
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < giveUp) {
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) {
        // The text is searched only when 100 ms pass without output. With nothing expected, that
        // first pause ends the read; otherwise reading goes on until the text is found or the 2 s
        // are over.
        if (expected.empty() || shown.find(expected) != std::string::npos) break;
        continue;
      }
      char buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(ReadSecretFromTerminal, AsksWithoutEchoAndRestoresTheTerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ASSERT_TRUE(terminal.EchoOn());

  SecretReadResult read;
  std::thread reader([&] { read = ReadSecretFromTerminal(terminal.slave(), "Password: "); });
  EXPECT_NE(terminal.ReadShown("Password: ").find("Password: "), std::string::npos);
  // Type only once echo is off, as a person would after seeing the prompt.
  const auto giveUp = std::chrono::steady_clock::now() + 2s;
  while (terminal.EchoOn() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(terminal.EchoOn());
  const std::string typed = "Typed-S3cret\n";
  ASSERT_EQ(write(terminal.master(), typed.data(), typed.size()),
            static_cast<ssize_t>(typed.size()));
  reader.join();

  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.secret.text(), "Typed-S3cret");
  // Echoed characters would have reached the master end by now, so the rest of the output is
  // drained and searched for the password.
  EXPECT_EQ(terminal.ReadShown().find("Typed-S3cret"), std::string::npos);
  EXPECT_TRUE(terminal.EchoOn());
}

TEST(ReadSecretFromTerminal, RefusesWhatIsNoTerminal) {
  EXPECT_FALSE(ReadSecretFromTerminal(-1, "Password: ").ok);
  // The write end stays open and nothing is written, so an attempt to read the pipe would block;
  // the refusal has to come before any read.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const SecretReadResult read = ReadSecretFromTerminal(pipeEnds[0], "Password: ");
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find("--password-stdin"), std::string::npos);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
}  // namespace ulvek::cli
