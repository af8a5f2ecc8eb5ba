#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that comes from outside (a dispenser's reply) in whatever bytes it was written, and the one
// way every output shows it.
namespace ulvek {

// Length of the valid UTF-8 sequence that starts at `text[at]` (a byte below 0x80 is not one),
// or 0 when there is none: overlong forms, surrogates and values above U+10FFFF are invalid.
std::size_t ValidUtf8Length(std::string_view text, std::size_t at);
bool IsValidUtf8(std::string_view text);

// The character set a reply file's XML declaration names, as far as the tool reads it.
enum class ReplyEncoding {
  kUndeclared,  // no declaration, no encoding in it, or one the tool does not read
  kUtf8,        // "UTF-8"
  kGbk,         // "GBK", "GB2312", "GB18030" or "CP936": the dispensers' Chinese code page
};

// The encoding the declaration at the start of `replyText` names (after an optional UTF-8
// byte-order mark), any letter case.
ReplyEncoding DeclaredEncoding(std::string_view replyText);

// How the history stores an encoding ("", "UTF-8", "GBK"), and back; an unknown name is
// undeclared.
std::string_view EncodingName(ReplyEncoding encoding);
ReplyEncoding EncodingNamed(std::string_view name);

// Bytes of a reply, as UTF-8 to show: in the declared encoding when they are valid in it, else in
// the other of UTF-8 and GBK (a dispenser may declare one and write the other). Bytes that are
// neither are shown as they stand where they form UTF-8, every other byte as "\xNN".
std::string ShownReplyText(std::string_view bytes, ReplyEncoding declared);

}  // namespace ulvek
