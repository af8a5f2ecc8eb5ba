/*
 * Encrypts through OpenSSL's EVP calls and encodes with its block encoder, each time into a buffer
 * big enough for the longest result, then cut to the length the library reports.
 */
#include <openssl/evp.h>

#include "tests/crypto/system_cipher.h"

namespace ulvek::testing {

std::vector<std::uint8_t> SystemAes128Ecb(const std::uint8_t* key16, const std::uint8_t* plain,
                                          std::size_t size, bool pad) {
  // Padding adds at most one block: 32 bytes padded become 48, which just fits.
  std::vector<std::uint8_t> out(size + 16);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  int finalWritten = 0;
  EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key16, nullptr);
  EVP_CIPHER_CTX_set_padding(context, pad ? 1 : 0);
  EVP_EncryptUpdate(context, out.data(), &written, plain, static_cast<int>(size));
  EVP_EncryptFinal_ex(context, out.data() + written, &finalWritten);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
  return out;
}

std::string SystemBase64(const std::vector<std::uint8_t>& bytes) {
  // The encoder ends its text with a NUL, hence the extra byte: 4 input bytes need 8 + 1.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<std::uint8_t*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace ulvek::testing
