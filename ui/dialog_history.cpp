/*
 * Connects the history store and its recorder to one replaceable line sink. Both report through
 * Show, which drops lines until a sink is set.
 */
#include "ui/dialog_history.h"

#include <utility>

#include "history/history_texts.h"
#include "platform/user_account.h"

namespace ulvek {

DialogHistory::DialogHistory(Language language)
    : language_(language),
      store_(history::kHistoryFileName,
             [this](const history::HistoryNotice& notice) {
               Show(history::texts::NoticeLine(language_, history::kHistoryFileName, notice));
             }),
      recorder_(store_,
                history::RecorderContext{
                    platform::SignedInUserName(), "dialog", ULVEK_VERSION_TEXT, {}, {}},
                language, [this](const std::string& line) { Show(line); }) {}

void DialogHistory::ShowLinesIn(std::function<void(const std::string&)> appendLog) {
  {
    std::lock_guard lock(mutex_);
    appendLog_ = std::move(appendLog);
  }
  // Called after the lock is released: a notice raised during this call goes through Show, which
  // takes the same non-recursive mutex.
  store_.Writable();
}

void DialogHistory::Show(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (appendLog_) appendLog_(line);
}

}  // namespace ulvek
