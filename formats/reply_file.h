#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/text_encoding.h"

namespace ulvek {

inline constexpr std::string_view kDataReplyName = "RCMData.xml";    // activation / reset reply
inline constexpr std::string_view kEventReplyName = "RCMEvent.xml";  // upgrade result

// Replies are parsed in a buffer of this size, so a reply holds at most 1023 bytes.
inline constexpr std::size_t kReplyBufferSize = 1024;

// A reply file larger than this (1 MiB) is not downloaded at all: no reply is, and a server that
// offers one without end must not fill the disk or the memory.
inline constexpr std::uint64_t kReplyDownloadLimit = 1024 * 1024;

// What the tool reads of a reply: root element (any name) -> its first child element (the reply
// record, any name) -> the first `acknowledge` child, and on failure the first `comment` child.
//
// A reply is unreadable when it is empty, longer than 1023 bytes, lacks one of these elements, or
// is not well-formed in a way that could change what is read or shown:
//  - text the XML parser cannot read (unclosed elements, bad markup, a NUL byte);
//  - a closing tag whose name differs from its opening tag;
//  - more than one root element;
//  - a character XML does not allow (a C0 control other than tab, CR and LF), written as it is or
//    as a character reference such as "&#0;".
// Other rules of well-formed XML are not checked: an unknown entity reference stays as the text
// it is, a repeated attribute is ignored.
struct DispenserReply {
  bool readable = false;      // false: see above
  bool acknowledged = false;  // `acknowledge` is exactly "ACK"
  std::string acknowledge;    // its text as read
  std::string comment;        // read only when not acknowledged; the bytes as they stand
  ReplyEncoding encoding = ReplyEncoding::kUndeclared;  // what the XML declaration names
  std::string shownComment;  // `comment` as UTF-8 to show (ShownReplyText)
};

// Parses reply text with the XML parser's default flags inside the 1024-byte buffer.
DispenserReply ParseDispenserReply(std::string_view text);

}  // namespace ulvek
