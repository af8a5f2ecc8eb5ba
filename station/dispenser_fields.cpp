/*
 * Checks typed numbers and times character by character before doing arithmetic on them, so that
 * signs, blanks and trailing text are refused rather than skipped or half read.
 */
#include "station/dispenser_fields.h"

#include <charconv>
#include <chrono>

#include "ftp/ftp_names.h"

namespace ulvek::station {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Needs digits at `at` and `at + 1` and checks neither; IsActivationTime calls it only after its
// shape check has passed.
int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::optional<long long> ParseDecimal(std::string_view text, long long minimum, long long maximum) {
  // Twelve digits always fit in a long long, so the conversion below cannot overflow; leading
  // zeros count towards the twelve.
  if (!AllDigits(text) || text.size() > 12) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

bool IsPortNumber(std::string_view text) { return ParseDecimal(text, 1, 65535).has_value(); }

std::string PortRefused(std::string_view text) {
  return "port must be a number from 1 to 65535, not \"" + std::string(text) + "\"";
}

// The connection's own rule, so that an address typed here and one read from conn.ini are read
// alike.
bool IsDottedIpv4(const std::string& text) { return ulvek::IsDottedIpv4(text); }

bool IsActivationTime(const std::string& text) {
  // yyyy/MM/dd HH:mm:ss
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape takes any digit, and any other character must match exactly: "2024-05-01
    // 08:00:00" fails at its first '-'.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  const int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(TwoDigits(text, 5)),
                                         std::chrono::day(TwoDigits(text, 8))};
  // The shape alone lets 2023/02/29 or 24:00:00 through; date.ok() knows month lengths and leap
  // years, and the limits end the day at 23:59:59.
  return year >= 1970 && date.ok() && TwoDigits(text, 11) < 24 && TwoDigits(text, 14) < 60 &&
         TwoDigits(text, 17) < 60;
}

}  // namespace ulvek::station
