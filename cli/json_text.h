#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text_encoding.h"

namespace ulvek::cli {

using ulvek::ValidUtf8Length;

// `text` as a JSON string literal, quotes included. Control characters, quotes and backslashes are
// escaped; valid UTF-8 passes through unchanged; every byte that is not part of valid UTF-8 (a
// dispenser may answer in another character set) becomes U+FFFD, so the output is always valid
// JSON.
std::string JsonQuote(std::string_view text);

// Builds one JSON object on one line, members in the order they are added.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, const std::string& value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, std::int64_t value);
  JsonObject& Add(std::string_view key, int value) {
    return Add(key, static_cast<std::int64_t>(value));
  }
  JsonObject& Add(std::string_view key, std::uint64_t value);
  JsonObject& Add(std::string_view key, bool value);
  // A member whose value is JSON text already (an array or object built elsewhere, or null).
  JsonObject& AddJson(std::string_view key, std::string_view json);

  // The object text, without a line break.
  std::string Text() const;

 private:
  void AddKey(std::string_view key);
  std::string body_;
};

// A JSON array of values that are JSON text already.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace ulvek::cli
