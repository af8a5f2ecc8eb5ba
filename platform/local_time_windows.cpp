/*
 * Wraps localtime_s and gmtime_s, which here take the result first and the time second.
 */
#include "platform/local_time.h"

namespace ulvek::platform {

std::tm LocalCalendarTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

std::tm UtcCalendarTime(std::time_t when) {
  std::tm utc{};
  gmtime_s(&utc, &when);
  return utc;
}

}  // namespace ulvek::platform
