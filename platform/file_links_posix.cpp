/*
 * Classifies a path with symlink_status, which does not follow a final link; on an error the type
 * it returns matches none of the tests.
 */
#include <system_error>

#include "platform/file_links.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

bool IsLink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

bool IsRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool IsPlainFile(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

fs::path LinkDestination(const fs::path& path) {
  std::error_code error;
  // weakly_canonical accepts a path whose last parts are missing, so a non-empty result need not
  // exist.
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? fs::path() : resolved;
}

}  // namespace ulvek::platform
