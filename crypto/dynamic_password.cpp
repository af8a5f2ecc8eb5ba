#include "crypto/dynamic_password.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "crypto/aes.h"
#include "crypto/base64.h"
#include "platform/crypto_primitives.h"

namespace ulvek {

namespace {

constexpr size_t kKeyBytes = 16;
constexpr size_t kBlockBytes = 16;

// A byte buffer that wipes itself: it holds the password or the key in the clear.
class SecretBytes {
 public:
  explicit SecretBytes(size_t size) : bytes_(size, 0) {}
  ~SecretBytes() { platform::SecureErase(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// The first 16 bytes of the key text; a shorter text is completed with zero bytes rather than
// read past its end.
void LoadCipherKey(std::string_view key, AES& cipher) {
  SecretBytes keyBytes(kKeyBytes);
  std::copy_n(key.begin(), std::min(key.size(), kKeyBytes), keyBytes.data());
  cipher.SetKey(keyBytes.data());
}

}  // namespace

std::string EncryptDynamicPassword(std::string_view key, std::string_view password) {
  AES cipher;
  LoadCipherKey(key, cipher);

  // PKCS#7: always at least one byte of padding, a whole block when the length is a multiple of 16.
  const size_t paddedLength = kBlockBytes * (password.size() / kBlockBytes + 1);
  const auto padValue = static_cast<uint8_t>(paddedLength - password.size());
  SecretBytes plain(paddedLength);
  std::copy(password.begin(), password.end(), plain.data());
  std::fill(plain.data() + password.size(), plain.data() + paddedLength, padValue);

  std::vector<uint8_t> enciphered(paddedLength);
  cipher.EncryptEcb(plain.data(), enciphered.data(), paddedLength);
  return Base64Encode(enciphered.data(), enciphered.size());
}

std::string DecryptDynamicPassword(std::string_view key, std::string_view stored) {
  if (stored.empty()) {
    return {};
  }
  std::string decoded = Base64Decode(stored);
  const size_t n = decoded.size();
  if (n == 0) {
    return {};
  }

  SecretBytes data(n);
  std::copy(decoded.begin(), decoded.end(), data.data());
  platform::SecureErase(decoded.data(), decoded.size());
  // A length that is no multiple of the block size (a value cut short by the settings read) is
  // kept undeciphered, as earlier versions of the tool did; the checks below still apply.
  if (n % kBlockBytes == 0) {
    AES cipher;
    LoadCipherKey(key, cipher);
    std::vector<uint8_t> encrypted(data.data(), data.data() + n);
    cipher.DecryptEcb(encrypted.data(), data.data(), n);
  }

  size_t length = n;
  const auto padValue = static_cast<int8_t>(data.data()[n - 1]);
  if (padValue >= 1 && static_cast<size_t>(static_cast<uint8_t>(padValue)) <= n) {
    const auto padLength = static_cast<size_t>(static_cast<uint8_t>(padValue));
    const bool padded = std::all_of(data.data() + n - padLength, data.data() + n,
                                    [&](uint8_t b) { return b == static_cast<uint8_t>(padValue); });
    length = padded ? n - padLength : 0;
  }

  const uint8_t* begin = data.data();
  const uint8_t* end = std::find(begin, begin + length, uint8_t{0});
  return std::string(begin, end);
}

}  // namespace ulvek
