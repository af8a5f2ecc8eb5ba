/*
 * Wraps localtime_r and gmtime_r, which fill the caller's struct instead of shared static storage.
 */
#include "platform/local_time.h"

namespace ulvek::platform {

std::tm LocalCalendarTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::tm UtcCalendarTime(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  return utc;
}

}  // namespace ulvek::platform
