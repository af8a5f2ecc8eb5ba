// What ulvek-upgrade prints to a terminal: no control character from outside reaches it, neither a
// C0 control nor DEL nor a C1 control (U+0080 to U+009F, which terminals also obey).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/console_output.h"
#include "fuzz/fuzz_support.h"

namespace {

// The first control character in `text` that a terminal could act on, other than the line ends
// the printer writes itself; npos when there is none. A C1 control counts both as its two-byte
// UTF-8 form and as a lone byte (which terminals in an 8-bit character set obey).
size_t FirstControl(std::string_view text, bool lineEndsAllowed) {
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t length = ulvek::fuzz::Utf8Length(text, at);
    if (length == 1) {
      if (byte < 0x20 || byte == 0x7F) {
        if (!(lineEndsAllowed && byte == '\n')) return at;
      }
    } else if (length == 2) {
      if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return at;
    } else if (length == 0 && byte >= 0x80 && byte <= 0x9F) {
      return at;
    }
    at += length == 0 ? 1 : length;
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const std::string printable = ulvek::cli::PrintableText(input);
  FUZZ_REQUIRE(FirstControl(printable, false) == std::string_view::npos, printable);

  // Whole lines as the program prints them, a dispenser's comment inside.
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) return 0;
  {
    ulvek::cli::ConsoleOutput console(out, out, ulvek::cli::ConsoleOutput::Mode::kText, false);
    console.Log("127.0.0.1:2121", input);
    console.Message("127.0.0.1:2121", "!", input);
    console.Step("127.0.0.1:2121", "activate", "failed", input);
    console.Result("127.0.0.1:2121", 6, input);
    console.Error(input);
  }
  std::fclose(out);
  const std::string written(buffer, length);
  std::free(buffer);
  FUZZ_REQUIRE(FirstControl(written, true) == std::string_view::npos, written);
  return 0;
}
