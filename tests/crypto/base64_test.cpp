#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvek {
namespace {

std::string Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(Base64Test, StandardVectorsBothWays) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(std::string(bytes));
    EXPECT_EQ(Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes);
  }
}

TEST(Base64Test, UsesTheUpperTwoCharactersOfTheAlphabet) {
  EXPECT_EQ(Encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(Base64Decode("+/+/"), "\xfb\xff\xbf");
}

TEST(Base64Test, DecodingStopsAtTheFirstForeignCharacter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zm9v=Zm9v", "foo"},   // "=" ends decoding even with whole groups after it
      {"Zg==Zm9v", "f"},      // only the part before the first "=" counts
      {"Zm9v Zm9v", "foo"},   // blank
      {"Zm9v\nYmFy", "foo"},  // line break
      {"Zm9v\r\n", "foo"},   {"Zm9vYmFy-_", "foobar"},  // the URL-safe alphabet is not accepted
      {"*Zm9v", ""},         {"=", ""},
      {"Zm9vY", "foo"},    // a single leftover character gives no byte
      {"Zm9vYm", "foob"},  // two leftovers give one byte, three give two
      {"Zm9vYmE", "fooba"},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(Base64Decode(text), bytes);
  }
}

TEST(Base64Test, EveryByteValueRoundTripsZerosIncluded) {
  std::string bytes(3, '\0');
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  bytes += std::string(2, '\0');
  for (size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string part = bytes.substr(0, length);
    EXPECT_EQ(Base64Decode(Encode(part)), part) << "length " << length;
  }
  EXPECT_EQ(Base64Decode(Encode(bytes)), bytes);
  EXPECT_EQ(Encode(std::string(1, '\0')), "AA==");
  EXPECT_EQ(Base64Decode("AAAA"), std::string(3, '\0'));
}

}  // namespace
}  // namespace ulvek
