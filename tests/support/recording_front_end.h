#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "session/dispenser_session.h"
#include "session/session_events.h"
#include "session/settings_memory.h"

namespace ulvek {

// Readable names in test failure messages.
void PrintTo(SessionStep step, std::ostream* out);
void PrintTo(StepOutcome outcome, std::ostream* out);

}  // namespace ulvek

namespace ulvek::testing {

// The operator's settings as the dialog's controls hold them. An index of -1 means the list has no
// selection.
struct OperatorControls {
  std::string ipText;               // dispenser IP address, dotted IPv4 text
  std::string portText;             // port text as typed
  int typeIndex = 0;                // dispenser type 0..4
  bool useDynamicPassword = false;  // the dynamic-password check box
  std::string dynamicPassword;      // the dynamic password as typed (never logged)
  int activationTypeIndex = 0;      // 0 immediate, 1 delayed
  std::string activationTimeText;   // "yyyy/MM/dd HH:mm:ss"
  int resetTypeIndex = 0;           // 0 automatic, 1 manual
};

// What the dialog's buttons give a session for these controls.
ConnectRequest ConnectRequestOf(const OperatorControls& controls);

// One call a session made on its front end.
struct FrontEndCall {
  enum class Kind {
    kLog,              // text
    kMessage,          // text; flag: a notice, which never holds the session
    kActivateEnabled,  // the dispenser takes the activate command (connect or transfer folder)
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

// A front end for tests that plays the dialog: holds controls a test chooses and presses the
// buttons with them (remembering the choices in conn.ini as the dialog does, when given one),
// closes every message at once, and records every call in order. A test waits for what it
// expects with a bound.
class RecordingFrontEnd : public SessionEvents {
 public:
  RecordingFrontEnd() = default;
  explicit RecordingFrontEnd(OperatorControls controls) : controls_(std::move(controls)) {}

  // The session the buttons act on; it hears the standing choices (type, reset mode) from now on,
  // until Forget.
  void Operate(DispenserSession& session);
  void Forget(const DispenserSession& session);
  // Remember the operator's choices in this conn.ini as the dialog does.
  void RememberSettingsIn(const std::filesystem::path& settingsPath);

  void SetControls(const OperatorControls& controls);
  OperatorControls Controls() const;
  // Changes some controls under the lock, e.g. [](OperatorControls& c) { c.resetTypeIndex = 1; }.
  void EditControls(const std::function<void(OperatorControls&)>& edit);

  // The connect, activate and reset buttons, on `session` with the controls as they are.
  void PressConnect(DispenserSession& session);
  void PressActivate(DispenserSession& session);
  void PressReset(DispenserSession& session);
  // Makes ShowMessage wait until ReleaseMessages (or at most `holdLimit`), as an operator who has
  // not yet closed the box.
  void HoldMessages(std::chrono::milliseconds holdLimit = std::chrono::seconds(10));
  void ReleaseMessages();

  // SessionEvents
  void AppendLog(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  // Recorded as a message; returns at once, as the dialog's notice does (held or not).
  void ShowNotice(const std::string& text) override;
  void Connected(const ConnectRequest& request) override;
  void TransferFolderReached() override;
  void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                      std::uint64_t total) override;
  void StageChanged(UpgradeStage from, UpgradeStage to) override;
  void CommandDelivered(const CommandDelivery& delivery) override;
  void BusyChanged(bool busy) override;
  void StepFinished(const StepReport& report) override;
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
  void TellChoices();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  OperatorControls controls_;
  DispenserSession* session_ = nullptr;
  std::unique_ptr<SettingsMemory> memory_;
  std::vector<FrontEndCall> calls_;
  bool holdMessages_ = false;
  std::chrono::milliseconds holdLimit_{0};
};

// Deletes a session after its recording front end has let go of it.
struct ForgetAndDelete {
  RecordingFrontEnd* frontEnd = nullptr;
  void operator()(DispenserSession* session) const {
    if (frontEnd != nullptr) frontEnd->Forget(*session);
    delete session;
  }
};
// A session that a recording front end operates.
using OperatedSession = std::unique_ptr<DispenserSession, ForgetAndDelete>;

}  // namespace ulvek::testing
