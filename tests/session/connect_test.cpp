/*
 * Connects a session to simulated dispensers, and to ports that refuse or ignore it, and checks
 * the outcome, the front end's reports, the saved settings and the login the dispenser saw. A test
 * fills in the operator controls, presses connect and waits for the connect step, because the
 * attempt finishes after the press returns. Address, port text and type are saved even when the
 * attempt fails, so failing tests check settings too. The timing tests build the session from
 * their own options to shorten one limit at a time, telling the limit on the TCP handshake from
 * the limit on each reply. The last test follows one session through a reconnect and a failed
 * reconnect.
 */
#include <gmock/gmock.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/session/session_fixture.h"

namespace ulvek::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A loopback port on which nothing listens (bound once, then released).
unsigned short FreePort() {
#ifdef _WIN32
  // Winsock refuses socket calls until the process has called WSAStartup.
  WSADATA winsock;
  WSAStartup(MAKEWORD(2, 2), &winsock);
  const SOCKET socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
  using socklen_t = int;
#else
  const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system to pick an unused port; getsockname then tells which one it chose.
  address.sin_port = 0;
  EXPECT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
#ifdef _WIN32
  ::closesocket(socketFd);
#else
  ::close(socketFd);
#endif
  // The port number is kept in network byte order in the address, so it is converted before it is
  // returned.
  return ntohs(address.sin_port);
}

// A loopback port whose TCP handshakes never complete: its queue of one place is taken by a
// connection nobody accepts, and the system then drops every later connection request.
class UnansweredPort {
 public:
  // The order matters: the port is known only after bind, and the filler can connect only once the
  // socket listens. Nothing calls accept, as that would free the queue's place and let the next
  // handshake complete.
  UnansweredPort() {
#ifdef _WIN32
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    using socklen_t = int;
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero from the initialisation, so bind picks a free port here as well.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(listener_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The filler must stay open as long as the object lives, since it is what occupies the queue.
    // The system completes its handshake by itself, without an accept.
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The filler takes the backlog's one place; what the test watches is the connection after it.
    static_cast<void>(::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  ~UnansweredPort() {
#ifdef _WIN32
    ::closesocket(filler_);
    ::closesocket(listener_);
#else
    ::close(filler_);
    ::close(listener_);
#endif
  }
  // The object owns two sockets that its destructor closes; a copy would close the same ones a
  // second time.
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  unsigned short port() const { return port_; }

 private:
#ifdef _WIN32
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET filler_ = INVALID_SOCKET;
#else
  int listener_ = -1;
  int filler_ = -1;
#endif
  unsigned short port_ = 0;
};

// Counts recorded calls of one kind, so a test can show that a later step added none.
int CountOf(const std::vector<FrontEndCall>& calls, FrontEndCall::Kind kind) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [kind](const FrontEndCall& c) { return c.kind == kind; }));
}

// The simulated and the selected type are separate so that a row can make them disagree. User and
// password are the labels the dispenser reports, such as "first" and "A", not the real
// credentials.
struct AccountCase {
  const char* name;
  int simulatedType;  // the type the dispenser plays
  int selectedType;   // the type the operator selected
  bool useDynamicPassword;
  Language language;
  StepOutcome outcome;
  const char* user;  // the account role the dispenser saw
  const char* password;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const AccountCase& c, std::ostream* out) { *out << c.name; }

class ConnectAccountTest : public SessionTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(ConnectAccountTest, LogsInWithTheAccountOfTheType) {
  const AccountCase& c = GetParam();
  constexpr const char* kDynamicPassword = "dyn-Pass-77";
  SimulatorOptions simOptions;
  simOptions.type = c.simulatedType;
  // The dispenser knows the dynamic password only in rows that use it, whereas the controls below
  // hold it in every row. A session that sent it with the box unticked would therefore be refused.
  if (c.useDynamicPassword) simOptions.dynamicPassword = kDynamicPassword;
  SimulatedDispenser sim(simOptions);

  OperatorControls controls = ControlsFor(sim, c.selectedType);
  controls.useDynamicPassword = c.useDynamicPassword;
  controls.dynamicPassword = kDynamicPassword;
  frontEnd_.SetControls(controls);
  auto session = MakeSession(c.language);
  frontEnd_.PressConnect(*session);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), c.outcome);
  // The step is reported by the session and the login event by the dispenser, so each has to be
  // waited for.
  ASSERT_TRUE(sim.waitForEvent("login", kWait));

  const bool connected = c.outcome == StepOutcome::kSucceeded;
  EXPECT_EQ(session->IsConnected(), connected);
  const bool english = c.language == kEnglish;
  // The expected transcript is built in the order of reporting. Type 0 connected in Chinese gives
  // the connecting line, "activate enabled", the success line and the step; type 2 gives the same
  // without "activate enabled".
  std::vector<std::string> expected = {english ? "log: Connecting Dispenser..."
                                               : "log: 连接油机中..."};
  if (connected && c.selectedType <= 1) expected.emplace_back("activate enabled");
  if (connected) {
    expected.emplace_back(english ? "log: Connect Dispenser Successfully！"
                                  : "log: 连接油机成功！");
  } else {
    expected.emplace_back(english ? "log: Failed to Connect Dispenser！" : "log: 连接油机失败！");
  }
  expected.push_back(std::string("step: connect ") + OutcomeName(c.outcome));
  EXPECT_THAT(frontEnd_.Transcript(), ElementsAreArray(expected));

  const auto logins = sim.eventsOfKind("login");
  // Exactly one login shows that a refused account is not followed by a try with another one.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].field("user"), c.user);
  EXPECT_EQ(logins[0].field("password"), c.password);
  EXPECT_EQ(logins[0].field("ok"), connected ? "true" : "false");

  EXPECT_EQ(Setting("port"), std::to_string(sim.port()));
  EXPECT_EQ(Setting("IP"), "127.0.0.1");
  // The selected type is saved, not the one the dispenser plays: the WrongType row expects "0"
  // although the simulator is type 1 and the login was refused.
  EXPECT_EQ(Setting("type"), std::to_string(c.selectedType));

  // No secret reaches the front end, not even as a step's detail.
  const DeploySettings& deploy = ExampleDeploySettings();
  for (const FrontEndCall& call : frontEnd_.Calls()) {
    for (const std::string& secret :
         {deploy.passwordA, deploy.passwordB, deploy.passwordC, std::string(kDynamicPassword)}) {
      // Searching for an empty string would succeed at position 0, so this check needs every
      // configured password to be non-empty.
      EXPECT_EQ(call.text.find(secret), std::string::npos) << call.text;
    }
  }
}

// The lambda turns the row name into part of the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Accounts, ConnectAccountTest,
    ::testing::Values(
        AccountCase{"Type0", 0, 0, false, kChinese, StepOutcome::kSucceeded, "first", "A"},
        AccountCase{"Type1", 1, 1, false, kEnglish, StepOutcome::kSucceeded, "second", "B"},
        AccountCase{"Type2", 2, 2, false, kChinese, StepOutcome::kSucceeded, "first", "A"},
        AccountCase{"Type3", 3, 3, false, kEnglish, StepOutcome::kSucceeded, "first", "B"},
        AccountCase{"Type4", 4, 4, false, kChinese, StepOutcome::kSucceeded, "first", "C"},
        // The dynamic password goes with the first account whatever the type, type 1 included.
        AccountCase{"DynamicType1", 1, 1, true, kChinese, StepOutcome::kSucceeded, "first",
                    "dynamic"},
        AccountCase{"DynamicType4", 4, 4, true, kEnglish, StepOutcome::kSucceeded, "first",
                    "dynamic"},
        // The account of another type is refused by the dispenser.
        AccountCase{"WrongType", 1, 0, false, kEnglish, StepOutcome::kLoginRejected, "first", "A"}),
    [](const ::testing::TestParamInfo<AccountCase>& info) { return info.param.name; });

// Checks the frame around an attempt: busy goes on before the first log line and off only after
// the step has ended. Type 2 is used because it adds no activate-enabled call in between.
TEST_F(SessionTest, ConnectReportsInOrderAroundTheAttempt) {
  SimulatedDispenser sim;
  frontEnd_.SetControls(ControlsFor(sim, 2));
  auto session = MakeSession();
  ConnectAndWait(*session);
  // The final busy call comes after the step that ends the connect, so the list is complete only
  // when the session is idle.
  ASSERT_TRUE(session->WaitIdle(kWait));

  using Kind = FrontEndCall::Kind;
  std::vector<std::pair<Kind, bool>> shape;
  for (const FrontEndCall& call : frontEnd_.Calls()) shape.emplace_back(call.kind, call.flag);
  EXPECT_THAT(shape, ElementsAre(std::pair(Kind::kBusy, true), std::pair(Kind::kLog, false),
                                 std::pair(Kind::kLog, false), std::pair(Kind::kStep, false),
                                 std::pair(Kind::kBusy, false)));
}

// Type and account match here, so the refusal comes from the simulator's option alone. The outcome
// is kLoginRejected, yet the operator sees the same failure line as for a dead port and no message
// box.
TEST_F(SessionTest, RefusedLoginIsOneFailureLineWithoutDetail) {
  SimulatedDispenser sim(Simulator(2, {"--refuse-login"}));
  frontEnd_.SetControls(ControlsFor(sim, 2));
  auto session = MakeSession();
  frontEnd_.PressConnect(*session);
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), StepOutcome::kLoginRejected);
  EXPECT_THAT(frontEnd_.Logs(), ElementsAre("连接油机中...", "连接油机失败！"));
  EXPECT_TRUE(frontEnd_.Messages().empty());
  EXPECT_FALSE(session->IsConnected());
  EXPECT_EQ(Setting("type"), "2");
}

// A refused TCP connection ends as kFailed, not kLoginRejected, since no login took place.
TEST_F(SessionTest, NothingListeningFailsAndStillRemembersTheSettings) {
  OperatorControls controls;
  controls.ipText = "127.0.0.1";
  controls.portText = std::to_string(FreePort());
  controls.typeIndex = 3;
  frontEnd_.SetControls(controls);
  auto session = MakeSession(kEnglish);
  frontEnd_.PressConnect(*session);
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), StepOutcome::kFailed);
  EXPECT_THAT(frontEnd_.Logs(),
              ElementsAre("Connecting Dispenser...", "Failed to Connect Dispenser！"));
  EXPECT_FALSE(session->IsConnected());
  EXPECT_EQ(Setting("port"), controls.portText);
  EXPECT_EQ(Setting("IP"), "127.0.0.1");
  EXPECT_EQ(Setting("type"), "3");
}

// With a simulator on port 50000 the text would be "50000abc": the connection uses 50000, while
// the setting keeps the whole text.
TEST_F(SessionTest, PortIsTheNumberTheTextBeginsWith) {
  SimulatedDispenser sim;
  OperatorControls controls = ControlsFor(sim, 2);
  controls.portText += "abc";
  frontEnd_.SetControls(controls);
  auto session = MakeSession();
  ConnectAndWait(*session);
  EXPECT_EQ(Setting("port"), controls.portText);  // saved as typed
}

TEST_F(SessionTest, PortTextsThatCannotReachTheDispenserAreSavedAsTyped) {
  // "" and "abc" mean port 0, the FTP default; the others are no port at all.
  for (const std::string portText : {"", "abc", "70000", "99999999999999999999999"}) {
    SCOPED_TRACE("port text \"" + portText + "\"");
    frontEnd_.Clear();
    OperatorControls controls;
    controls.ipText = "127.0.0.1";
    controls.portText = portText;
    controls.typeIndex = 4;
    frontEnd_.SetControls(controls);
    auto session = MakeSession();
    frontEnd_.PressConnect(*session);
    EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), StepOutcome::kFailed);
    EXPECT_THAT(frontEnd_.Logs(), ElementsAre("连接油机中...", "连接油机失败！"));
    EXPECT_EQ(Setting("port"), portText);
    EXPECT_EQ(Setting("type"), "4");
  }
}

// Covers an index below the list and one beyond it. The saved type becomes "0" in both cases
// rather than -1 or 7.
TEST_F(SessionTest, NoTypeSelectedFailsWithoutContactingTheDispenser) {
  SimulatedDispenser sim;
  for (const int typeIndex : {-1, 7}) {
    SCOPED_TRACE("type index " + std::to_string(typeIndex));
    frontEnd_.Clear();
    frontEnd_.SetControls(ControlsFor(sim, typeIndex));
    auto session = MakeSession();
    frontEnd_.PressConnect(*session);
    EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), StepOutcome::kFailed);
    EXPECT_THAT(frontEnd_.Logs(), ElementsAre("连接油机中...", "连接油机失败！"));
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(Setting("type"), "0");  // a type the list reads back
  }
  // Both views of the dispenser are checked: its command log shows no USER command and its events
  // show no login.
  EXPECT_EQ(sim.output().find("CMD USER"), std::string::npos);
  EXPECT_TRUE(sim.eventsOfKind("login").empty());
}

// Here the server is reachable but does not answer, so the reply limit has to end the attempt. It
// is cut to 800 ms, and the 5 s bound leaves ample slack for a slow machine.
TEST_F(SessionTest, SilentServerTimesOut) {
  SimulatedDispenser sim(Simulator(2, {"--silent"}));
  frontEnd_.SetControls(ControlsFor(sim, 2));
  SessionOptions options = Options();
  options.ftpTimeouts.response = std::chrono::milliseconds(800);
  DispenserSession session(options, frontEnd_);
  // A steady clock is used because it does not jump when the system time is changed.
  const auto started = std::chrono::steady_clock::now();
  frontEnd_.PressConnect(session);
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), StepOutcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_THAT(frontEnd_.Logs(), ElementsAre("连接油机中...", "连接油机失败！"));
}

// A dispenser that never answers the handshake (switched off, or behind a dead link) is given up
// after the short connect limit, not after the login's whole limit (here 500 ms + 5 x 10 s).
TEST_F(SessionTest, UnansweredHandshakeFailsAtTheShortLimit) {
  // Declared before the session so that it is destroyed after it and the queue stays full for the
  // whole attempt.
  const UnansweredPort unanswered;
  OperatorControls controls;
  controls.ipText = "127.0.0.1";
  controls.portText = std::to_string(unanswered.port());
  controls.typeIndex = 2;
  frontEnd_.SetControls(controls);
  SessionOptions options = Options();
  options.ftpTimeouts.connect = std::chrono::milliseconds(500);
  DispenserSession session(options, frontEnd_);
  const auto started = std::chrono::steady_clock::now();
  frontEnd_.PressConnect(session);
  // The wait is longer than the whole login limit of 50.5 s. A session that ignored the short
  // limit would still report its failure within 70 s and then be caught by the 4 s bound below.
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, std::chrono::seconds(70)),
            StepOutcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_THAT(frontEnd_.Logs(), ElementsAre("连接油机中...", "连接油机失败！"));
}

// The short limit covers only the TCP handshake: a dispenser whose every login reply is slow but
// comes in time is still logged in to, however long the whole login takes.
TEST_F(SessionTest, SlowLoginRepliesEachGetTheReplyLimit) {
  SimulatedDispenser sim(Simulator(2, {"--slow-login", "0.5"}));
  frontEnd_.SetControls(ControlsFor(sim, 2));
  SessionOptions options = Options();
  // At 400 ms the connect limit is shorter than one 500 ms reply. If it also covered replies, the
  // login would fail at the greeting; the 2000 ms reply limit leaves each of them room.
  options.ftpTimeouts.connect = std::chrono::milliseconds(400);
  options.ftpTimeouts.response = std::chrono::milliseconds(2000);
  DispenserSession session(options, frontEnd_);
  const auto started = std::chrono::steady_clock::now();
  frontEnd_.PressConnect(session);
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait), StepOutcome::kSucceeded);
  // Greeting, USER, PASS and PWD each took half a second.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_TRUE(session.IsConnected());
}

TEST_F(SessionTest, ReconnectDropsTheOldConnectionFirst) {
  SimulatedDispenser sim(Simulator(0));
  frontEnd_.SetControls(ControlsFor(sim, 0));
  auto session = MakeSession();
  ConnectAndWait(*session);
  ConnectAndWait(*session);
  ASSERT_TRUE(sim.waitForEvent("login", kWait, 2));
  // The simulator's own log of the second login lags its events file by a moment.
  const auto bothLoginsLogged = [&sim] {
    const std::string text = sim.output();
    const auto first = text.find(R"("event":"login")");
    return first != std::string::npos &&
           text.find(R"("event":"login")", first + 1) != std::string::npos;
  };
  // Polls for at most 500 x 10 ms, about 5 s, and goes on either way; the checks below then
  // decide.
  for (int wait = 0; wait < 500 && !bothLoginsLogged(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The first connection said goodbye before the second logged in.
  const std::string output = sim.output();
  const auto quit = output.find("CMD QUIT");
  ASSERT_NE(quit, std::string::npos) << output;
  // The first QUIT is compared with the last USER: it must stand before it, or both connections
  // would have been open at once.
  EXPECT_LT(quit, output.rfind("CMD USER")) << output;

  // A failed reconnect leaves the session not connected; the activate button keeps its state.
  const int enablesBefore = CountOf(frontEnd_.Calls(), FrontEndCall::Kind::kActivateEnabled);
  EXPECT_EQ(enablesBefore, 2);
  frontEnd_.EditControls([](OperatorControls& c) { c.portText = std::to_string(FreePort()); });
  frontEnd_.PressConnect(*session);
  // The two earlier connects left their steps in the record, so this waits for the third one.
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kConnect, kWait, 3), StepOutcome::kFailed);
  // The old connection is given up before the new attempt, so its failure does not fall back to
  // the earlier, working one.
  EXPECT_FALSE(session->IsConnected());
  EXPECT_EQ(CountOf(frontEnd_.Calls(), FrontEndCall::Kind::kActivateEnabled), enablesBefore);
}

}  // namespace
}  // namespace ulvek::testing
