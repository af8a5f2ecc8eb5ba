/*
 * Opens the file with _wfopen, which wants a wide mode too; widening each character suffices for
 * ASCII modes.
 */
#include <string>

#include "platform/open_file.h"

namespace ulvek::platform {

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace ulvek::platform
