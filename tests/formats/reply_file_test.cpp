/*
 * Checks how a dispenser's XML reply is turned into a DispenserReply: whether it is readable,
 * whether it acknowledges, and which comment it gives, raw and as shown to people. Most tests are
 * tables of ReplyCase rows that ExpectReply parses and compares; the encoding test has a table of
 * its own, since it also looks at the declared encoding and the shown text. The last test covers
 * the size limit.
 */
#include "formats/reply_file.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvek {
namespace {

// Both values go in unescaped, so a case can pass entities, control characters or bytes that are
// not UTF-8. The frame without them is 80 bytes long.
std::string Reply(const std::string& acknowledge, const std::string& comment) {
  return "<RCMData><reply><acknowledge>" + acknowledge + "</acknowledge><comment>" + comment +
         "</comment></reply></RCMData>";
}

const std::string kAckReply = Reply("ACK", "");

// For an unreadable reply the two texts are left empty in the tables and are not compared.
struct ReplyCase {
  const char* label;
  std::string text;
  bool readable;
  bool acknowledged;
  std::string acknowledge;
  std::string comment;
};

void ExpectReply(const ReplyCase& c) {
  SCOPED_TRACE(c.label);
  const DispenserReply reply = ParseDispenserReply(c.text);
  EXPECT_EQ(reply.readable, c.readable);
  EXPECT_EQ(reply.acknowledged, c.acknowledged);
  // An unreadable reply is judged by its two flags alone; what its texts hold is left open.
  if (c.readable) {
    EXPECT_EQ(reply.acknowledge, c.acknowledge);
    EXPECT_EQ(reply.comment, c.comment);
  }
}

TEST(ReplyFile, AcknowledgementMustBeExactlyAck) {
  // The value is compared without trimming or folding case, so " ACK" and "ack" are readable but
  // count as failures. A success needs no comment element, and its comment stays empty even when
  // the reply has one, as the last case shows with "c".
  const ReplyCase cases[] = {
      {"ACK", kAckReply, true, true, "ACK", ""},
      {"ACK without comment", "<r><x><acknowledge>ACK</acknowledge></x></r>", true, true, "ACK",
       ""},
      {"blank before", Reply(" ACK", "late"), true, false, " ACK", "late"},
      {"blank after", Reply("ACK ", "late"), true, false, "ACK ", "late"},
      {"lower case", Reply("ack", "late"), true, false, "ack", "late"},
      {"NAK", Reply("NAK", "checksum error"), true, false, "NAK", "checksum error"},
      {"empty acknowledge", Reply("", "nothing"), true, false, "", "nothing"},
      {"first acknowledge wins",
       "<r><x><acknowledge>NAK</acknowledge><acknowledge>ACK</acknowledge><comment>c</comment>"
       "</x></r>",
       true, false, "NAK", "c"},
      {"acknowledge after other children",
       "<r><x><code>7</code><comment>c</comment><acknowledge>ACK</acknowledge></x></r>", true, true,
       "ACK", ""},
  };
  for (const ReplyCase& c : cases) ExpectReply(c);
}

TEST(ReplyFile, CommentIsTakenByteForByte) {
  // Only entities are replaced: &#x4E2D; becomes 中 and &#65; becomes A. Blanks at both ends and
  // the CR LF stay, and bytes that are not UTF-8 do not make the reply unreadable.
  const ReplyCase cases[] = {
      {"UTF-8 text", Reply("NAK", "固件校验失败"), true, false, "NAK", "固件校验失败"},
      {"entities replaced", Reply("NAK", "a &lt;b&gt; &amp; &quot;c&quot; &#x4E2D;&#65;"), true,
       false, "NAK", "a <b> & \"c\" 中A"},
      {"white space kept", Reply("NAK", "  disk\tfull \r\n"), true, false, "NAK",
       "  disk\tfull \r\n"},
      // Kept as they came, whatever they are; how they are shown is another matter (below).
      {"Latin-1 bytes untouched", Reply("NAK", "caf\xE9"), true, false, "NAK", "caf\xE9"},
      {"GBK bytes untouched", Reply("NAK", "\xB4\xC5\xC5\xCC\xD2\xD1\xC2\xFA"), true, false, "NAK",
       "\xB4\xC5\xC5\xCC\xD2\xD1\xC2\xFA"},
      {"empty comment", Reply("NAK", ""), true, false, "NAK", ""},
  };
  for (const ReplyCase& c : cases) ExpectReply(c);
}

// One way to show a comment everywhere: in the encoding the reply declares, else UTF-8 or the
// dispensers' GBK, whichever the bytes are; a marker for each byte that is neither.
TEST(ReplyFile, CommentIsShownInTheEncodingTheReplyDeclares) {
  const std::string gbk = "\xB4\xC5\xC5\xCC\xD2\xD1\xC2\xFA";  // "磁盘已满" (disk full)
  // Here comment is what the reply holds and shown what people read. The declared name matters
  // less than the bytes: GBK bytes under a UTF-8 declaration still come out as Chinese, though the
  // encoding is reported as kUtf8. A name such as ISO-8859-1 counts as undeclared. A byte that
  // fits neither encoding is written out as four characters, so 0xE9 becomes \xe9.
  const struct {
    const char* name;
    std::string declaration;
    std::string comment;
    ReplyEncoding encoding;
    std::string shown;
  } cases[] = {
      {"UTF-8, undeclared", "", "磁盘已满", ReplyEncoding::kUndeclared, "磁盘已满"},
      {"GBK, undeclared", "", gbk, ReplyEncoding::kUndeclared, "磁盘已满"},
      {"GBK, declared", R"(<?xml version="1.0" encoding="GBK"?>)", gbk, ReplyEncoding::kGbk,
       "磁盘已满"},
      {"GB2312 in single quotes", "<?xml version='1.0' encoding='gb2312'?>", gbk,
       ReplyEncoding::kGbk, "磁盘已满"},
      {"GB18030 after a byte-order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GB18030\"?>", gbk, ReplyEncoding::kGbk,
       "磁盘已满"},
      {"UTF-8 declared, GBK written", R"(<?xml version="1.0" encoding="UTF-8"?>)", gbk,
       ReplyEncoding::kUtf8, "磁盘已满"},
      {"UTF-8 declared and written", R"(<?xml version="1.0" encoding="utf-8"?>)", "固件校验失败",
       ReplyEncoding::kUtf8, "固件校验失败"},
      {"another encoding named", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "disk full",
       ReplyEncoding::kUndeclared, "disk full"},
      {"neither UTF-8 nor GBK", "", "caf\xE9 \xFF!", ReplyEncoding::kUndeclared,
       R"(caf\xe9 \xff!)"},
      {"GBK declared, bytes neither", R"(<?xml version="1.0" encoding="GBK"?>)", "ok \xFF",
       ReplyEncoding::kGbk, R"(ok \xff)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DispenserReply reply = ParseDispenserReply(c.declaration + Reply("NAK", c.comment));
    ASSERT_TRUE(reply.readable);
    // The raw bytes must survive next to the shown text, since the text is made from them again
    // below.
    EXPECT_EQ(reply.comment, c.comment);
    EXPECT_EQ(reply.encoding, c.encoding);
    EXPECT_EQ(reply.shownComment, c.shown);
    // Takes the encoding to its name and back before showing the comment, so a name that
    // EncodingNamed did not recognise could change the result.
    EXPECT_EQ(ShownReplyText(reply.comment, EncodingNamed(EncodingName(reply.encoding))), c.shown)
        << "the history shows it the same way";
  }
}

TEST(ReplyFile, PrologBeforeTheRootIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  // The internal subset has a '>' of its own inside the brackets, so skipping the document type
  // only up to the first '>' would end too early. White space and comments are also allowed after
  // the root.
  const ReplyCase cases[] = {
      {"byte-order mark", bom + kAckReply, true, true, "ACK", ""},
      {"declaration", declaration + kAckReply, true, true, "ACK", ""},
      {"mark and declaration", bom + declaration + kAckReply, true, true, "ACK", ""},
      {"comment", "<!-- written by the agent -->\n" + kAckReply, true, true, "ACK", ""},
      {"processing instruction", "<?agent version=\"3\"?>" + kAckReply, true, true, "ACK", ""},
      {"document type with internal subset",
       "<!DOCTYPE RCMData [<!ELEMENT RCMData ANY>]>\n" + kAckReply, true, true, "ACK", ""},
      {"all of them", bom + declaration + "<!-- c --><?pi x?><!DOCTYPE RCMData>\n" + kAckReply,
       true, true, "ACK", ""},
      {"white space and trailing comment", "\n\t " + kAckReply + "\n<!-- end -->\n", true, true,
       "ACK", ""},
  };
  for (const ReplyCase& c : cases) ExpectReply(c);
}

TEST(ReplyFile, ReplyRecordMustBeTheRootsFirstChildElement) {
  // The path is fixed: root, its first child element, then acknowledge and comment directly in
  // that. White space and comments may stand before the record, but text or CDATA there makes the
  // reply unreadable, and an empty <head/> takes the record's place. A NAK must have a comment
  // element, though that may be empty, as an earlier test shows.
  const ReplyCase cases[] = {
      {"white space before the record",
       "<RCMData>\r\n  <reply>\r\n    <acknowledge>ACK</acknowledge>\r\n  </reply>\r\n</RCMData>",
       true, true, "ACK", ""},
      {"comment before the record",
       "<RCMData><!-- c --><reply><acknowledge>ACK</acknowledge></reply></RCMData>", true, true,
       "ACK", ""},
      {"text before the record",
       "<RCMData>oops<reply><acknowledge>ACK</acknowledge></reply></RCMData>", false, false, "",
       ""},
      {"CDATA before the record",
       "<RCMData><![CDATA[x]]><reply><acknowledge>ACK</acknowledge></reply></RCMData>", false,
       false, "", ""},
      {"acknowledge directly in the root", "<RCMData><acknowledge>ACK</acknowledge></RCMData>",
       false, false, "", ""},
      {"acknowledge one level too deep",
       "<RCMData><reply><inner><acknowledge>ACK</acknowledge></inner></reply></RCMData>", false,
       false, "", ""},
      {"root without children", "<RCMData/>", false, false, "", ""},
      {"record without acknowledge", "<RCMData><reply><comment>c</comment></reply></RCMData>",
       false, false, "", ""},
      {"failure without comment",
       "<RCMData><reply><acknowledge>NAK</acknowledge></reply></RCMData>", false, false, "", ""},
      {"only the second record holds the answer",
       "<RCMData><head/><reply><acknowledge>ACK</acknowledge></reply></RCMData>", false, false, "",
       ""},
  };
  for (const ReplyCase& c : cases) ExpectReply(c);
}

TEST(ReplyFile, MalformedOrEmptyTextIsUnreadable) {
  // A reply is refused whole, even if a complete ACK stands before the damage, as with the
  // unclosed root or the second root. The NUL at offset 20 falls inside the opening acknowledge
  // tag.
  const ReplyCase cases[] = {
      {"empty", "", false, false, "", ""},
      {"white space only", " \r\n\t", false, false, "", ""},
      {"prolog only", "<?xml version=\"1.0\"?>", false, false, "", ""},
      {"not XML", "ACK", false, false, "", ""},
      {"cut short", "<RCMData><reply><acknowledge>ACK</ackno", false, false, "", ""},
      {"unclosed root", "<RCMData><reply><acknowledge>ACK</acknowledge></reply>", false, false, "",
       ""},
      {"unterminated comment", "<!-- " + kAckReply, false, false, "", ""},
      {"bad attribute", "<RCMData a=1><reply><acknowledge>ACK</acknowledge></reply></RCMData>",
       false, false, "", ""},
      {"NUL inside", kAckReply.substr(0, 20) + std::string(1, '\0') + kAckReply.substr(20), false,
       false, "", ""},
      // Not well-formed either, though the parser alone would let them pass.
      {"closing tag of another name",
       "<RCMData><reply><acknowledge>ACK</acknowledged></reply></RCMData>", false, false, "", ""},
      {"closing tags swapped", "<RCMData><reply><acknowledge>ACK</reply></acknowledge></RCMData>",
       false, false, "", ""},
      {"reference to NUL", Reply("NAK", "cut&#0;here"), false, false, "", ""},
      {"reference to a control", Reply("NAK", "&#x1B;[2J"), false, false, "", ""},
      {"raw control", Reply("NAK", "bell\x07"), false, false, "", ""},
      {"second root", kAckReply + Reply("NAK", "later"), false, false, "", ""},
  };
  for (const ReplyCase& c : cases) ExpectReply(c);
}

// The reply is padded with white space after the root up to the wanted size.
std::string PaddedAckReply(std::size_t size) {
  std::string text = kAckReply;
  // The size must be at least that of kAckReply, 83 bytes; a smaller one would wrap around in the
  // unsigned subtraction.
  text.append(size - text.size(), ' ');
  return text;
}

TEST(ReplyFile, LongestReplyFitsTheBufferAndOneMoreByteDoesNot) {
  // The sizes below are written for this value: 1023 bytes are accepted and 1024 are not, so one
  // byte of the buffer is not available to the reply.
  ASSERT_EQ(kReplyBufferSize, 1024u);
  // 83 bytes of reply and 940 blanks.
  const DispenserReply longest = ParseDispenserReply(PaddedAckReply(1023));
  EXPECT_TRUE(longest.readable);
  EXPECT_TRUE(longest.acknowledged);

  // Too long is refused whole, never parsed cut short (the cut here would still be a valid ACK).
  EXPECT_FALSE(ParseDispenserReply(PaddedAckReply(1024)).readable);
  EXPECT_FALSE(ParseDispenserReply(PaddedAckReply(5000)).readable);

  // A comment that ends exactly at the last byte is kept whole.
  std::string failure = Reply("NAK", "");
  // The empty reply is built first to learn the length of its frame, 83 bytes, which leaves 940
  // for the comment.
  const std::string comment(1023 - failure.size(), 'x');
  failure = Reply("NAK", comment);
  // Makes sure the reply really ends at the limit; otherwise the next check would prove nothing
  // about it.
  ASSERT_EQ(failure.size(), 1023u);
  EXPECT_EQ(ParseDispenserReply(failure).comment, comment);
}

}  // namespace
}  // namespace ulvek
