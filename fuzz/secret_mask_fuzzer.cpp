// Secret masking: a text from outside (a server's reply, a dispenser's comment) and up to three
// secrets, cut from the input at NUL bytes. No occurrence of a secret remains, whatever the
// secrets hold (overlaps, the mask's own character); text without a secret stays as it is.

#include <string>
#include <vector>

#include "ftp/secret_mask.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts =
      ulvek::fuzz::SplitInput(ulvek::fuzz::AsText(data, size), 4);
  const std::string_view text = parts[3];
  const std::vector<std::string> secrets(parts.begin(), parts.begin() + 3);

  const std::string masked = ulvek::MaskSecrets(text, secrets);
  bool any = false;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    FUZZ_REQUIRE(masked.find(secret) == std::string::npos, masked);
    any = any || text.find(secret) != std::string_view::npos;
  }
  if (!any) FUZZ_REQUIRE(masked == text, masked);
  // Masking what is masked changes nothing more.
  FUZZ_REQUIRE(ulvek::MaskSecrets(masked, secrets) == masked, masked);

  // An account name, as a whole word only: a text without it stays as it is.
  const std::string words = ulvek::MaskWholeWords(text, secrets[0]);
  if (secrets[0].empty() || text.find(secrets[0]) == std::string_view::npos) {
    FUZZ_REQUIRE(words == text, words);
  }
  return 0;
}
