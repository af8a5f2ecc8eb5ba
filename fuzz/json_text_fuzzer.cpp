// JSON text of ulvek-upgrade: any bytes quote into a JSON string that a strict reader accepts, and
// that reads back as the input wherever the input is valid UTF-8.

#include <string>

#include "cli/json_text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/json_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const std::string quoted = ulvek::cli::JsonQuote(input);
  FUZZ_REQUIRE(ulvek::fuzz::IsUtf8(quoted), quoted);
  const auto read = ulvek::fuzz::ReadJson(quoted);
  FUZZ_REQUIRE(read && read->kind == ulvek::fuzz::JsonValue::Kind::kString, quoted);
  if (ulvek::fuzz::IsUtf8(input)) FUZZ_REQUIRE(read->text == input, quoted);

  // A whole event line: one object, no line break inside.
  const std::string line = ulvek::cli::JsonObject()
                               .Add("event", "log")
                               .Add("dispenser", input)
                               .Add("text", input)
                               .Text();
  FUZZ_REQUIRE(line.find('\n') == std::string::npos, line);
  FUZZ_REQUIRE(line == "{\"event\":\"log\",\"dispenser\":" + quoted + ",\"text\":" + quoted + "}",
               line);
  return 0;
}
