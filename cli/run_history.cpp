#include "cli/run_history.h"

#include "history/history_texts.h"
#include "platform/user_account.h"
#include "platform/utf8_path.h"

namespace ulvek::cli {

history::HistoryStore::NoticeReport HistoryTroubleWarning(ConsoleOutput& output, int language) {
  return [&output, language](const history::HistoryNotice& notice) {
    output.Warning(history::texts::NoticeLine(language, history::kHistoryFileName, notice));
  };
}

RunHistory::RunHistory(const DispenserPlan& plan, ConsoleOutput& output, int language) {
  if (plan.history == nullptr) return;
  history::RecorderContext context;
  context.computerUser = platform::SignedInUserName();
  context.frontEnd = "command-line";
  context.programVersion = ULVEK_VERSION_TEXT;
  context.station = plan.station;
  context.dispenserName = plan.dispenserName;
  const std::string label = plan.label;
  recorder_ = std::make_unique<history::HistoryRecorder>(
      *plan.history, std::move(context), language,
      [&output, label](const std::string& line) { output.Log(label, line); });
  if (!plan.resetOnly) {
    recorder_->BeginAttempt(plan.connect);
    recorder_->PlannedPackage(
        plan.packageName, std::filesystem::path("download") / platform::Utf8Path(plan.packageName));
  }
}

void RunHistory::Finished(const DispenserOutcome& outcome) {
  if (!recorder_) return;
  switch (outcome.code) {
    case ExitCode::kTimedOut:
      recorder_->EndAttempt(history::kFailed, history::kTimedOut);
      break;
    case ExitCode::kInterrupted:
    case ExitCode::kTerminated:
      // Stopped from outside: what the dispenser did with what it got is not known.
      recorder_->EndAttempt(history::kUnfinished, history::kInterrupted);
      break;
    case ExitCode::kConnectFailed:
      if (recorder_->result() == history::kUnfinished) {
        recorder_->EndAttempt(history::kFailed, history::kNoTransferFolder);
      }
      break;
    default:
      break;
  }
}

}  // namespace ulvek::cli
