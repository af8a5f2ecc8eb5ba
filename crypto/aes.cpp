/*
 * Encrypts and decrypts 16-byte blocks with AES under a 128-bit key, using table lookups that
 * combine substitution and column mixing. The tables are computed at compile time from the
 * substitution box. SetKey has to come first: it expands the key into one set of round keys for
 * encryption and a reversed, transformed set for decryption. The block methods only read these,
 * and the ECB methods apply them to one block after another. Without a key the calls return
 * silently and leave the output untouched.
 */
#include "crypto/aes.h"

#include <array>
#include <cstring>

#include "platform/crypto_primitives.h"

namespace ulvek {

namespace {

using ByteTable = std::array<uint8_t, 256>;
using WordTable = std::array<uint32_t, 256>;

constexpr int kKeyBytes = 16;
constexpr int kBlockBytes = 16;
constexpr int kRounds = 10;

// The substitution box as published with the standard; every other table is derived from it.
constexpr ByteTable kSbox = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Swaps index and value. The box holds each byte value exactly once, so every entry of the inverse
// gets filled.
constexpr ByteTable MakeInverseSbox() {
  ByteTable inverse{};
  for (int i = 0; i < 256; ++i) {
    inverse[kSbox[i]] = static_cast<uint8_t>(i);
  }
  return inverse;
}

constexpr ByteTable kInverseSbox = MakeInverseSbox();

// Round constants, already in the most significant byte where the key expansion XORs them.
constexpr std::array<uint32_t, kRounds> kRoundConstants = {
    0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
    0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000,
};

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  // Shift-and-add multiplication with XOR as the addition: each set bit of b adds a, doubled once
  // per bit position. For 0x63 times 3 that is 0x63 ^ 0xc6 = 0xa5.
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) {
      product ^= a;
    }
    // When the top bit is shifted out, x^8 is replaced by x^4 + x^3 + x + 1, which is 0x1b. So
    // 0x80 doubled gives 0x1b, and the cast drops the ninth bit.
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
    b >>= 1;
  }
  return product;
}

// A word is one column of the state with row 0 in the most significant byte; the tables, the round
// keys and Byte rely on this order.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

// Row 0 asks for a rotation by 0, and shifting a 32-bit word by 32 is undefined, hence the
// separate case. Valid counts are 0 to 31.
constexpr uint32_t RotateRight(uint32_t word, int bits) {
  return bits == 0 ? word : (word >> bits) | (word << (32 - bits));
}

// Index 0 is the most significant byte and 3 the least: Byte(0xc66363a5, 3) is 0xa5. The cast cuts
// off the higher bytes.
constexpr uint8_t Byte(uint32_t word, int index) {
  return static_cast<uint8_t>(word >> (24 - 8 * index));
}

// Column (2s, s, s, 3s) for s = S(x): SubBytes and MixColumns for one state byte in row 0.
// Rotating the column by one byte per row gives the tables for rows 1 to 3.
constexpr WordTable MakeEncryptTable(int row) {
  WordTable table{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kSbox[x];
    // For x = 0 the box gives s = 0x63, so the row 0 entry is 0xc66363a5; row 1 rotates it by 8
    // bits to 0xa5c66363.
    table[x] = RotateRight(Word(Multiply(s, 2), s, s, Multiply(s, 3)), 8 * row);
  }
  return table;
}

// Column (14v, 9v, 13v, 11v): InvMixColumns for one byte in row 0, rotated per row likewise.
constexpr uint32_t InverseMixColumn(uint8_t v, int row) {
  return RotateRight(Word(Multiply(v, 14), Multiply(v, 9), Multiply(v, 13), Multiply(v, 11)),
                     8 * row);
}

constexpr WordTable MakeDecryptTable(int row) {
  WordTable table{};
  for (int x = 0; x < 256; ++x) {
    // For x = 0 the inverse box gives 0x52, and its four products form 0x51f4a750.
    table[x] = InverseMixColumn(kInverseSbox[x], row);
  }
  return table;
}

// InvMixColumns without substitution, for turning round keys into those of the equivalent
// inverse cipher.
constexpr WordTable MakeKeyMixTable(int row) {
  WordTable table{};
  for (int x = 0; x < 256; ++x) {
    // Here x itself is multiplied, because round keys are mixed but not substituted. Entry 1 of
    // row 0 therefore shows the bare factors: 0x0e090d0b.
    table[x] = InverseMixColumn(static_cast<uint8_t>(x), row);
  }
  return table;
}

// The digit in each name is the state row whose byte indexes the table. Every table takes 256 * 4
// bytes, or 1 KB.
constexpr WordTable kEncrypt0 = MakeEncryptTable(0);
constexpr WordTable kEncrypt1 = MakeEncryptTable(1);
constexpr WordTable kEncrypt2 = MakeEncryptTable(2);
constexpr WordTable kEncrypt3 = MakeEncryptTable(3);
constexpr WordTable kDecrypt0 = MakeDecryptTable(0);
constexpr WordTable kDecrypt1 = MakeDecryptTable(1);
constexpr WordTable kDecrypt2 = MakeDecryptTable(2);
constexpr WordTable kDecrypt3 = MakeDecryptTable(3);
constexpr WordTable kKeyMix0 = MakeKeyMixTable(0);
constexpr WordTable kKeyMix1 = MakeKeyMixTable(1);
constexpr WordTable kKeyMix2 = MakeKeyMixTable(2);
constexpr WordTable kKeyMix3 = MakeKeyMixTable(3);

// Spot checks against the widely published table values.
static_assert(kInverseSbox[0x63] == 0x00 && kInverseSbox[0x16] == 0xff);
static_assert(kEncrypt0[0x00] == 0xc66363a5 && kEncrypt0[0xff] == 0x2c16163a);
static_assert(kEncrypt1[0x00] == 0xa5c66363 && kEncrypt3[0x00] == 0x6363a5c6);
static_assert(kDecrypt0[0x00] == 0x51f4a750 && kDecrypt0[0xff] == 0xd0b85742);
static_assert(kDecrypt2[0x00] == 0xa75051f4);
static_assert(kKeyMix0[0x01] == 0x0e090d0b);

// Building the word from single bytes makes the result independent of the machine's byte order and
// of the pointer's alignment.
uint32_t LoadWord(const uint8_t* bytes) { return Word(bytes[0], bytes[1], bytes[2], bytes[3]); }

void StoreWord(uint32_t word, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = Byte(word, i);
  }
}

uint32_t SubWord(uint32_t word) {
  return Word(kSbox[Byte(word, 0)], kSbox[Byte(word, 1)], kSbox[Byte(word, 2)],
              kSbox[Byte(word, 3)]);
}

// Multiplication distributes over XOR, so a whole column can be mixed by looking up each byte
// separately and XORing the four results.
uint32_t MixKeyWord(uint32_t word) {
  return kKeyMix0[Byte(word, 0)] ^ kKeyMix1[Byte(word, 1)] ^ kKeyMix2[Byte(word, 2)] ^
         kKeyMix3[Byte(word, 3)];
}

// Substitution and the row shift of the last round, through a byte table alone. `a` supplies
// row 0, `b` row 1, `c` row 2 and `d` row 3 of the output column.
uint32_t LastRoundColumn(const ByteTable& box, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                         uint32_t roundKey) {
  // The last round has no column mixing, so the plain box is enough. The row shift comes from
  // which column the caller passes for each row.
  return Word(box[Byte(a, 0)], box[Byte(b, 1)], box[Byte(c, 2)], box[Byte(d, 3)]) ^ roundKey;
}

}  // namespace

AES::AES() = default;

AES::~AES() {
  // The round keys are the key in another form; do not leave them on the stack.
  platform::SecureErase(encryptKeys_, sizeof encryptKeys_);
  platform::SecureErase(decryptKeys_, sizeof decryptKeys_);
}

// Reads exactly 16 bytes. A null pointer changes nothing, so a key set earlier stays in force.
void AES::SetKey(const uint8_t* key) {
  if (key == nullptr) {
    return;
  }
  keyLength_ = kKeyBytes;
  blockSize_ = kBlockBytes;
  rounds_ = kRounds;
  std::memset(encryptKeys_, 0, sizeof encryptKeys_);
  std::memset(decryptKeys_, 0, sizeof decryptKeys_);

  // One key of four words for the start and one for each of the ten rounds: 4 * 11 = 44 words.
  constexpr int kWords = 4 * (kRounds + 1);
  uint32_t words[kWords];
  for (int i = 0; i < 4; ++i) {
    words[i] = LoadWord(key + 4 * i);
  }
  for (int i = 4; i < kWords; ++i) {
    uint32_t previous = words[i - 1];
    if (i % 4 == 0) {
      // Rotating right by 24 bits equals rotating left by one byte, so bytes 0 1 2 3 become 1 2 3
      // 0. The index runs from 0 at i = 4 to 9 at i = 40, which uses up the ten constants.
      previous = SubWord(RotateRight(previous, 24)) ^ kRoundConstants[i / 4 - 1];
    }
    words[i] = words[i - 4] ^ previous;
  }
  for (int round = 0; round <= kRounds; ++round) {
    for (int column = 0; column < 4; ++column) {
      encryptKeys_[round][column] = words[4 * round + column];
    }
  }
  // The words are the expanded key. A plain memset on a local that is not read again may be
  // optimized away.
  platform::SecureErase(words, sizeof words);

  // Decryption uses the round keys backwards: its round 0 takes encryption key 10. The inner keys
  // also go through InvMixColumns, because DecryptBlock adds a key after mixing the state, where
  // the direct inverse adds it before. The first and last keys touch no mixing step and are copied
  // as they are.
  for (int round = 0; round <= kRounds; ++round) {
    const uint32_t* source = encryptKeys_[kRounds - round];
    const bool outermost = round == 0 || round == kRounds;
    for (int column = 0; column < 4; ++column) {
      decryptKeys_[round][column] = outermost ? source[column] : MixKeyWord(source[column]);
    }
  }
  keySet_ = true;
}

// All 16 input bytes are loaded before any output is written, so in and out may be the same
// buffer.
void AES::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!keySet_) {
    return;
  }
  uint32_t s0 = LoadWord(in) ^ encryptKeys_[0][0];
  uint32_t s1 = LoadWord(in + 4) ^ encryptKeys_[0][1];
  uint32_t s2 = LoadWord(in + 8) ^ encryptKeys_[0][2];
  uint32_t s3 = LoadWord(in + 12) ^ encryptKeys_[0][3];
  // Runs rounds 1 to 9; the tenth follows the loop because it lacks the column mixing.
  for (int round = 1; round < rounds_; ++round) {
    const uint32_t* k = encryptKeys_[round];
    // Row r of a new column comes from the column r places further on, wrapping around: t0 reads
    // s0, s1, s2, s3 and t1 reads s1, s2, s3, s0. This is the row shift, done by choosing inputs.
    const uint32_t t0 = kEncrypt0[Byte(s0, 0)] ^ kEncrypt1[Byte(s1, 1)] ^ kEncrypt2[Byte(s2, 2)] ^
                        kEncrypt3[Byte(s3, 3)] ^ k[0];
    const uint32_t t1 = kEncrypt0[Byte(s1, 0)] ^ kEncrypt1[Byte(s2, 1)] ^ kEncrypt2[Byte(s3, 2)] ^
                        kEncrypt3[Byte(s0, 3)] ^ k[1];
    const uint32_t t2 = kEncrypt0[Byte(s2, 0)] ^ kEncrypt1[Byte(s3, 1)] ^ kEncrypt2[Byte(s0, 2)] ^
                        kEncrypt3[Byte(s1, 3)] ^ k[2];
    const uint32_t t3 = kEncrypt0[Byte(s3, 0)] ^ kEncrypt1[Byte(s0, 1)] ^ kEncrypt2[Byte(s1, 2)] ^
                        kEncrypt3[Byte(s2, 3)] ^ k[3];
    // The old columns are replaced only now, since each of the four new ones needs a byte from all
    // of them.
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint32_t* k = encryptKeys_[rounds_];
  StoreWord(LastRoundColumn(kSbox, s0, s1, s2, s3, k[0]), out);
  StoreWord(LastRoundColumn(kSbox, s1, s2, s3, s0, k[1]), out + 4);
  StoreWord(LastRoundColumn(kSbox, s2, s3, s0, s1, k[2]), out + 8);
  StoreWord(LastRoundColumn(kSbox, s3, s0, s1, s2, k[3]), out + 12);
}

void AES::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!keySet_) {
    return;
  }
  uint32_t s0 = LoadWord(in) ^ decryptKeys_[0][0];
  uint32_t s1 = LoadWord(in + 4) ^ decryptKeys_[0][1];
  uint32_t s2 = LoadWord(in + 8) ^ decryptKeys_[0][2];
  uint32_t s3 = LoadWord(in + 12) ^ decryptKeys_[0][3];
  for (int round = 1; round < rounds_; ++round) {
    const uint32_t* k = decryptKeys_[round];
    // The inverse row shift goes the other way, so t0 reads s0, s3, s2, s1. Swapping this order
    // with that of EncryptBlock would break the round trip.
    const uint32_t t0 = kDecrypt0[Byte(s0, 0)] ^ kDecrypt1[Byte(s3, 1)] ^ kDecrypt2[Byte(s2, 2)] ^
                        kDecrypt3[Byte(s1, 3)] ^ k[0];
    const uint32_t t1 = kDecrypt0[Byte(s1, 0)] ^ kDecrypt1[Byte(s0, 1)] ^ kDecrypt2[Byte(s3, 2)] ^
                        kDecrypt3[Byte(s2, 3)] ^ k[1];
    const uint32_t t2 = kDecrypt0[Byte(s2, 0)] ^ kDecrypt1[Byte(s1, 1)] ^ kDecrypt2[Byte(s0, 2)] ^
                        kDecrypt3[Byte(s3, 3)] ^ k[2];
    const uint32_t t3 = kDecrypt0[Byte(s3, 0)] ^ kDecrypt1[Byte(s2, 1)] ^ kDecrypt2[Byte(s1, 2)] ^
                        kDecrypt3[Byte(s0, 3)] ^ k[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint32_t* k = decryptKeys_[rounds_];
  // Same backward column order as in the loop, with the inverse box and the last decryption key,
  // which is the first four words of the original key.
  StoreWord(LastRoundColumn(kInverseSbox, s0, s3, s2, s1, k[0]), out);
  StoreWord(LastRoundColumn(kInverseSbox, s1, s0, s3, s2, k[1]), out + 4);
  StoreWord(LastRoundColumn(kInverseSbox, s2, s1, s0, s3, k[2]), out + 8);
  StoreWord(LastRoundColumn(kInverseSbox, s3, s2, s1, s0, k[3]), out + 12);
}

// There is no padding and no error result: a length of 32 handles two blocks, while 20 writes
// nothing at all. Callers must pad beforehand.
void AES::EncryptEcb(const uint8_t* in, uint8_t* out, size_t n) const {
  if (!keySet_ || n == 0 || n % kBlockBytes != 0) {
    return;
  }
  for (size_t offset = 0; offset < n; offset += kBlockBytes) {
    EncryptBlock(in + offset, out + offset);
  }
}

void AES::DecryptEcb(const uint8_t* in, uint8_t* out, size_t n) const {
  if (!keySet_ || n == 0 || n % kBlockBytes != 0) {
    return;
  }
  // Blocks do not depend on each other. With in equal to out each block is replaced in place;
  // buffers that overlap at an offset could overwrite input not yet read.
  for (size_t offset = 0; offset < n; offset += kBlockBytes) {
    DecryptBlock(in + offset, out + offset);
  }
}

}  // namespace ulvek
