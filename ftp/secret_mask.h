#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvek {

// What stands in a text where a secret stood (three characters, whatever the secret's length).
inline constexpr std::string_view kSecretMask = "***";

// `text` with every occurrence of each secret hidden, overlapping and adjacent ones included: each
// stretch of text that any occurrence covers becomes one mask. No occurrence of a secret remains
// afterwards; the mask is made of a character none of the secrets holds ("*" unless a secret has
// one). Empty secrets hide nothing.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

// `text` with the whole-word occurrences of `name` (an account name) hidden: a server echoing the
// account is masked, while a short name does not mangle every word that happens to contain it.
std::string MaskWholeWords(std::string_view text, std::string_view name);

}  // namespace ulvek
