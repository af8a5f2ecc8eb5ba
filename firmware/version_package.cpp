#include "firmware/version_package.h"

#include <cstddef>

namespace ulvek {

std::uint8_t PackageKey(std::uint64_t packageLength, unsigned packageFactor) {
  // Unsigned arithmetic wraps, and only the low byte counts, so the product never overflows into
  // a wrong key however large the length.
  return static_cast<std::uint8_t>((packageLength * std::uint64_t{packageFactor}) & 0xFFu);
}

void ScramblePackage(std::vector<std::uint8_t>& bytes, std::uint8_t key) {
  // Blocks of a fixed size give the compiler a loop it vectorises even at -O2; the tail is
  // handled byte by byte.
  constexpr std::size_t kBlock = 64;
  std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t offset = 0;
  for (; offset + kBlock <= size; offset += kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) data[offset + i] ^= key;
  }
  for (; offset < size; ++offset) data[offset] ^= key;
}

}  // namespace ulvek
