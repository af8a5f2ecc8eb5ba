#pragma once

// Strict readers of the CSV and HTML the history prints, for checking them in fuzz targets.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek::fuzz {

// The records of CSV text (RFC 4180): every record ends in CRLF; a field is either plain (no
// comma, quote, CR or LF) or quoted with its quotes doubled. Nothing when the text is not CSV.
inline std::optional<std::vector<std::vector<std::string>>> ReadCsv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> record;
    while (true) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        ++at;
        while (true) {
          if (at >= text.size()) return std::nullopt;
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          field += text[at++];
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r') {
          if (text[at] == '"' || text[at] == '\n') return std::nullopt;
          field += text[at++];
        }
      }
      record.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (text.substr(at, 2) != "\r\n") return std::nullopt;
      at += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Why `html` holds markup other than the report's own, or empty when it holds none: every tag
// is one of the report's, with the report's attributes only, and outside tags (and the style
// sheet) every "&" starts one of the escapes HtmlEscape writes and no "<", ">", quote or
// apostrophe stands unescaped.
inline std::string StrayMarkup(std::string_view html) {
  static constexpr std::array<std::string_view, 17> kElements{
      "html",  "head", "meta", "title", "style", "body", "h1", "h2",     "h3",
      "table", "tr",   "th",   "td",    "p",     "div",  "br", "section"};
  static constexpr std::array<std::string_view, 4> kAttributes{"class", "lang", "charset",
                                                               "colspan"};
  static constexpr std::array<std::string_view, 5> kEscapes{"&amp;", "&lt;", "&gt;", "&quot;",
                                                            "&#39;"};
  const auto isOneOf = [](const auto& set, std::string_view word) {
    return std::find(set.begin(), set.end(), word) != set.end();
  };
  size_t at = 0;
  while (at < html.size()) {
    const char c = html[at];
    if (c == '<') {
      const size_t end = html.find('>', at);
      if (end == std::string_view::npos) return "unclosed tag at " + std::to_string(at);
      std::string_view tag = html.substr(at + 1, end - at - 1);
      if (tag.find('<') != std::string_view::npos)
        return "tag inside a tag at " + std::to_string(at);
      if (tag == "!DOCTYPE html") {
        at = end + 1;
        continue;
      }
      const bool closing = tag.starts_with('/');
      if (closing) tag.remove_prefix(1);
      const size_t nameEnd = std::min(tag.find(' '), tag.size());
      const std::string_view name = tag.substr(0, nameEnd);
      if (!isOneOf(kElements, name)) return "element " + std::string(name);
      std::string_view rest = tag.substr(nameEnd);
      while (!rest.empty()) {
        // ' name="value"', the value free of quotes and markup.
        const size_t equals = rest.find("=\"");
        if (closing || rest[0] != ' ' || equals == std::string_view::npos) {
          return "attributes " + std::string(tag);
        }
        if (!isOneOf(kAttributes, rest.substr(1, equals - 1))) {
          return "attribute " + std::string(rest.substr(1, equals - 1));
        }
        const size_t valueEnd = rest.find('"', equals + 2);
        if (valueEnd == std::string_view::npos) return "attribute value " + std::string(tag);
        const std::string_view value = rest.substr(equals + 2, valueEnd - equals - 2);
        if (value.find_first_of("&'") != std::string_view::npos) {
          return "attribute value " + std::string(value);
        }
        rest.remove_prefix(valueEnd + 1);
      }
      at = end + 1;
      if (name == "style" && !closing) {
        at = html.find("</style>", at);
        if (at == std::string_view::npos) return "unclosed style";
      }
      continue;
    }
    if (c == '&') {
      const bool known = std::any_of(kEscapes.begin(), kEscapes.end(), [&](std::string_view e) {
        return html.substr(at, e.size()) == e;
      });
      if (!known) return "bare & at " + std::to_string(at);
    } else if (c == '>' || c == '"' || c == '\'') {
      return std::string("bare ") + c + " at " + std::to_string(at);
    }
    ++at;
  }
  return {};
}

}  // namespace ulvek::fuzz
