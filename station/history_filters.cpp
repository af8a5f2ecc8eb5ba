/*
 * Turns the text of history filters into checked values, refusing a text unless the whole of it
 * parses.
 */
#include "station/history_filters.h"

#include <charconv>
#include <chrono>

#include "station/dispenser_fields.h"

namespace ulvek::station {

bool IsHistoryDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int year = 0, month = 0, day = 0;
  const char* p = text.data();
  // A parse that stops short of its field's end has met a non-digit: with "2024-1x-05" the month
  // stops after the 1.
  if (std::from_chars(p, p + 4, year).ptr != p + 4 ||
      std::from_chars(p + 5, p + 7, month).ptr != p + 7 ||
      std::from_chars(p + 8, p + 10, day).ptr != p + 10) {
    return false;
  }
  return std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(month),
                                     std::chrono::day(day)}
      .ok();
}

std::optional<std::int64_t> ParseRecordNumber(const std::string& text) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Empty text and numbers beyond 64 bits set `error`; "12a" leaves `end` at the a.
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

bool SetDispenserFilter(const std::string& text, history::HistoryFilter& filter) {
  const std::size_t colon = text.find(':');
  const std::string address = text.substr(0, colon);
  if (!IsDottedIpv4(address)) return false;
  std::optional<int> port;
  if (colon != std::string::npos) {
    // The port shares the record number's rule, so port 0 and an empty port after the colon are
    // both refused.
    const auto number = ParseRecordNumber(text.substr(colon + 1));
    if (!number || *number > 65535) return false;
    port = static_cast<int>(*number);
  }
  // Written only now, after both parts have passed, so a refusal leaves the filter untouched.
  filter.address = address;
  if (port) filter.port = port;
  return true;
}

bool IsHistoryResult(const std::string& text) {
  return text == history::kSucceeded || text == history::kFailed || text == history::kUnfinished;
}

}  // namespace ulvek::station
