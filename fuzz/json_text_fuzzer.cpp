// JSON text of ulvek-upgrade: any bytes quote into a JSON string that a strict reader accepts, and
// that reads back as the input wherever the input is valid UTF-8.

#include <optional>
#include <string>

#include "cli/json_text.h"
#include "fuzz/fuzz_support.h"

namespace {

void AppendUtf8(std::string& out, uint32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | value >> 6);
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | value >> 12);
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | value >> 18);
    out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

std::optional<uint32_t> Hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// A strict reader of one JSON string literal that must fill the whole text (RFC 8259).
std::optional<std::string> ReadJsonString(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  size_t at = 1;
  const size_t end = text.size() - 1;
  while (at < end) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c < 0x20) return std::nullopt;
    if (c != '\\') {
      out += text[at++];
      continue;
    }
    if (++at >= end) return std::nullopt;
    const char escape = text[at++];
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto value = Hex4(text, at);
        if (!value || at + 4 > end) return std::nullopt;
        at += 4;
        if (*value >= 0xD800 && *value <= 0xDBFF) {
          if (at + 6 > end || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
          const auto low = Hex4(text, at + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          at += 6;
          value = 0x10000 + ((*value - 0xD800) << 10) + (*low - 0xDC00);
        } else if (*value >= 0xDC00 && *value <= 0xDFFF) {
          return std::nullopt;
        }
        AppendUtf8(out, *value);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const std::string quoted = ulvek::cli::JsonQuote(input);
  FUZZ_REQUIRE(ulvek::fuzz::IsUtf8(quoted), quoted);
  const auto read = ReadJsonString(quoted);
  FUZZ_REQUIRE(read.has_value(), quoted);
  if (ulvek::fuzz::IsUtf8(input)) FUZZ_REQUIRE(*read == input, quoted);

  // A whole event line: one object, no line break inside.
  const std::string line = ulvek::cli::JsonObject()
                               .Add("event", "log")
                               .Add("dispenser", input)
                               .Add("text", input)
                               .Text();
  FUZZ_REQUIRE(line.find('\n') == std::string::npos, line);
  FUZZ_REQUIRE(line == "{\"event\":\"log\",\"dispenser\":" + quoted + ",\"text\":" + quoted + "}",
               line);
  return 0;
}
