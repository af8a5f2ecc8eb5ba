/*
 * Checks the text form of operator password hashes, "pbkdf2-sha256$iterations$salt$hash", from
 * making to verifying. HashOperatorPassword puts the count and a new salt into the text, so
 * VerifyOperatorPassword needs only the password and that text. IsOperatorPasswordHash judges the
 * form alone. Bad input is reported by an empty string or false, and the last test takes a valid
 * hash apart to build near misses.
 */
#include "crypto/password_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tests/crypto/crypto_test_helpers.h"

namespace ulvek {
namespace {

// Few iterations keep the tests quick; the scheme is the same at any count.
constexpr unsigned kQuickIterations = kMinPasswordHashIterations;

TEST(OperatorPasswordHashTest, HashVerifiesOnlyItsOwnPassword) {
  const std::string encoded = HashOperatorPassword("s3cret pass", kQuickIterations);
  ASSERT_TRUE(encoded.starts_with("pbkdf2-sha256$1000$")) << encoded;
  EXPECT_TRUE(IsOperatorPasswordHash(encoded));
  EXPECT_TRUE(VerifyOperatorPassword("s3cret pass", encoded));
  // Near misses: nothing at all, one blank more, one letter less, another case, and only the first
  // word.
  for (const char* wrong : {"", "s3cret pass ", "s3cret pas", "S3cret pass", "s3cret"}) {
    EXPECT_FALSE(VerifyOperatorPassword(wrong, encoded)) << wrong;
  }
}

TEST(OperatorPasswordHashTest, EachHashHasItsOwnSalt) {
  const std::string first = HashOperatorPassword("same", kQuickIterations);
  const std::string second = HashOperatorPassword("same", kQuickIterations);
  // Password and count are the same, so only the salt can make the two differ.
  EXPECT_NE(first, second);
  EXPECT_TRUE(VerifyOperatorPassword("same", first));
  EXPECT_TRUE(VerifyOperatorPassword("same", second));
}

TEST(OperatorPasswordHashTest, IterationCountsOutsideTheRangeAreRefused) {
  // Tries 0, one below the minimum, one above the maximum, and 4000000000, which exceeds a signed
  // 32-bit integer and would turn negative if it were converted to one.
  for (const unsigned iterations :
       {0u, kMinPasswordHashIterations - 1, kMaxPasswordHashIterations + 1, 4000000000u}) {
    EXPECT_EQ(HashOperatorPassword("pw", iterations), "") << iterations;
  }
}

TEST(OperatorPasswordHashTest, ExampleDeploymentHashMatchesItsDemoPassword) {
  const std::string encoded = testing::ExampleDeploymentValue("password_hash");
  const std::string password = testing::ExampleDeploymentValue("operator_password");
  ASSERT_FALSE(encoded.empty());
  ASSERT_FALSE(password.empty());
  EXPECT_TRUE(IsOperatorPasswordHash(encoded));
  EXPECT_TRUE(VerifyOperatorPassword(password, encoded));

  std::string upper = password;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Fails if the demo password has no lower-case letter, as the check for case below would then
  // prove nothing.
  ASSERT_NE(upper, password);
  EXPECT_FALSE(VerifyOperatorPassword(upper, encoded));
  EXPECT_FALSE(VerifyOperatorPassword(password + " ", encoded));
}

TEST(OperatorPasswordHashTest, MalformedEncodingsNeverMatch) {
  const std::string password = "pw";
  const std::string valid = HashOperatorPassword(password, kQuickIterations);
  ASSERT_TRUE(VerifyOperatorPassword(password, valid));
  // Fields of the valid hash, to build near misses from.
  const size_t first = valid.find('$');
  const size_t second = valid.find('$', first + 1);
  const size_t third = valid.find('$', second + 1);
  const std::string salt = valid.substr(second + 1, third - second - 1);
  const std::string hash = valid.substr(third + 1);
  const auto with = [&](const std::string& scheme, const std::string& iterations,
                        const std::string& saltText, const std::string& hashText) {
    return scheme + "$" + iterations + "$" + saltText + "$" + hashText;
  };
  const std::string scheme = "pbkdf2-sha256";
  // Shows that the parts were cut correctly. Otherwise the cases below could be refused for a
  // reason other than the one they name.
  ASSERT_EQ(with(scheme, "1000", salt, hash), valid);

  // The form is stricter than Base64Decode, which stops at the first foreign character: junk after
  // the padding, missing padding and a trailing line break would decode to the same bytes, yet are
  // refused. So are "+1000" and "01000", although they equal 1000 as numbers. The short salt of 20
  // characters gives 15 bytes, and the hash cut to 40 gives 30. The huge count does not fit in 64
  // bits.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"scheme only", scheme},
      {"missing hash field", with(scheme, "1000", salt, "").substr(0, third)},
      {"empty hash field", with(scheme, "1000", salt, "")},
      {"extra field", valid + "$" + hash},
      {"other scheme", with("pbkdf2-sha1", "1000", salt, hash)},
      {"scheme in capitals", with("PBKDF2-SHA256", "1000", salt, hash)},
      {"too few iterations", with(scheme, "999", salt, hash)},
      {"too many iterations", with(scheme, "10000001", salt, hash)},
      {"huge iteration count", with(scheme, "99999999999999999999", salt, hash)},
      {"signed iterations", with(scheme, "+1000", salt, hash)},
      {"leading zero", with(scheme, "01000", salt, hash)},
      {"iterations not a number", with(scheme, "1e3", salt, hash)},
      {"empty iterations", with(scheme, "", salt, hash)},
      {"short salt", with(scheme, "1000", "AAAAAAAAAAAAAAAAAAAA", hash)},
      {"long salt", with(scheme, "1000", salt.substr(0, 22) + "AAAA", hash)},
      {"salt with junk after padding", with(scheme, "1000", salt + "x", hash)},
      {"salt without padding", with(scheme, "1000", salt.substr(0, 22), hash)},
      {"short hash", with(scheme, "1000", salt, hash.substr(0, 40))},
      {"long hash", with(scheme, "1000", salt, hash.substr(0, 43) + "AAAA")},
      {"trailing line break", valid + "\n"},
      {"leading blank", " " + valid},
  };
  for (const auto& [name, encoded] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsOperatorPasswordHash(encoded)) << encoded;
    EXPECT_FALSE(VerifyOperatorPassword(password, encoded)) << encoded;
  }
}

}  // namespace
}  // namespace ulvek
