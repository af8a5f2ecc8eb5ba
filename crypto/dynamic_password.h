#pragma once

#include <string>
#include <string_view>

namespace ulvek {

// The stored form of the operator's dynamic password in conn.ini:
// Base64(AES-128-ECB(first 16 bytes of key, password + PKCS#7 padding)).
std::string EncryptDynamicPassword(std::string_view key, std::string_view password);

// The reverse. Never fails: text that cannot be deciphered gives an empty or garbled password
// exactly as the stored form's rules say (undeciphered bytes when the decoded length is not a
// multiple of 16; empty when the padding check fails; cut at the first zero byte).
std::string DecryptDynamicPassword(std::string_view key, std::string_view stored);

}  // namespace ulvek
