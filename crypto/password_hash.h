#pragma once

#include <string>
#include <string_view>

namespace ulvek {

// Salted slow hash of the operator password (PBKDF2-HMAC-SHA256), encoded as
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
inline constexpr unsigned kDefaultPasswordHashIterations = 200000;
// Iteration counts outside this range are refused, stored or asked for.
inline constexpr unsigned kMinPasswordHashIterations = 1000;
inline constexpr unsigned kMaxPasswordHashIterations = 10000000;

// A fresh random salt each call. Returns empty text when the system has no randomness to give or
// `iterations` is outside the range above.
std::string HashOperatorPassword(std::string_view password,
                                 unsigned iterations = kDefaultPasswordHashIterations);

// Whether `encoded` has the form above (used to check the deployment file).
bool IsOperatorPasswordHash(std::string_view encoded);

// Recomputes the hash of `password` with the stored salt and iterations and compares in constant
// time. A malformed `encoded` never matches.
bool VerifyOperatorPassword(std::string_view password, std::string_view encoded);

}  // namespace ulvek
