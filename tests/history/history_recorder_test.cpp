// The recorder driven as the dialog's session drives it: connects, sends, commands, replies in
// the order the operations report them, with no run around them that opens attempts.
#include "history/history_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "history/file_digest.h"
#include "history/history_reader.h"
#include "settings/language.h"
#include "tests/support/scratch_folder.h"

namespace ulvek::testing {
namespace {

// A connect as the session reports it, from the dialog's texts.
ConnectRequest Request(const std::string& ip, const std::string& portText, int typeIndex) {
  return ConnectRequest{EndpointOf(ip, portText), FindDispenserType(typeIndex), {}};
}

// A command stored on the dispenser.
CommandDelivery Delivered(std::string_view name, const std::string& activateAt) {
  CommandDelivery delivery;
  delivery.commandName = name;
  delivery.delayed = !activateAt.empty();
  delivery.activateAt = activateAt;
  delivery.written = delivery.uploaded = delivery.completed = true;
  return delivery;
}

// A reply as the reply monitor reports it.
ReplyReport Reply(std::string acknowledge, std::string comment,
                  ReplyEncoding encoding = ReplyEncoding::kUndeclared) {
  ReplyReport reply;
  reply.acknowledge = std::move(acknowledge);
  reply.comment = std::move(comment);
  reply.encoding = encoding;
  return reply;
}

using history::HistoryRecorder;

class HistoryRecorderTest : public ::testing::Test {
 protected:
  HistoryRecorder MakeRecorder() {
    return HistoryRecorder(store_, {"tech", "dialog", "V9", {}, {}}, kEnglish,
                           [this](const std::string& line) { notes_.push_back(line); });
  }
  void Step(HistoryRecorder& recorder, SessionStep step,
            StepOutcome outcome = StepOutcome::kSucceeded) {
    recorder.StepFinished({step, outcome, "", {}});
  }
  std::vector<std::string> StepsOf(const history::AttemptRecord& attempt) {
    std::vector<std::string> names;
    for (const auto& step : attempt.steps) names.push_back(step.step + ":" + step.outcome);
    return names;
  }
  std::vector<history::AttemptRecord> Attempts() {
    const history::HistoryReading reading = history::ReadHistory(db_, {});
    EXPECT_EQ(reading.error, "");
    return reading.attempts;
  }
  // Sends a version through the recorder as the send-version operation reports it.
  void SendVersion(HistoryRecorder& recorder) {
    recorder.SendingVersion("fw.zip");
    recorder.PackageRead(package_, 5);
    recorder.FirmwareUploaded(firmware_, "fw.zip.gz", true);
    Step(recorder, SessionStep::kSendVersion);
  }

  ScratchFolder scratch_;
  std::filesystem::path db_ = scratch_ / "service-history.db";
  std::filesystem::path package_ = scratch_ / "fw.zip";
  std::filesystem::path firmware_ = scratch_ / "fw.zip.gz";
  history::HistoryStore store_{db_, nullptr};
  std::vector<std::string> notes_;

  void SetUp() override {
    std::ofstream(package_, std::ios::binary) << "hello";
    std::ofstream(firmware_, std::ios::binary) << "firmware bytes";
  }
};

TEST_F(HistoryRecorderTest, ADialogUpgradeOpensAtTheSendAndTheManualResetButtonCompletesIt) {
  {
    HistoryRecorder recorder = MakeRecorder();
    recorder.Connecting(Request("10.1.1.9", "2121", 3));
    Step(recorder, SessionStep::kConnect);
    Step(recorder, SessionStep::kSendVersion, StepOutcome::kFailed);  // no version selected
    EXPECT_TRUE(Attempts().empty()) << "a connect and a refused button are no upgrade";
    SendVersion(recorder);
    recorder.CommandDelivered(Delivered("SwUpdate", "2026/12/24 23:00:00"));
    Step(recorder, SessionStep::kActivate);
    recorder.ReplyRead(Reply("ACK", ""));
    Step(recorder, SessionStep::kActivationReply);
    recorder.ReplyRead(Reply("ACK", ""));
    Step(recorder, SessionStep::kUpgradeResult);
  }
  // The dialog closed; the next one resets by its button.
  HistoryRecorder later = MakeRecorder();
  later.Connecting(Request("10.1.1.9", "2121", 3));
  Step(later, SessionStep::kConnect);
  later.CommandDelivered(Delivered("ActivateSwUpdate", ""));
  Step(later, SessionStep::kReset);
  later.ReplyRead(Reply("NAK", "busy"));
  Step(later, SessionStep::kResetReply, StepOutcome::kRefused);

  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 1u);
  const history::AttemptRecord& a = attempts[0];
  EXPECT_EQ(a.Dispenser(), "10.1.1.9:2121");
  EXPECT_EQ(a.start.type, 3);
  EXPECT_EQ(a.start.frontEnd, "dialog");
  EXPECT_EQ(a.packageSha256, history::Sha256Hex("hello", 5));
  ASSERT_EQ(a.firmware.size(), 1u);
  EXPECT_EQ(a.firmware[0].sha256, history::Sha256Hex("firmware bytes", 14));
  EXPECT_EQ(StepsOf(a), (std::vector<std::string>{
                            "connect:succeeded", "send_version:succeeded", "activate:succeeded",
                            "activation_reply:succeeded", "upgrade_result:succeeded",
                            "connect:succeeded", "reset:succeeded", "reset_reply:refused"}));
  EXPECT_EQ(a.start.computerUser, "tech");
  EXPECT_EQ(a.steps[2].activateAt, "2026/12/24 23:00:00");
  EXPECT_EQ(a.steps[7].comment, "busy");
  EXPECT_EQ(a.result, "failed");
  EXPECT_EQ(a.resultDetail, "reset_reply");
}

TEST_F(HistoryRecorderTest, ASecondSendStartsANewAttemptAndAnotherDispenserEndsTheOpenOne) {
  HistoryRecorder recorder = MakeRecorder();
  recorder.Connecting(Request("10.1.1.9", "21", 2));
  Step(recorder, SessionStep::kConnect);
  SendVersion(recorder);
  Step(recorder, SessionStep::kActivate, StepOutcome::kFailed);
  SendVersion(recorder);  // the operator starts over
  recorder.Connecting(Request("10.1.1.10", "", 2));
  Step(recorder, SessionStep::kConnect, StepOutcome::kLoginRejected);
  Step(recorder, SessionStep::kActivate);  // a command with no send in this session

  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(
      StepsOf(attempts[0]),
      (std::vector<std::string>{"connect:succeeded", "send_version:succeeded", "activate:failed"}));
  EXPECT_EQ(attempts[0].result, "failed");
  EXPECT_EQ(StepsOf(attempts[1]), std::vector<std::string>{"send_version:succeeded"});
  EXPECT_EQ(attempts[1].result, "unfinished");
  EXPECT_EQ(attempts[2].Dispenser(), "10.1.1.10:21");
  EXPECT_EQ(StepsOf(attempts[2]),
            (std::vector<std::string>{"connect:login_rejected", "activate:succeeded"}));
  // Opening attempt 3 on another dispenser says nothing of attempt 2.
  EXPECT_TRUE(notes_.empty());
}

// The attempt's result is the run's verdict: a refused or unreadable reply makes it failed, also
// when the upgrade goes on to the reset; only the same step done again clears it.
TEST_F(HistoryRecorderTest, AStepThatFailedFailsTheAttemptUnlessItIsDoneAgain) {
  const std::string gbkComment = "\xB9\xCC\xBC\xFE\xB4\xED";  // "固件错" in the dispenser's GBK
  struct Case {
    const char* name;
    StepOutcome activationReply;
    bool activatedAgain;
    const char* result;
    const char* detail;
  };
  for (const Case& c : {
           Case{"refused, on to the reset", StepOutcome::kRefused, false, "failed",
                "activation_reply"},
           Case{"unreadable, on to the reset", StepOutcome::kUnreadable, false, "failed",
                "activation_reply"},
           Case{"refused, activated again", StepOutcome::kRefused, true, "succeeded", ""},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(db_);
    history::HistoryStore store(db_, nullptr);
    HistoryRecorder recorder(store, {"tech", "dialog", "V9", {}, {}}, kEnglish, nullptr);
    recorder.Connecting(Request("10.1.1.9", "21", 2));
    Step(recorder, SessionStep::kConnect);
    recorder.SendingVersion("fw.zip");
    Step(recorder, SessionStep::kSendVersion);
    Step(recorder, SessionStep::kActivate);
    recorder.ReplyRead(Reply("NAK", gbkComment, ReplyEncoding::kGbk));
    Step(recorder, SessionStep::kActivationReply, c.activationReply);
    if (c.activatedAgain) {
      Step(recorder, SessionStep::kActivate);
      recorder.ReplyRead(Reply("ACK", ""));
      Step(recorder, SessionStep::kActivationReply);
    }
    for (SessionStep step :
         {SessionStep::kUpgradeResult, SessionStep::kReset, SessionStep::kResetReply}) {
      Step(recorder, step);
    }
    const history::HistoryReading reading = history::ReadHistory(db_, {});
    ASSERT_EQ(reading.attempts.size(), 1u);
    EXPECT_EQ(reading.attempts[0].result, c.result);
    EXPECT_EQ(reading.attempts[0].resultDetail, c.detail);
    // The comment keeps the bytes as they came, with the encoding the reply declared.
    EXPECT_EQ(reading.attempts[0].steps[3].comment, gbkComment);
    EXPECT_EQ(reading.attempts[0].steps[3].commentEncoding, "GBK");
  }
}

// "An earlier upgrade never ended" is said once, of the attempt right before, and only of one that
// truly ended without an outcome: not again after a later upgrade, nor of this session's own send.
TEST_F(HistoryRecorderTest, AnUnfinishedAttemptIsToldOfOnceByTheNextAttempt) {
  const auto upgrade = [this](bool finish) {
    HistoryRecorder recorder = MakeRecorder();
    recorder.Connecting(Request("10.1.1.9", "21", 2));
    Step(recorder, SessionStep::kConnect);
    SendVersion(recorder);
    if (finish) {
      for (SessionStep step :
           {SessionStep::kActivate, SessionStep::kActivationReply, SessionStep::kUpgradeResult,
            SessionStep::kReset, SessionStep::kResetReply}) {
        Step(recorder, step);
      }
    }
  };
  upgrade(false);  // the program was closed after the send
  EXPECT_TRUE(notes_.empty());
  upgrade(true);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].find("An earlier upgrade of this dispenser (record 1, started "), 0u)
      << notes_[0];
  upgrade(true);
  EXPECT_EQ(notes_.size(), 1u) << "said again after a later upgrade succeeded";

  // One session sends twice: its own first send is no upgrade that never ended.
  notes_.clear();
  HistoryRecorder recorder = MakeRecorder();
  recorder.Connecting(Request("10.1.1.9", "21", 2));
  Step(recorder, SessionStep::kConnect);
  SendVersion(recorder);
  SendVersion(recorder);
  EXPECT_TRUE(notes_.empty()) << notes_[0];
}

}  // namespace
}  // namespace ulvek::testing
