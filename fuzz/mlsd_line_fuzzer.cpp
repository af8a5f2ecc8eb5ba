// MLSD listings: any reply text, and lines built around a name taken from the input, with the
// file facts the tool reads (size, modification time).

#include <string>

#include "ftp/ftp_listing.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/listing_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  for (const ulvek::FtpEntry& entry : ulvek::ParseMlsdListing(input)) {
    ulvek::fuzz::CheckEntry(entry, input);
    FUZZ_REQUIRE(entry.name != "." && entry.name != "..", input);
  }
  ulvek::fuzz::CheckEntryLimit(input, [](std::string_view text, size_t limit, bool* cut) {
    return ulvek::ParseMlsdListing(text, limit, cut);
  });
  // The line parser is given one line at a time, its line end at most.
  const size_t lineEnd = input.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd + 1 == input.size()) {
    if (auto entry = ulvek::ParseMlsdLine(input)) ulvek::fuzz::CheckEntry(*entry, input);
  }

  // Any name without a line break comes back whole, blanks and semicolons included.
  const bool plainName = !input.empty() && input.find_first_of("\r\n") == std::string_view::npos;
  if (plainName) {
    for (const bool folder : {false, true}) {
      const std::string line = std::string(folder ? "type=dir" : "type=file") +
                               ";size=0;modify=20240101120000; " + std::string(input) + "\r\n";
      const auto entry = ulvek::ParseMlsdLine(line);
      FUZZ_REQUIRE(entry.has_value(), line);
      FUZZ_REQUIRE(entry->name == input, line);
      FUZZ_REQUIRE(entry->isFolder == folder, line);
      FUZZ_REQUIRE(entry->facts.size == 0u, line);
      FUZZ_REQUIRE(entry->facts.modified == "20240101120000", line);
    }
  }
  return 0;
}
