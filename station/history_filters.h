#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/history_reader.h"

// The filters of a history listing as text, checked alike by every front end that takes them.
namespace ulvek::station {

// A real date in the form "yyyy-MM-dd", as the listing's --since and --until take it.
bool IsHistoryDate(const std::string& text);

// A dispenser as "IP" or "IP:PORT" into `filter` (a port given replaces the filter's port, none
// keeps it); false, with `filter` as it was, when the text names no dispenser.
bool SetDispenserFilter(const std::string& text, history::HistoryFilter& filter);

// A result as stored: "succeeded", "failed" or "unfinished".
bool IsHistoryResult(const std::string& text);

// A record number: a positive decimal number.
std::optional<std::int64_t> ParseRecordNumber(const std::string& text);

}  // namespace ulvek::station
