#include "dispenser/local_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ulvek {
namespace {

constexpr std::size_t kChunkSize = 500;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  // The wide name reaches every file, whatever the ANSI code page can spell.
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

bool ReadLocalFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;

  std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
  if (!file) return false;

  std::array<char, kChunkSize> chunk;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got == 0) break;
    // A chunk gives only what stands before its first NUL; the next chunk starts afresh.
    const void* nul = std::memchr(chunk.data(), '\0', got);
    const std::size_t usable =
        nul == nullptr ? got
                       : static_cast<std::size_t>(static_cast<const char*>(nul) - chunk.data());
    text.append(chunk.data(), usable);
  }
  if (std::ferror(file.get())) {
    text.clear();
    return false;
  }
  return true;
}

}  // namespace ulvek
