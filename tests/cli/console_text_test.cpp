#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/console_output.h"
#include "platform/console.h"
#include "tests/support/captured_stream.h"

namespace ulvek::platform {
namespace {

using ulvek::testing::CapturedStream;

// A console that records every write it is given; the stream it stands for gets nothing.
class FakeConsole final : public ConsoleScreen {
 public:
  explicit FakeConsole(std::FILE* console) : console_(console) {}
  bool IsConsoleScreen(std::FILE* stream) override { return stream == console_; }
  bool WriteUtf16(std::FILE* stream, std::u16string_view text) override {
    EXPECT_EQ(stream, console_);
    writes.emplace_back(text);
    return !refuse;
  }

  std::vector<std::u16string> writes;
  bool refuse = false;

 private:
  std::FILE* console_;
};

TEST(ConsoleText, AConsoleGetsUtf16WholeLinesAndAFileTheUtf8Bytes) {
  CapturedStream console, file;
  FakeConsole screen(console.get());
  const std::string text =
      "[127.0.0.1:2121] 连接油机成功！\n发送版本 100%\n\xF0\x9F\x98\x80 no end";

  // Something the C library still holds comes out before the console's own writes.
  std::fputs("held", console.get());
  ASSERT_TRUE(WriteText(console.get(), text, screen));
  EXPECT_EQ(console.text(), "held");
  EXPECT_EQ(screen.writes, (std::vector<std::u16string>{u"[127.0.0.1:2121] 连接油机成功！\n",
                                                        u"发送版本 100%\n", u"\U0001F600 no end"}));

  ASSERT_TRUE(WriteText(file.get(), text, screen));
  EXPECT_EQ(file.text(), text);
  EXPECT_EQ(screen.writes.size(), 3u);

  screen.refuse = true;
  EXPECT_FALSE(WriteText(console.get(), "lost\n", screen));
}

TEST(ConsoleText, BytesThatFormNoCharacterShowAsReplacements) {
  struct Case {
    std::string utf8;
    std::u16string shown;
  };
  const Case cases[] = {
      {"GBK \xC1\xAC\xBD\xD3", u"GBK \uFFFD\uFFFD\uFFFD\uFFFD"},  // 连接 in GBK
      {"cut \xE8\xBF", u"cut \uFFFD\uFFFD"},
      {"overlong \xC0\xAF", u"overlong \uFFFD\uFFFD"},
      {"surrogate \xED\xA0\x80", u"surrogate \uFFFD\uFFFD\uFFFD"},
      {"too high \xF4\x90\x80\x80", u"too high \uFFFD\uFFFD\uFFFD\uFFFD"},
      {std::string("nul \0 kept", 10), std::u16string(u"nul \0 kept", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf16OfUtf8(c.utf8), c.shown);
  }
}

TEST(ConsoleText, AVeryLongLineIsWrittenInPiecesThatKeepCharactersWhole) {
  CapturedStream console;
  FakeConsole screen(console.get());
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  ASSERT_TRUE(WriteText(console.get(), text + "\n", screen));
  ASSERT_GT(screen.writes.size(), 1u);
  std::u16string joined;
  for (const std::u16string& piece : screen.writes) {
    EXPECT_LE(piece.size(), 8192u);
    EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF) << "a pair split";
    joined += piece;
  }
  EXPECT_EQ(joined, Utf16OfUtf8(text + "\n"));
}

TEST(ConsoleText, WaitsForAKeyOnlyWhenTheConsoleWindowGoesWithTheProgram) {
  struct Case {
    unsigned programsOnConsole;
    bool inputIsConsole;
    bool waits;
  };
  const Case cases[] = {
      {1, true, true},    // a double-click: the window is the program's own
      {2, true, false},   // started from a Command Prompt, which stays open
      {3, true, false},   // from a batch file in a Command Prompt
      {0, false, false},  // no console at all
      {1, false, false},  // its own console, but the password comes from a pipe or file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.programsOnConsole) + (c.inputIsConsole ? " console" : " pipe"));
    EXPECT_EQ(ShouldWaitForKeyAtExit(c.programsOnConsole, c.inputIsConsole), c.waits);
  }
}

}  // namespace
}  // namespace ulvek::platform
