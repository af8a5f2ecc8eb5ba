/*
 * Pins down the exact text of the JSON writer: JsonQuote turns a string into a quoted JSON string
 * that stays valid UTF-8 for any bytes tried here, and JsonObject chains members into one line.
 */
#include "cli/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvek::cli {
namespace {

TEST(JsonQuote, EscapesAndKeepsTheOutputValidUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // The explicit length 5 keeps the NUL and the "x" after it, which a plain literal would lose.
  // Each byte of a malformed sequence becomes its own U+FFFD: the cut-short E4 B8 gives two, F4 90
  // 80 80 gives four.
  const Case cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"ACK\"", R"("say \"ACK\"")"},
      {R"(C:\ZTEMP)", R"("C:\\ZTEMP")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1b[2J\x7f", R"("\u001b[2J\u007f")"},
      {"连接油机成功！", "\"连接油机成功！\""},
      {"emoji \xF0\x9F\x98\x80", "\"emoji \xF0\x9F\x98\x80\""},
      // A comment in a legacy Chinese code page is not UTF-8.
      {"\xB2\xE2\xCA\xD4", "\"" + replacement + replacement + replacement + replacement + "\""},
      // Overlong slash, an encoded surrogate, a sequence cut short, a value above U+10FFFF.
      {"\xC0\xAF", "\"" + replacement + replacement + "\""},
      {"\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\""},
      {"ok\xE4\xB8", "\"ok" + replacement + replacement + "\""},
      {"\xF4\x90\x80\x80", "\"" + replacement + replacement + replacement + replacement + "\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
  }
}

TEST(JsonObject, WritesMembersInOrderOnOneLine) {
  const std::string text = JsonObject()
                               .Add("event", "step")
                               .Add("from", 1)
                               .Add("sent", std::uint64_t{20971519})
                               .Add("success", false)
                               .Add("text", "line\nbreak")
                               .Text();
  // In the raw string "\n" is a backslash and an "n", so the line break in the value must come out
  // escaped.
  EXPECT_EQ(text,
            R"({"event":"step","from":1,"sent":20971519,"success":false,"text":"line\nbreak"})");
  EXPECT_EQ(JsonObject().Text(), "{}");
}

}  // namespace
}  // namespace ulvek::cli
