/*
 * Checks the AES class against fixed vectors, against the system's cipher on random data, and
 * against itself by comparing ECB calls with block calls. Each test builds its own AES, gives it a
 * key with SetKey and lets it write into buffers the test owns, so no cipher state passes between
 * tests. Where a call must be refused, the output buffer is filled with a marker first and must
 * come back unchanged.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/crypto_primitives.h"
#include "tests/crypto/crypto_test_helpers.h"
#include "tests/crypto/system_cipher.h"

namespace ulvek {
namespace {

using testing::FromHex;
using testing::ToHex;
using Block = std::array<uint8_t, 16>;

// Key, plain and cipher are 32 hex digits each, which is 16 bytes. Plain and cipher must be lower
// case, because they are compared as text with what ToHex returns. Later tests pick entries 0 and
// 1 by index, and the key replacement test needs those two to have different keys.
struct KnownVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// The worked examples published with the standard and the first ECB example of the modes
// recommendation.
const KnownVector kKnownVectors[] = {
    {"standard appendix C.1", "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"standard appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"ECB-AES128 block 1", "2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a",
     "3ad77bb40d7a3660a89ecaf32466ef97"},
};

TEST(AesTest, KnownVectorsEncipherAndDecipher) {
  for (const KnownVector& vector : kKnownVectors) {
    SCOPED_TRACE(vector.name);
    const std::vector<uint8_t> key = FromHex(vector.key);
    const std::vector<uint8_t> plain = FromHex(vector.plain);
    const std::vector<uint8_t> cipher = FromHex(vector.cipher);
    AES aes;
    aes.SetKey(key.data());
    Block out{};
    aes.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(ToHex(out.data(), out.size()), vector.cipher);
    // Starts from the table's cipher text, not from the result above, so an error in enciphering
    // cannot cause or hide a failure here.
    aes.DecryptBlock(cipher.data(), out.data());
    EXPECT_EQ(ToHex(out.data(), out.size()), vector.plain);
  }
}

// Every entry of the derived tables takes part over enough random blocks; compare with the
// system's own implementation in both directions.
TEST(AesTest, AgreesWithSystemCipherOnRandomKeysAndBlocks) {
  for (int trial = 0; trial < 64; ++trial) {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16 * 32> plain{};
    ASSERT_TRUE(platform::FillRandomBytes(key.data(), key.size()));
    ASSERT_TRUE(platform::FillRandomBytes(plain.data(), plain.size()));
    // The last argument turns padding off, so 512 bytes in give 512 bytes out. With PKCS#7 padding
    // the result would be 528 bytes and the size check would fail.
    const std::vector<uint8_t> expected =
        testing::SystemAes128Ecb(key.data(), plain.data(), plain.size(), false);
    ASSERT_EQ(expected.size(), plain.size());

    AES aes;
    aes.SetKey(key.data());
    std::array<uint8_t, plain.size()> enciphered{};
    aes.EncryptEcb(plain.data(), enciphered.data(), plain.size());
    // The size check above keeps this comparison within `expected`. The key is random, so the
    // message prints it; it would be lost otherwise.
    ASSERT_TRUE(std::equal(enciphered.begin(), enciphered.end(), expected.begin()))
        << "key " << ToHex(key.data(), key.size());
    std::array<uint8_t, plain.size()> deciphered{};
    aes.DecryptEcb(enciphered.data(), deciphered.data(), enciphered.size());
    ASSERT_EQ(deciphered, plain) << "key " << ToHex(key.data(), key.size());
  }
}

TEST(AesTest, EcbIsBlockByBlockWithoutChaining) {
  const std::vector<uint8_t> key = FromHex(kKnownVectors[0].key);
  AES aes;
  aes.SetKey(key.data());

  std::array<uint8_t, 32> plain{};
  // Gives 3, 10, 17 and so on up to 220 without wrapping at 256, so all 32 bytes differ and a
  // swapped or repeated block would show.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
  std::array<uint8_t, 32> ecb{};
  std::array<uint8_t, 32> blocks{};
  aes.EncryptEcb(plain.data(), ecb.data(), ecb.size());
  aes.EncryptBlock(plain.data(), blocks.data());
  aes.EncryptBlock(plain.data() + 16, blocks.data() + 16);
  EXPECT_EQ(ecb, blocks);

  std::array<uint8_t, 32> back{};
  aes.DecryptEcb(ecb.data(), back.data(), back.size());
  aes.DecryptBlock(ecb.data(), blocks.data());
  aes.DecryptBlock(ecb.data() + 16, blocks.data() + 16);
  EXPECT_EQ(back, blocks);
  EXPECT_EQ(back, plain);

  std::array<uint8_t, 32> twice{};
  std::memcpy(twice.data() + 16, twice.data(), 16);
  aes.EncryptEcb(twice.data(), ecb.data(), ecb.size());
  // Equal plain blocks must give equal cipher blocks. A chaining mode such as CBC would mix the
  // first result into the second.
  EXPECT_EQ(0, std::memcmp(ecb.data(), ecb.data() + 16, 16));
}

TEST(AesTest, WrongLengthOrMissingKeyWritesNothing) {
  const std::vector<uint8_t> key = FromHex(kKnownVectors[0].key);
  struct Case {
    const char* name;
    bool withKey;
    size_t length;
  };
  // The case without a key has a valid length, so only the missing key can cause the refusal. The
  // other lengths are not positive multiples of 16; 40 = 2 * 16 + 8 shows that the two whole
  // blocks are not processed either.
  const Case cases[] = {
      {"no key", false, 32}, {"n = 0", true, 0},   {"n = 15", true, 15},
      {"n = 17", true, 17},  {"n = 40", true, 40},
  };
  std::array<uint8_t, 48> in{};
  in.fill(0x5a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AES aes;
    if (c.withKey) aes.SetKey(key.data());
    std::array<uint8_t, 48> out{};
    out.fill(0xee);
    const std::array<uint8_t, 48> before = out;
    aes.DecryptEcb(in.data(), out.data(), c.length);
    EXPECT_EQ(out, before);
    aes.EncryptEcb(in.data(), out.data(), c.length);
    EXPECT_EQ(out, before);
    // The block calls take no length, so a missing key is the only refusal to test on them.
    if (!c.withKey) {
      aes.EncryptBlock(in.data(), out.data());
      aes.DecryptBlock(in.data(), out.data());
      EXPECT_EQ(out, before);
    }
  }
}

TEST(AesTest, NullKeyLeavesCipherWithoutKey) {
  AES aes;
  aes.SetKey(nullptr);
  Block in{};
  Block out{};
  out.fill(0x11);
  aes.EncryptBlock(in.data(), out.data());
  aes.EncryptEcb(in.data(), out.data(), out.size());
  Block expected{};
  expected.fill(0x11);
  EXPECT_EQ(out, expected);
}

TEST(AesTest, OnlyTheFirstSixteenKeyBytesCount) {
  std::vector<uint8_t> longKey = FromHex(kKnownVectors[0].key);
  // SetKey gets a bare pointer and cannot see the length. The 24 added bytes would change the
  // result if they were read into the key.
  longKey.resize(40, 0xa7);
  AES aes;
  aes.SetKey(longKey.data());
  const std::vector<uint8_t> plain = FromHex(kKnownVectors[0].plain);
  Block out{};
  aes.EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(ToHex(out.data(), out.size()), kKnownVectors[0].cipher);
}

TEST(AesTest, SettingAnotherKeyReplacesTheFirst) {
  const std::vector<uint8_t> firstKey = FromHex(kKnownVectors[0].key);
  const std::vector<uint8_t> secondKey = FromHex(kKnownVectors[1].key);
  const std::vector<uint8_t> plain = FromHex(kKnownVectors[1].plain);
  AES aes;
  aes.SetKey(firstKey.data());
  aes.SetKey(secondKey.data());
  Block out{};
  aes.EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(ToHex(out.data(), out.size()), kKnownVectors[1].cipher);
  // Deciphering is checked as well, so that neither direction keeps anything of the first key.
  const std::vector<uint8_t> cipher = FromHex(kKnownVectors[1].cipher);
  aes.DecryptBlock(cipher.data(), out.data());
  EXPECT_EQ(ToHex(out.data(), out.size()), kKnownVectors[1].plain);
}

}  // namespace
}  // namespace ulvek
