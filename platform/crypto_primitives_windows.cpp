#include <windows.h>

#include "platform/crypto_primitives.h"
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <climits>

namespace ulvek::platform {

void SecureErase(void* data, std::size_t size) { SecureZeroMemory(data, size); }

bool SameBytesInConstantTime(const void* a, const void* b, std::size_t size) {
  const auto* left = static_cast<const volatile unsigned char*>(a);
  const auto* right = static_cast<const volatile unsigned char*>(b);
  unsigned char difference = 0;
  for (std::size_t i = 0; i < size; ++i)
    difference |= static_cast<unsigned char>(left[i] ^ right[i]);
  return difference == 0;
}

bool FillRandomBytes(std::uint8_t* out, std::size_t size) {
  if (size > ULONG_MAX) return false;
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >=
         0;
}

bool DerivePbkdf2Sha256(std::string_view password, const std::uint8_t* salt, std::size_t saltSize,
                        unsigned iterations, std::uint8_t* out, std::size_t outSize) {
  if (password.size() > ULONG_MAX || saltSize > ULONG_MAX || outSize > ULONG_MAX) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0) {
    return false;
  }
  // The API takes non-const buffers but only reads the password and the salt.
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(
      algorithm, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
      static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt), static_cast<ULONG>(saltSize),
      iterations, out, static_cast<ULONG>(outSize), 0);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return status >= 0;
}

}  // namespace ulvek::platform
