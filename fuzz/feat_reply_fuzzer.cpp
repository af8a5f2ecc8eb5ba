// The server's FEAT reply, read line by line as the control connection delivers it.

#include "ftp/ftp_listing.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  ulvek::FeatureReplyReader reader;
  bool multiLineReplySeen = false;
  std::string_view rest = input;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? end : end + 1);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("211-")) multiLineReplySeen = true;
    reader.ReadLine(line);
    // Features are only ever taken from inside a multi-line FEAT reply.
    FUZZ_REQUIRE(!reader.offersMlsd() || multiLineReplySeen, input);
    if (line.starts_with("226 ")) reader.EndRequest();
  }
  return 0;
}
