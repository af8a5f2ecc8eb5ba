#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/text_encoding.h"
#include "ftp/ftp_connection.h"
#include "session/session_inputs.h"
#include "session/session_steps.h"
#include "session/upgrade_stage.h"

namespace ulvek {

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

// The moment a fact happened, by this computer's clock.
using FactTime = std::chrono::system_clock::time_point;

// How a step ended.
struct StepReport {
  SessionStep step = SessionStep::kConnect;
  StepOutcome outcome = StepOutcome::kSucceeded;
  // A short reason for diagnostics (never a secret); for kRefused the reply's comment.
  std::string detail;
  // When the step's fact happened: the login answered, the firmware or the command stored, the
  // reply read. Never the moment a message about it was closed.
  FactTime at{};
};

// A reply file as the reply monitor read it (fetched and readable).
struct ReplyReport {
  SessionStep step = SessionStep::kActivationReply;  // the reply step it ends
  std::string fileName;                              // "RCMData.xml" or "RCMEvent.xml"
  FtpFileFacts facts;  // what the server told of the file when it was found
  // The bytes as they stand, and the encoding the reply declared for them.
  std::string acknowledge;
  std::string comment;
  ReplyEncoding encoding = ReplyEncoding::kUndeclared;
  FactTime readAt{};  // when it was read
};

// How a command file fared.
struct CommandDelivery {
  SessionStep step = SessionStep::kActivate;  // kActivate or kReset
  std::string_view commandName;               // "SwUpdate", "Reset", "ActivateSwUpdate"
  // The command waits: a delayed activation, or a reset the operator asked for by hand.
  bool delayed = false;
  std::string activateAt;  // the activation time of a delayed activation; empty otherwise
  bool written = false;    // the local command file was written
  bool uploaded = false;   // and stored on the dispenser
  bool completed = false;  // and no local file error stopped it
  FactTime storedAt{};     // when the dispenser's server confirmed it stored; unset otherwise
};

// What a dispenser session tells those who follow it: the operator's front end (the main dialog,
// the command line, a test) and a record keeper (the service history). The session calls these on
// its worker thread, in the order things happen; a listener that hands them to another thread
// keeps that order. The record keeper hears each one first. Passwords never reach a listener.
class SessionEvents {
 public:
  virtual ~SessionEvents() = default;

  // One line of the operation log, without a line break.
  virtual void AppendLog(const std::string& line) { (void)line; }
  // A modal message with one OK button; returns once the operator has closed it. A front end that
  // is shutting down returns at once.
  virtual void ShowMessage(const std::string& text) { (void)text; }
  // The message with which an operation the operator asked for (connect, send version, a command)
  // ends. Nothing waits on the operator's answer, so a front end may return while it is still
  // open and let the session go on: the reply monitor keeps polling behind it. A poll pass's own
  // messages come through ShowMessage and hold the session until they are closed.
  virtual void ShowNotice(const std::string& text) { ShowMessage(text); }
  // An operation the operator asked for (connect, send, command) started or ended; poll passes do
  // not count.
  virtual void BusyChanged(bool busy) { (void)busy; }

  // A connect attempt begins.
  virtual void Connecting(const ConnectRequest& request) { (void)request; }
  // It logged in: the dispenser is connected. Its type says whether it takes the activate
  // command at once (ConnectEnablesActivate).
  virtual void Connected(const ConnectRequest& request) { (void)request; }
  // The reply monitor is in the dispenser's transfer folder, where a second-generation dispenser
  // takes the activate command. Said on every entry.
  virtual void TransferFolderReached() {}

  // A version is to be sent, once one is selected and the session is connected. Then the
  // package file found at `packagePath`, `size` bytes long.
  virtual void SendingVersion(const std::string& versionName) { (void)versionName; }
  virtual void PackageRead(const std::filesystem::path& packagePath, std::uint64_t size) {
    (void)packagePath;
    (void)size;
  }
  // Upload progress of a version file: bytes sent of the total.
  virtual void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                              std::uint64_t total) {
    (void)remoteName;
    (void)sent;
    (void)total;
  }
  // A firmware file's upload ended, stored and verified or not; `localPath` still exists while
  // this runs.
  virtual void FirmwareUploaded(const std::filesystem::path& localPath, std::string_view remoteName,
                                bool stored) {
    (void)localPath;
    (void)remoteName;
    (void)stored;
  }
  // A command went out (or did not), right before its step ends.
  virtual void CommandDelivered(const CommandDelivery& delivery) { (void)delivery; }
  // A reply file was read: said as soon as it is read, before any log line or message about
  // what it said.
  virtual void ReplyRead(const ReplyReport& reply) { (void)reply; }
  // The upgrade stage moved.
  virtual void StageChanged(UpgradeStage from, UpgradeStage to) {
    (void)from;
    (void)to;
  }
  // After every poll pass while a reply is awaited, and once when none is any more.
  virtual void ReplyWaitUpdated(const ReplyWait& wait) { (void)wait; }
  // A step ended, after its log lines and messages; `report.at` says when its fact happened.
  virtual void StepFinished(const StepReport& report) { (void)report; }
};

}  // namespace ulvek
