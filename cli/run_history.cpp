/*
 * Turns history notices into console warnings through a callback that holds `output` by reference,
 * so `output` must outlive it.
 */
#include "cli/run_history.h"

#include "history/history_texts.h"

namespace ulvek::cli {

history::HistoryStore::NoticeReport HistoryTroubleWarning(ConsoleOutput& output,
                                                          Language language) {
  return [&output, language](const history::HistoryNotice& notice) {
    output.Warning(history::texts::NoticeLine(language, history::kHistoryFileName, notice));
  };
}

}  // namespace ulvek::cli
