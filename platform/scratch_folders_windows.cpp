/*
 * Holds a scratch folder by keeping its lock file open without sharing, so whoever owns the handle
 * owns the hold. Take opens the file and turns a system error into a Result; a move hands the
 * handle on and leaves the source empty. A null handle_ means no hold, and INVALID_HANDLE_VALUE is
 * not stored there.
 */
#include <windows.h>

#include <utility>

#include "platform/file_links.h"
#include "platform/scratch_folders.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

FolderHold::~FolderHold() { Release(); }

FolderHold::FolderHold(FolderHold&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  // Without this test a move onto itself would close the handle and lose the hold.
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

FolderHold FolderHold::Take(const fs::path& folder, bool makeLock, Result& result) {
  FolderHold hold;
  const fs::path lock = folder / kScratchLockName;
  // Opened without sharing: while this handle is open nobody else can open the file, and the
  // system closes it when the program ends in any way.
  HANDLE file = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            makeLock ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      result = Result::kHeldElsewhere;
    } else if (!makeLock && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      result = Result::kNoLock;
    } else {
      result = Result::kFailed;
    }
    return hold;
  }
  hold.handle_ = file;
  result = Result::kTaken;
  return hold;
}

bool FolderHold::held() const { return handle_ != nullptr; }

void FolderHold::Release() {
  if (handle_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(handle_));
  // Cleared so that a second Release, such as the destructor's, does not close the handle again.
  handle_ = nullptr;
}

bool IsOwnPrivateFolder(const fs::path& folder) { return IsRealFolder(folder); }

}  // namespace ulvek::platform
