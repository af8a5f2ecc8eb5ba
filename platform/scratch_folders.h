#pragma once

#include <filesystem>

// Scratch folders that say whether a running program still uses them. Each holds a lock file
// that its program keeps locked while it works there; the system lets go of the lock however the
// program ends (killed, crashed, power cut), so a later start can tell a leftover from a folder
// another instance is using.
namespace ulvek::platform {

// The lock file's name inside a scratch folder.
inline constexpr const char* kScratchLockName = ".ulvek-lock";

class FolderHold {
 public:
  enum class Result {
    kTaken,          // this object holds the folder now
    kHeldElsewhere,  // another program (or another hold in this one) holds it
    kNoLock,         // the folder has no lock file and none was to be made
    kFailed,         // the lock file could not be made or opened
  };

  FolderHold() = default;
  ~FolderHold();
  FolderHold(FolderHold&& other) noexcept;
  FolderHold& operator=(FolderHold&& other) noexcept;
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  // Takes the hold of `folder`, making its lock file where `makeLock` and it has none.
  static FolderHold Take(const std::filesystem::path& folder, bool makeLock, Result& result);

  bool held() const;
  // Lets the folder go (the lock file stays until the folder is removed).
  void Release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
};

// True when `folder` itself is a folder (not a link) that belongs to this user and that others
// cannot enter: what this tool makes its scratch folders as. On Windows a real folder in a place
// the user's own rights already guard.
bool IsOwnPrivateFolder(const std::filesystem::path& folder);

}  // namespace ulvek::platform
