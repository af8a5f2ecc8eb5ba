#pragma once

// Helpers shared by the fuzz targets: splitting one input into several texts, and a check that
// stops the run with a message when a property does not hold (the fuzzer then keeps the input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes into at most `parts` texts; the last takes the rest, NULs included.
// Missing parts are empty.
inline std::vector<std::string_view> SplitInput(std::string_view input, size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  out.push_back(input);
  out.resize(parts);
  return out;
}

// Text shown in a failure message, with bytes outside printable ASCII as \xNN.
inline std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 200)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

// Length of the valid UTF-8 character at `at` (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), 0 when there is none.
inline size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

inline bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The first control character in `text` that a terminal could act on, other than the line ends
// the printer writes itself; npos when there is none. A C1 control counts both as its two-byte
// UTF-8 form and as a lone byte (which terminals in an 8-bit character set obey).
inline size_t FirstTerminalControl(std::string_view text, bool lineEndsAllowed) {
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (length == 1) {
      if (byte < 0x20 || byte == 0x7F) {
        if (!(lineEndsAllowed && byte == '\n')) return at;
      }
    } else if (length == 2) {
      if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return at;
    } else if (length == 0 && byte >= 0x80 && byte <= 0x9F) {
      return at;
    }
    at += length == 0 ? 1 : length;
  }
  return std::string_view::npos;
}

// What `print` writes to the stream it is given.
template <typename Print>
std::string Printed(Print print) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) std::abort();
  print(out);
  std::fclose(out);
  std::string written(buffer, length);
  std::free(buffer);
  return written;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what, std::string_view note) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s [%s]\n", file, line, what,
               Shown(note).c_str());
  std::abort();
}

}  // namespace ulvek::fuzz

// Checks a property of the code under test; `note` (a text) is printed with the failure.
#define FUZZ_REQUIRE(condition, note) \
  ((condition) ? (void)0 : ::ulvek::fuzz::Fail(__FILE__, __LINE__, #condition, (note)))
