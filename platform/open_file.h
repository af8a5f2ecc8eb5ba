#pragma once

#include <cstdio>
#include <filesystem>

namespace ulvek::platform {

// std::fopen for a path of any name: on Windows the wide name reaches every file, whatever the
// ANSI code page can spell. `mode` is fopen's ("rb", "wb", ...). Null when the file cannot be
// opened, with errno set.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

}  // namespace ulvek::platform
