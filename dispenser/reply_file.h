#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ulvek {

inline constexpr std::string_view kDataReplyName = "RCMData.xml";    // activation / reset reply
inline constexpr std::string_view kEventReplyName = "RCMEvent.xml";  // upgrade result

// Replies are parsed in a buffer of this size, so a reply holds at most 1023 bytes.
inline constexpr std::size_t kReplyBufferSize = 1024;

// What the tool reads of a reply: root element (any name) -> its first child element (the reply
// record, any name) -> the first `acknowledge` child, and on failure the first `comment` child.
struct DispenserReply {
  bool readable = false;      // false: not well-formed, too long, empty, or elements missing
  bool acknowledged = false;  // `acknowledge` is exactly "ACK"
  std::string acknowledge;    // its text as read
  std::string comment;        // read only when not acknowledged; bytes as they stand
};

// Parses reply text with the XML parser's default flags inside the 1024-byte buffer.
DispenserReply ParseDispenserReply(std::string_view text);

}  // namespace ulvek
