#include "ftp/reply_freshness.h"

#include <algorithm>
#include <utility>

namespace ulvek {
namespace {

// True when both are known and differ; an unknown fact can tell nothing.
template <typename T>
bool KnownAndDifferent(const std::optional<T>& a, const std::optional<T>& b) {
  return a && b && *a != *b;
}

bool BothKnown(const std::string& a, const std::string& b) { return !a.empty() && !b.empty(); }

bool TextsDiffer(const std::string& a, const std::string& b) { return BothKnown(a, b) && a != b; }

// Whether the facts seen now tell of a file other than the one noted. Each fact counts where both
// sides know it: the size, the server's exact time (MLSD, MDTM), and the date and time a LIST line
// shows. Where none of these can be compared, the LIST line as a whole.
bool Differ(const FtpFileFacts& noted, const FtpFileFacts& now) {
  if (KnownAndDifferent(noted.size, now.size) || TextsDiffer(noted.modified, now.modified) ||
      TextsDiffer(noted.listed, now.listed)) {
    return true;
  }
  const bool compared = (noted.size && now.size) || BothKnown(noted.modified, now.modified) ||
                        BothKnown(noted.listed, now.listed);
  return !compared && TextsDiffer(noted.listLine, now.listLine);
}

}  // namespace

void ReplyFreshness::Note(std::string folder, std::vector<Seen> replies) {
  active_ = true;
  folder_ = std::move(folder);
  replies_.clear();
  for (Seen& seen : replies) replies_.push_back({std::move(seen.name), std::move(seen.facts)});
}

void ReplyFreshness::SawListing(std::string_view folder, const std::vector<FtpEntry>& entries) {
  if (!active_ || folder != folder_) return;
  for (Noted& noted : replies_) {
    const bool listed = std::any_of(entries.begin(), entries.end(), [&noted](const FtpEntry& e) {
      return !e.isFolder && e.name == noted.name;
    });
    if (!listed) noted.absentSince = true;
  }
}

bool ReplyFreshness::IsFresh(std::string_view folder, std::string_view name,
                             const FtpFileFacts& facts) const {
  if (!active_) return true;
  if (folder != folder_) return false;
  const Noted* noted = Find(name);
  if (noted == nullptr || noted->absentSince || !noted->facts) return true;
  return Differ(*noted->facts, facts);
}

const ReplyFreshness::Noted* ReplyFreshness::Find(std::string_view name) const {
  const auto found = std::find_if(replies_.begin(), replies_.end(),
                                  [name](const Noted& noted) { return noted.name == name; });
  return found == replies_.end() ? nullptr : &*found;
}

}  // namespace ulvek
