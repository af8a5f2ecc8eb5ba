#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The system's own AES and Base64 (OpenSSL on POSIX, the Windows cryptography API on Windows), so
// that cross-checks share no code with ours.
namespace ulvek::testing {

// AES-128-ECB encryption; `pad` adds PKCS#7 padding.
std::vector<std::uint8_t> SystemAes128Ecb(const std::uint8_t* key16, const std::uint8_t* plain,
                                          std::size_t size, bool pad);

std::string SystemBase64(const std::vector<std::uint8_t>& bytes);

}  // namespace ulvek::testing
