/*
 * Opens the file with plain fopen, passing the path's native bytes unchanged.
 */
#include "platform/open_file.h"

namespace ulvek::platform {

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace ulvek::platform
