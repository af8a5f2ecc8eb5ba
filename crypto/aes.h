#pragma once

#include <cstddef>
#include <cstdint>

namespace ulvek {

// AES-128 (FIPS-197) on whole 16-byte blocks, in the 32-bit table formulation. No padding and no
// chaining: the ECB calls encipher each block on its own. Allocates nothing.
class AES {
 public:
  AES();
  virtual ~AES();

  // The first 16 bytes at `key` become the key. A null pointer leaves the object without a key.
  void SetKey(const uint8_t* key);

  // 16 bytes from `in` to `out`; without a key nothing is written.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;

  // `n` bytes, block by block. Nothing is written unless a key is set and `n` is a non-zero
  // multiple of 16. `in` and `out` are separate buffers.
  void EncryptEcb(const uint8_t* in, uint8_t* out, size_t n) const;
  void DecryptEcb(const uint8_t* in, uint8_t* out, size_t n) const;

 private:
  bool keySet_ = false;
  int32_t keyLength_ = 0;
  int32_t blockSize_ = 0;
  int32_t rounds_ = 0;
  uint32_t encryptKeys_[11][4] = {};
  uint32_t decryptKeys_[11][4] = {};
};

}  // namespace ulvek
