#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/session/session_fixture.h"

// Whole upgrades against dispensers that behave in ways that once made the tool report an upgrade
// that never happened, or drop its files where the dispenser never looks.
namespace ulvek::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr char kTransferFolder[] = "/home/ulvek/Transfer";
constexpr char kLinkLost[] =
    "log: The connection to the dispenser was lost; it is retried at every poll";
constexpr char kLinkBack[] = "log: Logged in to the dispenser again; the connection is back";

struct FaultCase {
  const char* name;
  std::vector<std::string> simulatorArgs;
  int resetTypeIndex = 0;  // 0 automatic, 1 the operator's reset button
  bool linkDrops = false;  // the connection is lost and comes back while the upgrade runs
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Where in the simulator's events the first one of `kind` (with `field` = `value`) stands.
std::ptrdiff_t IndexOf(const std::vector<SimulatorEvent>& events, const std::string& kind,
                       const std::string& field = "", const std::string& value = "") {
  const auto found = std::find_if(events.begin(), events.end(), [&](const SimulatorEvent& e) {
    return e.kind() == kind && (field.empty() || e.field(field) == value);
  });
  return found == events.end() ? -1 : found - events.begin();
}

class FaultyDispenserTest : public SessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyDispenserTest, UpgradeReportsOnlyWhatTheDispenserDid) {
  const FaultCase& c = GetParam();
  InstallUnpacker();
  MakePackage("fw.zip");
  SimulatedDispenser sim(Simulator(2, c.simulatorArgs));
  OperatorControls controls = ControlsFor(sim, 2);
  controls.resetTypeIndex = c.resetTypeIndex;
  frontEnd_.SetControls(controls);
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  session->Poll();
  ASSERT_TRUE(session->WaitIdle(kWait));
  ASSERT_THAT(frontEnd_.Transcript(), Contains("activate enabled"));

  session->SendVersion("fw.zip");
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kSendVersion, kWait), StepOutcome::kSucceeded);
  frontEnd_.PressActivate(*session);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait), StepOutcome::kSucceeded);
  session->StartPolling(kPollPeriod);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kUpgradeResult, kWait), StepOutcome::kSucceeded)
      << ::testing::PrintToString(frontEnd_.Transcript()) << sim.output();
  if (c.resetTypeIndex != 0) {
    // The operator presses reset at once, while the activation reply still lies there.
    frontEnd_.PressReset(*session);
  }
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kResetReply, kWait), StepOutcome::kSucceeded)
      << ::testing::PrintToString(frontEnd_.Transcript()) << sim.output();
  session->StopPolling();
  ASSERT_TRUE(session->WaitIdle(kWait));
  ASSERT_TRUE(sim.waitForEvent("reply", kWait, 3));

  // What the dispenser received, where, and in which order.
  const std::vector<SimulatorEvent> events = sim.parsedEvents();
  EXPECT_THAT(sim.commandsReceived(), ElementsAre("SwUpdate", "ActivateSwUpdate"));
  for (const SimulatorEvent& event : events) {
    if (event.kind() == "stored" || event.kind() == "command") {
      EXPECT_EQ(event.field("folder"), kTransferFolder) << event.field("file");
    }
  }
  EXPECT_EQ(IndexOf(events, "overwritten"), -1) << "a command was replaced before it was read";
  const auto activationReply = IndexOf(events, "reply", "step", "activation");
  const auto upgradeResult = IndexOf(events, "reply", "step", "upgrade");
  const auto resetCommand = IndexOf(events, "command", "name", "ActivateSwUpdate");
  const auto resetReply = IndexOf(events, "reply", "step", "reset");
  EXPECT_LT(IndexOf(events, "command", "name", "SwUpdate"), activationReply);
  EXPECT_LT(activationReply, upgradeResult);
  EXPECT_LT(upgradeResult, resetCommand);
  EXPECT_LT(resetCommand, resetReply);

  // What the operator was told of the link.
  const std::vector<std::string> transcript = frontEnd_.Transcript();
  if (c.linkDrops) {
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), kLinkLost), 1);
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), kLinkBack), 1);
  } else {
    EXPECT_THAT(transcript, Not(Contains(kLinkLost)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyDispenserTest,
    ::testing::Values(
        // Replies of an earlier upgrade stay until new ones replace them, and the agent reads a
        // command only a moment after it arrived: an old reply taken for new would have the
        // reset command replace the activation before the dispenser had read it.
        FaultCase{"OldRepliesLeftInPlace", {"--old-replies", "--pickup-delay", "0.3"}},
        FaultCase{"OldRepliesWithManualReset", {"--old-replies", "--pickup-delay", "0.3"}, 1},
        // The same where listings carry no facts: sizes and times come from SIZE and MDTM.
        FaultCase{"OldRepliesListedWithList",
                  {"--old-replies", "--pickup-delay", "0.3", "--list-only"}},
        // A server without MLSD and MDTM: the upgrade result is written over the old one with the
        // same size; only the date its LIST line shows tells them apart.
        FaultCase{"OldRepliesListedWithoutMdtm",
                  {"--old-replies", "--pickup-delay", "0.3", "--list-only", "--no-mdtm"}},
        // Nor SIZE: what the LIST line shows is all there is.
        FaultCase{
            "OldRepliesListedWithoutSizeOrMdtm",
            {"--old-replies", "--pickup-delay", "0.3", "--list-only", "--no-size", "--no-mdtm"}},
        // "/home/ULVEK" without a transfer folder is walked into after "/home/ulvek/Transfer".
        FaultCase{"PlainUpperHome", {"--plain-upper-home"}},
        // The account logs in right in the transfer folder.
        FaultCase{"AccountStartsInTransferFolder", {"--start-in-transfer"}},
        // The FTP service restarts while the upgrade result is awaited.
        FaultCase{"RestartWhileAwaitingTheUpgradeResult",
                  {"--outage-after", "activation", "--outage-seconds", "1.5"},
                  0,
                  true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The server stumbles over SIZE and MDTM of the old replies just before the activation command.
// A reply noted without its facts could never be told from its successor, so the command is not
// sent and the operator is told; the next press goes out, and its replies are taken.
TEST_F(SessionTest, ReplyFactsThatCannotBeReadKeepTheCommandBack) {
  InstallUnpacker();
  MakePackage("fw.zip");
  SimulatedDispenser sim(Simulator(2, {"--old-replies", "--list-only", "--facts-fail-once"}));
  frontEnd_.SetControls(ControlsFor(sim, 2));
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  session->Poll();
  ASSERT_TRUE(session->WaitIdle(kWait));
  session->SendVersion("fw.zip");
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kSendVersion, kWait), StepOutcome::kSucceeded);

  frontEnd_.PressActivate(*session);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait), StepOutcome::kFailed);
  EXPECT_THAT(frontEnd_.Transcript(), Contains("log: Failed to send activate command"));
  EXPECT_TRUE(sim.commandsReceived().empty());
  EXPECT_EQ(session->Stage(), UpgradeStage::kIdle);

  frontEnd_.PressActivate(*session);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait, 2), StepOutcome::kSucceeded);
  session->StartPolling(kPollPeriod);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kUpgradeResult, kWait), StepOutcome::kSucceeded)
      << ::testing::PrintToString(frontEnd_.Transcript()) << sim.output();
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kResetReply, kWait), StepOutcome::kSucceeded)
      << ::testing::PrintToString(frontEnd_.Transcript()) << sim.output();
  session->StopPolling();
  ASSERT_TRUE(session->WaitIdle(kWait));
  EXPECT_THAT(sim.commandsReceived(), ElementsAre("SwUpdate", "ActivateSwUpdate"));
  EXPECT_EQ(sim.eventsOfKind("facts-failed").size(), 4u);
}

// Every wait is reported as a status (never a log line), with the reply and since when.
TEST_F(SessionTest, WaitingForAReplyIsReportedAsAStatus) {
  SimulatedDispenser sim(Simulator(2, {"--no-reply", "upgrade"}));
  PlaceFirmware(sim);
  frontEnd_.SetControls(ControlsFor(sim, 2));
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  session->Poll();
  ASSERT_TRUE(session->WaitIdle(kWait));
  frontEnd_.PressActivate(*session);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait), StepOutcome::kSucceeded);
  session->StartPolling(kPollPeriod);
  ASSERT_TRUE(frontEnd_.WaitForStep(SessionStep::kActivationReply, kWait));
  ASSERT_TRUE(frontEnd_.WaitFor([](const std::vector<FrontEndCall>& calls) {
    return std::count_if(calls.begin(), calls.end(), [](const FrontEndCall& call) {
             return call.kind == FrontEndCall::Kind::kReplyWait &&
                    call.step == SessionStep::kUpgradeResult;
           }) >= 3;
  }));
  session->StopPolling();
  ASSERT_TRUE(session->WaitIdle(kWait));

  const std::vector<std::string> waits = frontEnd_.WaitTexts();
  ASSERT_FALSE(waits.empty());
  // The time as HH:MM:SS, checked by hand: the regex syntax differs between platforms.
  const std::string waitPrefix = "Waiting for the activate reply (RCMData.xml) since ";
  ASSERT_THAT(waits.front(), ::testing::StartsWith(waitPrefix));
  const std::string since = waits.front().substr(waitPrefix.size());
  EXPECT_THAT(since, ::testing::SizeIs(8));
  for (std::size_t i = 0; i < since.size(); ++i) {
    EXPECT_TRUE(i % 3 == 2 ? since[i] == ':' : (since[i] >= '0' && since[i] <= '9')) << since;
  }
  EXPECT_THAT(waits.back(), ::testing::StartsWith("Waiting for the upgrade result (RCMEvent.xml)"));
  for (const std::string& log : frontEnd_.Logs()) {
    EXPECT_THAT(log, Not(::testing::HasSubstr("Waiting for"))) << "a wait is no log line";
  }
}

}  // namespace
}  // namespace ulvek::testing
