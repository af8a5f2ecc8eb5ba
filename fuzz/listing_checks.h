#pragma once

#include <string>

#include "dispenser/ftp_connection.h"
#include "fuzz/fuzz_support.h"

namespace ulvek::fuzz {

// What holds for every entry a listing parser returns.
inline void CheckEntry(const FtpEntry& entry, std::string_view input) {
  FUZZ_REQUIRE(!entry.name.empty(), input);
  FUZZ_REQUIRE(entry.name.find('\n') == std::string::npos, input);
  FUZZ_REQUIRE(entry.isHidden == entry.name.starts_with('.'), input);
}

}  // namespace ulvek::fuzz
