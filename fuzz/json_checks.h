#pragma once

// A strict reader of compact JSON (RFC 8259 without insignificant blanks, as the program writes
// it), for the fuzz targets that check JSON output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek::fuzz {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::string text;               // a string's value (UTF-8), a number's or a literal's text
  std::vector<JsonValue> items;   // an array's items, an object's member values, in their order
  std::vector<std::string> keys;  // an object's member names, one for each item

  // The member named `name`; null when there is none.
  const JsonValue* Member(std::string_view name) const {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == name) return &items[i];
    }
    return nullptr;
  }
};

namespace json_detail {

inline void AppendUtf8(std::string& out, uint32_t value) {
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

inline std::optional<uint32_t> Hex4(std::string_view text, size_t at) {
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

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Whole() {
    auto value = Value(0);
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kDeepest = 64;

  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool Digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  std::optional<JsonValue> Value(int depth) {
    if (depth > kDeepest || at_ >= text_.size()) return std::nullopt;
    JsonValue value;
    const char c = text_[at_];
    if (c == '"') {
      auto text = String();
      if (!text) return std::nullopt;
      value.kind = JsonValue::Kind::kString;
      value.text = std::move(*text);
    } else if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::kObject;
      if (Take('}')) return value;
      do {
        auto key = String();
        if (!key || !Take(':')) return std::nullopt;
        auto member = Value(depth + 1);
        if (!member) return std::nullopt;
        value.keys.push_back(std::move(*key));
        value.items.push_back(std::move(*member));
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    } else if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      if (Take(']')) return value;
      do {
        auto item = Value(depth + 1);
        if (!item) return std::nullopt;
        value.items.push_back(std::move(*item));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
    } else if (TakeWord("null")) {
      value.kind = JsonValue::Kind::kNull;
    } else if (TakeWord("true")) {
      value.kind = JsonValue::Kind::kBool;
      value.text = "true";
    } else if (TakeWord("false")) {
      value.kind = JsonValue::Kind::kBool;
      value.text = "false";
    } else {
      const size_t start = at_;
      Take('-');
      if (!Take('0') && !Digits()) return std::nullopt;
      if (Take('.') && !Digits()) return std::nullopt;
      if (Take('e') || Take('E')) {
        if (!Take('+')) Take('-');
        if (!Digits()) return std::nullopt;
      }
      value.kind = JsonValue::Kind::kNumber;
      value.text = std::string(text_.substr(start, at_ - start));
    }
    return value;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out += text_[at_++];
        continue;
      }
      if (++at_ >= text_.size()) return std::nullopt;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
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
          auto value = Hex4(text_, at_);
          if (!value) return std::nullopt;
          at_ += 4;
          if (*value >= 0xD800 && *value <= 0xDBFF) {
            if (!TakeWord("\\u")) return std::nullopt;
            const auto low = Hex4(text_, at_);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            at_ += 4;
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
    return std::nullopt;  // no closing quote
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace json_detail

// The one JSON value that fills `text`; nothing when the text is anything else.
inline std::optional<JsonValue> ReadJson(std::string_view text) {
  return json_detail::Reader(text).Whole();
}

}  // namespace ulvek::fuzz
