#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "tests/ftp/ftp_test_support.h"

namespace ulvek::testing {
namespace {

TEST(ServerProcessTest, ReadsThePortAndKeepsCollectingOutput) {
  ServerProcess server({"/bin/sh", "-c",
                        "echo starting; echo 'LISTENING 127.0.0.1 4321'; echo to-stderr >&2; "
                        "exec sleep 30"});
  EXPECT_EQ(server.port(), 4321);
  EXPECT_TRUE(server.running());
  // The stderr line is written after the announcement, so it may not have arrived when the
  // constructor returns. Polling with a deadline avoids a race without a fixed pause.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.output().find("to-stderr") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(server.output().find("starting\n"), std::string::npos);
  EXPECT_NE(server.output().find("to-stderr"), std::string::npos);

  const auto before = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_FALSE(server.running());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  server.stop();  // idempotent
}

TEST(ServerProcessTest, KillsAProcessThatIgnoresTerminate) {
  // The shell ignores SIGTERM, so stop() has to use force. The limit leaves time for a polite
  // attempt first, yet stays far below the 30 seconds of the sleep.
  ServerProcess server({"/bin/sh", "-c", "trap '' TERM; echo 'LISTENING 127.0.0.1 1'; sleep 30"});
  const auto before = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_FALSE(server.running());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
}

TEST(ServerProcessTest, FailsWithTheOutputWhenNoAnnouncementComes) {
  try {
    ServerProcess server({"/bin/sh", "-c", "echo 'port in use' >&2; exit 3"});
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("port in use"), std::string::npos) << error.what();
  }
  EXPECT_THROW(ServerProcess({"/nonexistent/program"}), std::runtime_error);
}

TEST(ServerProcessTest, WaitsForThePortOfAProgramThatAnnouncesNothing) {
  // Held for the program, which binds it beside the reservation; nothing else can take it.
  const ReservedLoopbackPort reserved(ReservedLoopbackPort::Sharing::kReusePort);
  const unsigned short port = reserved.port();
  // Binds at once but listens only after 0.3 seconds. Connections are refused until then, so the
  // constructor has to keep trying. SO_REUSEPORT is needed to bind while the reservation still
  // holds the port.
  const std::string listenLate =
      "import socket, time\n"
      "s = socket.socket()\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)\n"
      "s.bind(('127.0.0.1', " +
      std::to_string(port) +
      "))\n"
      "time.sleep(0.3)\n"
      "s.listen()\n"
      "time.sleep(30)\n";
  ServerProcess server({ULVEK_SYSTEM_PYTHON, "-c", listenLate}, port);
  EXPECT_EQ(server.port(), port);
  EXPECT_TRUE(server.running());

  // The child exits without listening; the constructor must notice that and throw early.
  const ReservedLoopbackPort nothingListens;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(ServerProcess({"/bin/sh", "-c", "echo gave up; exit 1"}, nothingListens.port()),
               std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
}

TEST(ServerProcessTest, NoticesWhenTheServerExits) {
  // The child ends by itself after 0.2 seconds, so running() has to find that out without a
  // stop().
  ServerProcess server({"/bin/sh", "-c", "echo 'LISTENING 127.0.0.1 2000'; sleep 0.2"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(server.running());
}

}  // namespace
}  // namespace ulvek::testing
