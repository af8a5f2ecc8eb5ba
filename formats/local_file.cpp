/*
 * Reads a file through C stdio into a string, closing it on each way out and leaving the string
 * empty on failure.
 */
#include "formats/local_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/open_file.h"

namespace ulvek {
namespace {

// The size shapes the result: in a file of 600 bytes with one NUL at offset 100, bytes 0-99 and
// 500-599 are kept.
constexpr std::size_t kChunkSize = 500;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadLocalFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;

  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(path, "rb"));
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
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file.get())) {
    text.clear();
    return false;
  }
  return true;
}

}  // namespace ulvek
