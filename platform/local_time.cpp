/*
 * Formats a time point by breaking it into local calendar fields for strftime.
 */
#include "platform/local_time.h"

namespace ulvek::platform {

std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format) {
  const std::tm local = LocalCalendarTime(std::chrono::system_clock::to_time_t(when));
  // The final null takes one place, leaving 63 characters.
  char text[64] = {};
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace ulvek::platform
