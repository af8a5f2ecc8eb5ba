#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "history/history_records.h"
#include "history/history_store.h"
#include "session/session_events.h"
#include "settings/language.h"

namespace ulvek::history {

// Who works with which front end; the same for every attempt of a session.
struct RecorderContext {
  std::string computerUser;  // the account signed in to the computer (never the tool's login)
  std::string frontEnd;      // "dialog" or "command-line"
  std::string programVersion;
  std::string station;        // station file name, when upgrading from one
  std::string dispenserName;  // the station's name for the dispenser
};

// Writes the history of one dispenser session as it goes, from what the session reports.
// Lives on the session's worker thread (BeginAttempt and EndAttempt come from the thread that
// drives the session, never while the session runs an operation for it).
//
// An attempt opens when a version is sent (the dialog), or when the command line starts its run;
// a connect before it joins it as its first step. A reset with no attempt open joins the latest
// attempt on the same dispenser whose upgrade succeeded and still waits for its reset, so the
// manual reset button and a later reset-only run complete the record they belong to.
class HistoryRecorder : public SessionEvents {
 public:
  using Note = std::function<void(const std::string& line)>;

  // `note` receives a line for the operator (an earlier attempt that never ended), in `language`.
  HistoryRecorder(HistoryStore& store, RecorderContext context, Language language, Note note);

  // Opens an attempt now, for a run that will connect to this dispenser.
  void BeginAttempt(const ConnectRequest& request);
  // The package a run will send, known before it connects: an attempt that never reaches the
  // send still names it (a dispenser that could not be reached).
  void PlannedPackage(const std::string& name, const std::filesystem::path& path);
  // Ends the open attempt from outside (a run stopped by its time limit: failed; interrupted:
  // left unfinished, with the reason). Does nothing without an open attempt.
  void EndAttempt(const std::string& result, const std::string& detail);
  std::optional<std::int64_t> attempt() const { return attempt_; }
  const std::string& result() const { return result_; }

  void Connecting(const ConnectRequest& request) override;
  void SendingVersion(const std::string& versionName) override;
  void PackageRead(const std::filesystem::path& packagePath, std::uint64_t size) override;
  void FirmwareUploaded(const std::filesystem::path& localPath, std::string_view remoteName,
                        bool stored) override;
  void CommandDelivered(const CommandDelivery& delivery) override;
  void ReplyRead(const ReplyReport& reply) override;
  void StepFinished(const StepReport& report) override;

 private:
  void Open();
  void JoinOrOpenForReset();
  // The connect that led to the attempt just opened or joined becomes its step.
  void AttachPendingConnect();
  void UpdateResult(SessionStep step, StepOutcome outcome);

  HistoryStore& store_;
  RecorderContext context_;
  Language language_;
  Note note_;

  // The dispenser of the last connect.
  std::string ip_;
  int port_ = 21;
  int type_ = 0;

  std::optional<std::int64_t> attempt_;
  std::set<std::int64_t> opened_;  // the attempts this recorder opened
  bool versionSent_ = false;       // the open attempt has its send-version step
  std::string result_ = kUnfinished;
  // Steps of the open attempt whose last outcome was not success, in the order they failed: the
  // attempt cannot have succeeded while one is left (a step tried again and done clears it).
  std::vector<std::string> failedSteps_;
  std::optional<StepRecord> pendingConnect_;  // a connect before any attempt opened
  std::string package_;
  StepRecord facts_;  // command and reply facts for the step about to finish
};

}  // namespace ulvek::history
