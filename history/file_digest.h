#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ulvek::history {

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
};

// The size and SHA-256 of a file. Digests are remembered by path, size and modification time,
// so the one package or firmware file sent to many dispensers in a run is read once.
std::optional<FileDigest> DigestFile(const std::filesystem::path& path);

// SHA-256 of bytes in memory, lower-case hex.
std::string Sha256Hex(const void* data, std::size_t size);

}  // namespace ulvek::history
