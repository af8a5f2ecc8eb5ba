/*
 * Encrypts through a CNG key in ECB mode and encodes through CryptBinaryToStringA. A call that
 * fails makes either function return an empty result, with the handles it had opened released on
 * the way out.
 */
#include <windows.h>
// windows.h first: these rely on its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include "tests/crypto/system_cipher.h"

namespace ulvek::testing {

std::vector<std::uint8_t> SystemAes128Ecb(const std::uint8_t* key16, const std::uint8_t* plain,
                                          std::size_t size, bool pad) {
  std::vector<std::uint8_t> out;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) return out;
  // Stays null when no key was made, which the cleanup below tests for.
  BCRYPT_KEY_HANDLE key = nullptr;
  // The mode must be set on the provider first, because a key takes over the provider's mode when
  // it is made.
  const bool ready =
      BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                        sizeof(BCRYPT_CHAIN_MODE_ECB), 0) >= 0 &&
      BCryptGenerateSymmetricKey(algorithm, &key, nullptr, 0, const_cast<PUCHAR>(key16), 16, 0) >=
          0;
  if (ready) {
    out.resize(size + 16);
    ULONG written = 0;
    if (BCryptEncrypt(key, const_cast<PUCHAR>(plain), static_cast<ULONG>(size), nullptr, nullptr, 0,
                      out.data(), static_cast<ULONG>(out.size()), &written,
                      pad ? BCRYPT_BLOCK_PADDING : 0) >= 0) {
      out.resize(written);
    } else {
      out.clear();
    }
  }
  if (key != nullptr) BCryptDestroyKey(key);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return out;
}

std::string SystemBase64(const std::vector<std::uint8_t>& bytes) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (bytes.empty()) return {};
  // Without a buffer this reports the room needed, terminating NUL included. The second call
  // reports the length without the NUL, so the last resize drops it.
  if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr,
                            &length)) {
    return {};
  }
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(),
                            &length)) {
    return {};
  }
  text.resize(length);
  return text;
}

}  // namespace ulvek::testing
