#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/session_steps.h"
#include "session/upgrade_stage.h"

namespace ulvek {

// The operator's settings as the dispenser operations read them, at the moment they read them.
// An index of -1 means the list has no selection.
struct SessionControls {
  std::string ipText;               // dispenser IP address, dotted IPv4 text
  std::string portText;             // port text as typed
  int typeIndex = 0;                // dispenser type 0..4
  bool useDynamicPassword = false;  // the dynamic-password check box
  std::string dynamicPassword;      // the dynamic password as typed (never logged)
  int activationTypeIndex = 0;      // 0 immediate, 1 delayed
  std::string activationTimeText;   // "yyyy/MM/dd HH:mm:ss"
  int resetTypeIndex = 0;           // 0 automatic, 1 manual
};

// What the reply monitor waits for, for a status display (never a log line).
struct ReplyWait {
  bool awaiting = false;
  SessionStep step = SessionStep::kActivationReply;  // which reply: activation, upgrade, reset
  std::string fileName;                              // "RCMData.xml" or "RCMEvent.xml"
  std::chrono::system_clock::time_point since;       // when the wait began
  // "Waiting for the upgrade result (RCMEvent.xml) since 10:02:03", in the session's language.
  std::string text;
  bool connectionLost = false;  // the last request to the dispenser failed for want of a link
};

// What a front end (the main dialog, the command line, a test) supplies to a dispenser session.
// The session calls these from its worker thread, in the order in which the operations report;
// a front end keeps that order when it hands the calls to its own thread.
class SessionFrontEnd {
 public:
  virtual ~SessionFrontEnd() = default;

  virtual SessionControls ReadControls() = 0;
  // One line of the operation log, without a line break.
  virtual void AppendLog(const std::string& line) = 0;
  // A modal message with one OK button; returns once the operator has closed it. A front end that
  // is shutting down returns at once.
  virtual void ShowMessage(const std::string& text) = 0;
  // The message with which an operation the operator asked for (connect, send version, a command
  // button) ends. Nothing waits on the operator's answer, so a front end may return while it is
  // still open and let the session go on: the reply monitor keeps polling behind it. A poll pass's
  // own messages come through ShowMessage and hold the session until they are closed.
  virtual void ShowNotice(const std::string& text) { ShowMessage(text); }
  virtual void SetConnectEnabled(bool enabled) = 0;
  // The activate-upgrade button; the operations only ever enable it.
  virtual void EnableActivateButton() = 0;
  // Upload progress of a version file: bytes sent of the total.
  virtual void ReportUploadProgress(std::string_view remoteName, std::uint64_t sent,
                                    std::uint64_t total) = 0;
  // The upgrade stage moved.
  virtual void UpgradeStageChanged(UpgradeStage from, UpgradeStage to) {
    (void)from;
    (void)to;
  }
  // After every poll pass while a reply is awaited, and once when none is any more.
  virtual void ReplyWaitUpdated(const ReplyWait& wait) { (void)wait; }
  // An operator operation (connect, send, command) started or ended; poll passes do not count.
  virtual void BusyChanged(bool busy) { (void)busy; }
  // A step ended, after its log lines and messages. `detail` is a short reason for diagnostics
  // (never a secret); for kRefused the reply's comment.
  virtual void StepFinished(SessionStep step, StepOutcome outcome, const std::string& detail) {
    (void)step;
    (void)outcome;
    (void)detail;
  }
};

}  // namespace ulvek
