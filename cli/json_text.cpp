/*
 * Builds JSON text by appending to strings, with no tree in between. Strings and keys pass through
 * JsonQuote, while numbers, booleans and ready-made JSON are appended as they are. An object
 * collects its members without the braces, which are added only when its text is asked for.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace ulvek::cli {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = ValidUtf8Length(text, at);
      if (length == 0) {
        out += kReplacementCharacter;
        // Moves on by one byte only, so a valid character right after a bad byte is still
        // recognised. Two bad bytes give two replacement characters.
        ++at;
      } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
        // A C1 control steers a terminal that shows the JSON as a C0 one does: escaped alike.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x",
                      static_cast<unsigned>(static_cast<unsigned char>(text[at + 1])));
        out += escaped;
        at += 2;
      } else {
        out.append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++at;
  }
  out += '"';
  return out;
}

void JsonObject::AddKey(std::string_view key) {
  // Each member leaves at least its quoted key in body_, so body_ is empty only before the first
  // one. Repeated keys are not detected and would both be written.
  if (!body_.empty()) body_ += ',';
  body_ += JsonQuote(key);
  body_ += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  AddKey(key);
  body_ += JsonQuote(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
  AddKey(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::uint64_t value) {
  AddKey(key);
  body_ += std::to_string(value);
  return *this;
}

// The text goes in unchecked, so it must be one complete JSON value; an empty one would leave the
// key without a value.
JsonObject& JsonObject::AddJson(std::string_view key, std::string_view json) {
  AddKey(key);
  body_ += json;
  return *this;
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ",";
    text += values[i];
  }
  return text + "]";
}

// String literals reach the const char* overload instead of this one. Without that overload they
// would land here, because a pointer converts to bool in preference to string_view.
JsonObject& JsonObject::Add(std::string_view key, bool value) {
  AddKey(key);
  body_ += value ? "true" : "false";
  return *this;
}

std::string JsonObject::Text() const { return "{" + body_ + "}"; }

}  // namespace ulvek::cli
