#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "history/history_store.h"
#include "session/dispenser_session.h"
#include "session/session_actions.h"
#include "session/session_events.h"
#include "session/settings_memory.h"

namespace ulvek::cli {

// What to do with one dispenser.
struct DispenserPlan {
  std::string label;  // "<ip>:<port>", the prefix of its output
  ConnectRequest connect;
  Activation activation;
  ResetMode resetMode = ResetMode::kAutomatic;
  // conn.ini, where the run remembers the choices its options set (`remember`) as the dialog
  // would; none when empty (a station run remembers nothing).
  std::optional<std::filesystem::path> settingsPath;
  RememberedKeys remember;
  std::string portText;  // the port as the options gave it, as conn.ini keeps it
  bool resetOnly = false;  // only the reset command and its reply
  std::string packageName;
  std::chrono::milliseconds pollPeriod{2000};
  // The service history, shared by the run's dispensers; none when null.
  history::HistoryStore* history = nullptr;
  std::string station;        // the station file's name, when the run reads one
  std::string dispenserName;  // the station's name for this dispenser
};

// When a run must stop: the overall deadline, or an interrupt from outside.
struct RunLimits {
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* interrupted = nullptr;
  const std::atomic<int>* interruptSignal = nullptr;  // which signal interrupted (SIGINT, SIGTERM)
};

struct DispenserOutcome {
  ExitCode code = ExitCode::kFailure;
  std::string text;  // the result line, in the run's language
};

// The command line's front end for one dispenser session: prints what the session reports, under
// the dispenser's label, and hands step outcomes to the thread that drives the upgrade.
class CommandLineFrontEnd : public SessionEvents {
 public:
  struct StepEvent {
    SessionStep step;
    StepOutcome outcome;
    std::string detail;
  };

  CommandLineFrontEnd(const DispenserPlan& plan, int language, ConsoleOutput& output);

  void AppendLog(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  void Connected(const ConnectRequest& request) override;
  void TransferFolderReached() override;
  void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                      std::uint64_t total) override;
  void StageChanged(UpgradeStage from, UpgradeStage to) override;
  void CommandDelivered(const CommandDelivery& delivery) override;
  void StepFinished(SessionStep step, StepOutcome outcome, const std::string& detail) override;
  void ReplyWaitUpdated(const ReplyWait& wait) override;

  // The run gives a connect command for its plan.
  void ConnectAsked(const DispenserPlan& plan);
  // The next step outcome; nothing when the limits end the wait first.
  std::optional<StepEvent> WaitStep(const RunLimits& limits);
  // What the run may do next, as far as the events so far tell (no operation of the run's own is
  // counted as running: the run waits for each step).
  AllowedActions Allowed() const;
  // What the monitor waited for last (not awaiting when nothing).
  ReplyWait LastWait() const;
  // The firmware file whose upload has begun and not been confirmed; empty when none.
  std::string UnfinishedUpload() const;

 private:
  std::string label_;
  ResetMode resetMode_;
  int language_;
  ConsoleOutput& output_;
  std::optional<SettingsMemory> memory_;  // conn.ini, when the plan remembers
  std::atomic<bool> activationOpen_{false};
  mutable std::mutex mutex_;
  std::condition_variable stepArrived_;
  std::deque<StepEvent> steps_;
  ReplyWait lastWait_;
  std::string unfinishedUpload_;
};

class RunHistory;

// Runs the whole flow for one dispenser on its own session and says how it ended. `options`
// carries the private local folder of this dispenser. Prints the dispenser's result line.
DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              ConsoleOutput& output, const RunLimits& limits);
// The same with its service history opened by the caller already (a station run opens its
// dispensers' attempts in the station file's order before any of them starts).
DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              ConsoleOutput& output, const RunLimits& limits, RunHistory& history);

}  // namespace ulvek::cli
