/*
 * Replaces a file by writing and flushing a temporary one in the same folder, then swapping it in
 * with ReplaceFileW for an existing target or MoveFileExW for a new one. A taken temporary name
 * leads to another attempt, up to eight in all; any other failure ends the call with false.
 */
#include <windows.h>

#include <algorithm>

#include "platform/settings_storage.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so the bytes go in chunks of at most 1 GiB: 2.5 GiB takes
    // chunks of 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    // A successful call that wrote nothing counts as a failure, or the loop would never end.
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string_view NewFileLineEnd() { return "\r\n"; }

// MoveFileExW gets no flag to replace, so if targetExists is false and the target is there after
// all, the call fails and the target stays as it was.
bool ReplaceFileContents(const fs::path& relativeOrAbsoluteTarget, std::string_view bytes,
                         bool targetExists) {
  // ReplaceFileW fails on relative names under Wine ("the directory name is invalid"), and the
  // settings file is usually named relative to the working folder.
  std::error_code error;
  const fs::path target = fs::absolute(relativeOrAbsoluteTarget, error);
  if (error) return false;
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path temporary = folder / TemporaryNameBeside(target);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    const bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
    // The handle was opened without sharing, so it must be closed before the file can be moved
    // into place.
    CloseHandle(file);
    // ReplaceFileW keeps the original's attributes and security descriptor.
    const bool replaced =
        written &&
        (targetExists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                      : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH));
    if (!replaced) DeleteFileW(temporary.c_str());
    return replaced;
  }
  return false;
}

}  // namespace ulvek::platform
