/*
 * Pins down the stored form of a dynamic password: PKCS#7 padding, AES-128-ECB under a 16-byte
 * key, then Base64 text. Some tests send passwords through EncryptDynamicPassword and back through
 * DecryptDynamicPassword, others compare with the system's cipher, and the last two build stored
 * text by hand. Reading is lenient: damaged text also gives a string, sometimes empty and
 * sometimes the decoded bytes, and the case tables fix which one.
 */
#include "crypto/dynamic_password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/base64.h"
#include "platform/crypto_primitives.h"
#include "tests/crypto/crypto_test_helpers.h"
#include "tests/crypto/system_cipher.h"

namespace ulvek {
namespace {

// Reads a stored value the way the settings file gives it back: at most 99 characters.
constexpr size_t kStoredReadLimit = 99;

// A missing entry gives an empty string, hence the check for 16 bytes in the first test.
std::string ExampleKey() { return testing::ExampleDeploymentValue("dynamic_password_key"); }

// A password of `length` bytes without zero bytes, different at every position.
std::string PasswordOfLength(size_t length) {
  // Stays within '!' (33) to '~' (126): position 1 gives 33 + 11 = 44, position 9 gives 33 + 99 %
  // 94 = 38. As 11 and 94 share no factor, no character repeats in the first 94 positions.
  std::string password;
  for (size_t i = 0; i < length; ++i) password += static_cast<char>('!' + (i * 11) % 94);
  return password;
}

// `key16` must hold at least 16 bytes, since only its pointer is passed on. Without `pad`, `plain`
// must be whole blocks.
std::vector<uint8_t> SystemEncrypt(const std::string& key16, std::string_view plain, bool pad) {
  return testing::SystemAes128Ecb(reinterpret_cast<const uint8_t*>(key16.data()),
                                  reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                  pad);
}

std::string RandomPrintableKey() {
  uint8_t random[16];
  EXPECT_TRUE(platform::FillRandomBytes(random, sizeof random));
  std::string key;
  // Maps each byte to 32..126, for example 200 to 32 + 200 % 95 = 42, so the key never holds a
  // zero byte.
  for (const uint8_t byte : random) key += static_cast<char>(' ' + byte % 95);
  return key;
}

TEST(DynamicPasswordTest, StoredLengthFollowsPasswordLength) {
  const std::string key = ExampleKey();
  ASSERT_EQ(key.size(), 16u) << "dynamic_password_key missing from deploy.example.ini";
  // Padding always adds 1 to 16 bytes, and Base64 turns each started group of 3 bytes into 4
  // characters. So 15 bytes become 16 and then 24 characters, while 16 become 32 and then 44. The
  // pairs sit on both sides of each block boundary.
  const std::pair<size_t, size_t> cases[] = {
      {0, 24}, {15, 24}, {16, 44}, {31, 44}, {32, 64}, {47, 64}, {48, 88}, {63, 88}, {64, 108},
  };
  for (const auto& [passwordLength, storedLength] : cases) {
    EXPECT_EQ(EncryptDynamicPassword(key, PasswordOfLength(passwordLength)).size(), storedLength)
        << "password of " << passwordLength << " bytes";
  }
}

TEST(DynamicPasswordTest, PasswordsUpToTheReadLimitRestoreExactly) {
  const std::string key = ExampleKey();
  std::vector<std::string> passwords;
  for (size_t length = 0; length <= 63; ++length) passwords.push_back(PasswordOfLength(length));
  passwords.emplace_back("动态密码 Ünïcode ☃");  // multi-byte text is kept as its bytes
  // Ends in bytes that look like padding themselves. Only the 12 bytes of value 12 added on top
  // may be removed.
  passwords.emplace_back("\x80\xff\x10\x10", 4);
  for (const std::string& password : passwords) {
    const std::string stored = EncryptDynamicPassword(key, password);
    ASSERT_LE(stored.size(), kStoredReadLimit);
    EXPECT_EQ(DecryptDynamicPassword(key, stored), password) << "stored " << stored;
  }
}

TEST(DynamicPasswordTest, SixtyFourBytesCutByTheReadLimitDoNotRestore) {
  const std::string key = ExampleKey();
  const std::string password = PasswordOfLength(64);
  const std::string stored = EncryptDynamicPassword(key, password);
  ASSERT_GT(stored.size(), kStoredReadLimit);
  EXPECT_EQ(DecryptDynamicPassword(key, stored), password);
  // The 99 characters left of 108 decode to 74 bytes, which is no whole number of blocks. The line
  // above shows that the uncut text restores, so the cut alone causes the loss.
  EXPECT_NE(DecryptDynamicPassword(key, stored.substr(0, kStoredReadLimit)), password);
}

TEST(DynamicPasswordTest, SamePasswordGivesSameTextAndKeyMatters) {
  const std::string key = ExampleKey();
  EXPECT_EQ(EncryptDynamicPassword(key, "abc123"), EncryptDynamicPassword(key, "abc123"));
  EXPECT_NE(EncryptDynamicPassword(key, "abc123"), EncryptDynamicPassword(key, "abc124"));
  const std::string otherKey = RandomPrintableKey();
  ASSERT_NE(otherKey, key);
  EXPECT_NE(EncryptDynamicPassword(otherKey, "abc123"), EncryptDynamicPassword(key, "abc123"));
}

// What is stored must be what any standard AES-128-ECB with PKCS#7 padding and Base64 gives, so
// values written by other builds stay readable.
TEST(DynamicPasswordTest, StoredTextEqualsStandardCipherWithPkcs7AndBase64) {
  std::vector<std::string> keys = {ExampleKey()};
  for (int i = 0; i < 4; ++i) keys.push_back(RandomPrintableKey());
  for (const std::string& key : keys) {
    for (size_t length = 0; length <= 70; ++length) {
      const std::string password = PasswordOfLength(length);
      const std::string expected = testing::SystemBase64(SystemEncrypt(key, password, true));
      ASSERT_EQ(EncryptDynamicPassword(key, password), expected)
          << "password of " << length << " bytes";
      // Deciphers the system's text, so reading is checked independently of our own enciphering.
      ASSERT_EQ(DecryptDynamicPassword(key, expected), password);
    }
  }
}

TEST(DynamicPasswordTest, KeyTextIsCutOrZeroFilledToSixteenBytes) {
  const std::string key = ExampleKey();
  EXPECT_EQ(EncryptDynamicPassword(key + "ignored tail", "pw"), EncryptDynamicPassword(key, "pw"));

  const std::string shortKey = key.substr(0, 5);
  const std::string zeroFilled = shortKey + std::string(11, '\0');
  const std::string stored = EncryptDynamicPassword(shortKey, "pw");
  EXPECT_EQ(stored, testing::SystemBase64(SystemEncrypt(zeroFilled, "pw", true)));
  EXPECT_EQ(DecryptDynamicPassword(shortKey, stored), "pw");
  EXPECT_EQ(DecryptDynamicPassword("", EncryptDynamicPassword("", "pw")), "pw");
}

// Stored values whose deciphered bytes were built by hand, to reach each branch of the padding
// check.
TEST(DynamicPasswordTest, DecipheredValuesFollowThePaddingRules) {
  const std::string key = ExampleKey();
  struct Case {
    const char* name;
    std::string deciphered;  // a multiple of 16 bytes
    std::string restored;
  };
  // The last byte n is read as signed. If it is zero, negative or larger than the data, nothing is
  // dropped; otherwise the last n bytes must all equal n, or the result is empty. What remains is
  // cut at its first zero byte. The limit is the data length and not 16: 32 bytes of value 32 are
  // all padding. Byte 144 reads as -112, so those 160 bytes stay whole.
  const Case cases[] = {
      {"last byte larger than the data: kept, cut at the first zero",
       std::string("abc\0def\0\0\0\0\0\0\0\0\x20", 16), "abc"},
      {"last byte zero: nothing dropped", std::string("hello\0\0\0\0\0\0\0\0\0\0\0", 16), "hello"},
      {"last byte negative: kept",
       std::string("secret\x01\x02\x03\x04\x05\x06\x07\x08\x09\x90", 16),
       std::string("secret\x01\x02\x03\x04\x05\x06\x07\x08\x09\x90", 16)},
      {"padding that fails the check: empty", std::string("abcdefghijklm\x02\x03\x03", 16), ""},
      {"valid padding, zero byte before it", std::string("ab\0cd", 5) + std::string(11, '\x0b'),
       "ab"},
      {"a whole block of padding after data", "0123456789abcdef" + std::string(16, '\x10'),
       "0123456789abcdef"},
      {"padding reaching back over the first block", std::string(32, '\x20'), ""},
      {"byte 144 on 160 bytes reads as negative: kept", std::string(160, '\x90'),
       std::string(160, '\x90')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.deciphered.size() % 16, 0u);
    // Enciphered without padding, so that the last byte of the case is also the last byte the
    // check sees.
    const std::string stored = testing::SystemBase64(SystemEncrypt(key, c.deciphered, false));
    EXPECT_EQ(DecryptDynamicPassword(key, stored), c.restored);
  }
}

TEST(DynamicPasswordTest, UndecipherableTextFollowsTheLenientRules) {
  const std::string key = ExampleKey();
  const auto encode = [](std::string_view bytes) {
    return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  // Bytes that do not fill whole blocks skip the cipher but still go through the padding check.
  // For "AQ" the last byte 'Q' is 81, more than the length 2, so both stay; "xy" followed by two
  // bytes of value 2 loses those two.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"=", ""},
      {"A", ""},                                     // decodes to no byte
      {"!" + EncryptDynamicPassword(key, "x"), ""},  // decoding stops at once
      {encode("hello"), "hello"},  // 5 bytes: not deciphered, 'o' exceeds the length
      {encode("AQ"), "AQ"},
      {"AQ==", ""},  // one byte 1: a valid padding of itself
      {encode(std::string("xy\x02\x02", 4)), "xy"},
      {encode(std::string("xy\x01\x02", 4)), ""},
      {EncryptDynamicPassword(key, "kept") + "\r\n", "kept"},  // trailing line end ignored
  };
  for (const auto& [stored, restored] : cases) {
    EXPECT_EQ(DecryptDynamicPassword(key, stored), restored) << "stored \"" << stored << "\"";
  }
}

}  // namespace
}  // namespace ulvek
