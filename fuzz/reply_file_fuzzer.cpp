// The dispenser's reply files: any bytes, and replies built around a comment taken from the input.

#include <string>

#include "formats/reply_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using ulvek::DispenserReply;
using ulvek::ParseDispenserReply;

// The comment as a dispenser would write it: markup characters escaped, every other byte as is.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

// Characters XML allows in text: every byte but the C0 controls other than tab, CR and LF.
bool IsXmlText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

void CheckShape(const DispenserReply& reply, std::string_view input) {
  if (!reply.readable) {
    FUZZ_REQUIRE(!reply.acknowledged && reply.comment.empty(), input);
    return;
  }
  FUZZ_REQUIRE(reply.acknowledged == (reply.acknowledge == "ACK"), input);
  FUZZ_REQUIRE(!reply.acknowledged || reply.comment.empty(), input);
  // What reaches the log is text a well-formed reply can hold: no NUL, no other C0 control.
  FUZZ_REQUIRE(IsXmlText(reply.acknowledge), input);
  FUZZ_REQUIRE(IsXmlText(reply.comment), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  CheckShape(ParseDispenserReply(input), input);

  // A failure reply around the input as its comment reads the comment back byte for byte.
  const std::string reply =
      "<?xml version=\"1.0\"?>\r\n<RCMData><reply><acknowledge>NAK"
      "</acknowledge><comment>" +
      Escaped(input) + "</comment></reply></RCMData>";
  const DispenserReply parsed = ParseDispenserReply(reply);
  CheckShape(parsed, reply);
  if (reply.size() < ulvek::kReplyBufferSize && IsXmlText(input)) {
    FUZZ_REQUIRE(parsed.readable, reply);
    // Element text that is white space only reads as empty: the parser keeps white space
    // inside text, not text made of nothing else.
    const bool blank = input.find_first_not_of(" \t\r\n") == std::string_view::npos;
    FUZZ_REQUIRE(parsed.comment == (blank ? std::string_view() : input), reply);
  }
  return 0;
}
