#pragma once

#include <cstdio>
#include <vector>

#include "history/history_records.h"
#include "settings/language.h"

namespace ulvek::cli {

// The forms `ulvek-upgrade history` prints attempts in. Every text comes from the history file,
// which anyone with the folder can edit, so a field may hold any bytes.

// One JSON object per attempt and line, with the attempt's firmware files and steps inside.
void PrintAttemptsJson(std::FILE* out, const std::vector<history::AttemptRecord>& attempts);

// CSV as history::AttemptsCsv writes it (the station window exports the same).
void PrintAttemptsCsv(std::FILE* out, const std::vector<history::AttemptRecord>& attempts);

// A table for a terminal in `language`: a header line, then one line per attempt, the cells as
// PrintableText shows them, in columns.
void PrintAttemptsTable(std::FILE* out, const std::vector<history::AttemptRecord>& attempts,
                        Language language);

}  // namespace ulvek::cli
