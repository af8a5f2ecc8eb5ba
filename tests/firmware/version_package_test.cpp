#include "firmware/version_package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ulvek {
namespace {

TEST(VersionPackage, KeyIsTheLowByteOfLengthTimesFactor) {
  struct {
    std::uint64_t length;
    unsigned factor;
    std::uint8_t key;
  } const cases[] = {
      {0, 131, 0x00},
      {1, 131, 0x83},
      {2, 131, 0x06},            // 262 = 0x106
      {256, 131, 0x00},          // a multiple of 256 always gives 0
      {1000, 7, 0x58},           // 7000 = 0x1B58
      {20971519, 131, 0x7D},     // the largest accepted package: 0xA3BFFF7D
      {20971519, 1, 0xFF},       // 0x13FFFFF
      {0x1'0000'0001, 3, 0x03},  // lengths beyond 32 bits keep their low byte
      // The product wraps in 64 bits; only its low byte matters.
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<unsigned>::max(), 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " x " << c.factor);
    EXPECT_EQ(PackageKey(c.length, c.factor), c.key);
  }
}

TEST(VersionPackage, ScramblingTwiceRestoresEveryByte) {
  // Sizes around the block size and its multiples, so the tail after the blocks is covered too.
  for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 1000u, 4099u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::uint8_t key = PackageKey(size, 131);

    std::vector<std::uint8_t> bytes = plain;
    ScramblePackage(bytes, key);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(plain[i] ^ key)) << "byte " << i;
    }
    ScramblePackage(bytes, key);
    EXPECT_EQ(bytes, plain);
  }
}

TEST(VersionPackage, KeyZeroLeavesThePackageAsItIs) {
  std::vector<std::uint8_t> bytes = {0x50, 0x4B, 0x03, 0x04, 0xFF, 0x00};
  const std::vector<std::uint8_t> original = bytes;
  ScramblePackage(bytes, 0);
  EXPECT_EQ(bytes, original);
}

}  // namespace
}  // namespace ulvek
