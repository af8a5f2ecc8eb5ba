#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "session/session_events.h"
#include "settings/language.h"

namespace ulvek {

// The dialog's service history: the database beside conn.ini and the recorder of the dialog's
// session. Its lines (the history cannot be written; an earlier upgrade never ended) go to the
// operation log.
class DialogHistory {
 public:
  explicit DialogHistory(Language language);

  SessionEvents* observer() { return &recorder_; }
  // Where the lines go from now on; says at once when the history cannot be written.
  void ShowLinesIn(std::function<void(const std::string&)> appendLog);

 private:
  void Show(const std::string& line);

  Language language_;
  std::mutex mutex_;
  std::function<void(const std::string&)> appendLog_;
  history::HistoryStore store_;
  history::HistoryRecorder recorder_;
};

}  // namespace ulvek
