/*
 * Breaks a time point into local calendar fields with localtime_s and formats them through a
 * 64-byte buffer.
 */
#include <ctime>

#include "dispenser/local_time.h"

namespace ulvek {

std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_s(&local, &seconds);
  char text[64] = {};
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace ulvek
