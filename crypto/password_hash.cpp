/*
 * Turns an operator password into text that carries its own scheme, iteration count, salt and
 * hash, and checks a password against such text. Parse is the one gate for stored text, used by
 * the form check and by verification alike. Derive is the shared way to the key derivation, so
 * hashing and verifying apply the same limits.
 */
#include "crypto/password_hash.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>

#include "crypto/base64.h"
#include "platform/crypto_primitives.h"

namespace ulvek {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr char kSeparator = '$';
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// More digits than the largest accepted count can have; also keeps from_chars far from overflow.
constexpr size_t kMaxIterationDigits = 8;

using Salt = std::array<uint8_t, kSaltBytes>;
using Hash = std::array<uint8_t, kHashBytes>;

struct ParsedHash {
  unsigned iterations = 0;
  Salt salt{};
  Hash hash{};
};

bool IterationsAccepted(unsigned iterations) {
  return iterations >= kMinPasswordHashIterations && iterations <= kMaxPasswordHashIterations;
}

// Plain decimal digits without sign or leading zero, as HashOperatorPassword writes them.
std::optional<unsigned> ParseIterations(std::string_view text) {
  // Refusing a leading zero leaves one spelling per count: "01000" is turned away although its
  // value is in range.
  if (text.empty() || text.size() > kMaxIterationDigits || text.front() == '0') {
    return std::nullopt;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !IterationsAccepted(value)) {
    return std::nullopt;
  }
  return value;
}

// The decoder stops quietly at anything it does not know, so the text must also be exactly what
// encoding the decoded bytes gives back; that refuses trailing junk and non-canonical padding.
template <size_t N>
bool DecodeExact(std::string_view text, std::array<uint8_t, N>& out) {
  const std::string bytes = Base64Decode(text);
  // The loop below reads N bytes, so the length has to match first. 16 salt bytes take 24
  // characters of text and 32 hash bytes take 44.
  if (bytes.size() != N) {
    return false;
  }
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<uint8_t>(bytes[i]);
  }
  return Base64Encode(out.data(), out.size()) == text;
}

std::optional<ParsedHash> Parse(std::string_view encoded) {
  std::string_view fields[4];
  std::string_view rest = encoded;
  // `rest` starts just past the last separator found. An empty field gets through this loop and is
  // refused by the field checks further down.
  for (int i = 0; i < 3; ++i) {
    const size_t separator = rest.find(kSeparator);
    if (separator == std::string_view::npos) return std::nullopt;
    fields[i] = rest.substr(0, separator);
    rest.remove_prefix(separator + 1);
  }
  if (rest.find(kSeparator) != std::string_view::npos) return std::nullopt;
  fields[3] = rest;

  if (fields[0] != kScheme) return std::nullopt;
  ParsedHash parsed;
  const std::optional<unsigned> iterations = ParseIterations(fields[1]);
  if (!iterations) return std::nullopt;
  parsed.iterations = *iterations;
  if (!DecodeExact(fields[2], parsed.salt) || !DecodeExact(fields[3], parsed.hash)) {
    return std::nullopt;
  }
  return parsed;
}

bool Derive(std::string_view password, const Salt& salt, unsigned iterations, Hash& out) {
  // An overlong password is refused outright, not cut: hashing then returns empty text and
  // verifying returns false.
  if (password.size() > static_cast<size_t>(INT_MAX) || !IterationsAccepted(iterations)) {
    return false;
  }
  return platform::DerivePbkdf2Sha256(password, salt.data(), salt.size(), iterations, out.data(),
                                      out.size());
}

}  // namespace

std::string HashOperatorPassword(std::string_view password, unsigned iterations) {
  Salt salt{};
  // The range check comes first, so a refused count draws no random bytes.
  if (!IterationsAccepted(iterations) || !platform::FillRandomBytes(salt.data(), salt.size())) {
    return {};
  }
  Hash hash{};
  if (!Derive(password, salt, iterations, hash)) {
    return {};
  }
  std::string encoded(kScheme);
  encoded += kSeparator;
  encoded += std::to_string(iterations);
  encoded += kSeparator;
  encoded += Base64Encode(salt.data(), salt.size());
  encoded += kSeparator;
  encoded += Base64Encode(hash.data(), hash.size());
  // Wipes the working copy only; the same bytes live on in `encoded` as Base64.
  platform::SecureErase(hash.data(), hash.size());
  return encoded;
}

bool IsOperatorPasswordHash(std::string_view encoded) { return Parse(encoded).has_value(); }

bool VerifyOperatorPassword(std::string_view password, std::string_view encoded) {
  const std::optional<ParsedHash> parsed = Parse(encoded);
  if (!parsed) {
    return false;
  }
  Hash computed{};
  const bool derived = Derive(password, parsed->salt, parsed->iterations, computed);
  // `derived` has to come first: after a failed derivation `computed` may still hold its initial
  // zeros, which would equal a stored hash of zeros.
  const bool equal = derived && platform::SameBytesInConstantTime(
                                    computed.data(), parsed->hash.data(), computed.size());
  // Stands between the comparison and the return so that a match, a mismatch and a failed
  // derivation all pass through it.
  platform::SecureErase(computed.data(), computed.size());
  return equal;
}

}  // namespace ulvek
