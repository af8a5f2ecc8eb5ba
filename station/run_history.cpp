/*
 * Wraps a recorder that exists only when the plan has a history store, and closes its attempt
 * according to how the run ended. The session reports to that recorder, so this object must
 * outlive the session.
 */
#include "station/run_history.h"

#include "platform/user_account.h"
#include "platform/utf8_path.h"

namespace ulvek::station {

RunHistory::RunHistory(const DispenserPlan& plan, SessionEvents& notes, Language language) {
  if (plan.history == nullptr) return;
  history::RecorderContext context;
  context.computerUser = platform::SignedInUserName();
  context.frontEnd = plan.frontEnd;
  context.programVersion = ULVEK_VERSION_TEXT;
  context.station = plan.station;
  context.dispenserName = plan.dispenserName;
  // The callback holds `notes` by reference, so `notes` must outlive the recorder.
  recorder_ = std::make_unique<history::HistoryRecorder>(
      *plan.history, std::move(context), language,
      [&notes](const std::string& line) { notes.AppendLog(line); });
  if (!plan.resetOnly) {
    recorder_->BeginAttempt(plan.connect);
    recorder_->PlannedPackage(
        plan.packageName, std::filesystem::path("download") / platform::Utf8Path(plan.packageName));
  }
}

void RunHistory::Finished(const DispenserOutcome& outcome) {
  if (!recorder_) return;
  switch (outcome.result) {
    case DispenserResult::kTimedOut:
      recorder_->EndAttempt(history::kFailed, history::kTimedOut);
      break;
    case DispenserResult::kInterrupted:
    case DispenserResult::kTerminated:
      // Stopped from outside: what the dispenser did with what it got is not known.
      recorder_->EndAttempt(history::kUnfinished, history::kInterrupted);
      break;
    case DispenserResult::kConnectFailed:
      // A failed connection and a transfer folder not found in time share this outcome; only an
      // attempt still unfinished gets the folder as its reason, so a result already recorded
      // stays.
      if (recorder_->result() == history::kUnfinished) {
        recorder_->EndAttempt(history::kFailed, history::kNoTransferFolder);
      }
      break;
    // Success, refusals and send failures keep whatever result the recorder already holds.
    default:
      break;
  }
}

}  // namespace ulvek::station
