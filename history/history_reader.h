#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/history_records.h"

namespace ulvek::history {

// Which attempts to read. Empty fields do not filter.
struct HistoryFilter {
  std::string address;             // dotted IPv4
  std::optional<int> port;         // with the address
  std::string since;               // "yyyy-MM-dd", local date the attempt started, inclusive
  std::string until;               // "yyyy-MM-dd", inclusive
  std::string result;              // "succeeded", "failed", "unfinished"
  std::optional<std::int64_t> id;  // one attempt
};

struct HistoryReading {
  bool missing = false;                 // there is no history file yet
  std::string error;                    // empty when read
  std::vector<AttemptRecord> attempts;  // oldest first, with their firmware files and steps
};

// Reads the history without changing it (no login is needed to read, and reading never
// creates, migrates or locks out a writer).
HistoryReading ReadHistory(const std::filesystem::path& path, const HistoryFilter& filter);

// The attempts of the visit `id` belongs to: every attempt started the same local day at the same
// station (the same station file name), or, for an attempt without a station, the same day's
// attempts recorded under the same computer account.
HistoryReading ReadVisit(const std::filesystem::path& path, std::int64_t id);

}  // namespace ulvek::history
