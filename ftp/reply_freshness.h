#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/ftp_connection.h"

namespace ulvek {

// Tells a reply the dispenser wrote to the latest command from one that was already there.
// The dispenser may leave the replies of an earlier upgrade in its transfer folder; taken for new
// ones, they would report an upgrade the dispenser never made. So when a command is uploaded,
// the session notes what the folder shows of each reply file that will answer it: absent, or
// present with the size and modification time the server gives (see FtpFileFacts). A listed reply
// then counts only once it differs from that note: it appeared, its time or size changed, or a
// listing since has shown the folder without it. Times are the server's own, so the local clock
// never matters.
class ReplyFreshness {
 public:
  struct Seen {
    std::string name;
    std::optional<FtpFileFacts> facts;  // empty: the folder did not hold the file
  };

  // Starts anew for a command uploaded into `folder`, with what the folder showed just before.
  void Note(std::string folder, std::vector<Seen> replies);
  // A fresh listing of `folder`: a noted reply it does not show has been absent since the note.
  void SawListing(std::string_view folder, const std::vector<FtpEntry>& entries);
  // Whether `name`, listed in `folder` with `facts`, was written after the note. Only the folder
  // the command went to holds its answers. Without a note every listed reply counts.
  bool IsFresh(std::string_view folder, std::string_view name, const FtpFileFacts& facts) const;

 private:
  struct Noted {
    std::string name;
    std::optional<FtpFileFacts> facts;
    bool absentSince = false;
  };
  const Noted* Find(std::string_view name) const;

  bool active_ = false;
  std::string folder_;
  std::vector<Noted> replies_;
};

}  // namespace ulvek
