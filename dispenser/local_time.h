#pragma once

#include <chrono>
#include <string>

namespace ulvek {

// `when` in local time, formatted with strftime's `format` ("%H:%M:%S").
std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format);

}  // namespace ulvek
