// The stored dynamic password: any password is stored in the documented length and restored up to
// its first zero byte; any stored text deciphers without harm.

#include <string>

#include "crypto/base64.h"
#include "crypto/dynamic_password.h"
#include "fuzz/fuzz_support.h"

namespace {

// A key for the fuzzer only; real keys come from the deployment file.
constexpr std::string_view kKey = "fuzz-key-0123456";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const std::string stored = ulvek::EncryptDynamicPassword(kKey, input);
  const size_t enciphered = 16 * (size / 16 + 1);
  FUZZ_REQUIRE(stored.size() == (enciphered + 2) / 3 * 4, input);
  FUZZ_REQUIRE(ulvek::EncryptDynamicPassword(kKey, input) == stored, input);
  FUZZ_REQUIRE(ulvek::DecryptDynamicPassword(kKey, stored) == input.substr(0, input.find('\0')),
               input);

  // The input as a stored text, as a hand-edited conn.ini may hold it.
  const std::string restored = ulvek::DecryptDynamicPassword(kKey, input);
  FUZZ_REQUIRE(restored.find('\0') == std::string::npos, input);
  FUZZ_REQUIRE(restored.size() <= ulvek::Base64Decode(input).size(), input);
  return 0;
}
