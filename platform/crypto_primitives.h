#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Standard primitives the password code needs, from the system's own provider: OpenSSL on POSIX,
// the Windows cryptography API (CNG) on Windows.
namespace ulvek::platform {

// Overwrites `size` bytes with zeros in a way the compiler may not drop as a dead store.
void SecureErase(void* data, std::size_t size);

// True when the two buffers hold the same bytes; takes the same time wherever they differ.
bool SameBytesInConstantTime(const void* a, const void* b, std::size_t size);

// Fills `out` from the system's cryptographic random source; false when it cannot.
bool FillRandomBytes(std::uint8_t* out, std::size_t size);

// PBKDF2 with HMAC-SHA256; false when the provider refuses the input.
bool DerivePbkdf2Sha256(std::string_view password, const std::uint8_t* salt, std::size_t saltSize,
                        unsigned iterations, std::uint8_t* out, std::size_t outSize);

// SHA-256 of data handed over in pieces.
class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = 32;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once the provider has failed; later calls then do nothing.
  bool Update(const void* data, std::size_t size);
  // Writes the digest; false when any step failed.
  bool Finish(std::uint8_t (&digest)[kDigestSize]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ulvek::platform
