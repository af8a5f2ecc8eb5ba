#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ulvek {

// The CRC-32 of zip archives (ISO-HDLC: reflected polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF), fed piece by piece.
class Crc32 {
 public:
  void Add(std::string_view bytes);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

// The size and CRC-32 of a file's contents as read now.
struct FileDigest {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// Reads the whole file; empty when it cannot be opened or read to its end.
std::optional<FileDigest> DigestOfFile(const std::filesystem::path& path);

}  // namespace ulvek
