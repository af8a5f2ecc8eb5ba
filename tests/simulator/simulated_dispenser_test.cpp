/*
 * Talks to the simulated dispenser over a plain socket and compares its replies with the events
 * and output it records. The connection class sends lines ending in CR LF and returns replies one
 * by one, keeping surplus bytes for the next call, so each reply has to be read in turn, the
 * greeting first. The second test needs no simulator: it gives event text straight to the parser.
 */
#include "tests/support/simulated_dispenser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace ulvek::testing {
namespace {

using namespace std::chrono_literals;

// A bare control connection, so that the check depends on nothing but the simulator.
class ControlConnection {
 public:
  explicit ControlConnection(unsigned short port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without a socket, connect is not tried and connected_ stays false.
    connected_ = socket_ >= 0 &&
                 connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~ControlConnection() {
    if (socket_ >= 0) close(socket_);
  }

  bool connected() const { return connected_; }

  void Send(const std::string& line) {
    const std::string wire = line + "\r\n";
    // MSG_NOSIGNAL turns a closed connection into a failed check instead of a signal that ends the
    // test process.
    ASSERT_EQ(send(socket_, wire.data(), wire.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(wire.size()));
  }

  // The next reply line, or "" when none comes within the timeout.
  std::string ReadLine(std::chrono::milliseconds timeout = 5s) {
    // Fixed once, so bytes that trickle in cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // One recv may bring two replies; the second waits here and is returned without touching the
      // socket.
      if (auto end = pending_.find("\r\n"); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd watch{socket_, POLLIN, 0};
      // A negative timeout would make poll wait forever, so the time left is tested first.
      if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) return "";
      char buffer[512];
      ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
      if (count <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(count));
    }
  }

 private:
  int socket_;
  bool connected_ = false;
  std::string pending_;
};

TEST(SimulatedDispenserTest, ListensWithItsFolderTreeAndRefusesAWrongLogin) {
  SimulatedDispenser dispenser;
  ASSERT_TRUE(dispenser.running());
  for (const char* folder : {"home/ulvek/Transfer", "home/ULVEK/Transfer", "home/Ulvek"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dispenser.root() / folder)) << folder;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dispenser.transferFolder()));

  ControlConnection control(dispenser.port());
  ASSERT_TRUE(control.connected());
  // The space matters: FTP puts a hyphen there when more lines follow.
  EXPECT_EQ(control.ReadLine().substr(0, 4), "220 ");
  control.Send("USER nobody");
  EXPECT_EQ(control.ReadLine().substr(0, 4), "331 ");
  control.Send("PASS not-the-password");
  EXPECT_EQ(control.ReadLine().substr(0, 4), "530 ");

  // Waiting first ensures that front() below has an element.
  ASSERT_TRUE(dispenser.waitForEvent("login", 5s));
  const auto logins = dispenser.eventsOfKind("login");
  EXPECT_EQ(logins.front().field("ok"), "false");
  EXPECT_EQ(logins.front().field("user"), "unknown");
  EXPECT_TRUE(dispenser.commandsReceived().empty());
  // Once the masked line has arrived, the password's absence means something.
  EXPECT_TRUE(dispenser.waitForOutput("CMD PASS ****", 5s));
  EXPECT_EQ(dispenser.output().find("not-the-password"), std::string::npos);
}

TEST(SimulatorEventTest, ReadsFlatJsonObjects) {
  auto event = ParseSimulatorEvent(
      R"({"event":"reply", "size":207,"ok" : true,"comment":"a\"b\\c\n\u00e9\ud83d\ude00 固件"})");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind(), "reply");
  EXPECT_EQ(event->field("size"), "207");
  EXPECT_EQ(event->field("ok"), "true");
  EXPECT_EQ(event->field("comment"), "a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80 固件");
  EXPECT_EQ(event->field("missing"), "");

  // The nested object is valid JSON, but only flat ones are accepted.
  for (const char* broken : {"", "{", R"({"event":"x")", R"({"event":"x"} trailing)",
                             R"({"event":{"nested":1}})", R"({"event":"\q"})", R"({event:"x"})"}) {
    EXPECT_FALSE(ParseSimulatorEvent(broken)) << broken;
  }
}

}  // namespace
}  // namespace ulvek::testing
