#include "cli/console_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/captured_stream.h"

namespace ulvek::cli {
namespace {

using ulvek::testing::CapturedStream;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ConsoleOutput, TextLinesCarryTheDispenserAndCannotBeSteeredFromOutside) {
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kText, false);
  output.Log("127.0.0.1:2121", "连接油机中...");
  output.Message("127.0.0.1:2121", "Message: ", "failed:bad\x1b[2J\nforged line");
  output.Stage("127.0.0.1:2121", 1, 2);                       // scripts only
  output.Step("127.0.0.1:2121", "connect", "succeeded", "");  // scripts only
  output.Progress("127.0.0.1:2121", "fw.gz", 50, 100);        // not a terminal: nothing
  output.Result("127.0.0.1:2121", 0, "Done");
  output.Final(0, "The dispenser succeeded (exit status 0)");
  output.Error("deployment file missing");
  EXPECT_EQ(out.text(),
            "[127.0.0.1:2121] 连接油机中...\n"
            "[127.0.0.1:2121] Message: failed:bad\\x1b[2J\\x0aforged line\n"
            "[127.0.0.1:2121] Done\n"
            "The dispenser succeeded (exit status 0)\n");
  EXPECT_EQ(errors.text(), "ulvek-upgrade: deployment file missing\n");
}

// A dispenser's comment may hold C1 controls (U+0080 to U+009F), which terminals obey as they do
// the C0 ones: CSI (U+009B) starts an escape sequence, NEL (U+0085) a new line.
TEST(ConsoleOutput, ControlCharactersAreShownNotObeyed) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"bad\x1b[2J\r\n\x7f", R"(bad\x1b[2J\x0d\x0a\x7f)"},
      {"csi \xC2\x9B"
       "31m red",
       "csi \\u009b31m red"},
      {"next \xC2\x85line", "next \\u0085line"},
      {"first \xC2\x80 last \xC2\x9F", "first \\u0080 last \\u009f"},
      // A lone byte 0x80 to 0x9F is the same control to a terminal in an 8-bit character set.
      {"raw \x9B"
       "31m",
       "raw \\x9b31m"},
      // Printable characters just past the controls, and other text, stay as they are.
      {"\xC2\xA0nbsp \xC3\x9F 固件校验失败 \xE2\x80\x9C",
       "\xC2\xA0nbsp \xC3\x9F 固件校验失败 \xE2\x80\x9C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableText(c.text), c.shown) << c.text;
  }
}

// A station file names its dispensers; a name is outside text like any other and cannot retitle
// the window, colour the terminal or start a control sequence in any line that carries it.
TEST(ConsoleOutput, ADispenserNameFromAStationFileIsEscapedInEveryLine) {
  const std::string label = "Pump\x1b]0;owned\x07 1\x1b[31m \x9b\xC2\x9b 127.0.0.1:21";
  const std::string shown = R"([Pump\x1b]0;owned\x07 1\x1b[31m \x9b\u009b 127.0.0.1:21] )";
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kText, true, kEnglish);
  output.Log(label, "Connecting Dispenser...");
  output.Message(label, "Message: ", "box");
  output.Progress(label, "fw.gz", 1, 2);
  output.Progress(label, "fw.gz", 2, 2);
  ReplyWait wait;
  wait.awaiting = true;
  wait.since = std::chrono::system_clock::now();
  wait.text = "Waiting for the upgrade result (RCMEvent.xml) since 10:00:00";
  output.Waiting(label, wait);
  output.Result(label, 0, "Done");
  const std::string text = out.text();
  for (const char* raw : {"\x1b]", "\x07", "\x1b[31m", "\x9b"}) {
    EXPECT_EQ(text.find(raw), std::string::npos) << PrintableText(raw);
  }
  std::size_t labels = 0;
  for (std::size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1)) {
    ++labels;
  }
  EXPECT_GE(labels, 6u) << text;

  CapturedStream json, jsonErrors;
  ConsoleOutput scripted(json.get(), jsonErrors.get(), ConsoleOutput::Mode::kJson, false);
  scripted.Log(label, "line");
  EXPECT_EQ(json.text(), R"({"event":"log","dispenser":"Pump\u001b]0;owned\u0007 1\u001b[31m )"
                         "\xEF\xBF\xBD"
                         R"(\u009b 127.0.0.1:21","text":"line"})"
                         "\n");
}

TEST(ConsoleOutput, JsonGivesOneObjectPerEvent) {
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kJson, false);
  output.Log("127.0.0.1:21", "a \"quoted\" line");
  output.Message("127.0.0.1:21", "Message: ", "box");
  output.Progress("127.0.0.1:21", "fw.gz", 0, 200);
  output.Stage("127.0.0.1:21", 0, 1);
  output.Step("127.0.0.1:21", "upgrade_result", "refused", "bad\xB2");
  output.Result("127.0.0.1:21", 6, "Failed");
  output.Final(6, "summary");
  output.Error("problem");
  EXPECT_EQ(
      Lines(out.text()),
      (std::vector<std::string>{
          R"({"event":"log","dispenser":"127.0.0.1:21","text":"a \"quoted\" line"})",
          R"({"event":"message","dispenser":"127.0.0.1:21","text":"box"})",
          R"({"event":"progress","dispenser":"127.0.0.1:21","file":"fw.gz","sent":0,"total":200})",
          R"({"event":"stage","dispenser":"127.0.0.1:21","from":0,"to":1})",
          // One line, in three pieces around the replacement character.
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
          R"({"event":"step","dispenser":"127.0.0.1:21","step":"upgrade_result","outcome":"refused","detail":"bad)"
          "\xEF\xBF\xBD"
          R"("})",
          R"({"event":"result","dispenser":"127.0.0.1:21","exit_status":6,"success":false,"text":"Failed"})",
          R"({"event":"final","exit_status":6,"success":false,"text":"summary"})",
          R"({"event":"error","text":"problem"})",
      }));
  EXPECT_EQ(errors.text(), "");
}

TEST(ConsoleOutput, ProgressIsReportedOncePerPercent) {
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kJson, false);
  for (std::uint64_t sent = 0; sent <= 1000; sent += 5) output.Progress("d", "fw.gz", sent, 1000);
  output.Progress("d", "fw.ai", 10, 10);
  const std::vector<std::string> lines = Lines(out.text());
  ASSERT_EQ(lines.size(), 102u);  // 0% .. 100% of fw.gz, then fw.ai
  EXPECT_NE(lines[100].find(R"("sent":1000,"total":1000)"), std::string::npos);
  EXPECT_NE(lines[101].find(R"("file":"fw.ai")"), std::string::npos);
}

TEST(ConsoleOutput, ATerminalSeesOneUpdatingProgressLine) {
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kText, true);
  output.Progress("d", "fw.gz", 1, 4);
  output.Log("d", "a line clears the progress first");
  output.Progress("d", "fw.gz", 2, 4);
  output.Progress("d", "fw.gz", 4, 4);
  EXPECT_EQ(out.text(),
            "\r\033[K[d] fw.gz  25%  (1 / 4)"
            "\r\033[K[d] a line clears the progress first\n"
            "\r\033[K[d] fw.gz  50%  (2 / 4)"
            "\r\033[K[d] fw.gz  100%  (4 / 4)\n");
}

// A run stopped while its dispenser waited (time limit, Ctrl-C, SIGTERM) never hears that the wait
// is over: its verdict takes the waiting status off the screen, and nothing draws it again.
TEST(ConsoleOutput, AVerdictEndsTheDispensersWaitingStatus) {
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kText, true, kEnglish);
  ReplyWait wait;
  wait.awaiting = true;
  wait.since = std::chrono::system_clock::now();
  wait.text = "Waiting for the upgrade result (RCMEvent.xml) since 10:02:03";
  output.Waiting("d", wait);
  output.Waiting("e", wait);
  output.Result("d", 7, "Failed: timed out");
  output.Final(7, "1 of 2 dispensers failed (exit status 7)");
  const std::string shown = out.text();
  const std::size_t verdict = shown.find("[d] Failed: timed out\n");
  ASSERT_NE(verdict, std::string::npos) << shown;
  const std::string after = shown.substr(verdict);
  EXPECT_EQ(after.find("[d] Waiting"), std::string::npos) << after;
  EXPECT_NE(after.find("[e] Waiting"), std::string::npos) << "the other dispenser still waits";
  // The last status is taken away before the last line, and nothing follows it.
  const std::string last = "\033[1A\r\033[J1 of 2 dispensers failed (exit status 7)\n";
  EXPECT_TRUE(shown.ends_with(last)) << shown;
}

TEST(ConsoleOutput, LinesOfSeveralDispensersNeverMix) {
  CapturedStream out, errors;
  ConsoleOutput output(out.get(), errors.get(), ConsoleOutput::Mode::kText, false);
  const std::string body(200, 'x');
  std::vector<std::thread> writers;
  for (int d = 0; d < 4; ++d) {
    writers.emplace_back([&, d] {
      for (int i = 0; i < 200; ++i) output.Log("d" + std::to_string(d), body);
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::string> lines = Lines(out.text());
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), 5 + body.size());
    EXPECT_EQ(line.substr(4), " " + body);
  }
}

}  // namespace
}  // namespace ulvek::cli
