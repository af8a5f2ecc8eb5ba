#pragma once

#include <memory>

#include "history/history_recorder.h"
#include "session/session_events.h"
#include "settings/language.h"
#include "station/station_run.h"

namespace ulvek::station {

// The service history of one dispenser's run: opens the attempt before the run connects (a reset
// on its own joins the upgrade it belongs to instead), and closes it with what the run alone
// knows (its time limit, an interrupt, a missing transfer folder). Its own notes go to `notes`
// (AppendLog). Without a store it records nothing.
class RunHistory {
 public:
  RunHistory(const DispenserPlan& plan, SessionEvents& notes, Language language);

  // What the session reports to; null without a store.
  SessionEvents* observer() { return recorder_.get(); }
  // After the session has ended.
  void Finished(const DispenserOutcome& outcome);

 private:
  std::unique_ptr<history::HistoryRecorder> recorder_;
};

}  // namespace ulvek::station
