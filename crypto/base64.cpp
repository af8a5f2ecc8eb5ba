/*
 * Converts between raw bytes and Base64 text by way of a 24-bit group: three bytes become four
 * 6-bit characters, and the reverse. Neither direction keeps state between calls, and the decoder
 * reports no error, so a caller that needs strictness has to check the result itself.
 */
#include "crypto/base64.h"

namespace ulvek {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of an alphabet character, or -1 for any other byte ("=" included).
int CharacterValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const uint8_t* bytes, size_t length) {
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  for (size_t offset = 0; offset < length; offset += 3) {
    const size_t count = length - offset < 3 ? length - offset : 3;
    uint32_t group = uint32_t{bytes[offset]} << 16;
    if (count > 1) group |= uint32_t{bytes[offset + 1]} << 8;
    if (count > 2) group |= uint32_t{bytes[offset + 2]};
    for (size_t i = 0; i < 4; ++i) {
      // A group of `count` bytes fills count + 1 characters: the single byte 0x4D gives indexes 19
      // and 16, then two "=", so "TQ==".
      text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
  }
  return text;
}

std::string Base64Decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int collected = 0;
  for (const char c : text) {
    const int value = CharacterValue(static_cast<unsigned char>(c));
    if (value < 0) {
      break;
    }
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++collected == 4) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>(group >> 8);
      bytes += static_cast<char>(group);
      group = 0;
      collected = 0;
    }
  }
  // k leftover characters carry k - 1 whole bytes; the rest of their bits are padding.
  if (collected > 1) {
    // Moves the leftovers to where a full group would have them: "TQ" collects 0x4D0, shifted by
    // 12 to 0x4D0000, whose top byte is 0x4D.
    group <<= 6 * (4 - collected);
    for (int i = 0; i < collected - 1; ++i) {
      bytes += static_cast<char>(group >> (16 - 8 * i));
    }
  }
  return bytes;
}

}  // namespace ulvek
