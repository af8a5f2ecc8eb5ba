/*
 * Computes CRC-32 a byte at a time through a table built at compile time, and digests whole files
 * in blocks so that memory use does not grow with file size.
 */
#include "firmware/crc32.h"

#include <array>
#include <fstream>
#include <vector>

namespace ulvek {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) {
      // For i = 128, seven shifts bring the set bit down to 1 and the eighth step yields
      // 0xEDB88320.
      value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

constexpr std::size_t kReadBlock = 256 * 1024;

}  // namespace

void Crc32::Add(std::string_view bytes) {
  std::uint32_t state = state_;
  for (const char c : bytes) {
    state = kTable[(state ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (state >> 8);
  }
  state_ = state;
}

std::optional<FileDigest> DigestOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> block(kReadBlock);
  Crc32 crc;
  FileDigest digest;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    crc.Add(std::string_view(block.data(), static_cast<std::size_t>(got)));
    digest.size += static_cast<std::uint64_t>(got);
  }
  // The read that meets the end also sets the fail bit, so the end-of-file bit tells a complete
  // read from a broken one. An empty file passes with size 0 and CRC 0.
  if (in.bad() || !in.eof()) return std::nullopt;
  digest.crc32 = crc.Value();
  return digest;
}

}  // namespace ulvek
