/*
 * Presses a session's activate and reset buttons against a simulated dispenser and checks both
 * ends: what the front end was told, in order, and which command the dispenser stored and carried
 * out. The tests set the operator controls, connect, and clear the recorded front-end calls before
 * the presses whose transcript they compare, so nothing from connecting shows up in it. Results
 * arrive after the press, so a test waits for the step's end before it reads the transcript, stage
 * or settings. Two kinds of failure are kept apart: a command that cannot be sent still saves the
 * operator's choice, while a command file that cannot be written leaves stage and settings as they
 * were.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "tests/session/session_fixture.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row pairs a selection with the command it must produce. The sizes check the file's exact
// length: "YES" is one character longer than "NO", hence 207 against 206 bytes.
struct ActivateCase {
  int activationTypeIndex;
  const char* waitActivate;
  const char* size;  // bytes of the command file
  const char* remembered;
};

TEST_F(SessionTest, ActivateSendsSwUpdateWithTheShownDateAndTime) {
  SimulatedDispenser sim(Simulator(1));
  PlaceFirmware(sim);
  const ActivateCase cases[] = {
      {0, "NO", "206", "0"},
      {1, "YES", "207", "1"},
      // No selection counts as delayed activation and is remembered as it.
      {-1, "YES", "207", "1"},
  };
  // The dispenser outlives the sessions of the loop, so its events pile up. Round three has to
  // wait for the third command event; waiting for just one would be satisfied by round one's.
  std::size_t commands = 0;
  for (const ActivateCase& c : cases) {
    SCOPED_TRACE("activation type " + std::to_string(c.activationTypeIndex));
    frontEnd_.Clear();
    OperatorControls controls = ControlsFor(sim, 1);
    controls.activationTypeIndex = c.activationTypeIndex;
    controls.activationTimeText = "2025/03/01 08:30:00";
    frontEnd_.SetControls(controls);
    // A new session per row starts at stage 0 again, which is why every row can expect "stage:
    // 0->1".
    auto session = MakeSession();
    ConnectAndWait(*session);
    frontEnd_.Clear();
    frontEnd_.PressActivate(*session);
    ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait), StepOutcome::kSucceeded);
    EXPECT_THAT(frontEnd_.Transcript(), ElementsAre("log: 发送激活升级命令成功", "stage: 0->1",
                                                    "step: activate succeeded"));
    EXPECT_EQ(session->Stage(), UpgradeStage::kAwaitingActivationReply);
    EXPECT_EQ(Setting("activatetype"), c.remembered);
    EXPECT_THAT(Leftovers(), IsEmpty());

    ASSERT_TRUE(sim.waitForEvent("command", kWait, ++commands));
    const SimulatorEvent command = sim.eventsOfKind("command").back();
    EXPECT_EQ(command.field("name"), "SwUpdate");
    EXPECT_EQ(command.field("wait_activate"), c.waitActivate);
    EXPECT_EQ(command.field("time"), "08:30:00");
    // The one text "2025/03/01 08:30:00" is split at the blank into the command's separate date
    // and time fields.
    EXPECT_EQ(command.field("date"), "2025/03/01");
    EXPECT_EQ(sim.eventsOfKind("stored").back().field("size"), c.size);
  }
}

// Types 0 and 1 expect Reset, whose 74 bytes do not change with the reset type. Types 2 and 4
// expect ActivateSwUpdate, where reset type 0 gives "NO" and 214 bytes, and 1 gives "YES" and 215.
struct ResetCase {
  int simulatedType;
  int typeIndex;
  int resetTypeIndex;
  const char* command;
  const char* waitActivate;  // "" for Reset
  const char* size;
  const char* remembered;
};

TEST_F(SessionTest, ResetSendsTheCommandOfTheDispenserGeneration) {
  const ResetCase cases[] = {
      {0, 0, 0, "Reset", "", "74", "0"},
      {1, 1, 1, "Reset", "", "74", "1"},
      {2, 2, 0, "ActivateSwUpdate", "NO", "214", "0"},
      {4, 4, 1, "ActivateSwUpdate", "YES", "215", "1"},
      // No dispenser type and no reset type selected: the first generation's command, the
      // reset type remembered as manual.
      {0, -1, -1, "Reset", "", "74", "1"},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.typeIndex) + ", reset type " +
                 std::to_string(c.resetTypeIndex));
    frontEnd_.Clear();
    // The dynamic password lets a session without a type selection connect.
    SimulatedDispenser sim(Simulator(c.simulatedType, {}, "dyn-77"));
    // The selected type may be -1 while the simulator plays type 0, so the two are passed
    // separately.
    OperatorControls controls = ControlsFor(sim, c.typeIndex);
    controls.resetTypeIndex = c.resetTypeIndex;
    controls.useDynamicPassword = true;
    controls.dynamicPassword = "dyn-77";
    frontEnd_.SetControls(controls);
    auto session = MakeSession(kEnglish);
    ConnectAndWait(*session);
    frontEnd_.Clear();
    frontEnd_.PressReset(*session);
    ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kReset, kWait), StepOutcome::kSucceeded);
    EXPECT_THAT(frontEnd_.Transcript(), ElementsAre("log: Reset command sent successfully",
                                                    "stage: 0->4", "step: reset succeeded"));
    EXPECT_EQ(Setting("resettype"), c.remembered);
    EXPECT_THAT(Leftovers(), IsEmpty());

    // This dispenser is new in each round, so the first command event is the one wanted and no
    // running count is needed.
    ASSERT_TRUE(sim.waitForEvent("command", kWait));
    const SimulatorEvent command = sim.eventsOfKind("command").back();
    EXPECT_EQ(command.field("name"), c.command);
    EXPECT_EQ(command.field("wait_activate"), c.waitActivate);
    EXPECT_EQ(sim.eventsOfKind("stored").back().field("size"), c.size);
  }
}

TEST_F(SessionTest, FailedUploadsSetTheStageAsTheTableSays) {
  SimulatedDispenser sim(Simulator(1));
  PlaceFirmware(sim);
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  // This activation must succeed: it brings the stage to 1, without which the later failure would
  // have no "stage: 1->0" to report.
  frontEnd_.PressActivate(*session);
  ASSERT_EQ(frontEnd_.WaitForStep(SessionStep::kActivate, kWait), StepOutcome::kSucceeded);
  session->Disconnect();
  // Waiting for idle before clearing keeps late reports of the disconnect out of the transcript
  // compared below.
  ASSERT_TRUE(session->WaitIdle(kWait));
  frontEnd_.Clear();

  frontEnd_.EditControls([](OperatorControls& c) {
    c.resetTypeIndex = 1;
    c.activationTypeIndex = 1;
  });
  // A failed reset leaves the stage; a failed activation ends what was awaited. Both remember
  // their setting all the same.
  frontEnd_.PressReset(*session);
  frontEnd_.PressActivate(*session);
  // Activate was pressed last, so once its step has ended the reset's lines are recorded too. Only
  // the arrival is asserted here; the outcome is checked through the transcript.
  ASSERT_TRUE(frontEnd_.WaitForStep(SessionStep::kActivate, kWait));
  EXPECT_THAT(
      frontEnd_.Transcript(),
      ElementsAre("box: Not connected to the dispenser！", "log: Failed to send reset command",
                  "step: reset failed", "box: Not connected to the dispenser！",
                  "log: Failed to send activate command", "stage: 1->0", "step: activate failed"));
  EXPECT_EQ(Setting("resettype"), "1");
  EXPECT_EQ(Setting("activatetype"), "1");
  EXPECT_THAT(Leftovers(), IsEmpty());
}

TEST_F(SessionTest, CommandFileThatCannotBeWrittenStopsBeforeAnything) {
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  // A directory of that name makes opening the file for writing fail on any platform, without
  // touching permissions. It is created after connecting, so only the button presses meet it.
  fs::create_directory(work_ / "RCMCommand.xml");  // in the way of the command file
  frontEnd_.Clear();

  frontEnd_.PressActivate(*session);
  frontEnd_.PressReset(*session);
  ASSERT_TRUE(frontEnd_.WaitForStep(SessionStep::kReset, kWait));
  EXPECT_THAT(frontEnd_.Transcript(),
              ElementsAre("box: 无法写入本地文件：RCMCommand.xml", "step: activate failed",
                          "box: 无法写入本地文件：RCMCommand.xml", "step: reset failed"));
  EXPECT_EQ(session->Stage(), UpgradeStage::kIdle);
  // Unlike after a failed upload, neither choice is saved: writing the command file comes before
  // the settings, the stage change and the upload.
  EXPECT_EQ(Setting("activatetype"), "<absent>");
  EXPECT_EQ(Setting("resettype"), "<absent>");
  EXPECT_TRUE(sim.eventsOfKind("stored").empty());
}

}  // namespace
}  // namespace ulvek::testing
