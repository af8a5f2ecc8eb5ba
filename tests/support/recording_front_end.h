#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_front_end.h"

namespace ulvek {

// Readable names in test failure messages.
void PrintTo(SessionStep step, std::ostream* out);
void PrintTo(StepOutcome outcome, std::ostream* out);

}  // namespace ulvek

namespace ulvek::testing {

// One call a session made on its front end.
struct FrontEndCall {
  enum class Kind {
    kLog,              // text
    kMessage,          // text; flag: a notice, which never holds the session
    kConnectEnabled,   // flag
    kActivateEnabled,  //
    kProgress,         // text = remote name, sent, total
    kStage,            // from, to
    kBusy,             // flag
    kStep,             // step, outcome, text = detail
    kReplyWait,        // flag = awaiting, step = awaited reply, text = status, to = link lost
  };
  Kind kind = Kind::kLog;
  std::string text;
  bool flag = false;
  int from = 0;
  int to = 0;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
  SessionStep step = SessionStep::kConnect;
  StepOutcome outcome = StepOutcome::kSucceeded;
};

// A front end for tests: answers ReadControls with settings a test chooses, closes every message
// at once, and records every call in order. A test waits for what it expects with a bound.
class RecordingFrontEnd : public SessionFrontEnd {
 public:
  RecordingFrontEnd() = default;
  explicit RecordingFrontEnd(SessionControls controls) : controls_(std::move(controls)) {}

  void SetControls(const SessionControls& controls);
  // Changes some controls under the lock, e.g. [](SessionControls& c) { c.resetTypeIndex = 1; }.
  void EditControls(const std::function<void(SessionControls&)>& edit);
  // Makes ShowMessage wait until ReleaseMessages (or at most `holdLimit`), as an operator who has
  // not yet closed the box.
  void HoldMessages(std::chrono::milliseconds holdLimit = std::chrono::seconds(10));
  void ReleaseMessages();

  // SessionFrontEnd
  SessionControls ReadControls() override;
  void AppendLog(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  // Recorded as a message; returns at once, as the dialog's notice does (held or not).
  void ShowNotice(const std::string& text) override;
  void SetConnectEnabled(bool enabled) override;
  void EnableActivateButton() override;
  void ReportUploadProgress(std::string_view remoteName, std::uint64_t sent,
                            std::uint64_t total) override;
  void UpgradeStageChanged(UpgradeStage from, UpgradeStage to) override;
  void BusyChanged(bool busy) override;
  void StepFinished(SessionStep step, StepOutcome outcome, const std::string& detail) override;
  void ReplyWaitUpdated(const ReplyWait& wait) override;

  std::vector<FrontEndCall> Calls() const;
  std::vector<std::string> Logs() const;
  std::vector<std::string> Messages() const;
  // The waiting status texts reported, in order ("" for a report that nothing is awaited).
  std::vector<std::string> WaitTexts() const;
  // Log lines, messages, stage changes, activate-button enables and step ends, one text each, in
  // order: "log: ...", "box: ...", "stage: 1->2", "activate enabled", "step: connect succeeded".
  std::vector<std::string> Transcript() const;
  // Drops what has been recorded so far (the controls stay).
  void Clear();

  // Waits until `condition` holds for the calls recorded so far. False on timeout.
  bool WaitFor(const std::function<bool(const std::vector<FrontEndCall>&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `step` has finished `count` times in all; returns the last outcome then.
  std::optional<StepOutcome> WaitForStep(
      SessionStep step, std::chrono::milliseconds timeout = std::chrono::seconds(10),
      int count = 1);
  // Waits until the stage has changed to `to` (counting earlier changes too).
  bool WaitForStage(UpgradeStage to, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void Record(FrontEndCall call);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  SessionControls controls_;
  std::vector<FrontEndCall> calls_;
  bool holdMessages_ = false;
  std::chrono::milliseconds holdLimit_{0};
};

}  // namespace ulvek::testing
