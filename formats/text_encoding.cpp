/*
 * Works out which character set a reply's XML declaration names and turns reply bytes of uncertain
 * encoding into UTF-8 for display. DeclaredEncoding reads the name from the raw text, and the
 * resulting ReplyEncoding is later passed to ShownReplyText, which treats it as a preference
 * rather than a fact. The UTF-8 check and the escaping fallback both rest on ValidUtf8Length, so
 * they agree on what counts as a valid sequence. No state is kept between calls.
 */
#include "formats/text_encoding.h"

#include <array>
#include <cctype>
#include <optional>

#include "platform/gbk_text.h"

namespace ulvek {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a signed char holds
    // for bytes from 0x80 up.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of the pseudo-attribute `name` inside a declaration's text ("version="1.0" ...").
std::optional<std::string_view> PseudoAttribute(std::string_view declaration,
                                                std::string_view name) {
  std::size_t at = 0;
  while (at < declaration.size()) {
    while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
    const std::size_t nameStart = at;
    while (at < declaration.size() && declaration[at] != '=' && !IsXmlSpace(declaration[at])) ++at;
    const std::string_view found = declaration.substr(nameStart, at - nameStart);
    while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
    // A name without "=" ends the whole search, so attributes after a malformed one are not looked
    // at.
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
      return std::nullopt;
    }
    const char quote = declaration[at++];
    const std::size_t end = declaration.find(quote, at);
    if (end == std::string_view::npos) return std::nullopt;
    // The name is compared only once its quoted value is complete. With version="1.0"
    // encoding="GBK", the first round finds version and skips past its closing quote, and the
    // second returns GBK.
    if (found == name) return declaration.substr(at, end - at);
    at = end + 1;
  }
  return std::nullopt;
}

// Keeps ASCII and valid UTF-8 and spells out each other byte: "A", 0xC4, "B" becomes A\xc4B.
std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      out += bytes[at++];
      continue;
    }
    const std::size_t length = ValidUtf8Length(bytes, at);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    ++at;
  }
  return out;
}

}  // namespace

std::size_t ValidUtf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // Only the second byte has a range that depends on the lead: E0 80 would be overlong, ED A0 a
  // surrogate, F4 90 above U+10FFFF.
  unsigned char secondMin = 0x80;
  unsigned char secondMax = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondMin = 0xA0;
    if (lead == 0xED) secondMax = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondMin = 0x90;
    if (lead == 0xF4) secondMax = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this must precede the reads below.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < secondMin || byte(at + 1) > secondMax) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // ASCII is stepped over here because ValidUtf8Length returns 0 for it. Empty text is valid.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = ValidUtf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

ReplyEncoding DeclaredEncoding(std::string_view replyText) {
  if (replyText.starts_with("\xEF\xBB\xBF")) replyText.remove_prefix(3);
  // "<?xml" alone has five characters, so the size is checked before index 5 is read. The required
  // space rules out names such as "<?xml-stylesheet".
  if (!replyText.starts_with("<?xml") || replyText.size() < 6 || !IsXmlSpace(replyText[5])) {
    return ReplyEncoding::kUndeclared;
  }
  const std::size_t end = replyText.find("?>");
  if (end == std::string_view::npos) return ReplyEncoding::kUndeclared;
  const std::optional<std::string_view> name =
      PseudoAttribute(replyText.substr(5, end - 5), "encoding");
  if (!name) return ReplyEncoding::kUndeclared;
  if (EqualsIgnoringCase(*name, "UTF-8") || EqualsIgnoringCase(*name, "UTF8")) {
    return ReplyEncoding::kUtf8;
  }
  static constexpr std::array<std::string_view, 4> kGbkNames = {"GBK", "GB2312", "GB18030",
                                                                "CP936"};
  for (const std::string_view gbk : kGbkNames) {
    if (EqualsIgnoringCase(*name, gbk)) return ReplyEncoding::kGbk;
  }
  return ReplyEncoding::kUndeclared;
}

std::string_view EncodingName(ReplyEncoding encoding) {
  switch (encoding) {
    case ReplyEncoding::kUtf8:
      return "UTF-8";
    case ReplyEncoding::kGbk:
      return "GBK";
    case ReplyEncoding::kUndeclared:
      break;
  }
  return "";
}

// Matches exactly, unlike DeclaredEncoding: "gbk" gives kUndeclared.
ReplyEncoding EncodingNamed(std::string_view name) {
  if (name == "UTF-8") return ReplyEncoding::kUtf8;
  if (name == "GBK") return ReplyEncoding::kGbk;
  return ReplyEncoding::kUndeclared;
}

std::string ShownReplyText(std::string_view bytes, ReplyEncoding declared) {
  const bool utf8 = IsValidUtf8(bytes);
  // Declared GBK skips this return, since bytes valid as UTF-8 may also be valid GBK. Undeclared
  // C4 E3 is not UTF-8, so it goes on to the GBK conversion.
  if (declared != ReplyEncoding::kGbk && utf8) return std::string(bytes);
  if (std::optional<std::string> gbk = platform::GbkToUtf8(bytes)) return std::move(*gbk);
  if (utf8) return std::string(bytes);
  return Escaped(bytes);
}

}  // namespace ulvek
