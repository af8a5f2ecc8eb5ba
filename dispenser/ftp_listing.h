#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "dispenser/ftp_connection.h"

namespace ulvek {

// One line of an MLSD reply ("type=dir;size=0; name"). Empty for a line it cannot read.
std::optional<FtpEntry> ParseMlsdLine(std::string_view line);

// One line of a LIST reply in the common Unix form ("drwxr-xr-x 2 user group 4096 Jan 1 12:00
// name") or the DOS form ("01-01-24  12:00PM  <DIR>  name"). Empty for a line it cannot read
// (totals, blank lines, anything unknown).
std::optional<FtpEntry> ParseListLine(std::string_view line);

// A whole reply, split at LF or CRLF; "." and ".." and unreadable lines are left out.
std::vector<FtpEntry> ParseMlsdListing(std::string_view text);
std::vector<FtpEntry> ParseListListing(std::string_view text);

}  // namespace ulvek
