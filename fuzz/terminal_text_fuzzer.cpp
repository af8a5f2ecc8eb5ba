// What ulvek-upgrade prints to a terminal: no control character from outside reaches it, neither a
// C0 control nor DEL nor a C1 control (U+0080 to U+009F, which terminals also obey).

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
  });
  FUZZ_REQUIRE(ulvek::fuzz::FirstTerminalControl(written, true) == std::string_view::npos, written);
  return 0;
}
