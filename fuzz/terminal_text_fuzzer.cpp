// What ulvek-upgrade prints to a terminal: no control character from outside reaches it, neither a
// C0 control nor DEL nor a C1 control (U+0080 to U+009F, which terminals also obey). Outside text
// is a dispenser's comment, and a dispenser's name from a station file in the lines' prefix.

#include <cstdio>
#include <string>

#include "cli/console_output.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const std::string printable = ulvek::cli::PrintableText(input);
  FUZZ_REQUIRE(ulvek::fuzz::FirstTerminalControl(printable, false) == std::string_view::npos,
               printable);

  // Whole lines as the program prints them, a dispenser's comment inside.
  const std::string written = ulvek::fuzz::Printed([&](std::FILE* out) {
    ulvek::cli::ConsoleOutput console(out, out, ulvek::cli::ConsoleOutput::Mode::kText, false);
    console.Log("127.0.0.1:2121", input);
    console.Message("127.0.0.1:2121", "!", input);
    console.Step("127.0.0.1:2121", "activate", "failed", input);
    console.Result("127.0.0.1:2121", 6, input);
    console.Error(input);
    console.Warning(input);
    const std::string label = std::string(input) + " 127.0.0.1:2121";
    console.Log(label, "Connecting Dispenser...");
    console.Message(label, "!", "box");
    console.Result(label, 0, "Done");
  });
  FUZZ_REQUIRE(ulvek::fuzz::FirstTerminalControl(written, true) == std::string_view::npos, written);

  // On a terminal the progress line and the waiting status carry the name too; only the
  // program's own cursor controls (ESC "[" then digits and "K", "J" or "A") may appear there.
  std::string terminal = ulvek::fuzz::Printed([&](std::FILE* out) {
    ulvek::cli::ConsoleOutput console(out, out, ulvek::cli::ConsoleOutput::Mode::kText, true);
    ulvek::ReplyWait wait;
    wait.awaiting = true;
    wait.text = "Waiting";
    console.Waiting(input, wait);
    console.Progress(input, input, 1, 2);
    console.Progress(input, input, 2, 2);
    console.Log(input, input);
  });
  std::string withoutOwnControls;
  for (size_t at = 0; at < terminal.size(); ++at) {
    if (terminal[at] == '\033' && at + 1 < terminal.size() && terminal[at + 1] == '[') {
      size_t end = at + 2;
      while (end < terminal.size() && terminal[end] >= '0' && terminal[end] <= '9') ++end;
      if (end < terminal.size() &&
          (terminal[end] == 'K' || terminal[end] == 'J' || terminal[end] == 'A')) {
        at = end;
        continue;
      }
    }
    if (terminal[at] == '\r') continue;  // the progress line returns to its start
    withoutOwnControls += terminal[at];
  }
  FUZZ_REQUIRE(
      ulvek::fuzz::FirstTerminalControl(withoutOwnControls, true) == std::string_view::npos,
      withoutOwnControls);
  return 0;
}
