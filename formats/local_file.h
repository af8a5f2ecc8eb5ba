#pragma once

#include <filesystem>
#include <string>

namespace ulvek {

// Reads a small local text file whole, in chunks of 500 bytes; each chunk contributes only what
// stands before its first NUL byte. False (and `text` empty) when the file cannot be opened.
bool ReadLocalFile(const std::filesystem::path& path, std::string& text);

}  // namespace ulvek
