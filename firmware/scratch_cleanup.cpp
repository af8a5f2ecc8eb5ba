#include <chrono>
#include <system_error>

#include "firmware/folder_tree.h"
#include "firmware/unpacker.h"
#include "platform/scratch_folders.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;

// A folder without a lock file may be one whose program is just about to make it (or one an
// older version left); only a folder nobody has touched for this long is taken for a leftover.
constexpr auto kUnmarkedLeftoverAge = std::chrono::hours(1);

bool UntouchedFor(const fs::path& folder, fs::file_time_type::duration age) {
  std::error_code error;
  const fs::file_time_type changed = fs::last_write_time(folder, error);
  return !error && fs::file_time_type::clock::now() - changed > age;
}

}  // namespace

std::size_t RemoveAbandonedScratchFolders() {
  std::size_t removed = 0;
  for (const fs::path& folder : PossibleScratchFolders()) {
    if (!platform::IsOwnPrivateFolder(folder)) continue;
    platform::FolderHold::Result result{};
    platform::FolderHold hold = platform::FolderHold::Take(folder, false, result);
    if (result == platform::FolderHold::Result::kTaken) {
      // Held while it is emptied, so that no other instance removes it at the same time; the lock
      // file itself goes once the hold is let go (Windows keeps an open file).
      DeleteFolderTree(folder);
      hold.Release();
      RemoveFolderTree(folder);
    } else if (result == platform::FolderHold::Result::kNoLock &&
               UntouchedFor(folder, kUnmarkedLeftoverAge)) {
      RemoveFolderTree(folder);
    } else {
      continue;
    }
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) ++removed;
  }
  return removed;
}

}  // namespace ulvek
