/*
 * Implements the platform's crypto helpers on OpenSSL: erasing memory, comparing bytes, random
 * bytes, PBKDF2 and a SHA-256 fed in steps. Where OpenSSL takes int lengths, the size_t values are
 * checked before they are cast. The hash object carries one ok flag from construction through
 * Update and Finish, so the first failure sticks and later calls only return false.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform/crypto_primitives.h"

namespace ulvek::platform {

// Unlike a plain memset, OPENSSL_cleanse is not optimized away when the buffer is never read
// again.
void SecureErase(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

bool SameBytesInConstantTime(const void* a, const void* b, std::size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

bool FillRandomBytes(std::uint8_t* out, std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool DerivePbkdf2Sha256(std::string_view password, const std::uint8_t* salt, std::size_t saltSize,
                        unsigned iterations, std::uint8_t* out, std::size_t outSize) {
  constexpr auto kIntMax = static_cast<std::size_t>(INT_MAX);
  // A value above INT_MAX would change in the int casts below, so it is refused before any key is
  // derived.
  if (password.size() > kIntMax || saltSize > kIntMax || outSize > kIntMax ||
      iterations > static_cast<unsigned>(INT_MAX)) {
    return false;
  }
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(outSize), out) == 1;
}

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ok =
      state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

// The context is null when its allocation failed; EVP_MD_CTX_free accepts that.
Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::Update(const void* data, std::size_t size) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->context, data, size) == 1;
  return state_->ok;
}

bool Sha256::Finish(std::uint8_t (&digest)[kDigestSize]) {
  unsigned length = 0;
  if (state_->ok) {
    state_->ok = EVP_DigestFinal_ex(state_->context, digest, &length) == 1 && length == kDigestSize;
  }
  return state_->ok;
}

}  // namespace ulvek::platform
