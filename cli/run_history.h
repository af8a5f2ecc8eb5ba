#pragma once

#include "cli/console_output.h"
#include "history/history_store.h"
#include "settings/language.h"

namespace ulvek::cli {

// How a run says that its service history cannot be written (or must wait for another program,
// and then can be written after all): a warning in `language` naming the history file and why;
// the run goes on.
history::HistoryStore::NoticeReport HistoryTroubleWarning(ConsoleOutput& output, Language language);

}  // namespace ulvek::cli
