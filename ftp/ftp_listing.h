#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ftp/ftp_connection.h"

namespace ulvek {

// One line of an MLSD reply ("type=dir;size=0; name"). Empty for a line it cannot read.
std::optional<FtpEntry> ParseMlsdLine(std::string_view line);

// One line of a LIST reply in the common Unix form ("drwxr-xr-x 2 user group 4096 Jan 1 12:00
// name") or the DOS form ("01-01-24  12:00PM  <DIR>  name"). Empty for a line it cannot read
// (totals, blank lines, anything unknown).
std::optional<FtpEntry> ParseListLine(std::string_view line);

// A whole reply, split at LF or CRLF; "." and ".." and unreadable lines are left out. At most
// `maxEntries` entries are read; `cut` (when given) tells whether readable lines were left over.
std::vector<FtpEntry> ParseMlsdListing(std::string_view text, std::size_t maxEntries = SIZE_MAX,
                                       bool* cut = nullptr);
std::vector<FtpEntry> ParseListListing(std::string_view text, std::size_t maxEntries = SIZE_MAX,
                                       bool* cut = nullptr);

// Follows a FEAT reply line by line as the control connection delivers it. Features are the lines
// that start with a blank between "211-" and "211 ".
class FeatureReplyReader {
 public:
  void ReadLine(std::string_view line);
  // A request ended: a reply cut short does not make later lines count as features.
  void EndRequest() { reading_ = false; }
  // Whether the server lists folders with MLSD (it names MLST or MLSD).
  bool offersMlsd() const { return offersMlsd_; }

 private:
  bool reading_ = false;
  bool offersMlsd_ = false;
};

}  // namespace ulvek
