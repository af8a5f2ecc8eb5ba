/*
 * Runs FtpConnection against loopback peers and checks which FtpError a failure gives, how soon it
 * shows and what it leaves on disk. The fixture's tests log in to a spawned FTP server whose root
 * lies in a scratch folder; the others talk to a port that refuses, a listener that stays silent
 * or a server that stalls on the data connection. QuickTimeouts() keeps single waits at one or two
 * seconds, which lets the elapsed-time checks tell an immediate refusal from a wait that ran out.
 */
#include "ftp/ftp_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ftp/faulty_ftp_server.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/scratch_folder.h"

namespace ulvek::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// gtest builds a new fixture for each test, so a test may stop the server or fill its root without
// affecting the next one.
class FtpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_ / "root" / "sub dir");
    // Port 0 is only a placeholder: the server is started with the account's user and password,
    // and the port it really listens on is copied into account_ afterwards. Connecting before that
    // copy would use the wrong port.
    account_ = DemoEndpoint(0);
    server_ = StartPlainFtpServer(scratch_ / "root", account_);
    account_.port = server_->port();
  }

  // Members are destroyed in reverse order, so server_ goes before the folder it serves from.
  ScratchFolder scratch_;
  FtpEndpoint account_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(FtpConnectionTest, ConnectsInTheInitialFolderAndCloses) {
  FtpConnection connection(QuickTimeouts());
  EXPECT_FALSE(connection.IsOpen());
  std::vector<FtpEntry> entries;
  EXPECT_EQ(connection.List(entries).error, FtpError::kNotConnected);

  ASSERT_TRUE(connection.Connect(account_)) << server_->output();
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_EQ(connection.CurrentFolder(), "/");

  connection.Close();
  EXPECT_FALSE(connection.IsOpen());
  connection.Close();
  EXPECT_EQ(connection.List(entries).error, FtpError::kNotConnected);
  EXPECT_EQ(connection.ChangeFolder("/sub dir").error, FtpError::kNotConnected);
  // The local file "x" does not exist either, yet kNotConnected is expected: the connection state
  // is checked ahead of the local file, which would give kLocalFile.
  EXPECT_EQ(connection.PutFile(scratch_ / "x", "x").error, FtpError::kNotConnected);
  EXPECT_EQ(connection.GetFile("x", scratch_ / "x").error, FtpError::kNotConnected);

  // A closed connection can be opened again.
  ASSERT_TRUE(connection.Connect(account_));
  EXPECT_TRUE(connection.List(entries));
}

TEST_F(FtpConnectionTest, RefusedLoginIsReportedWithoutTheSecrets) {
  FtpEndpoint wrong = account_;
  // The wrong password contains the right one, so the searches below cover both the secret that
  // was sent and the real one.
  wrong.password = account_.password + "-wrong";
  FtpConnection connection(QuickTimeouts());
  const FtpResult result = connection.Connect(wrong);
  EXPECT_EQ(result.error, FtpError::kLoginRejected) << result.detail;
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_EQ(result.detail.find(wrong.password), std::string::npos) << result.detail;
  EXPECT_EQ(result.detail.find(account_.password), std::string::npos) << result.detail;
  EXPECT_EQ(result.detail.find(account_.user), std::string::npos) << result.detail;

  // An unknown user gives the same error as a bad password. The same object is used again, so a
  // rejected login must not block a later Connect.
  FtpEndpoint stranger = account_;
  stranger.user = "nosuchuser";
  EXPECT_EQ(connection.Connect(stranger).error, FtpError::kLoginRejected);
}

TEST(FtpConnectionFailureTest, NothingListeningIsUnreachableAtOnce) {
  FtpConnection connection(QuickTimeouts());
  const ReservedLoopbackPort nothingListens;
  const auto start = Clock::now();
  const FtpResult result = connection.Connect({"127.0.0.1", nothingListens.port(), "u", "p"});
  EXPECT_EQ(result.error, FtpError::kUnreachable) << result.detail;
  // Below the 1000 ms timeouts of QuickTimeouts(), so a connect that waited for its timeout would
  // fail here even with the right error code.
  EXPECT_LT(Clock::now() - start, milliseconds(900));
  EXPECT_FALSE(connection.IsOpen());
}

TEST(FtpConnectionFailureTest, PortZeroMeansTheFtpPort) {
  FtpConnection connection(QuickTimeouts());
  const FtpResult result = connection.Connect({"127.0.0.1", 0, "u", "p"});
  // Nothing serves FTP on this machine's loopback; curl names the port it tried.
  if (result.error == FtpError::kUnreachable) {
    // Checked only when the connect failed, because a machine that does serve FTP on port 21 would
    // give another result.
    EXPECT_NE(result.detail.find("port 21"), std::string::npos) << result.detail;
  }
  // 70000 is above 65535 and must be refused, not cut to 16 bits, which would silently try port
  // 70000 - 65536 = 4464.
  EXPECT_EQ(connection.Connect({"127.0.0.1", 70000, "u", "p"}).error, FtpError::kUnreachable);
}

TEST(FtpConnectionFailureTest, HostsThatCouldBendTheUrlAreRefused) {
  const char* hosts[] = {"", "127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1:2121", "127.0.0.1?x",
                         "127.0.0.1#x", "127.0.0 .1", "127.0.0.1\r\nQUIT", "[::1]",
                         "%31%32%37.0.0.1", ".hidden", "-dash",
                         // Numeric shorthands the resolver would turn into some address.
                         "2130706433", "0x7f.0.0.1", "127.1", "127.0.0.256", "127.0.0.1.5"};
  FtpConnection connection(QuickTimeouts());
  const ReservedLoopbackPort nothingListens;
  for (const char* host : hosts) {
    const auto start = Clock::now();
    const FtpResult result = connection.Connect({host, nothingListens.port(), "u", "p"});
    EXPECT_EQ(result.error, FtpError::kUnreachable) << "host: " << host;
    EXPECT_FALSE(result.detail.empty()) << "host: " << host;
    EXPECT_LT(Clock::now() - start, milliseconds(100)) << "host: " << host;
  }
}

TEST_F(FtpConnectionTest, DottedAddressWithLeadingZerosIsRefusedAndAHostNameAccepted) {
  // Leading zeros mean octal to some readers and decimal to others, so the server that answers
  // on 127.0.0.1 is not reached through "127.000.000.001".
  FtpEndpoint endpoint = account_;
  endpoint.host = "127.000.000.001";
  FtpConnection connection(QuickTimeouts());
  const FtpResult padded = connection.Connect(endpoint);
  EXPECT_EQ(padded.error, FtpError::kUnreachable);
  // The error code is shared with failed connects, so the text must name the reason.
  EXPECT_NE(padded.detail.find("leading zeros"), std::string::npos) << padded.detail;
  endpoint.host = "localhost";
  EXPECT_TRUE(connection.Connect(endpoint));
}

TEST(FtpConnectionFailureTest, SilentServerTimesOut) {
  SilentListener silent;
  FtpConnection connection(QuickTimeouts());
  const auto start = Clock::now();
  const FtpResult result = connection.Connect({"127.0.0.1", silent.port(), "u", "p"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.error, FtpError::kTimeout) << result.detail;
  // The lower bound sits just under the 1000 ms timeout to allow for timer slack; an earlier end
  // would mean that the wait was cut short.
  EXPECT_GE(took, milliseconds(900));
  EXPECT_LT(took, seconds(4));
  EXPECT_FALSE(connection.IsOpen());
}

TEST(FtpConnectionFailureTest, CancelFlagEndsAWaitQuickly) {
  SilentListener silent;
  FtpTimeouts patient;
  // With a 30 second response timeout, an end within 2 seconds can only come from the flag raised
  // after 300 ms.
  patient.response = seconds(30);
  FtpConnection connection(patient);
  std::atomic<bool> cancel{false};
  connection.SetCancelFlag(&cancel);
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(300));
    cancel = true;
  });
  const auto start = Clock::now();
  const FtpResult result = connection.Connect({"127.0.0.1", silent.port(), "u", "p"});
  const auto took = Clock::now() - start;
  // Joined after the time is taken, so the join does not count, and before the function can end,
  // since destroying a joinable std::thread terminates the process.
  canceller.join();
  EXPECT_EQ(result.error, FtpError::kCancelled) << result.detail;
  EXPECT_LT(took, seconds(2));
}

TEST_F(FtpConnectionTest, RaisedCancelFlagStopsATransfer) {
  FtpConnection connection(QuickTimeouts());
  std::atomic<bool> cancel{false};
  connection.SetCancelFlag(&cancel);
  ASSERT_TRUE(connection.Connect(account_));
  WriteWholeFile(scratch_ / "big.bin", std::string(8 << 20, 'x'));
  const FtpResult result =
      connection.PutFile(scratch_ / "big.bin", "big.bin", [&](uint64_t done, uint64_t) {
        // Waiting for done > 0 raises the flag while data is already moving, not before the upload
        // begins. The 8 MiB file leaves plenty still to send at that point.
        if (done > 0) cancel = true;
      });
  EXPECT_EQ(result.error, FtpError::kCancelled) << result.detail;

  // Lowered again, the flag lets the connection carry on.
  cancel = false;
  std::vector<FtpEntry> entries;
  EXPECT_TRUE(connection.List(entries));
}

TEST_F(FtpConnectionTest, LostServerFailsTheRequest) {
  FtpConnection connection(QuickTimeouts());
  ASSERT_TRUE(connection.Connect(account_));
  server_->stop();
  std::vector<FtpEntry> entries;
  const auto start = Clock::now();
  const FtpResult result = connection.List(entries);
  // Only failure is required here, not a particular error. The caller's list must stay empty.
  EXPECT_FALSE(result);
  EXPECT_TRUE(entries.empty());
  EXPECT_LT(Clock::now() - start, seconds(4));
}

TEST(FtpConnectionFailureTest, DataConnectionWaitsAreBounded) {
  struct Case {
    DataFault fault;
    bool fetch;  // a file fetch; otherwise a listing
  };
  const Case cases[] = {{DataFault::kNeverConnect, false},
                        {DataFault::kConnectAndStall, false},
                        {DataFault::kNeverConnect, true},
                        {DataFault::kConnectAndStall, true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << "stall " << (row.fault == DataFault::kConnectAndStall)
                                      << ", fetch " << row.fetch);
    ScratchFolder local;
    // The server handles one session and then its thread ends, so each case needs its own. It
    // accepts any login, which lets Connect succeed and the fault appear only once data is
    // requested.
    FaultyFtpServer server(row.fault);
    FtpConnection connection(QuickTimeouts());
    ASSERT_TRUE(connection.Connect({"127.0.0.1", server.port(), "u", "p"}));
    const auto start = Clock::now();
    FtpResult result;
    if (row.fetch) {
      result = connection.GetFile("RCMEvent.xml", local / "RCMEvent.xml");
      // A fetch that timed out must leave neither the target nor a partial file in the folder.
      EXPECT_TRUE(std::filesystem::is_empty(local.path()));
    } else {
      std::vector<FtpEntry> entries;
      result = connection.List(entries);
    }
    EXPECT_EQ(result.error, FtpError::kTimeout) << result.detail;
    EXPECT_LT(Clock::now() - start, seconds(5));
  }
}

TEST_F(FtpConnectionTest, ServerGoneMidTransferFailsAndLeavesNoPart) {
  WriteWholeFile(scratch_ / "root" / "firmware.gz", std::string(32 << 20, 'f'));
  // A slow server, so that it is surely gone before the whole file could have arrived.
  server_ = StartPlainFtpServer(scratch_ / "root", account_, 4 << 20);
  // The replacement server listens on a port of its own, so the one stored by SetUp no longer
  // applies. At 4 MiB per second the 32 MiB file needs about 8 seconds.
  account_.port = server_->port();
  FtpConnection connection(QuickTimeouts());
  ASSERT_TRUE(connection.Connect(account_));
  const FtpResult result =
      connection.GetFile("firmware.gz", scratch_ / "firmware.gz", [&](uint64_t done, uint64_t) {
        // The callback runs during the transfer and may be called again after the stop; running()
        // keeps it from stopping the server twice.
        if (done > 0 && server_->running()) server_->stop();
      });
  EXPECT_EQ(result.error, FtpError::kTransfer) << result.detail;
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "firmware.gz"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ / ".firmware.gz.part"));
}

TEST_F(FtpConnectionTest, LocalFileProblemsAreReported) {
  FtpConnection connection(QuickTimeouts());
  ASSERT_TRUE(connection.Connect(account_));
  EXPECT_EQ(connection.PutFile(scratch_ / "missing.bin", "missing.bin").error,
            FtpError::kLocalFile);
  // Looks straight into the server's root: a missing local file must not leave an empty remote
  // one.
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "root" / "missing.bin"));

  // The remote file exists, so the missing local folder is the only thing that can fail the fetch.
  WriteWholeFile(scratch_ / "root" / "here.txt", "here");
  EXPECT_EQ(connection.GetFile("here.txt", scratch_ / "no such folder" / "here.txt").error,
            FtpError::kLocalFile);
}

}  // namespace
}  // namespace ulvek::testing
