// Base64: encoding then decoding gives the bytes back; decoding any text stops where the rules say.

#include <string>

#include "crypto/base64.h"
#include "fuzz/fuzz_support.h"

namespace {

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const std::string encoded = ulvek::Base64Encode(data, size);
  FUZZ_REQUIRE(encoded.size() == (size + 2) / 3 * 4, input);
  const size_t padding = encoded.size() - encoded.find_last_not_of('=') - 1;
  FUZZ_REQUIRE(size == 0 || padding == (3 - size % 3) % 3, encoded);
  for (size_t i = 0; i < encoded.size() - padding; ++i)
    FUZZ_REQUIRE(InAlphabet(encoded[i]), encoded);
  FUZZ_REQUIRE(ulvek::Base64Decode(encoded) == input, encoded);

  // Decoding the input as text: characters up to the first one outside the alphabet count, and
  // every full four give three bytes, a trailing k (2 or 3) give k - 1.
  size_t accepted = 0;
  while (accepted < input.size() && InAlphabet(input[accepted])) ++accepted;
  const std::string decoded = ulvek::Base64Decode(input);
  const size_t rest = accepted % 4;
  FUZZ_REQUIRE(decoded.size() == accepted / 4 * 3 + (rest > 1 ? rest - 1 : 0), input);
  // ... and encode back to the same characters wherever no bits were dropped.
  if (rest == 0)
    FUZZ_REQUIRE(ulvek::Base64Encode(reinterpret_cast<const uint8_t*>(decoded.data()),
                                     decoded.size()) == input.substr(0, accepted),
                 input);
  return 0;
}
