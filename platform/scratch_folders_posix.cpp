#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/scratch_folders.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

FolderHold::~FolderHold() { Release(); }

FolderHold::FolderHold(FolderHold&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    Release();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FolderHold FolderHold::Take(const fs::path& folder, bool makeLock, Result& result) {
  FolderHold hold;
  const fs::path lock = folder / kScratchLockName;
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (makeLock ? O_CREAT : 0);
  const int descriptor = ::open(lock.c_str(), flags, S_IRUSR | S_IWUSR);
  if (descriptor < 0) {
    result = errno == ENOENT && !makeLock ? Result::kNoLock : Result::kFailed;
    return hold;
  }
  // A lock of the open file itself (flock), so that another open of it in this very process is
  // refused as well, and the lock goes with the last descriptor, also on a crash.
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    result = errno == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kFailed;
    ::close(descriptor);
    return hold;
  }
  hold.descriptor_ = descriptor;
  result = Result::kTaken;
  return hold;
}

bool FolderHold::held() const { return descriptor_ >= 0; }

void FolderHold::Release() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
}

bool IsOwnPrivateFolder(const fs::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace ulvek::platform
