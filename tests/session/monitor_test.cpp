#include <gmock/gmock.h>

#include <algorithm>
#include <thread>

#include "tests/session/session_fixture.h"

namespace ulvek::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The commands of one kind the dispenser received, with their argument ("CMD CWD /home").
std::vector<std::string> CommandsSeen(const SimulatedDispenser& sim, const std::string& verb) {
  std::vector<std::string> seen;
  const std::string output = sim.output();
  const std::string prefix = "CMD " + verb;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) seen.push_back(line.substr(4));
    start = end + 1;
  }
  return seen;
}

// The folders below the root the dispenser was asked to change to, from the `from`th change on,
// each stay counted once. The FTP layer may pass through the root and repeat a change into the
// folder it is in; neither is a step of the walk.
std::vector<std::string> FoldersEntered(const SimulatedDispenser& sim, std::size_t from = 0) {
  std::vector<std::string> folders;
  const std::vector<std::string> changes = CommandsSeen(sim, "CWD");
  for (std::size_t i = from; i < changes.size(); ++i) {
    const std::string folder = changes[i].substr(4);
    if (folder == "/") continue;
    if (folders.empty() || folders.back() != folder) folders.push_back(folder);
  }
  return folders;
}

std::size_t Listings(const SimulatedDispenser& sim) {
  return CommandsSeen(sim, "MLSD").size() + CommandsSeen(sim, "LIST").size();
}

// The simulator's output is collected in the background: waits until `count` listings show.
bool WaitForListings(const SimulatedDispenser& sim, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Listings(sim) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The same for the folders entered since the `from`th change of folder: a walk's last change
// comes after its last listing, and may not show yet when that listing does.
bool WaitForFoldersEntered(const SimulatedDispenser& sim, std::size_t from, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (FoldersEntered(sim, from).size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The folders below "/home" in the order the dispenser lists them.
std::vector<std::string> HomeListingOrder(const SimulatedDispenser& sim) {
  FtpConnection connection(QuickTimeouts());
  const DeploySettings& deploy = ExampleDeploySettings();
  EXPECT_TRUE(
      connection.Connect({"127.0.0.1", sim.port(), deploy.firstServiceUser, deploy.passwordA}));
  EXPECT_TRUE(connection.ChangeFolder("/home"));
  std::vector<FtpEntry> entries;
  EXPECT_TRUE(connection.List(entries));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const FtpEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST_F(SessionTest, FirstPassWalksIntoTheKnownFoldersLastFoundFirst) {
  SimulatedDispenser sim(Simulator(2));
  const std::vector<std::string> order = HomeListingOrder(sim);
  const auto upper = std::find(order.begin(), order.end(), "ULVEK");
  const auto lower = std::find(order.begin(), order.end(), "ulvek");
  ASSERT_TRUE(upper != order.end() && lower != order.end());
  const std::string first = upper > lower ? "/home/ULVEK" : "/home/ulvek";
  const std::string second = upper > lower ? "/home/ulvek" : "/home/ULVEK";

  frontEnd_.SetControls(ControlsFor(sim, 2));
  auto session = MakeSession();
  ConnectAndWait(*session);
  ASSERT_TRUE(WaitForListings(sim, 1));  // the look at "/home" above
  const std::size_t listingsBefore = Listings(sim);
  const std::size_t changesBefore = CommandsSeen(sim, "CWD").size();
  frontEnd_.Clear();
  session->Poll();
  ASSERT_TRUE(session->WaitIdle(kWait));
  ASSERT_TRUE(WaitForListings(sim, listingsBefore + 6));
  ASSERT_TRUE(WaitForFoldersEntered(sim, changesBefore, 6));

  // "/home/Ulvek" differs from a known folder only in case and hidden ".cache" is skipped. The
  // pass ends in the transfer folder it found first, where the files of an upgrade must land.
  EXPECT_THAT(FoldersEntered(sim, changesBefore),
              ElementsAre("/home", first, first + "/Transfer", second, second + "/Transfer",
                          first + "/Transfer"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Listings(sim) - listingsBefore, 6u);  // every folder once
  EXPECT_THAT(frontEnd_.Transcript(), ElementsAre("activate enabled", "activate enabled"));

  // Later passes stay in the transfer folder.
  const std::vector<std::string> afterFirstPass = FoldersEntered(sim, changesBefore);
  frontEnd_.Clear();
  session->Poll();
  ASSERT_TRUE(session->WaitIdle(kWait));
  ASSERT_TRUE(WaitForListings(sim, listingsBefore + 7));
  EXPECT_EQ(FoldersEntered(sim, changesBefore), afterFirstPass);
  EXPECT_EQ(Listings(sim) - listingsBefore, 7u);
  EXPECT_THAT(frontEnd_.Transcript(), IsEmpty());
}

TEST_F(SessionTest, TypeOneStaysInTheStartFolder) {
  // The first account starts in the root, yet type 1 never walks.
  SimulatedDispenser sim(Simulator(1, {}, "dyn-1"));
  OperatorControls controls = ControlsFor(sim, 1);
  controls.useDynamicPassword = true;
  controls.dynamicPassword = "dyn-1";
  frontEnd_.SetControls(controls);
  auto session = MakeSession();
  ConnectAndWait(*session);
  for (int pass = 0; pass < 2; ++pass) {
    session->Poll();
    ASSERT_TRUE(session->WaitIdle(kWait));
  }
  ASSERT_TRUE(WaitForListings(sim, 2));
  EXPECT_THAT(FoldersEntered(sim), IsEmpty());
  // Only the connect enabled the activate button.
  EXPECT_THAT(frontEnd_.Transcript(),
              ElementsAre("log: 连接油机中...", "activate enabled", "log: 连接油机成功！",
                          "step: connect succeeded"));
}

TEST_F(SessionTest, PollDoesNothingWithoutAConnection) {
  auto session = MakeSession();
  session->StartPolling(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session->StopPolling();
  ASSERT_TRUE(session->WaitIdle(kWait));
  EXPECT_THAT(frontEnd_.Calls(), IsEmpty());
}

TEST_F(SessionTest, FailedListingChangesNothingButSaysTheLinkIsLost) {
  SimulatedDispenser sim(Simulator(1));
  PlaceFirmware(sim);
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  frontEnd_.PressActivate(*session);
  ASSERT_TRUE(frontEnd_.WaitForStep(SessionStep::kActivate, kWait));
  sim.stop();
  frontEnd_.Clear();
  for (int pass = 0; pass < 2; ++pass) {
    session->Poll();
    ASSERT_TRUE(session->WaitIdle(kWait));
  }
  // Said once, however many passes fail.
  EXPECT_THAT(frontEnd_.Transcript(),
              ElementsAre("log: 与油机的连接已断开，将在下次轮询时重新连接"));
  EXPECT_EQ(session->Stage(), UpgradeStage::kAwaitingActivationReply);
  EXPECT_TRUE(session->IsConnected());
}

TEST_F(SessionTest, TicksWhileAMessageWaitsStartNoSecondPass) {
  SimulatedDispenser sim(Simulator(1, {"--fail-upgrade", "bad image"}));
  PlaceFirmware(sim);
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  frontEnd_.PressActivate(*session);
  ASSERT_TRUE(frontEnd_.WaitForStep(SessionStep::kActivate, kWait));
  frontEnd_.HoldMessages();
  session->StartPolling(std::chrono::milliseconds(10));
  ASSERT_TRUE(frontEnd_.WaitFor([](const std::vector<FrontEndCall>& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const FrontEndCall& call) {
      return call.kind == FrontEndCall::Kind::kMessage;
    });
  }));
  // The simulator's output comes through a pipe, a moment after the fact: the listings of the
  // waiting pass are in once its download of the result shows.
  ASSERT_TRUE(sim.waitForOutput("CMD RETR RCMEvent.xml", kWait));
  const std::size_t listings = Listings(sim);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some 30 ticks
  EXPECT_EQ(Listings(sim), listings);
  EXPECT_EQ(session->Stage(),
            UpgradeStage::kIdle);  // the result is read: nothing is awaited any more
  frontEnd_.ReleaseMessages();
  session->StopPolling();
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kUpgradeResult, kWait), StepOutcome::kRefused);
  ASSERT_TRUE(session->WaitIdle(kWait));
  // The ticks during the wait left no passes queued behind it either.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(Listings(sim), listings + 1);
  const auto logs = frontEnd_.Logs();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "找到油机生成的升级回复文件"), 1);
  EXPECT_EQ(frontEnd_.Messages().size(), 1u);
  EXPECT_EQ(session->Stage(), UpgradeStage::kIdle);
}

// The notice that ends an operator's operation is no pass's own message: passes go on behind it,
// while a message a pass shows itself still holds the next (the test above).
TEST_F(SessionTest, PassesGoOnWhileTheSendVersionNoticeIsOpen) {
  InstallUnpacker();
  MakePackage("fw.zip");
  SimulatedDispenser sim(Simulator(2));
  frontEnd_.SetControls(ControlsFor(sim, 2));
  auto session = MakeSession();
  ConnectAndWait(*session);
  // Messages stay open until released, as with an operator who has gone for coffee.
  frontEnd_.HoldMessages();
  session->SendVersion("fw.zip");
  ASSERT_TRUE(frontEnd_.WaitFor([](const std::vector<FrontEndCall>& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const FrontEndCall& call) {
      return call.kind == FrontEndCall::Kind::kMessage;
    });
  }));
  session->StartPolling(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::size_t listings = Listings(sim);
  EXPECT_TRUE(WaitForListings(sim, listings + 3)) << "no pass ran while the notice was open";
  session->StopPolling();
  frontEnd_.ReleaseMessages();
  ASSERT_TRUE(session->WaitIdle(kWait));

  std::vector<FrontEndCall> boxes;
  for (const FrontEndCall& call : frontEnd_.Calls()) {
    if (call.kind == FrontEndCall::Kind::kMessage) boxes.push_back(call);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "发送版本到油机成功,请继续完成后面的步骤");
  EXPECT_TRUE(boxes[0].flag) << "shown as a message that holds the session";
  EXPECT_EQ(frontEnd_.WaitForStep(SessionStep::kSendVersion, kWait), StepOutcome::kSucceeded);
}

}  // namespace
}  // namespace ulvek::testing
