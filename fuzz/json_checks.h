#pragma once

// A strict reader of compact JSON (RFC 8259 without insignificant blanks, as the program writes
// it), for the fuzz targets that check JSON output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/json_string_reader.h"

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

  std::optional<std::string> String() { return testing::ReadJsonString(text_, at_); }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace json_detail

// The one JSON value that fills `text`; nothing when the text is anything else.
inline std::optional<JsonValue> ReadJson(std::string_view text) {
  return json_detail::Reader(text).Whole();
}

}  // namespace ulvek::fuzz
