/*
 * Converts UTF-8 to UTF-16 and writes text for the user. A stream that is no console screen gets
 * the bytes unchanged; for a console the text is converted whole, cut into lines, and a line is
 * cut again where it exceeds the size of one write. Invalid bytes do not stop the conversion,
 * while a failed console write ends the output at once and returns false.
 */
#include <algorithm>

#include "platform/console.h"

namespace ulvek::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// Older consoles refuse a single write much beyond 64 KiB.
constexpr std::size_t kMostUnitsPerWrite = 8192;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the UTF-8 character at `at` and its length; length 0 when the bytes there
// form no valid character (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() - at < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) return {0, 0};
    // For the bytes E2 82 AC the value goes from 2 to 0x82 to 0x20AC, the euro sign.
    value = (value << 6) | (byte & 0x3F);
  }
  // The lead byte ranges still let some invalid forms through: E0 80 80 gives 0, below 0x800, the
  // smallest value that needs three bytes.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
  return {value, length};
}

bool WritePieces(std::FILE* stream, std::u16string_view text, ConsoleScreen& screen) {
  while (!text.empty()) {
    std::size_t count = std::min(text.size(), kMostUnitsPerWrite);
    // A surrogate pair stays in one write.
    if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
    if (!screen.WriteUtf16(stream, text.substr(0, count))) return false;
    text.remove_prefix(count);
  }
  return true;
}

}  // namespace

std::u16string Utf16OfUtf8(std::string_view utf8) {
  std::u16string wide;
  wide.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto [value, length] = DecodeAt(utf8, at);
    if (length == 0) {
      wide += kReplacement;
      // Going on by a single byte keeps a valid character that follows the bad one: FF 41 gives
      // U+FFFD and "A".
      ++at;
      continue;
    }
    if (value >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: its upper bits, 0x3D, give D83D and its lower
      // ten, 0x200, give DE00.
      wide += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(value);
    }
    at += length;
  }
  return wide;
}

bool WriteText(std::FILE* stream, std::string_view utf8) {
  return WriteText(stream, utf8, SystemConsoleScreen());
}

bool WriteText(std::FILE* stream, std::string_view utf8, ConsoleScreen& screen) {
  if (utf8.empty()) return true;
  if (!screen.IsConsoleScreen(stream)) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  }
  std::fflush(stream);
  const std::u16string wide = Utf16OfUtf8(utf8);
  std::u16string_view rest = wide;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\n');
    // The newline goes out with its line, and a last line without one is still written: "ab",
    // newline, "cd" makes pieces of 3 and 2 units.
    const std::size_t length = end == std::u16string_view::npos ? rest.size() : end + 1;
    if (!WritePieces(stream, rest.substr(0, length), screen)) return false;
    rest.remove_prefix(length);
  }
  return true;
}

}  // namespace ulvek::platform
