#pragma once

#include <string>
#include <vector>

#include "history/history_records.h"

namespace ulvek::history {

// Attempts as CSV (RFC 4180, CRLF line ends): a header line, then one line per attempt. A cell
// that starts with =, +, -, @, a tab or a CR gets a leading apostrophe, so that a spreadsheet shows
// it as text and never runs it as a formula. Every text comes from the history file, which anyone
// with the folder can edit, so a field may hold any bytes (a NUL among them).
std::string AttemptsCsv(const std::vector<AttemptRecord>& attempts);

}  // namespace ulvek::history
