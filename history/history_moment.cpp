/*
 * Turns a point in time into two texts: local time followed by its UTC offset, and UTC with a
 * trailing Z.
 */
#include <chrono>
#include <cstdio>
#include <ctime>

#include "history/history_records.h"
#include "platform/local_time.h"

namespace ulvek::history {

Moment Now() { return MomentAt(std::chrono::system_clock::now()); }

Moment MomentAt(std::chrono::system_clock::time_point at) {
  const std::time_t now = std::chrono::system_clock::to_time_t(at);
  std::tm local = platform::LocalCalendarTime(now);
  const std::tm utc = platform::UtcCalendarTime(now);
  // The offset from the two broken-down times, so that it needs no platform's tm_gmtoff.
  std::tm utcAsLocal = utc;
  // mktime reads both times as local, so they need the same daylight flag or the difference could
  // be off by the daylight shift. Local 14:00 against UTC 12:00 gives 7200 seconds.
  utcAsLocal.tm_isdst = local.tm_isdst;
  const long offsetSeconds =
      static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utcAsLocal)));
  // The sign is printed separately: -12600 seconds gives 210 minutes, written as -03:30.
  const int offsetMinutes =
      static_cast<int>((offsetSeconds >= 0 ? offsetSeconds : -offsetSeconds) / 60) % (24 * 60);
  char localText[40] = {};
  char utcText[32] = {};
  std::strftime(localText, sizeof localText, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(utcText, sizeof utcText, "%Y-%m-%dT%H:%M:%SZ", &utc);
  char offset[16] = {};
  std::snprintf(offset, sizeof offset, " %c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                offsetMinutes / 60, offsetMinutes % 60);
  return {std::string(localText) + offset, utcText};
}

}  // namespace ulvek::history
