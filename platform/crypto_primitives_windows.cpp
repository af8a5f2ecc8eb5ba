/*
 * Implements the crypto helpers on the Windows CNG (BCrypt) calls, whose NTSTATUS results mean
 * success when they are zero or greater. The hash object opens an algorithm provider and makes a
 * hash from it. Update and Finish do work only while the shared ok flag holds, so one failure ends
 * the computation.
 */
#include <windows.h>

#include "platform/crypto_primitives.h"
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <climits>

namespace ulvek::platform {

void SecureErase(void* data, std::size_t size) { SecureZeroMemory(data, size); }

bool SameBytesInConstantTime(const void* a, const void* b, std::size_t size) {
  // Reads through volatile must all be carried out, so the compiler cannot end the loop at the
  // first difference.
  const auto* left = static_cast<const volatile unsigned char*>(a);
  const auto* right = static_cast<const volatile unsigned char*>(b);
  unsigned char difference = 0;
  // The OR keeps every difference found: 0x41 against 0x43 gives 0x02, and no later byte can clear
  // that bit.
  for (std::size_t i = 0; i < size; ++i)
    difference |= static_cast<unsigned char>(left[i] ^ right[i]);
  return difference == 0;
}

bool FillRandomBytes(std::uint8_t* out, std::size_t size) {
  // ULONG has 32 bits on Windows; a larger size would be cut by the cast and leave part of the
  // buffer unfilled.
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
  // The status is kept in a variable so that the provider is closed after success and failure
  // alike.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return status >= 0;
}

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // When the provider cannot be opened, no hash is created and its handle stays null, which the
  // destructor checks.
  state_->ok =
      BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
      BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) >= 0;
}

Sha256::~Sha256() {
  // The hash was made from the provider, so it is destroyed first.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

bool Sha256::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (state_->ok && size > 0) {
    // BCryptHashData takes a ULONG length, so larger input goes in pieces: 5368709120 bytes become
    // 4294967295 and then 1073741825.
    const ULONG piece = static_cast<ULONG>(size > ULONG_MAX ? ULONG_MAX : size);
    state_->ok = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0) >= 0;
    bytes += piece;
    size -= piece;
  }
  return state_->ok;
}

bool Sha256::Finish(std::uint8_t (&digest)[kDigestSize]) {
  if (state_->ok) state_->ok = BCryptFinishHash(state_->hash, digest, kDigestSize, 0) >= 0;
  return state_->ok;
}

}  // namespace ulvek::platform
