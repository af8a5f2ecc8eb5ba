#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace ulvek::platform {

// `when` broken down in the local time zone, and in UTC (the thread-safe forms of localtime and
// gmtime).
std::tm LocalCalendarTime(std::time_t when);
std::tm UtcCalendarTime(std::time_t when);

// `when` in local time, formatted with strftime's `format` ("%H:%M:%S").
std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format);

}  // namespace ulvek::platform
