/*
 * Checks how a session ends, either cut short by Abandon or closed in turn by Disconnect. The
 * Abandon tests first bring the session into a long wait, on a silent server or a hanging
 * unpacker, and then time the call. The tests also check what remains afterwards: no front end
 * calls from further work, no scratch folder and no stored files.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "tests/session/session_fixture.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(SessionTest, AbandonEndsAWaitingConnectAtOnce) {
  SimulatedDispenser sim(Simulator(2, {"--silent"}));
  frontEnd_.SetControls(ControlsFor(sim, 2));
  SessionOptions options = Options();
  // Both timeouts lie far above the 2 seconds allowed below, so a quick return cannot come from a
  // timeout running out.
  options.ftpTimeouts.connect = std::chrono::seconds(30);
  options.ftpTimeouts.response = std::chrono::seconds(30);
  DispenserSession session(options, frontEnd_);
  frontEnd_.PressConnect(session);
  ASSERT_TRUE(frontEnd_.WaitFor([](const std::vector<FrontEndCall>& calls) {
    return !calls.empty() && calls.back().kind == FrontEndCall::Kind::kLog;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto started = std::chrono::steady_clock::now();
  session.Abandon();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(session.IsConnected());

  // An abandoned session takes no more work.
  frontEnd_.Clear();
  frontEnd_.PressConnect(session);
  EXPECT_TRUE(session.WaitIdle(std::chrono::seconds(1)));
  EXPECT_THAT(frontEnd_.Calls(), IsEmpty());
}

TEST_F(SessionTest, AbandonStopsARunningUnpackerAndTheSessionCleansUp) {
  InstallUnpacker();
  MakeUnpackerHang();
  MakePackage("fw.zip");
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  session->SendVersion("fw.zip");
  const std::string script = MakePlatformUnpacker()->ScriptName();
  // The script in the work folder shows that unpacking has got under way; the pause after it gives
  // the unpacker time to hang.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(work_ / script); }, kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto started = std::chrono::steady_clock::now();
  session->Abandon();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  const fs::path scratch = unpacker_->ScratchFolder();  // the worker has ended
  // An empty path never exists, so without this check the cleanup test below would pass without
  // proving anything.
  ASSERT_FALSE(scratch.empty());
  session.reset();
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_THAT(Leftovers(), IsEmpty());
  EXPECT_TRUE(sim.eventsOfKind("stored").empty());
}

TEST_F(SessionTest, DisconnectClosesAfterWhatIsQueued) {
  SimulatedDispenser sim(Simulator(1));
  PlaceFirmware(sim);
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  frontEnd_.PressActivate(*session);
  // Called without waiting for the activation, which must still succeed before the connection
  // closes.
  session->Disconnect();
  ASSERT_TRUE(session->WaitIdle(kWait));
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait), StepOutcome::kSucceeded);
  EXPECT_FALSE(session->IsConnected());
  EXPECT_TRUE(sim.waitForOutput("CMD QUIT", kWait));

  frontEnd_.Clear();
  session->Poll();
  ASSERT_TRUE(session->WaitIdle(kWait));
  EXPECT_THAT(frontEnd_.Calls(), IsEmpty());
}

}  // namespace
}  // namespace ulvek::testing
