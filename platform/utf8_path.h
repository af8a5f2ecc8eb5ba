#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File names travel through the programs as UTF-8 text. A path made from a plain string takes
// its bytes in the system's narrow encoding, which on Windows is not UTF-8 (and the standard
// library there even reads them byte by byte): paths are made from, and spelled as, UTF-8
// explicitly.
namespace ulvek::platform {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace ulvek::platform
