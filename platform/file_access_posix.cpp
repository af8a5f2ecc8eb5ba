/*
 * Reads and narrows POSIX permission bits: the check follows a link to its target, while the
 * change accepts only a path that is itself a regular file.
 */
#include <sys/stat.h>

#include "platform/file_access.h"

namespace ulvek::platform {

std::optional<bool> ReadableByOthers(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool KeepToOwner(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
  // Only the owner's bits survive: 0644 becomes 0600.
  return ::chmod(path.c_str(), info.st_mode & S_IRWXU) == 0;
}

}  // namespace ulvek::platform
