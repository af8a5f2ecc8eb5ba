#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ftp/ftp_connection.h"
#include "fuzz/fuzz_support.h"

namespace ulvek::fuzz {

// What holds for every entry a listing parser returns.
inline void CheckEntry(const FtpEntry& entry, std::string_view input) {
  FUZZ_REQUIRE(!entry.name.empty(), input);
  FUZZ_REQUIRE(entry.name.find('\n') == std::string::npos, input);
  FUZZ_REQUIRE(entry.isHidden == entry.name.starts_with('.'), input);
}

// A listing read up to a number of entries is the first entries of the whole one, and says it was
// cut exactly when entries were left over.
template <typename Parse>
void CheckEntryLimit(std::string_view input, Parse parse) {
  const std::vector<FtpEntry> whole = parse(input, SIZE_MAX, nullptr);
  const size_t limit = input.empty() ? 0 : static_cast<unsigned char>(input.front()) % 8;
  bool cut = false;
  const std::vector<FtpEntry> part = parse(input, limit, &cut);
  FUZZ_REQUIRE(part.size() == std::min(limit, whole.size()), input);
  FUZZ_REQUIRE(cut == (whole.size() > limit), input);
  for (size_t i = 0; i < part.size(); ++i) {
    FUZZ_REQUIRE(part[i].name == whole[i].name && part[i].isFolder == whole[i].isFolder, input);
  }
}

}  // namespace ulvek::fuzz
