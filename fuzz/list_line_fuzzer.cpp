// LIST listings in the Unix and the DOS form: any reply text, and lines built around a name taken
// from the input.

#include <string>

#include "ftp/ftp_listing.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/listing_checks.h"

namespace {

void ExpectName(const std::string& line, std::string_view name, bool folder) {
  const auto entry = ulvek::ParseListLine(line);
  FUZZ_REQUIRE(entry.has_value(), line);
  FUZZ_REQUIRE(entry->name == name, line);
  FUZZ_REQUIRE(entry->isFolder == folder, line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  for (const ulvek::FtpEntry& entry : ulvek::ParseListListing(input)) {
    ulvek::fuzz::CheckEntry(entry, input);
    FUZZ_REQUIRE(entry.name != "." && entry.name != "..", input);
  }
  ulvek::fuzz::CheckEntryLimit(input, [](std::string_view text, size_t limit, bool* cut) {
    return ulvek::ParseListListing(text, limit, cut);
  });
  // The line parser is given one line at a time, its line end at most.
  const size_t lineEnd = input.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd + 1 == input.size()) {
    if (auto entry = ulvek::ParseListLine(input)) ulvek::fuzz::CheckEntry(*entry, input);
  }

  // A name without line breaks comes back whole from both forms; the DOS form cannot tell
  // leading blanks from the column gap, so those names are left out there.
  if (input.empty() || input.find_first_of("\r\n") != std::string_view::npos) return 0;
  const std::string name(input);
  ExpectName("-rw-r--r--    1 ftp      ftp          1234 Mar 05 09:41 " + name + "\r", name, false);
  ExpectName("drwxr-xr-x 2 owner group 4096 Dec 31  2023 " + name, name, true);
  // A link's name ends where " -> " first appears.
  if ((name + " -> ").find(" -> ") == name.size()) {
    ExpectName("lrwxrwxrwx 1 owner 4096 Jan  1 12:00 " + name + " -> /elsewhere", name, false);
  }
  if (name.front() != ' ' && name.front() != '\t') {
    ExpectName("01-02-24  03:04PM       <DIR>          " + name, name, true);
    ExpectName("01/02/2024  15:04            1,234 " + name, name, false);
  }
  return 0;
}
