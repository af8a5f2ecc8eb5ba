/*
 * Computes SHA-256 digests as lower-case hex, for bytes in memory or whole files. File digests go
 * through a process-wide map of shared futures: the first caller for a key reads the file with the
 * lock released, and later callers with that key wait on its future.
 */
#include "history/file_digest.h"

#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/crypto_primitives.h"

namespace ulvek::history {
namespace {

// High four bits first, so the byte 0xa5 becomes "a5" and the text is twice as long as the input.
std::string Hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

using CacheKey = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type>;

// The digest of each file version, computed once: a caller that asks while another computes it
// waits for that one (the sessions of a station run send the same firmware files at once).
std::mutex gCacheMutex;
// Guarded by gCacheMutex. A successful entry stays until the process ends; a file whose size or
// time changes gets a new key beside it.
std::map<CacheKey, std::shared_future<std::optional<std::string>>> gCache;

std::optional<std::string> ComputeSha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  platform::Sha256 sha;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last block usually comes short and sets the fail bit too, so the count, not the stream
    // state, tells what to hash.
    const std::streamsize got = in.gcount();
    if (got > 0 && !sha.Update(buffer.data(), static_cast<std::size_t>(got))) return std::nullopt;
  }
  // Reaching the end also ends the loop, so only the bad bit marks a read error.
  if (in.bad()) return std::nullopt;
  std::uint8_t digest[platform::Sha256::kDigestSize];
  if (!sha.Finish(digest)) return std::nullopt;
  return Hex(digest, platform::Sha256::kDigestSize);
}

}  // namespace

std::string Sha256Hex(const void* data, std::size_t size) {
  platform::Sha256 sha;
  std::uint8_t digest[platform::Sha256::kDigestSize];
  if (!sha.Update(data, size) || !sha.Finish(digest)) return {};
  return Hex(digest, platform::Sha256::kDigestSize);
}

std::optional<FileDigest> DigestFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  CacheKey key{std::filesystem::absolute(path, error).string(), size, modified};
  std::promise<std::optional<std::string>> computed;
  std::shared_future<std::optional<std::string>> sha;
  bool computesHere = false;
  {
    std::lock_guard lock(gCacheMutex);
    const auto found = gCache.find(key);
    if (found != gCache.end()) {
      sha = found->second;
    } else {
      sha = computed.get_future().share();
      gCache.emplace(key, sha);
      computesHere = true;
    }
  }
  if (computesHere) {
    std::optional<std::string> value = ComputeSha256(path);
    if (!value) {
      // Not kept: the next caller tries again.
      std::lock_guard lock(gCacheMutex);
      // Erased before the value is set: callers already waiting get the failure, and one that asks
      // again no longer finds this entry.
      gCache.erase(key);
    }
    computed.set_value(std::move(value));
  }
  if (!sha.get()) return std::nullopt;
  return FileDigest{size, *sha.get()};
}

}  // namespace ulvek::history
