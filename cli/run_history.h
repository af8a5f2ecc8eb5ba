#pragma once

#include <memory>
#include <string>

#include "cli/console_output.h"
#include "cli/dispenser_run.h"
#include "history/history_recorder.h"

namespace ulvek::cli {

// How a run says that its service history cannot be written (or must wait for another program,
// and then can be written after all): a warning in `language` naming the history file and why;
// the run goes on.
history::HistoryStore::NoticeReport HistoryTroubleWarning(ConsoleOutput& output, int language);

// The service history of one dispenser's run: opens the attempt before the run connects (a reset
// on its own joins the upgrade it belongs to instead), and closes it with what the run alone
// knows (its time limit, an interrupt, a missing transfer folder). Without a store it records
// nothing.
class RunHistory {
 public:
  RunHistory(const DispenserPlan& plan, ConsoleOutput& output, int language);

  // What the session reports to; null without a store.
  SessionEvents* observer() { return recorder_.get(); }
  // After the session has ended.
  void Finished(const DispenserOutcome& outcome);

 private:
  std::unique_ptr<history::HistoryRecorder> recorder_;
};

}  // namespace ulvek::cli
